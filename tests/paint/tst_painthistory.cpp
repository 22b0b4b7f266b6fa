// The editor's bounded undo history and running out of memory: oldest steps
// are dropped first to keep within the byte budget while the newest always
// stays, shared pictures count once, strokes on a page keep only their
// areas, and an allocation that fails (a real one, under an address-space
// limit) is reported and loses nothing.

#include "paint/painthistory.h"
#include "paint/painttools.h"
#include "tests/paint/painttestutil.h"

#include <QtTest>
#include <QtWidgets>

#include <sys/resource.h>

using painttest::Editor;
using painttest::samePixels;
using painttest::stored;

namespace {

// A step whose redo and undo cannot get their memory.
class StarvedStep : public RasterUndoCommand
{
public:
    void redo() override { applyOk = false; }
    void undo() override { applyOk = false; }
    QList<QImage> heldImages() const override { return {}; }
};

// Fills the whole layer with a new colour and pushes the step.
void fillStep(Document &doc, PaintHistory &history, int i)
{
    Layer &layer = *doc.layers[0];
    const QImage before = layer.image;
    layer.image = QImage(doc.size, QImage::Format_ARGB32_Premultiplied);
    layer.image.fill(QColor(i * 20 % 256, 100, 200));
    QVERIFY(
        history.push(new PaintCommand(&doc, 0, before, layer.image, QStringLiteral("Заливка"))));
}

qint64 virtualMemoryBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

// Limits the process's address space to what it uses now plus `headroom`
// for as long as it lives, so that a large picture allocation really fails.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(qint64 headroom)
    {
        ok = getrlimit(RLIMIT_AS, &saved) == 0;
        const qint64 used = virtualMemoryBytes();
        ok = ok && used > 0;
        if (!ok)
            return;
        rlimit limited = saved;
        limited.rlim_cur = rlim_t(used + headroom);
        ok = setrlimit(RLIMIT_AS, &limited) == 0;
    }
    ~AddressSpaceLimit()
    {
        if (ok)
            setrlimit(RLIMIT_AS, &saved);
    }
    bool ok = false;

private:
    rlimit saved {};
};

bool underSanitizer()
{
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    return true;
#else
    return false;
#endif
}

constexpr qint64 kHeadroom = 24 << 20;

} // namespace

class TestPaintHistory : public QObject
{
    Q_OBJECT
private slots:
    void oldestStepsGoFirstAndTheNewestStays()
    {
        Document doc(QSize(100, 100));
        const qint64 picture = 100 * 100 * 4;
        PaintHistory history;
        history.setByteBudget(5 * picture);
        QSignalSpy index(&history, &PaintHistory::indexChanged);
        QList<QImage> states { doc.layers[0]->image };
        for (int i = 1; i <= 10; ++i) {
            fillStep(doc, history, i);
            states << doc.layers[0]->image;
            // Each step shares its "before" with the previous step's
            // "after": k steps hold k + 1 pictures.
            QVERIFY(history.bytesHeld() <= 5 * picture);
        }
        QCOMPARE(history.count(), 4);
        QCOMPARE(history.index(), 4);
        QCOMPARE(history.droppedSteps(), 6);
        QCOMPARE(history.bytesHeld(), 5 * picture);
        QCOMPARE(index.size(), 10);
        while (history.canUndo())
            history.undo();
        QVERIFY(samePixels(doc.layers[0]->image, states[6]));
        while (history.canRedo())
            history.redo();
        QVERIFY(samePixels(doc.layers[0]->image, states[10]));

        // A budget below one step still keeps the newest step.
        history.setByteBudget(1);
        QCOMPARE(history.count(), 1);
        fillStep(doc, history, 11);
        QCOMPARE(history.count(), 1);
        history.undo();
        QVERIFY(samePixels(doc.layers[0]->image, states[10]));
    }

    void defaultBudgetGrowsWithHugePictures()
    {
        QCOMPARE(PaintHistory::defaultByteBudget(QSize(2480, 3508)), qint64(1) << 30);
        QCOMPARE(PaintHistory::defaultByteBudget(QSize(20000, 20000)), qint64(20000) * 20000 * 16);
        CanvasWidget canvas;
        Document doc(QSize(30, 30));
        canvas.setDocument(&doc);
        QCOMPARE(canvas.undoStack.byteBudget(), qint64(1) << 30);
    }

    void aStepThatCannotApplyIsNotKept()
    {
        Document doc(QSize(10, 10));
        PaintHistory history;
        fillStep(doc, history, 1);
        QSignalSpy failed(&history, &PaintHistory::failed);
        QVERIFY(!history.push(new StarvedStep));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(history.count(), 1);
        QCOMPARE(history.index(), 1);
    }

