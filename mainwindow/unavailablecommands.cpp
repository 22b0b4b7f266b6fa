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

    // The thumbnail panel's menu: everything it offers is built.
    if (thumbnailPanel)
        thumbnailPanel->setUnavailableMenuCommands({});
    // The block menu's entries whose code this build lacks: none (its
    // recognition entry asks for the region recognition the window runs).
    view->setUnavailableBlockMenuCommands({});
}
