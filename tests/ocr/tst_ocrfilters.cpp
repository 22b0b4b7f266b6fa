// Noise filters over recognised blocks: words and short blocks on pictures,
// repeated fragments, and rebuilding texts and rectangles.

#include "ocr/ocrfilters.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::block;
using ocrtest::line;
using ocrtest::picture;

// Blocks are built by hand, changed in place by one filter and compared. Two filters take the
// pictures as a separate list, the duplicate filter compares blocks with each other, and the last
// test covers the rebuilding of texts and rectangles from what is left. No recognition runs here,
// so confidences and overlaps can be set exactly.
class TestOcrFilters : public QObject
{
    Q_OBJECT

private slots:
    void noiseWordsOnPictures_data();
    void noiseWordsOnPictures();
    void noiseWordsLeaveCleanBlocks();
    void noiseTextOnPictures_data();
    void noiseTextOnPictures();
    void duplicateFragments_data();
    void duplicateFragments();
    void rebuild();
};

// Length and confidence both count: one letter on a picture goes even at 95, while five letters
// stay at 90 and go at 50.
void TestOcrFilters::noiseWordsOnPictures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("confidence");
    QTest::addColumn<bool>("removed");
    QTest::newRow("one letter") << "a" << 95.0f << true;
    QTest::newRow("five letters, sure") << "words" << 90.0f << false;
    QTest::newRow("five letters, unsure") << "words" << 50.0f << true;
}

void TestOcrFilters::noiseWordsOnPictures()
{
    QFETCH(QString, text);
    QFETCH(float, confidence);
    QFETCH(bool, removed);
    // The second word lies half on the picture.
    TextBlock::Line l = line("Kept " + text, QRectF(0, 100, 80, 10));
    l.words[1].confidence = confidence;
    // The picture inside the block list is not the one tested against; it is there to show that
    // the filter leaves picture blocks alone.
    std::vector<TextBlock> blocks { block({ l }), picture(QRectF(0, 0, 50, 50)) };
    const std::vector<TextBlock> pictures { picture(QRectF(60, 90, 100, 15)) };
    removeImageNoiseWords(blocks, pictures);
    QCOMPARE(blocks.size(), size_t(2));
    QCOMPARE(blocks[0].text, removed ? QString("Kept") : "Kept " + text);
    // When the word goes, the rectangle shrinks to the words that remain, and originalRect follows
    // it.
    QCOMPARE(blocks[0].rect.width(), removed ? 40.0 : 80.0);
    QCOMPARE(blocks[0].originalRect, blocks[0].rect);
    QVERIFY(blocks[1].isImage);
}

void TestOcrFilters::noiseWordsLeaveCleanBlocks()
{
    // A block whose only word is noise disappears; an untouched block with
    // empty text is removed too, a picture block never.
    std::vector<TextBlock> blocks { block({ line("x", QRectF(10, 10, 10, 10)) }),
        block({ line("", QRectF(200, 200, 10, 10)) }), picture(QRectF(300, 300, 10, 10)),
        block({ line("far away", QRectF(400, 400, 50, 10)) }) };
    // The picture covers only "x". The empty block is far from it and still goes, because a run
    // with pictures also clears blocks without text.
    removeImageNoiseWords(blocks, { picture(QRectF(0, 0, 30, 30)) });
    QCOMPARE(blocks.size(), size_t(2));
    QVERIFY(blocks[0].isImage);
    QCOMPARE(blocks[1].text, QString("far away"));
    // Without pictures nothing changes at all.
    std::vector<TextBlock> untouched { block({ line("", QRectF(0, 0, 10, 10)) }) };
    removeImageNoiseWords(untouched, {});
    QCOMPARE(untouched.size(), size_t(1));
}

