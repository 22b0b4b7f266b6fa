// The commands the frame itself and the features still inside it provide;
// every part provides its own from its own files.

#include "mainwindow/mainwindow.h"

#include "mainwindow/commandtable.h"
#include "view/pdfview.h"

void MainWindow::provideCommands()
{
    CommandTable &table = *m_commandTable;
    table.provide("edit-mode", "Редактировать", [this] { onToggleEditMode(); });
    table.provide("undo", "Отменить", [this] { view->undo(); });
    table.provide("redo", "Повторить", [this] { view->redo(); });
    // Block operations of edit mode on the selected blocks, also in the
    // block context menu; they act in edit mode only.
    const auto blockCommand = [this, &table](const char *name, const char *text, auto run) {
        table.provide(name, text, [this, run] {
            if (view->isEditMode())
                run(view);
        });
    };
    blockCommand("cut-blocks", "Вырезать", [](PdfView *v) { v->cutSelectedOcrBlocks(); });
    blockCommand("delete-blocks", "Удалить", [](PdfView *v) { v->deleteSelectedOcrBlocks(); });
    blockCommand("bring-forward", "Вперёд",
        [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderForward); });
    blockCommand("send-backward", "Назад",
        [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderBackward); });
    blockCommand("bring-to-front", "На передний план",
        [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderToFront); });
    blockCommand("send-to-back", "На задний план",
        [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderToBack); });
    blockCommand("group-blocks", "Группировать", [](PdfView *v) { v->groupSelectedOcrBlocks(); });
    blockCommand("ungroup-blocks", "Разгруппировать по словам",
        [](PdfView *v) { v->ungroupSelectedOcrBlocksToWords(); });
    table.provide("settings", "Настройки", [this] { showSettingsDialog(); });
    table.provide("password", "Пароль", [this] { showPasswordDialog(); });
}
