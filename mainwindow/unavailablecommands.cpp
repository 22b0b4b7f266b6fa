// Commands of the subsystems this build does not have yet: page-picture
// editing, signing and facsimiles, import,
// export and printing, and scanning. Each exists as a disabled action under
// the object name of its ribbon button, so the chrome that shows it finds it
// and nothing pretends to work. The issue that builds a subsystem removes its
// rows here and connects the real command.

#include "mainwindow/mainwindow.h"

#include "app/translation.h"
#include "view/thumbnails.h"

#include <QAction>

namespace {

struct UnavailableCommand {
    const char *objectName;
    const char *text; // Russian source text
};

const UnavailableCommand kUnavailable[] = {
    // Editing the picture of a page.
    { "edit-page-image", "Редактировать изображение" },
    // Signing and facsimiles.
    { "digital-signature", "Подписать" },
    { "signature", "Факсимиле" },
    // Import of files as pages.
    { "insert-page", "Импорт" },
    // Export and printing.
    { "compress-pdf", "Сжать PDF" },
    { "print", "Печать" },
    // Scanning.
    { "scanner", "Сканер" },
};

} // namespace

void MainWindow::addUnavailableCommands()
{
    // The same commands in the thumbnail panel's context menu: picture
    // editing (the built-in editor and the outside ones, whose list is still
    // shown) and importing files before or after a page. Their signals stay
    // unconnected.
    if (thumbnailPanel) {
        thumbnailPanel->setUnavailableMenuCommands({
            PageThumbnailPanel::EditImageCommand,
            PageThumbnailPanel::EditImageInCommand,
            PageThumbnailPanel::ImportBeforeCommand,
            PageThumbnailPanel::ImportAfterCommand,
        });
    }
    for (const UnavailableCommand &command : kUnavailable) {
        auto *action = new QAction(uiTranslate(QString::fromUtf8(command.text)), this);
        action->setObjectName(QString::fromLatin1(command.objectName));
        action->setEnabled(false);
        addAction(action);
        unavailableCommands << action;
    }
}
