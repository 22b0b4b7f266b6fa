// The view turning to another page, and the document buttons that follow
// the current document and page; the page controls themselves belong to
// the navigation part.

#include "mainwindow/mainwindow.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QAbstractButton>
#include <QSignalBlocker>

bool MainWindow::isLoaded() const
{
    return currentDocument && currentDocument->isOpen();
}

void MainWindow::updatePageControls()
{
    const bool loaded = isLoaded();
    const int count = loaded ? currentDocument->pageCount() : 0;
    m_partCalls.updateNavigationControls();
    const auto enable
        = [this](QAbstractButton *button, bool on) { m_commandTable->enableButton(button, on); };
    for (QAbstractButton *button :
        { saveButton, ocrButton, compressButton, insertPageButton, editModeButton })
        enable(button, loaded);
    enable(removePageButton, loaded && count > 1);
}

void MainWindow::onPageChanged(int page)
{
    const bool loaded = isLoaded();
    if (loaded && view->ocrBlocksDirty && page != view->ocrBlocksPage) {
        const int edited = view->ocrBlocksPage;
        if (!applyPendingOcrEdits()) {
            // The edits stay, and so does the user: back on their page.
            if (edited >= 0 && edited < currentDocument->pageCount()) {
                {
                    const QSignalBlocker blocker(view);
                    view->setCurrentPage(edited);
                }
                if (thumbnailPanel)
                    thumbnailPanel->setCurrentPage(edited);
            }
            updatePageControls();
            return;
        }
        if (thumbnailPanel && edited >= 0)
            thumbnailPanel->refreshPage(edited);
    }
    // Edits still uncommitted here are those of this very page: they stay.
    // In reading mode the page's blocks are read on the pool, so that a page
    // change stays quick; edit mode needs them at once, for the press that
    // turned the page.
    if (loaded && !view->ocrBlocksDirty && !editMode)
        m_partCalls.requestTextLayer(page);
    else if (loaded && !view->ocrBlocksDirty && !loadNativeTextLayerForPage(page, false)
        && ocrPage != page) {
        view->clearOcrBlocks();
        context().setBlockLayerPage(-1);
    }
    updatePageControls();
}
