// Whole-document recognition in the window against stand-in worker
// programs: pages that show text are skipped (or not, by the setting), a
// page changed during the run is left out, a worker that always fails stops
// the run after three errors, edits that cannot be committed keep the run
// from starting, a cancel keeps the pages written; and the progress dialog:
// its place, Pause, refusing to close during the run, one dialog at a time.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/documentocrpart.h"
#include "mainwindow/parts/searchpart.h"
#include "ocr/ocrprocessprotocol.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/ocr/ocrtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "view/pdfview.h"
#include "view/searchhits.h"

#include <QSemaphore>
#include <QThreadPool>
#include <QtTest>
#include <QtWidgets>
#include <memory>

namespace {

// Runs real MainWindow instances through whole-document recognition, with shell scripts in place
// of the recognition program, and checks the dialog, the status line and the text found in a saved
// copy. Files in one temporary folder connect test and script: a hold file makes a worker wait, a
// started file tells the test that it does. runToEnd() starts the run and turns the event loop
// until it ends, so steps meant for the middle of a run are registered with when() before that
// call. They note what they see in locals, which are checked once the run is over. Settings and
// marker files are cleared before each test, because both would otherwise carry over.
const QString kHeadlineDone = QStringLiteral("OCR завершён");
const QString kHeadlineChanged = QStringLiteral("OCR завершён; изменённые страницы пропущены");
const QString kHeadlineErrors
    = QStringLiteral("OCR завершён с ошибками; готовые страницы сохранены, проблемные пропущены");
// Compared with QProgressBar::format(), which returns the pattern itself, so "%p%" stays
// unreplaced here.
const QString kMerging = QStringLiteral("%p% · обновление документа");
// The bar's text once a merge has to be repeated; the retry test uses it to tell the second merge
// from the first.
const QString kMergingAgain = QStringLiteral("Сохранение ваших правок и результатов OCR");

// Keeps the global pool's tasks waiting: the pool gets one thread and a task
// that holds it until opened. The run's merge is a pool task, so it waits
// while the test acts in the run's own event loop. Painting a large area
// also waits for the pool, so the windows stay hidden meanwhile.
// Clicks a button the moment it is enabled while `ready` holds.
class ClickWhenEnabled : public QObject
{
public:
    bool clicked = false;
    // Call it before the button is enabled: `ready` is asked only at the moment of an enabling, so
    // a button already enabled gets no click until it is disabled and enabled again.
    void watch(QAbstractButton *watched, std::function<bool()> when)
    {
        button = watched;
        ready = std::move(when);
        button->installEventFilter(this);
    }

protected:
    // Qt delivers EnabledChange from within setEnabled(), so the click lands before the code that
    // enabled the button goes on. The same event arrives on disabling, hence the isEnabled() test.
    // Returning false lets the button handle the event as usual.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == button && event->type() == QEvent::EnabledChange && !clicked
            && button->isEnabled() && ready()) {
            // Set before the click, since the click's handlers may change the enabled state and
            // come back into this filter.
            clicked = true;
            button->click();
        }
        return false;
    }

private:
    QPointer<QAbstractButton> button;
    std::function<bool()> ready;
};

// With a single pool thread taken by a waiting task, whatever is queued later stays in line behind
// it, in order. close() and open() can be repeated during a gate's life; the destructor leaves the
// pool open and with its former thread count.
class PoolGate
{
public:
    explicit PoolGate(const QList<QWidget *> &windows)
        : saved(QThreadPool::globalInstance()->maxThreadCount())
    {
        for (QWidget *window : windows)
            window->hide();
        // A second thread would run the merge beside the holding task, and the gate would hold
        // nothing back.
        QThreadPool::globalInstance()->setMaxThreadCount(1);
        close();
    }
    // Opening comes first: a holder left waiting would keep its thread for good, and the pool
    // could not finish when the application ends.
    ~PoolGate()
    {
        open();
        QThreadPool::globalInstance()->setMaxThreadCount(saved);
    }
    // An earlier holder is let go first, so closing twice leaves no task stuck. Each closing has
    // its own semaphore, so a release meant for the old holder cannot let the new one through. The
    // task keeps its own shared pointer because open() drops the gate's while the pool thread may
    // still be inside acquire().
    void close()
    {
        open();
        gate = std::make_shared<QSemaphore>();
        QThreadPool::globalInstance()->start([held = gate] { held->acquire(); });
    }
    // Does nothing when the gate is open already, so close(), openAndRun() and the destructor can
    // call it without asking.
    void open()
    {
        if (gate)
            gate->release();
        gate.reset();
    }
    // Opens the gate and waits until `task`, queued behind whatever waited
    // at it, has run.
    bool openAndRun(std::function<void()> task)
    {
        // Shared with the task, since after a timeout this function returns while the task may
        // still be queued or running and will release the semaphore later.
        auto done = std::make_shared<QSemaphore>();
        QThreadPool::globalInstance()->start([task, done] {
            task();
            done->release();
        });
        open();
        // Blocks the calling thread for up to 20 seconds and gives false on timeout. Called from
        // the GUI thread, this keeps its event loop still, so a merge result posted to the window
        // is handled only after `task` has run.
        return done->tryAcquire(1, 20000);
    }

private:
    int saved;
    std::shared_ptr<QSemaphore> gate;
};

} // namespace