    // Strokes keep only their areas: a hundred of them on a page-sized
    // picture stay far below the budget and can all be undone.
    void strokesOnAPageKeepOnlyTheirAreas()
    {
        Editor e(QSize(1240, 1754), QSize(500, 600));
        e.canvas->fitToView();
        BrushTool brush;
        e.use(&brush);
        for (int i = 0; i < 100; ++i) {
            const QPoint a(20 + (i * 37) % 1150, 20 + (i * 53) % 1650);
            e.press(a);
            e.move(a + QPoint(40, 10));
            e.release(a + QPoint(60, 30));
        }
        QCOMPARE(e.steps(), 100);
        QCOMPARE(e.canvas->undoStack.droppedSteps(), 0);
        QVERIFY2(e.canvas->undoStack.bytesHeld() < 100 * 2 * 120 * 60 * 4,
            qPrintable(QString::number(e.canvas->undoStack.bytesHeld())));
        while (e.canvas->undoStack.canUndo())
            e.canvas->undo();
        QCOMPARE(painttest::countPixels(e.layer().image, [](QRgb p) { return p != 0; }), 0);
    }

    void failedAllocationAtThePressLosesNothing()
    {
        if (underSanitizer())
            QSKIP("address-space limits do not apply under a sanitizer");
        Editor e(QSize(4000, 4000), QSize(300, 300));
        e.layer().image.setPixel(10, 10, qRgb(1, 2, 3));
        QCoreApplication::processEvents();
        BrushTool brush;
        e.use(&brush);
        QSignalSpy failures(e.canvas.get(), &CanvasWidget::operationFailed);
        const qint64 key = e.layer().image.cacheKey();
        {
            AddressSpaceLimit limit(kHeadroom);
            QVERIFY(limit.ok);
            e.press(QPoint(100, 100));
            e.move(QPoint(2000, 2000));
            e.release(QPoint(2000, 2000));
        }
        QCOMPARE(failures.size(), 1);
        QCOMPARE(failures[0][0].toString(),
            QStringLiteral("Недостаточно памяти: изменение не выполнено."));
        QCOMPARE(e.canvas->lastError, failures[0][0].toString());
        QVERIFY(!brush.active);
        QCOMPARE(e.layer().image.cacheKey(), key);
        QCOMPARE(stored(e.layer().image, QPoint(10, 10)), qRgb(1, 2, 3));
        QCOMPARE(stored(e.layer().image, QPoint(1000, 1000)), 0u);
        QCOMPARE(e.steps(), 0);
        // With memory back, the same stroke works.
        e.drag(QPoint(100, 100), QPoint(2000, 2000));
        QCOMPARE(e.steps(), 1);
    }

    void failedUndoRecordKeepsTheStrokeAndSaysSo()
    {
        if (underSanitizer())
            QSKIP("address-space limits do not apply under a sanitizer");
        Editor e(QSize(4000, 4000), QSize(300, 300));
        BrushTool brush;
        e.use(&brush);
        e.click(QPoint(5, 5));
        QCOMPARE(e.steps(), 1);
        QSignalSpy failures(e.canvas.get(), &CanvasWidget::operationFailed);
        e.press(QPoint(10, 10));
        {
            // The stroke's snapshot exists; its area (most of the page) does
            // not fit into what is left for the undo step.
            AddressSpaceLimit limit(kHeadroom);
            QVERIFY(limit.ok);
            e.move(QPoint(3990, 3990));
            e.release(QPoint(3990, 3990));
        }
        QCOMPARE(failures.size(), 1);
        QVERIFY(failures[0][0].toString().contains(QStringLiteral("отменить его нельзя")));
        QCOMPARE(stored(e.layer().image, QPoint(2000, 2000)), qRgb(0, 0, 0));
        // The older step could no longer be undone correctly either.
        QCOMPARE(e.canvas->undoStack.count(), 0);
    }

    void failedCropLeavesTheDocument()
    {
        if (underSanitizer())
            QSKIP("address-space limits do not apply under a sanitizer");
        Editor e(QSize(4000, 4000), QSize(300, 300));
        e.document->addLayer();
        e.canvas->setSelection(QRect(0, 0, 3900, 3900));
        QSignalSpy failures(e.canvas.get(), &CanvasWidget::operationFailed);
        {
            AddressSpaceLimit limit(kHeadroom);
            QVERIFY(limit.ok);
            e.canvas->cropToSelection();
        }
        QCOMPARE(failures.size(), 1);
        QCOMPARE(e.document->size, QSize(4000, 4000));
        for (const auto &layer : e.document->layers)
            QCOMPARE(layer->image.size(), QSize(4000, 4000));
        QCOMPARE(e.steps(), 0);
        QVERIFY(!e.canvas->selection.isEmpty());
    }
};

QTEST_MAIN(TestPaintHistory)
#include "tst_painthistory.moc"
