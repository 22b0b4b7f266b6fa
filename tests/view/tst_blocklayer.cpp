// The editable block layer of the view: loading and font-size
// normalisation, the edited and moved rules, snapshot undo and redo, block
// selection and screen geometry, and deleting blocks.

#include "tests/view/viewtestutil.h"
#include "view/editing/blocklayer.h"

#include <QSignalSpy>
#include <QtTest>

using namespace viewtest;

namespace {

TextBlock lineBlock(const QString &text, QRectF rect)
{
    TextBlock b;
    b.text = text;
    b.rect = b.originalRect = rect;
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    line.fontSize = 10;
    line.fontFamily = QStringLiteral("Helvetica");
    line.spans.push_back({});
    b.lines.push_back(line);
    return b;
}

// A fitted (recognised) line of a given box height and size.
TextBlock fittedBlock(float size, double height)
{
    TextBlock b = lineBlock(QStringLiteral("text"), QRectF(0, 0, 100, height));
    b.fitToBox = true;
    b.lines[0].fontSize = size;
    b.lines[0].spans.clear();
    return b;
}

std::vector<TextBlock> threeBlocks()
{
    return { lineBlock("A", QRectF(50, 700, 200, 20)), lineBlock("B", QRectF(50, 600, 200, 20)),
        lineBlock("C", QRectF(50, 500, 200, 20)) };
}

} // namespace

class TestBlockLayer : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<PdfDocument> m_doc;

    // The view shown at zoom 1 on the top of the first blank page, where
    // screen pixels are page points.
    void showFirstPage(PdfView &view)
    {
        prepare(view, QSize(800, 900));
        view.setDocument(m_doc.get());
        view.setZoom(1);
        scrollTo(view, 0, 0);
    }

