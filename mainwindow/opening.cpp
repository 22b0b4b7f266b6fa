// The open commands: the plain file chooser, and the program's own open
// dialog with the recent files (the Open command of the ribbon and the
// keyboard).

#include "mainwindow/mainwindow.h"
#include "mainwindow/settings.h"

#include "app/dialogkit.h"
#include "app/prompts.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSettings>
#include <QVBoxLayout>

namespace {

// Both ways of opening a PDF end in openFile() with a path known not to be empty. One asks the
// file chooser directly. The other builds a dialog that outlives the call and whose single list
// shows either the stored recent files or the PDFs of a chosen folder. A file row carries its path
// in the user role and a notice row carries none, so the open handler can tell them apart.
// Handlers that lead out of the dialog close it before they start the next command.
const char *const kPdfFilter = "PDF файлы (*.pdf);;Все файлы (*)";

// Without flags the row can be neither selected nor activated. It also has no user-role path, so
// openCurrent would ignore it even as the current row.
void addNotice(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::NoItemFlags);
}

// Files that exist, each once however it is spelt, as "name    folder"
// with the path in the item's user role.
void fillRecentFilesList(QListWidget *list, const QStringList &paths)
{
    list->clear();
    QStringList shown;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        // The canonical path resolves links and dots, so a file and a link to it count as one and
        // the first in the list wins. It is empty for a missing file, which is why existence is
        // tested before.
        const QString canonical = info.canonicalFilePath();
        if (shown.contains(canonical))
            continue;
        shown << canonical;
        auto *item = new QListWidgetItem(
            QStringLiteral("%1    %2").arg(info.fileName(), info.absolutePath()), list);
        // The absolute path is stored, not the canonical one, so a file listed through a link is
        // also opened through that link.
        item->setData(Qt::UserRole, info.absoluteFilePath());
    }
    // The rows are counted, not the paths passed in: a list whose files have all vanished gets the
    // notice too. Otherwise the first row becomes current, and the Open button works without a
    // click in the list.
    if (list->count() > 0)
        list->setCurrentRow(0);
    else
        addNotice(list, QStringLiteral("Недавних файлов пока нет"));
}

} // namespace

void MainWindow::onOpen()
{
    const QString path = prompts().openFileName(
        this, QStringLiteral("Открыть PDF"), QString(), QString::fromUtf8(kPdfFilter));
    if (!path.isEmpty())
        openFile(path);
}

void MainWindow::showOpenPdfDialog()
{
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // The dialog is shown, not executed, so it lives on after this function returns and closing it
    // is what frees it.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Открыть PDF"));
    dialog->resize(720, 470);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    layout->addWidget(label(QStringLiteral("Открытие PDF"), QStringLiteral("DialogTitle")));
    layout->addWidget(
        label(QStringLiteral("Выберите файл или вернитесь к одному из последних документов."),
            QStringLiteral("DialogSubtitle")));

    auto *row = new QHBoxLayout;
    row->setSpacing(14);
    auto *recentBox = new QGroupBox(QStringLiteral("Недавние файлы"), dialog);
    auto *recentLayout = new QVBoxLayout(recentBox);
    auto *list = new QListWidget(recentBox);
    list->setObjectName(QStringLiteral("RecentFilesList"));
    recentLayout->addWidget(list);
    // Unset counts as on. When off, the stored paths are not read and the clear button is disabled
    // below, but a folder can still fill the list.
    const bool remember = QSettings().value(QStringLiteral("doc/rememberRecent"), true).toBool();
    if (remember)
        fillRecentFilesList(list, StoredSettings::recentFiles(QSettings()));
    else
        addNotice(list, QStringLiteral("Недавние файлы отключены в настройках"));
    row->addWidget(recentBox, 1);

    auto *openBox = new QGroupBox(QStringLiteral("Открыть"), dialog);
    auto *openLayout = new QVBoxLayout(openBox);
    QPushButton *choose
        = dialogButton(QStringLiteral("Выбрать PDF..."), QStringLiteral("PrimaryDialogButton"));
    QPushButton *folder
        = dialogButton(QStringLiteral("Открыть папку"), QStringLiteral("SecondaryDialogButton"));
    QPushButton *scanner
        = dialogButton(QStringLiteral("Сканер"), QStringLiteral("SecondaryDialogButton"));
    QPushButton *clear
        = dialogButton(QStringLiteral("Очистить список"), QStringLiteral("SecondaryDialogButton"));
    for (QPushButton *button : { choose, folder, scanner, clear })
        openLayout->addWidget(button);
    openLayout->addStretch(1);
    QLabel *hint
        = label(QStringLiteral("Поддерживаются PDF, защищённые PDF и документы с формами."),
            QStringLiteral("DialogHint"));
    hint->setWordWrap(true);
    openLayout->addWidget(hint);
    row->addWidget(openBox, 0);
    layout->addLayout(row, 1);
    clear->setEnabled(remember);
    // Scanning is a command of its own; the button follows it.
    QAction *scan = command(QStringLiteral("scanner"));
    scanner->setEnabled(scan && scan->isEnabled());

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel
        = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
    QPushButton *open
        = dialogButton(QStringLiteral("Открыть"), QStringLiteral("PrimaryDialogButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(open);
    layout->addLayout(buttons, 0);

    const auto openCurrent = [this, dialog, list] {
        const QListWidgetItem *item = list->currentItem();
        // The path is copied out of the row before close(), because closing gives up the dialog
        // and the list with it.
        const QString path = item ? item->data(Qt::UserRole).toString() : QString();
        if (path.isEmpty())
            return;
        dialog->close();
        openFile(path);
    };
    connect(list, &QListWidget::itemDoubleClicked, dialog, openCurrent);
    connect(open, &QPushButton::clicked, dialog, openCurrent);
    connect(choose, &QPushButton::clicked, dialog, [this, dialog] {
        const QString path = prompts().openFileName(
            this, QStringLiteral("Открыть PDF"), QString(), QString::fromUtf8(kPdfFilter));
        if (path.isEmpty())
            return;
        dialog->close();
        openFile(path);
    });
    connect(folder, &QPushButton::clicked, dialog, [this, list] {
        const QString chosen
            = prompts().existingDirectory(this, QStringLiteral("Открыть папку с PDF"), QString());
        if (chosen.isEmpty())
            return;
        QStringList paths;
        // Subfolders are not searched. QDir matches name filters without regard to case by
        // default, so "A.PDF" is found as well.
        const QFileInfoList entries = QDir(chosen).entryInfoList({ QStringLiteral("*.pdf") },
            QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &entry : entries)
            paths << entry.absoluteFilePath();
        // The folder's files replace the rows on screen and the dialog stays open for a choice;
        // the stored recent files are not touched.
        fillRecentFilesList(list, paths);
    });
    connect(scanner, &QPushButton::clicked, dialog, [dialog, scan] {
        dialog->close();
        if (scan)
            scan->trigger();
    });
    connect(clear, &QPushButton::clicked, dialog, [list] {
        // The stored list goes at once, without waiting for the dialog to close. The rows are
        // emptied even when they show a folder.
        QSettings().remove(QStringLiteral("recentFiles"));
        list->clear();
        addNotice(list, QStringLiteral("Недавних файлов пока нет"));
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);

    // Centred on the window with its frame: a centre at x 960 and a dialog 720 wide put the left
    // edge at 600.
    const QPoint centre = frameGeometry().center();
    dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    dialog->show();
}
