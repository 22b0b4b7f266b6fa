// What the window refreshes after a command rewrote a page's content in the
// current document (table cells, a page picture).

#include "mainwindow/mainwindow.h"

#include "mainwindow/windowcontext.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

void MainWindow::pageContentReplaced(int page)
{
    // Blocks, the selection, hits, the remembered region and the pictures of
    // the page all describe the old content.
    view->clearOcrBlocks();
    context().setBlockLayerPage(-1);
    view->clearSelection();
    selectionPage = -1;
    selectionRect = QRectF(0, 0, 0, 0);
    view->clearSearchHighlights();
    view->invalidatePageCache();
    if (thumbnailPanel) {
        thumbnailPanel->refreshPage(page);
        thumbnailPanel->setCurrentPage(page);
    }
    updateTitle();
}
