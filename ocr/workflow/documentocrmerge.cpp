// The merge step of whole-document recognition, on a pool thread.

#include "ocr/workflow/documentocrmerge.h"

#include <exception>

namespace {

// Chooses between two results. If the document still has its starting revision, the working copy
// is handed over as it is; otherwise, or when a fresh copy is asked for, the recognised text is
// laid over a new copy page by page.
DocumentOcrMerge mergeUnguarded(PdfDocument &document,
    const std::shared_ptr<PdfDocument> &workingCopy,
    const QMap<int, std::vector<TextBlock>> &writtenPages, const PdfDocument::Revision &start,
    int visiblePage, const PageBlocksReader &pageBlocks, bool freshCopy)
{
    DocumentOcrMerge merge;
    if (!freshCopy && document.revision().document == start.document) {
        merge.document = workingCopy;
        merge.expectedRevision = start.document;
        merge.addedPages = int(writtenPages.size());
    } else {
        std::shared_ptr<PdfDocument> fresh = document.workingCopy();
        if (!fresh)
            return {};
        // Read before any overlay, so it describes the state that was copied and not the edits
        // made below.
        const PdfDocument::Revision freshRevision = fresh->revision();
        for (auto it = writtenPages.cbegin(); it != writtenPages.cend(); ++it) {
            const int page = it.key();
            // A page must exist in both revisions and carry the same page revision. With five
            // pages left, page 5 counts as changed, and its text is not applied but reported.
            const bool unchanged = page >= 0 && page < start.pages.size()
                && page < freshRevision.pages.size()
                && start.pages.at(page) == freshRevision.pages.at(page);
            if (!unchanged) {
                merge.changedPages << page;
                continue;
            }
            // One failed overlay gives up the whole merge; the half-filled copy is dropped.
            if (!fresh->overlayOcrText(page, it.value(), false))
                return {};
            ++merge.addedPages;
        }
        merge.document = std::move(fresh);
        merge.expectedRevision = freshRevision.document;
    }
    // Blocks are read from the merged document, so they include the new text. A negative page
    // means none is wanted.
    if (visiblePage >= 0 && !merge.changedPages.contains(visiblePage) && pageBlocks)
        merge.pageBlocks = pageBlocks(*merge.document, visiblePage);
    return merge;
}

} // namespace

DocumentOcrMerge mergeDocumentOcr(PdfDocument &document,
    const std::shared_ptr<PdfDocument> &workingCopy,
    const QMap<int, std::vector<TextBlock>> &writtenPages, const PdfDocument::Revision &start,
    int visiblePage, const PageBlocksReader &pageBlocks, bool freshCopy)
{
    // The pool thread is the boundary: nothing thrown below may leave it.
    try {
        return mergeUnguarded(
            document, workingCopy, writtenPages, start, visiblePage, pageBlocks, freshCopy);
    } catch (const std::exception &) {
        // The caller gets the same empty result as when no copy could be made.
        return {};
    } catch (...) {
        return {};
    }
}
