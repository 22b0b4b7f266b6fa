// Painting the view: the canvas background, each visible page with its
// shadow, picture, border and current-page frame, then the search hits, the
// text selection and the last region over it. Every scroll and every
// finished render ends in a full repaint of the viewport.

#include "view/pdfview.h"

#include "app/translation.h"
#include "view/pageselection.h"
#include "view/searchhighlights.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

QPen squarePen(const QColor &color, double width, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(color, width, style, Qt::SquareCap, Qt::BevelJoin);
}

} // namespace

void PdfView::paintEvent(QPaintEvent *)
{
    QPainter painter(viewport());
    paintBackground(painter);
    if (!hasPages()) {
        painter.setPen(darkCanvas ? QColor("#A6AFBA") : QColor("#4E5662"));
        painter.drawText(viewport()->rect(), Qt::AlignCenter, uiTranslate(emptyPlaceholderText));
        lastPaintedPages.clear();
        renderCache->setPagesOnScreen(lastPaintedPages);
        return;
    }
    ++renderCache->stats().paints;
    // The pages on screen are found from the layout's prefix sums; pages
    // above and below are never visited.
    const QList<int> pages = visiblePages();
    lastPaintedPages = pages;
    renderCache->setPagesOnScreen(pages);
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (int page : pages)
        paintPage(painter, page, QRect(pageOffset(page) - scroll, pageDisplaySize(page)));
}

void PdfView::paintBackground(QPainter &painter)
{
    // The gradient is drawn once per viewport size and theme; every paint
    // after that only copies it.
    const QSize size = viewport()->size();
    if (canvasBackground.size() != size || canvasBackgroundDark != darkCanvas) {
        canvasBackground = QImage(size, QImage::Format_RGB32);
        canvasBackgroundDark = darkCanvas;
        QPainter background(&canvasBackground);
        const QRect area(QPoint(0, 0), size);
        if (darkCanvas) {
            background.fillRect(area, QColor("#181A1D"));
        } else {
            QLinearGradient gradient(QPointF(0, 0), QPointF(area.width() - 1, area.height() - 1));
            gradient.setColorAt(0, QColor("#F1F5F8"));
            gradient.setColorAt(0.42, QColor("#E5EBF1"));
            gradient.setColorAt(1, QColor("#DDE5EC"));
            background.fillRect(area, gradient);
        }
    }
    painter.drawImage(0, 0, canvasBackground);
}

void PdfView::paintPage(QPainter &painter, int page, const QRect &rect)
{
    // The shadow lies 4 pixels right of and below the page; only the strips
    // the opaque page leaves uncovered are blended.
    const QColor shadow(0, 0, 0, 80);
    painter.fillRect(QRect(rect.right() + 1, rect.top() + 4, 4, rect.height()), shadow);
    painter.fillRect(QRect(rect.left() + 4, rect.bottom() + 1, rect.width() - 4, 4), shadow);

    const QImage &picture = cachedPageLayer(page, PdfRenderLayer::AllContent, false);
    if (picture.isNull()) {
        painter.fillRect(rect, Qt::white);
    } else {
        ++renderCache->stats().picturesPainted;
        // Pictures are rendered with their sides rounded up, the page laid
        // out with them rounded down: a picture at most one pixel larger is
        // drawn unscaled and cut at the page's edge, which is quicker and
        // sharper than scaling it.
        const QSize diff = picture.size() - rect.size();
        if (diff.width() >= 0 && diff.width() <= 1 && diff.height() >= 0 && diff.height() <= 1)
            painter.drawImage(rect.topLeft(), picture, QRect(QPoint(0, 0), rect.size()));
        else
            painter.drawImage(rect, picture);
    }

    painter.setBrush(Qt::NoBrush);
    painter.setPen(squarePen(QColor(180, 180, 180), 1));
    painter.drawRect(rect);
    if (page == currentPage) {
        painter.setPen(squarePen(QColor(30, 120, 255), 2));
        painter.drawRect(rect.adjusted(-1, -1, 1, 1));
    }
    // In edit mode the blocks page gets its block layers between the page
    // and the overlays (also when every block was deleted: their ink stays
    // erased until the commit).
    if (editMode && page == ocrBlocksPage && (!ocrBlocks.empty() || !deletedOcrBlocks.empty()))
        paintBlockLayers(painter, page, rect, picture);
    paintOverlays(painter, page);
    // Other pages show where their blocks are before the user goes there.
    if (editMode && page != ocrBlocksPage) {
        requestEditableOutlines(page);
        paintEditableOutlines(painter, page);
    }
}

void PdfView::paintOverlays(QPainter &painter, int page)
{
    if (search->shownOn(page)) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        const QList<QRectF> &hits = search->rects();
        for (int k = 0; k < hits.size(); ++k) {
            const QRectF r = pdfRectToScreenRect(page, hits[k]);
            if (!(r.width() > 0) || !(r.height() > 0))
                continue;
            if (k == search->current()) {
                painter.setPen(squarePen(QColor(217, 119, 6), 2));
                painter.setBrush(QColor(251, 191, 36, 110));
            } else {
                painter.setPen(squarePen(QColor(234, 179, 8), 1));
                painter.setBrush(QColor(250, 204, 21, 75));
            }
            painter.drawRoundedRect(r.adjusted(-1, -1, 1, 1), 2, 2);
        }
        painter.restore();
    }

    if (selection->textShownOn(page)) {
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(37, 99, 235, 92));
        for (const QRectF &rect : selection->textRects()) {
            const QRectF r = pdfRectToScreenRect(page, rect);
            if (r.width() > 0 && r.height() > 0)
                painter.drawRoundedRect(r.adjusted(-0.5, -0.5, 0.5, 0.5), 2, 2);
        }
        painter.restore();
    }

    if (selection->regionShown() && selection->regionPage() == page && selection->regionHasArea()) {
        const QRect q = viewportRectForPageTopRect(page, selection->regionRect());
        if (q.isValid()) {
            painter.save();
            painter.setRenderHint(QPainter::Antialiasing, true);
            painter.setBrush(QColor(37, 99, 235, 24));
            painter.setPen(
                squarePen(QColor(30, 114, 228, 230), std::max(1.0, 0.35 * zoom), Qt::DashLine));
            painter.drawRect(QRectF(q.left() + 0.5, q.top() + 0.5, q.width() - 1, q.height() - 1));
            painter.restore();
        }
    }
}
