// Picture regions of a page: size, shape and density limits, merging of
// neighbouring parts, erased text, and ruling lines that are no picture.

#include "ocr/ocrpictures.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::Canvas;

namespace {

// Scattered ink covering about `share` of the box, never in long runs.
void speckle(Canvas &c, const QRect &box, double share)
{
    // The fixed seed makes the spots the same on every run, so expected sizes and counts cannot
    // drift. The unsigned state simply wraps around at 32 bits.
    quint32 state = 12345;
    QImage &image = c.pixels();
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            state = state * 1664525u + 1013904223u;
            // The low eight bits are dropped because they repeat quickly in a generator of this
            // kind. A share of 0.4 inks the values 0 to 399 of 0 to 999, about 40 % of the pixels.
            if ((state >> 8) % 1000 < share * 1000)
                image.setPixel(x, y, qRgb(0, 0, 0));
        }
}

// The ink box of a region of the picture.
QRect inkBox(const QImage &image, const QRect &area)
{
    // Starts null, and uniting a null rectangle with a pixel gives just that pixel. An area
    // without ink therefore returns a null rectangle.
    QRect ink;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 158)
                ink = ink.united(QRect(x, y, 1, 1));
    return ink;
}

std::vector<TextBlock> detect(const Canvas &c, const std::vector<QRectF> &text = {})
{
    // Page number 2 is arbitrary but logo() checks that it arrives in the block. Zoom and page
    // height come from the canvas, so the results compare directly with toPoints().
    return detectImageBlocks(c.image(), text, 2, c.zoom(), c.pageHeight());
}

} // namespace

class TestOcrPictures : public QObject
{
    Q_OBJECT

private slots:
    void componentLimits_data();
    void componentLimits();
    void logo();
    void logoAtPageEdge();
    void textIsNoPicture();
    void regions_data();
    void regions();
    void tinyPage();
};

void TestOcrPictures::componentLimits_data()
{
    // A refused row breaks one limit and keeps clear of the others. The dense pair shows the edge:
    // 7200 of 100 × 100 pixels is 72 % and passes, one pixel more does not.
    QTest::addColumn<QRect>("box");
    QTest::addColumn<int>("ink");
    QTest::addColumn<bool>("picture");
    // Page picture 1000 × 1000.
    QTest::newRow("18 × 20, 70 ink") << QRect(0, 0, 18, 20) << 70 << true;
    QTest::newRow("17 wide") << QRect(0, 0, 17, 22) << 70 << false;
    QTest::newRow("15 high") << QRect(0, 0, 24, 15) << 70 << false;
    QTest::newRow("69 ink") << QRect(0, 0, 18, 20) << 69 << false;
    QTest::newRow("too dense") << QRect(0, 0, 100, 100) << 7201 << false;
    QTest::newRow("dense limit") << QRect(0, 0, 100, 100) << 7200 << true;
    QTest::newRow("too sparse") << QRect(0, 0, 100, 100) << 299 << false;
    QTest::newRow("too flat") << QRect(0, 0, 380, 20) << 1000 << false;
    QTest::newRow("taller than 38 %") << QRect(0, 0, 100, 381) << 5000 << false;
    QTest::newRow("wider than 92 %") << QRect(0, 0, 921, 300) << 50000 << false;
}

void TestOcrPictures::componentLimits()
{
    QFETCH(QRect, box);
    QFETCH(int, ink);
    QFETCH(bool, picture);
    QCOMPARE(isImageLikeComponent({ box, ink }, QSize(1000, 1000)), picture);
}

void TestOcrPictures::logo()
{
    Canvas c(600, 800);
    speckle(c, QRect(300, 100, 200, 150), 0.4);
    // Measured from the pixels, since the random spots need not touch the border of the box they
    // were drawn in.
    const QRect ink = inkBox(c.image(), QRect(300, 100, 200, 150));
    const std::vector<TextBlock> blocks = detect(c);
    QCOMPARE(blocks.size(), size_t(1));
    const TextBlock &b = blocks[0];
    QVERIFY(b.isImage);
    QCOMPARE(b.page, 2);
    // The block is the ink box grown by 3 pixels on each side and then turned into points; the
    // cut-out below must cover the same grown box.
    QCOMPARE(b.rect, c.toPoints(ink.adjusted(-3, -3, 3, 3)));
    QCOMPARE(b.originalRect, b.rect);
    QCOMPARE(b.image, c.image().copy(ink.adjusted(-3, -3, 3, 3)));
    QVERIFY(b.text.isEmpty() && b.lines.empty());

    // The cut-out keeps the page picture's format.
    const QImage grey = c.image().convertToFormat(QImage::Format_Grayscale8);
    const std::vector<TextBlock> fromGrey = detectImageBlocks(grey, {}, 0, 1.0, 800);
    QCOMPARE(fromGrey.size(), size_t(1));
    QCOMPARE(fromGrey[0].image.format(), QImage::Format_Grayscale8);
}

