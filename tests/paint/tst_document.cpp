// The layered document and its undo steps: naming, removing and moving
// layers, the merged picture, merge down, flatten and crop with their undo,
// and the layer step that keeps only the changed area.

#include "paint/document.h"
#include "paint/paintcommands.h"
#include "paint/painthistory.h"
#include "tests/paint/painttestutil.h"

#include <QtTest>

using painttest::samePixels;
using painttest::stored;

namespace {

// A document of `count` layers named L0… with layer i filled with a colour
// of its own at opacity 1.
std::unique_ptr<Document> layered(int count, QSize size = QSize(8, 6))
{
    // A new Document already holds one layer, so the helper renames that one and adds from 1 on:
    // layered(3) gives L0, L1, L2, bottom first. The last added layer is left active, so a test
    // that needs another one sets activeIndex itself.
    auto doc = std::make_unique<Document>(size);
    doc->layers[0]->name = QStringLiteral("L0");
    for (int i = 1; i < count; ++i)
        doc->addLayer(QStringLiteral("L%1").arg(i));
    return doc;
}

// Reads storage order, index 0 being the bottom layer, so one comparison checks both which layers
// remain and how they are stacked.
QStringList names(const Document &doc)
{
    QStringList result;
    for (const auto &layer : doc.layers)
        result << layer->name;
    return result;
}

} // namespace

// Qt Test runs each private slot as a test, and a slot ending in _data fills the table for the
// slot named before the suffix. Every test builds its own document, so no state passes between
// them.
class TestDocument : public QObject
{
    Q_OBJECT
private slots:
    void newDocumentHasOneWhiteBackground()
    {
        Document doc(QSize(5, 4));
        QCOMPARE(doc.layers.size(), 1);
        QCOMPARE(doc.layers[0]->name, QStringLiteral("Фон"));
        // In this format an opaque colour keeps its channel values and a fully transparent pixel
        // is 0, which the pixel comparisons below rely on.
        QCOMPARE(doc.layers[0]->image.format(), QImage::Format_ARGB32_Premultiplied);
        QCOMPARE(doc.layers[0]->image.size(), QSize(5, 4));
        // (4, 3) is the far corner of a 5 by 4 image, so a fill that stopped short would show
        // here.
        QCOMPARE(stored(doc.layers[0]->image, QPoint(4, 3)), qRgb(255, 255, 255));
        QVERIFY(doc.layers[0]->visible);
        QCOMPARE(doc.layers[0]->opacity, 1.0);
        QCOMPARE(doc.activeLayer(), doc.layers[0].get());
    }

    void unnamedLayersAreNumberedByCount()
    {
        Document doc(QSize(4, 4));
        QVERIFY(doc.addLayer());
        QCOMPARE(doc.layers[1]->name, QStringLiteral("Слой 2"));
        QVERIFY(doc.addLayer());
        QCOMPARE(doc.layers[2]->name, QStringLiteral("Слой 3"));
        QCOMPARE(doc.activeIndex, 2);
        // Zero is full transparency: only the first layer starts white, and a later one must not
        // hide what lies under it.
        QCOMPARE(stored(doc.layers[2]->image, QPoint(0, 0)), 0u);
        // The number follows the count, not the names: a name can repeat.
        doc.removeLayer(1);
        // Removing one of three layers leaves two, so the next unnamed layer counts as the third.
        QVERIFY(doc.addLayer());
        QCOMPARE(names(doc),
            QStringList(
                { QStringLiteral("Фон"), QStringLiteral("Слой 3"), QStringLiteral("Слой 3") }));
    }

    // The last layer cannot be removed, and an index outside 0 to count - 1 changes nothing. After
    // a real removal the active index keeps its number unless that is now past the end.
    void removeLayer_data()
    {
        QTest::addColumn<int>("count");
        QTest::addColumn<int>("active");
        QTest::addColumn<int>("remove");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("activeAfter");
        const QStringList three { "L0", "L1", "L2" };
        QTest::newRow("only layer") << 1 << 0 << 0 << QStringList { "L0" } << 0;
        QTest::newRow("index past the end") << 3 << 2 << 3 << three << 2;
        QTest::newRow("negative index") << 3 << 2 << -1 << three << 2;
        // With 2 active, removing index 0 leaves only 0 and 1, so 2 is clamped to 1, where L2 now
        // sits.
        QTest::newRow("below the active top: clamped, same layer")
            << 3 << 2 << 0 << QStringList { "L1", "L2" } << 1;
        // Index 1 is still valid here, so it is kept and now means L2, which slid down from 2.
        QTest::newRow("below the active middle: number stays, next layer")
            << 3 << 1 << 0 << QStringList { "L1", "L2" } << 1;
        QTest::newRow("the active top") << 3 << 2 << 2 << QStringList { "L0", "L1" } << 1;
    }
    void removeLayer()
    {
        QFETCH(int, count);
        QFETCH(int, active);
        QFETCH(int, remove);
        auto doc = layered(count);
        doc->activeIndex = active;
        QFETCH(QStringList, names);
        QFETCH(int, activeAfter);
        doc->removeLayer(remove);
        // The fetched variable hides the helper of the same name, so the call needs the leading ::
        // to reach the function.
        QCOMPARE(::names(*doc), names);
        QCOMPARE(doc->activeIndex, activeAfter);
    }

