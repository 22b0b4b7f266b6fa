// Opening off the GUI thread with the busy indication, giving up a slow
// open, and the busy contract: paths asked for while a long command holds
// the window open when it ends.

#include "app/earlyopen.h"
#include "mainwindow/busyoverlay.h"
#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"
#include "view/rendercache.h"

#include <QtTest>
#include <QtWidgets>
#include <atomic>

namespace {

// An opener that waits until the test lets it go (at most 30 s).
struct HeldOpener {
    // The flags are shared so that the worker's function can outlive this object: an open that was
    // given up may still be waiting on the pool when the test's locals are gone.
    std::shared_ptr<std::atomic<bool>> release = std::make_shared<std::atomic<bool>>(false);
    // Starts as true so that a test expecting false also fails when the opener was never run.
    std::shared_ptr<std::atomic<bool>> onGuiThread = std::make_shared<std::atomic<bool>>(true);

    // The returned function copies the shared pointers and the GUI thread's pointer and never
    // refers to this object. It notes which thread it runs on, waits for the release and then
    // really opens the file.
    std::function<bool(PdfDocument &, const QString &)> opener() const
    {
        auto go = release;
        auto gui = onGuiThread;
        QThread *guiThread = qApp->thread();
        return [go, gui, guiThread](PdfDocument &document, const QString &path) {
            *gui = QThread::currentThread() == guiThread;
            QElapsedTimer waited;
            waited.start();
            // Polls every 2 ms. After 30 s it goes on without a release, so a failed test delays
            // the pool but does not block it forever.
            while (!*go && waited.elapsed() < 30000)
                QThread::msleep(2);
            return document.open(path);
        };
    }
};

// Turns the text of a data row into the window's own flag. It returns a reference because the busy
// section must change the real member; a name not listed falls through to operationBusy, as
// "operation" does.
bool &flagNamed(MainWindow &window, const QString &name)
{
    if (name == "ocr")
        return window.ocrBusy;
    if (name == "documentOcr")
        return window.documentOcrRunning;
    return window.operationBusy;
}

} // namespace

