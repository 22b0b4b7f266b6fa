// Bringing the pages a whole-document recognition run wrote into the open
// document: the merge on a pool thread, the adoption on the GUI thread,
// again until the document holds still, and what the view refreshes.

#include "mainwindow/parts/documentocrpart.h"

#include "mainwindow/windowcontext.h"

#include "app/translation.h"
#include "mainwindow/backgroundprogress.h"
#include "ocr/workflow/documentocrmerge.h"
#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QProgressBar>
#include <QtConcurrent>

using backgroundprogress::releaseInBackground;
using backgroundprogress::waitInEventLoop;

DocumentOcrPart::MergeOutcome DocumentOcrPart::mergeRecognisedPages(
    const std::shared_ptr<PdfDocument> &document, const std::shared_ptr<PdfDocument> &workingCopy,
    const QMap<int, std::vector<TextBlock>> &writtenPages, const PdfDocument::Revision &start,
    QProgressBar *bar, const bool &mergeCancelled)
{
    QPointer<QProgressBar> progress(bar);
    PdfView *view = &m_context.pdfView();
    MergeOutcome outcome;
    bool refused = false;
    for (;;) {
        const bool onScreen = document.get() == &m_context.document();
        const int visiblePage = onScreen ? view->currentPage : -1;
        DocumentOcrMerge merge = waitInEventLoop(
            QtConcurrent::run([document, workingCopy, writtenPages, start, visiblePage, refused] {
                return mergeDocumentOcr(*document, workingCopy, writtenPages, start, visiblePage,
                    nativeTextBlocksForPage, refused);
            }));
        if (mergeCancelled) {
            if (merge.document != workingCopy)
                releaseInBackground(std::move(merge.document));
            return {};
        }
        if (!merge.document) {
            outcome.failed = true;
            return outcome;
        }
        // The block layer of the page on screen describes the content being
        // replaced: its edits go into the document first (which then
        // changed, so the merge runs again), and when they cannot, nothing
        // is adopted.
        const bool onScreenNow = document.get() == &m_context.document();
        if (onScreenNow && view->ocrBlocksPage >= 0) {
            const bool hadEdits = view->ocrBlocksDirty;
            if (!m_context.commitBlockEditsBeforeDocumentChange()) {
                if (merge.document != workingCopy)
                    releaseInBackground(std::move(merge.document));
                outcome.failed = true;
                return outcome;
            }
            if (hadEdits) {
                if (merge.document != workingCopy)
                    releaseInBackground(std::move(merge.document));
                continue;
            }
        }
        if (!document->adoptWorkingCopy(*merge.document, merge.expectedRevision)) {
            if (merge.document != workingCopy)
                releaseInBackground(std::move(merge.document));
            // Held still yet refused (the file was saved elsewhere
            // meanwhile): the next round takes a fresh copy of the document.
            refused = true;
            if (progress)
                progress->setFormat(
                    uiTranslate(QStringLiteral("Сохранение ваших правок и результатов OCR")));
            continue;
        }
        outcome.addedPages = merge.addedPages;
        outcome.changedPages = merge.changedPages;
        if (document.get() == &m_context.document())
            refreshAfterRecognisedCopy(visiblePage, merge.pageBlocks);
        // After the swap it holds the document's former content.
        releaseInBackground(std::move(merge.document));
        return outcome;
    }
}

void DocumentOcrPart::refreshAfterRecognisedCopy(
    int visiblePage, const std::vector<TextBlock> &pageBlocks)
{
    using Busy = WindowContext::Busy;
    m_context.refreshAfterDocumentReplaced();
    PdfView *view = &m_context.pdfView();
    const bool editorOpen = view->blockEditorFrameVisible() || view->inlineEditorOpen();
    if (m_context.isEditMode() && !m_context.isBusy(Busy::Ocr) && !m_context.isBusy(Busy::Operation)
        && view->currentPage == visiblePage && !view->ocrBlocksDirty && !editorOpen
        && !pageBlocks.empty()) {
        m_context.setBlockLayerPage(visiblePage);
        view->setOcrBlocks(pageBlocks, visiblePage, false);
    }
}
