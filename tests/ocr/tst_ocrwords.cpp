// Word harvest rules without the recognizer: which words are kept, the
// signature-noise test with its line context, table-rule pixel tests.

#include "ocr/ocrrules.h"
#include "ocr/ocrwords.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::word;

class TestOcrWords : public QObject
{
    Q_OBJECT

private slots:
    void harvestableWord_data();
    void harvestableWord();
    void signatureNoise_data();
    void signatureNoise();
    void signatureWordsKeptOnTextLines();
    void meaningfulChars();
    void verticalRule_data();
    void verticalRule();
    void ruleBetweenWords();
};

void TestOcrWords::harvestableWord_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("confidence");
    QTest::addColumn<double>("height");
    QTest::addColumn<bool>("kept");
    // The confidence limit is inclusive, so 38 passes, while the height limit is exclusive, so
    // exactly 1 point fails.
    QTest::newRow("confidence 37.9") << "word" << 37.9f << 10.0 << false;
    QTest::newRow("confidence 38") << "word" << 38.0f << 10.0 << true;
    QTest::newRow("1 point high") << "word" << 90.0f << 1.0 << false;
    QTest::newRow("1.01 points high") << "word" << 90.0f << 1.01 << true;
    QTest::newRow("no text") << "" << 90.0f << 10.0 << false;
}

void TestOcrWords::harvestableWord()
{
    QFETCH(QString, text);
    QFETCH(float, confidence);
    QFETCH(double, height);
    QFETCH(bool, kept);
    QCOMPARE(isHarvestableWord(word(text, QRectF(10, 10, 20, height), confidence)), kept);
    // Every row is tried again with zero width and confidence 99: a box without width is dropped
    // whatever its text, height or confidence.
    QVERIFY(!isHarvestableWord(word(text, QRectF(10, 10, 0, height), 99)));
}

void TestOcrWords::signatureNoise_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<float>("confidence");
    QTest::addColumn<double>("top");
    QTest::addColumn<bool>("onTextLine");
    QTest::addColumn<bool>("noise");
    // Page 842 points high; `top` is the word's top edge (y + height).
    QTest::newRow("low on the page") << "XyZ" << 60.0f << 200.0 << false << true;
    // Only the position differs from the row before. Mixed case counts as noise with its top at
    // 200 but not at 300, so the limit lies between them.
    QTest::newRow("upper part") << "XyZ" << 60.0f << 300.0 << false << false;
    // High confidence outweighs the low position: at 85 the same word in the same place is kept.
    QTest::newRow("confident") << "XyZ" << 85.0f << 200.0 << false << false;
    QTest::newRow("dash alone") << QStringLiteral("—") << 60.0f << 100.0 << false << true;
    QTest::newRow("capitals") << QStringLiteral("ДОМА") << 60.0f << 100.0 << false << true;
    // Letter case decides for short Cyrillic words: the same four letters are noise in capitals
    // and text in small letters.
    QTest::newRow("small letters") << QStringLiteral("дома") << 60.0f << 100.0 << false << false;
    QTest::newRow("Latin short") << "home" << 60.0f << 100.0 << false << true;
    QTest::newRow("Latin initials") << "A.B." << 60.0f << 100.0 << false << true;
    // Initials with dots are spared in Cyrillic, though the Latin ones in the row above are noise
    // at the same place and confidence.
    QTest::newRow("Cyrillic initials")
        << QStringLiteral("Д.О.") << 60.0f << 100.0 << false << false;
    QTest::newRow("five letters") << QStringLiteral("домой") << 60.0f << 100.0 << false << false;
    // Among kept words of a text line short English words are text.
    QTest::newRow("Latin short on a text line") << "the" << 60.0f << 100.0 << true << false;
    QTest::newRow("mixed case on a text line") << "XyZ" << 60.0f << 200.0 << true << false;
    // Being on a text line excuses short Latin and mixed-case words only. Capitals and a lone dash
    // stay noise there, as this row and the next one show.
    QTest::newRow("capitals on a text line")
        << QStringLiteral("ДОМА") << 60.0f << 100.0 << true << true;
    QTest::newRow("dash on a text line") << QStringLiteral("—") << 60.0f << 100.0 << true << true;
}

void TestOcrWords::signatureNoise()
{
    QFETCH(QString, text);
    QFETCH(float, confidence);
    QFETCH(double, top);
    QFETCH(bool, onTextLine);
    QFETCH(bool, noise);
    // The rectangle starts 12 below `top`, because y grows upwards and the rule looks at y +
    // height.
    const OcrWord w = word(text, QRectF(100, top - 12, 40, 12), confidence);
    QCOMPARE(isLikelySignatureNoiseWord(w, 842, onTextLine), noise);
}

