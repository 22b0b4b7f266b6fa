// Whole pages drawn by ImageMagick at 300 dpi through the engine, judged by
// the tesseract command's words on the same pictures (fixtures/fx_ocr.py).

#include "ocr/ocrengine.h"
#include "ocr/ocrrules.h"
#include "tests/ocr/ocrtestutil.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QMap>
#include <QtTest>

namespace {

// A point is 1/72 inch, so at 300 dpi it covers about 4.17 pixels and a picture 3300 pixels high
// is a page of 792 points. The operands must stay floating point, since integer division would
// give 4.
constexpr double kZoom = 300.0 / 72.0;

using ocrtest::agreement;
using ocrtest::ourWords;
using ocrtest::TsvWord;
using ocrtest::tsvWords;

// A rectangle in points as pixels of the page picture.
QRectF pixels(const QRectF &r, double pageHeight)
{
    // Rectangles in points count y upwards from the page's bottom, pixels count downwards from the
    // top, so the upper edge y + height becomes the pixel top. On a page 800 points high, y 700
    // and height 10 leave 90 points above, which is pixel row 375.
    return QRectF(r.x() * kZoom, (pageHeight - r.y() - r.height()) * kZoom, r.width() * kZoom,
        r.height() * kZoom);
}

// What one recognition gave. The page height is in points, and the blocks and stages stay empty
// when the picture could not be loaded.
struct Page {
    QImage image;
    double pageHeight = 0;
    std::vector<TextBlock> blocks;
    QList<int> stages;
};

} // namespace

// Runs page pictures through one shared engine and compares the resulting blocks with reference
// words and geometry. The engine is set up once, before the tests; most of them then call
// recognize() for a fixture and an output kind and examine the returned Page. Block rectangles
// come back in points and are turned into pixels wherever a test compares them with positions in
// the picture. The last test goes through the developer tool instead and reads its JSON and exit
// code.
class TestOcrPages : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void textPage();
    void textPageSearchable();
    void tablePage();
    void logoPage();
    void scribblePage();
    void amountsPage();
    void probe();

private:
    Page recognize(const QString &name, OcrEngine::Output output);

    OcrEngine m_engine;
};

void TestOcrPages::initTestCase()
{
    // A failure here makes Qt Test skip the test functions, so none of them runs on an engine that
    // is not ready. Both languages are loaded because the fixtures mix Russian and English text.
    QVERIFY(m_engine.init(QStringLiteral("rus+eng")));
}

Page TestOcrPages::recognize(const QString &name, OcrEngine::Output output)
{
    Page page;
    page.image = QImage(testsupport::fixture(name + ".png"));
    page.pageHeight = page.image.height() / kZoom;
    // The lambda holds a reference to the local page, so the connection has to end before this
    // function returns. Left in place, it would also fire during the next test's recognition, as
    // the engine is shared.
    const QMetaObject::Connection c = connect(&m_engine, &OcrEngine::stageProgress,
        [&page](int percent, const QString &) { page.stages << percent; });
    // The page number 7 is arbitrary; textPage() expects to find it again in each block.
    if (!page.image.isNull())
        page.blocks = m_engine.recognizePage(page.image, 7, kZoom, page.pageHeight, output);
    disconnect(c);
    return page;
}

void TestOcrPages::textPage()
{
    const Page page = recognize("ocr-text", OcrEngine::Output::Editable);
    QVERIFY(!page.image.isNull());
    const double a = agreement(ourWords(page.blocks), tsvWords("ocr-text.tsv"));
    QVERIFY2(a >= 0.95, qPrintable(QString::number(a)));
    QCOMPARE(page.stages.first(), 0);
    QCOMPARE(page.stages.last(), 100);
    // Progress may repeat a value but not fall: 0, 40, 40, 100 passes, 0, 40, 30 does not.
    for (int i = 1; i < page.stages.size(); ++i)
        QVERIFY(page.stages[i] >= page.stages[i - 1]);
    // Headings and paragraphs: four blocks, each with its lines, words,
    // rectangles and sizes, every line waiting for font matching.
    QCOMPARE(page.blocks.size(), size_t(4));
    QCOMPARE(page.blocks[0].text, QStringLiteral("Отчёт о работе отдела"));
    QCOMPARE(page.blocks[2].text, QStringLiteral("Annual Summary"));
    for (const TextBlock &b : page.blocks) {
        QVERIFY(!b.isImage && !b.isTable && b.page == 7);
        QVERIFY(b.rect.isValid() && b.originalRect == b.rect && b.fontSize > 0);
        QVERIFY(!b.lines.empty());
        for (const TextBlock::Line &l : b.lines) {
            QVERIFY(!l.words.empty() && l.rect.isValid() && l.fontSize > 0 && l.matchFonts);
            QVERIFY(b.rect.contains(l.rect));
        }
    }
    QCOMPARE(page.blocks[1].lines.size(), size_t(3));
}

