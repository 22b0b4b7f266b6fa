// Operations on selected blocks in the view: merging, splitting into
// words, the stacking order, deleting beside the open editor, and the block
// context menu with the clipboard. Blocks are laid on a blank A4 page
// (842 points high) shown at zoom 1.

#include "tests/view/viewtestutil.h"
#include "view/editing/blockoperations.h"

#include <QClipboard>
#include <QMenu>
#include <QSignalSpy>
#include <QtTest>
#include <random>

using namespace viewtest;

Q_DECLARE_METATYPE(TextBlock)

namespace {

TextBlock lineBlock(const QString &text, QRectF rect, float size = 10)
{
    TextBlock b;
    b.text = text;
    b.rect = b.originalRect = rect;
    b.fontSize = size;
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    line.fontSize = size;
    line.spans.push_back({});
    b.lines.push_back(line);
    return b;
}

TextBlock pictureBlock(QRectF rect, bool withImage = true)
{
    TextBlock b;
    b.isImage = true;
    b.text = QStringLiteral("[image]");
    b.rect = b.originalRect = rect;
    if (withImage) {
        b.image = QImage(20, 10, QImage::Format_RGB32);
        b.image.fill(Qt::red);
    }
    return b;
}

QStringList texts(const PdfView &view)
{
    QStringList out;
    for (const TextBlock &b : view.ocrBlocks)
        out << b.text;
    return out;
}

void rightClick(QWidget *viewport, QPoint at)
{
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
}

} // namespace

class TestBlockOperations : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<PdfDocument> m_doc;

    void showPage(PdfView &view, const std::vector<TextBlock> &blocks)
    {
        prepare(view, QSize(800, 900));
        view.setDocument(m_doc.get());
        view.setZoom(1);
        scrollTo(view, 0, 0);
        view.setOcrBlocks(blocks, 0, false);
        view.setEditMode(true);
    }

