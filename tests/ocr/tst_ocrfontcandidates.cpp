// The choices of the scanned-text style: candidate words of a line, texts
// that repeat, crops too small to judge and the vote among match results.

#include "ocr/ocrfontcandidates.h"

#include <QtTest>

namespace {

// Builds a line from pairs of text and confidence. Every word gets the same rectangle, so position
// cannot influence a choice, and the line's text is the words joined by single spaces.
TextBlock::Line lineOf(const QList<QPair<QString, float>> &words)
{
    TextBlock::Line line;
    QStringList texts;
    for (const auto &w : words) {
        line.words.push_back({ w.first, QRectF(0, 0, 10, 10), w.second });
        texts << w.first;
    }
    line.text = texts.join(QLatin1Char(' '));
    return line;
}

// A match result with only the fields the vote tests vary; bold and size have defaults so that
// most rows need just family and score.
FontMatcher::Result result(const QString &family, float score, bool bold = false, float size = 10)
{
    FontMatcher::Result r;
    r.family = family;
    r.score = score;
    r.bold = bold;
    r.pointSize = size;
    return r;
}

} // namespace

// Lets QTest store this vector in a data column and fetch it again. It has to stand at global
// scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(std::vector<FontMatcher::Result>)

class TestOcrFontCandidates : public QObject
{
    Q_OBJECT
private slots:
    void candidates_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QList<float>>("confidences");
        QTest::addColumn<QStringList>("chosen");
        // At most three words are taken, best confidence first, so "delta" at 70 is left out.
        // "bravo" and "charlie" tie at 95 and keep their order in the line.
        QTest::newRow("best three, line order among equals")
            << QStringList { "alpha", "bravo", "charlie", "delta" }
            << QList<float> { 90, 95, 95, 70 } << QStringList { "bravo", "charlie", "alpha" };
        // The limit is inclusive: 60 passes and 59.9 does not.
        QTest::newRow("confidence below 60")
            << QStringList { "alpha", "bravo" } << QList<float> { 59.9f, 60 }
            << QStringList { "bravo" };
        // Three characters are too few even at confidence 99, while four letters at 80 are
        // accepted.
        QTest::newRow("short words") << QStringList { "the", "ab", "four" }
                                     << QList<float> { 99, 99, 80 } << QStringList { "four" };
        // Digits are allowed, but letters are what counts: "x1y2z" has three and passes, "ab12"
        // has only two.
        QTest::newRow("numbers and codes")
            << QStringList { "1250,00", "A-12", "ab12", "N°123", "x1y2z" }
            << QList<float> { 99, 99, 99, 99, 99 } << QStringList { "x1y2z" };
        QTest::newRow("letters beyond ASCII")
            << QStringList { "слово", "Straße", "日本語です" } << QList<float> { 80, 70, 60 }
            << QStringList { "слово", "Straße", "日本語です" };
        // Quotation and section signs add to the length but not to the letters, so four characters
        // with one or two letters fail.
        QTest::newRow("signs are no letters")
            << QStringList { "«ab»", "§§§a" } << QList<float> { 90, 90 } << QStringList {};
    }

    void candidates()
    {
        QFETCH(QStringList, texts);
        QFETCH(QList<float>, confidences);
        QFETCH(QStringList, chosen);
        QList<QPair<QString, float>> words;
        for (int i = 0; i < texts.size(); ++i)
            words << qMakePair(texts.at(i), confidences.at(i));
        const TextBlock::Line line = lineOf(words);
        QStringList got;
        for (const TextBlock::Line::Word *w : OcrPipeline::styleCandidates(line)) {
            // The candidates are pointers into the line's own word list, not copies, so the line
            // must outlive them. Comparing with both ends works because a vector is contiguous.
            QVERIFY(w >= &line.words.front() && w <= &line.words.back());
            got << w->text;
        }
        QCOMPARE(got, chosen);
    }

    void frequencies()
    {
        TextBlock a;
        // When a line has just one word, word and line are the same text and count once. With the
        // word in the next line that makes 2, not 3.
        a.lines.push_back(lineOf({ { "Итого", 90 } })); // word equals its line
        a.lines.push_back(lineOf({ { "Итого", 90 }, { "по", 90 }, { "счёту", 90 } }));
        TextBlock picture;
        picture.isImage = true;
        // The spaces around the text are trimmed before counting; otherwise this would be a
        // different key from the word above.
        picture.lines.push_back(lineOf({ { " счёту ", 50 } }));
        const QHash<QString, int> counts = OcrPipeline::styleTextFrequencies({ a, picture });
        QCOMPARE(counts.value("Итого"), 2);
        QCOMPARE(
            counts.value("счёту"), 2); // a word, and a picture block's line (its word is the line)
        QCOMPARE(counts.value("по"), 1);
        // Whole lines are counted under their full text beside their words.
        QCOMPARE(counts.value("Итого по счёту"), 1);
    }

    // Both sides need at least 8 pixels; 100 on one side does not make up for 7 on the other. The
    // position in the picture plays no part.
    void crops_data()
    {
        QTest::addColumn<QRect>("crop");
        QTest::addColumn<bool>("usable");
        QTest::newRow("8 by 8") << QRect(3, 4, 8, 8) << true;
        QTest::newRow("7 high") << QRect(0, 0, 100, 7) << false;
        QTest::newRow("7 wide") << QRect(0, 0, 7, 100) << false;
        QTest::newRow("empty") << QRect() << false;
    }

    void crops()
    {
        QFETCH(QRect, crop);
        QFETCH(bool, usable);
        QCOMPARE(OcrPipeline::usableStyleCrop(crop), usable);
    }

    void vote_data()
    {
        QTest::addColumn<std::vector<FontMatcher::Result>>("results");
        QTest::addColumn<int>("winner");
        // Scores are summed by style: A has 1.1 against 0.9 for B. Within the winning style the
        // result with the higher own score is returned, here 0.6 at index 2.
        QTest::newRow("equal sums, higher own score") << std::vector<FontMatcher::Result> {
            result("A", 0.5f), result("B", 0.9f), result("A", 0.6f)
        } << 2;
        // A wins with 1.0 in total although B has the best single score. Its two results are
        // equal, so the earlier one, index 1, is returned.
        QTest::newRow("sum beats a single best") << std::vector<FontMatcher::Result> {
            result("B", 0.9f), result("A", 0.5f), result("A", 0.5f)
        } << 1;
        // B's -5 adds nothing and takes nothing away, leaving B at 0.2 against 0.3 for A.
        QTest::newRow("negative scores count as 0") << std::vector<FontMatcher::Result> {
            result("A", 0.3f), result("B", -5.f), result("B", 0.2f)
        } << 0;
        // Regular and bold A are separate entries in the vote, and the bold one leads with 0.5
        // against 0.45 and 0.4.
        QTest::newRow("bold is another style") << std::vector<FontMatcher::Result> {
            result("A", 0.4f), result("A", 0.5f, true), result("B", 0.45f)
        } << 1;
        QTest::newRow("full tie keeps the first")
            << std::vector<FontMatcher::Result> { result("A", 0.4f), result("B", 0.4f) } << 0;
        // Both sums are 0 after the negatives are dropped, so the own scores decide, and these are
        // compared as they are: -0.5 beats -1.
        QTest::newRow("all negative")
            << std::vector<FontMatcher::Result> { result("A", -1.f), result("B", -0.5f) } << 1;
        // An empty list has no winner; callers must check for -1 before using the result as an
        // index.
        QTest::newRow("nothing") << std::vector<FontMatcher::Result> {} << -1;
    }

    void vote()
    {
        QFETCH(std::vector<FontMatcher::Result>, results);
        QFETCH(int, winner);
        // The vote returns a position in the list and not a style, so the caller can take every
        // field of that one result.
        QCOMPARE(OcrPipeline::voteStyle(results), winner);
    }
};

// The choices work on plain values alone, so no GUI application is started.
QTEST_GUILESS_MAIN(TestOcrFontCandidates)
#include "tst_ocrfontcandidates.moc"
