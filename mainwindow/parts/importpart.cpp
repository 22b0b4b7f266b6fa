// Import of files as pages: the choosers, the missing-converter notice, and
// the run that converts and inserts one file at a time on the thread pool
// while a modal progress dialog offers Cancel.

#include "mainwindow/parts/importpart.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "import/converterseam.h"
#include "import/pageimport.h"
#include "import/xlsxfallback.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QDialog>
#include <QDir>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

// Escape and the window's close button cancel instead of closing: the
// dialog stays until the file's task has noticed.
class ImportProgress : public QDialog
{
public:
    using QDialog::QDialog;
    // Called on the GUI thread, possibly more than once, so it must stand repetition. It only asks
    // for a stop; the dialog is closed by accept() when the task has finished.
    std::function<void()> cancelAction;
    void reject() override
    {
        // The base reject() is deliberately not called: closing here would end exec() while the
        // worker is still changing the document.
        if (cancelAction)
            cancelAction();
    }
};

// How one file ended. With neither ok nor cancelled set the file failed and its error is listed
// for the user; a cancelled file's error is not shown.
struct Outcome {
    bool ok = false;
    bool cancelled = false;
    QString error;
};

// `prepared`: the file already made into a PDF on the GUI thread (a
// workbook through its preview), used instead of a conversion.
Outcome importOne(const std::shared_ptr<PdfDocument> &document, const QString &path, int position,
    const std::shared_ptr<std::atomic<bool>> &cancel, const PageImport::Result &prepared)
{
    // Runs on a pool thread, so it works only on what it was handed and touches no widgets. The
    // shared flag lets the GUI thread stop both the conversion and the insertion.
    PageImport::Options options;
    options.cancel = cancel;
    // A default-made prepared result does not count as succeeded, so ordinary files take the
    // conversion. The local copy holds the result until the insertion has read its PDF.
    const PageImport::Result result
        = prepared.succeeded() ? prepared : PageImport::convert(path, options);
    if (!result.succeeded())
        return { false, result.cancelled, result.error };
    if (document->importPdfPages(result.pdfPath, position, cancel))
        return { true, false, QString() };
    // The insertion returns just a bool, so the flag tells the two cases apart: a failure with the
    // flag set counts as cancelled.
    return { false, cancel->load(), document->lastError() };
}

// Turns {"png", "jpg"} into "*.png *.jpg", the form a file dialog filter takes.
QString suffixPatterns(const QStringList &suffixes)
{
    QStringList out;
    for (const QString &suffix : suffixes)
        out << QStringLiteral("*.") + suffix;
    return out.join(QLatin1Char(' '));
}

} // namespace

ImportPart::ImportPart(
    WindowContext &context, std::function<int()> insertionIndex, QObject *parent)
    : QObject(parent)
    , m_context(context)
    , m_insertionIndex(std::move(insertionIndex))
{
    PageImport::allowLargePictures();
    CommandTable &table = m_context.commands();
    table.provide("import", "Импорт", [this] { showImportDialog(); });
    table.provide("import-file", "Любой файл",
        [this] { chooseAndImport("Импорт файлов", PageImport::fileFilter(), true); });
    table.provide("import-pdf", "PDF",
        [this] { chooseAndImport("Импорт PDF", QStringLiteral("PDF (*.pdf)"), false); });
    table.provide("import-image", "Изображение", [this] {
        chooseAndImport("Импорт изображений",
            QStringLiteral("Изображения (%1);;Все файлы (*)") // i18n-ignore: as the filter
                .arg(suffixPatterns(PageImport::imageExtensions())),
            true);
    });
    table.provide("import-document", "Документ",
        [this] { chooseAndImport("Импорт документов", PageImport::fileFilter(), true); });
}

void ImportPart::attachThumbnails(PageThumbnailPanel *panel)
{
    // The panel may be null; the import then updates the view alone.
    m_thumbnails = panel;
    if (panel)
        connect(panel, &PageThumbnailPanel::importPageRequested, this,
            &ImportPart::onImportPageRequested);
}

