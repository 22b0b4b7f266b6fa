// A page change in reading mode reads the page's own text layer on the pool:
// the blocks arrive as a load in place gives them, only the newest page
// change's answer lands, an answer never replaces blocks loaded or edited
// meanwhile, and a document or window that goes while a read is under way
// takes no harm.

#include "mainwindow/parts/pageocrpart.h"
#include "mainwindow/parts/pagetextlayerpart.h"
#include "mainwindow/parts/navigationpart.h"
#include "tests/mainwindow/windowtestutil.h"
#include "view/editing/nativetextlayer.h"

#include <QSemaphore>
#include <atomic>

namespace {

// Stands in for the window's reader: counts its calls, notes whether one ran
// on the GUI thread, waits for the test to open its gate (when closed) and
// can mark the first block it hands back.
struct Reader {
    QSemaphore gate;
    bool gated = false;
    QString marker; // appended to the first block's text
    bool empty = false; // answers as a page without a usable layer
    std::atomic<int> calls { 0 };
    std::atomic<bool> onGuiThread { false };

    void open(int permits = 16) { gate.release(permits); }
};

std::shared_ptr<Reader> installReader(MainWindow &window, bool gated)
{
    auto reader = std::make_shared<Reader>();
    reader->gated = gated;
    QThread *gui = QThread::currentThread();
    window.pageTextLayer()->reader = [reader, gui](PdfDocument &document, int page) {
        ++reader->calls;
        if (QThread::currentThread() == gui)
            reader->onGuiThread = true;
        // Bounded: a failed test must not leave a pool thread waiting.
        if (reader->gated)
            reader->gate.tryAcquire(1, 20000);
        if (reader->empty)
            return std::vector<TextBlock>();
        std::vector<TextBlock> blocks = nativeTextBlocksForPage(document, page);
        if (!reader->marker.isEmpty() && !blocks.empty())
            blocks.front().text += reader->marker;
        return blocks;
    };
    return reader;
}

QStringList texts(const std::vector<TextBlock> &blocks)
{
    QStringList out;
    for (const TextBlock &block : blocks)
        out << block.text;
    return out;
}

QList<QRectF> rects(const std::vector<TextBlock> &blocks)
{
    QList<QRectF> out;
    for (const TextBlock &block : blocks)
        out << block.rect;
    return out;
}

// Waits until the text layer a page change in reading mode asked for is
// read and handled (shown, or dropped as outdated); false when it is still
// pending after `timeout` ms.
bool waitForPageTextLayer(MainWindow &window, int timeout = 20000)
{
    return QTest::qWaitFor([&window] { return !window.pageTextLayer()->isPending(); }, timeout);
}

} // namespace

