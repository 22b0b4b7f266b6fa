// Inserting, deleting and moving pages of the current document. Each
// commits the view's pending block edits first and stops when that fails;
// afterwards the view and the thumbnails are told what moved, so only new
// and visible pages render again.

#include "mainwindow/mainwindow.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QLabel>
#include <algorithm>

namespace {

const QSizeF kA4Points(595, 842);

} // namespace

void MainWindow::dropBlocksFromPage(int firstChanged)
{
    if (view->ocrBlocksPage >= firstChanged)
        view->clearOcrBlocks();
    if (ocrPage >= firstChanged)
        ocrPage = -1;
}

void MainWindow::reportPageOperationFailure()
{
    const QString reason = currentDocument->lastError().trimmed();
    QString text = uiTranslate(QStringLiteral("Не удалось изменить страницы документа."));
    if (!reason.isEmpty())
        text += QStringLiteral("\n\n") + reason;
    prompts().error(this, QStringLiteral("Ошибка"), text);
}

void MainWindow::onDeletePageRequested(int index)
{
    if (!isLoaded())
        return;
    const int count = currentDocument->pageCount();
    if (index < 0 || index >= count || count <= 1)
        return;
    if (!applyPendingOcrEdits())
        return;
    if (!currentDocument->deletePage(index)) {
        reportPageOperationFailure();
        return;
    }
    dropBlocksFromPage(index);
    thumbnailPanel->pagesRemoved(index, 1);
    view->pagesRemoved(index, 1);
    view->setCurrentPage(std::min(index, currentDocument->pageCount() - 1));
    updateTitle();
    updatePageControls();
}

void MainWindow::onInsertPageRequested(int beforeIndex)
{
    if (!isLoaded() || beforeIndex < 0 || beforeIndex > currentDocument->pageCount())
        return;
    if (!applyPendingOcrEdits())
        return;
    if (!currentDocument->insertBlankPage(beforeIndex, kA4Points)) {
        reportPageOperationFailure();
        return;
    }
    dropBlocksFromPage(beforeIndex);
    thumbnailPanel->pagesInserted(beforeIndex, 1);
    view->pagesInserted(beforeIndex, 1);
    view->setCurrentPage(beforeIndex);
    updateTitle();
    updatePageControls();
}

void MainWindow::onMovePageRequested(int from, int to)
{
    if (!isLoaded())
        return;
    const int count = currentDocument->pageCount();
    if (from < 0 || to < 0 || from >= count || to >= count || from == to)
        return;
    if (!applyPendingOcrEdits())
        return;
    if (!currentDocument->movePage(from, to)) {
        reportPageOperationFailure();
        return;
    }
    dropBlocksFromPage(std::min(from, to));
    thumbnailPanel->pageMoved(from, to);
    view->pageMoved(from, to);
    view->setCurrentPage(to);
    updateTitle();
    updatePageControls();
}

void MainWindow::onDeleteCurrentPage()
{
    if (!isLoaded() || currentDocument->pageCount() <= 1)
        return;
    const int page = view->currentPage;
    if (!prompts().question(this, QStringLiteral("Удаление страницы"),
            uiTranslate(QStringLiteral("Удалить страницу %1?")).arg(page + 1), QStringLiteral("Да"),
            QStringLiteral("Нет")))
        return;
    onDeletePageRequested(page);
}

void MainWindow::onInsertBlankPage()
{
    if (isLoaded())
        onInsertPageRequested(view->currentPage);
}