void TestOcrWords::signatureWordsKeptOnTextLines()
{
    // A signature line low on the page: short English words read with
    // middling confidence stay beside the words kept in their own right; a
    // line of nothing but such fragments (a scribble) goes.
    const std::vector<WordCandidate> candidates {
        { word("Signed", QRectF(50, 80, 40, 10), 70), 0 },
        { word("for", QRectF(95, 80, 15, 10), 94), 0 },
        { word("the", QRectF(115, 80, 15, 10), 71), 0 },
        { word("and", QRectF(135, 80, 15, 10), 66), 0 },
        { word("a", QRectF(150, 40, 30, 20), 52), 1 },
        { word("aN", QRectF(190, 40, 30, 20), 51), 1 },
        { word("of", QRectF(50, 20, 10, 10), 60), 2 },
        { word("to", QRectF(65, 20, 10, 10), 60), 2 },
    };
    const HarvestedWords kept = keepNonSignatureWords(candidates, 842);
    QStringList texts;
    for (const OcrWord &w : kept.words)
        texts << w.text;
    QCOMPARE(texts, QStringList({ "Signed", "for", "the", "and" }));
    // textRects runs parallel to words, index for index, so a dropped word must leave both lists.
    // Entry 2 is therefore the box of "the".
    QCOMPARE(kept.textRects.size(), kept.words.size());
    QCOMPARE(kept.textRects[2], QRectF(115, 80, 15, 10));
}

void TestOcrWords::meaningfulChars()
{
    // Letters and digits of either script count, spaces and punctuation do not: 5 for the first
    // word, 3 for the digits of "12,5" and 2 for "kg" make 10.
    QCOMPARE(meaningfulCharCount(QStringLiteral("Сумма: 12,5 kg!")), 10);
    QCOMPARE(meaningfulCharCount(QStringLiteral("—.,;")), 0);
}

void TestOcrWords::verticalRule_data()
{
    QTest::addColumn<QRect>("line");
    QTest::addColumn<QRect>("box");
    QTest::addColumn<bool>("rule");
    // Picture 200 × 200 at zoom 1; the line is a 2-pixel wide dark bar.
    QTest::newRow("long line") << QRect(50, 10, 2, 181) << QRect(50, 80, 1, 41) << true;
    QTest::newRow("box beside the line") << QRect(50, 10, 2, 181) << QRect(60, 80, 1, 41) << false;
    // This bar covers rows 60 to 140 and passes the box by only 20 rows at each end, too little
    // for a table rule.
    QTest::newRow("short speck") << QRect(50, 60, 2, 81) << QRect(50, 80, 1, 41) << false;
    // The box spans columns 45 to 54 and does contain the bar, so it is the width of ten that
    // rules it out.
    QTest::newRow("box too wide") << QRect(50, 10, 2, 181) << QRect(45, 80, 10, 41) << false;
    QTest::newRow("box three rows") << QRect(50, 10, 2, 181) << QRect(50, 80, 1, 3) << false;
    // The bar fills the full height, but only five rows lie above the box, so there is no room to
    // follow it upwards.
    QTest::newRow("too near the top") << QRect(50, 0, 2, 200) << QRect(50, 5, 1, 20) << false;
}

void TestOcrWords::verticalRule()
{
    QFETCH(QRect, line);
    QFETCH(QRect, box);
    QFETCH(bool, rule);
    ocrtest::Canvas canvas(200, 200);
    canvas.fill(line);
    QCOMPARE(OcrRules::verticalRule(canvas.image(), box, 1.0), rule);
}

void TestOcrWords::ruleBetweenWords()
{
    ocrtest::Canvas canvas(300, 200);
    // The words leave columns 80 to 119 free between them, and both cover rows 80 to 109.
    const QRect left(20, 80, 60, 30), right(120, 80, 60, 30);
    // The checks share one canvas and the fills add up, so their order matters: empty gap first,
    // then the speck, then the full bar.
    QVERIFY(!OcrRules::ruleSeparates(canvas.image(), left, right, 1.0));
    canvas.fill(QRect(100, 85, 2, 8)); // a speck is no rule
    QVERIFY(!OcrRules::ruleSeparates(canvas.image(), left, right, 1.0));
    // Columns 95 and 96 lie in the gap between the two words. In the last check the right box
    // begins at column 95, so the same bar falls inside that box and not between the boxes.
    canvas.fill(QRect(95, 10, 2, 180));
    QVERIFY(OcrRules::ruleSeparates(canvas.image(), left, right, 1.0));
    // The answer must not depend on which word is given first.
    QVERIFY(OcrRules::ruleSeparates(canvas.image(), right, left, 1.0));
    // Touching boxes leave no column to probe.
    QVERIFY(
        !OcrRules::ruleBetween(canvas.image(), QRect(20, 80, 75, 30), QRect(95, 80, 60, 30), 1.0));
}

// With Qt Gui linked, this main sets up a GUI application, so the run needs a platform plugin that
// can start, unlike the tests with a guiless main.
QTEST_MAIN(TestOcrWords)
#include "tst_ocrwords.moc"
