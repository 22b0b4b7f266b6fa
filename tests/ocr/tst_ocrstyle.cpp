// Style runs: blocks cut where their lines change style, each run evened out.

#include "ocr/ocrstyle.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::line;

namespace {

// "text|size|b|family": a line 15 points below the one before.
TextBlock blockOf(const QStringList &specs)
{
    std::vector<TextBlock::Line> lines;
    for (int i = 0; i < specs.size(); ++i) {
        // Fields left off the end read as empty, so "b|10" is neither bold nor tied to a family.
        // The default size of 10 applies only when the size field itself is missing.
        const QStringList f = specs[i].split(QLatin1Char('|'));
        TextBlock::Line l
            = line(f.value(0), QRectF(50, 700 - 15 * i, 200, 10), f.value(1, "10").toFloat());
        l.bold = f.value(2) == QLatin1String("b");
        // The family goes in untrimmed, which lets a row hand the splitter a name with outer
        // spaces.
        l.fontFamily = f.value(3);
        lines.push_back(l);
    }
    return ocrtest::block(lines);
}

} // namespace

class TestOcrStyle : public QObject
{
    Q_OBJECT

private slots:
    void runs_data();
    void runs();
    void passThrough();
    void runFields();
    void evenPitch();
    void twoLinesKeepPositions();
};

void TestOcrStyle::runs_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QStringList>("blocks");
    // The cut falls between these two rows: 14 over 10 is a ratio of 1.4 and stays joined, 15 over
    // 10 is 1.5 and parts.
    QTest::newRow("10 then 14") << QStringList { "a|10", "b|14" } << QStringList { "a\nb" };
    QTest::newRow("10 then 15") << QStringList { "a|10", "b|15" } << QStringList { "a", "b" };
    // The ratio alone does not decide: 6 is twice 3, yet the lines stay together, being only 3
    // points apart.
    QTest::newRow("3 then 6") << QStringList { "a|3", "b|6" } << QStringList { "a\nb" };
    QTest::newRow("bold capitals 16 then 10")
        << QStringList { "TITLE|16|b", "SUBTITLE|10|b" } << QStringList { "TITLE\nSUBTITLE" };
    // Same sizes and weight as the row above. Only the small letters of the second line differ, so
    // the exception for bold titles needs capitals in both lines.
    QTest::newRow("bold capitals then lower case")
        << QStringList { "TITLE|16|b", "subtitle|10|b" } << QStringList { "TITLE", "subtitle" };
    QTest::newRow("family in other letter case") << QStringList { "a|10||Liberation Serif",
        "b|10|| liberation serif " } << QStringList { "a\nb" };
    QTest::newRow("no family") << QStringList { "a|10||Liberation Serif", "b|10" }
                               << QStringList { "a\nb" };
    QTest::newRow("other family") << QStringList { "a|10||Liberation Serif", "b|10||DejaVu Sans" }
                                  << QStringList { "a", "b" };
    // Weight alone cuts here, as the sizes are equal, while the two plain lines stay in one run.
    QTest::newRow("bold heading over its paragraph") << QStringList { "Heading|10|b", "body one|10",
        "body two|10" } << QStringList { "Heading", "body one\nbody two" };
    // Lines holding only blanks or nothing yield no block, so the result is empty rather than one
    // empty block.
    QTest::newRow("no text at all") << QStringList { " |10", "|10" } << QStringList {};
}

void TestOcrStyle::runs()
{
    QFETCH(QStringList, lines);
    QFETCH(QStringList, blocks);
    QCOMPARE(ocrtest::blockTexts(splitBlocksByLineStyle({ blockOf(lines) })), blocks);
}

// A block with a single line and a picture come out as they went in. The html survives here,
// unlike in runFields(), where the block is really cut.
void TestOcrStyle::passThrough()
{
    TextBlock single = blockOf({ "alone|3.5" });
    single.html = "<p>kept</p>";
    const TextBlock picture = ocrtest::picture(QRectF(0, 0, 10, 10));
    const std::vector<TextBlock> out = splitBlocksByLineStyle({ single, picture });
    QCOMPARE(out.size(), size_t(2));
    QCOMPARE(out[0].html, single.html);
    QCOMPARE(out[0].lines[0].fontSize, 3.5f);
    QVERIFY(out[1].isImage);
}

void TestOcrStyle::runFields()
{
    TextBlock source
        = blockOf({ "Heading|14|b|Liberation Sans", "body text|10|", "more body|10|" });
    source.page = 4;
    source.html = "<p>old</p>";
    source.richEdited = true;
    source.fitToBox = true;
    const std::vector<TextBlock> out = splitBlocksByLineStyle({ source });
    QCOMPARE(out.size(), size_t(2));
    const TextBlock &heading = out[0];
    QCOMPARE(heading.text, QString("Heading"));
    // Each run gets the rectangle of its own lines, not the source block's, and originalRect
    // follows it.
    QCOMPARE(heading.rect, QRectF(50, 700, 200, 10));
    QCOMPARE(heading.originalRect, heading.rect);
    QVERIFY(heading.bold);
    QCOMPARE(heading.fontFamily, QString("Liberation Sans"));
    QCOMPARE(heading.fontSize, 14.0f);
    // Page and fitToBox carry over to each run, while html and richEdited are reset because that
    // markup covered the whole source block.
    for (const TextBlock &b : out) {
        QCOMPARE(b.page, 4);
        QVERIFY(b.html.isEmpty() && !b.richEdited && b.fitToBox);
    }
    QVERIFY(!out[1].bold);
    // The lines at 685 and 670 are joined: from 670 up to 695 makes a height of 25.
    QCOMPARE(out[1].rect, QRectF(50, 670, 200, 25));
}

void TestOcrStyle::evenPitch()
{
    TextBlock b = blockOf({ "one|10", "two|11", "three|12" });
    // The gaps are uneven, 12 and then 18, and the last height is far out, so evening out has
    // something to change.
    const double bottoms[] = { 700, 688, 670 }, heights[] = { 11, 12, 30 };
    for (int i = 0; i < 3; ++i)
        b.lines[size_t(i)].rect = QRectF(50, bottoms[i], 200, heights[i]);
    const std::vector<TextBlock> out = splitBlocksByLineStyle({ b });
    QCOMPARE(out.size(), size_t(1));
    // The outer lines hold their places and the middle one moves to the even pitch: (700 - 670) /
    // 2 = 15, so 688 becomes 685.
    const double expected[] = { 700, 685, 670 };
    for (int i = 0; i < 3; ++i) {
        // The height is the median of 11, 12 and 30. Their mean, about 17.7, would let one bad box
        // stretch the run.
        QCOMPARE(out[0].lines[size_t(i)].rect, QRectF(50, expected[i], 200, 12));
        QCOMPARE(out[0].lines[size_t(i)].fontSize, 11.0f);
    }
}

void TestOcrStyle::twoLinesKeepPositions()
{
    const TextBlock b = blockOf({ "one|10", "two|12" });
    const std::vector<TextBlock> out = splitBlocksByLineStyle({ b });
    QCOMPARE(out[0].lines[0].rect, b.lines[0].rect);
    QCOMPARE(out[0].lines[1].rect, b.lines[1].rect);
    // With two sizes the larger one wins: 10 and 12 give 12, not the mean of 11.
    QCOMPARE(out[0].lines[0].fontSize, 12.0f);
    QCOMPARE(out[0].lines[1].fontSize, 12.0f);
}

QTEST_GUILESS_MAIN(TestOcrStyle)
#include "tst_ocrstyle.moc"
