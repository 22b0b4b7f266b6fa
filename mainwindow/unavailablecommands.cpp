// The named commands that the ribbon, the floating bar and the keyboard
// trigger, and the one place that says which of them this build has. Every
// command is an action of the window under its name; the buttons and
// shortcuts that run it trigger that action, so a command is enabled, and
// connected to its code, here and nowhere else. A command whose code is not
// part of the program yet keeps a disabled action that does nothing, and the
// buttons bound to it stay disabled. A command joins the program by a line
// among the connections below.

#include "mainwindow/mainwindow.h"

#include "app/translation.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QAbstractButton>
#include <QAction>

namespace {

struct CommandRow {
    const char *name;
    const char *text; // Russian source text
};

const CommandRow kCommands[] = {
    // Opening: the open dialog with the recent files (connected below).
    { "open", "Открыть" },
    // Export and printing. "Сохранить как" opens the save/export chooser
    // once export exists; until then it saves a PDF under a new name.
    { "save-as", "Сохранить как" },
    { "compress-pdf", "Сжать PDF" },
    { "print", "Печать" },
    // Import of files as pages, and the page operations (inserting a blank
    // page and deleting the current one are connected below). Files dropped
    // on the window reach the import through `pageImporter`, which the
    // import service sets here; until then dropped pictures and documents
    // are refused with a notice (dropping.cpp).
    { "import", "Импорт" },
    { "import-file", "Любой файл" },
    { "import-pdf", "PDF" },
    { "import-image", "Изображение" },
    { "import-document", "Документ" },
    { "insert-page", "Вставить" },
    { "remove-page", "Удалить" },
    { "duplicate-page", "Дубль" },
    { "clear-page", "Очистить" },
    { "rotate-left", "Влево" },
    { "rotate-right", "Вправо" },
    // Recognition of the whole document, and of the current page into
    // editable blocks.
    { "ocr", "OCR" },
    { "ocr-page", "Распознать страницу" },
    // Signing and facsimiles.
    { "digital-signature", "Подписать" },
    { "signature", "Факсимиле" },
    { "facsimile-add", "Добавить" },
    { "facsimile-edit", "Изменить" },
    // Scanning.
    { "scanner", "Сканер" },
    // Text search.
    { "search", "Найти" },
    // The edit-mode switch and the undo history of block edits.
    { "edit-mode", "Редактировать" },
    { "undo", "Отменить" },
    { "redo", "Повторить" },
    // Edit commands: clipboard and inserting text and pictures.
    { "copy", "Копировать" },
    { "paste", "Вставить" },
    { "insert-text", "Добавить текст" },
    { "insert-image", "Добавить изображение" },
    { "copy-selected-text", "Копия" },
    // Block operations of edit mode on the selected blocks, also in the
    // block context menu: cut, delete, stacking order, merging and
    // splitting into words.
    { "cut-blocks", "Вырезать" },
    { "delete-blocks", "Удалить" },
    { "bring-forward", "Вперёд" },
    { "send-backward", "Назад" },
    { "bring-to-front", "На передний план" },
    { "send-to-back", "На задний план" },
    { "group-blocks", "Группировать" },
    { "ungroup-blocks", "Расгруппировать по словам" },
    // Styles.
    { "theme-light", "Светлая тема" },
    { "theme-dark", "Тёмная тема" },
    // The general dialogs.
    { "properties", "Свойства" },
    { "settings", "Настройки" },
    { "about", "О программе" },
    { "password", "Пароль" },
    { "special-characters", "Символ" },
};

} // namespace