void TestOcrPages::textPageSearchable()
{
    const Page page = recognize("ocr-text", OcrEngine::Output::Searchable);
    const double a = agreement(ourWords(page.blocks), tsvWords("ocr-text.tsv"));
    QVERIFY2(a >= 0.95, qPrintable(QString::number(a)));
    // Editable output groups the same picture into four blocks, as textPage() checks.
    QCOMPARE(page.blocks.size(), size_t(8)); // one block per printed line
    QVERIFY(!page.stages.contains(95));
}

void TestOcrPages::tablePage()
{
    const Page page = recognize("ocr-table", OcrEngine::Output::Editable);
    QVERIFY(OcrRules::isTablePage(page.image));
    const QJsonObject grid
        = QJsonDocument::fromJson(testsupport::readAll(testsupport::fixture("ocr-table.json")))
              .object();
    const QJsonArray columns = grid["columns"].toArray();
    // Gives the index of the last column border left of x, or -1 before the first one; the borders
    // must be in ascending order. With borders 100, 300 and 500, x = 350 gives 1, and x = 300
    // still gives 0 because the comparison is strict.
    auto columnOf = [&](double xPixels) {
        int c = -1;
        for (int i = 0; i < columns.size(); ++i)
            if (xPixels > columns[i].toDouble())
                c = i;
        return c;
    };
    QStringList cells;
    for (const TextBlock &b : page.blocks) {
        QVERIFY2(!b.isImage, "a ruled table is no picture");
        // Collects the columns that this block's words fall into. More than one means that
        // neighbouring cells were merged into a single block.
        QSet<int> used;
        for (const TextBlock::Line &l : b.lines)
            for (const TextBlock::Line::Word &w : l.words) {
                const QRectF px = pixels(w.rect, page.pageHeight);
                // Words above the table's first row border are left out, as text there is not
                // bound to columns. A block made only of such words leaves the set empty and
                // passes.
                if (px.top() > grid["rows"].toArray().first().toDouble())
                    used.insert(columnOf(px.center().x()));
            }
        QVERIFY2(used.size() <= 1, qPrintable(b.text));
        cells << b.text;
    }
    // The short cells survive too.
    for (const char *cell : { "Цена", "12", "350,00", "40", "18,50", "100", "9,90" })
        QVERIFY2(cells.contains(QString::fromUtf8(cell)), cell);
    const double a = agreement(ourWords(page.blocks), tsvWords("ocr-table.tsv"));
    QVERIFY2(a >= 0.95, qPrintable(QString::number(a)));
}

void TestOcrPages::logoPage()
{
    const Page page = recognize("ocr-logo", OcrEngine::Output::Editable);
    const QJsonObject at
        = QJsonDocument::fromJson(testsupport::readAll(testsupport::fixture("ocr-logo.json")))
              .object();
    // The logo's ink on the page, as the picture search sees ink.
    QRect ink;
    const QRect frame(at["x"].toInt(), at["y"].toInt(), 640, 480);
    for (int y = frame.top(); y <= frame.bottom(); ++y)
        for (int x = frame.left(); x <= frame.right(); ++x) {
            const QRgb p = page.image.pixel(x, y);
            // The weights add up to 32, so this is a grey level threshold just under 158: grey 157
            // gives 5024 and counts as ink, grey 158 gives 5056 and does not.
            if (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p) <= 5055)
                ink = ink.united(QRect(x, y, 1, 1));
        }
    // QRect::right() is the last pixel inside, while QRectF::right() is left plus width, so the
    // size is passed explicitly. Ink in columns 100 to 199 gives left 97, width 106 and right 203.
    const QRectF expected
        = QRectF(ink.adjusted(-3, -3, 3, 3).topLeft(), QSizeF(ink.width() + 6, ink.height() + 6));
    int pictures = 0;
    for (const TextBlock &b : page.blocks) {
        if (!b.isImage)
            continue;
        ++pictures;
        const QRectF got = pixels(b.rect, page.pageHeight);
        QVERIFY2(qAbs(got.left() - expected.left()) <= 3 && qAbs(got.top() - expected.top()) <= 3
                && qAbs(got.right() - expected.right()) <= 3
                && qAbs(got.bottom() - expected.bottom()) <= 3,
            qPrintable(QStringLiteral("%1,%2 %3x%4 against %5,%6 %7x%8")
                           .arg(got.x())
                           .arg(got.y())
                           .arg(got.width())
                           .arg(got.height())
                           .arg(expected.x())
                           .arg(expected.y())
                           .arg(expected.width())
                           .arg(expected.height())));
        // The cropped picture has one pixel per page pixel, so its size is the block's size in
        // pixels, rounded.
        QCOMPARE(b.image.size(), got.size().toSize());
    }
    QCOMPARE(pictures, 1);
    QVERIFY(!page.blocks.front().isImage); // pictures come after the text
}

