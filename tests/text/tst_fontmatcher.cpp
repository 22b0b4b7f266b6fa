// Font matcher: labelled scan lines, the default result, the decisions that
// pick candidates and sizes, the rendering cache and the colour estimate.

#include "tests/support/testsupport.h"
#include "text/fontmatcher.h"

#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QtTest>
#include <thread>

using namespace FontMatcherDetail;

namespace {

// One row of labels.tsv. The members stand in column order because labels() fills them by
// position; reordering them would swap values, without a compile error where the types agree.
struct Label {
    QString file;
    QString text;
    QString family;
    bool bold = false;
    bool italic = false;
    double size = 0;
};

// Reads the table of scanned lines. Row 0 is the header, and rows with fewer than six columns are
// dropped, which also covers the empty piece after a final newline. A size that is no number
// becomes 0.
QList<Label> labels()
{
    QList<Label> out;
    const QString dir = testsupport::fixture("layout-lines");
    const QList<QByteArray> rows = testsupport::readAll(dir + "/labels.tsv").split('\n');
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList c = QString::fromUtf8(rows[i]).split('\t');
        if (c.size() < 6)
            continue;
        out.append({ dir + "/" + c[0], c[1], c[2], c[3] == "1", c[4] == "1", c[5].toDouble() });
    }
    return out;
}

// Height in points of a 300-dpi picture.
float heightPt(const QImage &img)
{
    // A picture 50 pixels high gives 50 * 72 / 300 = 12 points.
    return float(img.height() * 72.0 / 300.0);
}

// Draws a solid bar with white around it in place of text. For 200 x 40 it covers columns 1 to 198
// and rows 10 to 29, so one column stays white at each side.
QImage lineOfInk(int w, int h)
{
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.fillRect(QRect(1, h / 4, w - 2, h / 2), Qt::black);
    return img;
}

// Builds one row of grey pixels, each value repeated as often as its count says, so a test can set
// the shares of dark and light ink exactly. Ten white pixels remain at the end as background.
QImage grayPixels(const QList<QPair<int, int>> &valuesAndCounts)
{
    int total = 0;
    for (const auto &v : valuesAndCounts)
        total += v.second;
    QImage img(total + 10, 1, QImage::Format_RGB32);
    img.fill(Qt::white);
    int x = 0;
    for (const auto &v : valuesAndCounts)
        for (int i = 0; i < v.second; ++i)
            img.setPixel(x++, 0, qRgb(v.first, v.first, v.first));
    return img;
}

// Sizes and scores are compared exactly, not within a tolerance: a cache or a thread must not
// change the result even in the last bit.
bool sameResult(const FontMatcher::Result &a, const FontMatcher::Result &b)
{
    return a.family == b.family && a.bold == b.bold && a.italic == b.italic
        && a.pointSize == b.pointSize && a.score == b.score && a.color == b.color;
}

} // namespace

// Covers the matcher from both ends: whole match() calls on scanned lines, and the
// FontMatcherDetail functions that make its single decisions. When labelledLines fails, the tables
// for sizes, candidates and choice help to find which decision moved.
class TestFontMatcher : public QObject
{
    Q_OBJECT

private slots:
    // At least 10 of 12 scanned lines get the family and style they were
    // drawn in, at a size within 10 %.
    void labelledLines()
    {
        const QList<Label> all = labels();
        QCOMPARE(all.size(), 12);
        int right = 0;
        QStringList misses;
        for (const Label &l : all) {
            const QImage img(l.file);
            QVERIFY(!img.isNull());
            const FontMatcher::Result r = FontMatcher::match(img, l.text, heightPt(img));
            // Family, bold, italic and size must all be right for a line to count. A line drawn at
            // 12 points passes from 10.8 to 13.2.
            const bool good = r.family == l.family && r.bold == l.bold && r.italic == l.italic
                && qAbs(r.pointSize - l.size) <= 0.1 * l.size;
            right += good;
            if (!good)
                misses << QStringLiteral("%1: %2 %3%4 %5")
                              .arg(QFileInfo(l.file).fileName(), r.family, r.bold ? "bold" : "",
                                  r.italic ? "italic" : "", QString::number(r.pointSize));
        }
        QVERIFY2(right >= 10, qPrintable(misses.join("; ")));
    }