void ImportPart::chooseAndImport(const char *caption, const QString &filter, bool several)
{
    // The position is taken before the chooser opens. Without a callback it is -1, which
    // importFilesAsPages reads as the end of the open document.
    const int position = m_insertionIndex ? m_insertionIndex() : -1;
    Prompts &prompts = m_context.prompts();
    QStringList paths;
    if (several) {
        paths = prompts.openFileNames(
            m_context.frameWidget(), QString::fromUtf8(caption), QString(), filter);
    } else {
        const QString path = prompts.openFileName(
            m_context.frameWidget(), QString::fromUtf8(caption), QString(), filter);
        // A cancelled chooser leaves the list empty, and importFilesAsPages returns at once on an
        // empty list.
        if (!path.isEmpty())
            paths << path;
    }
    importFilesAsPages(paths, position);
}

void ImportPart::showImportDialog()
{
    const QString current = m_context.hasDocument() ? m_context.document().filePath() : QString();
    // A document with no file path yet, like having no document at all, starts the chooser in the
    // home folder.
    const QString folder
        = current.isEmpty() ? QDir::homePath() : QFileInfo(current).absolutePath();
    importFilesAsPages(m_context.prompts().openFileNames(m_context.frameWidget(),
                           QStringLiteral("Импорт файлов как страниц"), folder,
                           PageImport::fileFilter()),
        -1);
}

void ImportPart::onImportPageRequested(int index)
{
    if (!m_context.hasDocument())
        return;
    importFilesAsPages(m_context.prompts().openFileNames(m_context.frameWidget(),
                           QStringLiteral("Импорт страниц"), QString(), PageImport::fileFilter()),
        index);
}

QDialog *ImportPart::progressDialog() const
{
    // Points to a dialog on the stack of importFilesAsPages, so it is non-null only while a file
    // is being worked on and must not be kept.
    return m_progress;
}

void ImportPart::cancelImport()
{
    // Does the same as the dialog's Cancel button, and nothing when no file is running.
    if (m_cancel)
        m_cancel();
}

