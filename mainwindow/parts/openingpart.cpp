// The open dialog with the recent files, the recent-files list, and files
// dropped on the window.

#include "mainwindow/parts/openingpart.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/settings.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"

#include <QAction>
#include <QDialog>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace {

// Handles the ways a PDF gets opened and tells apart opening a document from adding pages to one.
// The open dialog, the plain chooser, the start-up reopening and dropped PDFs all end in the
// context's openFile, while the recent-files list is written from the fileOpened event instead.
// The dialog is modeless, so its work goes on in button handlers after the method that built it
// has returned. Drops arrive through an event filter on the frame, are sorted file by file, and
// the ones meant as pages go to the pageImporter hook in batches.
const char *const kPdfFilter = "PDF файлы (*.pdf);;Все файлы (*)";

// Adds a row of plain text. It carries no path in its user role, so the dialog's open handler
// finds an empty path and does nothing with it.
void addNotice(QListWidget *list, const QString &text)
{
    auto *item = new QListWidgetItem(text, list);
    item->setFlags(Qt::NoItemFlags);
}

// Files that exist, each once however it is spelt, as "name    folder"
// with the path in the item's user role.
void fillRecentFilesList(QListWidget *list, const QStringList &paths)
{
    // Whatever was listed is replaced, which lets the dialog's folder button reuse the same list
    // for a folder's PDFs.
    list->clear();
    QStringList shown;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        // This test must come before the canonical path is taken: Qt returns an empty string for
        // the canonical path of a missing file.
        if (!info.exists())
            continue;
        // Links and ".." are resolved for the comparison, so "/docs/a.pdf" and
        // "/docs/../docs/a.pdf" give one row. The first spelling in the list wins.
        const QString canonical = info.canonicalFilePath();
        if (shown.contains(canonical))
            continue;
        shown << canonical;
        // Both values go into one arg() call, so a file name that itself contains "%2" is not
        // filled in with the folder.
        auto *item = new QListWidgetItem(
            QStringLiteral("%1    %2").arg(info.fileName(), info.absolutePath()), list);
        // The path as given, made absolute, is what opens; the canonical one serves only to find
        // duplicates.
        item->setData(Qt::UserRole, info.absoluteFilePath());
    }
    // A current row from the start lets the open button work without a click in the list first.
    if (list->count() > 0)
        list->setCurrentRow(0);
    else
        addNotice(list, QStringLiteral("Недавних файлов пока нет"));
}

} // namespace

OpeningPart::OpeningPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_context.commands().provide("open", "Открыть", [this] { showOpenPdfDialog(); });
    // Recording hangs on the event, so the methods here that open files need not record anything
    // themselves.
    connect(&m_context.events(), &WindowEvents::fileOpened, this, [](const QString &path) {
        QSettings settings;
        StoredSettings::rememberRecentFile(settings, path);
    });
    connect(
        &m_context.events(), &WindowEvents::started, this, &OpeningPart::reopenLastDocumentLater);
    m_frame = m_context.frameWidget();
    m_frame->setAcceptDrops(true);
    m_frame->installEventFilter(this);
}

void OpeningPart::reopenLastDocumentLater()
{
    QSettings settings;
    // Without a stored value the setting counts as off.
    if (!settings.value(QStringLiteral("doc/restoreLastDocument"), false).toBool())
        return;
    const QStringList recent = StoredSettings::recentFiles(settings);
    if (recent.isEmpty())
        return;
    // A file handed over on the command line meanwhile wins; a file that is
    // gone is passed over in silence.
    const QString path = recent.first();
    // The path is captured by value because this runs after the method has returned. With this
    // object as the timer's context, the call is dropped if the part is destroyed first.
    QTimer::singleShot(0, this, [this, path] {
        if (!m_context.document().isOpen() && QFileInfo::exists(path))
            m_context.openFile(path);
    });
}

void OpeningPart::onOpen()
{
    const QString path = m_context.prompts().openFileName(m_context.frameWidget(),
        QStringLiteral("Открыть PDF"), QString(), QString::fromUtf8(kPdfFilter));
    if (!path.isEmpty())
        m_context.openFile(path);
}

