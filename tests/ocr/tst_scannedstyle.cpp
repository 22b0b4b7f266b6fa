// The look of the scan for recognised text: the deferred refinement of a
// recognised bold serif line (style and scan faces), its cancel that leaves
// the caller's blocks alone, and the edges of the styling pass.

#include "ocr/ocrengine.h"
#include "ocr/ocrscannedstyle.h"
#include "tests/ocr/ocrtestutil.h"
#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

constexpr double kZoom = 300.0 / 72;

struct ScannedLine {
    QImage page;
    double pageHeight = 0;
    TextBlock block;
};

// A fixture line as recognition hands it over: its words where the
// tesseract command found them, marked for font matching.
ScannedLine recognisedLine(const QString &name)
{
    ScannedLine s;
    s.page = QImage(testsupport::fixture(name + QStringLiteral(".png")));
    s.pageHeight = s.page.height() / kZoom;
    TextBlock::Line line;
    QStringList texts;
    for (const ocrtest::TsvWord &w : ocrtest::tsvWords(name + QStringLiteral(".tsv"))) {
        const QRectF rect(w.box.x() / kZoom, s.pageHeight - (w.box.y() + w.box.height()) / kZoom,
            w.box.width() / kZoom, w.box.height() / kZoom);
        line.words.push_back({ w.text, rect, float(w.confidence) });
        line.rect = line.rect.isNull() ? rect : line.rect.united(rect);
        texts << w.text;
    }
    line.text = texts.join(QLatin1Char(' '));
    line.fontFamily = QStringLiteral("Arial");
    line.matchFonts = true;
    s.block = ocrtest::block({ line });
    s.block.fitToBox = true;
    s.block.fontFamily = QStringLiteral("Arial");
    return s;
}

// What the refinement may change, for comparing before and after.
QString styleOf(const std::vector<TextBlock> &blocks)
{
    QStringList out;
    for (const TextBlock &b : blocks) {
        out << QStringLiteral("block %1 %2 %3 faces %4")
                   .arg(b.fontFamily)
                   .arg(b.fontSize)
                   .arg(b.bold)
                   .arg(b.scanFaces.size());
        for (const TextBlock::Line &l : b.lines)
            out << QStringLiteral("line %1 %2 %3 %4 %5 %6 %7")
                       .arg(l.fontFamily, l.scanFamily)
                       .arg(l.fontSize)
                       .arg(l.bold)
                       .arg(l.italic)
                       .arg(l.matchFonts)
                       .arg(l.color.name());
    }
    return out.join(QLatin1Char('\n'));
}

} // namespace

class TestScannedStyle : public QObject
{
    Q_OBJECT
private slots:
    void refinesABoldSerifLine()
    {
        const ScannedLine s = recognisedLine(QStringLiteral("ocrstyle-boldserif"));
        QCOMPARE(s.block.lines.front().words.size(), size_t(4));
        // The line twice: its texts repeat, so renderings go through the cache.
        std::vector<TextBlock> blocks { s.block, s.block };
        QVERIFY(OcrEngine::needsFontMatching(blocks.front()));
        OcrEngine::Timings timings;
        timings.recognitionMs = 77;
        QList<int> progress;
        QVERIFY(OcrEngine::refineFonts(
            blocks, s.page, kZoom, s.pageHeight, nullptr, &timings, [&](int p) { progress << p; }));

        const TextBlock &b = blocks.front();
        const TextBlock::Line &l = b.lines.front();
        QCOMPARE(l.fontFamily, QStringLiteral("Liberation Serif"));
        QVERIFY(l.bold);
        QVERIFY(!l.italic);
        // 56 pixels of type at 300 dpi: about 13.4 points.
        QVERIFY2(l.fontSize > 11.5 && l.fontSize < 15.5, qPrintable(QString::number(l.fontSize)));
        QVERIFY(!l.matchFonts);
        QVERIFY(!OcrEngine::needsFontMatching(b));
        // The block takes the style of its one line.
        QCOMPARE(b.fontFamily, l.fontFamily);
        QCOMPARE(b.bold, true);
        QCOMPARE(b.fontSize, l.fontSize);
        // Faces of the scan's own letters, which the line now names.
        QVERIFY(!b.scanFaces.empty());
        QCOMPARE(l.scanFamily, b.scanFaces.front().family);
        QVERIFY(b.scanFaces.front().bold);

        QCOMPARE(styleOf({ blocks[1] }), styleOf({ blocks[0] }));
        QCOMPARE(progress, QList<int>({ 0, 50, 100 }));
        QCOMPARE(timings.recognitionMs, qint64(0));
        QVERIFY(timings.glyphRenders > 0);
        QVERIFY(timings.glyphCacheHits > 0);
        QVERIFY(timings.glyphCacheBytes > 0);
    }

    void cancelLeavesTheBlocksAsTheyWere()
    {
        // Two blocks: the first is styled in the private copy before the
        // cancel comes, yet the caller sees neither change.
        const ScannedLine s = recognisedLine(QStringLiteral("ocrstyle-boldserif"));
        std::vector<TextBlock> blocks { s.block, s.block };
        const QString before = styleOf(blocks);
        std::atomic<bool> cancel { false };
        QList<int> progress;
        QVERIFY(!OcrEngine::refineFonts(
            blocks, s.page, kZoom, s.pageHeight, &cancel, nullptr, [&](int p) {
                progress << p;
                if (p >= 50)
                    cancel = true;
            }));
        QCOMPARE(progress, QList<int>({ 0, 50 }));
        QCOMPARE(styleOf(blocks), before);
        QVERIFY(blocks.front().scanFaces.empty());
    }

