// Selectable lines: filler stripping, expanded line rectangles, reading
// order and cutting a drag's highlights and text out of the lines.

#include "view/selectablelines.h"

#include <algorithm>
#include <cmath>

namespace {

bool isFiller(QChar c)
{
    return c.isSpace() || c == QChar(0x2D) || c == QChar(0x5F) || c == QChar(0x2013)
        || c == QChar(0x2014);
}

// Vertical distance dominates: a point beside a line is 20 times nearer to
// it than a point the same distance above it.
double distanceToLine(const QPointF &p, const QRectF &r)
{
    const auto axis = [](double v, double low, double high) {
        if (v >= low && v <= high)
            return 0.0;
        return std::min(std::abs(v - low), std::abs(v - high));
    };
    return axis(p.y(), r.y(), r.y() + r.height()) + 0.05 * axis(p.x(), r.x(), r.x() + r.width());
}

// The first line (in reading order) nearest to the point.
int nearestLine(const std::vector<SelectableLine> &lines, const QPointF &p)
{
    int best = 0;
    double bestDistance = distanceToLine(p, lines[0].rect);
    for (size_t i = 1; i < lines.size(); ++i) {
        const double d = distanceToLine(p, lines[i].rect);
        if (d < bestDistance) {
            bestDistance = d;
            best = int(i);
        }
    }
    return best;
}

void appendCandidate(
    std::vector<SelectableLine> &out, const QString &text, const QRectF &rect, float fontSize)
{
    const QString stripped = stripSelectionDecorativePadding(text);
    if (stripped.isEmpty() || isDecorativeSelectionText(stripped))
        return;
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return;
    out.push_back({ stripped, expandedSelectionTextRect(rect, fontSize), fontSize });
}

const QChar kSoftHyphen(0x00AD);

// Two lines printed side by side on one row (a section number and its
// title, cells of a table row): the later one starts right of the earlier
// and their centres lie as close as lineReadsBefore's row.
bool sameRow(const SelectableLine &before, const SelectableLine &after)
{
    const double cb = before.rect.y() + before.rect.height() / 2;
    const double ca = after.rect.y() + after.rect.height() / 2;
    const double tolerance
        = std::max(0.65 * std::max(before.rect.height(), after.rect.height()), 2.0);
    return std::abs(ca - cb) <= tolerance && after.rect.left() >= before.rect.right() - 1.0;
}

} // namespace

bool isDecorativeSelectionText(const QString &text)
{
    const QString simple = text.simplified();
    if (simple.size() < 3)
        return false;
    return std::all_of(simple.begin(), simple.end(), isFiller);
}

QString stripSelectionDecorativePadding(const QString &text)
{
    if (text.size() < 3)
        return text.trimmed();
    qsizetype lead = 0;
    while (lead < text.size() && isFiller(text[lead]))
        ++lead;
    if (lead == text.size())
        return text.size() > 2 ? QString() : text.trimmed();
    qsizetype trail = 0;
    while (trail < text.size() && isFiller(text[text.size() - 1 - trail]))
        ++trail;
    // Runs of one or two stay: a single dash before a word is text.
    const qsizetype from = lead > 2 ? lead : 0;
    const qsizetype to = trail > 2 ? text.size() - trail : text.size();
    return text.mid(from, to - from).trimmed();
}

QRectF expandedSelectionTextRect(const QRectF &rect, double fontSize)
{
    if (!(rect.width() > 0) || !(rect.height() > 0))
        return rect;
    const double h = rect.height();
    const double tall = std::max(fontSize * 1.18, 8.0);
    const double extra = std::max(0.0, std::max(tall, h) - h) / 2;
    return QRectF(rect.x() - 0.75, rect.y() - extra, rect.width() + 1.5, h + 2 * extra)
        .normalized();
}

std::vector<SelectableLine> selectableLines(const std::vector<TextBlock> &blocks)
{
    std::vector<SelectableLine> out;
    for (const TextBlock &block : blocks) {
        if (block.isImage)
            continue;
        if (block.lines.empty()) {
            appendCandidate(out, block.text, block.rect, block.fontSize);
            continue;
        }
        for (const TextBlock::Line &line : block.lines)
            appendCandidate(out, line.text, line.rect, line.fontSize);
    }
    return out;
}

