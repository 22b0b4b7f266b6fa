// Block edits between the view and the document: committing the edited
// blocks of the view's blocks page into the PDF, the step every operation
// that replaces the document or its pages takes first, and loading a page's
// own text layer as editable blocks.

#include "mainwindow/mainwindow.h"

#include "app/countedtext.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QLabel>

bool MainWindow::applyPendingOcrEdits()
{
    return commitPendingOcrEdits(true);
}

bool MainWindow::writeBlockEdits(PdfDocument &target, QString *error) const
{
    const int page = view->ocrBlocksPage;
    if (page < 0 || page >= target.pageCount()) {
        *error = uiTranslate(QStringLiteral("Не удалось определить страницу текстовых правок."));
        return false;
    }
    const std::vector<TextBlock> blocks = view->ocrBlocksWithEdits();
    const std::vector<TextBlock> deleted = view->deletedPageBlocks();
    // A layer whose only changes were blocks the user added and removed
    // again has nothing to write.
    if (blocks.empty() && deleted.empty())
        return true;
    if (!target.overlayOcrText(page, blocks, false, deleted)) {
        *error = uiTranslate(QStringLiteral("Не удалось применить текстовые правки."));
        const QString reason = target.lastError().trimmed();
        if (!reason.isEmpty())
            *error += QStringLiteral("\n\n") + reason;
        return false;
    }
    return true;
}

bool MainWindow::commitPendingOcrEdits(bool warn)
{
    if (!currentDocument->isOpen() || !view->ocrBlocksDirty)
        return true;
    QString error;
    if (!writeBlockEdits(*currentDocument, &error)) {
        if (warn)
            prompts().warning(this, QStringLiteral("Ошибка"), error);
        return false;
    }
    view->clearOcrBlocks();
    context().setBlockLayerPage(-1);
    view->invalidatePageCache();
    updateTitle();
    return true;
}

bool MainWindow::commitBlockEditsBeforeDocumentChange()
{
    if (!applyPendingOcrEdits())
        return false;
    context().dropBlocksFromPage(0);
    return true;
}

bool MainWindow::loadNativeTextLayerForPage(int page, bool showStatus)
{
    if (!currentDocument->isOpen() || page < 0 || page >= currentDocument->pageCount())
        return false;
    // A page change's read still under way must not land over what this
    // call shows, nor over what its caller does next.
    m_partCalls.supersedeTextLayerReads();
    // Edits in progress are never replaced by a fresh extraction.
    if (view->ocrBlocksPage == page && (view->ocrBlocksDirty || view->canUndo() || view->canRedo()))
        return true;
    const std::vector<TextBlock> blocks = nativeTextBlocksForPage(*currentDocument, page);
    if (blocks.empty()) {
        if (showStatus)
            statusLabel->setText(uiTranslate(
                QStringLiteral("На странице нет полноценного текстового слоя, запускаю OCR.")));
        return false;
    }
    int pictures = 0;
    for (const TextBlock &block : blocks)
        if (block.isImage)
            ++pictures;
    ocrPage = page;
    view->setOcrBlocks(blocks, page, false);
    m_partCalls.rememberTextLayer(page);
    emit m_events->blockLayerReset();
    if (showStatus) {
        statusLabel->setText(pictures == 0
                ? uiTranslate(QStringLiteral(
                    "Текстовый слой PDF готов: можно выделять, копировать и редактировать блоки."))
                : uiCounted(QStringLiteral(
                                "Текстовый слой PDF готов: %1 изображение доступно как объект.|"
                                "Текстовый слой PDF готов: %1 изображения доступны как объекты.|"
                                "Текстовый слой PDF готов: %1 изображений доступно как объекты."),
                    pictures)
                      .arg(pictures));
    }
    return true;
}
