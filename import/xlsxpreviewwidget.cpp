/*
 * Shows one sheet as a scaled picture with page break lines that the mouse can move. setSheet runs
 * the layout first and the automatic breaks after it, because the breaks are computed from the
 * edges and range the layout leaves behind. Edges stay in unscaled sheet units, so mouse positions
 * are divided by m_scale and break lines multiplied by it. A break is held as a sheet row number
 * and lies on that row's top edge. The mouse handlers edit the break list, and paintEvent draws
 * from the same list, edges and scale.
 */
#include "import/xlsxpreviewwidget.h"

#include "app/translation.h"
#include "import/xlsxpainting.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// First index i with edges[i] <= v < edges[i + 1], clamped into 0 … count-1.
int indexAt(const std::vector<double> &edges, double v)
{
    // One edge bounds no interval, and the clamp below needs an upper limit of at least 0.
    if (edges.size() < 2)
        return 0;
    const auto it = std::upper_bound(edges.begin(), edges.end(), v);
    // The interval starts one before the first edge beyond v. With edges 0, 20, 40 a v of 20 gives
    // 1, and a v of 50 gives 2, which is clamped to 1.
    const int i = int(it - edges.begin()) - 1;
    return std::clamp(i, 0, int(edges.size()) - 2);
}

}  // namespace

XlsxPreviewWidget::XlsxPreviewWidget(QWidget *parent)
    : QWidget(parent), m_text(std::make_unique<XlsxPainting::TextCache>())
{
    // Without tracking, moves arrive only while a button is held, and breaks could not light up
    // under the pointer.
    setMouseTracking(true);
    setMinimumWidth(300);
}

// Defined here because the header only forward-declares TextCache, and unique_ptr needs the
// complete type to delete it.
XlsxPreviewWidget::~XlsxPreviewWidget() = default;

void XlsxPreviewWidget::setSheet(const XlsxISheetData *sheet, const XlsxIStyles *styles,
                                 const QList<XlsxIChart> &charts)
{
    m_sheet = sheet;
    m_styles = styles;
    m_charts = charts;
    m_breaks.clear();
    m_dragIndex = -1;
    m_hoverRow = -1;
    recalcLayout();
    autoBreaks();
    update();
}

// The paper affects only where pages end, so the edges and scale are kept. Breaks the user has
// dragged are replaced by automatic ones.
void XlsxPreviewWidget::setPaperSize(QSizeF paper, bool landscape)
{
    m_paperSize = paper;
    m_landscape = landscape;
    m_dragIndex = -1;
    autoBreaks();
    update();
}

void XlsxPreviewWidget::recalcLayout()
{
    m_edges = {};
    m_totalWidth = m_totalHeight = 0;
    m_range = m_sheet ? XlsxLayout::usedRange(*m_sheet) : XlsxLayout::UsedRange();
    if (!m_range.valid) {
        setFixedSize(300, 200);
        return;
    }
    m_firstRow = m_range.firstRow;
    m_firstCol = m_range.firstCol;
    m_edges = XlsxLayout::previewEdges(*m_sheet, m_range);
    m_totalWidth = m_edges.width();
    m_totalHeight = m_edges.height();
    // The sheet is only ever shrunk. In a parent 840 wide, 800 are available, so a sheet 1600 wide
    // gets scale 0.5 and one 500 wide stays at 1.
    const double available = parentWidget() ? std::max(200, parentWidget()->width() - 40) : 600;
    m_scale = m_totalWidth > available ? available / m_totalWidth : 1.0;
    // A widget cannot be taller than QWIDGETSIZE_MAX; rows past it stay out of reach.
    const double w = std::min(m_totalWidth * m_scale + 2, double(QWIDGETSIZE_MAX));
    const double h = std::min(m_totalHeight * m_scale + 2, double(QWIDGETSIZE_MAX));
    setFixedSize(std::max(200, int(w)), std::max(100, int(h)));
}

void XlsxPreviewWidget::autoBreaks()
{
    m_breaks.clear();
    // An empty sheet ends here with no breaks and no signal.
    if (m_edges.rowY.empty())
        return;
    m_breaks = XlsxLayout::autoBreaks(m_edges, m_range, m_paperSize, m_landscape);
    emit pageBreaksChanged();
}

// Returns the sheet row under a widget y, or -1 outside the rows. At scale 0.5, y 31 becomes 62;
// with rows 20 high that is index 3, so m_firstRow + 3.
int XlsxPreviewWidget::rowAtY(int y) const
{
    if (m_edges.rowY.size() < 2)
        return -1;
    const double v = std::trunc(y / m_scale);
    if (v < m_edges.rowY.front() || v >= m_edges.rowY.back())
        return -1;
    return m_firstRow + indexAt(m_edges.rowY, v);
}

