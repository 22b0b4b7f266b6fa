// Pixel corrections of recognised text: point rectangles to pixel crops,
// amounts put back together at digit-group gaps, line extents re-measured
// from the ink. Glyphs are placed pixel by pixel so every gap is known.

#include "ocr/ocrgeometry.h"
#include "ocr/ocrinkrects.h"
#include "ocr/ocrjoins.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::Canvas;
using ocrtest::unite;

namespace {

// A page with two words at `zoom` 4, glyph gaps of 6 pixels inside the words
// and `boundary` pixels between them, as one line of one block.
struct TwoWords {
    Canvas canvas { 700, 200, 4.0 };
    std::vector<TextBlock> blocks;

    TwoWords(const QString &left, const QString &right, int boundary,
        const std::function<void(Canvas &, const std::vector<QRect> &)> &spoil = {})
    {
        const std::vector<QRect> l = canvas.glyphs(left, 40, 120);
        const std::vector<QRect> r = canvas.glyphs(right, unite(l).right() + 1 + boundary, 120);
        if (spoil)
            spoil(canvas, l);
        TextBlock::Line line;
        line.text = left + " " + right;
        line.words
            = { { left, canvas.toPoints(unite(l)), 90 }, { right, canvas.toPoints(unite(r)), 80 } };
        line.rect = line.words[0].rect.united(line.words[1].rect);
        TextBlock block;
        block.lines = { line };
        block.text = line.text;
        blocks = { block };
    }

    void join()
    {
        joinNumericFragments(blocks, canvas.image(), canvas.zoom(), canvas.pageHeight());
    }
};

} // namespace

class TestOcrJoins : public QObject
{
    Q_OBJECT

private slots:
    void cropForRect_data();
    void cropForRect();
    void join_data();
    void join();
    void joinedWord();
    void joinNeedsRightOfLeftWord();
    void inkGrowsOverMissedLetter();
    void inkIgnoresRuleBesideLine();
    void inkIgnoresSolidBorder();
    void inkKeepsStrokeOfOneCharacterLine();
};

void TestOcrJoins::cropForRect_data()
{
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("margin");
    QTest::addColumn<QRect>("box");
    // 100 × 100 picture, zoom 1, page 100 points high.
    QTest::newRow("empty rectangle at the origin") << QRectF(0, 0, 0, 0) << 0 << QRect();
    QTest::newRow("flat rectangle")
        << QRectF(10, 10, 20, 10) << 0 << QRect(QPoint(10, 80), QPoint(29, 89));
    QTest::newRow("with a margin")
        << QRectF(10, 10, 20, 10) << 1 << QRect(QPoint(9, 79), QPoint(30, 90));
    QTest::newRow("clipped") << QRectF(90, 90, 30, 30) << 2 << QRect(QPoint(88, 0), QPoint(99, 11));
    QTest::newRow("absurd") << QRectF(1e300, 0, 10, 10) << 0 << QRect();
}

void TestOcrJoins::cropForRect()
{
    QFETCH(QRectF, rect);
    QFETCH(int, margin);
    QFETCH(QRect, box);
    const QImage picture(100, 100, QImage::Format_RGB32);
    const QRect got = OcrGeometry::imageCropForPdfRect(rect, picture, 1.0, 100.0, margin);
    if (box.isNull())
        QVERIFY(got.isEmpty());
    else
        QCOMPARE(got, box);
}

void TestOcrJoins::join_data()
{
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::addColumn<int>("boundary");
    QTest::addColumn<QString>("spoil");
    QTest::addColumn<QString>("text");
    // Digits inside the words stand 6 pixels apart; at zoom 4 the boundary
    // may be 2 pixels wider.
    QTest::newRow("gap as between digits") << "1234"
                                           << "56,78" << 6 << ""
                                           << "123456,78";
    QTest::newRow("gap 2 wider") << "1234"
                                 << "56,78" << 8 << ""
                                 << "123456,78";
    QTest::newRow("gap 3 wider") << "1234"
                                 << "56,78" << 9 << ""
                                 << "1234 56,78";
    QTest::newRow("decimal point") << "1234"
                                   << "5.67" << 6 << ""
                                   << "12345.67";
    QTest::newRow("three digits left") << "123"
                                       << "45,67" << 6 << ""
                                       << "123 45,67";
    QTest::newRow("three digits before the comma") << "12345"
                                                   << "456,78" << 6 << ""
                                                   << "12345 456,78";
    QTest::newRow("rule in the gap") << "1234"
                                     << "56,78" << 8 << "rule"
                                     << "1234 56,78";
    QTest::newRow("glyph broken in two") << "1234"
                                         << "56,78" << 6 << "broken"
                                         << "1234 56,78";
}

