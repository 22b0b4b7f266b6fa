/*
 * Checks the glyph mask code on small grey pictures whose ink sits at known pixels, so corners,
 * bit positions and counts can be worked out by hand. Painted pictures and drawn letters become
 * masks, and lists of masks go to the shape score together with the function that counts shared
 * ink. A mask is held as bit rows or as pictures depending on its width, so one helper converts
 * the first form into the second and both are scored on the same letter. The two counting
 * functions run on the same random rows and are measured against a plain loop.
 */
#include "text/glyphmask.h"

#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace FontMatcherDetail;

namespace {

QImage paper(int w, int h)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    return img;
}

// Writes straight into the scan lines without clipping, so the rectangle must lie inside an 8-bit
// picture. QRect's right() and bottom() are the last pixels inside, hence the inclusive loops.
void ink(QImage &img, const QRect &r, int grey = 0)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            img.scanLine(y)[x] = uchar(grey);
}

// The picture is 20 pixels taller than the font size, which leaves room above and below the
// centred text. Drawing text needs the font database, and so a GUI application.
QImage letterPicture(const QString &text, int pixelSize, int width)
{
    QImage img(width, pixelSize + 20, QImage::Format_Grayscale8);
    img.fill(255);
    QPainter p(&img);
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPixelSize(pixelSize);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(img.rect(), Qt::AlignCenter, text);
    return img;
}

// The same mask held as frame pictures instead of bit rows.
GlyphMask asPictures(const GlyphMask &m)
{
    // The input must still hold its bit rows, because the loop reads height + 2 of them. Size and
    // ink points are copied unchanged; only the storage differs.
    GlyphMask out = m;
    out.maskRows.clear();
    out.dilatedRows.clear();
    out.maskImage = QImage(m.width + 2, m.height + 2, QImage::Format_Grayscale8);
    out.dilatedImage = QImage(m.width + 2, m.height + 2, QImage::Format_Grayscale8);
    for (int y = 0; y < m.height + 2; ++y)
        for (int x = 0; x < m.width + 2; ++x) {
            // Bit x of row y becomes pixel (x, y) with value 0 or 1, not 0 or 255. The one-pixel
            // frame is part of both forms, so no offset is applied.
            out.maskImage.scanLine(y)[x] = uchar((m.maskRows[y] >> x) & 1);
            out.dilatedImage.scanLine(y)[x] = uchar((m.dilatedRows[y] >> x) & 1);
        }
    return out;
}

// Slow count, one bit at a time, against which the fast counters are judged. Only the sign of
// shift matters here: a positive one compares bit i of a with bit i + 1 of b, a negative one with
// bit i - 1.
InkIntersections reference(
    const quint64 *a, const quint64 *ad, const quint64 *b, const quint64 *bd, int rows, int shift)
{
    InkIntersections r;
    for (int i = 0; i < rows; ++i)
        for (int bit = 0; bit < 64; ++bit) {
            const int src = bit + (shift > 0 ? 1 : shift < 0 ? -1 : 0);
            // Bits moved in from outside the word count as blank. With shift 1, bit 63 of a would
            // need bit 64 of b and so matches nothing.
            const bool bb = src >= 0 && src < 64 && ((b[i] >> src) & 1);
            const bool bdd = src >= 0 && src < 64 && ((bd[i] >> src) & 1);
            const bool aa = (a[i] >> bit) & 1, add = (ad[i] >> bit) & 1;
            r.overlap += aa && bb;
            r.aInDilatedB += aa && bdd;
            r.bInDilatedA += bb && add;
        }
    return r;
}

bool same(const InkIntersections &x, const InkIntersections &y)
{
    return x.overlap == y.overlap && x.aInDilatedB == y.aInDilatedB
        && x.bInDilatedA == y.bInDilatedA;
}

} // namespace