// The edge list has one entry more than there are rows, so the row just past the last one is
// accepted and gives the sheet's bottom. Rows outside that give -1.
int XlsxPreviewWidget::breakYForRow(int row) const
{
    if (row < m_firstRow)
        return -1;
    const qint64 i = qint64(row) - m_firstRow;
    if (i >= qint64(m_edges.rowY.size()))
        return -1;
    return int(m_edges.rowY[size_t(i)] * m_scale);
}

// Returns an index into m_breaks, not a row. Where two breaks are both within 6 pixels, the
// earlier in the list wins.
int XlsxPreviewWidget::nearBreak(int y) const
{
    for (int i = 0; i < m_breaks.size(); ++i) {
        if (std::abs(y - breakYForRow(m_breaks[i])) <= 6)
            return i;
    }
    return -1;
}

void XlsxPreviewWidget::mousePressEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    m_dragIndex = nearBreak(int(std::lround(event->position().y())));
    if (m_dragIndex >= 0)
        setCursor(Qt::SizeVerCursor);
}

void XlsxPreviewWidget::mouseMoveEvent(QMouseEvent *event)
{
    const int y = int(std::lround(event->position().y()));
    if (m_dragIndex < 0) {
        const int near = nearBreak(y);
        const int row = near >= 0 ? m_breaks[near] : -1;
        setCursor(near >= 0 ? Qt::SizeVerCursor : Qt::ArrowCursor);
        // Repaints only when the highlighted break changes, not on every move.
        if (row != m_hoverRow) {
            m_hoverRow = row;
            update();
        }
        return;
    }
    // autoBreaks can be called from outside and leaves m_dragIndex alone, so the list may have
    // become shorter during a drag.
    if (m_dragIndex >= m_breaks.size()) {
        m_dragIndex = -1;
        return;
    }
    const int row = rowAtY(y);
    // A break on the first row would cut off an empty page. Staying on the same row must not emit
    // the signal again.
    if (row <= m_firstRow || row == m_breaks[m_dragIndex])
        return;
    m_breaks[m_dragIndex] = row;
    const int before = int(m_breaks.size());
    // A break may be dragged past its neighbours, so order is restored and the index looked up
    // again. With 20, 40, 60, moving 40 to 65 gives 20, 60, 65 and index 2; moving it to 60 leaves
    // 20, 60 and ends the drag.
    std::sort(m_breaks.begin(), m_breaks.end());
    m_breaks.erase(std::unique(m_breaks.begin(), m_breaks.end()), m_breaks.end());
    if (m_breaks.size() < before) {
        // Two breaks became one: the drag ends with them.
        m_dragIndex = -1;
        setCursor(Qt::ArrowCursor);
    } else {
        m_dragIndex = int(std::find(m_breaks.begin(), m_breaks.end(), row) - m_breaks.begin());
    }
    update();
    emit pageBreaksChanged();
}

void XlsxPreviewWidget::mouseReleaseEvent(QMouseEvent *)
{
    m_dragIndex = -1;
    setCursor(Qt::ArrowCursor);
}

void XlsxPreviewWidget::leaveEvent(QEvent *)
{
    // No further move event will come to clear the highlight once the pointer is outside.
    if (m_hoverRow != -1) {
        m_hoverRow = -1;
        update();
    }
}

