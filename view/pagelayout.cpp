// Page layout: where each page lies on the canvas, the mappings between
// viewport pixels, content pixels, page points (origin top-left) and PDF
// points (origin bottom-left), zoom, the view-only page rotation, the two
// view modes, the scroll bars and the current page.
//
// Every mapping goes through the page's effective view rotation, so what is
// drawn over a turned page (hits, selections, regions, blocks) and what a
// click on it finds land where the page shows them.

#include "view/pdfview.h"

#include "view/pagegeometry.h"
#include "view/pagenumbers.h"
#include "view/pageselection.h"
#include "view/searchhighlights.h"

#include <QScrollBar>
#include <QStyle>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

namespace {

// setZoom and wheelEvent clamp to these limits, but zoomAboutPoint takes its zoom as given, so a
// new caller of that method has to clamp first.
constexpr double kMinZoom = 0.1;
constexpr double kMaxZoom = 8.0;
constexpr int kMargin = PageGeometry::kMargin;

} // namespace

// Rebuilt on the first request after invalidateGeometry, and otherwise returned as it is. The
// sizes depend on the document's pages, the zoom and both rotations, so code that changes one of
// these has to invalidate before anything reads the layout again. The view mode and the viewport
// size play no part in it.
const PageGeometry &PdfView::pageLayout() const
{
    if (!geometryValid) {
        std::vector<QSize> sizes;
        const int count = document ? document->pageCount() : 0;
        sizes.reserve(size_t(std::max(0, count)));
        for (int i = 0; i < count; ++i)
            sizes.push_back(
                PageGeometry::displaySize(document->pageSize(i), zoom, effectiveRotation(i)));
        pageGeometry->assign(std::move(sizes));
        geometryValid = true;
    }
    return *pageGeometry;
}

void PdfView::invalidateGeometry()
{
    geometryValid = false;
}

bool PdfView::hasPages() const
{
    return document && document->pageCount() > 0;
}

QSizeF PdfView::pagePointSize(int page) const
{
    return document ? document->pageSize(page) : QSizeF();
}

