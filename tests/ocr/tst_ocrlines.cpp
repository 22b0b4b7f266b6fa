// Words into lines: rows by vertical position, gap limits by the place on
// the page, cuts at table rules, the font estimate and the one correction.

#include "ocr/ocrlines.h"
#include "tests/ocr/ocrtestutil.h"

#include <QtTest>

using namespace OcrPipeline;
using ocrtest::word;

namespace {

constexpr double kPageWidth = 600, kPageHeight = 800;

// A row of words of `height` points whose top edge is `top` points below
// the top of the page; `xs` are the words' left edges and `widths` their
// widths.
std::vector<OcrWord> row(double top, double height, const QList<double> &xs, double width)
{
    std::vector<OcrWord> words;
    for (int i = 0; i < xs.size(); ++i)
        words.push_back(word(QStringLiteral("w%1").arg(i),
            QRectF(xs[i], kPageHeight - top - height, width, height)));
    return words;
}

QStringList lineTexts(const std::vector<TextBlock::Line> &lines)
{
    QStringList texts;
    for (const TextBlock::Line &l : lines)
        texts << l.text;
    return texts;
}

std::vector<TextBlock::Line> build(std::vector<OcrWord> words, const QImage &page = {})
{
    const QImage blank
        = page.isNull() ? ocrtest::Canvas(int(kPageWidth), int(kPageHeight)).image() : page;
    return buildLinesFromWords(std::move(words), kPageWidth, kPageHeight, blank, 1.0);
}

} // namespace

class TestOcrLines : public QObject
{
    Q_OBJECT

private slots:
    void noWords();
    void gapLimits_data();
    void gapLimits();
    void ruleCutsRow();
    void readingOrder();
    void rowChoice();
    void emptyWordsGiveNoLine();
    void townCorrection_data();
    void townCorrection();
    void fontEstimate_data();
    void fontEstimate();
};

void TestOcrLines::noWords()
{
    QVERIFY(build({}).empty());
}

void TestOcrLines::gapLimits_data()
{
    QTest::addColumn<double>("top");
    QTest::addColumn<double>("height");
    QTest::addColumn<QList<double>>("xs");
    QTest::addColumn<double>("width");
    QTest::addColumn<int>("lines");
    // Near the top the limit is max(0.95 t, 7.5): 9.5 for 10-point words.
    QTest::newRow("top, gap at the limit")
        << 50.0 << 10.0 << QList<double> { 50, 99.5 } << 40.0 << 1;
    QTest::newRow("top, gap above the limit")
        << 50.0 << 10.0 << QList<double> { 50, 99.51 } << 40.0 << 2;
    QTest::newRow("bottom, gap above the limit")
        << 700.0 << 10.0 << QList<double> { 50, 99.51 } << 40.0 << 2;
    // A row 60 % of the page wide in the middle band: max(4.2 t, 44).
    QTest::newRow("middle, wide row")
        << 400.0 << 8.0 << QList<double> { 0, 140, 280 } << 100.0 << 1;
    QTest::newRow("top 20 %, same row")
        << 100.0 << 8.0 << QList<double> { 0, 140, 280 } << 100.0 << 3;
    // A narrow row in the middle band: max(2 t, 18).
    QTest::newRow("middle, narrow row, 18") << 400.0 << 8.0 << QList<double> { 0, 58 } << 40.0 << 1;
    QTest::newRow("middle, narrow row, 18.5")
        << 400.0 << 8.0 << QList<double> { 0, 58.5 } << 40.0 << 2;
}

void TestOcrLines::gapLimits()
{
    QFETCH(double, top);
    QFETCH(double, height);
    QFETCH(QList<double>, xs);
    QFETCH(double, width);
    QFETCH(int, lines);
    QCOMPARE(int(build(row(top, height, xs, width)).size()), lines);
}

void TestOcrLines::ruleCutsRow()
{
    // Two words 5 points apart in the middle of the page (zoom 1).
    const std::vector<OcrWord> words = row(400, 12, { 100, 165 }, 60);
    ocrtest::Canvas ruled { int(kPageWidth), int(kPageHeight) };
    ruled.fill(QRect(162, 300, 1, 200));
    QCOMPARE(lineTexts(build(words, ruled.image())), QStringList({ "w0", "w1" }));
    ocrtest::Canvas speck { int(kPageWidth), int(kPageHeight) };
    speck.fill(QRect(162, 398, 1, 16));
    QCOMPARE(lineTexts(build(words, speck.image())), QStringList({ "w0 w1" }));
    // Touching words are never probed, even across a rule.
    const std::vector<OcrWord> touching = row(400, 12, { 100, 160 }, 60);
    ocrtest::Canvas through { int(kPageWidth), int(kPageHeight) };
    through.fill(QRect(160, 300, 1, 200));
    QCOMPARE(lineTexts(build(touching, through.image())), QStringList({ "w0 w1" }));
}

