/*
 * Turns a sheet's stored cells, sizes, merges and chart anchors into pixel geometry. usedRange
 * comes first: edge lookups subtract its first row or column, so edges must be used with the range
 * they were built from. previewEdges feeds autoBreaks and pageEdges feeds pageRanges, so breaks
 * pass between the two resolutions as row numbers, not pixels. A sheet without cells gives an
 * invalid range, on which these steps return empty lists. MergeIndex holds its own sorted copy of
 * the merges.
 */
#include "import/xlsxlayout.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace XlsxLayout {

namespace {

// Stored sizes are brought into the format's own bounds before they become
// pixels (255 characters, 409 points).
double columnChars(const XlsxISheetData &sheet, int col, bool *has)
{
    const auto it = sheet.colWidths.constFind(col);
    *has = it != sheet.colWidths.cend();
    // `has` separates a stored width of 0 from no stored width, which gets a default. The finite
    // check is needed because std::clamp hands NaN back unchanged.
    return *has ? std::clamp(std::isfinite(*it) ? *it : 0.0, 0.0, 255.0) : 0.0;
}

double rowPoints(const XlsxISheetData &sheet, int row, bool *has)
{
    const auto it = sheet.rowHeights.constFind(row);
    *has = it != sheet.rowHeights.cend();
    return *has ? std::clamp(std::isfinite(*it) ? *it : 0.0, 0.0, 409.0) : 0.0;
}

constexpr double emuPer96Pixel = 9525.0;
// A one-cell anchor without a stored extent: five by three inches.
constexpr double defaultChartWidth = 480.0;
constexpr double defaultChartHeight = 288.0;

}  // namespace

QSizeF paperSize(int index)
{
    static const QSizeF sizes[] = { { 595, 842 }, { 842, 1190 }, { 612, 792 }, { 612, 1008 } };
    return sizes[std::clamp(index, 0, 3)];
}

QSizeF orientedPaper(QSizeF paper, bool landscape)
{
    return landscape ? paper.transposed() : paper;
}

// Only stored cells count, not merges, sizes or charts. Row 3 with columns 2 to 5 and row 7 with
// columns 0 to 3 give rows 3 to 7, columns 0 to 5.
UsedRange usedRange(const XlsxISheetData &sheet)
{
    UsedRange range;
    for (auto row = sheet.cells.cbegin(); row != sheet.cells.cend(); ++row) {
        if (row->isEmpty())
            continue;
        const int first = row->firstKey();
        const int last = row->lastKey();
        if (!range.valid) {
            range.valid = true;
            range.firstRow = row.key();
            range.firstCol = first;
            range.lastCol = last;
        }
        range.lastRow = row.key();
        range.firstCol = std::min(range.firstCol, first);
        range.lastCol = std::max(range.lastCol, last);
    }
    return range;
}

Edges previewEdges(const XlsxISheetData &sheet, const UsedRange &range)
{
    Edges e;
    if (!range.valid)
        return e;
    e.colX.reserve(size_t(range.colCount()) + 1);
    e.rowY.reserve(size_t(range.rowCount()) + 1);
    double total = 0;
    for (int c = range.firstCol; c <= range.lastCol; ++c) {
        e.colX.push_back(total);
        bool has = false;
        const double w = columnChars(sheet, c, &has);
        // 10 characters give 75 pixels; the 20-pixel minimum keeps a column of stored width 0
        // visible.
        total += has ? std::max(20.0, std::trunc(w * 7 + 5)) : 64.0;
    }
    e.colX.push_back(total);
    total = 0;
    for (int r = range.firstRow; r <= range.lastRow; ++r) {
        e.rowY.push_back(total);
        bool has = false;
        const double h = rowPoints(sheet, r, &has);
        total += has ? std::max(12.0, std::trunc(h * 96 / 72)) : 20.0;
    }
    e.rowY.push_back(total);
    return e;
}

