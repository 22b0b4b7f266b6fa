// The page's own text layer after a page change in reading mode, read on the
// pool: extracting a page's text and pictures (which renders the page) holds
// the engine for up to a few hundred milliseconds, and stepping
// through search hits or scrolling pays it on every page. One read runs at a
// time; of the page changes meanwhile only the newest waits, and an answer
// that is no longer the newest, or that would replace blocks something else
// loaded or edited meanwhile, is dropped.

#include "mainwindow/mainwindow.h"

#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QFrame>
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

bool MainWindow::nativeTextLayerPending() const
{
    return nativeTextLayerRunning.has_value() || nativeTextLayerQueued.has_value();
}

void MainWindow::supersedeNativeTextLayerReads()
{
    ++*nativeTextLayerTicket;
    nativeTextLayerQueued.reset();
}

void MainWindow::rememberNativeTextLayer(int page)
{
    nativeTextLayerShown.document = currentDocument->weak_from_this();
    nativeTextLayerShown.page = page;
    nativeTextLayerShown.revision = pageRevision(*currentDocument, page);
    nativeTextLayerShown.blockGeneration = view->ocrBlockGeneration;
}

void MainWindow::requestNativeTextLayer(int page)
{
    supersedeNativeTextLayerReads();
    std::shared_ptr<PdfDocument> shared = currentDocument->weak_from_this().lock();
    if (!shared) {
        // A document no shared_ptr holds cannot be handed to the pool.
        if (!loadNativeTextLayerForPage(page, false) && ocrPage != page) {
            view->clearOcrBlocks();
            setBlockLayerPage(-1);
        }
        return;
    }
    // Another hit on the page already shown reads nothing again.
    if (nativeTextLayerShown.page == page && nativeTextLayerShown.document.lock() == shared
        && nativeTextLayerShown.revision == pageRevision(*shared, page)
        && nativeTextLayerShown.blockGeneration == view->ocrBlockGeneration)
        return;
    // The blocks of the page left go at once, as a load in place would have
    // replaced them: until the answer the page shows none rather than
    // another page's.
    if (view->ocrBlocksPage >= 0 && view->ocrBlocksPage != page) {
        view->clearOcrBlocks();
        if (ocrPage != page) {
            setBlockLayerPage(-1);
        }
    }
    NativeTextLayerRequest request;
    request.document = std::move(shared);
    request.page = page;
    request.ticket = *nativeTextLayerTicket;
    request.blockGeneration = view->ocrBlockGeneration;
    // The read starts on the next turn of the event loop: a page change
    // that the same step overrides (opening a document turns its page, then
    // loads or drops the blocks itself) reads nothing, and does not hold the
    // engine while the step's own load waits for it.
    nativeTextLayerQueued = std::move(request);
    if (!nativeTextLayerRunning)
        QTimer::singleShot(0, this, [this] { startQueuedNativeTextLayerRead(); });
}

void MainWindow::startQueuedNativeTextLayerRead()
{
    if (nativeTextLayerRunning || !nativeTextLayerQueued)
        return;
    NativeTextLayerRequest next = std::move(*nativeTextLayerQueued);
    nativeTextLayerQueued.reset();
    startNativeTextLayerRead(std::move(next));
}

void MainWindow::startNativeTextLayerRead(NativeTextLayerRequest request)
{
    const auto reader = nativeTextLayerReader ? nativeTextLayerReader : nativeTextBlocksForPage;
    const std::shared_ptr<std::atomic<quint64>> newest = nativeTextLayerTicket;
    const std::shared_ptr<PdfDocument> document = request.document;
    const int page = request.page;
    const quint64 ticket = request.ticket;
    nativeTextLayerRunning = std::move(request);

    // The watcher is the window's child: a window that goes first takes it
    // along, and the answer is never handled.
    auto *watcher = new QFutureWatcher<NativeTextLayerRead>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        NativeTextLayerRead read = watcher->result();
        watcher->deleteLater();
        const NativeTextLayerRequest request = std::move(*nativeTextLayerRunning);
        nativeTextLayerRunning.reset();
        finishNativeTextLayerRead(request, std::move(read));
        startQueuedNativeTextLayerRead();
    });
    watcher->setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [reader, newest, document, page, ticket] {
            NativeTextLayerRead read;
            if (newest->load() != ticket || page >= document->pageCount()) {
                read.skipped = true;
                return read;
            }
            // Read before the blocks: a change meanwhile leaves an older
            // revision, and the answer is dropped.
            read.revision = pageRevision(*document, page);
            read.blocks = reader(*document, page);
            return read;
        }));
}

void MainWindow::finishNativeTextLayerRead(
    const NativeTextLayerRequest &request, NativeTextLayerRead read)
{
    const int page = request.page;
    if (read.skipped || request.ticket != *nativeTextLayerTicket
        || request.document.get() != currentDocument || !currentDocument->isOpen() || editMode
        || view->currentPage != page || page >= currentDocument->pageCount()
        || view->ocrBlockGeneration != request.blockGeneration)
        return;
    if (pageRevision(*currentDocument, page) != read.revision) {
        // The page changed while it was read; the page is still wanted.
        requestNativeTextLayer(page);
        return;
    }
    // Edits in progress are never replaced by a fresh extraction (the
    // layer's generation already tells; this says why).
    if (view->ocrBlocksDirty
        || (view->ocrBlocksPage == page && (view->canUndo() || view->canRedo())))
        return;

    if (!read.blocks.empty()) {
        ocrPage = page;
        view->setOcrBlocks(read.blocks, page, false);
        emit m_events->blockLayerReset();
    } else if (ocrPage != page) {
        view->clearOcrBlocks();
        setBlockLayerPage(-1);
    } else {
        return; // the page's recognised blocks stay
    }
    rememberNativeTextLayer(page);
    emit nativeTextLayerLoaded(page);
}
