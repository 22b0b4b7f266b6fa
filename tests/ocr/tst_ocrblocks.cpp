// Lines into blocks: paragraphs on ordinary pages, column runs on table
// pages, the attach test, the representative line, and the ruled-page test.

#include "ocr/ocrblocks.h"
#include "ocr/ocrrules.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::line;

namespace {

// The points of one page shared by the tests. In these rectangles y grows upwards, so a line at y
// 688 lies below one at y 700, and its upper edge is y plus height.
constexpr double kPageWidth = 600, kPageHeight = 800;

} // namespace

// Each test hands small hand-made lines to one grouping function and compares the blocks it
// returns. The paragraph tests go through groupOcrLines and the table tests through
// groupTableColumnRuns. The attach test asks canAttachTableColumnLine about one block and one
// line, and the ruled-page test draws pixels instead of lines. Input is often given out of reading
// order, so the order of the result is the function's own work.
class TestOcrBlocks : public QObject
{
    Q_OBJECT

private slots:
    void paragraphGap_data();
    void paragraphGap();
    void paragraphBlock();
    void singleCharacterLineStaysAlone();
    void blockOrder();
    void columnRuns();
    void numberedLinesStayOutOfRuns();
    void attach_data();
    void attach();
    void representativeLine();
    void tablePage_data();
    void tablePage();
};

// The limit on the gap depends on how many lines the paragraph already has. A lone line still
// takes a follower 14 points below it but not 15, while a pair refuses 14 and accepts 8.
void TestOcrBlocks::paragraphGap_data()
{
    QTest::addColumn<int>("upperLines");
    QTest::addColumn<double>("gap");
    QTest::addColumn<int>("blocks");
    QTest::newRow("15 points") << 1 << 15.0 << 2;
    QTest::newRow("14 points") << 1 << 14.0 << 1;
    QTest::newRow("14 points below two lines") << 2 << 14.0 << 2;
    QTest::newRow("8 points below two lines") << 2 << 8.0 << 1;
}

void TestOcrBlocks::paragraphGap()
{
    QFETCH(int, upperLines);
    QFETCH(double, gap);
    QFETCH(int, blocks);
    std::vector<TextBlock::Line> lines;
    if (upperLines == 2)
        lines.push_back(line("upper first", QRectF(50, 712, 300, 10)));
    lines.push_back(line("upper last", QRectF(50, 700, 300, 10)));
    // The gap runs from the bottom of the upper line at 700 to the top of the lower one. With a
    // gap of 15 the lower line gets y 675 and its top is at 685.
    lines.push_back(line("lower", QRectF(50, 700 - gap - 10, 280, 10)));
    QCOMPARE(int(groupOcrLines(lines, 0, kPageHeight).size()), blocks);
}

// The lower line is passed first, yet its text comes second: lines are put in order from the top
// before they are joined with a line break.
void TestOcrBlocks::paragraphBlock()
{
    // A short last line that starts at the paragraph's left edge joins it.
    const std::vector<TextBlock> blocks
        = groupOcrLines({ line("of the paragraph ", QRectF(50, 688, 6, 10), 12),
                            line("First line", QRectF(50, 700, 300, 10)) },
            3, kPageHeight);
    QCOMPARE(blocks.size(), size_t(1));
    const TextBlock &b = blocks[0];
    QCOMPARE(b.text, QString("First line\nof the paragraph "));
    // The union of both lines: y runs from 688 to 710, which gives the height 22, and the wide
    // first line sets the width of 300.
    QCOMPARE(b.rect, QRectF(50, 688, 300, 22));
    QCOMPARE(b.originalRect, b.rect);
    QCOMPARE(b.page, 3);
    // One line came in with size 12 and the block ends at 11, so the size is worked out over the
    // lines and not copied from that one.
    QCOMPARE(b.fontSize, 11.0f);
    QVERIFY(b.fontFamily.isEmpty() && !b.isTable && !b.isImage && !b.paragraph && !b.softBreaks);
}

// The gaps are only 2 points, well inside what paragraphGap lets join, and the left edges agree.
// The single character alone keeps "A" and "B" apart, both above and below the paragraph.
void TestOcrBlocks::singleCharacterLineStaysAlone()
{
    const std::vector<TextBlock> blocks = groupOcrLines(
        { line("A", QRectF(50, 712, 10, 10)), line("paragraph", QRectF(50, 700, 300, 10)),
            line("B", QRectF(50, 688, 10, 10)) },
        0, kPageHeight);
    QCOMPARE(ocrtest::blockTexts(blocks), QStringList({ "A", "paragraph", "B" }));
}

