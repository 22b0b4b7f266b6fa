// The frame as its parts see it: the window's side of WindowContext.

#include "mainwindow/mainwindow.h"

#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>

bool MainWindow::hasDocument() const
{
    return isLoaded();
}

std::shared_ptr<PdfDocument> MainWindow::openDocument(const PdfDocument *document) const
{
    for (const OpenDocumentState &record : openDocuments) {
        if (document && record.document.get() == document)
            return record.document;
    }
    return nullptr;
}

std::shared_ptr<PdfDocument> MainWindow::tabDocument(int index) const
{
    if (index < 0 || index >= int(openDocuments.size()))
        return nullptr;
    return openDocuments[size_t(index)].document;
}

QString MainWindow::tabPath(int index) const
{
    if (index < 0 || index >= int(openDocuments.size()))
        return QString();
    return openDocuments[size_t(index)].path;
}

void MainWindow::setTabPath(int index, const QString &path)
{
    if (index >= 0 && index < int(openDocuments.size()))
        openDocuments[size_t(index)].path = path;
}

namespace {

bool &busyFlag(MainWindow &window, WindowContext::Busy kind)
{
    switch (kind) {
    case WindowContext::Busy::Ocr:
        return window.ocrBusy;
    case WindowContext::Busy::DocumentOcr:
        return window.documentOcrRunning;
    case WindowContext::Busy::Operation:
        break;
    }
    return window.operationBusy;
}

} // namespace

bool MainWindow::isBusy(Busy kind) const
{
    return busyFlag(const_cast<MainWindow &>(*this), kind);
}

void MainWindow::beginBusy(Busy kind)
{
    beginBusySection(busyFlag(*this, kind));
}

void MainWindow::endBusy(Busy kind)
{
    endBusySection(busyFlag(*this, kind));
}

void MainWindow::refreshAfterDocumentReplaced()
{
    view->invalidatePageCache();
    view->clearSearchHighlights();
    emit m_events->documentContentReplaced();
    if (thumbnailPanel)
        thumbnailPanel->setDocument(currentDocument);
}

void MainWindow::dropBlocksFromPage(int firstChanged)
{
    if (view->ocrBlocksPage >= firstChanged)
        view->clearOcrBlocks();
    if (ocrPage >= firstChanged)
        ocrPage = -1;
}

void MainWindow::pageListChanged()
{
    updateTitle();
    updatePageControls();
    emit m_events->pageListChanged();
}

void MainWindow::setEditMode(bool on)
{
    if (editMode == on)
        return;
    editMode = on;
    view->setEditMode(on);
    saveActiveDocumentUiState();
    updateEditModeUi();
}

void MainWindow::setBlockLayerPage(int page)
{
    ocrPage = page;
    emit m_events->blockLayerReset();
}

void MainWindow::setLastRegion(const Region &region)
{
    selectionPage = region.page;
    selectionRect = region.rect;
}

void MainWindow::showStatus(const QString &text)
{
    if (statusLabel)
        statusLabel->setText(text);
}

void MainWindow::showProgress(int percent)
{
    if (!progressBar)
        return;
    if (percent < 0) {
        progressBar->hide();
        return;
    }
    progressBar->setRange(0, 100);
    progressBar->setValue(percent);
    progressBar->show();
}

void MainWindow::showHomeTab()
{
    if (ribbon)
        ribbon->setCurrentIndex(0);
}