// The slots share no state; each builds its own pictures, so they can run alone or in any order.
class TestGlyphMask : public QObject
{
    Q_OBJECT
private slots:
    void darkBoundsCases()
    {
        QCOMPARE(darkBounds(QImage(), 190), QRect());
        QImage img = paper(20, 10);
        ink(img, QRect(0, 0, 20, 10), 190);
        // The limit is strict: grey 190 is not dark at limit 190, while the 189 written next is.
        QVERIFY(darkBounds(img, 190).isNull());
        img.scanLine(4)[7] = 189;
        QCOMPARE(darkBounds(img, 190), QRect(7, 4, 1, 1));
        ink(img, QRect(12, 8, 2, 2), 0);
        // The box spans both marks: the single pixel at (7, 4) and the square ending at (13, 9).
        QCOMPARE(darkBounds(img, 190), QRect(QPoint(7, 4), QPoint(13, 9)));
    }

    void maskForms()
    {
        QImage img = paper(70, 12);
        ink(img, QRect(0, 0, 1, 1));
        ink(img, QRect(61, 11, 1, 1));
        // 62 columns plus a frame column at either side make exactly 64 bits, the widest mask that
        // fits one quint64 per row.
        const GlyphMask narrow(img, QRect(0, 0, 62, 12));
        QCOMPARE(narrow.maskRows.size(), 14);
        QCOMPARE(narrow.dilatedRows.size(), 14);
        QVERIFY(narrow.maskImage.isNull() && narrow.dilatedImage.isNull());
        QCOMPARE(narrow.inkPoints, (QList<QPoint> { { 0, 0 }, { 61, 11 } }));
        // The frame shifts ink by one in both directions: (0, 0) lands on row 1, bit 1, and (61,
        // 11) on row 12, bit 62. The ink points above stay without that shift.
        QCOMPARE(narrow.maskRows[1], quint64(1) << 1);
        QCOMPARE(narrow.maskRows[12], quint64(1) << 62);
        // Dilation reaches one pixel every way, so the corner at row 1, bit 1 sets bits 0 to 2 on
        // the frame row above it. The other corner sets bits 61 to 63 of row 13.
        QCOMPARE(narrow.dilatedRows[0], quint64(7));
        QCOMPARE(narrow.dilatedRows[13], quint64(7) << 61);

        // One column more needs 65 bits, so the mask changes to pictures and leaves the bit rows
        // empty.
        const GlyphMask wide(img, QRect(0, 0, 63, 12));
        QVERIFY(wide.maskRows.isEmpty() && wide.dilatedRows.isEmpty());
        QCOMPARE(wide.maskImage.size(), QSize(65, 14));
        QCOMPARE(int(wide.maskImage.constScanLine(1)[1]), 1);
        QCOMPARE(int(wide.maskImage.constScanLine(0)[0]), 0);
        QCOMPARE(int(wide.dilatedImage.constScanLine(0)[0]), 1);
        // The ink at (61, 11) sits at (62, 12) in the frame and spreads to columns 61 to 63, which
        // leaves the last column, 64, blank.
        QCOMPARE(int(wide.dilatedImage.constScanLine(13)[63]), 1);
        QCOMPARE(int(wide.dilatedImage.constScanLine(13)[64]), 0);
    }

    void rectangleOutsidePicture()
    {
        QImage img = paper(10, 10);
        ink(img, QRect(0, 0, 10, 10));
        const GlyphMask m(img, QRect(5, 5, 10, 10));
        // The mask keeps the size asked for, and the part beyond the picture counts as blank. Only
        // the 5 by 5 pixels inside are ink, the last one at (4, 4) relative to the rectangle.
        QCOMPARE(m.width, 10);
        QCOMPARE(m.inkPoints.size(), 25);
        QCOMPARE(m.inkPoints.last(), QPoint(4, 4));
        // Colour pictures give the same mask as their grey form.
        const QImage colour = img.convertToFormat(QImage::Format_RGB32);
        QCOMPARE(GlyphMask(colour, QRect(2, 2, 6, 6)).maskRows,
            GlyphMask(img, QRect(2, 2, 6, 6)).maskRows);
    }

