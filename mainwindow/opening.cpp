// The open commands: the plain file chooser, and the Open command of the
// ribbon and the keyboard.

#include "mainwindow/mainwindow.h"

#include "app/prompts.h"

void MainWindow::onOpen()
{
    const QString path = prompts().openFileName(this, QStringLiteral("Открыть PDF"), QString(),
        QStringLiteral("PDF файлы (*.pdf);;Все файлы (*)"));
    if (!path.isEmpty())
        openFile(path);
}

void MainWindow::showOpenPdfDialog()
{
    // The program's own open dialog, with the recent files, takes this
    // place once it exists; until then the plain chooser.
    onOpen();
}