    void unusableInput_data()
    {
        QTest::addColumn<bool>("marked");
        QTest::addColumn<bool>("nullPage");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("pageHeight");
        QTest::addColumn<bool>("answer");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("nothing due, no picture") << false << true << kZoom << 100.0 << true;
        QTest::newRow("no picture") << true << true << kZoom << 100.0 << false;
        QTest::newRow("zoom 0") << true << false << 0.0 << 100.0 << false;
        QTest::newRow("zoom not a number") << true << false << nan << 100.0 << false;
        QTest::newRow("page height infinite")
            << true << false << kZoom << std::numeric_limits<double>::infinity() << false;
    }

    void unusableInput()
    {
        QFETCH(bool, marked);
        QFETCH(bool, nullPage);
        QFETCH(double, zoom);
        QFETCH(double, pageHeight);
        QFETCH(bool, answer);
        TextBlock b = ocrtest::block({ ocrtest::line("Some words here", QRectF(10, 10, 100, 12)) });
        b.lines.front().matchFonts = marked;
        std::vector<TextBlock> blocks { b };
        const QString before = styleOf(blocks);
        ocrtest::Canvas canvas(200, 100, 1);
        QCOMPARE(OcrEngine::refineFonts(blocks, nullPage ? QImage() : canvas.image(), zoom,
                     pageHeight, nullptr, nullptr, {}),
            answer);
        QCOMPARE(styleOf(blocks), before);
    }

    void emptyListReportsDoneWithFreshCounters()
    {
        std::vector<TextBlock> blocks;
        OcrEngine::Timings timings;
        timings.glyphRenders = 5;
        timings.glyphCacheHits = 6;
        timings.glyphCacheBytes = 7;
        QList<int> progress;
        OcrPipeline::applyScannedTextStyle(
            blocks, QImage(), kZoom, 100, nullptr, &timings, [&](int p) { progress << p; }, false);
        QCOMPARE(progress, QList<int>({ 100 }));
        QCOMPARE(timings.glyphRenders, 0);
        QCOMPARE(timings.glyphCacheHits, 0);
        QCOMPARE(timings.glyphCacheBytes, 0);
    }

    void untouchedBlocksAndLines()
    {
        const ScannedLine s = recognisedLine(QStringLiteral("ocrstyle-boldserif"));
        // A picture block, even with marked lines.
        TextBlock picture = s.block;
        picture.isImage = true;
        // A block with nothing marked, whose style and faces must stay.
        TextBlock settled = s.block;
        settled.lines.front().matchFonts = false;
        settled.fontFamily = settled.lines.front().fontFamily = QStringLiteral("Courier New");
        TextBlock::ScanFace face;
        face.family = QStringLiteral("QORL Scan 0123456789abcdef0123");
        settled.scanFaces.push_back(face);
        // A line one pixel row high (one point at one pixel per point): its
        // crop with the margins is 7 pixels high.
        TextBlock thin
            = ocrtest::block({ ocrtest::line("Quarterly Revenue", QRectF(30, 50, 100, 1)) });
        thin.lines.front().matchFonts = true;
        thin.fitToBox = true;
        const ocrtest::Canvas canvas(400, 100, 1);

        std::vector<TextBlock> blocks { picture, settled, thin };
        QVERIFY(!OcrEngine::needsFontMatching(picture));
        const QString before = styleOf(blocks);
        QList<int> progress;
        QVERIFY(OcrEngine::refineFonts(
            blocks, canvas.image(), 1, 100, nullptr, nullptr, [&](int p) { progress << p; }));
        QCOMPARE(styleOf(blocks), before);
        QVERIFY(OcrEngine::needsFontMatching(blocks[2]));
        // Only the thin line is visited: one line of three, then the end.
        QCOMPARE(progress, QList<int>({ 0, 100 }));

        // Two pixel rows are enough to be matched.
        for (TextBlock::Line &l : blocks[2].lines) {
            l.rect.setHeight(2);
            for (TextBlock::Line::Word &w : l.words)
                w.rect.setHeight(2);
        }
        QVERIFY(OcrEngine::refineFonts(blocks, canvas.image(), 1, 100, nullptr, nullptr, {}));
        QVERIFY(!blocks[2].lines.front().matchFonts);
    }

    void allLinesModeStylesWithoutCapturing()
    {
        const ScannedLine s = recognisedLine(QStringLiteral("ocrstyle-sans"));
        std::vector<TextBlock> blocks { s.block };
        blocks.front().lines.front().matchFonts = false;
        blocks.front().lines.front().spans.push_back({});
        OcrPipeline::applyScannedTextStyle(
            blocks, s.page, kZoom, s.pageHeight, nullptr, nullptr, {}, false);
        const TextBlock::Line &l = blocks.front().lines.front();
        QCOMPARE(l.fontFamily, QStringLiteral("Liberation Sans"));
        QVERIFY(!l.bold && !l.italic);
        QVERIFY(l.spans.empty());
        QVERIFY(blocks.front().scanFaces.empty());
    }
};

QTEST_MAIN(TestScannedStyle)
#include "tst_scannedstyle.moc"
