// What the window refreshes after a command rewrote a page's content in the
// current document (table cells, a page picture).

#include "mainwindow/mainwindow.h"

#include "view/pdfview.h"

void MainWindow::pageContentReplaced()
{
    // Blocks, hits and pictures of the page describe the old content.
    view->clearOcrBlocks();
    ocrPage = -1;
    view->clearSearchHighlights();
    view->invalidatePageCache();
    updateTitle();
}