QPoint PdfView::scrollValues() const
{
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

// The view's rotation and the page's own extra turn add up: 270 and 180 give 810 with the added
// 360, and so 90. That 360 keeps the result from going negative for sums down to -360;
// rotateCurrentPageView stores page turns as 0 to 359 for its part.
int PdfView::effectiveRotation(int page) const
{
    return (rotation + pageRotations.value(page, 0) + 360) % 360;
}

QSize PdfView::pageDisplaySize(int page) const
{
    return pageLayout().size(page);
}

// The page's top-left corner in content pixels, before scrolling; callers subtract scrollValues to
// get viewport pixels. It reads the viewport width on each call, so pages recentre after a resize
// without a new layout.
QPoint PdfView::pageOffset(int page) const
{
    if (!document)
        return QPoint(0, 0);
    const int d = viewport()->width() - pageLayout().size(page).width();
    // 20 is twice the margin, the point where centring and the fixed margin agree: a 600 pixel
    // page in an 800 pixel viewport starts at 100, while one with only 19 pixels to spare starts
    // at 10 and not at 9.
    const int x = d >= 20 ? d / 2 : kMargin;
    const int y = viewMode == ViewMode::SinglePage ? kMargin : pageLayout().top(page);
    return QPoint(x, y);
}

int PdfView::contentHeight() const
{
    if (!hasPages())
        return 0;
    if (viewMode == ViewMode::SinglePage)
        return kMargin + pageLayout().size(currentPage).height() + kMargin;
    return pageLayout().stripHeight();
}

int PdfView::contentWidth() const
{
    if (!hasPages())
        return 0;
    const int widest = viewMode == ViewMode::SinglePage ? pageLayout().size(currentPage).width()
                                                        : pageLayout().maxWidth();
    return widest + 2 * kMargin;
}

// PDF rectangles start at their lower edge, so the vertical flip comes first, in unturned page
// points: on a page 800 high, y 700 with height 20 becomes the band from 80 to 100. Turning,
// scaling and the shift to the viewport follow in that order.
QRectF PdfView::pdfRectToScreenRect(int page, const QRectF &rect) const
{
    if (!document || page < 0 || page >= document->pageCount())
        return QRectF();
    const QSizeF points = pagePointSize(page);
    const int r = effectiveRotation(page);
    const QPointF topLeft(rect.x(), points.height() - rect.y() - rect.height());
    const QPointF bottomRight(rect.x() + rect.width(), points.height() - rect.y());
    // After a turn the two corners are no longer top-left and bottom-right, and the width or
    // height would come out negative without normalizing.
    const QRectF turned = QRectF(
        PageGeometry::toTurned(topLeft, points, r), PageGeometry::toTurned(bottomRight, points, r))
                              .normalized();
    const QPointF origin = QPointF(pageOffset(page) - scrollValues());
    return QRectF(turned.x() * zoom + origin.x(), turned.y() * zoom + origin.y(),
        turned.width() * zoom, turned.height() * zoom);
}

// Undoes the drawing steps in reverse: scroll and page offset, then zoom, then the turn. The
// result is not limited to the page, so a point beside it gives coordinates outside the page's
// size.
QPointF PdfView::viewToPage(int page, QPoint viewportPoint) const
{
    if (!document || page < 0 || page >= document->pageCount())
        return QPointF();
    const QPoint content = viewportPoint + scrollValues() - pageOffset(page);
    const QPointF turned(content.x() / zoom, content.y() / zoom);
    return PageGeometry::fromTurned(turned, pagePointSize(page), effectiveRotation(page));
}

QRectF PdfView::screenContentRectToPdf(QRect viewportRect) const
{
    if (!document || ocrBlocksPage < 0 || ocrBlocksPage >= document->pageCount())
        return QRectF();
    const QRectF pageTop = QRectF(viewToPage(ocrBlocksPage, viewportRect.topLeft()),
        viewToPage(ocrBlocksPage, viewportRect.bottomRight()))
                               .normalized();
    const double h = pagePointSize(ocrBlocksPage).height();
    // The lower edge in top-left coordinates becomes the y of the PDF rectangle, which is why the
    // bottom and not the top is subtracted from the page height.
    return QRectF(pageTop.x(), h - pageTop.bottom(), pageTop.width(), pageTop.height());
}

// Gives -1 for the gaps and side margins of the continuous strip. In single-page mode the answer
// is the current page wherever the point lies.
int PdfView::pageAtPoint(QPoint viewportPoint) const
{
    if (!hasPages())
        return -1;
    if (viewMode == ViewMode::SinglePage)
        return currentPage;
    const QPoint content = viewportPoint + scrollValues();
    const PageGeometry &g = pageLayout();
    // A page covers the rows from its top up to, but not including, its bottom, hence the + 1.
    // With top 10 and height 100, row 109 still finds the page; row 110 asks for a bottom of at
    // least 111, reaches the next page at top 120, and the check below turns that into a gap.
    const int page = g.firstPageReaching(content.y() + 1);
    if (page >= g.count() || g.top(page) > content.y())
        return -1;
    const int left = pageOffset(page).x();
    if (content.x() < left || content.x() >= left + g.size(page).width())
        return -1;
    return page;
}

QPointF PdfView::selectionPdfPointForViewportPoint(int page, const QPoint &viewportPoint) const
{
    if (!document || page < 0 || page >= document->pageCount())
        return QPointF(0, 0);
    const QPointF top = viewToPage(page, viewportPoint);
    return QPointF(top.x(), pagePointSize(page).height() - top.y());
}

QPoint PdfView::viewportPointForPageTopPoint(int page, const QPointF &pagePoint) const
{
    if (!document || page < 0 || page >= document->pageCount())
        return QPoint(0, 0);
    const QPointF turned
        = PageGeometry::toTurned(pagePoint, pagePointSize(page), effectiveRotation(page));
    const QPoint origin = pageOffset(page) - scrollValues();
    return QPoint(int(std::lround(zoom * turned.x() + origin.x())),
        int(std::lround(zoom * turned.y() + origin.y())));
}

QRect PdfView::viewportRectForPageTopRect(int page, const QRectF &pageRect) const
{
    if (!(pageRect.width() > 0) || !(pageRect.height() > 0))
        return QRect();
    return QRect(viewportPointForPageTopPoint(page, pageRect.topLeft()),
        viewportPointForPageTopPoint(page, pageRect.bottomRight()))
        .normalized();
}

QList<int> PdfView::visiblePages() const
{
    QList<int> pages;
    if (!hasPages())
        return pages;
    const QPoint scroll = scrollValues();
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    const auto shows = [&](int page) {
        const QPoint off = pageOffset(page) - scroll;
        const QSize size = pageLayout().size(page);
        return off.y() + size.height() >= 0 && off.y() <= vh && off.x() <= vw
            && off.x() + size.width() >= 0;
    };
    if (viewMode == ViewMode::SinglePage) {
        if (shows(currentPage))
            pages << currentPage;
        return pages;
    }
    // Tops grow with the index, so the walk can stop at the first page below the viewport. The
    // test in shows is still needed, because a page narrower than the widest one can be scrolled
    // out sideways.
    const PageGeometry &g = pageLayout();
    for (int i = g.firstPageReaching(scroll.y()); i < g.count(); ++i) {
        if (g.top(i) - scroll.y() > vh)
            break;
        if (shows(i))
            pages << i;
    }
    return pages;
}

// The scroll position is not scaled with the zoom, only limited to the new range; zoomAboutPoint
// is the variant that holds a point in place.
void PdfView::setZoom(double z)
{
    z = std::clamp(z, kMinZoom, kMaxZoom);
    if (std::abs(z - zoom) < 1e-6)
        return;
    const double old = zoom;
    zoom = z;
    // The editor takes the ratio of new to old zoom; the floor of 0.001 keeps the division from
    // meeting zero.
    rescaleActiveBlockEditor(z / std::max(old, 0.001));
    invalidateCache();
    // Has to come before updateScrollBars and the search for the current page, which both read the
    // layout and would otherwise work with sizes of the old zoom.
    invalidateGeometry();
    updateScrollBars();
    updateCurrentPageFromViewport();
    repositionBlockEditor(false);
    viewport()->update();
    emit zoomChanged(zoom);
}

void PdfView::zoomIn()
{
    setZoom(zoom * 1.25);
}

void PdfView::zoomOut()
{
    setZoom(zoom / 1.25);
}

void PdfView::zoomFit()
{
    if (!hasPages())
        return;
    const QSizeF points = pagePointSize(currentPage);
    if (points.width() <= 0 || points.height() <= 0)
        return;
    setZoom(std::min(viewport()->width() / points.width(), viewport()->height() / points.height()));
}

void PdfView::zoomFitWidth()
{
    if (!hasPages())
        return;
    const QSizeF points = pagePointSize(currentPage);
    const double pageWidth = PageGeometry::quarterTurns(effectiveRotation(currentPage)) % 2
        ? points.height()
        : points.width();
    if (pageWidth <= 0)
        return;
    // The page fills the width between the two margins, its right border and
    // shadow included, so no horizontal scroll bar appears. The width is the
    // one the viewport has once the vertical scroll bar is shown or hidden
    // for the new zoom: the bar only appears after the range changes, and
    // measuring the viewport before that hides the page's right edge under it.
    const int full = maximumViewportSize().width();
    // With 800 pixels and a page 600 points wide this gives 780 / 600 = 1.3. The lower bound of 1
    // keeps the zoom positive in a viewport narrower than the margins.
    const auto fitting = [&](int width) { return std::max(1, width - 2 * kMargin) / pageWidth; };
    // Applied before the test below because contentHeight measures the strip at the zoom now set.
    // When the bar turns out to be needed, a second setZoom narrows the fit, so zoomChanged can be
    // emitted twice.
    setZoom(fitting(full));
    // (A bar that is always on is already left out of the maximum size.)
    if (verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded
        && contentHeight() > maximumViewportSize().height()
        && !style()->styleHint(QStyle::SH_ScrollBar_Transient, nullptr, verticalScrollBar()))
        setZoom(fitting(full - verticalScrollBar()->sizeHint().width()));
}

// Page sizes are the same in both modes, so the layout stays valid and only the scroll ranges
// change.
void PdfView::setViewMode(ViewMode mode)
{
    viewMode = mode;
    updateScrollBars();
    updateCurrentPageFromViewport();
    viewport()->update();
}

void PdfView::setCurrentPage(int page)
{
    if (!document || page < 0 || page >= document->pageCount())
        return;
    currentPage = page;
    // A single-page layout holds only the current page, so its extent
    // changes with it.
    if (viewMode == ViewMode::SinglePage)
        updateScrollBars();
    // The page asked for stays current although scrolling it into view may
    // show more of a neighbour (several small pages, a tie goes upwards).
    keepingCurrentPage = true;
    // Moving the bar runs scrollContentsBy, which would pick the current page anew from what is
    // visible. The flag stops that and has to be cleared straight after, or later scrolling would
    // no longer change the current page.
    ensurePageVisible(page);
    keepingCurrentPage = false;
    viewport()->update();
    emit pageChanged(page);
}

// Scrolls only when part of the page lies outside the viewport vertically. With a viewport 500
// high at 600, a page from 1000 to 1300 ends below 1100 and fits, so the bar goes to 1300 - 500 +
// 10 = 810.
void PdfView::ensurePageVisible(int page)
{
    if (!hasPages() || page < 0 || page >= document->pageCount())
        return;
    const int top = pageOffset(page).y();
    QScrollBar *bar = verticalScrollBar();
    const int s = bar->value();
    if (top < s) {
        bar->setValue(top - kMargin);
        return;
    }
    const int height = pageLayout().size(page).height();
    const int bottom = top + height;
    if (s + viewport()->height() < bottom) {
        // A page taller than the viewport is shown from its top: scrolling
        // just far enough to show its bottom edge would skip its beginning.
        if (height + 2 * kMargin > viewport()->height())
            bar->setValue(top - kMargin);
        else
            bar->setValue(bottom - viewport()->height() + kMargin);
    }
}

void PdfView::rotateCurrentPageView(int delta)
{
    if (!document || currentPage < 0 || currentPage >= document->pageCount())
        return;
    const int sum = pageRotations.value(currentPage, 0) + delta;
    const int turned = ((sum % 360) + 360) % 360;
    // Only turned pages have an entry; a missing one reads as 0 in effectiveRotation. The sum is
    // normalized first, so a turn of -90 from upright is stored as 270.
    if (turned == 0)
        pageRotations.remove(currentPage);
    else
        pageRotations.insert(currentPage, turned);
    invalidateCache();
    invalidateGeometry();
    updateScrollBars();
    ensurePageVisible(currentPage);
    viewport()->update();
}

// To be called once the document already holds the new pages: pageCount() - count is then the old
// length, and `at` may equal it when pages were appended.
void PdfView::pagesInserted(int at, int count)
{
    if (!document || count <= 0 || at < 0 || document->pageCount() - count < at)
        return;
    renumberPages([at, count](int page) { return PageNumbers::afterInsertion(page, at, count); });
}

// Removing two pages at 2 leaves page 1 alone, gives -1 for 2 and 3, and turns 4 into 2.
void PdfView::pagesRemoved(int at, int count)
{
    if (!document || count <= 0 || at < 0)
        return;
    renumberPages([at, count](int page) { return PageNumbers::afterRemoval(page, at, count); });
}

// Moving page 1 to 3 shifts 2 and 3 down by one and leaves the pages outside that span alone.
void PdfView::pageMoved(int from, int to)
{
    if (!document || from < 0 || to < 0 || from == to)
        return;
    renumberPages([from, to](int page) { return PageNumbers::afterMove(page, from, to); });
}

void PdfView::renumberPages(const std::function<int(int)> &newIndex)
{
    // Collected in a second table, since a new index can equal the key of a page not yet carried
    // over, and changing keys in place would overwrite its turn.
    QHash<int, int> moved;
    for (auto it = pageRotations.cbegin(); it != pageRotations.cend(); ++it) {
        const int page = newIndex(it.key());
        if (page >= 0)
            moved.insert(page, it.value());
    }
    pageRotations = moved;
    // Highlights stay on their page, or go with it.
    search->renumber(newIndex);
    selection->renumber(newIndex);
    const int pages = document->pageCount();
    const int current = newIndex(currentPage);
    // When the current page is gone its index stays, which now names the page that followed; after
    // the last of five pages is removed, index 4 is clamped to 3. This precedes updateScrollBars,
    // which uses the current page in single-page mode.
    currentPage = std::clamp(current >= 0 ? current : currentPage, 0, std::max(0, pages - 1));
    clearEditableOutlines();
    invalidateCache();
    invalidateGeometry();
    updateScrollBars();
    viewport()->update();
}

// The range is the part of the content that does not fit: 1200 pixels in a viewport of 500 scroll
// from 0 to 700. Narrowing a range can move the bar and so run scrollContentsBy, which is why
// callers bring the layout up to date first.
void PdfView::updateScrollBars()
{
    QScrollBar *v = verticalScrollBar();
    QScrollBar *h = horizontalScrollBar();
    if (!hasPages()) {
        v->setRange(0, 0);
        h->setRange(0, 0);
        return;
    }
    v->setRange(0, std::max(0, contentHeight() - viewport()->height()));
    v->setPageStep(viewport()->height());
    h->setRange(0, std::max(0, contentWidth() - viewport()->width()));
    h->setPageStep(viewport()->width());
}

int PdfView::dominantVisiblePage() const
{
    if (!hasPages())
        return currentPage;
    const QPoint scroll = scrollValues();
    const QRect visible(scroll, viewport()->size());
    const PageGeometry &g = pageLayout();
    // Stays the answer when only gaps are on screen.
    int best = currentPage;
    qint64 bestArea = 0;
    for (int i = g.firstPageReaching(scroll.y()); i < g.count(); ++i) {
        const QPoint off = pageOffset(i);
        if (off.y() > visible.bottom())
            break;
        const QSize size = g.size(i);
        // A page with an empty size counts as at least one pixel, so that it can still be chosen.
        const QRect area = visible.intersected(
            QRect(off, QSize(std::max(1, size.width()), std::max(1, size.height()))));
        const qint64 a = area.isEmpty() ? 0 : qint64(area.width()) * area.height();
        // The strict comparison lets the upper page win when two show the same area.
        if (a > bestArea) {
            bestArea = a;
            best = i;
        }
    }
    return best;
}

void PdfView::updateCurrentPageFromViewport()
{
    if (!hasPages() || viewMode != ViewMode::Continuous || keepingCurrentPage)
        return;
    const int page = dominantVisiblePage();
    // Scrolling calls this at every step, so the signal is sent only when the page really differs.
    if (page >= 0 && page != currentPage) {
        currentPage = page;
        emit pageChanged(page);
    }
}

// The distances are not needed, because painting reads the scroll bars' values afresh.
void PdfView::scrollContentsBy(int, int)
{
    repositionBlockEditor(false);
    repositionInlineEditor();
    viewport()->update();
    updateCurrentPageFromViewport();
}

void PdfView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    updateCurrentPageFromViewport();
    repositionBlockEditor(false);
}