void TestOcrLines::readingOrder()
{
    // Words given in any order come back in rows top to bottom, left to
    // right; a word a little lower on the same row still joins it.
    std::vector<OcrWord> words { word("second", QRectF(100, 600, 50, 10)),
        word("row", QRectF(155, 601.5, 30, 10)), word("first", QRectF(100, 700, 40, 10)),
        word("line", QRectF(55, 600, 40, 10)) };
    const std::vector<TextBlock::Line> lines = build(words);
    QCOMPARE(lineTexts(lines), QStringList({ "first", "line second row" }));
    QCOMPARE(lines[1].rect, QRectF(55, 600, 130, 11.5));
    QCOMPARE(lines[1].words.size(), size_t(3));
    QCOMPARE(lines[1].words[2].rect, QRectF(155, 601.5, 30, 10));
}

void TestOcrLines::rowChoice()
{
    // Rows whose centres lie 100 and 108 points below the top; a third word
    // further right joins the nearer row, or the first row on a tie.
    auto at = [](const QString &text, double x, double centre) {
        return word(text, QRectF(x, kPageHeight - centre - 5, 20, 10));
    };
    std::vector<WordRow> rows = groupWordsIntoRows(
        { at("a", 0, 100), at("b", 0, 108), at("c", 200, 104.5) }, kPageHeight);
    QCOMPARE(rows.size(), size_t(2));
    QCOMPARE(rows[1].words.size(), size_t(2));
    QCOMPARE(rows[1].words[1].text, QString("c"));
    rows = groupWordsIntoRows({ at("a", 0, 100), at("b", 0, 108), at("c", 200, 104) }, kPageHeight);
    QCOMPARE(rows[0].words.size(), size_t(2));
    QCOMPARE(rows[0].words[1].text, QString("c"));
    QCOMPARE(rows[0].meanHeight, 10.0);
}

void TestOcrLines::emptyWordsGiveNoLine()
{
    std::vector<OcrWord> words = row(50, 10, { 50, 95 }, 40);
    words[0].text = words[1].text = QStringLiteral(" ");
    QVERIFY(build(words).empty());
}

void TestOcrLines::townCorrection_data()
{
    QTest::addColumn<QStringList>("words");
    QTest::addColumn<QString>("text");
    QTest::newRow("before the street") << QStringList { QStringLiteral("г."),
        QStringLiteral("Мезрская,") } << QStringLiteral("г., Мезрская,");
    QTest::newRow("lower case") << QStringList { QStringLiteral("г."), QStringLiteral("мезрская") }
                                << QStringLiteral("г. мезрская");
    QTest::newRow("last word") << QStringList { QStringLiteral("Мезрская"), QStringLiteral("г.") }
                               << QStringLiteral("Мезрская г.");
}

void TestOcrLines::townCorrection()
{
    QFETCH(QStringList, words);
    QFETCH(QString, text);
    std::vector<OcrWord> run;
    for (int i = 0; i < words.size(); ++i)
        run.push_back(word(words[i], QRectF(50 + 50 * i, 700, 40, 10)));
    const TextBlock::Line line = makeLineFromWords(run);
    QCOMPARE(line.text, text);
    QCOMPARE(line.words[0].text, text.section(QLatin1Char(' '), 0, 0));
}

void TestOcrLines::fontEstimate_data()
{
    QTest::addColumn<QList<double>>("heights");
    QTest::addColumn<float>("size");
    QTest::newRow("100 points") << QList<double> { 100 } << 48.0f;
    QTest::newRow("2 points") << QList<double> { 2 } << 6.0f;
    QTest::newRow("mean of words") << QList<double> { 10, 100 } << 27.6f;
}

void TestOcrLines::fontEstimate()
{
    QFETCH(QList<double>, heights);
    QFETCH(float, size);
    std::vector<OcrWord> run;
    for (int i = 0; i < heights.size(); ++i)
        run.push_back(word("w", QRectF(50 * i, 0, 40, heights[i])));
    const TextBlock::Line line = makeLineFromWords(run);
    QVERIFY(qAbs(line.fontSize - size) < 1e-4f);
    QCOMPARE(line.color, QColor(Qt::black));
    QVERIFY(!line.matchFonts && !line.invisible && line.fontFamily.isEmpty());
    QCOMPARE(makeLineFromWords({}).fontSize, 10.0f);
}

QTEST_MAIN(TestOcrLines)
#include "tst_ocrlines.moc"