class TestOpenBusy : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // Every copy has the same content, so the tests tell documents apart by path alone.
    QString copyOf(const QString &name)
    {
        return testsupport::copyFixture(QStringLiteral("text.pdf"), m_dir.filePath(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        // An empty window's title is compared with this name in givingUpASlowOpen, so it must be
        // set before the windows are built.
        QGuiApplication::setApplicationDisplayName(QStringLiteral("КОРЛ PDF Редактор"));
        qApp->setProperty("uiLanguage", "ru");
    }

    // Runs after each test function. The wait matches the opener's 30 s limit, so a worker left
    // behind by one test does not run on into the next.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(30000); }

    void openingKeepsTheWindowAnswering()
    {
        MainWindow window;
        window.show();
        HeldOpener held;
        window.documentOpener = held.opener();
        auto *overlay = window.findChild<BusyOverlay *>();
        QVERIFY(overlay);
        const QString a = copyOf("a.pdf");
        const QString b = copyOf("b.pdf");

        bool turned = false;
        bool busyMeanwhile = false;
        bool overlayShown = false;
        // The timer is set before openFile but can fire only if openFile runs the event loop while
        // it waits, which is what the turned flag proves. The second request for b must not be
        // queued twice.
        QTimer::singleShot(0, &window, [&] {
            turned = true;
            busyMeanwhile = window.isBusy();
            window.openFile(b);
            window.openFile(b);
        });
        // The overlay appears only after its delay, so the check comes 300 ms later. The release
        // follows in the same callback; without it the open would wait for the 30 s limit.
        QTimer::singleShot(BusyOverlay::kShowDelayMs + 300, &window, [&] {
            overlayShown = overlay->isVisible();
            *held.release = true;
        });
        // The call returns only once the document is open, so the flags set by the timers can be
        // read right after it.
        QVERIFY(window.openFile(a));
        QVERIFY(turned);
        QVERIFY(busyMeanwhile);
        QVERIFY(overlayShown);
        QVERIFY(!*held.onGuiThread);
        QVERIFY(!overlay->isVisible());
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QCOMPARE(window.currentDocument->filePath(), a);
        // The path asked for meanwhile, once, opens on a later turn.
        QVERIFY(window.pendingOpenPaths.isEmpty());
        QTRY_COMPARE(window.openDocuments.size(), size_t(2));
        QCOMPARE(window.currentDocument->filePath(), b);
        QVERIFY(!window.isBusy());
    }

    // The start's first document, opened and its first page drawn on the
    // pool while the window was built: the window takes that document over
    // without opening the file again, and shows the page drawn there
    // instead of drawing it a second time.
    void earlyDocumentAndFirstPageAreTakenOver()
    {
        const QString path = copyOf("early.pdf");
        // Must come before the window is built, because the point is that opening and drawing run
        // alongside the construction.
        EarlyOpen::start(path, &PdfView::renderOpeningPicture);
        MainWindow window;
        int ownOpens = 0;
        // The given function is the fallback, used when the early document cannot be taken. Its
        // counter staying at 0 shows that the file was not opened a second time.
        window.documentOpener
            = EarlyOpen::opener([&ownOpens](PdfDocument &document, const QString &p) {
                  ++ownOpens;
                  return document.open(p);
              });
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(path));
        QCOMPARE(ownOpens, 0);
        QCOMPARE(window.currentDocument->filePath(), path);
        QCOMPARE(window.view->zoom, PdfView::kNaturalZoom);
        QTRY_VERIFY(!window.view->cachedPageLayer(0, PdfRenderLayer::AllContent, false).isNull());
        QCOMPARE(window.view->renderStats().adopted, quint64(1));
        // Page 0 has one start in all, with the picture taken over already accounted for; drawing
        // it again would make this 2.
        QCOMPARE(window.view->renderStats().startedPerPage.value(0), 1);
        QCOMPARE(window.view->renderStats().failed, quint64(0));
        // EarlyOpen is used through static calls, so anything it still held could outlast this
        // window and reach a later test.
        EarlyOpen::drop();
    }

    void givingUpASlowOpen()
    {
        MainWindow window;
        window.show();
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        HeldOpener held;
        window.documentOpener = held.opener();
        auto *overlay = window.findChild<BusyOverlay *>();
        // A failed QVERIFY in here leaves only the lambda. The click would then be skipped, and
        // openFile would return only after the opener's own limit.
        QTimer::singleShot(BusyOverlay::kShowDelayMs + 100, &window, [&] {
            QVERIFY(overlay->isVisible());
            overlay->findChild<QPushButton *>()->click();
        });
        // openFile must return false while the worker is still held. The release comes only
        // afterwards, so it cannot be what ended the wait.
        QVERIFY(!window.openFile(copyOf("slow.pdf")));
        *held.release = true;
        QVERIFY(window.openDocuments.empty());
        // Giving up is the user's own choice, so no failure message may appear.
        QVERIFY(prompts.asked.empty());
        QVERIFY(!window.isBusy());
        QVERIFY(!overlay->isVisible());
        QCOMPARE(window.windowTitle(), QGuiApplication::applicationDisplayName());
    }

    // A large file that only starts like a PDF is rejected by the engine on
    // the pool; the window answers meanwhile and reports the failure.
    void largeBogusFileIsRejectedOffTheGuiThread()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString bogus = m_dir.filePath("bogus.pdf");
        {
            QFile file(bogus);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("%PDF-1.7\n");
            // Grows the file to 32 MiB (32 × 1,048,576 = 33,554,432 bytes) without writing them
            // all. The enclosing block then closes the file, so the header is on disk before it is
            // opened.
            QVERIFY(file.resize(qint64(32) << 20));
        }
        bool turned = false;
        QTimer::singleShot(0, &window, [&] { turned = true; });
        QVERIFY(!window.openFile(bogus));
        QVERIFY(turned);
        QCOMPARE(prompts.asked.size(), size_t(1));
        QVERIFY(prompts.asked[0].text.contains(bogus));
        QVERIFY(window.openDocuments.empty());
    }

    void queuedPathsOpenWhenTheLongCommandEnds_data()
    {
        QTest::addColumn<QString>("flag");
        QTest::newRow("operation") << "operation";
        QTest::newRow("page recognition") << "ocr";
        QTest::newRow("whole-document recognition") << "documentOcr";
    }
    void queuedPathsOpenWhenTheLongCommandEnds()
    {
        QFETCH(QString, flag);
        MainWindow window;
        const QString a = copyOf("qa.pdf");
        const QString b = copyOf("qb.pdf");
        // The same flag has to be passed to the begin and the end of the section, so the reference
        // is kept for both.
        bool &busy = flagNamed(window, flag);
        window.beginBusySection(busy);
        QVERIFY(window.isBusy());
        // While busy, true means that the path was accepted, not that it is open. The repeated
        // request for a is dropped and leaves the order as a, b.
        QVERIFY(window.openFile(a));
        QVERIFY(window.openFile(b));
        QVERIFY(window.openFile(a));
        QCOMPARE(window.pendingOpenPaths, (QStringList { a, b }));
        QVERIFY(window.openDocuments.empty());

        window.endBusySection(busy);
        QVERIFY(!busy);
        // The queue is emptied at once, but the opening is left to later turns of the event loop,
        // so for a moment both lists are empty.
        QVERIFY(window.pendingOpenPaths.isEmpty());
        QVERIFY(window.openDocuments.empty()); // on the next turns, not now
        QTRY_COMPARE(window.openDocuments.size(), size_t(2));
        QCOMPARE(window.openDocuments[0].path, a);
        QCOMPARE(window.openDocuments[1].path, b);
    }

    void anotherLongCommandKeepsTheQueue()
    {
        MainWindow window;
        const QString a = copyOf("ka.pdf");
        window.beginBusySection(window.operationBusy);
        window.beginBusySection(window.ocrBusy);
        window.openFile(a);
        window.endBusySection(window.ocrBusy);
        // Gives a wrongly scheduled opening the chance to run. Without this turn the checks below
        // would pass even if ending the inner section had released the queue.
        QCoreApplication::processEvents();
        QCOMPARE(window.pendingOpenPaths, QStringList { a });
        QVERIFY(window.openDocuments.empty());
        window.endBusySection(window.operationBusy);
        QTRY_COMPARE(window.openDocuments.size(), size_t(1));
    }

    void busyWindowRefusesToCloseAndTheSessionEnd()
    {
        MainWindow window;
        window.show();
        QCOMPARE(window.sessionEndState(), MainWindow::SessionEnd::Free);
        window.beginBusySection(window.operationBusy);
        // close() returns false when the window rejects the close event, so the busy window stays
        // on screen.
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(window.sessionEndState(), MainWindow::SessionEnd::Refuse);
        window.endBusySection(window.operationBusy);

        QVERIFY(window.openFile(copyOf("s.pdf")));
        window.currentDocument->markModified(0);
        QCOMPARE(window.sessionEndState(), MainWindow::SessionEnd::Ask);
        {
            // A modal dialog of someone else's refuses it too.
            QDialog foreign(&window);
            foreign.setModal(true);
            // show() returns at once, unlike exec(), so the test can go on while the dialog is
            // modal. The block's end destroys it, and it no longer stands in the way of the final
            // close.
            foreign.show();
            QTRY_COMPARE(QApplication::activeModalWidget(), &foreign);
            QCOMPARE(window.sessionEndState(), MainWindow::SessionEnd::Refuse);
        }
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        // The answer is laid ready before close(), because the changed document makes the window
        // ask during that call.
        prompts.answer(1); // don't save
        QVERIFY(window.close());
    }
};

QTEST_MAIN(TestOpenBusy)
#include "tst_openbusy.moc"
