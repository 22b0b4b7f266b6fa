// New blocks in the view's layer: typed or pasted text, pictures placed at
// given rectangles or in a row inside one, the switch of the layer to
// another page with its undo, and the sizes and places the edit commands
// give pasted blocks and copied regions.

#include "tests/view/viewtestutil.h"
#include "view/editing/addingblocks.h"
#include "view/editing/editcommands.h"

#include <QtTest>
#include <cmath>

using namespace viewtest;

namespace {

// Makes a solid picture of w by h pixels, enough for tests that look only at size, proportions and
// format. The RGB32 format matters in pictureGroups, which checks that the stored block holds a
// different format from the one handed in.
QImage picture(int w, int h, QColor colour = Qt::red)
{
    QImage image(w, h, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// Builds a block as if it had come with the page: one line carrying the whole text and the same
// rectangle as the block. The rectangle goes in as page coordinates with y growing upwards, so y =
// 700 on a 792 point page is near the top.
TextBlock pageBlock(const QString &text, QRectF rect)
{
    TextBlock b;
    b.text = text;
    // A filled originalRect sets these blocks apart from newly added ones, whose originalRect the
    // tests expect to be all zeros.
    b.rect = b.originalRect = rect;
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    b.lines.push_back(line);
    return b;
}

// Compares position and size with an absolute tolerance, so rounding in the layout divisions and
// the y flip does not fail a test. A NaN in either rectangle makes a comparison false and the
// result false.
bool near(const QRectF &a, const QRectF &b, double eps = 1e-6)
{
    return std::abs(a.x() - b.x()) < eps && std::abs(a.y() - b.y()) < eps
        && std::abs(a.width() - b.width()) < eps && std::abs(a.height() - b.height()) < eps;
}

} // namespace

// Registers the list type with Qt's meta-type system, through which the test data columns pass.
// The macro specialises a Qt template, so it has to stand at global scope, outside the anonymous
// namespace.
Q_DECLARE_METATYPE(QList<QImage>)

class TestAddingBlocks : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and owned here. The views receive only a raw pointer, and as each view
    // is local to its test function it is gone before the document is.
    std::shared_ptr<PdfDocument> m_doc;

    // Puts the shared document into a fresh view at zoom 1. It loads no blocks and leaves edit
    // mode alone; a test that needs either sets it afterwards.
    void showDocument(PdfView &view)
    {
        prepare(view, QSize(700, 800));
        view.setDocument(m_doc.get());
        view.setZoom(1);
    }

private slots:
    void initTestCase()
    {
        // Six pages, so valid page indexes are 0 to 5; refusedText relies on 6 being out of range.
        // The height of 792 is the number from which the expected block rectangles are flipped.
        m_doc = blankDocument(6, QSizeF(612, 792));
        QVERIFY(m_doc);
    }

    // Each row gives the area, the pictures and the rectangles expected in the same order. All
    // rectangles here have y growing downwards, before any flip to page coordinates.
    void rowLayout_data()
    {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<QList<QImage>>("images");
        QTest::addColumn<QList<QRectF>>("expected");
        QTest::newRow("none") << QRectF(0, 0, 300, 200) << QList<QImage>() << QList<QRectF>();
        // One picture fills the area whatever its proportions.
        QTest::newRow("one") << QRectF(10, 20, 300, 200) << QList<QImage> { picture(50, 400) }
                             << QList<QRectF> { QRectF(10, 20, 300, 200) };
        // Gap 6, row height (300 - 12) / 4 = 72, centred: top 64.
        QTest::newRow("aspects 1 2 1")
            << QRectF(0, 0, 300, 200)
            << QList<QImage> { picture(10, 10), picture(20, 10), picture(30, 30) }
            << QList<QRectF> { QRectF(0, 64, 72, 72), QRectF(78, 64, 144, 72),
                   QRectF(228, 64, 72, 72) };
        // A low area caps the row height; the row is centred sideways.
        QTest::newRow("capped by height")
            << QRectF(100, 100, 300, 50) << QList<QImage> { picture(10, 10), picture(10, 10) }
            << QList<QRectF> { QRectF(100 + 97, 100, 50, 50), QRectF(100 + 153, 100, 50, 50) };
        // A narrow area keeps a gap of at least 2 points.
        QTest::newRow("narrow") << QRectF(0, 0, 50, 100)
                                << QList<QImage> { picture(10, 10), picture(10, 10) }
                                << QList<QRectF> { QRectF(0, 38, 24, 24), QRectF(26, 38, 24, 24) };
    }

    void rowLayout()
    {
        QFETCH(QRectF, area);
        QFETCH(QList<QImage>, images);
        QFETCH(QList<QRectF>, expected);
        const QList<QRectF> got = layoutImageRectsInside(area, images);
        // QCOMPARE leaves the function on a mismatch, so the loop below can index both lists with
        // the same i.
        QCOMPARE(got.size(), expected.size());
        for (int i = 0; i < got.size(); ++i)
            QVERIFY2(near(got[i], expected[i]),
                qPrintable(QStringLiteral("%1: %2,%3 %4x%5")
                               .arg(i)
                               .arg(got[i].x())
                               .arg(got[i].y())
                               .arg(got[i].width())
                               .arg(got[i].height())));
    }

    // The new text block as a commit and the painting expect it, selected
    // and open in edit mode; odd style arguments fall back to defaults.
    void textBlockFields()
    {
        // Block 0 stands for text already on the page, so the new block must be appended as index
        // 1 and the old one must drop out of the selection.
        PdfView view;
        showDocument(view);
        view.setEditMode(true);
        view.setOcrBlocks({ pageBlock("old", QRectF(50, 700, 100, 20)) }, 0, false);
        QSignalSpy edited(&view, &PdfView::ocrBlocksEdited);

        // The negative width makes the rectangle run from x = 300 back to 100, so it has to be
        // normalised to (100, 100, 200, 50). The blank family, the size 0.5 and the invalid colour
        // each test one fallback.
        view.appendEditableTextBlock(0, QRectF(300, 100, -200, 50), QStringLiteral("  Привет  "),
            QStringLiteral("  "), 0.5f, QColor());
        // Checked before index 1 is read. The reference b below is valid only while the block
        // exists, so it is not used after the undo.
        QCOMPARE(int(view.ocrBlocks.size()), 2);
        const TextBlock &b = view.ocrBlocks[1];
        QCOMPARE(b.text, QStringLiteral("  Привет  "));
        // The view rectangle spans y 100 to 150 from the top; measured from the bottom its lower
        // edge is 792 - 150 = 642.
        QVERIFY(near(b.rect, QRectF(100, 792 - 150, 200, 50)));
        QCOMPARE(b.originalRect, QRectF(0, 0, 0, 0));
        QCOMPARE(b.page, 0);
        QCOMPARE(b.fontSize, 1.0f);
        QCOMPARE(b.fontFamily, QStringLiteral("Times New Roman"));
        QCOMPARE(b.color, QColor(Qt::black));
        QVERIFY(b.richEdited);
        QVERIFY(!b.isImage && !b.fitToBox && !b.edited);
        QCOMPARE(int(b.lines.size()), 1);
        QCOMPARE(b.lines[0].text, b.text);
        QCOMPARE(b.lines[0].rect, b.rect);
        QVERIFY(!b.lines[0].fitToBox && !b.lines[0].matchFonts && b.lines[0].spans.empty());
        // The group ids run parallel to the blocks, one entry for each, and 0 means the block
        // belongs to no group.
        QCOMPARE(view.ocrGroupIds, (std::vector<int> { 0, 0 }));
        QCOMPARE(view.selectedOcrBlocks, QSet<int> { 1 });
        QCOMPARE(view.activeOcrBlock, 1);
        QVERIFY(view.ocrBlocksDirty);
        QCOMPARE(edited.count(), 1);
        QCOMPARE(view.undoStack.back().label, QStringLiteral("Добавление текста"));

        // Undo takes the block away again.
        view.undo();
        QCOMPARE(int(view.ocrBlocks.size()), 1);
        // Undo restores the dirty flag together with the blocks, so a layer that was unchanged
        // before the addition counts as unchanged again.
        QVERIFY(!view.ocrBlocksDirty);
    }

    // Refused text leaves the layer as it was; a rectangle too thin for a
    // block still leaves its (harmless) undo step.
    void refusedText()
    {
        PdfView view;
        showDocument(view);
        view.setOcrBlocks({}, 0, false);
        // Text of nothing but white space is refused, although spaces around real text are kept,
        // as textBlockFields shows.
        view.appendEditableTextBlock(0, QRectF(10, 10, 100, 40), QStringLiteral(" \n\t"),
            QStringLiteral("Arial"), 12, Qt::black);
        // Index 6 is one past the last page.
        view.appendEditableTextBlock(6, QRectF(10, 10, 100, 40), QStringLiteral("x"),
            QStringLiteral("Arial"), 12, Qt::black);
        QVERIFY(view.undoStack.empty());
        // A width of 1.5 is below the 2 point minimum. This check comes after the undo step is
        // recorded, hence one entry on the stack with no block and no dirty flag.
        view.appendEditableTextBlock(0, QRectF(10, 10, 1.5, 40), QStringLiteral("x"),
            QStringLiteral("Arial"), 12, Qt::black);
        QVERIFY(view.ocrBlocks.empty());
        QCOMPARE(int(view.undoStack.size()), 1);
        QVERIFY(!view.ocrBlocksDirty);
    }

    // Adding to another page empties the layer for that page; undo brings
    // the old page's blocks back as the blocks page.
    void addingToAnotherPage()
    {
        PdfView view;
        showDocument(view);
        // The layer starts on page index 4 and the text goes to index 2, so the block "five" must
        // leave the layer instead of being mixed with the new one.
        view.setOcrBlocks({ pageBlock("five", QRectF(50, 700, 100, 20)) }, 4, false);
        view.appendEditableTextBlock(2, QRectF(10, 10, 100, 40), QStringLiteral("three"),
            QStringLiteral("Arial"), 12, Qt::black);
        QCOMPARE(view.ocrBlocksPage, 2);
        QCOMPARE(int(view.ocrBlocks.size()), 1);
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("three"));
        QCOMPARE(view.ocrBlocks[0].page, 2);
        view.undo();
        QCOMPARE(view.ocrBlocksPage, 4);
        QCOMPARE(int(view.ocrBlocks.size()), 1);
        QCOMPARE(view.ocrBlocks[0].text, QStringLiteral("five"));
        // Redo has to move the layer to page 2 again as well as restore the block; the picture
        // test below then starts from that page.
        view.redo();
        QCOMPARE(view.ocrBlocksPage, 2);

        // Pictures switch the same way.
        QVERIFY(view.appendPositionedImageBlocks(
            5, { QRectF(0, 0, 20, 20) }, { picture(4, 4) }, false));
        QCOMPARE(view.ocrBlocksPage, 5);
        QCOMPARE(int(view.ocrBlocks.size()), 1);
    }