// Builds a new dialog on each call and returns as soon as it is shown. The handlers therefore
// capture the widget pointers by value; capturing the locals by reference would leave them
// dangling.
void OpeningPart::showOpenPdfDialog()
{
    QWidget *frame = m_context.frameWidget();
    auto *dialog = new QDialog(frame);
    dialog->setObjectName(QStringLiteral("AppDialog"));
    // Nothing here keeps the dialog, so closing it is what frees it, along with its child widgets.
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
    // Read once for this dialog: it decides both what the list shows at first and whether the
    // clear button is enabled.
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
    QAction *scan = m_context.commands().command(QStringLiteral("scanner"));
    // A null action leaves the button disabled, just as a disabled command does.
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

    // Shared by the double click and the open button. The path is copied out of the item before
    // the dialog closes, and without a usable path the dialog stays open.
    const auto openCurrent = [this, dialog, list] {
        const QListWidgetItem *item = list->currentItem();
        const QString path = item ? item->data(Qt::UserRole).toString() : QString();
        if (path.isEmpty())
            return;
        dialog->close();
        m_context.openFile(path);
    };
    connect(list, &QListWidget::itemDoubleClicked, dialog, openCurrent);
    connect(open, &QPushButton::clicked, dialog, openCurrent);
    // Cancelling the chooser gives an empty path and leaves this dialog open.
    connect(choose, &QPushButton::clicked, dialog, [this, dialog] {
        const QString path = m_context.prompts().openFileName(m_context.frameWidget(),
            QStringLiteral("Открыть PDF"), QString(), QString::fromUtf8(kPdfFilter));
        if (path.isEmpty())
            return;
        dialog->close();
        m_context.openFile(path);
    });
    connect(folder, &QPushButton::clicked, dialog, [this, list] {
        const QString chosen = m_context.prompts().existingDirectory(
            m_context.frameWidget(), QStringLiteral("Открыть папку с PDF"), QString());
        if (chosen.isEmpty())
            return;
        QStringList paths;
        // Looks only at the folder itself, not at its subfolders. Qt matches name filters without
        // regard to case by default, so "A.PDF" is found too.
        const QFileInfoList entries = QDir(chosen).entryInfoList({ QStringLiteral("*.pdf") },
            QDir::Files | QDir::Readable, QDir::Name | QDir::IgnoreCase);
        for (const QFileInfo &entry : entries)
            paths << entry.absoluteFilePath();
        fillRecentFilesList(list, paths);
    });
    connect(scanner, &QPushButton::clicked, dialog, [dialog, scan] {
        dialog->close();
        if (scan)
            scan->trigger();
    });
    // Removes the stored list as well as the rows on screen.
    connect(clear, &QPushButton::clicked, dialog, [list] {
        QSettings().remove(QStringLiteral("recentFiles"));
        list->clear();
        addNotice(list, QStringLiteral("Недавних файлов пока нет"));
    });
    connect(cancel, &QPushButton::clicked, dialog, &QDialog::close);

    // Centres the dialog over the frame: with the frame's centre at (960, 540) and a size of 720
    // by 470, the corner goes to (600, 305).
    const QPoint centre = frame->frameGeometry().center();
    dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    dialog->show();
}

bool OpeningPart::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_frame)
        return false;
    // Qt delivers the later drop only if the drag was accepted on entering. Any URL is accepted
    // here; dropFiles skips those that are not local files.
    if (event->type() == QEvent::DragEnter) {
        auto *enter = static_cast<QDragEnterEvent *>(event);
        if (enter->mimeData() && enter->mimeData()->hasUrls())
            enter->acceptProposedAction();
        else
            enter->ignore();
        return true;
    }
    if (event->type() == QEvent::Drop) {
        auto *drop = static_cast<QDropEvent *>(event);
        if (!drop->mimeData() || !drop->mimeData()->hasUrls())
            return true;
        // The URLs are copied out first, so the questions asked in dropFiles do not depend on the
        // event's data.
        const QList<QUrl> urls = drop->mimeData()->urls();
        drop->acceptProposedAction();
        dropFiles(urls);
        return true;
    }
    return false;
}

// Example: for a.png, b.pdf and c.jpg, with b.pdf opened as a new document, a.png is imported
// first, then b.pdf opens, and c.jpg is imported by the last call.
void OpeningPart::dropFiles(const QList<QUrl> &urls)
{
    QStringList batch;
    for (const QUrl &url : urls) {
        if (!url.isLocalFile())
            continue;
        const QString path = url.toLocalFile();
        const QFileInfo info(path);
        // Judged by the last extension alone, in any case: "scan.v2.PDF" counts as a PDF. Contents
        // are not looked at.
        if (info.suffix().toLower() != QLatin1String("pdf")) {
            batch << path;
            continue;
        }
        // Answer 0 adds the file to the batch and 1 opens it; any other value leaves this file out
        // and the loop goes on to the next.
        const int answer = m_context.prompts().pdfFileQuestion(m_context.frameWidget(),
            QStringLiteral("PDF файл"),
            uiTranslate(QStringLiteral("Что сделать с \"%1\"?")).arg(info.fileName()),
            QStringLiteral("Добавить как страницы"), QStringLiteral("Открыть как новый документ"),
            QStringLiteral("Отмена"));
        if (answer == 0) {
            batch << path;
        } else if (answer == 1) {
            // The batch has to go before openFile and be emptied after it, or the same files would
            // be imported again at the end.
            importFilesAsPages(batch, -1);
            batch.clear();
            m_context.openFile(path);
        }
    }
    // Hands over what has gathered since the last PDF was opened; an empty batch is turned away by
    // the callee.
    importFilesAsPages(batch, -1);
}

void OpeningPart::importFilesAsPages(const QStringList &paths, int beforeIndex)
{
    if (paths.isEmpty())
        return;
    // An empty std::function must not be called, so the hook is tested first. With it set, the
    // paths and index pass through unchanged.
    if (pageImporter) {
        pageImporter(paths, beforeIndex);
        return;
    }
    QStringList names;
    for (const QString &path : paths)
        names << QFileInfo(path).fileName();
    const QString text
        = uiTranslate(QStringLiteral("Импорт файлов как страниц пока недоступен:\n%1"))
              .arg(names.join(QLatin1Char('\n')));
    m_context.prompts().info(m_context.frameWidget(), QStringLiteral("Импорт"), text);
}
