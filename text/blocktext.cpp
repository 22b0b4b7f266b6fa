#include "text/blocktext.h"

#include <QRegularExpression>
#include <algorithm>
#include <cmath>

namespace {

double top(const QRectF &r) { return r.y() + r.height(); }

// Page first, then higher on the page, then further left.
bool readsBefore(const TextBlock &a, const TextBlock &b)
{
    if (a.page != b.page)
        return a.page < b.page;
    const double ta = top(a.rect), tb = top(b.rect);
    if (ta != tb)
        return ta > tb;
    return a.rect.x() < b.rect.x();
}

bool mayTakePart(const TextBlock &b)
{
    return !b.isImage && !b.isTable && !b.richEdited && !b.lines.empty();
}

// Style words that name a face of a family rather than the family itself, so
// "Arial" and "Arial-BoldMT" count as one family.
QString normalisedFamily(const QString &family)
{
    static const QRegularExpression styleWords(
        QStringLiteral("[ ,_-]*(bolditalic|bold|italic|oblique|regular|psmt|mt)"));
    return family.toLower().remove(styleWords);
}

// The gap from the last line L of an earlier paragraph down to the first
// line F of a later block when F may continue L; nothing otherwise.
bool continuationGap(const TextBlock &h, const TextBlock &q, double *gapOut)
{
    if (!mayTakePart(h))
        return false;
    if (h.page != q.page || h.fitToBox != q.fitToBox)
        return false;
    const TextBlock::Line &L = h.lines.back();
    const TextBlock::Line &F = q.lines.front();
    const QRectF &lr = L.rect;
    const QRectF &fr = F.rect;
    const double m = std::max(fr.height(), lr.height());
    if (!(m >= 1))
        return false;
    const double gap = lr.y() - (fr.y() + fr.height());
    if (gap < -0.15 * m || gap > 1.45 * m)
        return false;
    if (!L.matchFonts && !F.matchFonts && L.fontSize > 0 && F.fontSize > 0) {
        if (std::abs(double(L.fontSize) - double(F.fontSize))
            > std::max(0.16 * double(L.fontSize), 1.0))
            return false;
    }
    if (!L.matchFonts && !F.matchFonts
        && normalisedFamily(L.fontFamily) != normalisedFamily(F.fontFamily))
        return false;
    const double overlap = std::min(fr.x() + fr.width(), lr.x() + lr.width())
                           - std::max(fr.x(), lr.x());
    if (overlap < 0.5 * std::min(fr.width(), lr.width()))
        return false;
    const bool leftAligned = std::abs(lr.x() - fr.x()) < 1.8 * m;
    const bool rightAligned
        = std::abs((lr.x() + lr.width()) - (fr.x() + fr.width())) < 0.7 * m;
    const bool centred = std::abs((lr.x() + lr.width() / 2) - (fr.x() + fr.width() / 2)) < 0.7 * m;
    if (!leftAligned && !rightAligned && !centred)
        return false;
    // A much shorter line ends its paragraph unless it is itself a run of
    // words (a justified paragraph's last line).
    if (lr.width() < 0.45 * fr.width() && L.text.simplified().count(QLatin1Char(' ')) <= 2)
        return false;
    if (L.text.trimmed().size() < 5 || F.text.trimmed().size() < 5)
        return false;
    *gapOut = gap;
    return true;
}

QString joinedLines(const TextBlock &block)
{
    return TextBlockRules::joinedLineText(block);
}

}  // namespace

std::vector<TextBlock> editableParagraphs(std::vector<TextBlock> blocks)
{
    std::stable_sort(blocks.begin(), blocks.end(), readsBefore);
    std::vector<TextBlock> result;
    result.reserve(blocks.size());
    for (TextBlock &q : blocks) {
        if (!mayTakePart(q) || result.empty()) {
            result.push_back(std::move(q));
            continue;
        }
        double bestGap = 1e9;
        int best = -1;
        for (size_t i = 0; i < result.size(); ++i) {
            double gap = 0;
            if (continuationGap(result[i], q, &gap) && gap < bestGap) {
                bestGap = gap;
                best = int(i);
            }
        }
        if (best < 0) {
            result.push_back(std::move(q));
            continue;
        }
        TextBlock &h = result[size_t(best)];
        h.text += QLatin1Char('\n') + q.text;
        h.rect = h.rect.united(q.rect);
        h.originalRect = h.originalRect.united(q.originalRect);
        for (TextBlock::Line &line : q.lines)
            h.lines.push_back(std::move(line));
    }
    return result;
}

QStringList currentBlockLines(const TextBlock &block)
{
    if (!block.lines.empty() && joinedLines(block) == block.text) {
        QStringList out;
        out.reserve(int(block.lines.size()));
        for (const TextBlock::Line &line : block.lines)
            out << line.text;
        return out;
    }
    return block.text.split(QLatin1Char('\n'));
}

bool blockPlainTextChanged(const TextBlock &block)
{
    if (block.lines.empty())
        return false;
    return joinedLines(block) != block.text;
}