void MainWindow::addUnavailableCommands()
{
    // The same commands in the thumbnail panel's context menu: importing
    // files before or after a page. Their signals stay unconnected.
    if (thumbnailPanel) {
        thumbnailPanel->setUnavailableMenuCommands({
            PageThumbnailPanel::ImportBeforeCommand,
            PageThumbnailPanel::ImportAfterCommand,
        });
    }
    for (const CommandRow &row : kCommands) {
        auto *action = new QAction(uiTranslate(QString::fromUtf8(row.text)), this);
        const QString name = QString::fromLatin1(row.name);
        action->setObjectName(name);
        action->setEnabled(false);
        addAction(action);
        m_commands.insert(name, action);
    }

    // The block menu's entries whose code this build lacks: none (its
    // recognition entry asks for the region recognition the window runs).
    view->setUnavailableBlockMenuCommands({});

    // The commands this build has.
    const auto connectCommand = [this](const char *name, auto &&run) {
        QAction *action = m_commands.value(QString::fromLatin1(name));
        connect(action, &QAction::triggered, this, std::forward<decltype(run)>(run));
        action->setEnabled(true);
    };
    connectCommand("open", [this] { showOpenPdfDialog(); });
    connectCommand("save-as", [this] { onSaveAs(); });
    connectCommand("insert-page", [this] { onInsertBlankPage(); });
    connectCommand("remove-page", [this] { onDeleteCurrentPage(); });
    connectCommand("search", [this] { showSearchDialog(); });
    connectCommand("ocr", [this] { showOcrProgressDialog(); });
    connectCommand("ocr-page", [this] { onRunOcr(); });
    connectCommand("edit-mode", [this] { onToggleEditMode(); });
    connectCommand("theme-light", [this] { setLightTheme(); });
    connectCommand("theme-dark", [this] { setDarkTheme(); });
    connectCommand("settings", [this] { showSettingsDialog(); });
    connectCommand("undo", [this] { view->undo(); });
    connectCommand("redo", [this] { view->redo(); });
    connectCommand("copy", [this] { onEditCopy(); });
    connectCommand("paste", [this] { onEditPaste(); });
    connectCommand("insert-text", [this] { onEditInsertText(); });
    connectCommand("insert-image", [this] { onEditInsertImage(); });
    connectCommand("copy-selected-text", [this] { onCopySelectedText(); });
    // Block commands act on the selected blocks of edit mode only.
    const auto connectBlockCommand = [this, &connectCommand](const char *name, auto &&run) {
        connectCommand(name, [this, run] {
            if (view->isEditMode())
                run(view);
        });
    };
    connectBlockCommand("cut-blocks", [](PdfView *v) { v->cutSelectedOcrBlocks(); });
    connectBlockCommand("delete-blocks", [](PdfView *v) { v->deleteSelectedOcrBlocks(); });
    connectBlockCommand(
        "bring-forward", [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderForward); });
    connectBlockCommand(
        "send-backward", [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderBackward); });
    connectBlockCommand(
        "bring-to-front", [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderToFront); });
    connectBlockCommand(
        "send-to-back", [](PdfView *v) { v->reorderSelectedOcrBlocks(PdfView::OrderToBack); });
    connectBlockCommand("group-blocks", [](PdfView *v) { v->groupSelectedOcrBlocks(); });
    connectBlockCommand("ungroup-blocks", [](PdfView *v) { v->ungroupSelectedOcrBlocksToWords(); });
    connectCommand("properties", [this] { showDocumentPropertiesDialog(); });
    connectCommand("about", [this] { showAboutDialog(); });
    connectCommand("password", [this] { showPasswordDialog(); });
    connectCommand("special-characters", [this] { showSpecialCharactersDialog(); });

    unavailableCommands.clear();
    for (const CommandRow &row : kCommands) {
        QAction *action = m_commands.value(QString::fromLatin1(row.name));
        if (!action->isEnabled())
            unavailableCommands << action;
    }
}

QAction *MainWindow::command(const QString &name) const
{
    return m_commands.value(name);
}

void MainWindow::bindCommand(QAbstractButton *button, const QString &name, bool followEnabled)
{
    QAction *action = command(name);
    if (!button || !action)
        return;
    button->setProperty("qorlCommand", name);
    connect(button, &QAbstractButton::clicked, action, [action] { action->trigger(); });
    if (followEnabled)
        button->setEnabled(action->isEnabled());
}

void MainWindow::enableCommandButton(QAbstractButton *button, bool on)
{
    if (!button)
        return;
    // A button of a command this build lacks stays disabled whatever the
    // document allows.
    const QString name = button->property("qorlCommand").toString();
    const QAction *action = name.isEmpty() ? nullptr : command(name);
    button->setEnabled(on && (!action || action->isEnabled()));
}