    // Bit rows and frame pictures must score alike, in every combination.
    void formsScoreAlike()
    {
        const QImage a = letterPicture(QStringLiteral("g"), 48, 60);
        const QImage b = letterPicture(QStringLiteral("q"), 50, 60);
        const GlyphMask ma = prepareGlyphs(a, { a.rect() }).first();
        const GlyphMask mb = prepareGlyphs(b, { b.rect() }).first();
        QVERIFY(!ma.maskRows.isEmpty() && !mb.maskRows.isEmpty());
        const auto counter = intersectionCounter();
        const double bits = glyphShapeScore({ ma }, { mb }, counter);
        QCOMPARE(glyphShapeScore({ asPictures(ma) }, { mb }, counter), bits);
        QCOMPARE(glyphShapeScore({ ma }, { asPictures(mb) }, counter), bits);
        QCOMPARE(glyphShapeScore({ asPictures(ma) }, { asPictures(mb) }, counter), bits);

        // A letter 62 wide against one 63 wide: one form each.
        const QImage c = letterPicture(QStringLiteral("W"), 60, 62);
        const QImage d = letterPicture(QStringLiteral("W"), 60, 63);
        const GlyphMask mc = prepareGlyphs(c, { c.rect() }).first();
        const GlyphMask md = prepareGlyphs(d, { d.rect() }).first();
        QVERIFY(!mc.maskRows.isEmpty() && md.maskRows.isEmpty());
        QCOMPARE(glyphShapeScore({ mc }, { md }, counter),
            glyphShapeScore({ asPictures(mc) }, { md }, counter));
    }

    void identicalIsOne()
    {
        const QImage a = letterPicture(QStringLiteral("Rk"), 40, 60);
        const QList<GlyphMask> m = prepareGlyphs(a, { QRect(0, 0, 30, 60), QRect(30, 0, 30, 60) });
        // Two masks per list, so a perfect score must also survive combining several glyphs, with
        // either counter.
        QCOMPARE(glyphShapeScore(m, m, intersectionCounter()), 1.0);
        QCOMPARE(glyphShapeScore(m, m, countIntersectionsPortable), 1.0);
    }

    void neverAboveOne()
    {
        // The fixed seed repeats the same pictures on every run. With up to a quarter of the
        // pixels inked, the dilated masks cover most of the area, which pushes the score towards
        // its upper limit.
        QRandomGenerator rng(7);
        for (int round = 0; round < 200; ++round) {
            QImage img = paper(40, 30);
            for (int i = 0; i < 300; ++i)
                img.scanLine(rng.bounded(30))[rng.bounded(40)] = 0;
            const int wa = 10 + rng.bounded(30), wb = 10 + rng.bounded(30);
            const GlyphMask a(img, QRect(0, 0, wa, 20 + rng.bounded(10)));
            const GlyphMask b(img, QRect(40 - wb, rng.bounded(5), wb, 25));
            QVERIFY(glyphShapeScore({ a }, { b }, intersectionCounter()) <= 1.0);
        }
    }

    void sizePenalty_data()
    {
        QTest::addColumn<int>("candidateWidth");
        QTest::addColumn<int>("targetWidth");
        QTest::addColumn<int>("candidateHeight");
        QTest::addColumn<int>("targetHeight");
        QTest::addColumn<double>("score");
        // With no ink the score is the size penalty alone. The width rows fit 0.18 * difference /
        // target width: 0.18 * 5 / 50 = 0.018, and 0.18 * 2 / 1 = 0.36.
        QTest::newRow("5 px narrower of 50") << 55 << 50 << 20 << 20 << -0.018;
        QTest::newRow("target 1 px wide") << 3 << 1 << 20 << 20 << -0.36;
        // Height weighs more, fitting 0.22 * difference / target height: 0.22 * 10 / 40 = 0.055.
        QTest::newRow("10 px taller of 40") << 30 << 30 << 50 << 40 << -0.055;
        // Both widths exceed 62, so this row takes the picture form: 0.18 * 10 / 80 = 0.0225.
        QTest::newRow("wide blank masks") << 70 << 80 << 20 << 20 << -0.0225;
    }
    void sizePenalty()
    {
        QFETCH(int, candidateWidth);
        QFETCH(int, targetWidth);
        QFETCH(int, candidateHeight);
        QFETCH(int, targetHeight);
        QFETCH(double, score);
        const QImage blank = paper(100, 100);
        const GlyphMask a(blank, QRect(0, 0, candidateWidth, candidateHeight));
        const GlyphMask b(blank, QRect(0, 0, targetWidth, targetHeight));
        QVERIFY(qAbs(glyphShapeScore({ a }, { b }, intersectionCounter()) - score) < 1e-12);
    }