// All tests share one temporary folder and the application's worker property. Each test therefore
// uses its own file names for copies and output, and each one that needs a worker sets the
// property itself.
class TestDocumentOcr : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // A worker program: /bin/sh with `body`; "$D" names the test folder,
    // "$3" is the answer file and "$4" the page index.
    QString worker(const QString &name, const QByteArray &body)
    {
        return testsupport::shellProgram(dir.filePath(name), dir.path(), body);
    }

    // Answers "Скан N" for every page; while "$D/hold" (or "$D/hold-N" for
    // page N) exists a started worker says so and waits.
    void useAnsweringWorker()
    {
        // Writes one ready answer per page of the six-page fixtures, so the script only has to
        // copy a file. File names count from zero and texts from one: answer-0.json holds "Скан1",
        // answer-5.json holds "Скан6".
        for (int page = 0; page < 6; ++page) {
            const TextBlock block = ocrtest::block(
                { ocrtest::line(QStringLiteral("Скан%1").arg(page + 1), QRectF(20, 60, 120, 16)) });
            QFile f(dir.filePath(QStringLiteral("answer-%1.json").arg(page)));
            // A failing QVERIFY returns from this helper only; the failure is recorded, but the
            // calling test goes on.
            QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(OcrProcessProtocol::resultJson(page, { block }));
        }
        // The started mark is written only when a hold file is found, and before the waiting
        // begins. Seeing started-0 thus means that page 0 had not been answered when the mark
        // appeared, and a page that was never held leaves no mark. The loop looks again every 0.05
        // s, so removing the file is enough to let the worker continue.
        qApp->setProperty("qorlOcrWorkerProgram",
            worker(QStringLiteral("answering"),
                "P=\"$4\"\n"
                "held() { [ -f \"$D/hold\" ] || [ -f \"$D/hold-$P\" ]; }\n"
                "if held; then touch \"$D/started-$4\"; while held; do sleep 0.05; done; fi\n"
                "cp \"$D/answer-$4.json\" \"$3\""));
    }

    // Switches the file that holds every page; the hold-N files are left alone. Turn it on before
    // the run starts, or the first worker may answer before it sees the file.
    void hold(bool on)
    {
        const QString path = dir.filePath(QStringLiteral("hold"));
        if (on) {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
        } else {
            QFile::remove(path);
        }
    }

    // Runs `step` once `ready` holds, checked on every turn of whichever
    // event loop runs: the run waits in its own loops, so steps during the
    // run are taken there.
    void when(std::function<bool()> ready, std::function<void()> step)
    {
        // Polls every 20 ms and runs `step` once. Both functions are copied, but what they capture
        // by reference is not, so those locals must live until the step has run. Several waits may
        // be pending together; each has its own timer.
        auto *timer = new QTimer(this);
        timer->setInterval(20);
        connect(timer, &QTimer::timeout, this, [timer, ready, step] {
            if (!ready())
                return;
            // Stopped before the step, because a step can turn an event loop of its own and the
            // timer would then run it a second time. The deletion is deferred since the timer is
            // still emitting its signal here.
            timer->stop();
            timer->deleteLater();
            step();
        });
        timer->start();
    }

    // True only for a page whose worker met a hold file; without one this never becomes true and a
    // when() waiting on it does not fire.
    bool started(int page) const
    {
        return QFile::exists(dir.filePath(QStringLiteral("started-%1").arg(page)));
    }

    // Null while the window has no progress dialog, which tests also use to check that none was
    // opened.
    static OcrProgressDialog *dialogOf(MainWindow &window)
    {
        return window.findChild<OcrProgressDialog *>();
    }

    // Lines in list order, so last() is the newest one; after a run that is the summary with the
    // page counts.
    static QStringList logLines(OcrProgressDialog *dialog)
    {
        QStringList lines;
        for (int row = 0; row < dialog->logList()->count(); ++row)
            lines << dialog->logList()->item(row)->text();
        return lines;
    }

    // Starts a run on the window's document and waits for its end.
    static OcrProgressDialog *runToEnd(MainWindow &window)
    {
        // Gives nullptr if no dialog appeared, if the run had not begun when the call returned, or
        // if it was still going after 40 seconds. Otherwise the dialog is left open with its final
        // texts; the window keeps owning it.
        window.documentOcr()->showOcrProgressDialog();
        OcrProgressDialog *dialog = dialogOf(window);
        if (!dialog || !window.documentOcrRunning)
            return nullptr;
        if (!QTest::qWaitFor([&] { return !window.documentOcrRunning; }, 40000))
            return nullptr;
        return dialog;
    }

    // The text pdftotext finds on each page of the window's document.
    QStringList savedPageTexts(MainWindow &window, const QString &name)
    {
        // Saves a copy and reads it with an outside tool, so the checks see what was really
        // written rather than the window's own state. The list counts pages from zero while
        // pageText() counts from one. A failed save gives an empty list, which is why callers
        // check the size or a known page's text first.
        const QString path = dir.filePath(name);
        if (!window.currentDocument->saveCopy(path))
            return {};
        QStringList texts;
        for (int page = 1; page <= window.currentDocument->pageCount(); ++page)
            texts << windowtest::pageText(path, page);
        return texts;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        windowtest::prepareApplication();
    }

    // Runs before every test and every data row. A started-0 left by an earlier test would set off
    // the next test's step at once, before its own worker had started, and a leftover hold file
    // would stall a run that expects none. A changed worker count or text-layer setting would also
    // last into the next test.
    void init()
    {
        QSettings().clear();
        const QStringList marks = QDir(dir.path()).entryList({ "hold*", "started-*" }, QDir::Files);
        for (const QString &mark : marks)
            QVERIFY(QFile::remove(dir.filePath(mark)));
    }

    void pagesWithTextAreSkippedByTheSetting_data()
    {
        QTest::addColumn<bool>("preferNative");
        QTest::addColumn<int>("recognised");
        QTest::addColumn<int>("skipped");
        QTest::addColumn<QString>("status");
        // Both rows add up to the fixture's six pages, 4 + 2 and 6 + 0. The counts also cover two
        // Russian plural forms: "4 страницы" and "6 страниц".
        QTest::newRow("pages with text skipped")
            << true << 4 << 2
            << QStringLiteral("OCR документа: распознано 4 страницы, пропущено 2");
        QTest::newRow("setting off")
            << false << 6 << 0
            << QStringLiteral("OCR документа: распознано 6 страниц, пропущено 0");
    }

    void pagesWithTextAreSkippedByTheSetting()
    {
        QFETCH(bool, preferNative);
        QFETCH(int, recognised);
        QFETCH(int, skipped);
        useAnsweringWorker();
        // Written before the window is built, so the test does not depend on when the settings are
        // read.
        QSettings().setValue("ocr/preferNativeTextLayer", preferNative);
        QSettings().setValue("ocr/maxWorkers", 2);
        MainWindow window;
        const QString original = windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-mixed.pdf"), QStringLiteral("mixed.pdf"));
        QVERIFY(!original.isEmpty());
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);

        QCOMPARE(dialog->stageLabel()->text(), kHeadlineDone);
        QCOMPARE(dialog->progressBar()->value(), 100);
        QCOMPARE(logLines(dialog).last(),
            QStringLiteral("%1. Добавлено страниц %2, пропущено %3, без текста 0, ошибок 0")
                .arg(kHeadlineDone)
                .arg(recognised)
                .arg(skipped));
        QFETCH(QString, status);
        QCOMPARE(window.chrome().statusLabel->text(), status);
        QVERIFY(window.currentDocument->isModified());

        // Text pages are the second and the fifth.
        const QStringList texts = savedPageTexts(window, QStringLiteral("mixed-out.pdf"));
        QCOMPARE(texts.size(), 6);
        // The page's own text must survive in both rows. With the setting off the recognised text
        // is added beside it, so "Скан" is found exactly when preferNative is false.
        for (int page : { 1, 4 }) {
            const QString before = windowtest::pageText(original, page + 1);
            QVERIFY(!before.isEmpty());
            QVERIFY2(texts.at(page).contains(before), qPrintable(texts.at(page)));
            QCOMPARE(texts.at(page).contains(QStringLiteral("Скан")), !preferNative);
        }
        // Pages without text are compared whole, which also shows that each answer went to its own
        // page and was written once.
        for (int page : { 0, 2, 3, 5 })
            QCOMPARE(texts.at(page), QStringLiteral("Скан%1").arg(page + 1));
    }

    void pageChangedDuringTheRunIsLeftOut()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 2);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("rotated.pdf"))
                     .isEmpty());
        hold(true);
        // Noted here and checked after the run: a QVERIFY inside the step would leave only the
        // lambda, and hold(false) would then be skipped.
        bool rotated = false;
        when([this] { return started(0); },
            [&] {
                // Index 2 is the page the log calls 3. Workers are still held at this point, so
                // the change falls inside the run and before its merge.
                rotated = window.currentDocument->rotatePage(2, 90);
                hold(false);
            });
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        QVERIFY(rotated);

        QCOMPARE(dialog->stageLabel()->text(), kHeadlineChanged);
        QCOMPARE(dialog->progressBar()->format(), QStringLiteral("Пропущены изменённые страницы"));
        QVERIFY(logLines(dialog).contains(QStringLiteral(
            "Изменённые во время OCR страницы пропущены: 3. Их можно распознать повторно.")));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("OCR документа: распознано 5 страниц, пропущено 1"));
        const QStringList texts = savedPageTexts(window, QStringLiteral("rotated-out.pdf"));
        QCOMPARE(texts.size(), 6);
        for (int page = 0; page < 6; ++page)
            QCOMPARE(
                texts.at(page), page == 2 ? QString() : QStringLiteral("Скан%1").arg(page + 1));
        // The rotation itself stays.
        QCOMPARE(window.currentDocument->pageSize(2).toSize(),
            window.currentDocument->pageSize(0).toSize().transposed());
    }

    void workerThatAlwaysFailsStopsAfterThreeErrors()
    {
        qApp->setProperty("qorlOcrWorkerProgram",
            worker(QStringLiteral("failing"), "echo 'распознавание не удалось' >&2\nexit 3"));
        // One worker, so that failures come one after another; with more, another page could
        // already be in work when the third error stops the run.
        QSettings().setValue("ocr/maxWorkers", 1);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("failing.pdf"))
                     .isEmpty());
        // Taken before the run to show that a run without a single recognised page does not touch
        // the document at all.
        const quint64 revision = window.currentDocument->revision().document;
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);

        const QStringList lines = logLines(dialog);
        const QString stopLine = QStringLiteral(
            "Три ошибки OCR подряд: распознавание остановлено. Готовые страницы будут сохранены.");
        QCOMPARE(lines.count(stopLine), 1);
        // The stop line comes before the third page's line; no page after it.
        const int stopAt = int(lines.indexOf(stopLine));
        QVERIFY(lines.at(stopAt + 1).startsWith(QStringLiteral("Страница 3: ")));
        // Matches the line of any page, failed or recognised, so three matches mean that pages 4
        // to 6 were never reported.
        QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^Страница \\d: "))).size(), 3);
        QCOMPARE(dialog->stageLabel()->text(), kHeadlineErrors);
        QCOMPARE(dialog->progressBar()->format(), QStringLiteral("Ошибка OCR"));
        QCOMPARE(lines.last(),
            QStringLiteral("%1. Добавлено страниц 0, пропущено 0, без текста 0, ошибок 3")
                .arg(kHeadlineErrors));
        QCOMPARE(window.chrome().statusLabel->text(), kHeadlineErrors);
        QCOMPARE(window.currentDocument->revision().document, revision);
        QVERIFY(!window.currentDocument->isModified());
    }

    // Block edits made while the run works are written into the document
    // before the recognised copy replaces its content.
    void editsMadeDuringTheRunAreKept()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 1);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-mixed.pdf"), QStringLiteral("edited.pdf"))
                     .isEmpty());
        hold(true);
        QString deleted;
        when([this] { return started(0); },
            [&] {
                // Index 1 is a page with its own text, which the default setting skips, so a later
                // absence of the deleted text comes from the edit and not from recognition.
                if (window.loadNativeTextLayerForPage(1, false)
                    && !window.view->ocrBlocks.empty()) {
                    // Copied before the deletion, as the block is gone afterwards. If loading
                    // fails the string stays empty, yet the hold is still lifted, so the test
                    // fails on its check instead of waiting out the timeout.
                    deleted = window.view->ocrBlocks.front().lines.front().text;
                    window.view->selectOcrBlock(0, false);
                    window.view->deleteSelectedOcrBlocks();
                }
                hold(false);
            });
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        QVERIFY(!deleted.isEmpty());
        QCOMPARE(dialog->stageLabel()->text(), kHeadlineDone);
        // The pending deletion was committed along the way. The page texts below then show both
        // results in one file: the edit on page 2, recognition on pages 1 and 6.
        QVERIFY(!window.view->ocrBlocksDirty);
        const QStringList texts = savedPageTexts(window, QStringLiteral("edited-out.pdf"));
        QCOMPARE(texts.size(), 6);
        QVERIFY2(!texts.at(1).contains(deleted), qPrintable(texts.at(1)));
        QCOMPARE(texts.at(0), QStringLiteral("Скан1"));
        QCOMPARE(texts.at(5), QStringLiteral("Скан6"));
    }

    void editsThatCannotBeCommittedKeepTheRunFromStarting()
    {
        // A working program is in place, so the refusal checked below cannot come from a missing
        // worker.
        useAnsweringWorker();
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("five-sheets.pdf"), QStringLiteral("sheets.pdf"))
                     .isEmpty());
        windowtest::holdUncommittableEdits(window, 0);
        window.documentOcr()->showOcrProgressDialog();
        QVERIFY(!dialogOf(window));
        QVERIFY(!window.documentOcrRunning);
        // The refusal comes early enough that no document is left attached to the run. The edits
        // themselves must stay pending, as the last check of this test shows, so that the user
        // loses nothing.
        QVERIFY(!window.documentOcr()->document());
        QVERIFY(!prompts.asked.empty());
        QVERIFY(windowtest::isCommitWarning(prompts.asked.back().text));
        QVERIFY(window.view->ocrBlocksDirty);
    }

    // The dialog on its own: its corner in the host, following it, the log
    // opening upward, and no closing while the run lasts.
    void dialogPlaceAndClosing()
    {
        QWidget host;
        host.resize(620, 460);
        host.move(40, 30);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The dialog asks this flag through its callback, so changing the variable switches it
        // between running and finished without a real run.
        bool running = true;
        // Guarded, because the dialog deletes itself when it closes and the test ends by waiting
        // for that.
        QPointer<OcrProgressDialog> dialog = new OcrProgressDialog(&host, [&running] { return running; }, {});
        dialog->adjustSize();
        dialog->show();
        dialog->anchor();
        // The corner lies 12 px inside the part of the host that is on the screen.
        // QRect::bottomRight() is the last pixel inside: a visible area at (40, 30) of 620 x 460
        // ends at (659, 489), so the dialog's frame should end at (647, 477). frameGeometry()
        // counts the same way.
        const auto expectedCorner = [&] {
            const QRect area = QRect(host.mapToGlobal(QPoint(0, 0)), host.size())
                                   .intersected(host.screen()->availableGeometry());
            return area.bottomRight() - QPoint(12, 12);
        };
        // Retried, since the window system may apply moves and sizes some time after the call.
        QTRY_COMPARE(dialog->frameGeometry().bottomRight(), expectedCorner());
        host.move(90, 60);
        QTRY_COMPARE(dialog->frameGeometry().bottomRight(), expectedCorner());
        host.resize(560, 420);
        QTRY_COMPARE(dialog->frameGeometry().bottomRight(), expectedCorner());
        const int bottom = dialog->frameGeometry().bottom();
        QVERIFY(dialog->logList()->isHidden());
        dialog->detailsButton()->click();
        QVERIFY(dialog->logList()->isVisible());
        QVERIFY(dialog->logList()->height() <= 120);
        // The bottom edge stays where it was, so the added height of the log goes upward and the
        // dialog does not leave its corner.
        QCOMPARE(dialog->frameGeometry().bottom(), bottom);
        // A host smaller than the dialog: its top-left corner 12 px inside.
        host.resize(200, 100);
        QTRY_COMPARE(
            dialog->frameGeometry().topLeft(), host.mapToGlobal(QPoint(0, 0)) + QPoint(12, 12));

        // close() returns false when the close event is refused. Escape and the button are tried
        // as well, because each reaches the dialog by another way.
        QVERIFY(!dialog->close());
        QTest::keyClick(dialog, Qt::Key_Escape);
        dialog->cancelButton()->click();
        QVERIFY(dialog && dialog->isVisible());
        running = false;
        dialog->cancelButton()->click();
        // Retried because the deletion takes place on a later turn of the event loop, not inside
        // the click.
        QTRY_VERIFY(!dialog);
    }

    // During the run: closing is refused, a second start raises the same
    // dialog; afterwards "Закрыть" deletes it.
    void dialogDuringAndAfterTheRun()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 1);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("dialog.pdf"))
                     .isEmpty());
        hold(true);
        // Starting values are the opposite of what is expected, so a step that never ran makes the
        // checks fail.
        bool closed = true, visible = false;
        int dialogs = 0;
        QString cancelText;
        when([this] { return started(0); },
            [&] {
                OcrProgressDialog *open = dialogOf(window);
                closed = open->close();
                QTest::keyClick(open, Qt::Key_Escape);
                visible = open->isVisible();
                cancelText = open->cancelButton()->text();
                // Asked for from inside the running run; the count taken next must still be one.
                window.documentOcr()->showOcrProgressDialog();
                dialogs = int(window.findChildren<OcrProgressDialog *>().size());
                hold(false);
            });
        QPointer<OcrProgressDialog> dialog = runToEnd(window);
        QVERIFY(dialog);
        // init() cleared the settings, so the languages shown are the default ones.
        QCOMPARE(dialog->findChild<QLabel *>("DialogSubtitle")->text(),
            QStringLiteral("dialog.pdf\n6 страниц · русский + английский"));
        QVERIFY(!closed);
        QVERIFY(visible);
        QCOMPARE(cancelText, QStringLiteral("Отмена"));
        QCOMPARE(dialogs, 1);

        QCOMPARE(dialog->stageLabel()->text(), kHeadlineDone);
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Закрыть"));
        QVERIFY(dialog->cancelButton()->isEnabled());
        QVERIFY(!dialog->pauseButton()->isEnabled());
        // The finished run's dialog is raised rather than a new run started.
        window.documentOcr()->showOcrProgressDialog();
        QVERIFY(!window.documentOcrRunning);
        QCOMPARE(window.findChildren<OcrProgressDialog *>().size(), 1);
        dialog->cancelButton()->click();
        QTRY_VERIFY(!dialog);
    }

    void cancelKeepsWrittenPages()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 1);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("cancel.pdf"))
                     .isEmpty());
        {
            // Only index 1 is held: page 0 is answered without waiting, and the single worker then
            // stops at the second page. The file is not removed during the test, so the run can
            // end only if the cancel also ends the waiting worker.
            QFile second(dir.filePath(QStringLiteral("hold-1")));
            QVERIFY(second.open(QIODevice::WriteOnly));
        }
        // Cancel while the second page runs: the first stays written.
        when([this] { return started(1); }, [&] { dialogOf(window)->cancelButton()->click(); });
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->stageLabel()->text(),
            QStringLiteral("OCR остановлен; готовые страницы сохранены в документе"));
        QCOMPARE(dialog->progressBar()->format(), QStringLiteral("OCR остановлен"));
        // The bar must not jump to full for a run that was cut short.
        QVERIFY(dialog->progressBar()->value() < 100);
        const QStringList texts = savedPageTexts(window, QStringLiteral("cancel-out.pdf"));
        // value() gives an empty string for a missing page, so the empty second page proves
        // nothing alone; this line shows that the copy was saved and read.
        QCOMPARE(texts.value(0), QStringLiteral("Скан1"));
        QCOMPARE(texts.value(1), QString());
    }

    // A cancel after the pages are done drops the merge: nothing is adopted
    // and the document is left as it was. Cancel is clicked the moment it
    // is enabled again for the merge.
    void cancelDuringTheMergeAdoptsNothing()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 2);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("merge-cancel.pdf"))
                     .isEmpty());
        const quint64 revision = window.currentDocument->revision().document;
        // Declared before the run and kept until the test returns, as the button's event filter
        // points to it.
        ClickWhenEnabled clicker;
        hold(true);
        // The button exists only once the run has opened its dialog. Pages are held until the
        // filter is in place, so the merge cannot begin unseen.
        when([&] { return dialogOf(window) != nullptr; },
            [&] {
                OcrProgressDialog *open = dialogOf(window);
                // The bar's text picks out the merge; Cancel being enabled at another stage of the
                // run is not taken for it.
                clicker.watch(open->cancelButton(),
                    [open] { return open->progressBar()->format() == kMerging; });
                hold(false);
            });
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        // Shows that the cancel really came during the merge, and not that the run stopped for
        // another reason.
        QVERIFY(clicker.clicked);
        const QString headline
            = QStringLiteral("OCR остановлен; результаты не применены, ваши правки сохранены");
        QCOMPARE(dialog->stageLabel()->text(), headline);
        QCOMPARE(dialog->progressBar()->format(), QStringLiteral("OCR остановлен"));
        QCOMPARE(logLines(dialog).last(),
            QStringLiteral("%1. Добавлено страниц 0, пропущено 0, без текста 0, ошибок 0")
                .arg(headline));
        QCOMPARE(window.currentDocument->revision().document, revision);
        QVERIFY(!window.currentDocument->isModified());
        const QStringList texts = savedPageTexts(window, QStringLiteral("merge-cancel-out.pdf"));
        // The scanned fixture has no text of its own, so six empty pages mean that none of the
        // finished answers was written.
        QCOMPARE(texts, QStringList(6, QString()));
    }

    // The document changes again after each merge was worked out: every
    // adoption is refused and the merge runs again, until the document holds
    // still; the pages changed meanwhile are left out.
    void documentChangedWhileMergingIsRetried()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 2);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("retry.pdf"))
                     .isEmpty());
        // Kept as a pointer because the rotations run on the pool's thread, where the window
        // should not be asked for its current document.
        PdfDocument *document = window.currentDocument;
        std::unique_ptr<PoolGate> gate;
        hold(true);
        when([this] { return started(0); },
            [&] {
                // Made inside the run because the dialog has to exist to be hidden. It closes
                // before the workers are let go, so the first merge is sure to queue behind it.
                gate = std::make_unique<PoolGate>(QList<QWidget *>({ dialogOf(window), &window }));
                hold(false);
            });
        // Each round lets the waiting merge run, then changes a page before
        // the window gets its result; the next merge waits at the gate again.
        QList<bool> rounds;
        // Traced: merge 1 runs, page index 2 is rotated, and the gate closes before the event loop
        // turns again, so merge 2 queues behind it. The next call lets merge 2 run and rotates
        // index 4, but leaves the gate open, so merge 3 meets a quiet document. Two changed pages
        // of six leave four recognised.
        const auto changeAfterMerge = [&](int page, bool closeAgain) {
            rounds << gate->openAndRun([document, page] { document->rotatePage(page, 90); });
            if (closeAgain)
                gate->close();
        };
        const auto format = [&] {
            OcrProgressDialog *open = dialogOf(window);
            return open ? open->progressBar()->format() : QString();
        };
        when([&] { return format() == kMerging; }, [&] { changeAfterMerge(2, true); });
        when([&] { return rounds.size() == 1 && format() == kMergingAgain; },
            [&] { changeAfterMerge(4, false); });
        OcrProgressDialog *dialog = runToEnd(window);
        // Gives the pool its former thread count before the checks, any of which may end the test.
        gate.reset();
        QVERIFY(dialog);
        // Both rounds took place and neither ran into the 20-second limit.
        QCOMPARE(rounds, QList<bool>({ true, true }));

        QCOMPARE(dialog->stageLabel()->text(), kHeadlineChanged);
        QVERIFY(logLines(dialog).contains(QStringLiteral(
            "Изменённые во время OCR страницы пропущены: 3, 5. Их можно распознать повторно.")));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("OCR документа: распознано 4 страницы, пропущено 2"));
        const QStringList texts = savedPageTexts(window, QStringLiteral("retry-out.pdf"));
        QCOMPARE(texts.size(), 6);
        for (int page = 0; page < 6; ++page)
            QCOMPARE(texts.at(page),
                page == 2 || page == 4 ? QString() : QStringLiteral("Скан%1").arg(page + 1));
    }

    // The user switched to another tab: the run's document takes the
    // recognised layer, the view and the other document's search stay.
    void documentNotOnScreenWhenTheRunEnds()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 2);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("away.pdf"))
                     .isEmpty());
        const QString other = testsupport::copyFixture(
            QStringLiteral("dococr-mixed.pdf"), dir.filePath(QStringLiteral("other.pdf")));
        QVERIFY(window.openFile(other));
        PdfDocument *otherDocument = window.currentDocument;
        // Opening the second file made it current; the run has to belong to the first, so that tab
        // is activated again before the start.
        window.activateDocument(0);
        PdfDocument *recognised = window.currentDocument;
        QVERIFY(recognised != otherDocument);
        // A word from the other document's own text, taken from its second page: number 2 for
        // pageText(), index 1 in the view and in the search results.
        const QString word = windowtest::pageText(other, 2).split(QLatin1Char(' ')).first();
        QVERIFY(!word.isEmpty());

        hold(true);
        bool found = false;
        when([this] { return started(0); },
            [&] {
                window.activateDocument(1);
                window.onToggleEditMode();
                window.view->setCurrentPage(1);
                window.searchPart()->hits()->onFindNext(word, false, false, false, false);
                hold(false);
            });
        // The search delivers its hit later, perhaps before and perhaps after the run ends, so it
        // is watched separately and waited for once more below.
        when([&] { return window.searchPart()->hits()->searchIndex >= 0; }, [&] { found = true; });
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->stageLabel()->text(), kHeadlineDone);
        QTRY_VERIFY(found);

        QCOMPARE(window.view->shownDocument(), otherDocument);
        QCOMPARE(window.currentDocument, otherDocument);
        QVERIFY(!window.searchPart()->hits()->searchResults.isEmpty());
        // The current hit still points to the second page, so the end of the run neither cleared
        // nor replaced the search on screen.
        QCOMPARE(window.searchPart()->hits()->searchResults.at(window.searchPart()->hits()->searchIndex).page, 1);
        // Blocks of the recognised document must not appear in a view that shows another one.
        for (const TextBlock &block : window.view->ocrBlocks)
            QVERIFY2(!block.text.contains(QStringLiteral("Скан")), qPrintable(block.text));
        QVERIFY(!otherDocument->isModified());

        QVERIFY(recognised->isModified());
        // Saved through the kept pointer, since savedPageTexts() works on the current document,
        // which is the other one here.
        const QString out = dir.filePath(QStringLiteral("away-out.pdf"));
        QVERIFY(recognised->saveCopy(out));
        for (int page = 0; page < 6; ++page)
            QCOMPARE(windowtest::pageText(out, page + 1), QStringLiteral("Скан%1").arg(page + 1));
    }

    // In edit mode the page on screen shows its recognised blocks right
    // after the adoption; in reading mode no blocks are loaded.
    void pageOnScreenShowsItsBlocksAfterTheRun_data()
    {
        QTest::addColumn<bool>("editMode");
        QTest::newRow("edit mode") << true;
        QTest::newRow("reading mode") << false;
    }

    void pageOnScreenShowsItsBlocksAfterTheRun()
    {
        QFETCH(bool, editMode);
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 2);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("blocks.pdf"))
                     .isEmpty());
        // A page other than the first, so that a reload falling back to page 0 would be noticed.
        window.view->setCurrentPage(3);
        if (editMode)
            window.onToggleEditMode();
        QCOMPARE(window.records().editMode, editMode);
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->stageLabel()->text(), kHeadlineDone);
        QCOMPARE(window.view->currentPage, 3);
        if (!editMode) {
            // Reading mode must not load blocks just because the layer changed; the remaining
            // checks concern edit mode only.
            QVERIFY(window.view->ocrBlocks.empty());
            return;
        }
        QCOMPARE(window.records().ocrPage, 3);
        QCOMPARE(window.view->ocrBlocksPage, 3);
        QVERIFY(!window.view->ocrBlocksDirty);
        // Each prepared answer holds a single block, and index 3 carries "Скан4". The block comes
        // from the adopted layer, so it must not count as an unsaved edit.
        QCOMPARE(window.view->ocrBlocks.size(), size_t(1));
        QCOMPARE(window.view->ocrBlocks.front().text.trimmed(), QStringLiteral("Скан4"));
    }

    void pauseHoldsNewPages()
    {
        useAnsweringWorker();
        QSettings().setValue("ocr/maxWorkers", 1);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, dir, QStringLiteral("dococr-scan.pdf"), QStringLiteral("pause.pdf"))
                     .isEmpty());
        hold(true);
        QString pausedText, stageWhilePaused, formatWhilePaused, formatLater, resumedText;
        when([this] { return started(0); },
            [&] {
                // Paused while page 1 is still in its worker: a pause lets pages in work finish
                // and only keeps new ones from starting.
                QPushButton *pause = dialogOf(window)->pauseButton();
                pause->click();
                pausedText = pause->text();
                hold(false);
            });
        when(
            [&] {
                // The log line for page 1 marks the moment when the worker is free and an unpaused
                // run would take the next page.
                OcrProgressDialog *open = dialogOf(window);
                return open
                    && logLines(open).contains(QStringLiteral("Страница 1: распознано блоков: 1"));
            },
            [&] {
                OcrProgressDialog *open = dialogOf(window);
                stageWhilePaused = open->stageLabel()->text();
                formatWhilePaused = open->progressBar()->format();
                // Time a wrongly started page would need to show.
                QTimer::singleShot(300, this, [&] {
                    OcrProgressDialog *later = dialogOf(window);
                    formatLater = later->progressBar()->format();
                    // Without this the run would stay paused until runToEnd() gives up.
                    later->pauseButton()->click();
                    resumedText = later->pauseButton()->text();
                });
            });
        OcrProgressDialog *dialog = runToEnd(window);
        QVERIFY(dialog);
        QCOMPARE(pausedText, QStringLiteral("Продолжить"));
        QCOMPARE(stageWhilePaused, QStringLiteral("пауза после текущих страниц"));
        QCOMPARE(formatWhilePaused, QStringLiteral("%p% · 1 / 6 страниц · в работе: 0"));
        // Unchanged after 300 ms: still one page done and none in work, so no page was started
        // during the pause.
        QCOMPARE(formatLater, formatWhilePaused);
        QCOMPARE(resumedText, QStringLiteral("Пауза"));
        QCOMPARE(dialog->stageLabel()->text(), kHeadlineDone);
    }

    void withoutDocumentNothingRuns()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Key shortcuts reach only an active window, so the test waits for activation before it
        // sends Ctrl+Shift+O.
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier | Qt::ShiftModifier);
        QPointer<OcrProgressDialog> dialog = dialogOf(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->findChild<QLabel *>("DialogSubtitle")->text(),
            QStringLiteral("Документ не открыт"));
        QCOMPARE(
            dialog->progressBar()->format(), QStringLiteral("Откройте PDF перед запуском OCR"));
        QVERIFY(!window.documentOcrRunning);
        QCOMPARE(dialog->cancelButton()->text(), QStringLiteral("Отмена"));
        // With no run to stop, the same button closes the dialog at once.
        dialog->cancelButton()->click();
        QTRY_VERIFY(!dialog);
        QVERIFY(window.findChild<QAction *>("ocr")->isEnabled());
    }

    void subtitleLanguage_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<QString>("shown");
        QTest::newRow("rus") << "rus"
                             << "русский";
        QTest::newRow("eng") << "eng"
                             << "английский";
        QTest::newRow("both") << "rus+eng"
                              << "русский + английский";
        // A single language other than the two named ones gets the combined name, not its own
        // code.
        QTest::newRow("another single") << "deu"
                                        << "русский + английский";
    }

    void subtitleLanguage()
    {
        QFETCH(QString, setting);
        QFETCH(QString, shown);
        QCOMPARE(OcrProgressDialog::languageName(setting), shown);
    }

    void longLogLinesWrap()
    {
        QWidget host;
        host.resize(600, 400);
        bool running = false;
        // On the stack although it has a parent: declared after the host, it is destroyed first
        // and removes itself from the host's children.
        OcrProgressDialog dialog(&host, [&running] { return running; }, {});
        dialog.detailsButton()->click();
        dialog.show();
        // Six characters sixty times make 360, far more than one row of the log can show.
        appendOcrLog(dialog.logList(), QStringLiteral("слово ").repeated(60), true);
        QListWidget *log = dialog.logList();
        const QSize hint = log->itemDelegate()->sizeHint(
            QStyleOptionViewItem(), log->model()->index(log->count() - 1, 0));
        // The row takes the viewport's width less 24 px and never less than 40: a viewport of 300
        // gives 276. A fixed width makes the text wrap rather than scroll sideways.
        QCOMPARE(hint.width(), std::max(40, log->viewport()->width() - 24));
        // More than two text lines and 12 px besides, so the text has wrapped into several lines
        // and the row has grown with them.
        QVERIFY(hint.height() > 2 * log->fontMetrics().height() + 12);
    }
};

QTEST_MAIN(TestDocumentOcr)
#include "tst_documentocr.moc"