    // Inputs that match() turns down before it renders anything. The expected sizes follow 0.72 *
    // height / lines, held between 6 and 48: one line of 30 points gives 21.6, three lines give
    // 7.2, and a height of 200 would give 144 and ends at 48.
    void defaultResult_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("heightPt");
        QTest::addColumn<float>("pointSize");
        const QImage line = lineOfInk(200, 40);
        QTest::newRow("text of 4097 units") << line << QString(4097, 'a') << 30.0f << 21.6f;
        // The newline in the white space counts as a line break, so the height is shared by two
        // lines: 30 / 2 * 0.72 = 10.8.
        QTest::newRow("only white space") << line << QStringLiteral(" \t\n ") << 30.0f << 10.8f;
        QTest::newRow("null picture") << QImage() << QStringLiteral("text") << 30.0f << 21.6f;
        QTest::newRow("7 pixels wide")
            << lineOfInk(7, 40) << QStringLiteral("text") << 30.0f << 21.6f;
        QTest::newRow("7 pixels high")
            << lineOfInk(40, 7) << QStringLiteral("text") << 30.0f << 21.6f;
        // Large enough to match but without ink, so the rows that use it reach the default through
        // the missing ink and not through their size.
        QImage pale(200, 40, QImage::Format_RGB32);
        pale.fill(qRgb(190, 190, 190));
        QTest::newRow("nothing darker than 190")
            << pale << QStringLiteral("text") << 30.0f << 21.6f;
        QTest::newRow("three lines") << pale << QStringLiteral("a\nb\nc") << 30.0f << 7.2f;
        QTest::newRow("height 0 gives the lower clamp")
            << pale << QStringLiteral("text") << 0.0f << 6.0f;
        QTest::newRow("tall gives the upper clamp")
            << pale << QStringLiteral("text") << 200.0f << 48.0f;
    }

    void defaultResult()
    {
        QFETCH(QImage, picture);
        QFETCH(QString, text);
        QFETCH(float, heightPt);
        QFETCH(float, pointSize);
        FontMatcher::Cache cache(1 << 20);
        const FontMatcher::Result r = FontMatcher::match(picture, text, heightPt, &cache);
        // Arial is not among the names candidateFamilies() is expected to return, so this is a
        // fixed name and not a resolved candidate.
        QCOMPARE(r.family, QStringLiteral("Arial"));
        QCOMPARE(r.bold, false);
        QCOMPARE(r.italic, false);
        QCOMPARE(r.score, 0.0f);
        QVERIFY(qAbs(r.pointSize - pointSize) < 1e-4);
        // The colour is still taken from the picture when no font was matched; for the null
        // picture that is black.
        QCOMPARE(r.color, FontMatcher::estimateTextColor(picture));
        // Both counters at 0 show that the call returned before it asked the cache for a
        // rendering.
        QCOMPARE(cache.renderCount(), 0);
        QCOMPARE(cache.hitCount(), 0);
    }

    void limitsThatStillMatch()
    {
        // 4096 units are tried (every rendering is too large, so the result
        // stays the default one), and so is a picture of 8 x 8.
        FontMatcher::Cache cache(1 << 20);
        const FontMatcher::Result r
            = FontMatcher::match(lineOfInk(200, 40), QString(4096, 'a'), 30, &cache);
        // A count above 0 separates this case from defaultResult, whose score is 0 too: renderings
        // were asked for here, and each was given up without being stored, hence 0 bytes.
        QVERIFY(cache.renderCount() > 0);
        QCOMPARE(r.score, 0.0f);
        QCOMPARE(cache.bytesUsed(), 0);
        FontMatcher::Cache small(1 << 20);
        FontMatcher::match(lineOfInk(8, 8), QStringLiteral("-"), 4, &small);
        QVERIFY(small.renderCount() > 0);
    }

    // Both calls find the same size in pixels and differ only in the conversion to points. At 300
    // dpi a point is about 4.17 pixels, so a 50-pixel font is 12 points in the scaled call and 25
    // in the assumed one. The comparison therefore goes back to pixels on both sides.
    void heightZeroMeansTwoPixelsPerPoint()
    {
        const Label l = labels().value(0);
        const QImage img(l.file);
        const FontMatcher::Result scaled = FontMatcher::match(img, l.text, heightPt(img));
        const FontMatcher::Result assumed = FontMatcher::match(img, l.text, 0);
        QCOMPARE(assumed.family, scaled.family);
        const double pixelsPerPoint = img.height() / double(heightPt(img));
        QVERIFY(qAbs(assumed.pointSize * 2 - scaled.pointSize * pixelsPerPoint) < 1e-3);
    }

    // The picture is shrunk by one factor to fit 2000 x 120 and is never enlarged: 4000 x 60 is
    // halved for its width, 300 x 240 for its height.
    void workingSize_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("wide and low") << QSize(4000, 60) << QSize(2000, 30);
        QTest::newRow("within bounds") << QSize(1000, 100) << QSize(1000, 100);
        // 2000 / 2002 = 0.999001 is so near 1 that scaling is left out, and the width may stay
        // slightly over 2000. One pixel more gives 0.9985, and the picture is scaled.
        QTest::newRow("factor 0.999001 stays") << QSize(2002, 100) << QSize(2002, 100);
        QTest::newRow("factor 0.9985 scales") << QSize(2003, 100) << QSize(2000, 100);
        QTest::newRow("tall") << QSize(300, 240) << QSize(150, 120);
        // The factor 0.25 would leave 5 rows; the height is raised to 8, the smallest side match()
        // accepts.
        QTest::newRow("never below 8") << QSize(8000, 20) << QSize(2000, 8);
    }

    void workingSize()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, expected);
        QCOMPARE(FontMatcherDetail::workingSize(picture), expected);
    }

    // Four digits are enough and three are too few; signs between them are allowed but a space is
    // not. The upper end is 24, with 25 refused.
    void numericText_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("numeric");
        QTest::newRow("date with hyphens") << QStringLiteral("2023-05-12") << true;
        QTest::newRow("three digits and a point") << QStringLiteral("12.5") << false;
        QTest::newRow("eight digits with a space") << QStringLiteral("1234 5678") << false;
        QTest::newRow("twenty-four digits") << QString(24, '7') << true;
        QTest::newRow("twenty-five digits") << QString(25, '7') << false;
        QTest::newRow("signs and slashes") << QStringLiteral("+12/34,5") << true;
        QTest::newRow("a letter") << QStringLiteral("1234a") << false;
        // The digit test goes by Unicode category, so decimal digits of other scripts count while
        // a superscript does not. fromUtf8 on these escapes relies on the compiler encoding narrow
        // strings as UTF-8.
        QTest::newRow("Arabic-Indic digits")
            << QString::fromUtf8("\u0661\u0662\u0663\u0664") << true;
        QTest::newRow("superscript two is no decimal digit")
            << QString::fromUtf8("123\u00b2") << false;
    }

    void numericText()
    {
        QFETCH(QString, text);
        QFETCH(bool, numeric);
        QCOMPARE(isNumericText(text), numeric);
    }

    // Families that resolve to one face give one set of candidates, at the
    // place of the first name that reached it.
    void candidateFamilies()
    {
        // Holds only where these fonts are installed and the usual names are replaced by them.
        // Times New Roman heads the list of 13 names and Liberation Serif the list of 8 faces,
        // because the first resolves to the second.
        const QStringList expected = { "Liberation Serif", "Liberation Sans", "Carlito", "Caladea",
            "Liberation Mono", "DejaVu Serif", "DejaVu Sans", "DejaVu Sans Mono" };
        QCOMPARE(FontMatcherDetail::candidateFamilies(), expected);
        QCOMPARE(FontMatcher::families().size(), 13);
        QCOMPARE(FontMatcher::families().first(), QStringLiteral("Times New Roman"));
    }

    // Scales the height measured at 64 pixels to the ink height of the picture: 50 * 64 / 46 =
    // 69.57, rounded to 70. The result is then held between 5 and 300, so 3 becomes 5 and 400
    // becomes 300.
    void firstPixelSize_data()
    {
        QTest::addColumn<int>("inkHeight");
        QTest::addColumn<double>("heightAt64");
        QTest::addColumn<int>("expected");
        QTest::newRow("plain") << 50 << 46.0 << 70;
        QTest::newRow("half rounds away from zero") << 1 << 128.0 << 5;
        QTest::newRow("3 becomes 5") << 3 << 64.0 << 5;
        QTest::newRow("400 becomes 300") << 400 << 64.0 << 300;
        // The measured height is raised to 1 before the division: 2 * 64 / 1 = 128. Dividing by
        // 0.25 would give 512 and end at the upper bound.
        QTest::newRow("height at least 1") << 2 << 0.25 << 128;
        QTest::newRow("70.5 rounds up") << 141 << 128.0 << 71;
    }

    void firstPixelSize()
    {
        QFETCH(int, inkHeight);
        QFETCH(double, heightAt64);
        QFETCH(int, expected);
        QCOMPARE(FontMatcherDetail::firstPixelSize(inkHeight, heightAt64), expected);
    }

    // The rows fit a step of 4 % of the size, rounded and at least 1: 38 gives 1.52 and so 2, 37
    // gives 1.48 and so 1. One size below and one above are offered, leaving out those inside the
    // range already tried.
    void refinementSizes_data()
    {
        QTest::addColumn<int>("pixelSize");
        QTest::addColumn<int>("minTried");
        QTest::addColumn<int>("maxTried");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("50, step 2") << 50 << 49 << 51 << QList<int> { 48, 52 };
        // 48 lies on the edge of the tried range, and the edges count as tried, so only 52 is
        // left.
        QTest::newRow("50, 48 already tried") << 50 << 48 << 51 << QList<int> { 52 };
        QTest::newRow("50, both tried") << 50 << 45 << 55 << QList<int> {};
        QTest::newRow("30, step 1") << 30 << 29 << 31 << QList<int> {};
        QTest::newRow("38, step 2") << 38 << 37 << 39 << QList<int> { 36, 40 };
        QTest::newRow("37, step 1") << 37 << 36 << 38 << QList<int> {};
        // The upper neighbour, 312, is not held to the limit of 300 that applies to the first
        // size.
        QTest::newRow("300, step 12") << 300 << 299 << 301 << QList<int> { 288, 312 };
    }

    void refinementSizes()
    {
        QFETCH(int, pixelSize);
        QFETCH(int, minTried);
        QFETCH(int, maxTried);
        QFETCH(QList<int>, expected);
        QCOMPARE(FontMatcherDetail::refinementSizes(pixelSize, minTried, maxTried), expected);
    }

    // The best candidate by ink replaces the best by combined score only if glyphs were scored,
    // the styles differ, its ink score is at least 0.8, and it lies no more than 0.04 below the
    // combined one. Each losing row breaks one of these conditions.
    void choice_data()
    {
        QTest::addColumn<bool>("glyphs");
        QTest::addColumn<double>("ink");
        QTest::addColumn<bool>("inkBold");
        QTest::addColumn<double>("combined");
        QTest::addColumn<bool>("combinedBold");
        QTest::addColumn<bool>("inkWins");
        QTest::newRow("bold ink 0.85 against regular 0.87")
            << true << 0.85 << true << 0.87 << false << true;
        QTest::newRow("ink 0.82 is too far below 0.87")
            << true << 0.82 << true << 0.87 << false << false;
        QTest::newRow("ink 0.83 is within 0.04") << true << 0.83 << true << 0.87 << false << true;
        QTest::newRow("same style") << true << 0.85 << true << 0.87 << true << false;
        // Ink scores higher than the combined best here and still loses, since 0.79 misses the
        // floor of 0.8.
        QTest::newRow("ink below 0.8") << true << 0.79 << true << 0.70 << false << false;
        QTest::newRow("without glyph scoring") << false << 0.95 << true << 0.87 << false << false;
    }

    void choice()
    {
        QFETCH(bool, glyphs);
        QFETCH(double, ink);
        QFETCH(bool, inkBold);
        QFETCH(double, combined);
        QFETCH(bool, combinedBold);
        QFETCH(bool, inkWins);
        // Both italic arguments are false, so a difference in style comes from bold alone.
        QCOMPARE(
            preferInkBest(glyphs, ink, inkBold, false, combined, combinedBold, false), inkWins);
    }

    void cacheKey()
    {
        const QString key
            = FontMatcherDetail::cacheKey("Liberation Serif", 32, true, false, 0.1, 0, "a b");
        // The zero characters keep family, numbers and text apart even if a family or a text
        // contains commas or digits. The double is written with 17 significant digits, enough to
        // keep two different values from sharing a key.
        QCOMPARE(key,
            QStringLiteral("Liberation Serif") + QChar(0)
                + QStringLiteral("32,1,0,0.10000000000000001,0") + QChar(0)
                + QStringLiteral("a b"));
    }

    // Budgets are held between 0 and 64 MiB, which is 67108864 bytes. The last two rows therefore
    // behave alike, although one asks for far more.
    void cacheBudget_data()
    {
        QTest::addColumn<int>("budget");
        QTest::addColumn<bool>("largeKept");
        QTest::addColumn<bool>("smallKept");
        QTest::newRow("negative is 0") << -5 << false << false;
        QTest::newRow("0") << 0 << false << false;
        QTest::newRow("above 64 MiB is 64 MiB") << 100000000 << false << true;
        QTest::newRow("exactly 64 MiB") << 67108864 << false << true;
    }

    // An entry costs its bytes, 128 and two per key character; one that costs
    // more than the budget is not kept.
    void cacheBudget()
    {
        QFETCH(int, budget);
        QFETCH(bool, largeKept);
        QFETCH(bool, smallKept);
        FontMatcher::Cache cache(budget);
        const QString key = QStringLiteral("k");
        // 8192 x 8192 grey: exactly 64 MiB of pixels, over the clamp with the extras.
        QImage large(8192, 8192, QImage::Format_Grayscale8);
        // Costs 67108864 + 128 + 2 bytes, 130 over the largest possible budget, so no row keeps
        // it.
        cache.insert(key, large);
        QImage out;
        QCOMPARE(cache.lookup(key, &out), largeKept);
        // One row of pixels less costs 67100672 + 130 = 67100802 bytes, which fits in 64 MiB. The
        // pixels are never filled in, as only the size matters here.
        QImage small(8192, 8191, QImage::Format_Grayscale8);
        cache.insert(key, small);
        QCOMPARE(cache.lookup(key, &out), smallKept);
        QCOMPARE(cache.bytesUsed(), smallKept ? int(small.sizeInBytes()) + 128 + 2 : 0);
    }

    void cacheCountsAndEvicts()
    {
        const QImage img(100, 10, QImage::Format_Grayscale8); // 1000 bytes
        // A row of 100 grey pixels needs no padding to QImage's four-byte alignment, so the
        // picture has exactly 1000 bytes, and the budget of 2260 holds two entries with nothing to
        // spare.
        const int cost = 1000 + 128 + 2;
        FontMatcher::Cache cache(2 * cost);
        cache.insert("a", img);
        cache.insert("b", img);
        QCOMPARE(cache.bytesUsed(), 2 * cost);
        QImage out;
        QVERIFY(cache.lookup("a", &out)); // a is now the most recent
        // A third entry needs room, and the least recently used one has to leave. Without the
        // lookup just before, that would be a.
        cache.insert("c", img); // b goes
        QVERIFY(cache.lookup("a", &out));
        QVERIFY(!cache.lookup("b", &out));
        QVERIFY(cache.lookup("c", &out));
        QCOMPARE(cache.hitCount(), 3);
        // renderCount rises when a lookup fails, not on insert: three pictures were inserted, but
        // only the lookup of b missed.
        QCOMPARE(cache.renderCount(), 1);
        // Too dear for the budget: nothing kept and the old entry is gone.
        cache.insert("a", QImage(100, 30, QImage::Format_Grayscale8));
        QVERIFY(!cache.lookup("a", &out));
        // The new picture costs 3000 + 130 bytes against a budget of 2260. The old a is dropped
        // all the same, so that a stale picture cannot be returned under its key, and only c is
        // still paid for.
        QCOMPARE(cache.bytesUsed(), cost);
    }

    void cacheAcrossCalls()
    {
        const Label l = labels().value(3);
        const QImage img(l.file);
        const FontMatcher::Result plain = FontMatcher::match(img, l.text, heightPt(img));

        // A cache that keeps nothing counts every rendering one call asks for, which gives the
        // upper limit for the real cache below.
        FontMatcher::Cache none(0);
        const FontMatcher::Result zero = FontMatcher::match(img, l.text, heightPt(img), &none);
        QVERIFY(sameResult(zero, plain));
        QVERIFY(none.renderCount() > 0);
        QCOMPARE(none.hitCount(), 0);
        QCOMPARE(none.bytesUsed(), 0);

        FontMatcher::Cache cache(64 << 20);
        const FontMatcher::Result first = FontMatcher::match(img, l.text, heightPt(img), &cache);
        QVERIFY(sameResult(first, plain));
        // Some renderings repeat within one call already.
        QVERIFY(cache.renderCount() <= none.renderCount());
        QVERIFY(cache.bytesUsed() > 0);
        const int renders = cache.renderCount();
        const FontMatcher::Result second = FontMatcher::match(img, l.text, heightPt(img), &cache);
        QVERIFY(sameResult(second, plain));
        // The second call finds everything the first one stored and renders nothing new. This
        // needs a budget large enough that no entry was evicted in between.
        QCOMPARE(cache.renderCount(), renders);
        QVERIFY(cache.hitCount() >= renders);
    }

    void parallelCallsAgree()
    {
        const QList<Label> all = labels();
        // The parallel results are sized in advance, so each thread writes to its own element and
        // the vector never moves; appending from the threads would be a data race.
        std::vector<FontMatcher::Result> serial, parallel(4);
        for (int i = 0; i < 4; ++i) {
            const QImage img(all[i].file);
            serial.push_back(FontMatcher::match(img, all[i].text, heightPt(img)));
        }
        std::vector<std::thread> threads;
        // The index is captured by value because the loop changes it while the threads run. Each
        // thread also loads its own picture and has its own cache, so the matcher's internals are
        // all that the calls could share.
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&, i] {
                const QImage img(all[i].file);
                FontMatcher::Cache own(1 << 20);
                parallel[i] = FontMatcher::match(img, all[i].text, heightPt(img), &own);
            });
        // All threads are joined before the first check, since a failing QVERIFY returns at once
        // and destroying a running std::thread ends the program.
        for (std::thread &t : threads)
            t.join();
        for (int i = 0; i < 4; ++i)
            QVERIFY(sameResult(serial[i], parallel[i]));
    }

    // Grey 186 is already too light to be ink. If at least a fifth of the ink is dark, the dark
    // pixels alone give the colour, so that soft edges do not lighten it; otherwise all ink is
    // averaged.
    void colour_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QColor>("expected");
        QTest::newRow("null") << QImage() << QColor(Qt::black);
        QTest::newRow("no ink") << grayPixels({ { 186, 50 } }) << QColor(Qt::black);
        QTest::newRow("all grey ink") << grayPixels({ { 170, 40 } }) << QColor(170, 170, 170);
        QTest::newRow("a fifth dark")
            << grayPixels({ { 20, 20 }, { 150, 80 } }) << QColor(20, 20, 20);
        // 19 of 100 is just under a fifth, so all ink counts: (19 * 20 + 81 * 150) / 100 = 125.3,
        // which becomes 125.
        QTest::newRow("under a fifth dark")
            << grayPixels({ { 20, 19 }, { 150, 81 } }) << QColor(125, 125, 125);
        QTest::newRow("few ink, 5 dark")
            << grayPixels({ { 20, 5 }, { 150, 20 } }) << QColor(20, 20, 20);
        // 4 of 24 is a sixth: (4 * 20 + 20 * 150) / 24 = 128.3, which becomes 128.
        QTest::newRow("few ink, 4 dark")
            << grayPixels({ { 20, 4 }, { 150, 20 } }) << QColor(128, 128, 128);
        // The red channel is 200, above the 186 that is too light for grey, and yet this is ink: a
        // pixel is not judged by its brightest channel.
        QImage red(20, 20, QImage::Format_RGB32);
        red.fill(qRgb(200, 0, 0));
        QTest::newRow("red") << red << QColor(200, 0, 0);
    }

    void colour()
    {
        QFETCH(QImage, picture);
        QFETCH(QColor, expected);
        QCOMPARE(FontMatcher::estimateTextColor(picture), expected);
    }

    void binarizeAndDice()
    {
        QImage g(2, 1, QImage::Format_Grayscale8);
        // 159 and 160 lie on the two sides of the threshold: below 160 is ink and becomes 0, the
        // rest becomes 255.
        g.scanLine(0)[0] = 159;
        g.scanLine(0)[1] = 160;
        const QImage b = FontMatcher::binarize(g);
        QCOMPARE(int(b.constScanLine(0)[0]), 0);
        QCOMPARE(int(b.constScanLine(0)[1]), 255);

        const QImage line = lineOfInk(60, 20);
        QCOMPARE(FontMatcher::dice(line, line), 1.0f);
        QImage blank(60, 20, QImage::Format_RGB32);
        blank.fill(Qt::white);
        // Two pictures without ink have nothing to overlap; the score is defined as 0 there, not
        // as a perfect match or a division by zero.
        QCOMPARE(FontMatcher::dice(blank, blank), 0.0f);
        QCOMPARE(FontMatcher::dice(line, blank), 0.0f);
        // Scaled to the other's size before comparing.
        QVERIFY(FontMatcher::dice(lineOfInk(120, 40), line) > 0.95f);
    }

    void renderBlock()
    {
        const QImage img = FontMatcher::renderBlock(
            "Wrapped words of text", "Liberation Sans", 3, false, false, 80, 60);
        QCOMPARE(img.size(), QSize(80, 60));
        QCOMPARE(img.format(), QImage::Format_Grayscale8);
        // Only the left and top margins of two pixels are checked, because the wrapped text may
        // end anywhere on the other sides.
        int dark = 0, border = 0;
        for (int y = 0; y < 60; ++y)
            for (int x = 0; x < 80; ++x) {
                // Reads one byte per pixel, which is right only for the grey format checked above;
                // a failed check would have left the slot already.
                const bool ink = img.constScanLine(y)[x] < 128;
                dark += ink;
                border += ink && (x < 2 || y < 2);
            }
        // Shows that text was drawn at all; a blank picture would also have a clean border.
        QVERIFY(dark > 20);
        QCOMPARE(border, 0);
        // A picture without width cannot hold text, and the answer is a null image.
        QVERIFY(FontMatcher::renderBlock("x", "Liberation Sans", 10, false, false, 0, 10).isNull());
    }
};

QTEST_MAIN(TestFontMatcher)
#include "tst_fontmatcher.moc"