// The longer the text, the more of it must be covered: two characters go between 11 and 13
// percent, six between 54 and 56. Nine characters stay even when wholly covered.
void TestOcrFilters::noiseTextOnPictures_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("coveredWidth");
    QTest::addColumn<bool>("removed");
    // The block is 100 × 10 points; the picture covers its left part.
    QTest::newRow("2 characters, 13 %") << "ab" << 13.0 << true;
    QTest::newRow("2 characters, 11 %") << "ab" << 11.0 << false;
    QTest::newRow("6 characters, 54 %") << "abcdef" << 54.0 << false;
    QTest::newRow("6 characters, 56 %") << "abcdef" << 56.0 << true;
    QTest::newRow("9 characters, all") << "abcdefghi" << 100.0 << false;
}

void TestOcrFilters::noiseTextOnPictures()
{
    QFETCH(QString, text);
    QFETCH(double, coveredWidth);
    QFETCH(bool, removed);
    std::vector<TextBlock> blocks { block({ line(text, QRectF(100, 100, 100, 10)) }) };
    // The picture starts 50 points left of the block and is taller than it, so only the width
    // counts: a block 100 points wide is covered by exactly coveredWidth percent.
    removeImageNoiseText(blocks, { picture(QRectF(100 - 50, 90, 50 + coveredWidth, 30)) });
    QCOMPARE(blocks.empty(), removed);
}

// A fragment goes when a longer text on the same line contains it, whatever the case of its
// letters. Two characters are too short to judge. The fragment at y 85 ends at 95, below the
// longer line that starts at 100, so it may be a real repeat.
void TestOcrFilters::duplicateFragments_data()
{
    QTest::addColumn<QString>("fragment");
    QTest::addColumn<QRectF>("where");
    QTest::addColumn<bool>("removed");
    const QRectF onLine(10, 100, 40, 10);
    QTest::newRow("same line") << QStringLiteral("Сумма") << onLine << true;
    QTest::newRow("capitals") << QStringLiteral("СУММА") << onLine << true;
    QTest::newRow("two characters") << QStringLiteral("Су") << onLine << false;
    QTest::newRow("next line") << QStringLiteral("Сумма") << QRectF(10, 85, 40, 10) << false;
    QTest::newRow("other text") << QStringLiteral("Итого") << onLine << false;
}

void TestOcrFilters::duplicateFragments()
{
    QFETCH(QString, fragment);
    QFETCH(QRectF, where);
    QFETCH(bool, removed);
    // The fragment comes first, so the longer text is the last block whether or not the fragment
    // was removed.
    std::vector<TextBlock> blocks { block({ line(fragment, where) }),
        block({ line(QStringLiteral("Сумма: 125,00"), QRectF(10, 100, 120, 10)) }) };
    removeDuplicateFragments(blocks);
    QCOMPARE(blocks.size(), size_t(removed ? 1 : 2));
    QCOMPARE(blocks.back().text, QStringLiteral("Сумма: 125,00"));
}

void TestOcrFilters::rebuild()
{
    TextBlock::Line l = line("one two three", QRectF(0, 0, 90, 10));
    // A word of spaces counts as no word: it leaves no double space in the text. The first and
    // third words still span the full 90 points.
    l.words[1].text = "  ";
    rebuildLineFromWords(l);
    QCOMPARE(l.text, QString("one three"));
    QCOMPARE(l.rect, QRectF(0, 0, 90, 10));
    l.words.clear();
    rebuildLineFromWords(l);
    QCOMPARE(l.text, QString());
    QCOMPARE(l.rect, QRectF(0, 0, 90, 10)); // no words: the rectangle stays

    // The empty middle line is 500 points wide and must not stretch the block. The others reach
    // from x 0 to 65 and from y 0 to 30, and the spaces around "first" are trimmed.
    TextBlock b = block({ line(" first ", QRectF(0, 20, 50, 10)), line("", QRectF(0, 10, 500, 10)),
        line("second", QRectF(5, 0, 60, 10)) });
    rebuildBlockFromLines(b);
    QCOMPARE(b.text, QString("first\nsecond"));
    QCOMPARE(b.rect, QRectF(0, 0, 65, 30));
    QCOMPARE(b.originalRect, b.rect);
}

// Nothing is drawn here, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TestOcrFilters)
#include "tst_ocrfilters.moc"
