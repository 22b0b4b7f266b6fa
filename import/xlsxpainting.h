#pragma once
// Painting a sheet: one cell in the preview's manner (96 dpi, dashed and
// dotted borders, top/bottom alignment) or the page's (150 dpi, solid
// borders, always centred), a chart into its rectangle, and one whole page
// picture of a page range.

#include "import/xlsxlayout.h"
#include "import/xlsxmodel.h"

#include <QFont>
#include <QHash>
#include <QImage>
#include <QRawFont>
#include <QRectF>

#include <functional>
#include <memory>

class QPainter;

namespace XlsxPainting {

// The text a cell shows under its format.
QString displayText(const XlsxICell &cell, const XlsxIStyles *styles);

enum class Target { Preview, Page };

// The cell fonts of one painting job, made once per look, size and device
// resolution: building a font and resolving its face for every cell cost
// more than drawing its text. Used by one thread at a time.
struct TextCache {
    struct Font {
        QFont font;
        QRawFont raw;
        double ascent = 0;
        double descent = 0;
        double underlineOffset = 0;  // below the baseline
        double lineWidth = 1;
    };
    QHash<quint64, Font> fonts;
};

// `scale` is the preview's display scale (font sizes follow it in the
// preview); `cache` keeps fonts from cell to cell (without one each cell
// makes its own).
void drawCell(QPainter &p, const QRectF &rect, const XlsxICell &cell, const XlsxIStyles *styles, Target target,
              double scale, TextCache *cache = nullptr);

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
    std::shared_ptr<TextCache> text;
};
SheetPages prepareSheet(const XlsxISheetData &sheet, const XlsxIStyles *styles, const QList<XlsxIChart> &charts,
                        const QList<int> &breaks, QSizeF orientedPaper, bool fitToWidth);
// The picture of page `index` of the sheet: page pixels at 150 dpi, white,
// cells inside 20-point margins; charts whose first row the page holds.
QImage renderPage(const SheetPages &sheet, const XlsxLayout::MergeIndex &merges, int index, QSizeF orientedPaper);

}  // namespace XlsxPainting