Edges pageEdges(const XlsxISheetData &sheet, const UsedRange &range)
{
    Edges e;
    if (!range.valid)
        return e;
    e.colX.reserve(size_t(range.colCount()) + 1);
    e.rowY.reserve(size_t(range.rowCount()) + 1);
    double total = 0;
    for (int c = range.firstCol; c <= range.lastCol; ++c) {
        e.colX.push_back(total);
        bool has = false;
        const double w = columnChars(sheet, c, &has);
        // Only the 7 pixels a character are brought to 150 dpi, not the added 5: 10 characters
        // give 109.375 + 5 = 114.375. The default is the same sum for 8.43 characters.
        total += has ? std::max(8.0, w * 7 * pageDpi / 96 + 5) : 97.203125;
    }
    e.colX.push_back(total);
    total = 0;
    for (int r = range.firstRow; r <= range.lastRow; ++r) {
        e.rowY.push_back(total);
        bool has = false;
        const double h = rowPoints(sheet, r, &has);
        total += has ? std::max(6.0, h * pageDpi / 72) : 31.25;
    }
    e.rowY.push_back(total);
    return e;
}

QList<int> autoBreaks(const Edges &preview, const UsedRange &range, QSizeF paper, bool landscape)
{
    QList<int> breaks;
    if (preview.rowY.empty() || !range.valid)
        return breaks;
    const QSizeF p = orientedPaper(paper, landscape);
    const double margins = 40.0 * 96 / 72;
    // For 595 by 842 points upright this leaves 740 by 1069.33 pixels, so 53 rows of 20 pixels fit
    // and rows 1 to 100 break once, at row 54.
    const double printableWidth = p.width() * 96 / 72 - margins;
    const double printableHeight = p.height() * 96 / 72 - margins;
    double available = printableHeight;
    // A sheet wider than the paper is counted as shrunk to its width: at 1480 pixels on 740 the
    // scale is 0.5 and twice the height fits.
    if (preview.width() > printableWidth && printableWidth > 0)
        available = printableHeight / (printableWidth / preview.width());
    double accumulated = 0;
    for (int r = range.firstRow; r < range.lastRow; ++r) {
        const size_t i = size_t(r - range.firstRow);
        const double h = preview.rowY[i + 1] - preview.rowY[i];
        // Without the check on `accumulated`, a first row taller than the page would put a break
        // before itself.
        if (accumulated + h > available && accumulated > 0) {
            breaks.append(r);
            accumulated = h;
        } else {
            accumulated += h;
        }
    }
    return breaks;
}

QSize pagePixels(QSizeF paper)
{
    return QSize(int(paper.width() * pageDpi / 72), int(paper.height() * pageDpi / 72));
}

// `breaks` must ascend, since each one is compared with the start of the current range. `paper` is
// already oriented here, unlike in autoBreaks.
QList<PageRange> pageRanges(const Edges &page, const UsedRange &range, const QList<int> &breaks,
                            QSizeF paper, bool fitToWidth)
{
    QList<PageRange> ranges;
    if (!range.valid || page.rowY.empty())
        return ranges;
    const QSize pixels = pagePixels(paper);
    const double margins = 2 * marginPoints * pageDpi / 72;
    const double printableWidth = pixels.width() - margins;
    const double printableHeight = pixels.height() - margins;
    const double widthScale =
        fitToWidth && page.width() > printableWidth ? printableWidth / page.width() : 1.0;
    auto addRange = [&](int first, int last) {
        const double top = page.rowY[size_t(first - range.firstRow)];
        const double bottom = page.rowY[size_t(last - range.firstRow) + 1];
        const double h = bottom - top;
        PageRange pr{ first, last, widthScale };
        // This scale is smaller than the width scale it replaces, so the width still fits. It
        // applies without `fitToWidth` too.
        if (h * widthScale > printableHeight && h > 0)
            pr.scale = printableHeight / h;
        ranges.append(pr);
    };
    int start = range.firstRow;
    for (const int b : breaks) {
        // A repeated break, or one outside the range, is skipped, so no page range comes out
        // empty.
        if (start < b && b <= range.lastRow) {
            addRange(start, b - 1);
            start = b;
        }
    }
    addRange(start, range.lastRow);
    return ranges;
}