bool lineReadsBefore(const SelectableLine &a, const SelectableLine &b)
{
    const double ca = a.rect.y() + a.rect.height() / 2;
    const double cb = b.rect.y() + b.rect.height() / 2;
    const double tolerance = std::max(0.65 * std::max(a.rect.height(), b.rect.height()), 2.0);
    if (std::abs(ca - cb) > tolerance)
        return ca > cb; // PDF y grows upwards: higher reads first
    return a.rect.x() < b.rect.x();
}

void sortSelectableLines(std::vector<SelectableLine> &lines)
{
    boundedSort(lines, lineReadsBefore);
}

QList<QRectF> selectionHighlights(const std::vector<SelectableLine> &lines, const QPointF &start,
    const QPointF &end, QString *text)
{
    QList<QRectF> result;
    if (text)
        text->clear();
    if (lines.empty())
        return result;

    const int i1 = nearestLine(lines, start);
    const int i2 = nearestLine(lines, end);
    const int first = std::min(i1, i2);
    const int last = std::max(i1, i2);
    double xFirst = i1 <= i2 ? start.x() : end.x();
    double xLast = i1 <= i2 ? end.x() : start.x();
    if (i1 == i2) {
        xFirst = std::min(start.x(), end.x());
        xLast = std::max(start.x(), end.x());
    }

    const SelectableLine *previous = nullptr; // the line the text last came from
    bool brokenWord = false;
    for (int i = first; i <= last; ++i) {
        const SelectableLine &line = lines[size_t(i)];
        const QRectF &L = line.rect;
        double cutLeft = L.left();
        double cutRight = L.right();
        if (first == last) {
            cutLeft = xFirst;
            cutRight = xLast;
        } else if (i == first) {
            cutLeft = xFirst;
        } else if (i == last) {
            cutRight = xLast;
        }
        const QRectF cut = QRectF(QPointF(cutLeft, L.top()), QPointF(cutRight, L.bottom()))
                               .normalized()
                               .intersected(L);

        const qsizetype n = line.text.size();
        if (n == 0 || !(L.width() > 0.5) || !(cut.width() > 0.5) || !(cut.height() > 0.5))
            continue;
        const double a = std::clamp((cut.x() - L.x()) / L.width(), 0.0, 1.0);
        const double b = std::clamp((cut.x() + cut.width() - L.x()) / L.width(), 0.0, 1.0);
        qsizetype from = std::clamp(qsizetype(std::floor(a * double(n))), qsizetype(0), n);
        qsizetype to = std::clamp(qsizetype(std::ceil(b * double(n))), qsizetype(0), n);
        // A cut narrower than a character still takes the one it touches.
        if (to <= from && cut.width() > 1)
            to = std::min(from + 1, n);
        if (to <= from)
            continue;
        while (from < to && line.text[from].isSpace())
            ++from;
        while (to > from && line.text[to - 1].isSpace())
            --to;
        if (to <= from)
            continue;

        // Characters are taken as evenly spaced over the expanded line.
        const double charWidth = L.width() / double(n);
        result.append(QRectF(L.x() + double(from) * charWidth, L.y(),
            std::max(double(to - from) * charWidth, 1.0), L.height()));
        if (text) {
            QString piece = line.text.mid(from, to - from);
            if (brokenWord) {
                // The word broken at the end of the previous line goes on.
            } else if (!text->isEmpty() && !text->endsWith(QLatin1Char('\n'))
                && !text->endsWith(QLatin1Char(' '))) {
                text->append(
                    previous && sameRow(*previous, line) ? QLatin1Char(' ') : QLatin1Char('\n'));
            }
            // A soft hyphen at the line end breaks a word that reads whole
            // in copied text.
            brokenWord = to == n && piece.endsWith(kSoftHyphen);
            if (brokenWord)
                piece.chop(1);
            text->append(piece);
            previous = &line;
        }
    }
    // A word cut where the selection ends keeps its visible hyphen.
    if (text && brokenWord)
        text->append(QLatin1Char('-'));
    return result;
}