private slots:
    void initTestCase()
    {
        m_doc = blankDocument(2);
        QVERIFY(m_doc);
    }

    void fontSizeNormalisation_data()
    {
        QTest::addColumn<QList<float>>("sizes"); // fitted lines, box height 1 (not sampled)
        QTest::addColumn<QList<float>>("expected");
        QTest::newRow("upper median of two")
            << QList<float> { 10.0f, 10.4f } << QList<float> { 10.4f, 10.4f };
        QTest::newRow("median of three")
            << QList<float> { 9.8f, 10.0f, 10.4f } << QList<float> { 10.0f, 10.0f, 10.0f };
        QTest::newRow("8 and 12 are two runs")
            << QList<float> { 8.0f, 12.0f } << QList<float> { 8.0f, 12.0f };
        QTest::newRow("10 and 14 are one run")
            << QList<float> { 10.0f, 14.0f } << QList<float> { 14.0f, 14.0f };
        QTest::newRow("2 and 4 are one run")
            << QList<float> { 2.0f, 4.0f } << QList<float> { 4.0f, 4.0f };
    }
    void fontSizeNormalisation()
    {
        QFETCH(QList<float>, sizes);
        QFETCH(QList<float>, expected);
        std::vector<TextBlock> blocks;
        for (float size : sizes)
            blocks.push_back(fittedBlock(size, 1));
        normalizeEditableBlockFontSizes(blocks);
        for (int i = 0; i < sizes.size(); ++i) {
            QCOMPARE(blocks[size_t(i)].lines[0].fontSize, expected[i]);
            QCOMPARE(blocks[size_t(i)].fontSize, expected[i]);
        }
    }

    void fontSizeFromBoxesAndNativeLines()
    {
        // A 20 pt high box samples as 19.6.
        std::vector<TextBlock> blocks { fittedBlock(11, 20), fittedBlock(11, 20) };
        normalizeEditableBlockFontSizes(blocks);
        QCOMPARE(blocks[0].lines[0].fontSize, 19.6f);
        QCOMPARE(blocks[1].fontSize, 19.6f);

        // Native lines (spans, not fitted) are not sampled, but the block
        // still takes the median of its lines.
        TextBlock native = lineBlock("one", QRectF(0, 0, 100, 5));
        native.lines.push_back(native.lines[0]);
        native.lines[1].fontSize = 14;
        native.fontSize = 3;
        std::vector<TextBlock> one { native };
        normalizeEditableBlockFontSizes(one);
        QCOMPARE(one[0].lines[0].fontSize, 10.0f);
        QCOMPARE(one[0].lines[1].fontSize, 14.0f);
        QCOMPARE(one[0].fontSize, 14.0f);
    }

    void editedAndMovedRules()
    {
        TextBlock b = lineBlock("x", QRectF(10, 10, 100, 20));
        QVERIFY(!blockTextEdited(b) && !blockMoved(b));
        b.rect.translate(0.5, 0);
        QVERIFY(!blockMoved(b));
        b.rect.translate(0.01, 0);
        QVERIFY(blockMoved(b));
        b.rect = b.originalRect;
        b.rotation = 0.1;
        QVERIFY(!blockTextEdited(b));
        b.rotation = 0.11;
        QVERIFY(blockTextEdited(b));
        b.rotation = 0;
        b.text = "y";
        QVERIFY(blockTextEdited(b));
        // An inserted block is never moved.
        TextBlock inserted;
        inserted.rect = QRectF(0, 0, 10, 10);
        QVERIFY(!blockMoved(inserted));

        TextBlock words = lineBlock("a b", QRectF(0, 0, 50, 10));
        words.lines[0].words.push_back({ "a", QRectF(0, 0, 10, 10), 100 });
        translateTextBlockGeometry(words, QPointF(5, -3));
        QCOMPARE(words.lines[0].rect, QRectF(5, -3, 50, 10));
        QCOMPARE(words.lines[0].words[0].rect, QRectF(5, -3, 10, 10));
        QCOMPARE(words.rect, QRectF(0, 0, 50, 10));
    }

    void loadingAndClearing()
    {
        PdfView view;
        view.setDocument(m_doc.get());
        QSignalSpy edited(&view, &PdfView::ocrBlocksEdited);
        QSignalSpy availability(&view, &PdfView::undoRedoAvailabilityChanged);

        view.setOcrBlocks(threeBlocks(), 0, false);
        QCOMPARE(edited.count(), 0);
        QCOMPARE(view.ocrBlocksPage, 0);
        QCOMPARE(view.ocrGroupIds, std::vector<int>(3, 0));

        view.setOcrBlocks(threeBlocks(), 1, true);
        QCOMPARE(edited.count(), 1);
        view.markOcrBlocksDirty();
        QCOMPARE(edited.count(), 1); // only the clean-to-dirty step is told

        view.pushUndoSnapshot("x", true);
        QVERIFY(view.canUndo());
        availability.clear();
        const quint64 generation = view.ocrBlockGeneration;
        view.clearOcrBlocks();
        QVERIFY(view.ocrBlockGeneration > generation);
        QCOMPARE(view.ocrBlocksPage, -1);
        QVERIFY(!view.ocrBlocksDirty);
        QVERIFY(!view.canUndo() && !view.canRedo());
        QVERIFY(!availability.isEmpty());
        QCOMPARE(availability.last(), (QList<QVariant> { false, false }));
        // A loaded page without blocks is not an absent layer.
        view.setOcrBlocks({}, 1, false);
        QCOMPARE(view.ocrBlocksPage, 1);
    }

    void hundredSnapshotsAtMost()
    {
        PdfView view;
        view.setDocument(m_doc.get());
        view.setOcrBlocks(threeBlocks(), 0, false);
        for (int i = 0; i < 101; ++i) {
            view.ocrBlocks[0].text = QString::number(i);
            view.pushUndoSnapshot(QString::number(i), true);
        }
        QCOMPARE(view.undoStack.size(), size_t(100));
        // The first push's state can no longer be reached.
        QCOMPARE(view.undoStack.front().label, QStringLiteral("1"));
        for (int i = 0; i < 100; ++i)
            view.undo();
        QVERIFY(!view.canUndo());
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("1"));
        QCOMPARE(view.redoStack.size(), size_t(100));

        // A push empties the redo stack.
        view.redo();
        view.pushUndoSnapshot("new", true);
        QVERIFY(!view.canRedo());
    }

    void undoRestoresTheWholeLayer()
    {
        PdfView view;
        view.setDocument(m_doc.get());
        view.setOcrBlocks(threeBlocks(), 0, false);
        QSignalSpy edited(&view, &PdfView::ocrBlocksEdited);

        view.selectOcrBlock(1, false);
        view.deleteSelectedOcrBlocks();
        QCOMPARE(view.ocrBlocks.size(), size_t(2));
        QVERIFY(view.ocrBlocksDirty);
        QCOMPARE(view.deletedPageBlocks().size(), size_t(1));
        QCOMPARE(edited.count(), 1);

        view.undo();
        QCOMPARE(view.ocrBlocks.size(), size_t(3));
        QCOMPARE(view.ocrBlocks[1].text, QStringLiteral("B"));
        QVERIFY(view.selectedOcrBlocks.contains(1));
        QVERIFY(view.deletedPageBlocks().empty());
        // Undo tells its change also when the restored layer is clean.
        QVERIFY(!view.ocrBlocksDirty);
        QCOMPARE(edited.count(), 2);

        view.redo();
        QCOMPARE(view.ocrBlocks.size(), size_t(2));
        QVERIFY(view.ocrBlocksDirty);
        QCOMPARE(view.deletedPageBlocks().size(), size_t(1));

        // A broken snapshot is repaired on restore.
        PdfView::EditSnapshot broken = view.makeEditSnapshot("broken", false);
        broken.groupIds = { 4 };
        broken.selectedBlocks = { 0, 7 };
        broken.activeBlock = 9;
        broken.nextGroupId = 0;
        view.restoreEditSnapshot(broken);
        QCOMPARE(view.ocrGroupIds, std::vector<int>(2, 0));
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 0 });
        QCOMPARE(view.activeOcrBlock, -1);
        QCOMPARE(view.nextOcrGroupId, 1);
    }

    void deletingKeepsGroupsAndTheActiveBlock()
    {
        PdfView view;
        view.setDocument(m_doc.get());
        std::vector<TextBlock> blocks = threeBlocks();
        blocks.push_back(lineBlock("D", QRectF(50, 400, 200, 20)));
        view.setOcrBlocks(blocks, 0, false);
        view.ocrGroupIds = { 0, 3, 3, 0 };
        view.setEditMode(true);
        view.activateOcrBlock(3);

        // Clicking a group member selects the whole group.
        view.selectOcrBlock(1, false);
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 1, 2 }));
        view.clearOcrBlockSelection();
        view.selectOcrBlock(0, false);
        view.selectOcrBlock(1, true);
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 0, 1, 2 }));
        view.selectOcrBlock(7, false); // out of range: nothing
        QCOMPARE(view.selectedOcrBlocks.size(), 3);

        view.clearOcrBlockSelection();
        view.selectOcrBlock(0, false);
        view.deleteSelectedOcrBlocks();
        // The open editor goes on with its own block, now one place lower.
        QCOMPARE(view.activeOcrBlock, 2);
        QCOMPARE(view.ocrBlocks[2].text, QStringLiteral("D"));
        QCOMPARE(view.ocrGroupIds, (std::vector<int> { 3, 3, 0 }));

        // Deleting one group member leaves the other in its group.
        view.selectedOcrBlocks = { 0 };
        view.deleteSelectedOcrBlocks();
        QCOMPARE(view.ocrGroupIds, (std::vector<int> { 3, 0 }));
        view.selectedOcrBlocks.clear();
        view.deleteSelectedOcrBlocks(); // nothing selected: no history step
        QCOMPARE(view.undoStack.size(), size_t(2));
    }

    void screenGeometryAndHover()
    {
        PdfView view;
        showFirstPage(view);
        // A tiny block, two overlapping blocks, and one turned by 90 degrees.
        std::vector<TextBlock> blocks { lineBlock("tiny", QRectF(100, 700, 5, 5)),
            lineBlock("under", QRectF(100, 500, 200, 40)),
            lineBlock("over", QRectF(150, 510, 200, 40)),
            lineBlock("turned", QRectF(300, 200, 200, 20)) };
        blocks[3].rotation = 90;
        view.setOcrBlocks(blocks, 0, false);

        const QRect tiny = view.ocrBlockScreenRect(0);
        QCOMPARE(tiny.size(), QSize(30, 16));
        const QPointF edge(tiny.right() + 1, tiny.center().y());
        QCOMPARE(view.hoveredOcrBlock(edge + QPointF(2, 0)), 0);
        QCOMPARE(view.hoveredOcrBlock(edge + QPointF(4, 0)), -1);

        const QRect under = view.ocrBlockScreenRect(1);
        const QRect over = view.ocrBlockScreenRect(2);
        QCOMPARE(view.hoveredOcrBlock(QRectF(under & over).center()), 2);
        QCOMPARE(view.hoveredOcrBlock(QPointF(under.left() + 5, under.bottom() - 2)), 1);

        // The turned block is hit where it is drawn: across its centre
        // vertically, not at the far end of its unturned rectangle.
        const QRect turned = view.ocrBlockScreenRect(3);
        const QPointF centre = QRectF(turned).center();
        QCOMPARE(view.hoveredOcrBlock(centre + QPointF(0, 80)), 3);
        QCOMPARE(view.hoveredOcrBlock(centre + QPointF(90, 0)), -1);

        QCOMPARE(view.ocrBlockScreenRect(9), QRect());
        QCOMPARE(view.hoveredOcrBlock(QPointF(-50, -50)), -1);
    }

    void rubberBandSelection()
    {
        PdfView view;
        showFirstPage(view);
        view.setOcrBlocks(threeBlocks(), 0, false);
        view.ocrGroupIds = { 0, 5, 5 };
        view.setEditMode(true);
        const QRect a = view.ocrBlockScreenRect(0);
        const QRect b = view.ocrBlockScreenRect(1);

        // Covering one group member wholly selects the group.
        view.selectOcrBlocksInRect(b.adjusted(-2, -2, 2, 2));
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 1, 2 }));
        // Partly covering selects nothing.
        view.selectOcrBlocksInRect(a.adjusted(5, 0, 0, 0));
        QVERIFY(view.selectedOcrBlocks.isEmpty());

        // Exactly one block keeps its editor open; two close it.
        view.activateOcrBlock(0);
        view.selectOcrBlocksInRect(a);
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 0 });
        QCOMPARE(view.activeOcrBlock, 0);
        view.selectOcrBlocksInRect(a.united(b));
        QCOMPARE(view.activeOcrBlock, -1);
    }

    // The pointer on the blocks page: a click selects and opens one block,
    // Ctrl+click adds another and closes the editor, a click beside every
    // block empties the selection; the pointer shows an I-beam over text and
    // the move cross over a picture.
    void pointerSelectsBlocks()
    {
        PdfView view;
        showFirstPage(view);
        std::vector<TextBlock> blocks = threeBlocks();
        TextBlock picture;
        picture.isImage = true;
        picture.rect = picture.originalRect = QRectF(300, 300, 100, 80);
        blocks.push_back(picture);
        view.setOcrBlocks(blocks, 0, false);
        view.setEditMode(true);
        QWidget *viewport = view.viewport();
        const QPoint a = view.ocrBlockScreenRect(0).center();
        const QPoint b = view.ocrBlockScreenRect(1).center();

        QTest::mouseClick(viewport, Qt::LeftButton, Qt::NoModifier, a);
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 0 });
        QCOMPARE(view.activeOcrBlock, 0);
        QTest::mouseClick(viewport, Qt::LeftButton, Qt::ControlModifier, b);
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 0, 1 }));
        QCOMPARE(view.activeOcrBlock, -1);
        QTest::mouseClick(
            viewport, Qt::LeftButton, Qt::NoModifier, view.pageOffset(0) + QPoint(500, 40));
        QVERIFY(view.selectedOcrBlocks.isEmpty());

        QTest::mouseMove(viewport, a);
        QCOMPARE(viewport->cursor().shape(), Qt::IBeamCursor);
        QTest::mouseMove(viewport, view.ocrBlockScreenRect(3).center());
        QCOMPARE(viewport->cursor().shape(), Qt::SizeAllCursor);
    }

    // A drag over the blocks is a rubber band that selects what it covers
    // wholly, also when it starts on a block; Delete removes the selection
    // and Ctrl+Z brings it back.
    void rubberBandAndDeleteKey_data()
    {
        QTest::addColumn<bool>("startOnBlock");
        QTest::newRow("from beside the blocks") << false;
        QTest::newRow("from the edge of a block") << true;
    }
    void rubberBandAndDeleteKey()
    {
        QFETCH(bool, startOnBlock);
        PdfView view;
        showFirstPage(view);
        view.setOcrBlocks(threeBlocks(), 0, false);
        view.setEditMode(true);
        const QRect a = view.ocrBlockScreenRect(0);
        const QRect c = view.ocrBlockScreenRect(2);
        // Two pixels left of the lowest block is still on it (the hover
        // margin), yet the band from there leaves that block out.
        const QPoint from = startOnBlock ? QPoint(c.left() - 2, c.center().y())
                                         : QPoint(c.left() - 20, c.top() - 5);
        QCOMPARE(view.hoveredOcrBlock(from), startOnBlock ? 2 : -1);
        const QPoint to(a.right() + 10, a.top() - 10);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
        QTest::mouseMove(view.viewport(), to);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 0, 1 }));
        QVERIFY(view.selectionText().isEmpty());

        QTest::keyClick(&view, Qt::Key_Delete);
        QCOMPARE(view.ocrBlocks.size(), size_t(1));
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("C"));
        QVERIFY(view.ocrBlocksDirty);
        QTest::keyClick(&view, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(view.ocrBlocks.size(), size_t(3));
        QVERIFY(!view.ocrBlocksDirty);
    }

    // Edit mode on the blocks page: outlines in the text colour, one dashed
    // rectangle per group instead of its members' outlines, debug labels
    // kept inside the viewport, and deleted text erased from the page
    // picture until the commit.
    void paintsTheBlockLayers()
    {
        auto doc = openFixture("edit-paragraphs.pdf");
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(700, 500));
        view.setDocument(doc.get());
        view.setZoom(1);
        scrollTo(view, 0, 0);
        view.setEditMode(true);
        std::vector<TextBlock> blocks;
        for (const TextBlock &b : doc->extractText(0))
            blocks.push_back(b);
        QCOMPARE(blocks.size(), size_t(8)); // one per line
        view.setOcrBlocks(blocks, 0, false);
        view.ocrGroupIds = { 0, 0, 4, 4, 0, 0, 0, 0 };
        QVERIFY(settle(view));

        const auto shot = [&] {
            view.viewport()->repaint();
            return view.viewport()->grab().toImage();
        };
        const auto blue = [](const QColor &c) { return c.blue() > 200 && c.red() < 150; };
        QImage image = shot();
        const QRect plain = view.ocrBlockScreenRect(0);
        QVERIFY(blue(image.pixelColor(plain.center().x(), plain.top())));
        // A group member has no outline of its own; the group's rectangle
        // lies 2 pixels outside the members.
        const QRect member = view.ocrBlockScreenRect(2);
        const QRectF group = view.ocrGroupScreenRect(4);
        QVERIFY(group.contains(QRectF(member)));
        QVERIFY(!blue(image.pixelColor(member.center().x(), member.top())));
        // Dashed and antialiased: some pixels along its top edge are tinted.
        int tinted = 0;
        for (int x = int(group.left()) + 10; x < int(group.left()) + 60; ++x) {
            const QColor c = image.pixelColor(x, int(std::floor(group.top() - 2)));
            tinted += c.blue() - c.red() > 40;
        }
        QVERIFY(tinted > 10);

        // Debug labels: above a block, or inside it near the viewport's top.
        view.setOcrDebugLabelsVisible(true);
        image = shot();
        const QColor labelFill(255, 255, 210);
        const auto isLabel = [&](int x, int y) {
            const QColor c = image.pixelColor(x, y);
            return qAbs(c.red() - 255) < 20 && qAbs(c.blue() - 200) < 30 && c.green() > 230;
        };
        const QRect last = view.ocrBlockScreenRect(7);
        QVERIFY(isLabel(last.left() + 2, last.top() - 6));
        scrollTo(view, 0, plain.top() - 5); // block 0 now 5 px below the top
        view.setOcrDebugLabelsVisible(true);
        image = shot();
        const QRect top = view.ocrBlockScreenRect(0);
        QVERIFY(top.top() < 20);
        QVERIFY(isLabel(top.left() + 2, top.top() + 5));
        view.setOcrDebugLabelsVisible(false);
        scrollTo(view, 0, 0);

        // Deleting a block erases its text on screen.
        const auto darkIn = [](const QImage &img, const QRect &r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(img.pixel(x, y)) < 100;
            return n;
        };
        const QRect text = plain.adjusted(3, 3, -3, -3);
        QVERIFY(darkIn(shot(), text) > 20);
        view.selectOcrBlock(0, false);
        view.deleteSelectedOcrBlocks();
        QCOMPARE(darkIn(shot(), text), 0);
        view.undo();
        QVERIFY(darkIn(shot(), text) > 20);
    }
};

QTEST_MAIN(TestBlockLayer)
#include "tst_blocklayer.moc"
