/*
 * Paints cells, charts and whole page pictures with QPainter. prepareSheet measures a sheet once;
 * renderPage then paints one page at a time from that result, walking the cells with forEachCell,
 * which leaves out those hidden by merges, and laying charts on top. Text goes through the font
 * cache held by the SheetPages, which painting fills without a lock, so pages that share one must
 * not be painted at the same time. The sheet and styles are held by pointer and must outlive the
 * SheetPages.
 */
#include "import/xlsxpainting.h"

#include "import/xlsxnumber.h"

#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPaintDevice>
#include <QPainter>
#include <QRawFont>

#include <algorithm>
#include <cmath>

namespace XlsxPainting {

namespace {

// Pointers into the style tables, null where the cell has no such style. They borrow, so the
// XlsxIStyles must stay unchanged while one is in use.
struct Format {
    const XlsxIXf *xf = nullptr;
    const XlsxIFont *font = nullptr;
    const XlsxIFill *fill = nullptr;
    const XlsxIBorder *border = nullptr;
};

Format formatOf(const XlsxICell &cell, const XlsxIStyles *styles)
{
    Format f;
    if (!styles || cell.styleIndex < 0 || cell.styleIndex >= styles->cellXfs.size())
        return f;
    f.xf = &styles->cellXfs[cell.styleIndex];
    // A part applies when its flag is set or its id is high enough: without the flag, font 1 and
    // border 1 count, fill 1 does not and fill 2 does. The id is still checked against the table,
    // so a broken reference means no style.
    if ((f.xf->applyFont || f.xf->fontId > 0) && f.xf->fontId >= 0 && f.xf->fontId < styles->fonts.size())
        f.font = &styles->fonts[f.xf->fontId];
    if ((f.xf->applyFill || f.xf->fillId >= 2) && f.xf->fillId >= 0 && f.xf->fillId < styles->fills.size())
        f.fill = &styles->fills[f.xf->fillId];
    if ((f.xf->applyBorder || f.xf->borderId >= 1) && f.xf->borderId >= 0
        && f.xf->borderId < styles->borders.size())
        f.border = &styles->borders[f.xf->borderId];
    return f;
}

QPen pen(const QColor &color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    // The width is in painter units, so it shrinks with a scaled page. Square caps reach half a
    // width past the ends, which closes the corners where two sides meet.
    QPen p(QBrush(color), width, style, Qt::SquareCap, Qt::BevelJoin);
    return p;
}

void drawSide(QPainter &p, const XlsxIBorderSide &side, QPointF a, QPointF b, Target target)
{
    if (!side.present)
        return;
    const QString &s = side.style;
    double width = 1;
    Qt::PenStyle style = Qt::SolidLine;
    // The preview tells dashed and dotted sides from solid ones; pages draw each side solid and
    // vary only its width.
    if (target == Target::Preview) {
        if (s == QLatin1String("medium") || s == QLatin1String("mediumDashed"))
            width = 2;
        else if (s == QLatin1String("thick"))
            width = 3;
        if (s.contains(QLatin1String("Dash")) || s == QLatin1String("dashed"))
            style = Qt::DashLine;
        else if (s == QLatin1String("dotted") || s == QLatin1String("hair"))
            style = Qt::DotLine;
    } else {
        if (s == QLatin1String("medium"))
            width = 2;
        else if (s == QLatin1String("thick"))
            width = 3;
    }
    p.setPen(pen(side.color, width, style));
    p.drawLine(a, b);
}

const TextCache::Font &cellFont(TextCache &cache, const XlsxIFont *style, Target target, double scale,
                                const QPaintDevice *device)
{
    // At scale 1 the default 11 gives int(13.2) = 13 pixels in the preview and 11000 thousandths
    // of a point on a page, where `scale` plays no part.
    const double size = style ? style->size : 11.0;
    // Preview fonts go by whole pixels, page fonts by points.
    const qint64 magnitude = target == Target::Preview ? std::max(7, int(size * scale * 1.2))
                                                       : qint64(std::lround(std::max(2.0, size) * 1000));
    // Part of the key because a point size resolves to different pixels on a device of another
    // dpi.
    const int dpi = device ? device->logicalDpiY() : 0;
    const bool bold = style && style->bold;
    const bool italic = style && style->italic;
    const bool underline = style && style->underline;
    // Flags take bits 0 to 3, the dpi starts at bit 4 and the magnitude at bit 24, so the fields
    // stay apart while the dpi is below 2^20.
    const quint64 key = (quint64(magnitude) << 24) ^ (quint64(dpi) << 4) ^ (bold ? 1 : 0) ^ (italic ? 2 : 0)
                        ^ (underline ? 4 : 0) ^ (target == Target::Preview ? 8 : 0);
    QHash<quint64, TextCache::Font> &fonts = cache.fonts;
    const auto found = fonts.constFind(key);
    if (found != fonts.cend())
        return *found;
    // Clearing or inserting can invalidate references handed out earlier, so a returned font is
    // good until the next call with the same cache.
    if (fonts.size() > 512)
        fonts.clear();
    TextCache::Font made;
    if (target == Target::Preview)
        made.font.setPixelSize(int(magnitude));
    else
        made.font.setPointSizeF(double(magnitude) / 1000);
    if (bold)
        made.font.setWeight(QFont::Bold);
    made.font.setItalic(italic);
    made.font.setUnderline(underline);
    // Binding the font to the device turns points into its pixels: 11 points on a 150-dpi page
    // give about 22.9. The raw font and the metrics both come from this font, or glyphs and
    // underline would not match.
    const QFont resolved = device ? QFont(made.font, device) : made.font;
    made.raw = QRawFont::fromFont(resolved);
    made.ascent = made.raw.ascent();
    made.descent = made.raw.descent();
    const QFontMetricsF metrics(resolved);
    made.underlineOffset = metrics.underlinePos();
    made.lineWidth = std::max(1.0, metrics.lineWidth());
    return *fonts.insert(key, made);
}

// Single-line text of plain left-to-right letters, whose glyphs the font
// has, drawn from its glyphs and advances, as the text layout would place
// them; anything else (marks, other scripts, characters the font lacks)
// goes through the text layout. Returns false when it did not draw.
bool drawPlainText(QPainter &p, const TextCache::Font &f, const QRectF &cell, const QRectF &area, int align,
                   const QString &text)
{
    if (!f.raw.isValid())
        return false;
    for (const QChar c : text) {
        if (!c.isPrint() || c.unicode() >= 0x0590 || c.isMark() || c.isSurrogate())
            return false;
    }
    const QList<quint32> glyphs = f.raw.glyphIndexesForString(text);
    // A different glyph count means characters do not map one to one, and index 0 is the missing
    // glyph; both go to the text layout.
    if (glyphs.size() != text.size() || std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end())
        return false;
    const QList<QPointF> advances = f.raw.advancesForGlyphIndexes(glyphs, QRawFont::KernedAdvances);
    QList<QPointF> positions;
    positions.reserve(glyphs.size());
    double width = 0;
    // Each glyph starts where the one before it ends: advances 7, 6 and 7 give 0, 7 and 13, and a
    // width of 20.
    for (const QPointF &advance : advances) {
        positions.append(QPointF(width, 0));
        width += advance.x();
    }
    // Justified text starts on the left as well. In an area 100 wide, text of 60 starts 40 in when
    // right-aligned and 20 in when centred.
    double left = area.left();
    if (align & Qt::AlignRight)
        left = area.right() - width;
    else if (align & Qt::AlignHCenter)
        left = area.left() + (area.width() - width) / 2;
    const double height = f.ascent + f.descent;
    // With ascent 12, descent 4 and a height of 20, the centred baseline lies 2 + 12 = 14 below
    // the top.
    double baseline = area.top() + (area.height() - height) / 2 + f.ascent;
    if (align & Qt::AlignTop)
        baseline = area.top() + f.ascent;
    else if (align & Qt::AlignBottom)
        baseline = area.bottom() - f.descent;
    QGlyphRun run;
    run.setRawFont(f.raw);
    run.setGlyphIndexes(glyphs);
    run.setPositions(positions);
    // Text that stays inside its cell needs no clip; the margins of the
    // text area hold what glyphs reach past their advances.
    const bool fits = width <= area.width() && height <= area.height();
    if (!fits) {
        p.save();
        p.setClipRect(cell, Qt::IntersectClip);
    }
    p.drawGlyphRun(QPointF(left, baseline), run);
    if (f.font.underline()) {
        // Drawn here: the glyph run's own underline lands off the baseline
        // under a scaled painter.
        const QPen textPen = p.pen();
        p.setPen(QPen(textPen.brush(), f.lineWidth, Qt::SolidLine, Qt::FlatCap));
        const double y = baseline + f.underlineOffset;
        p.drawLine(QPointF(left, y), QPointF(left + width, y));
        p.setPen(textPen);
    }
    if (!fits)
        p.restore();
    return true;
}

void drawBars(QPainter &p, const QRectF &plot, const QList<XlsxIChartSeries> &series, bool horizontal)
{
    const qint64 n = series.size();
    if (n == 0 || series.first().values.isEmpty())
        return;
    const qint64 m = series.first().values.size();
    double lowest = 0, highest = 0;
    for (const auto &s : series)
        for (const double v : s.values) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    const double span = highest == lowest ? 1.0 : highest - lowest;
    // Each category takes one slot per series and one as a gap, plus a gap at the start. Two
    // series of three values make 10 slots; series 1 in category 2 sits at 1 + 2 * 3 + 1 = 8, with
    // slot 9 free at the end.
    const double slotCount = double(n * m + m + 1);
    const double slot = (horizontal ? plot.height() : plot.width()) / slotCount;
    p.setPen(Qt::NoPen);
    for (qint64 i = 0; i < n; ++i) {
        p.setBrush(seriesColor(int(i)));
        const auto &values = series[i].values;
        for (qint64 k = 0; k < values.size(); ++k) {
            const double at = double(i + k * (n + 1) + 1) * slot;
            const double fraction = (values[k] - lowest) / span;
            if (horizontal)
                p.drawRect(QRectF(plot.left(), plot.top() + at, fraction * plot.width(), slot));
            else {
                const double length = fraction * plot.height();
                p.drawRect(QRectF(plot.left() + at, plot.bottom() - length, slot, length));
            }
        }
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(pen(QColor(100, 100, 100), 1));
    if (horizontal) {
        const double x = plot.left() - (lowest / span) * plot.width();
        p.drawLine(QPointF(x, plot.top()), QPointF(x, plot.bottom()));
    } else {
        const double y = plot.bottom() + (lowest / span) * plot.height();
        p.drawLine(QPointF(plot.left(), y), QPointF(plot.right(), y));
    }
}

void drawLines(QPainter &p, const QRectF &plot, const QList<XlsxIChartSeries> &series)
{
    if (series.isEmpty())
        return;
    double lowest = 0, highest = 0;
    for (const auto &s : series)
        for (const double v : s.values) {
            lowest = std::min(lowest, v);
            highest = std::max(highest, v);
        }
    // Zero belongs to the range, so both ends are equal only when all values are 0; the line then
    // runs along the bottom.
    if (highest == lowest)
        highest = lowest + 1;
    p.setBrush(Qt::NoBrush);
    for (int i = 0; i < series.size(); ++i) {
        const auto &values = series[i].values;
        if (values.isEmpty())
            continue;
        p.setPen(pen(seriesColor(i), 2));
        // Each series spans the full width by its own count: five values make four steps. The
        // minimum of 1 lets a single value be drawn at the left edge without dividing by zero.
        const double steps = std::max<double>(1, values.size() - 1);
        QPolygonF line;
        for (int k = 0; k < values.size(); ++k)
            line << QPointF(plot.left() + k * plot.width() / steps,
                            plot.top() + plot.height() - (values[k] - lowest) * plot.height() / (highest - lowest));
        p.drawPolyline(line);
        for (const QPointF &pt : line)
            p.drawEllipse(pt, 3, 3);
    }
}

void drawPie(QPainter &p, const QRectF &plot, const QList<XlsxIChartSeries> &series)
{
    if (series.isEmpty() || series.first().values.isEmpty())
        return;
    const auto &values = series.first().values;
    double sum = 0;
    for (const double v : values)
        sum += std::fabs(v);
    if (sum == 0)
        return;
    const QRect pie = plot.adjusted(plot.width() / 10, plot.height() / 10, -plot.width() / 10, -plot.height() / 10)
                          .toRect();
    // QPainter counts in sixteenths of a degree from three o'clock, counter-clockwise, so 90 * 16
    // starts at the top. Values 1 and 3 make slices of 1440 and 4320.
    int start = 90 * 16;
    p.setPen(pen(Qt::white, 1));
    for (int k = 0; k < values.size(); ++k) {
        const int spanAngle = int(std::lround(values[k] / sum * 360 * 16));
        p.setBrush(seriesColor(k));
        p.drawPie(pie, start, spanAngle);
        start += spanAngle;
    }
}

}  // namespace

// The dense path also calls `paint` for cells the sheet does not store, so they get grid lines;
// past `denseLimit` only stored cells are visited, so the cost follows the data and not the area.
// Both paths go row by row and leave out cells covered by a merge.
void forEachCell(const XlsxISheetData &sheet, const XlsxLayout::MergeIndex &merges, int firstRow, int lastRow,
                 int firstCol, int lastCol, const std::function<void(int, int, const XlsxICell &)> &paint,
                 qint64 denseLimit)
{
    if (firstRow > lastRow || firstCol > lastCol)
        return;
    static const XlsxICell empty;
    // Multiplied in 64 bits: the full grid of 1048576 by 16384 is 2^34 cells.
    const bool dense = qint64(lastRow - firstRow + 1) * qint64(lastCol - firstCol + 1) <= denseLimit;
    if (dense) {
        for (int r = firstRow; r <= lastRow; ++r) {
            const auto rowIt = sheet.cells.constFind(r);
            const bool hasRow = rowIt != sheet.cells.cend();
            for (int c = firstCol; c <= lastCol; ++c) {
                if (merges.covered(r, c))
                    continue;
                if (hasRow) {
                    const auto cellIt = rowIt->constFind(c);
                    paint(r, c, cellIt != rowIt->cend() ? *cellIt : empty);
                } else {
                    paint(r, c, empty);
                }
            }
        }
        return;
    }
    for (auto rowIt = sheet.cells.lowerBound(firstRow); rowIt != sheet.cells.cend() && rowIt.key() <= lastRow;
         ++rowIt) {
        for (auto cellIt = rowIt->lowerBound(firstCol); cellIt != rowIt->cend() && cellIt.key() <= lastCol; ++cellIt) {
            if (!merges.covered(rowIt.key(), cellIt.key()))
                paint(rowIt.key(), cellIt.key(), *cellIt);
        }
    }
}

QColor seriesColor(int index)
{
    static const QColor palette[8] = { { 66, 114, 196 }, { 237, 125, 49 }, { 169, 209, 142 }, { 255, 192, 0 },
                                       { 91, 155, 213 },  { 112, 173, 71 }, { 153, 51, 102 },  { 51, 102, 255 } };
    // The double modulo keeps negative indexes inside the palette: 8 gives entry 0 and -1 gives
    // entry 7.
    return palette[((index % 8) + 8) % 8];
}

// A code from the workbook comes before the built-in one of the same id. Without either, whole
// numbers are written from the value and others keep the cached text, as do text cells and cells
// without a style.
QString displayText(const XlsxICell &cell, const XlsxIStyles *styles)
{
    const Format f = formatOf(cell, styles);
    if (!f.xf || !cell.isNumber)
        return cell.text;
    QString code = styles->numFmts.value(f.xf->numFmtId);
    if (code.isEmpty())
        code = xlsxBuiltinNumberFormat(f.xf->numFmtId);
    if (!code.isEmpty())
        return xlsxFormatNumber(cell.number, f.xf->numFmtId, code);
    if (xlsxIsWhole32(cell.number))
        return QString::number(qlonglong(std::llround(cell.number)));
    return cell.text;
}

// Paints fill, then text, then lines, so that the fill hides neither. The painter's pen and brush
// may be left changed.
void drawCell(QPainter &p, const QRectF &rect, const XlsxICell &cell, const XlsxIStyles *styles, Target target,
              double scale, TextCache *cache)
{
    const Format f = formatOf(cell, styles);
    if (f.fill && f.fill->hasColor)
        p.fillRect(rect, f.fill->color);
    const QString text = displayText(cell, styles);
    if (!text.isEmpty()) {
        // Declared outside the call because `font` refers into it when no shared cache was given.
        TextCache once;
        const TextCache::Font &font = cellFont(cache ? *cache : once, f.font, target, scale, p.device());
        p.setPen(f.font && f.font->hasColor ? f.font->color : QColor(Qt::black));
        // This stays for cells without a style, numbers included; a style with no horizontal
        // setting puts numbers on the right.
        int align = Qt::AlignLeft | Qt::AlignVCenter;
        if (f.xf) {
            const QString &h = f.xf->horizontal;
            int horizontal = Qt::AlignLeft;
            if (h == QLatin1String("center"))
                horizontal = Qt::AlignHCenter;
            else if (h == QLatin1String("right") || (h.isEmpty() && cell.isNumber))
                horizontal = Qt::AlignRight;
            else if (h == QLatin1String("justify") && target == Target::Preview)
                horizontal = Qt::AlignJustify;
            // Pages centre text vertically whatever the style says; top and bottom count in the
            // preview only.
            int vertical = Qt::AlignVCenter;
            if (target == Target::Preview) {
                if (f.xf->vertical == QLatin1String("top"))
                    vertical = Qt::AlignTop;
                else if (f.xf->vertical == QLatin1String("bottom"))
                    vertical = Qt::AlignBottom;
            }
            align = horizontal | vertical;
        }
        const QRectF area = rect.adjusted(2, 1, -2, -1);
        if (!drawPlainText(p, font, rect, area, align, text)) {
            // The clip keeps long text out of the neighbouring cells.
            p.save();
            p.setFont(font.font);
            p.setClipRect(rect, Qt::IntersectClip);
            p.drawText(area, align | Qt::TextSingleLine, text);
            p.restore();
        }
    }
    // A border entry replaces the grid line even when none of its sides is present.
    if (f.border) {
        drawSide(p, f.border->left, rect.topLeft(), rect.bottomLeft(), target);
        drawSide(p, f.border->right, rect.topRight(), rect.bottomRight(), target);
        drawSide(p, f.border->top, rect.topLeft(), rect.topRight(), target);
        drawSide(p, f.border->bottom, rect.bottomLeft(), rect.bottomRight(), target);
    } else {
        static const QPen previewGrid = pen(QColor(220, 220, 220), 0.5);
        static const QPen pageGrid = pen(QColor(210, 210, 210), 0.5);
        p.setPen(target == Target::Preview ? previewGrid : pageGrid);
        p.setBrush(Qt::NoBrush);
        p.drawRect(rect);
    }
}

void drawChart(QPainter &p, const QRectF &rect, const XlsxIChart &chart, double scale)
{
    // Font, pen and brush change below and in the plot functions; the one restore at the end
    // covers them all.
    p.save();
    p.fillRect(rect, QColor(248, 250, 255));
    p.setPen(pen(QColor(180, 200, 240), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(rect);
    QRectF plot = rect.adjusted(4, 4, -4, -4);
    if (!chart.title.isEmpty()) {
        QFont font;
        font.setWeight(QFont::Bold);
        font.setPixelSize(std::max(8, int(scale * 10)));
        p.setFont(font);
        p.setPen(Qt::black);
        p.drawText(QRectF(plot.left(), plot.top(), plot.width(), 16 * scale),
                   Qt::AlignCenter | Qt::TextSingleLine, chart.title);
        plot.setTop(plot.top() + 18 * scale);
    }
    // Measured after the title took its share, so a small chart may show a title and no plot.
    if (plot.width() >= 10 && plot.height() >= 10) {
        switch (chart.type) {
        case XlsxIChart::Column:
            drawBars(p, plot, chart.series, false);
            break;
        case XlsxIChart::Bar:
            drawBars(p, plot, chart.series, true);
            break;
        case XlsxIChart::Line:
        case XlsxIChart::Area:
            drawLines(p, plot, chart.series);
            break;
        case XlsxIChart::Pie:
            drawPie(p, plot, chart.series);
            break;
        default: {
            QFont font;
            font.setPixelSize(std::max(8, int(11 * scale)));
            p.setFont(font);
            p.setPen(QColor(130, 130, 180));
            p.drawText(plot, Qt::AlignCenter, QStringLiteral("Chart"));
        }
        }
    }
    p.restore();
}

// `paper` must already be oriented, as pageRanges expects. A sheet without stored cells comes back
// with no pages, even when it has charts.
SheetPages prepareSheet(const XlsxISheetData &sheet, const XlsxIStyles *styles, const QList<XlsxIChart> &charts,
                        const QList<int> &breaks, QSizeF paper, bool fitToWidth)
{
    SheetPages s;
    s.text = std::make_shared<TextCache>();
    s.sheet = &sheet;
    s.styles = styles;
    s.charts = charts;
    s.range = XlsxLayout::usedRange(sheet);
    if (!s.range.valid)
        return s;
    s.edges = XlsxLayout::pageEdges(sheet, s.range);
    s.pages = XlsxLayout::pageRanges(s.edges, s.range, breaks, paper, fitToWidth);
    return s;
}

QImage renderPage(const SheetPages &s, const XlsxLayout::MergeIndex &merges, int index, QSizeF paper)
{
    const QSize pixels = XlsxLayout::pagePixels(paper);
    QImage image(pixels, QImage::Format_RGB32);
    // 150 dpi is 5906 dots a metre. It must be set before the painter opens, because point-sized
    // fonts are resolved against the image's dpi.
    const int dotsPerMetre = int(std::lround(XlsxLayout::pageDpi / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    // A new QImage starts uninitialised; an index out of range returns this blank white page.
    image.fill(Qt::white);
    if (index < 0 || index >= s.pages.size() || !s.sheet)
        return image;
    const XlsxLayout::PageRange &page = s.pages[index];
    const XlsxLayout::UsedRange &range = s.range;
    const auto &colX = s.edges.colX;
    const auto &rowY = s.edges.rowY;
    const double top = rowY[size_t(page.firstRow - range.firstRow)];
    const double margin = XlsxLayout::marginPoints * XlsxLayout::pageDpi / 72;

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Moved before it is scaled, so the margin stays 41.67 pixels at any page scale.
    p.translate(margin, margin);
    p.scale(page.scale, page.scale);
    // Columns beyond the picture's right edge are not painted.
    const double visibleRight = (pixels.width() - margin) / page.scale;
    // Moves on while the next column's left edge is still visible. At scale 0.5 on a 1239-pixel
    // picture the limit is (1239 - 41.67) / 0.5 = 2394.67 sheet pixels.
    int lastCol = range.firstCol;
    while (lastCol < range.lastCol && colX[size_t(lastCol + 1 - range.firstCol)] <= visibleRight)
        ++lastCol;
    forEachCell(*s.sheet, merges, page.firstRow, page.lastRow, range.firstCol, lastCol,
                [&](int r, int c, const XlsxICell &cell) {
                    const size_t ri = size_t(r - range.firstRow);
                    const size_t ci = size_t(c - range.firstCol);
                    double right = colX[ci + 1];
                    double bottom = rowY[ri + 1];
                    // A merged cell takes the outer edges of its range, cut to the used range
                    // because the edge lists end there.
                    if (const XlsxIMerge *m = merges.spanAt(r, c)) {
                        right = colX[size_t(std::min(m->lastCol, range.lastCol) - range.firstCol) + 1];
                        bottom = rowY[size_t(std::min(m->lastRow, range.lastRow) - range.firstRow) + 1];
                    }
                    drawCell(p, QRectF(QPointF(colX[ci], rowY[ri] - top), QPointF(right, bottom - top)), cell,
                             s.styles, Target::Page, 1.0, s.text.get());
                });
    // Painted after the cells, so that charts lie over them. A chart is drawn on the one page that
    // holds its first row; what reaches below is not carried to the next page.
    for (const XlsxIChart &chart : s.charts) {
        QRectF rect;
        int firstRow = 0;
        if (!XlsxLayout::chartRect(chart, s.edges, range, XlsxLayout::pageDpi / 96, &rect, &firstRow))
            continue;
        if (firstRow < page.firstRow || firstRow > page.lastRow)
            continue;
        drawChart(p, rect.translated(0, -top), chart, XlsxLayout::pageDpi / 96);
    }
    // The painter must finish before the image is returned, since it would otherwise still be
    // active on it.
    p.end();
    return image;
}

}  // namespace XlsxPainting