class TestPageTextLayer : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_copies = 0;

    // A shown window in reading mode with a copy of the three-page
    // paragraphs document open on its first page.
    bool open(MainWindow &window)
    {
        window.resize(1200, 900);
        const QString name = QString::number(++m_copies) + QStringLiteral("-three.pdf");
        return !windowtest::showWithCopy(window, m_dir, "edit-three.pdf", name).isEmpty()
            && waitForPageTextLayer(window) && !window.records().editMode
            && window.view->currentPage == 0;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init() { QSettings().clear(); }

    // The page's blocks arrive from the pool as a load in place reads them;
    // a page without a usable layer leaves none (and no bar) behind.
    void blocksArriveAfterAPageChange_data()
    {
        QTest::addColumn<bool>("withoutLayer");
        QTest::newRow("text layer") << false;
        QTest::newRow("no usable layer") << true;
    }
    void blocksArriveAfterAPageChange()
    {
        QFETCH(bool, withoutLayer);
        MainWindow window;
        QVERIFY(open(window));
        QCOMPARE(window.view->ocrBlocksPage, 0);
        const std::shared_ptr<Reader> reader = installReader(window, false);
        reader->empty = withoutLayer;
        QSignalSpy loaded(window.pageTextLayer(), &PageTextLayerPart::loaded);

        window.navigation()->onNextPage();
        QCOMPARE(window.view->currentPage, 1);
        QVERIFY(waitForPageTextLayer(window));
        QCOMPARE(reader->calls.load(), 1);
        QVERIFY(!reader->onGuiThread);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toInt(), 1);
        QVERIFY(window.pageOcr()->bar()->isHidden());
        if (withoutLayer) {
            QCOMPARE(window.view->ocrBlocksPage, -1);
            QVERIFY(window.view->ocrBlocks.empty());
            QCOMPARE(window.records().ocrPage, -1);
            return;
        }
        const std::vector<TextBlock> expected = nativeTextBlocksForPage(*window.currentDocument, 1);
        QVERIFY(!expected.empty());
        QCOMPARE(window.view->ocrBlocksPage, 1);
        QCOMPARE(window.records().ocrPage, 1);
        QVERIFY(!window.view->ocrBlocksDirty);
        QCOMPARE(texts(window.view->ocrBlocks), texts(expected));
        QCOMPARE(rects(window.view->ocrBlocks), rects(expected));

        // Another step onto the page shown reads nothing again.
        window.view->setCurrentPage(1);
        QVERIFY(waitForPageTextLayer(window));
        QCOMPARE(reader->calls.load(), 1);
        QCOMPARE(window.view->ocrBlocksPage, 1);
    }

    // Page changes faster than the reads: only the last page's blocks are
    // shown. Changes in one go read the last page alone; changes while the
    // first page is being read wait for it, and its answer is dropped.
    void fastPageChangesEndOnTheLastPage_data()
    {
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<bool>("firstInFlight");
        QTest::newRow("in one go") << QList<int> { 1, 2, 0, 2 } << false;
        QTest::newRow("in one go, back on the first page") << QList<int> { 1, 2, 0 } << false;
        QTest::newRow("while the first is read") << QList<int> { 1, 2, 0, 2 } << true;
        QTest::newRow("while the first is read, back to it") << QList<int> { 1, 2, 1 } << true;
    }
    void fastPageChangesEndOnTheLastPage()
    {
        QFETCH(QList<int>, pages);
        QFETCH(bool, firstInFlight);
        MainWindow window;
        QVERIFY(open(window));
        const std::shared_ptr<Reader> reader = installReader(window, true);
        QSignalSpy loaded(window.pageTextLayer(), &PageTextLayerPart::loaded);
        for (int i = 0; i < pages.size(); ++i) {
            window.view->setCurrentPage(pages[i]);
            if (i == 0 && firstInFlight)
                QTRY_COMPARE(reader->calls.load(), 1);
        }
        QVERIFY(window.pageTextLayer()->isPending());
        reader->open();
        QVERIFY(waitForPageTextLayer(window));

        const int last = pages.back();
        QCOMPARE(reader->calls.load(), firstInFlight ? 2 : 1);
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded.at(0).at(0).toInt(), last);
        QCOMPARE(window.view->ocrBlocksPage, last);
        QCOMPARE(texts(window.view->ocrBlocks),
            texts(nativeTextBlocksForPage(*window.currentDocument, last)));
    }

    // While the page's read is under way something else takes the blocks:
    // its answer replaces nothing. Only a change of the page's content
    // alone has the page read again.
    void laterWorkWinsOverAPendingRead_data()
    {
        QTest::addColumn<QString>("meanwhile");
        QTest::newRow("load in place") << "load";
        QTest::newRow("typing in edit mode") << "type";
        QTest::newRow("page content changed") << "content";
    }
    void laterWorkWinsOverAPendingRead()
    {
        QFETCH(QString, meanwhile);
        MainWindow window;
        QVERIFY(open(window));
        PdfView *view = window.view;
        const std::shared_ptr<Reader> reader = installReader(window, true);
        reader->marker = QStringLiteral(" [pool]");
        QSignalSpy loaded(window.pageTextLayer(), &PageTextLayerPart::loaded);
        view->setCurrentPage(1);
        QVERIFY(window.pageTextLayer()->isPending());
        // The read has begun: the page's revision it compares is taken.
        QTRY_COMPARE(reader->calls.load(), 1);

        if (meanwhile == "load") {
            QVERIFY(window.loadNativeTextLayerForPage(1, false));
        } else if (meanwhile == "type") {
            window.onToggleEditMode();
            QVERIFY(window.records().editMode);
            QVERIFY(window.loadNativeTextLayerForPage(1, true));
            QVERIFY(!view->ocrBlocks.empty());
            const QRect r = view->ocrBlockScreenRect(0);
            QVERIFY(!r.isEmpty());
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
            QTextEdit *editor = view->activeOcrBlock == 0 ? view->activeTextEditor() : nullptr;
            QVERIFY(editor);
            editor->moveCursor(QTextCursor::End);
            QTest::keyClicks(editor, " typed");
            QVERIFY(view->ocrBlocksDirty);
        } else {
            window.currentDocument->markModified(1);
        }
        reader->open();
        QVERIFY(waitForPageTextLayer(window));

        QCOMPARE(view->ocrBlocksPage, 1);
        const bool fromPool = view->ocrBlocks.front().text.endsWith(" [pool]");
        if (meanwhile == "content") {
            QCOMPARE(reader->calls.load(), 2);
            QVERIFY(fromPool);
            QCOMPARE(loaded.size(), 1);
            return;
        }
        QVERIFY(!fromPool);
        QCOMPARE(loaded.size(), 0);
        if (meanwhile == "type") {
            QVERIFY(view->ocrBlocksDirty);
            QVERIFY(window.view->ocrBlocksWithEdits().front().text.endsWith(" typed"));
        }
    }

    // The document closes, or the window goes, while a read is under way:
    // the read ends on its own share of the document and nothing lands.
    void documentClosedWhileReading()
    {
        MainWindow window;
        QVERIFY(open(window));
        const std::shared_ptr<Reader> reader = installReader(window, true);
        QSignalSpy loaded(window.pageTextLayer(), &PageTextLayerPart::loaded);
        window.view->setCurrentPage(2);
        QVERIFY(window.pageTextLayer()->isPending());
        QVERIFY(window.closeDocumentAt(0));
        QVERIFY(window.openDocuments.empty());
        reader->open();
        QVERIFY(waitForPageTextLayer(window));
        QCOMPARE(loaded.size(), 0);
        QCOMPARE(window.view->ocrBlocksPage, -1);
        QVERIFY(window.view->ocrBlocks.empty());

        // The window still reads pages of the next document.
        window.pageTextLayer()->reader = nullptr;
        QVERIFY(open(window));
        window.view->setCurrentPage(2);
        QVERIFY(waitForPageTextLayer(window));
        QCOMPARE(window.view->ocrBlocksPage, 2);
    }

    void windowDestroyedWhileReading()
    {
        auto *window = new MainWindow;
        QVERIFY(open(*window));
        const std::shared_ptr<Reader> reader = installReader(*window, true);
        window->view->setCurrentPage(1);
        QTRY_COMPARE(reader->calls.load(), 1);
        delete window;
        reader->open();
        QVERIFY(QThreadPool::globalInstance()->waitForDone(20000));
        QCoreApplication::processEvents();
        QCOMPARE(reader->calls.load(), 1);
    }
};

QTEST_MAIN(TestPageTextLayer)
#include "tst_pagetextlayer.moc"
