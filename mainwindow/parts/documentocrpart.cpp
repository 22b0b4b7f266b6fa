// Whole-document recognition: the command and its progress dialog beside
// the window, a working copy of the document, one worker process per page
// through the page job, the recognised layers written into the copy, and
// the merge that brings them into the open document unless the user changed
// a page meanwhile. The GUI thread waits in nested event loops so the user
// keeps working; the dialog's widgets receive progress.

#include "mainwindow/parts/documentocrpart.h"

#include "mainwindow/backgroundprogress.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"

#include "app/countedtext.h"
#include "app/translation.h"
#include "ocr/workflow/documentocrmerge.h"
#include "ocr/workflow/documentocrpage.h"
#include "ocr/workflow/ocrdocumentjob.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QAction>
#include <QApplication>
#include <QEventLoop>
#include <QFutureWatcher>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QSettings>
#include <QThread>
#include <QThreadPool>
#include <QTimer>
#include <QtConcurrent>

using backgroundprogress::releaseInBackground;
using backgroundprogress::waitInEventLoop;

namespace {

// The narrow literals are decoded as UTF-8 before the lookup. Arguments are filled in by the
// caller afterwards, so the text is looked up with its %1 still in place.
QString tr8(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

// What the run counts of its pages.
struct RunTally {
    // Set when a page asks for the whole job to stop or when the merge fails. It blocks a merge
    // not yet begun and selects the failure headline; a plain cancel leaves it false.
    bool stop = false;
    int ownText = 0;
    int withoutText = 0;
    int errors = 0;
    // Follows the order in which results arrive, so with several workers the failing pages need
    // not be neighbours.
    int errorRun = 0;
    // Blocks by zero-based page index, only for pages whose layer really reached the working copy.
    // This is what the merge takes in; when it stays empty, no merge is run.
    QMap<int, std::vector<TextBlock>> written;
};

// One page's result into the tally and the log; three errors in a row stop
// the job.
void notePageResult(
    const OcrPageResult &result, OcrDocumentJob &job, RunTally &tally, QListWidget *log)
{
    // Once set it stays set: a later good page must not bring back a merge that an earlier page
    // ruled out.
    tally.stop = tally.stop || result.stopJob;
    QString note;
    bool error = result.status == OcrPageResult::Error;
    if (!error) {
        tally.errorRun = 0;
        if (result.status == OcrPageResult::HadText) {
            ++tally.ownText;
            note = tr8("уже есть текстовый слой, пропущено");
        } else if (result.status == OcrPageResult::NoText) {
            ++tally.withoutText;
            note = tr8("текст не найден");
        } else if (result.status == OcrPageResult::Done && result.layerWritten) {
            tally.written[result.page] = result.blocks;
            note = tr8("распознано блоков: %1").arg(result.blocks.size());
        } else {
            // A page reported as done but without a written layer has nothing to merge, so it is
            // counted and logged as an error.
            error = true;
        }
    }
    if (error) {
        ++tally.errors;
        ++tally.errorRun;
        // Three Error results in a row raise the count to 1, 2 and 3, and the third cancels. Only
        // the job is cancelled and tally.stop is left alone, so the pages finished before are
        // still merged.
        if (tally.errorRun > 2) {
            job.cancel();
            appendOcrLog(log,
                tr8("Три ошибки OCR подряд: распознавание остановлено. Готовые страницы будут "
                    "сохранены."),
                false);
        }
        note
            = result.message.isEmpty() ? tr8("не удалось добавить текстовый слой") : result.message;
    }
    // The note is inserted last, so a percent sign with a digit inside an error message is not
    // taken for a placeholder. Page numbers are shown from 1.
    appendOcrLog(log, tr8("Страница %1: %2").arg(result.page + 1).arg(note), true);
}

} // namespace

DocumentOcrPart::DocumentOcrPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    m_context.commands().provide("ocr", "OCR", [this] { showOcrProgressDialog(); });
}

