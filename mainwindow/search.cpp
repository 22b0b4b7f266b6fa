// The window's side of text search: the "search" command (the Find buttons
// and the standard Find key) that opens a new "Поиск и замена" window each
// time, the hit list the
// windows share, and its outcome on the status line.

#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"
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
    // The named command the ribbon's buttons and the Find key trigger.
    searchAction = command(QStringLiteral("search"));
}

SearchDialog *MainWindow::showSearchDialog()
{
    auto *dialog = new SearchDialog(
        search, [this]() -> Prompts & { return prompts(); }, this);
    showCentredOver(dialog, this);
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void MainWindow::onFindNext(
    const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward)
{
    search->onFindNext(text, caseSensitive, wholeWord, regex, backward);
}
