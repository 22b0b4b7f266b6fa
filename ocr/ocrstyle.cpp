/*
 * Splits a text block wherever two neighbouring lines differ in style and rebuilds each run as a
 * block of its own. splitBlocksByLineStyle walks the lines in order and asks sameLineStyle about
 * the last line of the open run and the next one. When they differ, finishStyleRunBlock evens out
 * the run and derives its text and rectangle again from its lines. Lines are expected from top to
 * bottom, in page points with y growing upwards.
 */
#include "ocr/ocrstyle.h"

#include "ocr/ocrblocks.h"

#include <algorithm>

namespace OcrPipeline {

double uppercaseRatio(const QString &text)
{
    int letters = 0, upper = 0;
    for (QChar c : text) {
        const ushort u = c.unicode();
        if (u >= 'A' && u <= 'Z') {
            ++letters;
            ++upper;
        } else if (u >= 'a' && u <= 'z') {
            ++letters;
        } else if (u >= 128 && c.isLetter()) {
            // Letters without case count too, so text in a caseless script has a low ratio and is
            // not taken for capitals.
            ++letters;
            if (c.category() == QChar::Letter_Uppercase)
                ++upper;
        }
    }
    return letters > 0 ? double(upper) / letters : 0.0;
}

bool sameLineStyle(const TextBlock::Line &previous, const TextBlock::Line &next)
{
    if (previous.bold != next.bold || previous.italic != next.italic)
        return false;
    const QString a = previous.fontFamily.trimmed().toLower();
    const QString b = next.fontFamily.trimmed().toLower();
    if (!a.isEmpty() && !b.isEmpty() && a != b)
        return false;
    // A line without a font size is compared by the height of its rectangle; if that is missing
    // too, the size test below passes.
    const double u = previous.fontSize > 0 ? previous.fontSize : previous.rect.height();
    const double v = next.fontSize > 0 ? next.fontSize : next.rect.height();
    if (u <= 0 || v <= 0)
        return true;
    if (previous.bold && next.bold && uppercaseRatio(previous.text) > 0.72
        && uppercaseRatio(next.text) > 0.72)
        return true;
    // The limit is 42 % of the smaller size, but at least 4 points: 10 and 14 stay together (4
    // against 4.2), 10 and 15 are cut.
    return std::abs(u - v) <= std::max(0.42 * std::min(u, v), 4.0);
}

namespace {

// The upper median of values (at least one).
template <class T> T upperMedian(std::vector<T> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void evenOut(std::vector<TextBlock::Line> &lines)
{
    std::vector<float> sizes;
    for (const TextBlock::Line &l : lines)
        if (l.fontSize > 1)
            sizes.push_back(l.fontSize);
    if (!sizes.empty()) {
        const float size = upperMedian(sizes);
        // Lines with no usable size of their own get the median too.
        for (TextBlock::Line &l : lines)
            l.fontSize = size;
    }
    if (lines.size() < 3)
        return;
    std::vector<double> heights;
    for (const TextBlock::Line &l : lines)
        if (l.rect.height() > 1)
            heights.push_back(l.rect.height());
    if (heights.empty())
        return;
    // The first and last line keep their y and the rest are spaced evenly: 700, 690, 672 gives a
    // step of 14 and so 700, 686, 672. Lines that do not descend are left alone.
    const double firstY = lines.front().rect.y();
    const double span = firstY - lines.back().rect.y();
    const double step = span / double(lines.size() - 1);
    if (span <= 1 || step <= 1)
        return;
    const double height = upperMedian(heights);
    for (size_t i = 0; i < lines.size(); ++i) {
        lines[i].rect.moveTop(firstY - double(i) * step);
        lines[i].rect.setHeight(height);
    }
}

} // namespace

void finishStyleRunBlock(std::vector<TextBlock> &out, TextBlock run)
{
    // This moves and resizes line rectangles, so it must come before they are united below.
    evenOut(run.lines);
    run.text.clear();
    run.rect = QRectF();
    for (const TextBlock::Line &l : run.lines) {
        const QString t = l.text.trimmed();
        if (t.isEmpty())
            continue;
        if (!run.text.isEmpty())
            run.text += QLatin1Char('\n');
        run.text += t;
        run.rect = run.rect.isNull() ? l.rect : run.rect.united(l.rect);
    }
    if (run.text.trimmed().isEmpty() || run.rect.isNull())
        return;
    run.originalRect = run.rect;
    applyRepresentativeStyle(run);
    out.push_back(std::move(run));
}

std::vector<TextBlock> splitBlocksByLineStyle(std::vector<TextBlock> blocks)
{
    std::vector<TextBlock> out;
    for (TextBlock &block : blocks) {
        if (block.isImage || block.lines.size() <= 1) {
            out.push_back(std::move(block));
            continue;
        }
        // What is left of the block is the start of each of its runs.
        std::vector<TextBlock::Line> lines = std::move(block.lines);
        // A moved-from vector has no guaranteed content; every run is copied from this block and
        // must start without lines.
        block.lines.clear();
        block.html.clear();
        block.richEdited = false;
        TextBlock run = block;
        for (TextBlock::Line &line : lines) {
            if (line.text.trimmed().isEmpty())
                continue;
            // The comparison is with the previous line, not the run's first, so sizes may drift
            // gradually within one run.
            if (!run.lines.empty() && !sameLineStyle(run.lines.back(), line)) {
                finishStyleRunBlock(out, std::move(run));
                run = block;
            }
            run.lines.push_back(std::move(line));
        }
        if (!run.lines.empty())
            finishStyleRunBlock(out, std::move(run));
    }
    return out;
}

} // namespace OcrPipeline
