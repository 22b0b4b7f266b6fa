#pragma once
// Painting a sheet: one cell in the preview's manner (96 dpi, dashed and
// dotted borders, top/bottom alignment) or the page's (150 dpi, solid
// borders, always centred), a chart into its rectangle, and one whole page
// picture of a page range.

#include "import/xlsxlayout.h"
#include "import/xlsxmodel.h"

#include <QImage>
#include <QRectF>

#include <functional>

class QPainter;

namespace XlsxPainting {

// The text a cell shows under its format.
QString displayText(const XlsxICell &cell, const XlsxIStyles *styles);

enum class Target { Preview, Page };
// `scale` is the preview's display scale (font sizes follow it in the preview).
void drawCell(QPainter &p, const QRectF &rect, const XlsxICell &cell, const XlsxIStyles *styles, Target target,
              double scale);

// The chart's frame, title and plot; text sizes follow `scale`.
void drawChart(QPainter &p, const QRectF &rect, const XlsxIChart &chart, double scale);

QColor seriesColor(int index);

// Calls `paint(row, col, cell)` for the cells of rows first…last and
// columns firstCol…lastCol that are not covered by a merged range. Past
// `denseLimit` positions only the stored cells are visited: their empty
// neighbours would be grid lines finer than a pixel.
void forEachCell(const XlsxISheetData &sheet, const XlsxLayout::MergeIndex &merges, int firstRow, int lastRow,
                 int firstCol, int lastCol, const std::function<void(int, int, const XlsxICell &)> &paint,
                 qint64 denseLimit = 2000000);

// Everything one page picture needs, prepared once per sheet.
struct SheetPages {
    const XlsxISheetData *sheet = nullptr;
    const XlsxIStyles *styles = nullptr;
    QList<XlsxIChart> charts;
    XlsxLayout::UsedRange range;
    XlsxLayout::Edges edges;  // at 150 dpi
    QList<XlsxLayout::PageRange> pages;
};
SheetPages prepareSheet(const XlsxISheetData &sheet, const XlsxIStyles *styles, const QList<XlsxIChart> &charts,
                        const QList<int> &breaks, QSizeF orientedPaper, bool fitToWidth);
// The picture of page `index` of the sheet: page pixels at 150 dpi, white,
// cells inside 20-point margins; charts whose first row the page holds.
QImage renderPage(const SheetPages &sheet, const XlsxLayout::MergeIndex &merges, int index, QSizeF orientedPaper);

}  // namespace XlsxPainting