    // The moved layer ends at index "to" and becomes the active one: 2 to 0 turns L0, L1, L2 into
    // L2, L0, L1 with 0 active.
    void moveLayer_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("activeAfter");
        QTest::newRow("top to bottom") << 2 << 0 << QStringList { "L2", "L0", "L1" } << 0;
        QTest::newRow("bottom to top") << 0 << 2 << QStringList { "L1", "L2", "L0" } << 2;
        QTest::newRow("onto itself") << 1 << 1 << QStringList { "L0", "L1", "L2" } << 1;
        QTest::newRow("outside") << 1 << 3 << QStringList { "L0", "L1", "L2" } << 1;
    }
    void moveLayer()
    {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, names);
        QFETCH(int, activeAfter);
        auto doc = layered(3);
        // Starting from the middle lets the rows that end at 0 or 2 prove that the move changed
        // the active index.
        doc->activeIndex = 1;
        doc->moveLayer(from, to);
        QCOMPARE(::names(*doc), names);
        QCOMPARE(doc->activeIndex, activeAfter);
    }

    void mergedPictureHonoursVisibilityAndOpacity()
    {
        auto doc = layered(2);
        doc->layers[0]->image.fill(QColor(200, 0, 0));
        doc->layers[1]->image.fill(QColor(0, 0, 200));
        doc->layers[1]->opacity = 0.5;
        const QRgb half = stored(doc->mergedImage(), QPoint(1, 1));
        // Blue 200 at half opacity over opaque red 200 gives about 100 in both channels; the
        // tolerance of 1 allows for rounding to whole bytes.
        QVERIFY2(qAbs(qRed(half) - 100) <= 1 && qAbs(qBlue(half) - 100) <= 1,
            qPrintable(QString::number(half, 16)));
        QCOMPARE(qAlpha(half), 255);
        for (auto &layer : doc->layers)
            layer->visible = false;
        const QImage none = doc->mergedImage();
        // The predicate counts a pixel with any bit set, so hidden layers must leave full
        // transparency, not a white page.
        QCOMPARE(painttest::countPixels(none, [](QRgb p) { return p != 0; }), 0);
    }

    // The active layer is drawn into the one below even when both are hidden, and the result keeps
    // the lower layer's name, visibility and opacity.
    void mergeDownTakesAHiddenUpperLayer()
    {
        auto doc = layered(3);
        doc->layers[0]->opacity = 0.7;
        doc->layers[0]->visible = false;
        doc->layers[1]->image.fill(QColor(0, 255, 0));
        doc->layers[1]->visible = false;
        doc->activeIndex = 1;
        // Starts as true so that the later check proves the builder clears the flag on success.
        bool oom = true;
        std::unique_ptr<MergeCommand> step(mergeDownCommand(doc.get(), &oom));
        QVERIFY(step);
        QVERIFY(!oom);
        // QImage shares its pixels until one side is written, so this copy keeps the old picture
        // while redo changes the layer.
        const QImage lowerBefore = doc->layers[0]->image;
        step->redo();
        QCOMPARE(names(*doc), QStringList({ "L0", "L2" }));
        QCOMPARE(doc->activeIndex, 0);
        // Pure green shows that the lower layer's 0.7 stayed a property of the layer and was not
        // blended into the pixels.
        QCOMPARE(stored(doc->layers[0]->image, QPoint(2, 2)), qRgb(0, 255, 0));
        QVERIFY(!doc->layers[0]->visible);
        QCOMPARE(doc->layers[0]->opacity, 0.7);
        step->undo();
        QCOMPARE(names(*doc), QStringList({ "L0", "L1", "L2" }));
        QCOMPARE(doc->activeIndex, 1);
        QVERIFY(samePixels(doc->layers[0]->image, lowerBefore));

        // The bottom layer has nothing beneath it, so the builder returns null with the flag still
        // false: a null result alone does not mean that the flag was raised.
        doc->activeIndex = 0;
        QVERIFY(!mergeDownCommand(doc.get(), &oom));
        QVERIFY(!oom);
    }

    void flattenDropsHiddenLayersAndUndoesWhole()
    {
        auto doc = layered(3);
        doc->layers[0]->image.fill(QColor(255, 0, 0));
        doc->layers[1]->image.fill(QColor(0, 255, 0));
        doc->layers[1]->visible = false;
        // L2 is transparent, so this opacity cannot alter the flattened colour; it gives undo a
        // value to restore.
        doc->layers[2]->opacity = 0.25;
        doc->activeIndex = 1;
        const QList<MergeCommand::LayerSnap> before = snapLayers(doc.get());
        bool oom = false;
        std::unique_ptr<MergeCommand> step(flattenCommand(doc.get(), &oom));
        QVERIFY(step);
        step->redo();
        QCOMPARE(names(*doc), QStringList { "L0" });
        QCOMPARE(stored(doc->layers[0]->image, QPoint(0, 0)), qRgb(255, 0, 0));
        QVERIFY(doc->layers[0]->visible);
        QCOMPARE(doc->layers[0]->opacity, 1.0);
        step->undo();
        const QList<MergeCommand::LayerSnap> after = snapLayers(doc.get());
        // QCOMPARE leaves the test on failure, so the loop below never reads past the end of a
        // shorter list.
        QCOMPARE(after.size(), before.size());
        for (int i = 0; i < before.size(); ++i) {
            QCOMPARE(after[i].name, before[i].name);
            QCOMPARE(after[i].visible, before[i].visible);
            QCOMPARE(after[i].opacity, before[i].opacity);
            QVERIFY(samePixels(after[i].image, before[i].image));
        }
        // The loop compares layers only, so the active index needs its own check.
        QCOMPARE(doc->activeIndex, 1);

        Document single(QSize(3, 3));
        QVERIFY(!flattenCommand(&single, &oom));
    }

    void cropUndoRestoresSizeAndPictures()
    {
        auto doc = layered(2, QSize(10, 8));
        // The crop covers x 2 to 5 and y 2 to 4. This corner lies outside it and can only come
        // back from the saved pictures, while (3, 3) must survive the crop.
        doc->layers[0]->image.setPixel(9, 7, qRgb(1, 2, 3));
        doc->layers[1]->image.setPixel(3, 3, qRgb(4, 5, 6));
        QList<QImage> old;
        for (const auto &layer : doc->layers)
            old << layer->image;
        // The command is given the old size and pictures, so they are gathered before redo
        // replaces them.
        CropCommand step(doc.get(), doc->size, old, QRect(2, 2, 4, 3));
        step.redo();
        QCOMPARE(doc->size, QSize(4, 3));
        QCOMPARE(doc->layers[1]->image.size(), QSize(4, 3));
        // The crop's corner (2, 2) becomes (0, 0), so the pixel from (3, 3) is now at (1, 1).
        QCOMPARE(stored(doc->layers[1]->image, QPoint(1, 1)), qRgb(4, 5, 6));
        step.undo();
        QCOMPARE(doc->size, QSize(10, 8));
        QCOMPARE(stored(doc->layers[0]->image, QPoint(9, 7)), qRgb(1, 2, 3));
        QCOMPARE(stored(doc->layers[1]->image, QPoint(3, 3)), qRgb(4, 5, 6));
    }

    // The layer step keeps only the changed rectangle and still restores
    // both pictures exactly, also after later steps on the same layer.
    void layerStepKeepsOnlyTheChangedArea()
    {
        Document doc(QSize(300, 200));
        Layer &layer = *doc.layers[0];
        PaintHistory history;
        const QImage original = layer.image.copy();
        QList<QImage> states { original };
        for (const QRect &area :
            { QRect(10, 10, 5, 5), QRect(100, 50, 30, 2), QRect(0, 0, 300, 1) }) {
            const QImage before = layer.image;
            // The temporary painter is destroyed at the end of this statement, so it has let go of
            // the image before the step compares the pictures. Each colour differs from the white
            // background, so the changed rectangle is exactly the area.
            QPainter(&layer.image).fillRect(area, QColor(area.x() % 255, 40, 90));
            auto *step = new PaintCommand(&doc, 0, before, layer.image, QStringLiteral("Кисть"));
            QVERIFY(step->holdsData());
            QCOMPARE(step->changedArea(), area);
            qint64 bytes = 0;
            for (const QImage &image : step->heldImages())
                bytes += image.sizeInBytes();
            // Two pictures, before and after, at 4 bytes a pixel: the 5 by 5 area needs 5 * 5 * 4
            // * 2 = 200 bytes, where two whole pictures would need 480000.
            QCOMPARE(bytes, qint64(area.width()) * area.height() * 4 * 2);
            QVERIFY(history.push(step));
            states << layer.image.copy();
        }
        // Three steps give four states, so the first undo must show states[2] and the last one the
        // original.
        for (int i = int(states.size()) - 2; i >= 0; --i) {
            history.undo();
            QVERIFY2(samePixels(layer.image, states[i]), qPrintable(QString::number(i)));
        }
        for (int i = 1; i < states.size(); ++i) {
            history.redo();
            QVERIFY(samePixels(layer.image, states[i]));
        }
    }
};

// The Q_OBJECT class is declared in a .cpp file, so its moc output is included right after this;
// without it the meta-object code would be missing at link time.
QTEST_MAIN(TestDocument)
#include "tst_document.moc"