    // Each row breaks one condition and keeps the others valid, so a refusal can be traced to that
    // condition.
    void refusedPictures_data()
    {
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<QList<QImage>>("images");
        const QRectF r(10, 10, 50, 50);
        QTest::newRow("no images") << QList<QRectF>() << QList<QImage>();
        QTest::newRow("count differs")
            << QList<QRectF> { r } << QList<QImage> { picture(2, 2), picture(2, 2) };
        // The counts agree here, so only the null picture in the middle can cause the refusal. One
        // bad picture rejects the whole call; nothing is added for the good ones.
        QTest::newRow("a null image among three") << QList<QRectF> { r, r,
            r } << QList<QImage> { picture(2, 2), QImage(), picture(2, 2) };
        QTest::newRow("too narrow")
            << QList<QRectF> { QRectF(10, 10, 1.9, 50) } << QList<QImage> { picture(2, 2) };
        // Comparisons with NaN are false, so a plain "smaller than the minimum" test would let
        // this rectangle through.
        QTest::newRow("not finite")
            << QList<QRectF> { QRectF(10, qQNaN(), 50, 50) } << QList<QImage> { picture(2, 2) };
        QTest::newRow("infinite size")
            << QList<QRectF> { QRectF(10, 10, qInf(), 50) } << QList<QImage> { picture(2, 2) };
    }

