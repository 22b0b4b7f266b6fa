// The view's frame: construction, binding a document, the appearance
// setters and the search highlights.

#include "view/pdfview.h"

#include "view/editing/blockerasing.h"
#include "view/inlinebox.h"
#include "view/pagegeometry.h"
#include "view/pageselection.h"
#include "view/pagetextcache.h"
#include "view/rendercache.h"
#include "view/searchhighlights.h"

#include <QRubberBand>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace {

// The text is UTF-8 bytes, so both places that use it decode it with fromUtf8.
const char *const kDefaultPlaceholder = "Откройте PDF файл";

} // namespace

PdfView::PdfView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , emptyPlaceholderText(QString::fromUtf8(kDefaultPlaceholder))
    , renderCache(new RenderCache(this))
    , search(std::make_unique<SearchHighlights>())
    , selection(std::make_unique<PageSelection>())
    , blockPaintMemo(std::make_unique<BlockPaintMemo>())
    , inlineBox(std::make_unique<InlineTextBox>())
    , pageTexts(std::make_unique<PageTextCache>())
    , pageGeometry(std::make_unique<PageGeometry>())
{
    // A finished render only schedules a repaint, and the paint that follows looks for the
    // picture. With `this` as context, the connection ends with the view.
    connect(renderCache, &RenderCache::renderEnded, this, [this] { viewport()->update(); });
    setMouseTracking(true);
    // A scroll area's mouse events arrive at its viewport, which needs tracking of its own to
    // report moves with no button held.
    viewport()->setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    rubberBand = new QRubberBand(QRubberBand::Rectangle, viewport());
    rubberBand->hide();
    verticalScrollBar()->setSingleStep(20);
    horizontalScrollBar()->setSingleStep(20);
    hideInlineEditor();
    clearImagePlacementPreview();
    editTool = EditTool::Select;
    viewport()->unsetCursor();
    emit editToolChanged(editTool);
}

// Render watchers are children of the view and go with it; the tasks finish
// on the pool with their own share of the document.
PdfView::~PdfView() = default;

// Binding the same document again is not a shortcut: it resets selection, rotations, zoom and
// scroll position all the same.
void PdfView::setDocument(PdfDocument *doc)
{
    clearOcrBlocks();
    search->clear();
    selection->clearHighlights();
    clearPageTextCache();
    // A drag or pan in progress belonged to the pages that go.
    dragging = false;
    panning = false;
    dragMode = 0;
    pressPage = -1;
    rubberBand->hide();

    document = doc;
    currentPage = 0;
    // Rotations are keyed by page number, so kept entries would turn unrelated pages of the new
    // document.
    pageRotations.clear();
    clearEditableOutlines();
    invalidateCache();

    double initial = kNaturalZoom;
    if (hasPages()) {
        const double w = document->pageSize(0).width();
        if (w > 0) {
            // The 20 pixels are left free beside the page. A 595-point page in an 820-pixel
            // viewport could fit at 1.34 but opens at 1.0; at 520 pixels it opens at 0.84. A
            // 1000-point page in 1220 pixels takes the fit, 1.2. A viewport under 20 pixels gives
            // a negative fit, which the clamp lifts to 0.1.
            const double fit = (viewport()->width() - 20) / w;
            const double natural = std::min(fit, kNaturalZoom);
            initial = std::clamp(w > kFitPagesWiderThan ? fit : natural, 0.1, 4.0);
        }
    }
    zoom = initial;
    // The layout depends on the zoom, so it is dropped after the new value is set and before the
    // scroll bars are updated from it.
    invalidateGeometry();

    verticalScrollBar()->setValue(0);
    horizontalScrollBar()->setValue(0);
    updateScrollBars();
    viewport()->update();
    emit zoomChanged(zoom);
}

void PdfView::setCanvasTheme(bool dark)
{
    if (dark == darkCanvas)
        return;
    darkCanvas = dark;
    viewport()->update();
}

void PdfView::setEmptyPlaceholderText(const QString &text)
{
    // Empty text means the default, so passing it while the default is in place changes nothing.
    const QString resolved = text.isEmpty() ? QString::fromUtf8(kDefaultPlaceholder) : text;
    if (resolved == emptyPlaceholderText)
        return;
    emptyPlaceholderText = resolved;
    if (!hasPages())
        viewport()->update();
}

void PdfView::setOcrDebugLabelsVisible(bool visible)
{
    if (visible == ocrDebugLabelsVisible)
        return;
    ocrDebugLabelsVisible = visible;
    viewport()->update();
}

void PdfView::setSearchHighlights(int page, const QList<QRectF> &rects, int current)
{
    search->show(page, rects, current);
    // `rects` is indexed by what the store reports after show(), so that index must lie within the
    // list.
    if (search->current() >= 0 && hasPages() && page >= 0 && page < document->pageCount()) {
        // The emphasised hit is scrolled into view with a small margin.
        const QRectF hit = pdfRectToScreenRect(page, rects[search->current()]);
        const double margin = 24;
        QScrollBar *v = verticalScrollBar();
        QScrollBar *h = horizontalScrollBar();
        // With the top at 10, floor(10 - 24) scrolls up by 14. A hit too tall for the viewport
        // follows its top edge, as that test comes first.
        if (hit.top() - margin < 0)
            v->setValue(v->value() + int(std::floor(hit.top() - margin)));
        else if (hit.bottom() + margin > viewport()->height())
            v->setValue(v->value() + int(std::ceil(hit.bottom() + margin - viewport()->height())));
        if (hit.left() - margin < 0)
            h->setValue(h->value() + int(std::floor(hit.left() - margin)));
        else if (hit.right() + margin > viewport()->width())
            h->setValue(h->value() + int(std::ceil(hit.right() + margin - viewport()->width())));
    }
    viewport()->update();
}

void PdfView::clearSearchHighlights()
{
    // The store reports whether there was anything to clear, which saves a needless repaint.
    if (search->clear())
        viewport()->update();
}

int PdfView::searchHighlightPage() const
{
    return search->page();
}

const QList<QRectF> &PdfView::searchHighlightRects() const
{
    return search->rects();
}

int PdfView::currentSearchHighlight() const
{
    return search->current();
}
