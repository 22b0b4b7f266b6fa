// Painting the view: the canvas background, each visible page with its
// shadow, picture, border and current-page frame, then the search hits, the
// text selection and the last region over it. Every scroll and every
// finished render ends in a full repaint of the viewport.

#include "view/pdfview.h"

#include "app/translation.h"
#include "view/pageselection.h"
#include "view/rendercache.h"
#include "view/searchhighlights.h"

#include <QLinearGradient>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>

namespace {

// A page whose picture would be larger than this (a letter page beyond about
// 300 %) renders as tiles of this side, only those on screen and near it.
constexpr qint64 kWholePictureBytes = qint64(16) << 20;
constexpr int kTileSide = 1024;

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
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const quint64 paintedBefore = renderCache->stats().picturesPainted;
    picturesInPaint = 0;
    for (int page : pages)
        paintPage(painter, page, QRect(pageOffset(page) - scroll, pageDisplaySize(page)));
    renderCache->setPagesOnScreen(pages, picturesInPaint);
    // Once every page on screen has its picture, the pages just beyond render
    // ahead, so paging on does not show a white page while it renders.
    if (renderCache->stats().picturesPainted - paintedBefore == quint64(pages.size()))
        renderPagesAhead(pages);
}

bool PdfView::pageRendersInTiles(int page) const
{
    // The blocks page in edit mode keeps one picture: its block layers
    // sample it.
    if (editMode && page == ocrBlocksPage)
        return false;
    const QSize size = pageDisplaySize(page);
    return qint64(size.width() + 1) * (size.height() + 1) * 4 > kWholePictureBytes;
}

QList<QRect> PdfView::pageTiles(const QRect &pageRect, const QRect &area)
{
    // Tiles in the picture's pixels, cut at the page's laid-out size so each
    // has one key however much of it shows.
    QList<QRect> tiles;
    const QRect wanted = area.intersected(pageRect).translated(-pageRect.topLeft());
    if (wanted.isEmpty())
        return tiles;
    const QRect bounds(QPoint(0, 0), pageRect.size());
    for (int ty = wanted.top() / kTileSide; ty <= wanted.bottom() / kTileSide; ++ty) {
        for (int tx = wanted.left() / kTileSide; tx <= wanted.right() / kTileSide; ++tx)
            tiles << QRect(tx * kTileSide, ty * kTileSide, kTileSide, kTileSide).intersected(bounds);
    }
    return tiles;
}

bool PdfView::paintPageTiles(QPainter &painter, int page, const QRect &rect)
{
    const int r = effectiveRotation(page);
    bool complete = true;
    for (const QRect &tile : pageTiles(rect, viewport()->rect())) {
        const QImage &picture = renderCache->picture(
            page, zoom, r, PdfRenderLayer::AllContent, false, tile);
        const QRect target = tile.translated(rect.topLeft());
        ++picturesInPaint;
        if (picture.isNull()) {
            complete = false;
            painter.fillRect(target, Qt::white);
            renderCache->request(
                document, page, zoom, r, PdfRenderLayer::AllContent, false, tile);
        } else {
            painter.drawImage(target.topLeft(), picture, QRect(QPoint(0, 0), target.size()));
        }
    }
    return complete;
}

void PdfView::renderPagesAhead(const QList<int> &pages)
{
    if (pages.isEmpty())
        return;
    // A large zoom renders the tiles within half a screen of those shown.
    const int margin = viewport()->height() / 2;
    const QRect near = viewport()->rect().adjusted(0, -margin, 0, margin);
    const QPoint scroll = scrollValues();
    bool tiled = false;
    for (int page = std::max(0, pages.first() - 1);
         page <= std::min(document->pageCount() - 1, pages.last() + 1); ++page) {
        if (!pageRendersInTiles(page))
            continue;
        tiled = true;
        const QRect rect(pageOffset(page) - scroll, pageDisplaySize(page));
        const int r = effectiveRotation(page);
        for (const QRect &tile : pageTiles(rect, near)) {
            if (!renderCache->contains(page, zoom, r, PdfRenderLayer::AllContent, false, tile))
                renderCache->request(
                    document, page, zoom, r, PdfRenderLayer::AllContent, false, tile);
        }
    }
    if (tiled)
        return;
    // Forward first, the usual reading direction; then the page before.
    const int count = document->pageCount();
    for (const int page : { pages.last() + 1, pages.last() + 2, pages.first() - 1 }) {
        if (page < 0 || page >= count)
            continue;
        const int r = effectiveRotation(page);
        if (renderCache->contains(page, zoom, r, PdfRenderLayer::AllContent, false))
            continue;
        requestPageRender(page, zoom, r, PdfRenderLayer::AllContent, false);
    }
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

    static const QImage noPicture;
    const bool tiled = pageRendersInTiles(page);
    const QImage &picture
        = tiled ? noPicture : cachedPageLayer(page, PdfRenderLayer::AllContent, false);
    if (tiled) {
        if (paintPageTiles(painter, page, rect))
            ++renderCache->stats().picturesPainted;
    } else if (picture.isNull()) {
        painter.fillRect(rect, Qt::white);
    } else {
        ++picturesInPaint;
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