// Cells and charts are painted in sheet units under the scaled painter; bands, break lines and
// labels follow after restore() in widget pixels, so their thickness and text size do not shrink
// with the sheet.
void XlsxPreviewWidget::paintEvent(QPaintEvent *event)
{
    QPainter p(this);
    const QRect exposed = event->rect();
    p.setClipRect(exposed);
    p.fillRect(exposed, QColor(200, 200, 200));
    if (!m_sheet || m_edges.rowY.size() < 2) {
        p.setPen(Qt::darkGray);
        p.drawText(rect(), Qt::AlignCenter, uiTranslate(QStringLiteral("Нет данных")));
        return;
    }
    const XlsxLayout::MergeIndex merges(m_sheet->merges);
    p.save();
    p.scale(m_scale, m_scale);
    p.setRenderHint(QPainter::Antialiasing, false);
    // Only the exposed rows and columns, one more on each side for the
    // lines that reach across an edge.
    const QRectF sheetArea(exposed.left() / m_scale, exposed.top() / m_scale, exposed.width() / m_scale,
                           exposed.height() / m_scale);
    const int r0 = std::max(0, indexAt(m_edges.rowY, sheetArea.top()) - 1);
    const int r1 = std::min(int(m_edges.rowY.size()) - 2, indexAt(m_edges.rowY, sheetArea.bottom()) + 1);
    const int c0 = std::max(0, indexAt(m_edges.colX, sheetArea.left()) - 1);
    const int c1 = std::min(int(m_edges.colX.size()) - 2, indexAt(m_edges.colX, sheetArea.right()) + 1);
    const int lastRowIndex = int(m_edges.rowY.size()) - 2;
    const int lastColIndex = int(m_edges.colX.size()) - 2;
    // Takes sheet row and column numbers inside the used range. A merge may run past that range,
    // so its far edges stop at the last row and column.
    auto cellRect = [&](int r, int c) {
        const size_t ri = size_t(r - m_firstRow);
        const size_t ci = size_t(c - m_firstCol);
        double right = m_edges.colX[ci + 1];
        double bottom = m_edges.rowY[ri + 1];
        if (const XlsxIMerge *m = merges.spanAt(r, c)) {
            right = m_edges.colX[size_t(std::min(m->lastCol - m_firstCol, lastColIndex)) + 1];
            bottom = m_edges.rowY[size_t(std::min(m->lastRow - m_firstRow, lastRowIndex)) + 1];
        }
        return QRectF(QPointF(m_edges.colX[ci], m_edges.rowY[ri]), QPointF(right, bottom));
    };
    if (m_styles) {
        const int firstRow = m_firstRow + r0, lastRow = m_firstRow + r1;
        const int firstCol = m_firstCol + c0, lastCol = m_firstCol + c1;
        // Merged ranges that begin before the exposed area but reach into it.
        for (const XlsxIMerge &m : merges.ranges()) {
            // With rows 10 to 20 exposed, a merge of rows 5 to 12 must be painted from row 5,
            // which the loop below never visits. The pointer comparison drops a range whose first
            // cell the index gives to another range.
            if ((m.firstRow < firstRow || m.firstCol < firstCol) && m.lastRow >= firstRow && m.lastCol >= firstCol
                && m.firstRow <= lastRow && m.firstCol <= lastCol && m.firstRow >= m_firstRow
                && m.firstCol >= m_firstCol && m.firstRow - m_firstRow <= lastRowIndex
                && m.firstCol - m_firstCol <= lastColIndex && merges.spanAt(m.firstRow, m.firstCol) == &m) {
                // An unstored first cell yields a default one, so the merged area is still
                // painted.
                const XlsxICell cell = m_sheet->cells.value(m.firstRow).value(m.firstCol);
                XlsxPainting::drawCell(p, cellRect(m.firstRow, m.firstCol), cell, m_styles,
                                       XlsxPainting::Target::Preview, m_scale, m_text.get());
            }
        }
        XlsxPainting::forEachCell(*m_sheet, merges, firstRow, lastRow, firstCol, lastCol,
                                  [&](int r, int c, const XlsxICell &cell) {
                                      XlsxPainting::drawCell(p, cellRect(r, c), cell, m_styles,
                                                             XlsxPainting::Target::Preview, m_scale, m_text.get());
                                  },
                                  400000);
    }
    for (const XlsxIChart &chart : m_charts) {
        QRectF rect;
        // Scale 1.0, because the painter already applies m_scale and sheetArea is in the same
        // units.
        if (XlsxLayout::chartRect(chart, m_edges, m_range, 1.0, &rect, nullptr) && rect.intersects(sheetArea))
            XlsxPainting::drawChart(p, rect, chart, m_scale);
    }
    p.restore();

    // Page boundaries in pixels, from the top to the widget's height. With breaks at 300 and 600
    // and height 900, the loop below shades 300 to 600, the second page, and then every other one.
    QList<int> bands{ 0 };
    for (const int b : m_breaks) {
        const int y = breakYForRow(b);
        if (y > 0)
            bands.append(y);
    }
    bands.append(height());
    // A long sheet has hundreds of pages: only the bands, break lines and
    // page labels that can reach the exposed area are drawn (a label's
    // glyphs and a break's handle stay within a few pixels of their line).
    const auto near = [&exposed](int y) { return y >= exposed.top() - 24 && y <= exposed.bottom() + 24; };
    for (int i = 1; i + 1 < bands.size(); i += 2) {
        const QRect band(0, bands[i], width(), bands[i + 1] - bands[i]);
        if (band.intersects(exposed))
            p.fillRect(band, QColor(0, 0, 0, 15));
    }
    for (const int b : m_breaks) {
        const int y = breakYForRow(b);
        if (y < 0 || !near(y))
            continue;
        const bool hover = b == m_hoverRow;
        const QColor color = hover ? QColor(0, 100, 220) : QColor(60, 140, 255);
        p.setPen(QPen(color, hover ? 2 : 1, Qt::DashLine));
        p.drawLine(0, y, width(), y);
        p.setPen(Qt::NoPen);
        p.setBrush(color);
        p.drawEllipse(QRect(7, y - 5, 10, 10));
        p.setBrush(Qt::NoBrush);
    }
    QFont font;
    font.setPixelSize(11);
    p.setFont(font);
    p.setPen(QColor(100, 100, 100));
    const QString label = uiTranslate(QStringLiteral("с.%1"));
    // Page n lies between boundaries n - 1 and n, and its label sits halfway down.
    for (int n = 1; n < bands.size(); ++n) {
        const int y = (bands[n - 1] + bands[n]) / 2;
        if (near(y))
            p.drawText(width() - 40, y, label.arg(n));
    }
}
