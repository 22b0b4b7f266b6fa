// Reading a page's own text layer on the pool after a page change, and
// showing it when it is still wanted.

#include "mainwindow/parts/pagetextlayerpart.h"

#include "mainwindow/windowcontext.h"

#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QFutureWatcher>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

namespace {

quint64 pageRevision(const PdfDocument &document, int page)
{
    return document.revision().pages.value(page, 0);
}

} // namespace

PageTextLayerPart::PageTextLayerPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

bool PageTextLayerPart::isPending() const
{
    return m_running.has_value() || m_queued.has_value();
}

void PageTextLayerPart::dropBlocksUnlessRecognised(int page)
{
    if (m_context.blockLayerPage() != page) {
        m_context.pdfView().clearOcrBlocks();
        m_context.setBlockLayerPage(-1);
    }
}

void PageTextLayerPart::supersede()
{
    ++*m_ticket;
    m_queued.reset();
}

void PageTextLayerPart::remember(int page)
{
    PdfDocument &document = m_context.document();
    m_shown.document = document.weak_from_this();
    m_shown.page = page;
    m_shown.revision = pageRevision(document, page);
    m_shown.blockGeneration = m_context.pdfView().ocrBlockGeneration;
}

void PageTextLayerPart::request(int page)
{
    supersede();
    PdfView *view = &m_context.pdfView();
    std::shared_ptr<PdfDocument> shared = m_context.document().weak_from_this().lock();
    if (!shared) {
        // A document no shared_ptr holds cannot be handed to the pool.
        if (!m_context.loadNativeTextLayerForPage(page, false))
            dropBlocksUnlessRecognised(page);
        return;
    }
    // Another hit on the page already shown reads nothing again.
    if (m_shown.page == page && m_shown.document.lock() == shared
        && m_shown.revision == pageRevision(*shared, page)
        && m_shown.blockGeneration == view->ocrBlockGeneration)
        return;
    // The blocks of the page left go at once, as a load in place would have
    // replaced them: until the answer the page shows none rather than
    // another page's.
    if (view->ocrBlocksPage >= 0 && view->ocrBlocksPage != page) {
        view->clearOcrBlocks();
        if (m_context.blockLayerPage() != page)
            m_context.setBlockLayerPage(-1);
    }
    Request asked;
    asked.document = std::move(shared);
    asked.page = page;
    asked.ticket = *m_ticket;
    asked.blockGeneration = view->ocrBlockGeneration;
    // The read starts on the next turn of the event loop: a page change
    // that the same step overrides (opening a document turns its page, then
    // loads or drops the blocks itself) reads nothing, and does not hold the
    // engine while the step's own load waits for it.
    m_queued = std::move(asked);
    if (!m_running)
        QTimer::singleShot(0, this, [this] { startQueued(); });
}

void PageTextLayerPart::startQueued()
{
    if (m_running || !m_queued)
        return;
    Request next = std::move(*m_queued);
    m_queued.reset();
    start(std::move(next));
}

void PageTextLayerPart::start(Request request)
{
    const auto read = reader ? reader : nativeTextBlocksForPage;
    const std::shared_ptr<std::atomic<quint64>> newest = m_ticket;
    const std::shared_ptr<PdfDocument> document = request.document;
    const int page = request.page;
    const quint64 ticket = request.ticket;
    m_running = std::move(request);

    // The watcher is the part's child: a window that goes first takes it
    // along, and the answer is never handled.
    auto *watcher = new QFutureWatcher<Read>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        Read answer = watcher->result();
        watcher->deleteLater();
        const Request finished = std::move(*m_running);
        m_running.reset();
        finish(finished, std::move(answer));
        startQueued();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [read, newest, document, page, ticket] {
            Read answer;
            if (newest->load() != ticket || page >= document->pageCount()) {
                answer.skipped = true;
                return answer;
            }
            // Read before the blocks: a change meanwhile leaves an older
            // revision, and the answer is dropped.
            answer.revision = pageRevision(*document, page);
            answer.blocks = read(*document, page);
            return answer;
        }));
}

void PageTextLayerPart::finish(const Request &request, Read read)
{
    const int page = request.page;
    PdfDocument &current = m_context.document();
    PdfView *view = &m_context.pdfView();
    if (read.skipped || request.ticket != *m_ticket || request.document.get() != &current
        || !current.isOpen() || m_context.isEditMode() || view->currentPage != page
        || page >= current.pageCount() || view->ocrBlockGeneration != request.blockGeneration)
        return;
    if (pageRevision(current, page) != read.revision) {
        // The page changed while it was read; the page is still wanted.
        this->request(page);
        return;
    }
    // Edits in progress are never replaced by a fresh extraction (the
    // layer's generation already tells; this says why).
    if (view->ocrBlocksDirty
        || (view->ocrBlocksPage == page && (view->canUndo() || view->canRedo())))
        return;

    if (!read.blocks.empty()) {
        m_context.setBlockLayerPage(page);
        view->setOcrBlocks(read.blocks, page, false);
    } else if (m_context.blockLayerPage() != page) {
        view->clearOcrBlocks();
        m_context.setBlockLayerPage(-1);
    } else {
        return; // the page's recognised blocks stay
    }
    remember(page);
    emit loaded(page);
}
