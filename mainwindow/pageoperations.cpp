// Inserting, deleting and moving pages of the current document. Deleting
// asks first, wherever it was started from. Each operation commits the
// view's pending block edits first and stops when that fails; afterwards
// the view and the thumbnails are told what moved, so only new and visible
// pages render again.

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

bool MainWindow::canDeletePage(int index) const
{
    if (!isLoaded())
        return false;
    const int count = currentDocument->pageCount();
    return index >= 0 && index < count && count > 1;
}

void MainWindow::onDeletePageRequested(int index)
{
    // A deleted page has no way back (the undo history holds block edits
    // only), so a stray click in a menu must not be enough.
    if (!canDeletePage(index))
        return;
    if (!prompts().question(this, QStringLiteral("Удаление страницы"),
            uiTranslate(QStringLiteral("Удалить страницу %1?")).arg(index + 1),
            QStringLiteral("Да"), QStringLiteral("Нет")))
        return;
    deletePage(index);
}

void MainWindow::deletePage(int index)
{
    if (!canDeletePage(index))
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
    if (isLoaded())
        onDeletePageRequested(view->currentPage);
}

void MainWindow::onInsertBlankPage()
{
    if (isLoaded())
        onInsertPageRequested(view->currentPage);
}