// Returns long before recognition ends: it shows the dialog, marks the window busy and leaves the
// run to a timer. Each refusal comes before beginBusy, so the early returns have nothing to undo.
void DocumentOcrPart::showOcrProgressDialog()
{
    using Busy = WindowContext::Busy;
    if (m_context.isBusy(Busy::Ocr))
        return;
    // A dialog already open, also one showing a finished run, is the one
    // the user gets: a new run starts only after it was closed.
    QWidget *frame = m_context.frameWidget();
    for (QDialog *open : frame->findChildren<QDialog *>()) {
        // A dialog without this property yields an invalid variant, which toBool() turns into
        // false, so the frame's other dialogs are passed over.
        if (open->property("ocrDocumentProgress").toBool()) {
            open->raise();
            open->activateWindow();
            return;
        }
    }
    // Checked after the search above, so that asking again during a run raises its dialog instead
    // of doing nothing.
    if (m_context.isBusy(Busy::DocumentOcr))
        return;
    if (!m_context.commitBlockEdits())
        return;

    OcrProgressDialog::Subject subject;
    PdfDocument &current = m_context.document();
    subject.loaded = current.isOpen();
    subject.filePath = current.filePath();
    subject.pageCount = subject.loaded ? current.pageCount() : 0;
    subject.languages
        = QSettings().value(QStringLiteral("ocr/languages"), QStringLiteral("rus+eng")).toString();
    // The dialog gets a callback rather than a flag, so its answer about a run in progress is
    // current whenever it asks.
    auto *dialog = new OcrProgressDialog(
        frame, [this] { return m_context.isBusy(Busy::DocumentOcr); }, subject);
    dialog->adjustSize();
    dialog->show();
    dialog->anchor();
    // With no document open the dialog still appears, but no run starts and the window does not
    // become busy.
    if (!subject.loaded)
        return;

    // Shared ownership keeps the document alive if its tab is closed during the delay or the run.
    // shared_from_this() throws when no shared_ptr owns the document, and here that happens before
    // the window is marked busy.
    m_document = current.shared_from_this();
    // Ended exactly once: by the timer callback when the dialog has gone, otherwise by the guard
    // in runOcrDocument.
    m_context.beginBusy(Busy::DocumentOcr);
    QPointer<OcrProgressDialog> guarded(dialog);
    QPointer<QProgressBar> bar(dialog->progressBar());
    QPointer<QListWidget> log(dialog->logList());
    QPointer<QPushButton> pause(dialog->pauseButton());
    QPointer<QPushButton> cancel(dialog->cancelButton());
    // The delay returns control to the event loop so the dialog can be painted first. With the
    // part as context object, the callback is dropped if the part is destroyed earlier.
    QTimer::singleShot(120, Qt::PreciseTimer, this, [this, guarded, bar, log, pause, cancel] {
        if (!guarded) {
            // Only the window's end takes the dialog first; the run it was
            // to show is given up.
            m_document.reset();
            m_context.endBusy(Busy::DocumentOcr);
            return;
        }
        if (bar) {
            bar->setValue(0);
            bar->setFormat(uiTranslate(QStringLiteral("%p% · анализ текстовых блоков")));
        }
        appendOcrLog(log, uiTranslate(QStringLiteral("• Запуск OCR документа")), true);
        // Comes back only when the whole run is over, after nested event loops in which the dialog
        // may have been deleted; hence the second check of `guarded`.
        runOcrDocument(bar, log, pause, cancel);
        if (!guarded)
            return;
        if (pause)
            pause->setEnabled(false);
        if (cancel) {
            cancel->setText(uiTranslate(QStringLiteral("Закрыть")));
            cancel->setEnabled(true);
        }
    });
}

