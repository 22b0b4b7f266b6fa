// Text and region drags: the selectable lines of a page (read from the
// document once per page revision, or from the edited blocks on the blocks
// page), the highlights and text between two points, the live preview while
// dragging, the hit test that starts a text drag, and the rectangle of the
// last region.

#include "view/pdfview.h"

#include "view/pageselection.h"
#include "view/pagetextcache.h"

#include <QRubberBand>

// The result must be in reading order, because selectionHighlights takes every line between the
// two nearest to the drag's ends.
std::vector<SelectableLine> PdfView::pageSelectableLines(int page) const
{
    if (!document || page < 0 || page >= document->pageCount())
        return {};
    // Edited blocks can change without a new page revision, so their lines are rebuilt on each
    // call; with no blocks the page falls through to the cache.
    if (editMode && page == ocrBlocksPage && !ocrBlocks.empty()) {
        std::vector<SelectableLine> lines = selectableLines(ocrBlocks);
        sortSelectableLines(lines);
        return lines;
    }

    // Hover asks on every pointer move: a page's text is read once per
    // revision of that page, and the cache is emptied with the document.
    return pageTexts->lines(*document, page);
}

void PdfView::clearPageTextCache()
{
    pageTexts->clear();
}

quint64 PdfView::pageTextExtractions() const
{
    return pageTexts->extractions();
}

// Flips y between the top-left and bottom-left origins: on a page 800 pt high, y = 100 from the
// top becomes 700. x stays as it is.
QPointF PdfView::pageTopToPdf(int page, const QPointF &pagePoint) const
{
    return QPointF(pagePoint.x(), pagePointSize(page).height() - pagePoint.y());
}

QList<QRectF> PdfView::collectTextSelectionHighlights(
    int page, const QPointF &start, const QPointF &end, QString *text) const
{
    // Cleared before the page check, so a bad page leaves an empty text rather than the caller's
    // old one.
    if (text)
        text->clear();
    if (!document || page < 0 || page >= document->pageCount())
        return {};
    return selectionHighlights(pageSelectableLines(page), start, end, text);
}

bool PdfView::selectableTextAtViewportPoint(const QPoint &pos) const
{
    if (!document)
        return false;
    const int page = pageAtPoint(pos);
    if (page < 0)
        return false;
    const QPointF p = selectionPdfPointForViewportPoint(page, pos);
    const std::vector<SelectableLine> lines = pageSelectableLines(page);
    // The rectangles are the expanded ones, so a point just outside the glyphs still counts as
    // text.
    return std::any_of(lines.begin(), lines.end(),
        [&p](const SelectableLine &line) { return line.rect.contains(p); });
}

QRectF PdfView::currentSelectionPageTopRect() const
{
    if (pressPage < 0)
        return QRectF();
    const QRectF page(QPointF(0, 0), pagePointSize(pressPage));
    // A drag may run in any direction and past the page edge. On a 600 × 800 page, (500, 700) to
    // (650, 900) gives a 100 × 100 rectangle.
    return QRectF(pressPagePoint, dragPagePoint).normalized().intersected(page);
}

QRect PdfView::currentSelectionViewportRect() const
{
    if (pressPage < 0)
        return QRect(pressPos, lastDragPos).normalized();
    // A text drag keeps both end points unclipped; only a region is cut to the page.
    if (dragMode == 1)
        return QRect(viewportPointForPageTopPoint(pressPage, pressPagePoint),
            viewportPointForPageTopPoint(pressPage, dragPagePoint))
            .normalized();
    return viewportRectForPageTopRect(pressPage, currentSelectionPageTopRect());
}

void PdfView::updateInteractiveSelectionPreview()
{
    if (!dragging)
        return;
    const QRect r = currentSelectionViewportRect();
    if (dragMode == 1) {
        rubberBand->hide();
        viewport()->setCursor(Qt::IBeamCursor);
        // Ignores the jitter of a click. QRect counts both end pixels, so a still pointer gives 1
        // + 1 = 2 and a move of 3 pixels right gives 4 + 1 = 5.
        if (pressPage >= 0 && r.width() + r.height() >= 5) {
            // The drag points are measured from the page top, the lines from the bottom, hence the
            // flip. The preview needs no text.
            const QList<QRectF> rects
                = collectTextSelectionHighlights(pressPage, pageTopToPdf(pressPage, pressPagePoint),
                    pageTopToPdf(pressPage, dragPagePoint), nullptr);
            if (!rects.isEmpty())
                selection->setHighlights(pressPage, rects);
            else
                selection->clearHighlights();
            viewport()->update();
        }
        return;
    }
    if (selection->clearHighlights())
        viewport()->update();
    viewport()->setCursor(Qt::CrossCursor);
    rubberBand->setGeometry(r);
    if (r.width() + r.height() >= 5)
        rubberBand->show();
}

bool PdfView::lastSelectionContainsViewportPoint(const QPoint &pos) const
{
    // Non-blank text with no region shown decides alone: a miss returns false without trying the
    // region.
    if (!selection->regionShown() && !selection->text().trimmed().isEmpty()) {
        for (const QRectF &rect : selection->textRects()) {
            const QRectF shown
                = pdfRectToScreenRect(selection->textPage(), rect).adjusted(-3, -3, 3, 3);
            if (shown.contains(QPointF(pos)))
                return true;
        }
        return false;
    }
    if (selection->regionPage() < 0 || !selection->regionHasArea())
        return false;
    return viewportRectForPageTopRect(selection->regionPage(), selection->regionRect())
        .adjusted(-3, -3, 3, 3)
        .contains(pos);
}

void PdfView::clearLastRegionSelection()
{
    if (selection->clearRegion())
        viewport()->update();
}

void PdfView::clearSelection()
{
    clearTextSelectionState();
    selection->clearRegion();
    rubberBand->hide();
    viewport()->update();
}

// Doesn't repaint; the caller does, as clearSelection shows.
void PdfView::clearTextSelectionState()
{
    selection->clearText();
}

QString PdfView::selectionText() const
{
    return selection->text();
}

int PdfView::selectionPage() const
{
    return selection->textPage();
}

// PDF points, bottom-left origin, unlike lastRegionRect.
const QList<QRectF> &PdfView::selectionRects() const
{
    return selection->textRects();
}

bool PdfView::regionShown() const
{
    return selection->regionShown();
}

int PdfView::lastRegionPage() const
{
    return selection->regionPage();
}

// Measured from the page top, as viewportRectForPageTopRect expects.
QRectF PdfView::lastRegionRect() const
{
    return selection->regionRect();
}