void TestOcrPictures::logoAtPageEdge()
{
    Canvas c(600, 800);
    speckle(c, QRect(450, 0, 150, 100), 0.4);
    const std::vector<TextBlock> blocks = detect(c);
    QCOMPARE(blocks.size(), size_t(1));
    const QRect ink = inkBox(c.image(), QRect(450, 0, 150, 100));
    // The ink reaches the top and right borders, so the 3 pixel margin would leave the page there.
    // It has to be clipped to the picture, for example from y = -3 to 0.
    QCOMPARE(blocks[0].rect, c.toPoints(ink.adjusted(-3, -3, 3, 3).intersected(c.image().rect())));
}

void TestOcrPictures::textIsNoPicture()
{
    // Words whose boxes the harvest kept are erased before the search.
    Canvas c(800, 400);
    std::vector<QRectF> words;
    for (int row = 0; row < 3; ++row) {
        const std::vector<QRect> glyphs = c.glyphs("Hull word", 50, 100 + 80 * row);
        // Text boxes go in as points, not pixels, one box around each row of glyphs.
        words.push_back(c.toPoints(ocrtest::unite(glyphs)));
    }
    QVERIFY(detect(c, words).empty());
    QVERIFY(!detect(c).empty()); // the same ink unexplained is a picture
}

void TestOcrPictures::regions_data()
{
    QTest::addColumn<QList<QRect>>("parts");
    QTest::addColumn<QString>("lines");
    QTest::addColumn<int>("blocks");
    // The first part ends at x = 159. Starting the second at 164 leaves 4 blank columns and gives
    // one block; starting it at 167 leaves 7 and gives two.
    QTest::newRow("two parts 4 pixels apart")
        << QList<QRect> { { 100, 100, 60, 60 }, { 164, 100, 60, 60 } } << "" << 1;
    QTest::newRow("two parts 7 pixels apart")
        << QList<QRect> { { 100, 100, 60, 60 }, { 167, 100, 60, 60 } } << "" << 2;
    // On the 600 × 800 page 310 pixels are 38.75 % of the height, and the 560 of the next row are
    // 93 % of the width: just past the 38 % and 92 % of componentLimits.
    QTest::newRow("too tall") << QList<QRect> { { 100, 100, 60, 310 } } << "" << 0;
    QTest::newRow("too wide") << QList<QRect> { { 10, 100, 560, 60 } } << "" << 0;
    QTest::newRow("solid") << QList<QRect> {} << "solid" << 0;
    QTest::newRow("frame") << QList<QRect> {} << "frame" << 0;
    // A ruled table is layout, not a picture; a picture in one of its cells
    // still is one.
    QTest::newRow("ruled grid") << QList<QRect> {} << "grid" << 0;
    // The part lies inside the first cell, with blank pixels between it and the 3 pixel rules on
    // all sides, so removing the rules need not cut into it.
    QTest::newRow("picture in a ruled grid")
        << QList<QRect> { { 130, 110, 50, 40 } } << "grid" << 1;
}

void TestOcrPictures::regions()
{
    QFETCH(QList<QRect>, parts);
    QFETCH(QString, lines);
    QFETCH(int, blocks);
    Canvas c(600, 800);
    for (const QRect &p : parts)
        speckle(c, p, 0.4);
    if (lines == "solid")
        c.fill(QRect(100, 100, 80, 60));
    // The right side is 201 pixels long because the horizontal lines stop at x = 399; the extra
    // pixel closes the corner at (400, 300).
    if (lines == "frame")
        for (const QRect &r : { QRect(100, 100, 300, 1), QRect(100, 300, 300, 1),
                 QRect(100, 100, 1, 200), QRect(400, 100, 1, 201) })
            c.fill(r);
    if (lines == "grid") {
        for (int y = 100; y <= 400; y += 60)
            c.fill(QRect(100, y, 400, 3));
        for (int x = 100; x <= 500; x += 100)
            c.fill(QRect(x, 100, 3, 303));
    }
    QCOMPARE(int(detect(c).size()), blocks);
}

void TestOcrPictures::tinyPage()
{
    // The whole page is narrower than the 17 pixels already refused as a component, so even a
    // fully speckled one yields nothing.
    Canvas c(15, 200);
    speckle(c, QRect(0, 0, 15, 200), 0.4);
    QVERIFY(detect(c).empty());
}

QTEST_MAIN(TestOcrPictures)
#include "tst_ocrpictures.moc"
