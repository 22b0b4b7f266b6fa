#pragma once
// Bringing a whole-document recognition run into its document: when nobody
// changed the document during the run the working copy itself is adopted;
// otherwise a fresh copy is taken and only the pages whose revision held
// still receive their recognised layer again.

#include "pdf/pdfdocument.h"
#include "text/textblock.h"

#include <QList>
#include <QMap>
#include <functional>
#include <memory>
#include <vector>

struct DocumentOcrMerge {
    std::shared_ptr<PdfDocument> document; // to adopt; empty when the merge failed
    quint64 expectedRevision = 0; // the revision the open document must still have
    int addedPages = 0;
    QList<int> changedPages; // left out because they changed meanwhile, ascending
    std::vector<TextBlock> pageBlocks; // the visible page's own blocks in `document`
};

// The editable blocks of a page (the block layer's reading of its text).
using PageBlocksReader = std::function<std::vector<TextBlock>(PdfDocument &, int page)>;

// Runs on a pool thread. `visiblePage` (-1 for none) is the page shown in the
// view; its blocks are read from the result for the view to show. With
// `freshCopy` a fresh copy is taken even when the revision held (the working
// copy itself was refused).
DocumentOcrMerge mergeDocumentOcr(PdfDocument &document,
    const std::shared_ptr<PdfDocument> &workingCopy,
    const QMap<int, std::vector<TextBlock>> &writtenPages, const PdfDocument::Revision &start,
    int visiblePage, const PageBlocksReader &pageBlocks, bool freshCopy = false);