// Turns the wheel into zoom while Ctrl is held and into ordinary scrolling otherwise.
void PdfView::wheelEvent(QWheelEvent *event)
{
    event->accept();
    if (!(event->modifiers() & Qt::ControlModifier)) {
        QAbstractScrollArea::wheelEvent(event);
        // The base class can leave the event ignored, for instance at the end of the range, and it
        // would then travel on to the parent widget.
        event->accept();
        return;
    }
    const double z0 = zoom;
    // A zero vertical delta (a sideways wheel) zooms out too.
    double z1 = event->angleDelta().y() > 0 ? z0 * 1.1 : z0 * 0.9090909090909091;
    z1 = std::clamp(z1, kMinZoom, kMaxZoom);
    if (std::abs(z1 - z0) < 1e-6)
        return;
    zoomAboutPoint(z1, event->position());
}

// Keeps the content under viewport point p in place. The anchor has to be taken before the zoom
// changes, while pageAtPoint and pageOffset still answer for the old layout.
void PdfView::zoomAboutPoint(double newZoom, QPointF p)
{
    const double z0 = zoom;
    const QPoint s0 = scrollValues();
    // The page under the pointer keeps the point under it: margins and gaps
    // between pages do not grow with the zoom, so scaling the whole content
    // position would drift by the gaps above the pointer.
    const int page = pageAtPoint(p.toPoint());
    QPointF anchor; // turned page points under the pointer
    if (page >= 0)
        anchor = (p + QPointF(s0 - pageOffset(page))) / z0;

    zoom = newZoom;
    rescaleActiveBlockEditor(newZoom / std::max(z0, 0.001));
    invalidateCache();
    invalidateGeometry();
    // The new ranges must be in place before the values are set below, as a scroll bar cuts a
    // value to its current range.
    updateScrollBars();
    // With the page at offset 10, no scroll and the pointer at 210, the anchor is 200 at zoom 1;
    // at zoom 2 the target is 10 + 400 - 210 = 200, which puts the anchor back at 210.
    QPointF target;
    if (page >= 0)
        target = QPointF(pageOffset(page)) + anchor * newZoom - p;
    else
        target = (QPointF(s0) + p) / z0 * newZoom - p;
    horizontalScrollBar()->setValue(int(std::lround(target.x())));
    verticalScrollBar()->setValue(int(std::lround(target.y())));
    repositionBlockEditor(false);
    viewport()->update();
    emit zoomChanged(zoom);
}