// "right" is 2 points higher than "left", so sorting strictly by height would put it first. The
// tolerance treats the two as one row and x decides.
void TestOcrBlocks::blockOrder()
{
    // Tops within 8 points read left to right, others top to bottom.
    const std::vector<TextBlock> blocks = groupOcrLines(
        { line("right", QRectF(400, 692, 100, 10)), line("left", QRectF(50, 690, 100, 10)),
            line("top", QRectF(400, 740, 100, 10)) },
        0, kPageHeight);
    QCOMPARE(ocrtest::blockTexts(blocks), QStringList({ "top", "left", "right" }));
}

// The line starting at 52 instead of 50 still belongs to the run of "cell one", so a small indent
// does not break a column.
void TestOcrBlocks::columnRuns()
{
    // Two cells of one row, the first with a second line; an empty and a
    // flat line are dropped.
    const std::vector<TextBlock> blocks = groupTableColumnRuns(
        { line("cell two", QRectF(250, 700, 80, 10)), line("cell one", QRectF(50, 700, 80, 10)),
            line("more", QRectF(52, 688, 40, 10)), line(" ", QRectF(50, 600, 80, 10)),
            line("flat", QRectF(50, 500, 80, 0)) },
        1, kPageWidth, kPageHeight);
    QCOMPARE(ocrtest::blockTexts(blocks), QStringList({ "cell one\nmore", "cell two" }));
    QCOMPARE(blocks[0].rect, QRectF(50, 688, 80, 22));
    QCOMPARE(blocks[0].page, 1);
    // No letters or digits: no representative line, the block's defaults.
    const std::vector<TextBlock> marks = groupTableColumnRuns(
        { line("—", QRectF(50, 700, 10, 10), 20) }, 0, kPageWidth, kPageHeight);
    // The line's size of 20 is not taken over: without a representative line the block stays at
    // 10, with no family and no bold or italic.
    QCOMPARE(marks[0].fontSize, 10.0f);
    QVERIFY(marks[0].fontFamily.isEmpty() && !marks[0].bold && !marks[0].italic);
}

// The numbered line is tried as the upper and as the lower of two lines with equal edges and a gap
// of 2 points. It must neither take a follower nor join what stands above it, hence two blocks
// both times.
void TestOcrBlocks::numberedLinesStayOutOfRuns()
{
    const QString numbered = QStringLiteral("1. The supplier delivers the goods");
    std::vector<TextBlock> blocks = groupTableColumnRuns(
        { line(numbered, QRectF(50, 700, 300, 10)), line("below it", QRectF(50, 688, 300, 10)) }, 0,
        kPageWidth, kPageHeight);
    QCOMPARE(blocks.size(), size_t(2));
    blocks = groupTableColumnRuns(
        { line("above it", QRectF(50, 712, 300, 10)), line(numbered, QRectF(50, 700, 300, 10)) }, 0,
        kPageWidth, kPageHeight);
    QCOMPARE(blocks.size(), size_t(2));
}

// Apart from the last row, the block is one cell from x 50 to 150 with its bottom at 700. The
// first row leaves a gap of 5 points (top at 695), the "too far below" row one of 14 (top at 686).
void TestOcrBlocks::attach_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<QRectF>("blockRect");
    QTest::addColumn<bool>("attaches");
    const QRectF cell(50, 700, 100, 10);
    QTest::newRow("next line of the cell") << "next" << QRectF(50, 685, 80, 10) << cell << true;
    QTest::newRow("same row") << "beside" << QRectF(200, 700, 80, 10) << cell << false;
    QTest::newRow("too far below") << "far" << QRectF(50, 676, 80, 10) << cell << false;
    // The line's top is at 703, so it reaches 3 points into the cell; a line has to lie below the
    // block to attach.
    QTest::newRow("overlapping above") << "up" << QRectF(50, 693, 80, 10) << cell << false;
    QTest::newRow("other column") << "there" << QRectF(400, 688, 80, 10) << cell << false;
    // The left edges are 30 points apart, but both centres are at x 100, and a shared centre is
    // enough.
    QTest::newRow("centred") << "mid" << QRectF(80, 688, 40, 10) << cell << true;
    QTest::newRow("numbered paragraph")
        << "2. Wide enough text" << QRectF(50, 688, 300, 10) << cell << false;
    // A wide single-line block takes only lines centred under it.
    QTest::newRow("off-centre under a wide line")
        << "off" << QRectF(50, 688, 80, 10) << QRectF(50, 700, 250, 10) << false;
}