    void refusedPictures()
    {
        QFETCH(QList<QRectF>, rects);
        QFETCH(QList<QImage>, images);
        PdfView view;
        showDocument(view);
        // The layer is on page 3 while the call below aims at page 1. A refusal that came only
        // after the page switch would show up as a changed page or a lost block.
        view.setOcrBlocks({ pageBlock("kept", QRectF(50, 700, 100, 20)) }, 3, false);
        QVERIFY(!view.appendPositionedImageBlocks(1, rects, images, true));
        QCOMPARE(view.ocrBlocksPage, 3);
        QCOMPARE(int(view.ocrBlocks.size()), 1);
        QVERIFY(view.undoStack.empty());
        QVERIFY(!view.ocrBlocksDirty);
    }

    // Several pictures share a new group only with the group flag; the
    // undo label speaks of a group either way.
    void pictureGroups()
    {
        PdfView view;
        showDocument(view);
        view.setEditMode(true);
        view.setOcrBlocks({ pageBlock("text", QRectF(50, 700, 100, 20)) }, 0, false);
        // Read before the first addition, because a grouped addition takes this id and moves the
        // counter on by one.
        const int firstId = view.nextOcrGroupId;
        const QList<QRectF> rects { QRectF(10, 10, 40, 30), QRectF(60, 10, 40, 30) };
        const QList<QImage> images { picture(4, 3), picture(4, 3, Qt::blue) };

        QVERIFY(view.appendPositionedImageBlocks(0, rects, images, true));
        QCOMPARE(view.ocrGroupIds, (std::vector<int> { 0, firstId, firstId }));
        QCOMPARE(view.nextOcrGroupId, firstId + 1);
        QCOMPARE(view.selectedOcrBlocks, (QSet<int> { 1, 2 }));
        // With several blocks selected none is open for editing, which -1 stands for.
        QCOMPARE(view.activeOcrBlock, -1);
        const TextBlock &b = view.ocrBlocks[1];
        QVERIFY(b.isImage);
        QCOMPARE(b.text, QStringLiteral("[image]"));
        // The view rectangle ends at y = 10 + 30 = 40, so the lower edge in page coordinates is
        // 792 - 40 = 752.
        QVERIFY(near(b.rect, QRectF(10, 792 - 40, 40, 30)));
        QCOMPARE(b.originalRect, QRectF(0, 0, 0, 0));
        QCOMPARE(b.image.format(), QImage::Format_ARGB32_Premultiplied);
        QVERIFY(b.lines.empty());

        // The same pictures again, now without the flag: they become blocks 3 and 4 and both keep
        // group id 0. The reference b is not used from here on, since adding blocks may move them
        // in memory.
        QVERIFY(view.appendPositionedImageBlocks(0, rects, images, false));
        QCOMPARE(view.ocrGroupIds[3], 0);
        QCOMPARE(view.ocrGroupIds[4], 0);
        QCOMPARE(view.undoStack.back().label, QStringLiteral("Добавление группы изображений"));

        // One picture inside a rectangle fills it and opens in edit mode.
        view.appendEditableImageBlock(0, QRectF(100, 200, 300, 50), picture(10, 100));
        QCOMPARE(int(view.ocrBlocks.size()), 6);
        // The picture is 10 by 100 pixels, yet the block takes the full 300 by 50 area: a single
        // picture is stretched, not fitted by its proportions.
        QVERIFY(near(view.ocrBlocks[5].rect, QRectF(100, 792 - 250, 300, 50)));
        QCOMPARE(view.ocrGroupIds[5], 0);
        QCOMPARE(view.activeOcrBlock, 5);
        QCOMPARE(view.undoStack.back().label, QStringLiteral("Добавление изображения"));

        // Null pictures are left out of a row; none at all adds nothing.
        const size_t before = view.ocrBlocks.size();
        view.appendEditableImageBlocks(0, QRectF(0, 0, 100, 100), { QImage(), QImage() });
        QCOMPARE(view.ocrBlocks.size(), before);
        // One null and one valid picture give exactly one new block. This differs from
        // appendPositionedImageBlocks, where a null picture refuses the whole call.
        view.appendEditableImageBlocks(0, QRectF(0, 0, 100, 100), { QImage(), picture(3, 3) });
        QCOMPARE(view.ocrBlocks.size(), before + 1);
    }