// Recognition writes into a working copy, never into the open document, which receives the results
// only in the merge. Ending before that step therefore leaves the open document without any
// recognised page. All of this runs on the GUI thread, and its waits keep handling events, so
// state read before a wait can be outdated after it.
void DocumentOcrPart::runOcrDocument(QProgressBar *progressBarArg, QListWidget *logArg,
    QPushButton *pauseButtonArg, QPushButton *cancelButtonArg)
{
    // The dialog may go away while the run waits; every use checks.
    QPointer<QProgressBar> bar(progressBarArg);
    QPointer<QListWidget> log(logArg);
    QPointer<QPushButton> pauseButton(pauseButtonArg);
    QPointer<QPushButton> cancelButton(cancelButtonArg);
    QPointer<QLabel> stageLabel;
    if (bar)
        stageLabel = bar->window()->findChild<QLabel *>(QStringLiteral("OcrStage"));

    std::shared_ptr<PdfDocument> document = m_document;
    m_context.commands().setEnabled("ocr", false);
    // Every way out, an exception too, gives the window back.
    const auto endOfRun = qScopeGuard([this, &document] {
        // The guard is declared before the copy and the job, so when an exception unwinds the
        // function those are destroyed first and the window stops being busy last. `document` is
        // declared earlier still, which keeps the captured reference valid here.
        m_document.reset();
        document.reset();
        m_context.commands().setEnabled("ocr", true);
        m_context.endBusy(WindowContext::Busy::DocumentOcr);
    });

    if (!document || !document->isOpen())
        return;
    // Edits not yet written would be lost under the recognised copy.
    if (document.get() == &m_context.document() && !m_context.commitBlockEdits())
        return;
    // Taken after the commit, so those edits belong to the starting state, and before the copy, so
    // an edit made while the copy is prepared already differs from it.
    const PdfDocument::Revision start = document->revision();

    // --- The working copy.
    if (bar) {
        // A range of 0 to 0 makes the bar show activity without a percentage; the real range
        // returns once the copy is ready.
        bar->setRange(0, 0);
        bar->setFormat(tr8("Подготовка копии документа"));
    }
    bool copyCancelled = false;
    QMetaObject::Connection copyCancel;
    if (cancelButton)
        copyCancel = connect(cancelButton, &QPushButton::clicked, this, [&] {
            // The copying itself cannot be interrupted. The click only sets the flag, which is
            // looked at after the wait.
            copyCancelled = true;
            if (cancelButton)
                cancelButton->setEnabled(false);
        });
    std::shared_ptr<PdfDocument> copy
        = waitInEventLoop(QtConcurrent::run([document]() -> std::shared_ptr<PdfDocument> {
              try {
                  return document->workingCopy();
              } catch (...) {
                  // A thrown error becomes an empty pointer, so a failed copy and an empty one
                  // take the same way out below.
                  return {};
              }
          }));
    // The handler writes to a local of this function, while its context object, the part, lives
    // on. It also must not answer clicks meant for recognition. If no button existed, the
    // connection is empty and this does nothing.
    disconnect(copyCancel);
    if (bar) {
        bar->setRange(0, 100);
        bar->setValue(0);
    }
    if (copyCancelled || !copy) {
        // A cancel wins over a failed copy, so the user reads that the run was cancelled and not
        // that it went wrong.
        const QString message = copyCancelled
            ? tr8("OCR отменён; документ не изменён")
            : tr8("Не удалось подготовить документ. Прежние изменения сохранены.");
        if (bar)
            bar->setFormat(message);
        appendOcrLog(log, message, true);
        releaseInBackground(std::move(copy));
        return;
    }

    // --- Recognition of the pages.
    const int pages = copy->pageCount();
    QSettings settings;
    DocumentOcrSettings pageSettings;
    pageSettings.renderZoom = settings.value(QStringLiteral("ocr/renderZoom"), 0.0).toDouble();
    pageSettings.preferNativeTextLayer
        = settings.value(QStringLiteral("ocr/preferNativeTextLayer"), true).toBool();
    pageSettings.languages
        = settings.value(QStringLiteral("ocr/languages"), QStringLiteral("rus+eng")).toString();
    const quint64 memory = OcrDocumentJob::availableMemory();
    const int idealThreads = QThread::idealThreadCount();
    const int workers = OcrDocumentJob::workerLimit(
        pages, settings.value(QStringLiteral("ocr/maxWorkers"), 0).toInt(), idealThreads, memory);
    pageSettings.workerProgram = qApp->property("qorlOcrWorkerProgram").toString();

    RunTally tally;
    // The tasks use this raw pointer, so `copy` must outlive the job. It is declared first and
    // therefore destroyed after the job, also when an exception is thrown.
    PdfDocument *pageDocument = copy.get();
    auto job = std::make_unique<OcrDocumentJob>(pages, workers,
        [pageDocument, pageSettings](
            int page, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            return recognizeDocumentPage(*pageDocument, pageSettings, page, cancel, progress);
        });
    OcrDocumentJob *runningJob = job.get();
    QEventLoop jobLoop;
    connect(runningJob, &OcrDocumentJob::finished, &jobLoop, &QEventLoop::quit);
    // With the job as context object the handlers run on its thread, and destroying the job
    // disconnects them. That is what allows them to hold references to this function's locals.
    connect(runningJob, &OcrDocumentJob::pageReady, runningJob,
        [&](const OcrPageResult &result) { notePageResult(result, *runningJob, tally, log); });
    QString stageText = tr8("Подготовка");
    connect(runningJob, &OcrDocumentJob::stageProgress, runningJob,
        [&](int page, int, const QString &stage) {
            // Only remembers the text; the label changes with the next overallProgress signal.
            stageText = tr8("Страница %1: %2").arg(page + 1).arg(stage);
        });
    connect(runningJob, &OcrDocumentJob::overallProgress, runningJob,
        [&](int percent, int completed, int total, int active) {
            if (!bar)
                return;
            // Recognition fills the bar to 95 at most, by integer division: 50 percent gives 47
            // and 100 gives 95. The rest is left for the merge.
            bar->setValue(percent * 95 / 100);
            if (stageLabel) {
                // Cancelled is tested before paused, so a job cancelled during a pause is shown as
                // stopping.
                stageLabel->setText(runningJob->isCancelled() ? tr8("остановка")
                        : runningJob->isPaused() ? tr8("пауза после текущих страниц")
                                                 : stageText);
            }
            // `total` selects among the three word forms. arg() replaces only markers with digits,
            // so %p stays for the progress bar to fill in.
            bar->setFormat(uiCounted(QStringLiteral("%p% · %1 / %2 страница · в работе: %3|"
                                                    "%p% · %1 / %2 страницы · в работе: %3|"
                                                    "%p% · %1 / %2 страниц · в работе: %3"),
                total)
                               .arg(completed)
                               .arg(total)
                               .arg(active));
        });
    if (pauseButton) {
        pauseButton->setEnabled(true);
        connect(pauseButton, &QPushButton::clicked, runningJob, [&] {
            // The button then names the opposite action. Pages already in work are finished first,
            // as the stage text says.
            runningJob->setPaused(!runningJob->isPaused());
            if (pauseButton)
                pauseButton->setText(runningJob->isPaused() ? tr8("Продолжить") : tr8("Пауза"));
        });
    }
    if (cancelButton) {
        connect(cancelButton, &QPushButton::clicked, runningJob, [&] {
            if (cancelButton)
                cancelButton->setEnabled(false);
            if (pauseButton)
                pauseButton->setEnabled(false);
            // Cancelling here ends recognition only. Pages already written to the copy still go
            // through the merge, unlike with the later cancel.
            runningJob->cancel();
        });
    }
    appendOcrLog(
        log, tr8("Параллельных страниц: %1 (с учётом процессора и памяти)").arg(workers), false);
    // Started from inside jobLoop: if start() ran before exec() and finished at once, the quit
    // would be lost and the loop would never end.
    QTimer::singleShot(0, runningJob, &OcrDocumentJob::start);
    jobLoop.exec();

    if (pauseButton)
        pauseButton->setEnabled(false);
    if (cancelButton)
        cancelButton->setEnabled(false);
    if (bar)
        bar->setFormat(tr8("%p% · обновление документа"));
    // Passed to the merge by reference, so a click handled in its nested event loop is seen there
    // as soon as the current round ends.
    bool mergeCancelled = false;
    QMetaObject::Connection mergeCancel;
    if (cancelButton) {
        mergeCancel
            = connect(cancelButton, &QPushButton::clicked, this, [&] { mergeCancelled = true; });
        // From here a cancel discards the results altogether. The handler connected for
        // recognition is still attached, so a click also reaches the finished job.
        cancelButton->setEnabled(true);
    }

    // --- The merge into the open document.
    int addedPages = 0;
    QList<int> changedPages;
    if (!tally.stop && !tally.written.isEmpty()) {
        const MergeOutcome outcome
            = mergeRecognisedPages(document, copy, tally.written, start, bar, mergeCancelled);
        if (outcome.failed) {
            // Counting a failed merge as an error as well makes the bar and the status line report
            // it, not just the headline.
            ++tally.errors;
            tally.stop = true;
        }
        // A cancelled merge returns an empty outcome, so the count stays 0 and no page is listed
        // as changed.
        addedPages = outcome.addedPages;
        changedPages = outcome.changedPages;
        if (!changedPages.isEmpty()) {
            QStringList numbers;
            for (int page : changedPages)
                numbers << QString::number(page + 1);
            appendOcrLog(log,
                tr8("Изменённые во время OCR страницы пропущены: %1. Их можно распознать "
                    "повторно.")
                    .arg(numbers.join(QStringLiteral(", "))),
                false);
        }
    }

    // --- The end of the run.
    const bool jobCancelled = runningJob->isCancelled();
    // The job waits for its tasks; only then may the copy they wrote go.
    job.reset();
    releaseInBackground(std::move(copy));
    m_context.documentModified();

    // The order of the tests sets the priority. After three errors in a row the job is cancelled
    // too, yet the headline speaks of errors, because that test comes before jobCancelled.
    QString headline;
    if (mergeCancelled)
        headline = tr8("OCR остановлен; результаты не применены, ваши правки сохранены");
    else if (tally.stop)
        headline = tr8("Ошибка записи OCR; документ оставлен без изменений");
    else if (tally.errors > 0)
        headline = tr8("OCR завершён с ошибками; готовые страницы сохранены, проблемные пропущены");
    else if (jobCancelled)
        headline = tr8("OCR остановлен; готовые страницы сохранены в документе");
    else if (changedPages.isEmpty())
        headline = tr8("OCR завершён");
    else
        headline = tr8("OCR завершён; изменённые страницы пропущены");
    if (bar) {
        // A cancelled run leaves the bar where recognition stopped.
        if (!jobCancelled)
            bar->setValue(100);
        bar->setFormat(tally.errors > 0  ? tr8("Ошибка OCR")
                : jobCancelled           ? tr8("OCR остановлен")
                : changedPages.isEmpty() ? tr8("OCR завершён")
                                         : tr8("Пропущены изменённые страницы"));
    }
    if (stageLabel)
        stageLabel->setText(headline);
    // Skipped pages are those with a text layer of their own plus those changed during the run: 2
    // and 1 are reported as 3. Pages without text are counted apart.
    appendOcrLog(log,
        tr8("%1. Добавлено страниц %2, пропущено %3, без текста %4, ошибок %5")
            .arg(headline)
            .arg(addedPages)
            .arg(tally.ownText + int(changedPages.size()))
            .arg(tally.withoutText)
            .arg(tally.errors),
        true);
    m_context.showStatus(tally.errors > 0
            ? headline
            : uiCounted(QStringLiteral("OCR документа: распознана %1 страница, пропущено %2|"
                                       "OCR документа: распознано %1 страницы, пропущено %2|"
                                       "OCR документа: распознано %1 страниц, пропущено %2"),
                addedPages)
                  .arg(addedPages)
                  .arg(int(changedPages.size()) + tally.ownText));
    // The dialog stays open and its button becomes the closing one. Without this, that click would
    // write to mergeCancelled after the function has returned.
    disconnect(mergeCancel);
}
