// The window's side of text search: the "search" command (the standard Find
// key) that opens a new "Поиск и замена" window each time, the hit list the
// windows share, and its outcome on the status line.

#include "mainwindow/mainwindow.h"

#include "view/pdfview.h"
#include "view/searchdialog.h"
#include "view/searchhits.h"

#include <QAction>
#include <QLabel>

void MainWindow::setupSearch()
{
    search = new SearchHits(view, this);
    connect(search, &SearchHits::statusChanged, this, [this](const QString &text) {
        if (statusLabel)
            statusLabel->setText(text);
    });
    searchAction = new QAction(QStringLiteral("Найти"), this);
    searchAction->setObjectName(QStringLiteral("search"));
    searchAction->setShortcut(QKeySequence::Find);
    searchAction->setShortcutContext(Qt::WindowShortcut);
    connect(searchAction, &QAction::triggered, this, &MainWindow::showSearchDialog);
    addAction(searchAction);
}

SearchDialog *MainWindow::showSearchDialog()
{
    auto *dialog = new SearchDialog(
        search, [this]() -> Prompts & { return prompts(); }, this);
    // Centred over the window's frame.
    const QRect frame = frameGeometry();
    dialog->move(frame.center() - QPoint(dialog->width() / 2, dialog->height() / 2));
    dialog->show();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void MainWindow::onFindNext(
    const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward)
{
    search->onFindNext(text, caseSensitive, wholeWord, regex, backward);
}