    void replacingAPicture()
    {
        PdfView view;
        showDocument(view);
        view.setOcrBlocks({}, 0, false);
        QVERIFY(
            view.appendPositionedImageBlocks(0, { QRectF(10, 10, 40, 30), QRectF(60, 10, 40, 30) },
                { picture(4, 3), picture(4, 3) }, true));
        // Two selected: nothing happens.
        QVERIFY(!view.updateSelectedImageBlock(picture(8, 8, Qt::green)));
        // Both new pictures are selected and share a group after the addition. The test sets the
        // selection and the group ids by hand, leaving block 1 as a single selected picture
        // outside any group.
        view.selectedOcrBlocks = { 1 };
        view.ocrGroupIds = { 0, 0 };
        QVERIFY(view.updateSelectedImageBlock(picture(8, 8, Qt::green)));
        QCOMPARE(view.ocrBlocks[1].image.size(), QSize(8, 8));
        // Only the pixels change. The block keeps its 40 by 30 rectangle although the new picture
        // is square.
        QVERIFY(near(view.ocrBlocks[1].rect, QRectF(60, 792 - 40, 40, 30)));
    }

    // The expected sizes follow from 0.75 points per pixel, so 100 pixels give 75. The 4000 pixel
    // photo would be 3000 points wide and is cut to 0.7 * 595 = 416.5, with the height following
    // at 3/4 of that.
    void pastedPictureSize_data()
    {
        QTest::addColumn<QSize>("pixels");
        QTest::addColumn<QSizeF>("expected");
        // 70 % of an A4 page's width bounds a large photo.
        QTest::newRow("4000x3000") << QSize(4000, 3000) << QSizeF(416.5, 312.375);
        QTest::newRow("100x100") << QSize(100, 100) << QSizeF(75, 75);
        // One pixel would give 0.75 points, below the smallest block side of 2, so both sides are
        // raised to 2.
        QTest::newRow("1x1") << QSize(1, 1) << QSizeF(2, 2);
        // A tall strip is bounded by the page's height instead.
        QTest::newRow("tall") << QSize(100, 2000) << QSizeF(75 * 0.7 * 842 / 1500, 0.7 * 842);
    }