    void notComparable()
    {
        const QImage blank = paper(20, 20);
        const GlyphMask m(blank, QRect(0, 0, 5, 5));
        // Lists of different length, and empty ones, answer -1.
        QCOMPARE(glyphShapeScore({ m, m, m }, { m, m, m, m }, intersectionCounter()), -1.0);
        QCOMPARE(glyphShapeScore({}, {}, intersectionCounter()), -1.0);
        QCOMPARE(glyphShapeScore({ m }, {}, intersectionCounter()), -1.0);
    }

    void connected()
    {
        QImage img = paper(80, 30);
        for (int i = 0; i < 5; ++i)
            ink(img, QRect(2 + i * 15, 5, 6, 15));
        img.scanLine(26)[3] = 0; // two specks of two pixels
        img.scanLine(26)[4] = 0;
        img.scanLine(2)[40] = 0;
        img.scanLine(3)[41] = 0;
        QVERIFY(connectedGlyphs(img, 0).isEmpty());
        QVERIFY(connectedGlyphs(QImage(), 3).isEmpty());
        // The count must match exactly: five strokes are refused when four or six are asked for.
        // Six also shows that the specks are not counted as glyphs.
        QVERIFY(connectedGlyphs(img, 4).isEmpty());
        QVERIFY(connectedGlyphs(img, 6).isEmpty());
        const QList<GlyphMask> five = connectedGlyphs(img, 5);
        QCOMPARE(five.size(), 5);
        for (const GlyphMask &m : five) {
            QCOMPARE(m.width, 6);
            QCOMPARE(m.height, 15);
            QCOMPARE(m.inkPoints.size(), 90);
        }
    }

    void connectedLetterI()
    {
        QImage img = paper(20, 40);
        ink(img, QRect(8, 14, 3, 20)); // stem
        ink(img, QRect(8, 6, 3, 3)); // dot of nine pixels
        // Dot and stem stay separate components, so a letter i needs a count of two. Nine pixels
        // are enough for the dot to be kept.
        QCOMPARE(connectedGlyphs(img, 2).size(), 2);
        QVERIFY(connectedGlyphs(img, 1).isEmpty());
        // Pixels of another component inside the box stay out of the mask.
        QImage hook = paper(30, 30);
        ink(hook, QRect(2, 2, 20, 2));
        ink(hook, QRect(2, 2, 2, 20));
        ink(hook, QRect(10, 10, 3, 3));
        const QList<GlyphMask> two = connectedGlyphs(hook, 2);
        QCOMPARE(two.size(), 2);
        int total = 0;
        for (const GlyphMask &m : two)
            total += m.inkPoints.size();
        // The two bars share a 2 by 2 corner, hence minus 4. The square lies inside the hook's
        // box; if it leaked into the hook's mask, its 9 pixels would be counted twice.
        QCOMPARE(total, 40 + 40 - 4 + 9);
    }

    void segments_data()
    {
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("inkInColumn");
        QTest::addColumn<bool>("counted");
        // The rows fit a least ink per column of height / 20 in whole numbers, but at least 1: 39
        // gives 1, 40 gives 2 and 100 gives 5.
        QTest::newRow("39 high, 1 pixel") << 39 << 1 << true;
        QTest::newRow("40 high, 1 pixel") << 40 << 1 << false;
        QTest::newRow("40 high, 2 pixels") << 40 << 2 << true;
        QTest::newRow("100 high, 4 pixels") << 100 << 4 << false;
        QTest::newRow("100 high, 5 pixels") << 100 << 5 << true;
    }
    void segments()
    {
        QFETCH(int, height);
        QFETCH(int, inkInColumn);
        QFETCH(bool, counted);
        QImage img = paper(30, height);
        ink(img, QRect(3, 4, 4, height - 8)); // a solid stroke
        ink(img, QRect(15, 10, 1, inkInColumn));
        const QList<QRect> runs = digitInkSegments(img);
        QCOMPARE(runs.size(), counted ? 2 : 1);
        // Runs come from left to right, each with a box tight around its ink in both directions.
        QCOMPARE(runs.first(), QRect(QPoint(3, 4), QPoint(6, height - 5)));
        if (counted)
            QCOMPARE(runs[1], QRect(QPoint(15, 10), QPoint(15, 10 + inkInColumn - 1)));
    }