void TestOcrBlocks::attach()
{
    QFETCH(QString, text);
    QFETCH(QRectF, rect);
    QFETCH(QRectF, blockRect);
    QFETCH(bool, attaches);
    // The block is built from one line by blockFromOcrLines, so each row tests the step from a
    // single-line cell to its second line.
    const TextBlock block = blockFromOcrLines({ line("cell", blockRect) }, 0, kPageHeight);
    QCOMPARE(canAttachTableColumnLine(block, line(text, rect), kPageWidth, kPageHeight), attaches);
}

// The dash is widest but has no letters or digits and cannot win. Of the other two, "12" is three
// times as wide, yet the line with twelve letters is chosen, so width alone does not decide.
void TestOcrBlocks::representativeLine()
{
    TextBlock b
        = ocrtest::block({ line("—", QRectF(0, 0, 500, 10)), line("12", QRectF(0, 0, 300, 10)),
            line(QStringLiteral("Итого к оплате"), QRectF(0, 0, 100, 10)) });
    // Style is set on the line after the block was made; the block takes it over only when
    // applyRepresentativeStyle runs.
    b.lines[2].bold = true;
    b.lines[2].fontFamily = "Liberation Serif";
    // The result points into the block's own lines, so it is valid only as long as the block and
    // its line list stay unchanged.
    QCOMPARE(representativeStyleLine(b), &b.lines[2]);
    applyRepresentativeStyle(b);
    QVERIFY(b.bold);
    QCOMPARE(b.fontFamily, QString("Liberation Serif"));
    // Equal scores: the earlier line.
    const TextBlock tie
        = ocrtest::block({ line("abc", QRectF(0, 0, 50, 10)), line("xyz", QRectF(0, 0, 50, 10)) });
    QCOMPARE(representativeStyleLine(tie), &tie.lines[0]);
    QCOMPARE(
        representativeStyleLine(ocrtest::block({ line("--", QRectF(0, 0, 50, 10)) })), nullptr);
}

// The rows sit on both sides of each limit: three thin rules are too few, but a third one 4 pixels
// thick makes a table where 3 pixels does not. A length of 127 falls one pixel short of 128. In
// the last row the rules span the whole picture, which is refused at 79 pixels wide.
void TestOcrBlocks::tablePage_data()
{
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<int>>("ruleThickness");
    QTest::addColumn<int>("ruleLength");
    QTest::addColumn<bool>("table");
    // 400 pixels high: rules 128 pixels long across, 80 down.
    QTest::newRow("four rules and two columns") << 400 << QList<int> { 1, 1, 1, 1 } << 200 << true;
    QTest::newRow("three rules") << 400 << QList<int> { 1, 1, 1 } << 200 << false;
    QTest::newRow("three rules, one 4 pixels thick")
        << 400 << QList<int> { 1, 1, 4 } << 200 << true;
    QTest::newRow("three rules, one 3 pixels thick")
        << 400 << QList<int> { 1, 1, 3 } << 200 << false;
    QTest::newRow("rules too short") << 400 << QList<int> { 1, 1, 1, 1 } << 127 << false;
    QTest::newRow("79 pixels wide") << 79 << QList<int> { 1, 1, 1, 1 } << 79 << false;
}

void TestOcrBlocks::tablePage()
{
    QFETCH(int, width);
    QFETCH(QList<int>, ruleThickness);
    QFETCH(int, ruleLength);
    QFETCH(bool, table);
    ocrtest::Canvas c(width, 400);
    // Rules start 60 pixels apart at y 50, 110, 170 and 230, far enough to stay separate at every
    // thickness used.
    for (int i = 0; i < ruleThickness.size(); ++i)
        c.fill(QRect(0, 50 + 60 * i, ruleLength, ruleThickness[i]));
    // Two upright rules, 100 pixels long and so above the 80 needed, are the same in every row;
    // only the rules across and the picture width change the answer.
    c.fill(QRect(0, 50, 1, 100));
    c.fill(QRect(20, 50, 1, 100));
    QCOMPARE(OcrRules::isTablePage(c.image()), table);
}

// Q_OBJECT stands in a source file here, so the generated moc code has to be included after the
// class.
QTEST_MAIN(TestOcrBlocks)
#include "tst_ocrblocks.moc"