    void pastedPictureSize()
    {
        QFETCH(QSize, pixels);
        QFETCH(QSizeF, expected);
        const QSizeF got = EditCommandGeometry::pastedPictureSize(pixels, QSizeF(595, 842));
        QVERIFY2(std::abs(got.width() - expected.width()) < 1e-6
                && std::abs(got.height() - expected.height()) < 1e-6,
            qPrintable(QStringLiteral("%1 x %2").arg(got.width()).arg(got.height())));
    }

    // The pasted text block is 300 by 100 where the page has room. Near an edge it is moved back
    // inside: x = 595 - 300 = 295 and y = 842 - 100 = 742. On a 200 by 80 page it shrinks to the
    // page itself and starts at the origin.
    void pastedPlaces_data()
    {
        QTest::addColumn<QPointF>("point");
        QTest::addColumn<QSizeF>("page");
        QTest::addColumn<QRectF>("expected");
        QTest::newRow("inside") << QPointF(100, 200) << QSizeF(595, 842)
                                << QRectF(100, 200, 300, 100);
        QTest::newRow("near the right edge")
            << QPointF(500, 790) << QSizeF(595, 842) << QRectF(295, 742, 300, 100);
        QTest::newRow("narrow page")
            << QPointF(100, 10) << QSizeF(200, 80) << QRectF(0, 0, 200, 80);
    }

    void pastedPlaces()
    {
        QFETCH(QPointF, point);
        QFETCH(QSizeF, page);
        QFETCH(QRectF, expected);
        using namespace EditCommandGeometry;
        // The size is worked out first and then passed to the placement, so each row checks both
        // functions together.
        QCOMPARE(pastedBlockRect(point, pastedTextSize(page), page), expected);
    }

    void copiedRegion()
    {
        using EditCommandGeometry::copiedRegionPixels;
        // The numbers correspond to two pixels per point with fractions dropped: 21.4 becomes 21
        // and 40.4 becomes 40. The size is cut on its own, 200.8 to 200 and 100.6 to 100, not
        // derived from the far edges.
        QCOMPARE(copiedRegionPixels(QRectF(10.7, 20.2, 100.4, 50.3), QSize(1190, 1684)),
            QRect(21, 40, 200, 100));
        // Cut to the picture.
        QCOMPARE(copiedRegionPixels(QRectF(500, 800, 200, 100), QSize(1190, 1684)),
            QRect(1000, 1600, 190, 84));
    }
};

// Supplies main() for the test program. The moc output is included after the class because a
// Q_OBJECT class defined in a .cpp file needs its generated code in the same translation unit.
QTEST_MAIN(TestAddingBlocks)
#include "tst_addingblocks.moc"