    void segmentAtRightEdge()
    {
        QImage img = paper(20, 20);
        ink(img, QRect(2, 2, 3, 10));
        // This stroke covers the last column, 19, so no blank column follows to end the run; the
        // picture's edge has to.
        ink(img, QRect(15, 5, 5, 4));
        const QList<QRect> runs = digitInkSegments(img);
        QCOMPARE(runs.size(), 2);
        QCOMPARE(runs[1], QRect(QPoint(15, 5), QPoint(19, 8)));
    }

    void dice()
    {
        QImage pic = paper(10, 10);
        ink(pic, QRect(0, 0, 10, 10), 100);
        QImage target(30, 30, QImage::Format_Grayscale8);
        target.fill(255);
        for (int y = 5; y < 15; ++y)
            for (int x = 5; x < 15; ++x)
                target.scanLine(y)[x] = 0;
        QCOMPARE(inkDiceAt(pic, target, QPoint(5, 5), 100), 1.0f);
        // Moved 5 pixels right, half of the 100 ink pixels meet the target's 100: 2 * 50 / (100 +
        // 100) = 0.5.
        QCOMPARE(inkDiceAt(pic, target, QPoint(10, 5), 100), 0.5f);
        // Here and in the next call the picture falls wholly outside the target, past its far
        // corner and past its left edge.
        QCOMPARE(inkDiceAt(pic, target, QPoint(40, 40), 100), 0.0f);
        QCOMPARE(inkDiceAt(pic, target, QPoint(-20, 0), 100), 0.0f);
        QCOMPARE(
            inkDiceAt(paper(10, 10), QImage(30, 30, QImage::Format_Grayscale8), QPoint(), 0), 0.0f);
    }

    // The popcount and the portable counter agree with each other and with a
    // bit-by-bit count on many random rows.
    void countersAgree()
    {
        QRandomGenerator64 rng(20240611);
        std::vector<quint64> a(66), ad(66), b(66), bd(66);
        for (int round = 0; round < 20000; ++round) {
            // Row counts of -1 and 0 are included, and both counters must agree on them too.
            const int rows = int(rng.bounded(67)) - 1; // -1 .. 65
            const int shift = int(rng.bounded(3)) - 1;
            for (int i = 0; i < 66; ++i) {
                // Joining two random words with AND leaves about a quarter of the bits set. Adding
                // the mask to its dilated row keeps it a superset, as in real masks.
                a[i] = rng.generate() & rng.generate();
                ad[i] = rng.generate() | a[i];
                b[i] = rng.generate() & rng.generate();
                bd[i] = rng.generate() | b[i];
            }
            const InkIntersections p
                = countIntersectionsPopcnt(a.data(), ad.data(), b.data(), bd.data(), rows, shift);
            const InkIntersections q
                = countIntersectionsPortable(a.data(), ad.data(), b.data(), bd.data(), rows, shift);
            QVERIFY(same(p, q));
            // The bit-by-bit count is slow, so only every hundredth round uses it, 200 in all.
            if (round % 100 == 0)
                QVERIFY(same(p,
                    reference(a.data(), ad.data(), b.data(), bd.data(), std::max(0, rows), shift)));
        }
        const InkIntersections none
            = countIntersectionsPortable(a.data(), ad.data(), b.data(), bd.data(), 0, 0);
        QVERIFY(same(none, InkIntersections()));
    }

    void counterChoice()
    {
        const IntersectionCounter c = intersectionCounter();
        // Repeated calls must return the same function, and the choice must follow what the
        // processor reports.
        QVERIFY(c == intersectionCounter());
        QVERIFY(
            c == (processorHasPopcnt() ? &countIntersectionsPopcnt : &countIntersectionsPortable));
    }
};

// This main creates a GUI application, without which the letters could not be drawn.
QTEST_MAIN(TestGlyphMask)
#include "tst_glyphmask.moc"