void TestOcrPages::scribblePage()
{
    const Page page = recognize("ocr-scribble", OcrEngine::Output::Editable);
    // The signature line: everything the tesseract command read there with
    // a usable confidence, short English words included, is kept.
    QList<TsvWord> line;
    // Set when the line holds a word of at most four characters with a confidence from 38 to below
    // 85. Without such a word the test could pass without trying the doubtful short words it is
    // about.
    bool middlingShortWord = false;
    for (const TsvWord &w : tsvWords("ocr-scribble.tsv"))
        if (w.box.top() > 1300 && w.box.bottom() < 1450 && w.confidence >= 38) {
            line << w;
            middlingShortWord = middlingShortWord || (w.text.size() <= 4 && w.confidence < 85);
        }
    QVERIFY2(middlingShortWord, "the fixture has lost its test case");
    // Each match is removed from this list, so a word that the reference has twice must also be
    // recognised twice.
    QStringList ours = ourWords(page.blocks);
    for (const TsvWord &w : line)
        QVERIFY2(ours.removeOne(w.text), qPrintable(w.text));
    // Nothing is read into the scribbles below it.
    const QRect scribbles(560, 1430, 1400, 300);
    for (const TextBlock &b : page.blocks)
        if (!b.isImage)
            for (const TextBlock::Line &l : b.lines)
                for (const TextBlock::Line::Word &w : l.words)
                    QVERIFY2(
                        !pixels(w.rect, page.pageHeight).intersects(scribbles), qPrintable(w.text));
}

void TestOcrPages::amountsPage()
{
    const Page page = recognize("ocr-amounts", OcrEngine::Output::Editable);
    QStringList lines;
    for (const TextBlock &b : page.blocks)
        for (const TextBlock::Line &l : b.lines)
            lines << l.text;
    // A thousands space and a wide gap are real; digits that touch stay one.
    QVERIFY2(lines.contains(QStringLiteral("Итого к оплате: 1 250,00 рублей")),
        qPrintable(lines.join('|')));
    // The list is searched for whole lines, so this line and the next, with the same digits,
    // differ only in the space that the gap must or must not produce.
    QVERIFY2(lines.contains(QStringLiteral("Остаток: 123456,78")), qPrintable(lines.join('|')));
    QVERIFY2(lines.contains(QStringLiteral("Остаток: 1234 56,78")), qPrintable(lines.join('|')));
    const double a = agreement(ourWords(page.blocks), tsvWords("ocr-amounts.tsv"));
    QVERIFY2(a >= 0.95, qPrintable(QString::number(a)));
}

void TestOcrPages::probe()
{
    int code = -1;
    const QJsonObject out
        = testsupport::devtool({ "ocr", testsupport::fixture("ocr-amounts.png"), "--output",
                                   "searchable", "--langs", "rus+eng" },
            &code);
    QCOMPARE(code, 0);
    QVERIFY(out["ok"].toBool());
    // Each stage is an array that starts with its percentage.
    QCOMPARE(out["stages"].toArray().last().toArray().first().toInt(), 100);
    const QJsonArray blocks = out["blocks"].toArray();
    QCOMPARE(blocks.size(), 4);
    const QJsonObject first = blocks.first().toObject();
    QCOMPARE(first["rect"].toArray().size(), 4);
    // Words are counted as split at spaces: "Итого к оплате: 1 250,00 рублей" makes six, the
    // thousands space dividing the amount in two.
    QCOMPARE(first["lines"].toArray().first().toObject()["words"].toArray().size(), 6);
    // An unknown output kind must be refused. A missing "ok" would also read as false, so the exit
    // code, which this call overwrites, is checked afterwards as well.
    QCOMPARE(testsupport::devtool(
                 { "ocr", testsupport::fixture("ocr-amounts.png"), "--output", "pdf" }, &code)["ok"]
                 .toBool(),
        false);
    QCOMPARE(code, 1);
}

QTEST_MAIN(TestOcrPages)
#include "tst_ocrpages.moc"
