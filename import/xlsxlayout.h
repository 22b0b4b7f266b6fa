#pragma once
// Sheet geometry shared by the preview (96 dpi) and the pages (150 dpi):
// the used range, row and column edges, paper, automatic page breaks, page
// ranges with their scale, merged-range lookup and chart placement.

#include "import/xlsxmodel.h"

#include <QRectF>
#include <QSizeF>
#include <vector>

namespace XlsxLayout {

// Paper by index of the paper list (taken as 0 below 0, as 3 above 3), in points.
QSizeF paperSize(int index);
QSizeF orientedPaper(QSizeF paper, bool landscape);

struct UsedRange {
    bool valid = false;
    int firstRow = 1, lastRow = 0;  // row numbers
    int firstCol = 0, lastCol = -1; // column indexes
    int rowCount() const { return valid ? lastRow - firstRow + 1 : 0; }
    int colCount() const { return valid ? lastCol - firstCol + 1 : 0; }
};
UsedRange usedRange(const XlsxISheetData &sheet);

// Column and row edges (one more entry than columns or rows) from 0.
struct Edges {
    std::vector<double> colX;
    std::vector<double> rowY;
    double width() const { return colX.empty() ? 0 : colX.back(); }
    double height() const { return rowY.empty() ? 0 : rowY.back(); }
};
// At 96 dpi in whole pixels, as the preview lays a sheet out.
Edges previewEdges(const XlsxISheetData &sheet, const UsedRange &range);
// At 150 dpi, unrounded, as the pages lay it out.
Edges pageEdges(const XlsxISheetData &sheet, const UsedRange &range);

// Rows that begin a new page, from the preview's 96-dpi edges.
QList<int> autoBreaks(const Edges &preview, const UsedRange &range, QSizeF paper, bool landscape);

struct PageRange {
    int firstRow = 0;
    int lastRow = 0;
    double scale = 1;
};
constexpr double pageDpi = 150.0;
constexpr double marginPoints = 20.0;
QSize pagePixels(QSizeF orientedPaperPoints);
// Ranges cut at `breaks` with the scale that makes each fit its page.
QList<PageRange> pageRanges(const Edges &page, const UsedRange &range, const QList<int> &breaks,
                            QSizeF orientedPaperPoints, bool fitToWidth);

// Merged ranges by their first row, so that a cell's covering range is found
// without expanding ranges into every cell they cover.
class MergeIndex {
public:
    explicit MergeIndex(const QList<XlsxIMerge> &merges);
    // The range whose first cell is (row, col), or null (the latest wins).
    const XlsxIMerge *spanAt(int row, int col) const;
    // True when (row, col) lies inside a range but is not its first cell.
    bool covered(int row, int col) const;
    // The ranges, ordered by first row.
    const QList<XlsxIMerge> &ranges() const { return m_merges; }

private:
    QList<XlsxIMerge> m_merges;  // sorted by first row
    std::vector<int> m_maxLastRow;  // running maximum of lastRow in that order
};

// A chart's rectangle in the given edges' pixels; anchors count rows from 0,
// so anchor row r is sheet row r + 1. A one-cell anchor takes its stored
// extent (96-dpi pixels × `pixelsPer96`), or a default size. False when the
// chart's first cell lies outside the used range.
bool chartRect(const XlsxIChart &chart, const Edges &edges, const UsedRange &range, double pixelsPer96,
               QRectF *rect, int *firstSheetRow);

}  // namespace XlsxLayout