private slots:
    void initTestCase()
    {
        m_doc = blankDocument(1, QSizeF(595, 842));
        QVERIFY(m_doc);
    }

    // Two blocks, the upper one first: one block in the first one's place
    // with the texts joined upper first, the union as its rectangle, opened
    // and alone selected; every group of the page dissolved. Undo brings
    // back the blocks, their groups and the selection.
    void groupMergesIntoTheFirstPlace()
    {
        PdfView view;
        std::vector<TextBlock> blocks { lineBlock("over", QRectF(50, 100, 60, 20)),
            lineBlock("upper", QRectF(50, 700, 200, 20)),
            lineBlock("middle", QRectF(50, 650, 80, 20)),
            lineBlock("lower", QRectF(60, 600, 150, 20)), pictureBlock(QRectF(300, 300, 50, 50)) };
        blocks[3].rect = blocks[3].originalRect = QRectF(60, 580, 150, 40);
        blocks[3].lines.push_back(blocks[3].lines[0]);
        blocks[3].lines[1].text = QStringLiteral(" ");
        blocks[3].lines[1].rect = QRectF(60, 580, 150, 20);
        showPage(view, blocks);
        view.ocrGroupIds = { 7, 0, 0, 0, 7 };
        view.selectedOcrBlocks = { 1, 3 };
        view.groupSelectedOcrBlocks();

        QCOMPARE(texts(view), (QStringList { "over", "upper\nlower", "middle", "[image]" }));
        const TextBlock &merged = view.ocrBlocks[1];
        QCOMPARE(merged.rect, QRectF(50, 580, 200, 140));
        QCOMPARE(merged.originalRect, merged.rect);
        QCOMPARE(merged.lines.size(), size_t(3));
        QCOMPARE(merged.lines[0].text, QStringLiteral("upper"));
        // An empty line takes its block's text.
        QCOMPARE(merged.lines[2].text, QStringLiteral("lower"));
        QVERIFY(merged.html.isEmpty() && !merged.isImage && merged.rotation == 0);
        QCOMPARE(view.ocrGroupIds, std::vector<int>(4, 0));
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 1 });
        QCOMPARE(view.activeOcrBlock, 1);
        QVERIFY(view.ocrBlocksDirty);
        QCOMPARE(view.undoStack.size(), size_t(1));

        view.undo();
        QCOMPARE(texts(view), (QStringList { "over", "upper", "middle", "lower", "[image]" }));
        QCOMPARE(view.ocrGroupIds, (std::vector<int> { 7, 0, 0, 0, 7 }));
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 1, 3 }));

        // One block, or any picture among them: nothing, and no history.
        view.selectedOcrBlocks = { 1 };
        view.groupSelectedOcrBlocks();
        view.selectedOcrBlocks = { 1, 4 };
        view.groupSelectedOcrBlocks();
        QCOMPARE(view.ocrBlocks.size(), size_t(5));
        QVERIFY(!view.canUndo());
    }

    // Lines whose tops lie within 3 points run left to right; farther apart
    // the upper one comes first wherever it lies.
    void mergedLineOrder_data()
    {
        QTest::addColumn<double>("rightTop");
        QTest::addColumn<QString>("expected");
        QTest::newRow("tops 2 points apart") << 722.0 << "left\nright";
        QTest::newRow("tops 3 points apart") << 723.0 << "right\nleft";
    }
    void mergedLineOrder()
    {
        QFETCH(double, rightTop);
        QFETCH(QString, expected);
        PdfView view;
        showPage(view,
            { lineBlock("left", QRectF(50, 700, 100, 20)),
                lineBlock("right", QRectF(300, rightTop - 20, 100, 20)) });
        view.selectedOcrBlocks = { 0, 1 };
        view.groupSelectedOcrBlocks();
        QStringList order;
        for (const TextBlock::Line &line : view.ocrBlocks[0].lines)
            order << line.text;
        QCOMPARE(order.join('\n'), expected);
    }

    // A comparison that is no order at all still sorts every line once,
    // inside the list.
    void lineSortSurvivesAnyComparison()
    {
        std::vector<TextBlock::Line> lines(500);
        for (size_t i = 0; i < lines.size(); ++i)
            lines[i].text = QString::number(i);
        std::mt19937 random(7);
        sortLinesSafely(lines, [&random](const TextBlock::Line &, const TextBlock::Line &) {
            return random() % 2 == 0;
        });
        QSet<QString> seen;
        for (const TextBlock::Line &line : lines)
            seen.insert(line.text);
        QCOMPARE(seen.size(), 500);
    }

    // The pieces a selected block becomes, their rectangles in PDF points.
    void ungroupIntoWords_data()
    {
        QTest::addColumn<TextBlock>("block");
        QTest::addColumn<QStringList>("words");
        QTest::addColumn<QList<QRectF>>("rects");

        TextBlock recognised = lineBlock("two words", QRectF(100, 500, 100, 20), 20);
        recognised.lines[0].words = { { "two", QRectF(100, 502, 40, 16), 90 },
            { "words", QRectF(150, 501, 50, 18), 90 } };
        // Margin 2 (a tenth of the size), height 23.6 (1.18 × 20) around the
        // line's centre 510.
        QTest::newRow("recognised words")
            << recognised << QStringList { "two", "words" }
            << QList<QRectF> { QRectF(98, 498.2, 44, 23.6), QRectF(148, 498.2, 54, 23.6) };

        QTest::newRow("native line, width shared")
            << lineBlock("a bb ccc", QRectF(0, 100, 90, 12)) << QStringList { "a", "bb", "ccc" }
            << QList<QRectF> { QRectF(-1, 100, 32, 12), QRectF(29, 100, 32, 12),
                   QRectF(59, 100, 32, 12) };

        TextBlock twoLines = lineBlock("one", QRectF(0, 200, 60, 12));
        twoLines.lines.push_back(twoLines.lines[0]);
        twoLines.lines[1].text = QStringLiteral("two three");
        twoLines.lines[1].rect = QRectF(0, 180, 100, 12);
        QTest::newRow("one word, then two")
            << twoLines << QStringList { "one", "two", "three" }
            << QList<QRectF> { QRectF(-1, 200, 62, 12), QRectF(-1, 180, 52, 12),
                   QRectF(49, 180, 52, 12) };

        // 1.18 × 4 = 4.72 and a 5-point line: the 7-point minimum wins.
        QTest::newRow("tiny type")
            << lineBlock("x", QRectF(10, 10, 20, 5), 4) << QStringList { "x" }
            << QList<QRectF> { QRectF(9.2, 9, 21.6, 7) };

        TextBlock plain;
        plain.text = QStringLiteral("left right");
        plain.rect = plain.originalRect = QRectF(0, 300, 100, 20);
        plain.fontSize = 10;
        QTest::newRow("text without lines")
            << plain << QStringList { "left", "right" }
            << QList<QRectF> { QRectF(-1, 300, 52, 20), QRectF(49, 300, 52, 20) };

        TextBlock single = plain;
        single.text = QStringLiteral("alone");
        single.html = QStringLiteral("<b>alone</b>");
        QTest::newRow("one word without lines stays whole")
            << single << QStringList { "alone" } << QList<QRectF> { single.rect };

        QTest::newRow("picture stays whole")
            << pictureBlock(QRectF(10, 10, 50, 50)) << QStringList { "[image]" }
            << QList<QRectF> { QRectF(10, 10, 50, 50) };
    }
    void ungroupIntoWords()
    {
        QFETCH(TextBlock, block);
        QFETCH(QStringList, words);
        QFETCH(QList<QRectF>, rects);
        PdfView view;
        showPage(view,
            { lineBlock("before", QRectF(300, 700, 80, 20)), block,
                lineBlock("after", QRectF(300, 650, 80, 20)) });
        view.ocrGroupIds = { 4, 4, 4 };
        view.selectedOcrBlocks = { 1 };
        view.ungroupSelectedOcrBlocksToWords();

        QCOMPARE(view.ocrBlocks.size(), size_t(words.size() + 2));
        QCOMPARE(view.ocrBlocks.front().text, QStringLiteral("before"));
        QCOMPARE(view.ocrBlocks.back().text, QStringLiteral("after"));
        for (int i = 0; i < words.size(); ++i) {
            const TextBlock &piece = view.ocrBlocks[size_t(i + 1)];
            QCOMPARE(piece.text, words[i]);
            const QRectF r = piece.rect;
            const QRectF e = rects[i];
            QVERIFY2(qAbs(r.x() - e.x()) < 1e-4 && qAbs(r.y() - e.y()) < 1e-4
                    && qAbs(r.width() - e.width()) < 1e-4 && qAbs(r.height() - e.height()) < 1e-4,
                qPrintable(QStringLiteral("%1: %2 %3 %4 %5")
                               .arg(words[i])
                               .arg(r.x())
                               .arg(r.y())
                               .arg(r.width())
                               .arg(r.height())));
            QCOMPARE(piece.originalRect, piece.rect);
            QVERIFY(piece.html.isEmpty() && !piece.richEdited);
            QCOMPARE(view.ocrGroupIds[size_t(i + 1)], 0);
            if (!piece.lines.empty()) {
                QCOMPARE(piece.lines.size(), size_t(1));
                QCOMPARE(piece.lines[0].text, words[i]);
                QVERIFY(piece.lines[0].spans.empty() && piece.lines[0].words.empty());
            }
        }
        // Unselected blocks keep their group.
        QCOMPARE(view.ocrGroupIds.front(), 4);
        QCOMPARE(view.ocrGroupIds.back(), 4);
        QVERIFY(view.selectedOcrBlocks.isEmpty());
        QCOMPARE(view.activeOcrBlock, -1);

        view.undo();
        QCOMPARE(view.ocrBlocks.size(), size_t(3));
        QCOMPARE(view.ocrBlocks[1].text, block.text);
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 1 });
    }

    // Blocks A B C D E; the selection and the mode give the new order and
    // the positions that stay selected.
    void reorder_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("order");
        QTest::addColumn<QList<int>>("selectedAfter");
        QTest::newRow("one forward") << QList<int> { 1 } << 0 << "ACBDE" << QList<int> { 2 };
        QTest::newRow("one back") << QList<int> { 1 } << 1 << "BACDE" << QList<int> { 0 };
        QTest::newRow("a run forward")
            << QList<int> { 0, 1 } << 0 << "CABDE" << QList<int> { 1, 2 };
        QTest::newRow("spread forward")
            << QList<int> { 0, 3 } << 0 << "BACED" << QList<int> { 1, 4 };
        QTest::newRow("to front") << QList<int> { 0, 2 } << 2 << "BDEAC" << QList<int> { 3, 4 };
        QTest::newRow("three of five to back")
            << QList<int> { 1, 3, 4 } << 3 << "BDEAC" << QList<int> { 0, 1, 2 };
    }
    void reorder()
    {
        QFETCH(QList<int>, selected);
        QFETCH(int, mode);
        QFETCH(QString, order);
        QFETCH(QList<int>, selectedAfter);
        PdfView view;
        std::vector<TextBlock> blocks;
        for (int i = 0; i < 5; ++i)
            blocks.push_back(lineBlock(QString(QChar('A' + i)), QRectF(50, 750 - 60 * i, 100, 20)));
        showPage(view, blocks);
        view.ocrGroupIds = { 1, 2, 3, 4, 5 };
        view.selectedOcrBlocks = QSet<int>(selected.begin(), selected.end());
        view.reorderSelectedOcrBlocks(mode);
        QCOMPARE(texts(view).join(QString()), order);
        QCOMPARE(view.selectedOcrBlocks, QSet<int>(selectedAfter.begin(), selectedAfter.end()));
        // Group ids travel with their blocks.
        for (int i = 0; i < 5; ++i)
            QCOMPARE(view.ocrGroupIds[size_t(i)], order.at(i).unicode() - 'A' + 1);
        QCOMPARE(view.undoStack.size(), size_t(1));
        view.undo();
        QCOMPARE(texts(view).join(QString()), QStringLiteral("ABCDE"));
    }

    // Blocks that changed place are flagged edited, and so is whatever
    // overlaps them (by rectangle or first place, and on from there); a far
    // block is not. A move that changes nothing leaves the history alone but
    // still takes the keyboard.
    void reorderFlagsOverlapsAndSkipsNoOps()
    {
        PdfView view;
        std::vector<TextBlock> blocks { lineBlock("A", QRectF(50, 700, 100, 20)),
            lineBlock("B", QRectF(80, 710, 100, 20)), lineBlock("C", QRectF(190, 715, 100, 20)),
            lineBlock("D", QRectF(280, 700, 50, 20)), lineBlock("far", QRectF(400, 100, 100, 20)) };
        // Only C's first place touches B.
        blocks[2].originalRect = QRectF(175, 715, 100, 20);
        showPage(view, blocks);
        view.selectedOcrBlocks = { 4 };
        view.clearFocus();
        view.reorderSelectedOcrBlocks(PdfView::OrderToFront);
        QVERIFY(!view.canUndo());
        QCOMPARE(view.window()->focusWidget(), &view);
        view.reorderSelectedOcrBlocks(7);
        QVERIFY(!view.canUndo());

        view.selectedOcrBlocks = { 0 };
        view.reorderSelectedOcrBlocks(PdfView::OrderForward);
        QCOMPARE(texts(view), (QStringList { "B", "A", "C", "D", "far" }));
        for (int i = 0; i < 4; ++i)
            QVERIFY2(view.ocrBlocks[size_t(i)].edited, qPrintable(view.ocrBlocks[size_t(i)].text));
        QVERIFY(!view.ocrBlocks[4].edited);
    }

    // Deleting blocks below the open editor's block keeps the editor on its
    // own block; deleting that block closes the editor.
    void deletingBesideTheOpenEditor()
    {
        PdfView view;
        showPage(view,
            { lineBlock("A", QRectF(50, 700, 100, 20)), lineBlock("B", QRectF(50, 650, 100, 20)),
                lineBlock("C", QRectF(50, 600, 100, 20)) });
        view.activateOcrBlock(2);
        view.selectedOcrBlocks = { 0, 1 };
        view.deleteSelectedOcrBlocks();
        QCOMPARE(view.activeOcrBlock, 0);
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("C"));
        view.selectedOcrBlocks = { 0 };
        view.deleteSelectedOcrBlocks();
        QCOMPARE(view.activeOcrBlock, -1);
        QVERIFY(view.ocrBlocks.empty());
    }

    // The copy and cut keys of the view act on the selected blocks when no
    // text is selected; cutting is one undo step.
    void copyAndCutKeys()
    {
        PdfView view;
        showPage(view,
            { lineBlock("A", QRectF(50, 700, 100, 20)), lineBlock("B", QRectF(50, 650, 100, 20)),
                lineBlock("C", QRectF(50, 600, 100, 20)) });
        view.selectedOcrBlocks = { 2, 0 };
        QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A\nC"));
        QCOMPARE(view.ocrBlocks.size(), size_t(3));
        view.selectedOcrBlocks = { 1 };
        QTest::keyClick(&view, Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("B"));
        QCOMPARE(texts(view), (QStringList { "A", "C" }));
        QCOMPARE(view.undoStack.size(), size_t(1));
    }

    // What the menu offers for a selection, by entry object name.
    void menuEntries_data()
    {
        QTest::addColumn<QList<int>>("selected");
        QTest::addColumn<QStringList>("enabled");
        QTest::addColumn<QStringList>("disabled");
        const QString image = PdfView::BlockEditImageCommand;
        const QString recognise = PdfView::BlockRecognizeCommand;
        const QString group = PdfView::BlockGroupCommand;
        const QString ungroup = PdfView::BlockUngroupCommand;
        QTest::newRow("one picture")
            << QList<int> { 2 } << QStringList { image, recognise, ungroup }
            << QStringList { group };
        QTest::newRow("picture without image")
            << QList<int> { 3 } << QStringList { recognise } << QStringList { image, group };
        QTest::newRow("one text block") << QList<int> { 0 } << QStringList { ungroup }
                                        << QStringList { image, recognise, group };
        QTest::newRow("two text blocks") << QList<int> { 0, 1 } << QStringList { group, ungroup }
                                         << QStringList { image, recognise };
        QTest::newRow("text and picture") << QList<int> { 0, 2 } << QStringList { ungroup }
                                          << QStringList { image, recognise, group };
        QTest::newRow("two pictures")
            << QList<int> { 2, 3 } << QStringList {} << QStringList { image, recognise, group };
    }
    void menuEntries()
    {
        QFETCH(QList<int>, selected);
        QFETCH(QStringList, enabled);
        QFETCH(QStringList, disabled);
        PdfView view;
        showPage(view,
            { lineBlock("A", QRectF(50, 700, 100, 20)), lineBlock("B", QRectF(50, 650, 100, 20)),
                pictureBlock(QRectF(300, 300, 50, 50)),
                pictureBlock(QRectF(400, 300, 50, 50), false) });
        view.selectedOcrBlocks = QSet<int>(selected.begin(), selected.end());
        QHash<QString, bool> states;
        view.contextMenuRunner = [&states](QMenu &menu, const QPoint &) {
            for (QAction *a : menu.findChildren<QAction *>())
                if (!a->objectName().isEmpty())
                    states.insert(a->objectName(), a->isEnabled());
            return static_cast<QAction *>(nullptr);
        };
        rightClick(view.viewport(), view.ocrBlockScreenRect(selected.first()).center());
        QCOMPARE(states.size(), 14);
        for (const QString &name : enabled)
            QVERIFY2(states.value(name), qPrintable(name));
        for (const QString &name : disabled)
            QVERIFY2(!states.value(name, true), qPrintable(name));
        QVERIFY(
            states.value(PdfView::BlockCutCommand) && states.value(PdfView::BlockDeleteCommand));
        QVERIFY(states.value(PdfView::BlockToBackCommand));

        // A command the build lacks stays disabled whatever the selection.
        view.setUnavailableBlockMenuCommands({ PdfView::BlockCopyTableCommand });
        rightClick(view.viewport(), view.ocrBlockScreenRect(selected.first()).center());
        QVERIFY(!states.value(PdfView::BlockCopyTableCommand));
    }

    // Where the right click lands decides what the menu works on, and the
    // chosen entry acts on that: a click on an unselected block selects it
    // alone; on empty page space the selection stays; with no selection
    // the document menu comes instead.
    void menuTargetsAndActions()
    {
        PdfView view;
        showPage(view,
            { lineBlock("A", QRectF(50, 700, 100, 20)), lineBlock("B", QRectF(50, 650, 100, 20)),
                lineBlock("C", QRectF(50, 600, 100, 20)), pictureBlock(QRectF(300, 300, 50, 50)) });
        QString choose;
        int menus = 0;
        view.contextMenuRunner = [&](QMenu &menu, const QPoint &) -> QAction * {
            ++menus;
            for (QAction *a : menu.findChildren<QAction *>())
                if (a->objectName() == choose)
                    return a;
            return nullptr;
        };
        QSignalSpy copied(&view, &PdfView::textSelected);
        const QPoint empty = view.pageOffset(0) + QPoint(500, 400);

        view.selectedOcrBlocks = { 0, 1 };
        choose = PdfView::BlockCopyCommand;
        rightClick(view.viewport(), view.ocrBlockScreenRect(2).center());
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 2 });
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("C"));

        // Text wins over a picture; texts joined in index order.
        view.selectedOcrBlocks = { 3, 2, 0 };
        rightClick(view.viewport(), empty);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A\nC"));
        QCOMPARE(copied.last().at(0).toString(), QStringLiteral("A\nC"));

        // A picture alone goes as an image.
        view.selectedOcrBlocks = { 3 };
        rightClick(view.viewport(), empty);
        QCOMPARE(QGuiApplication::clipboard()->image().pixelColor(0, 0), QColor(Qt::red));

        // Cut: the text on the clipboard, the blocks gone, one undo step.
        view.selectedOcrBlocks = { 0, 1 };
        choose = PdfView::BlockCutCommand;
        rightClick(view.viewport(), empty);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("A\nB"));
        QCOMPARE(texts(view), (QStringList { "C", "[image]" }));
        QCOMPARE(view.undoStack.size(), size_t(1));
        view.undo();
        QCOMPARE(texts(view), (QStringList { "A", "B", "C", "[image]" }));

        // The order submenu and the merge act through the menu too.
        view.selectedOcrBlocks = { 0 };
        choose = PdfView::BlockToFrontCommand;
        rightClick(view.viewport(), empty);
        QCOMPARE(texts(view), (QStringList { "B", "C", "[image]", "A" }));

        // No selection and empty space: the document menu, which has
        // nothing to offer there and opens nothing.
        view.selectedOcrBlocks.clear();
        const int before = menus;
        rightClick(view.viewport(), empty);
        QCOMPARE(menus, before);
        // A dismissed menu changes nothing.
        choose.clear();
        rightClick(view.viewport(), view.ocrBlockScreenRect(0).center());
        QCOMPARE(texts(view), (QStringList { "B", "C", "[image]", "A" }));
    }

    // Table and recognition requests carry top-left page rectangles: the
    // selection's union grown by 4 points, and a picture block's rectangle
    // (shown as the region).
    void menuRequests()
    {
        PdfView view;
        showPage(view,
            { lineBlock("A", QRectF(50, 700, 100, 20)), pictureBlock(QRectF(300, 300, 50, 40)) });
        QSignalSpy tables(&view, &PdfView::tableRegionRequested);
        QSignalSpy ocr(&view, &PdfView::ocrRegionRequested);
        QSignalSpy region(&view, &PdfView::selectionRectReady);
        QString choose;
        view.contextMenuRunner = [&](QMenu &menu, const QPoint &) -> QAction * {
            for (QAction *a : menu.findChildren<QAction *>())
                if (a->objectName() == choose)
                    return a;
            return nullptr;
        };
        choose = PdfView::BlockEditTableCommand;
        rightClick(view.viewport(), view.ocrBlockScreenRect(0).center());
        QCOMPARE(tables.count(), 1);
        QCOMPARE(tables.first().at(1).toRectF(), QRectF(46, 118, 108, 28));
        QCOMPARE(tables.first().at(2).toBool(), true);

        choose = PdfView::BlockRecognizeCommand;
        rightClick(view.viewport(), view.ocrBlockScreenRect(1).center());
        const QRectF area(300, 842 - 340, 50, 40);
        QCOMPARE(ocr.count(), 1);
        QCOMPARE(ocr.first().at(1).toRectF(), area);
        QCOMPARE(region.first().at(1).toRectF(), area);
        QVERIFY(view.regionShown());
        QCOMPARE(view.lastRegionRect(), area);
    }
};

QTEST_MAIN(TestBlockOperations)
#include "tst_blockoperations.moc"