void ImportPart::importFilesAsPages(const QStringList &paths, int position)
{
    if (paths.isEmpty() || m_context.isBusy())
        return;
    // Pending block edits must reach the document before its pages shift. If that fails the import
    // stops with nothing changed and the busy state not yet begun.
    if (!m_context.commitBlockEditsBeforeDocumentChange())
        return;

    std::shared_ptr<PdfDocument> document;
    const bool existing = m_context.hasDocument();
    if (existing) {
        // The shared pointer is copied into the worker's task, so the document stays alive for as
        // long as the task uses it.
        document = m_context.openDocument(&m_context.document());
        if (!document)
            return;
        // Positions count from zero and new pages go in at that index: for a document of 10 pages,
        // -1 becomes 10.
        if (position < 0)
            position = document->pageCount();
    } else {
        // With no document open the requested position is ignored. The new document reaches the
        // window only if at least one page was imported.
        document = std::make_shared<PdfDocument>();
        position = 0;
    }

    // From here on each way out must call endBusy. That is why the file loop leaves with break
    // rather than return.
    m_context.beginBusy(WindowContext::Busy::Operation);
    QWidget *frame = m_context.frameWidget();

    // Office documents no converter can take are named before anything
    // starts; the rest may go on without them.
    QStringList work = paths;
    // Two lists filled in step: full paths to take out of the work list, bare names to show the
    // user.
    QStringList missing;
    QStringList missingNames;
    for (const QString &path : std::as_const(work)) {
        // Workbooks have the program's own reader to fall back on.
        if (PageImport::requiresOffice(path) && PageImport::officeProvider(path).isEmpty()
            && !XlsxFallback::applies(path)) {
            missing << path;
            missingNames << QFileInfo(path).fileName();
        }
    }
    if (!missing.isEmpty()) {
        for (const QString &path : std::as_const(missing))
            work.removeAll(path);
        const QString title = QStringLiteral("Импорт: офисный пакет не найден");
        const QString text = PageImport::missingOfficeMessage() + QStringLiteral("\n\n")
            + missingNames.join(QLatin1Char('\n'));
        // The question is asked only when other files remain. With none left goOn is false without
        // asking, the warning is shown instead, and the import ends.
        const bool goOn = !work.isEmpty()
            && m_context.prompts().question(frame, title, text,
                QStringLiteral("Пропустить и продолжить"), QStringLiteral("Отмена"));
        if (work.isEmpty())
            m_context.prompts().warning(frame, title, text);
        if (!goOn) {
            m_context.endBusy(WindowContext::Busy::Operation);
            return;
        }
    }

    // start stays fixed while position moves past each file's pages. From 4, files of 3 and 2
    // pages go in at 4 and 7, leaving position at 9 and imported at 5; the views are then told of
    // one range of 5 pages at 4.
    const int start = position;
    QStringList errors;
    int imported = 0;
    // Assumed true, so any break reports a stopped import. It is cleared only once the last file
    // has been dealt with, even if that file failed.
    bool stopped = true;
    const int count = int(work.size());
    for (int i = 0; i < count; ++i) {
        const QString path = work[i];
        const QString name = QFileInfo(path).fileName();
        // Each file gets a fresh flag, shared by the Cancel action on the GUI thread and the
        // worker.
        auto cancel = std::make_shared<std::atomic<bool>>(false);

        PageImport::Result prepared;
        // This step asks the user, so it runs here on the GUI thread before the worker starts.
        // Answering no or not accepting the preview ends the whole run, not just this file; pages
        // of earlier files stay.
        if (XlsxFallback::applies(path)) {
            if (!m_context.prompts().question(frame, QStringLiteral("Импорт Excel"),
                    QStringLiteral("Конвертер таблиц не найден. Открыть встроенный предпросмотр XLSX? "
                                   "Он подходит для простых таблиц, но сложное оформление и формулы "
                                   "могут отличаться. Для сохранения печатного вида установите "
                                   "LibreOffice."),
                    QStringLiteral("Да"), QStringLiteral("Нет")))
                break;
            const XlsxFallback::Prepared sheets = XlsxFallback::prepare(path, m_context.prompts(), frame);
            if (!sheets.accepted)
                break;
            if (!sheets.result.succeeded()) {
                errors << name + QStringLiteral(": ") + sheets.result.error;
                // continue skips the check at the end of the loop, so the last file must clear
                // stopped here as well.
                if (i == count - 1)
                    stopped = false;
                continue;
            }
            prepared = sheets.result;
        }

        ImportProgress dialog(frame);
        dialog.setObjectName(QStringLiteral("AppDialog"));
        dialog.setWindowTitle(QStringLiteral("Импорт страниц"));
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setMinimumWidth(460);
        auto *layout = new QVBoxLayout(&dialog);
        layout->setContentsMargins(20, 20, 20, 20);
        QLabel *caption = label(uiTranslate(QStringLiteral("Файл %1 из %2: %3"))
                                    .arg(i + 1)
                                    .arg(count)
                                    .arg(name),
            QStringLiteral("DialogSubtitle"));
        caption->setWordWrap(true);
        auto *bar = new QProgressBar;
        bar->setObjectName(QStringLiteral("OcrProgress"));
        // An empty range makes the bar show activity without a percentage, as no progress figure
        // is passed back from the task.
        bar->setRange(0, 0);
        QPushButton *cancelButton
            = dialogButton(QStringLiteral("Отмена"), QStringLiteral("SecondaryDialogButton"));
        layout->addWidget(caption);
        layout->addWidget(bar);
        layout->addWidget(cancelButton, 0, Qt::AlignRight);
        // Captures widgets owned by the dialog, so the copy kept in m_cancel must be cleared
        // before the dialog is destroyed. Disabling the button and changing the text show that the
        // request was taken while the task winds down.
        dialog.cancelAction = [cancel, caption, cancelButton] {
            cancel->store(true);
            caption->setText(uiTranslate(QStringLiteral("Отмена импорта…")));
            cancelButton->setEnabled(false);
        };
        // The button goes through reject(), so it shares one path with Escape and the close
        // button.
        connect(cancelButton, &QPushButton::clicked, &dialog, [&dialog] { dialog.reject(); });
        m_cancel = dialog.cancelAction;
        m_progress = &dialog;

        // Must be read before the task starts, because the worker adds pages to this same
        // document.
        const int before = document->pageCount();
        QFutureWatcher<Outcome> watcher;
        // Connected before setFuture, so the signal cannot be missed. A task that ends before
        // exec() still closes the dialog, since the signal arrives through the event loop.
        connect(&watcher, &QFutureWatcher<Outcome>::finished, &dialog, &QDialog::accept);
        // The lambda takes copies of everything, so the task does not depend on this function's
        // locals.
        watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
            [document, path, at = position, cancel, prepared] {
                return importOne(document, path, at, cancel, prepared);
            }));
        // The zero timer fires inside exec(), when m_progress and m_cancel are already set, so a
        // receiver of fileStarted can reach the dialog or cancel the file.
        QTimer::singleShot(0, &dialog, [this, i, count, path] { emit fileStarted(i + 1, count, path); });
        dialog.exec();
        // The worker must be done before the outcome and the page count are read and before the
        // dialog goes out of scope.
        watcher.waitForFinished();
        m_cancel = nullptr;
        m_progress = nullptr;
        const Outcome outcome = watcher.result();
        // The workbook's pages are in (or failed): its folder goes now.
        prepared = {};

        if (outcome.ok) {
            // The pages added are measured on the document itself: going from 10 to 13 moves
            // position on by 3, so the next file follows directly.
            const int added = document->pageCount() - before;
            imported += added;
            position += added;
        } else if (!outcome.cancelled) {
            errors << name + QStringLiteral(": ") + outcome.error;
        }
        // Cancel pressed after the file's pages were in still stops the run.
        if (outcome.cancelled || cancel->load())
            break;
        // Only a file that did not break gets here, whether it was imported or failed.
        if (i == count - 1)
            stopped = false;
    }
    if (count == 0)
        stopped = false;

    // Also done for a stopped run, as pages of the files finished earlier remain. With nothing
    // imported the view is left alone.
    if (imported > 0) {
        PdfView &view = m_context.pdfView();
        if (!existing) {
            m_context.addUntitledDocument(document);
        } else {
            // The worker changed only the document, so the view and thumbnails learn of the new
            // pages here, on the GUI thread. Blocks from the first inserted page on are dropped
            // because the pages they belonged to have moved.
            m_context.dropBlocksFromPage(start);
            view.pagesInserted(start, imported);
            if (m_thumbnails)
                m_thumbnails->pagesInserted(start, imported);
        }
        // The selection and search highlights were made for the old page numbering.
        view.clearSelection();
        view.clearSearchHighlights();
        view.setCurrentPage(start);
        m_context.pageListChanged();
    }
    m_context.showStatus(uiTranslate(QStringLiteral("Импортировано страниц: %1%2"))
                             .arg(imported)
                             .arg(stopped ? uiTranslate(QStringLiteral(". Импорт остановлен."))
                                          : QString()));
    // Shown after a stopped run too, for files that failed before the stop. The busy state lasts
    // until this box is closed, so no second import can start behind it.
    if (!errors.isEmpty())
        m_context.prompts().info(frame, QStringLiteral("Ошибки импорта"),
            errors.join(QStringLiteral("\n\n")));
    m_context.endBusy(WindowContext::Busy::Operation);
}