MergeIndex::MergeIndex(const QList<XlsxIMerge> &merges) : m_merges(merges)
{
    std::stable_sort(m_merges.begin(), m_merges.end(),
                     [](const XlsxIMerge &a, const XlsxIMerge &b) { return a.firstRow < b.firstRow; });
    // The running maximum tells how far down the ranges up to an index reach: last rows 10, 3, 12
    // give 10, 10, 12.
    m_maxLastRow.reserve(size_t(m_merges.size()));
    int running = 0;
    for (const XlsxIMerge &m : m_merges) {
        running = std::max(running, m.lastRow);
        m_maxLastRow.push_back(running);
    }
}

// Walks back from the first range that starts below `row`. The pointer leads into this index's own
// list, so it must not outlive the index.
const XlsxIMerge *MergeIndex::spanAt(int row, int col) const
{
    auto it = std::upper_bound(m_merges.cbegin(), m_merges.cend(), row,
                               [](int r, const XlsxIMerge &m) { return r < m.firstRow; });
    // Stable order keeps document order among equal first rows: the latest wins.
    while (it != m_merges.cbegin()) {
        --it;
        if (it->firstRow != row)
            break;
        if (it->firstCol == col)
            return &*it;
    }
    return nullptr;
}

bool MergeIndex::covered(int row, int col) const
{
    auto it = std::upper_bound(m_merges.cbegin(), m_merges.cend(), row,
                               [](int r, const XlsxIMerge &m) { return r < m.firstRow; });
    for (qsizetype i = (it - m_merges.cbegin()) - 1; i >= 0; --i) {
        // No range at or before `i` reaches down to `row`, so the walk can end.
        if (m_maxLastRow[size_t(i)] < row)
            break;
        const XlsxIMerge &m = m_merges.at(i);
        // A cell that starts one range but lies inside another still counts as covered.
        if (m.contains(row, col) && !(m.firstRow == row && m.firstCol == col))
            return true;
    }
    return false;
}

bool chartRect(const XlsxIChart &chart, const Edges &edges, const UsedRange &range, double pixelsPer96,
               QRectF *rect, int *firstSheetRow)
{
    if (!range.valid || edges.rowY.empty() || edges.colX.empty())
        return false;
    // 64-bit, so that adding 1 to the largest int does not overflow.
    const qint64 firstRow = qint64(chart.fromRow) + 1;
    if (firstRow < range.firstRow || firstRow > range.lastRow || chart.fromCol < range.firstCol
        || chart.fromCol > range.lastCol)
        return false;
    const double left = edges.colX[size_t(chart.fromCol - range.firstCol)];
    const double top = edges.rowY[size_t(firstRow - range.firstRow)];
    double right, bottom;
    if (chart.oneCell) {
        // 4572000 EMU are 480 pixels at 96 dpi and, with `pixelsPer96` at 1.5625, 750 on a page.
        const double w = chart.extentCx > 0 ? chart.extentCx / emuPer96Pixel : defaultChartWidth;
        const double h = chart.extentCy > 0 ? chart.extentCy / emuPer96Pixel : defaultChartHeight;
        right = left + std::min(w, 1e6) * pixelsPer96;
        bottom = top + std::min(h, 1e6) * pixelsPer96;
    } else {
        // An end before the start is raised to it and one past the used range is cut, so the
        // indexes stay inside the edge lists. The checks above keep the bounds in the order
        // std::clamp requires.
        const qint64 lastRow = std::clamp<qint64>(qint64(chart.toRow) + 1, firstRow, range.lastRow);
        const int lastCol = std::clamp(chart.toCol, chart.fromCol, range.lastCol);
        right = edges.colX[size_t(lastCol - range.firstCol) + 1];
        bottom = edges.rowY[size_t(lastRow - range.firstRow) + 1];
    }
    *rect = QRectF(QPointF(left, top), QPointF(right, bottom));
    if (firstSheetRow)
        *firstSheetRow = int(firstRow);
    return true;
}

}  // namespace XlsxLayout
