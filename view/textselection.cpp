// Text and region drags: the selectable lines of a page (read from the
// document once per page revision, or from the edited blocks on the blocks
// page), the highlights and text between two points, the live preview while
// dragging, the hit test that starts a text drag, and the rectangle of the
// last region.

#include "view/pdfview.h"

#include <QRubberBand>
#include <algorithm>

namespace {

// Pages whose text is kept: the one under the pointer and a few it just
// left, so moving between neighbouring pages reads nothing again.
constexpr size_t kCachedPageTexts = 4;

} // namespace

std::vector<SelectableLine> PdfView::pageSelectableLines(int page) const
{
    if (!document || page < 0 || page >= document->pageCount())
        return {};
    if (editMode && page == ocrBlocksPage && !ocrBlocks.empty()) {
        std::vector<SelectableLine> lines = selectableLines(ocrBlocks);
        sortSelectableLines(lines);
        return lines;
    }

    // Hover asks on every pointer move: a page's text is read once per
    // revision of that page, and the cache is emptied with the document.
    const quint64 revision = document->revision().pages.value(page, 0);
    for (auto it = pageTextCache.begin(); it != pageTextCache.end(); ++it) {
        if (it->page == page && it->revision == revision) {
            std::rotate(it, it + 1, pageTextCache.end());
            return pageTextCache.back().lines;
        }
    }
    ++textExtractions;
    PageText entry;
    entry.page = page;
    entry.revision = revision;
    entry.lines = selectableLines(document->extractText(page));
    sortSelectableLines(entry.lines);
    pageTextCache.erase(std::remove_if(pageTextCache.begin(), pageTextCache.end(),
                            [page](const PageText &cached) { return cached.page == page; }),
        pageTextCache.end());
    if (pageTextCache.size() >= kCachedPageTexts)
        pageTextCache.erase(pageTextCache.begin());
    pageTextCache.push_back(std::move(entry));
    return pageTextCache.back().lines;
}

void PdfView::clearPageTextCache()
{
    pageTextCache.clear();
}

QPointF PdfView::pageTopToPdf(int page, const QPointF &pagePoint) const
{
    return QPointF(pagePoint.x(), pagePointSize(page).height() - pagePoint.y());
}

QList<QRectF> PdfView::collectTextSelectionHighlights(
    int page, const QPointF &start, const QPointF &end, QString *text) const
{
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
    return std::any_of(lines.begin(), lines.end(),
        [&p](const SelectableLine &line) { return line.rect.contains(p); });
}

QRectF PdfView::currentSelectionPageTopRect() const
{
    if (pressPage < 0)
        return QRectF();
    const QRectF page(QPointF(0, 0), pagePointSize(pressPage));
    return QRectF(pressPagePoint, dragPagePoint).normalized().intersected(page);
}

QRect PdfView::currentSelectionViewportRect() const
{
    if (pressPage < 0)
        return QRect(pressPos, lastDragPos).normalized();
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
        if (pressPage >= 0 && r.width() + r.height() >= 5) {
            const QList<QRectF> rects
                = collectTextSelectionHighlights(pressPage, pageTopToPdf(pressPage, pressPagePoint),
                    pageTopToPdf(pressPage, dragPagePoint), nullptr);
            if (!rects.isEmpty()) {
                textSelectionPage = pressPage;
                textSelectionRects = rects;
            } else {
                textSelectionPage = -1;
                textSelectionRects.clear();
            }
            viewport()->update();
        }
        return;
    }
    if (textSelectionPage >= 0 || !textSelectionRects.isEmpty()) {
        textSelectionPage = -1;
        textSelectionRects.clear();
        viewport()->update();
    }
    viewport()->setCursor(Qt::CrossCursor);
    rubberBand->setGeometry(r);
    if (r.width() + r.height() >= 5)
        rubberBand->show();
}

bool PdfView::lastSelectionContainsViewportPoint(const QPoint &pos) const
{
    if (!regionVisible && !selectedText.trimmed().isEmpty()) {
        for (const QRectF &rect : textSelectionRects) {
            const QRectF shown
                = pdfRectToScreenRect(textSelectionPage, rect).adjusted(-3, -3, 3, 3);
            if (shown.contains(QPointF(pos)))
                return true;
        }
        return false;
    }
    if (regionPage < 0 || !(regionRect.width() > 0) || !(regionRect.height() > 0))
        return false;
    return viewportRectForPageTopRect(regionPage, regionRect).adjusted(-3, -3, 3, 3).contains(pos);
}

void PdfView::clearLastRegionSelection()
{
    if (!regionVisible && regionPage < 0 && !(regionRect.width() > 0 && regionRect.height() > 0))
        return;
    regionRect = QRectF();
    regionVisible = false;
    regionPage = -1;
    viewport()->update();
}

void PdfView::clearSelection()
{
    clearTextSelectionState();
    regionRect = QRectF();
    regionVisible = false;
    regionPage = -1;
    rubberBand->hide();
    viewport()->update();
}

void PdfView::clearTextSelectionState()
{
    selectedText.clear();
    textSelectionPage = -1;
    textSelectionRects.clear();
}