void TestOcrJoins::join()
{
    QFETCH(QString, left);
    QFETCH(QString, right);
    QFETCH(int, boundary);
    QFETCH(QString, spoil);
    QFETCH(QString, text);
    TwoWords page(left, right, boundary, [&](Canvas &c, const std::vector<QRect> &l) {
        if (spoil == "rule")
            c.fill(QRect(unite(l).right() + 4, 10, 2, 180));
        else if (spoil == "broken") // a white cut through the second digit
            c.fill(QRect(l[1].center().x(), l[1].top(), 2, l[1].height()), Qt::white);
    });
    page.join();
    QCOMPARE(page.blocks[0].lines[0].text, text);
    QCOMPARE(page.blocks[0].text, text);
}

void TestOcrJoins::joinedWord()
{
    TwoWords page("1234", "56,78", 6);
    const QRectF united
        = page.blocks[0].lines[0].words[0].rect.united(page.blocks[0].lines[0].words[1].rect);
    page.join();
    const TextBlock::Line &line = page.blocks[0].lines[0];
    QCOMPARE(line.words.size(), size_t(1));
    QCOMPARE(line.words[0].rect, united);
    QCOMPARE(line.words[0].confidence, 80.0f);
    QCOMPARE(line.rect, united);
    QCOMPARE(page.blocks[0].rect, united);
}

void TestOcrJoins::joinNeedsRightOfLeftWord()
{
    // The right word's box starts inside the left word's last column.
    TwoWords page("1234", "56,78", 6);
    TextBlock::Line &line = page.blocks[0].lines[0];
    const double leftEnd = line.words[0].rect.right();
    line.words[1].rect.setLeft(leftEnd - 0.25);
    page.join();
    QCOMPARE(page.blocks[0].lines[0].words.size(), size_t(2));
}

namespace {

TextBlock::Line inkLine(const Canvas &c, const QString &text, const QRect &px)
{
    TextBlock::Line l;
    l.text = text;
    l.rect = c.toPoints(px);
    return l;
}

// The line's rectangle after the refinement, which never moves it vertically.
QRectF refined(const Canvas &c, const TextBlock::Line &line)
{
    std::vector<TextBlock::Line> lines { line };
    refineOcrLineInkRects(lines, c.image(), c.zoom(), c.pageHeight());
    if (lines[0].rect.y() != line.rect.y() || lines[0].rect.height() != line.rect.height())
        return QRectF();
    return lines[0].rect;
}

} // namespace

void TestOcrJoins::inkGrowsOverMissedLetter()
{
    Canvas c(800, 200);
    const std::vector<QRect> g = c.glyphs("Bull", 200, 120);
    const QRect ink = unite(g);
    // Recognition saw the line from its second letter on.
    const QRect seen(QPoint(g[1].left(), ink.top()), ink.bottomRight());
    const QRectF r = refined(c, inkLine(c, "Bull", seen));
    // The ink run with one neighbour column each side, and one more pixel.
    QCOMPARE(r.left(), double(ink.left() - 2));
    QCOMPARE(r.right(), double(ink.right() + 3));
}

void TestOcrJoins::inkIgnoresRuleBesideLine()
{
    // The narrow strokes of "H" and "l" at the line's ends are letters and
    // stay inside; the rule beyond the last one is left out.
    Canvas c(800, 200);
    const QRect ink = unite(c.glyphs("Hull", 200, 120));
    c.fill(QRect(ink.right() + 30, 0, 1, 200));
    const QRectF r = refined(c, inkLine(c, "Hull", ink));
    QCOMPARE(r.right(), double(ink.right() + 3));
    QCOMPARE(r.left(), double(ink.left() - 2));
}

void TestOcrJoins::inkIgnoresSolidBorder()
{
    Canvas c(800, 200);
    const QRect ink = unite(c.glyphs("Hull", 200, 120));
    c.fill(QRect(0, ink.top() - 8, 800, 5));
    const QRectF r = refined(c, inkLine(c, "Hull", ink));
    QCOMPARE(r.left(), double(ink.left() - 2));
    QCOMPARE(r.right(), double(ink.right() + 3));
}

void TestOcrJoins::inkKeepsStrokeOfOneCharacterLine()
{
    Canvas c(800, 200);
    const QRect ink = unite(c.glyphs("1", 200, 120));
    const int rule = ink.right() + 20;
    c.fill(QRect(rule, 0, 1, 200));
    QCOMPARE(refined(c, inkLine(c, "1", ink)).right(), double(rule + 3));
    // The same stroke beside a word of two letters is a rule, not ink.
    Canvas d(800, 200);
    const QRect word = unite(d.glyphs("11", 200, 120));
    d.fill(QRect(word.right() + 20, 0, 1, 200));
    const QRectF r = refined(d, inkLine(d, "11", word));
    QVERIFY(!r.isNull());
    QVERIFY(r.right() <= word.right() + 3);
}

QTEST_MAIN(TestOcrJoins)
#include "tst_ocrjoins.moc"
