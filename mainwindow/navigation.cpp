// Page navigation, zoom and layout commands, and keeping the page controls
// in step with the view.

#include "mainwindow/mainwindow.h"

#include "app/countedtext.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QAbstractButton>
#include <QLabel>
#include <QSignalBlocker>
#include <QSpinBox>
#include <cmath>

bool MainWindow::isLoaded() const
{
    return currentDocument && currentDocument->isOpen();
}

void MainWindow::onPageSpinChanged(int value)
{
    view->setCurrentPage(value - 1);
}

void MainWindow::onFirstPage()
{
    view->setCurrentPage(0);
}

void MainWindow::onPrevPage()
{
    view->setCurrentPage(view->currentPage - 1);
}

void MainWindow::onNextPage()
{
    view->setCurrentPage(view->currentPage + 1);
}

void MainWindow::onLastPage()
{
    if (isLoaded())
        view->setCurrentPage(currentDocument->pageCount() - 1);
}

void MainWindow::onThumbnailPageSelected(int index)
{
    view->setCurrentPage(index);
}

void MainWindow::onZoomIn()
{
    view->zoomIn();
}

void MainWindow::onZoomOut()
{
    view->zoomOut();
}

void MainWindow::onZoomFit()
{
    view->zoomFit();
}

void MainWindow::onZoomFitWidth()
{
    view->zoomFitWidth();
}

void MainWindow::onZoomComboChanged(const QString &text)
{
    QString number = text;
    number.remove(QLatin1Char('%'));
    bool ok = false;
    const double percent = number.toDouble(&ok);
    if (!ok || percent <= 0)
        return;
    // The view's answer must not rewrite the text the user is typing.
    zoomBoxTyping = true;
    view->setZoom(percent / 100);
    zoomBoxTyping = false;
}

void MainWindow::onZoomChanged(double zoom)
{
    statusLabel->setText(uiTranslate(QStringLiteral("Масштаб: %1%")).arg(std::lround(zoom * 100)));
}

void MainWindow::onViewModeSingle()
{
    view->setViewMode(PdfView::ViewMode::SinglePage);
    if (leftPanel)
        leftPanel->hide();
}

void MainWindow::onViewModeContinuous()
{
    view->setViewMode(PdfView::ViewMode::Continuous);
    if (leftPanel)
        leftPanel->hide();
}

void MainWindow::onViewModeThumbnails()
{
    view->setViewMode(PdfView::ViewMode::Continuous);
    if (QWidget *panel = leftPanel ? leftPanel : static_cast<QWidget *>(thumbnailPanel))
        panel->show();
}

void MainWindow::onToggleThumbnails()
{
    QWidget *panel = leftPanel ? leftPanel : static_cast<QWidget *>(thumbnailPanel);
    if (panel)
        panel->setVisible(panel->isHidden());
}

void MainWindow::updatePageControls()
{
    const bool loaded = isLoaded();
    const int count = loaded ? currentDocument->pageCount() : 0;
    const int shown = loaded ? view->currentPage + 1 : 0;

    if (pageSpin) {
        const QSignalBlocker blocker(pageSpin);
        // Without a document the box reads 0, which its range must allow.
        pageSpin->setRange(count > 0 ? 1 : 0, std::max(count, 1));
        pageSpin->setValue(shown);
    }
    if (pageTotalLabel)
        pageTotalLabel->setText(QStringLiteral(" / %1 ").arg(count));
    if (panelPageCountLabel)
        panelPageCountLabel->setText(
            uiCounted(QStringLiteral("%1 страница|%1 страницы|%1 страниц"), count).arg(count));

    const auto enable
        = [this](QAbstractButton *button, bool on) { enableCommandButton(button, on); };
    enable(firstPageButton, loaded && shown > 1);
    enable(prevPageButton, loaded && shown > 1);
    enable(nextPageButton, loaded && shown < count);
    enable(lastPageButton, loaded && shown < count);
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
                if (pageSpin) {
                    const QSignalBlocker blocker(pageSpin);
                    pageSpin->setValue(edited + 1);
                }
            }
            updatePageControls();
            return;
        }
        if (thumbnailPanel && edited >= 0)
            thumbnailPanel->refreshPage(edited);
    }
    if (pageSpin) {
        const QSignalBlocker blocker(pageSpin);
        pageSpin->setValue(page + 1);
    }
    // Edits still uncommitted here are those of this very page: they stay.
    // In reading mode the page's blocks are read on the pool, so that a page
    // change stays quick; edit mode needs them at once, for the press that
    // turned the page.
    if (loaded && !view->ocrBlocksDirty && !editMode)
        requestNativeTextLayer(page);
    else if (loaded && !view->ocrBlocksDirty && !loadNativeTextLayerForPage(page, false)
        && ocrPage != page) {
        view->clearOcrBlocks();
        setBlockLayerPage(-1);
    }
    updatePageControls();
}
