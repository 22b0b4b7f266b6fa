// The commands whose subsystem this build lacks. Each keeps a disabled
// action that does nothing, so the buttons and shortcuts bound to it stay
// disabled. A subsystem that arrives provides its commands from its own
// part (CommandTable::provide), which outranks a name declared here.

#include "mainwindow/mainwindow.h"

#include "mainwindow/commandtable.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

void MainWindow::declareUnavailableCommands()
{
    // Export and printing.
    m_commandTable->declareUnavailable("print", "Печать");
    // Import of files as pages. Files dropped on the window reach the
    // import through the opening part's `pageImporter`, which the import
    // service sets; until then dropped pictures and documents are refused
    // with a notice.
    m_commandTable->declareUnavailable("import", "Импорт");
    m_commandTable->declareUnavailable("import-file", "Любой файл");
    m_commandTable->declareUnavailable("import-pdf", "PDF");
    m_commandTable->declareUnavailable("import-image", "Изображение");
    m_commandTable->declareUnavailable("import-document", "Документ");
    // Page operations beyond inserting a blank page and deleting one.
    m_commandTable->declareUnavailable("duplicate-page", "Дубль");
    m_commandTable->declareUnavailable("clear-page", "Очистить");
    m_commandTable->declareUnavailable("rotate-left", "Влево");
    m_commandTable->declareUnavailable("rotate-right", "Вправо");
    // Signing and facsimiles.
    m_commandTable->declareUnavailable("digital-signature", "Подписать");
    m_commandTable->declareUnavailable("signature", "Факсимиле");
    m_commandTable->declareUnavailable("facsimile-add", "Добавить");
    m_commandTable->declareUnavailable("facsimile-edit", "Изменить");
    // Form fields.
    m_commandTable->declareUnavailable("form-text-field", "Текст");
    m_commandTable->declareUnavailable("form-checkbox", "Флажок");
    m_commandTable->declareUnavailable("form-list", "Список");
    m_commandTable->declareUnavailable("form-date", "Дата");
    // Marks on an area, deleting marks, permissions, redaction and checking
    // the signatures of a document.
    m_commandTable->declareUnavailable("markup-area", "Область");
    m_commandTable->declareUnavailable("markup-delete", "Удалить");
    m_commandTable->declareUnavailable("permissions", "Права");
    m_commandTable->declareUnavailable("redact", "Редакция");
    m_commandTable->declareUnavailable("verify-signatures", "Проверить");

    // The same import in the thumbnail panel's context menu: importing
    // files before or after a page. Their signals stay unconnected.
    if (thumbnailPanel) {
        thumbnailPanel->setUnavailableMenuCommands({
            PageThumbnailPanel::ImportBeforeCommand,
            PageThumbnailPanel::ImportAfterCommand,
        });
    }
    // The block menu's entries whose code this build lacks: none (its
    // recognition entry asks for the region recognition the window runs).
    view->setUnavailableBlockMenuCommands({});
}
