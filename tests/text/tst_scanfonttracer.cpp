/*
 * Checks how trace turns a greyscale picture, a box and an advance into a binary glyph record with
 * its counts and bounds. Most tests draw a small picture with paper and ink, call trace, then read
 * the returned Glyph directly or unpack its bytes with decode and judge the turning direction with
 * area2. Boxes are given with y down (top -700, height 700), while the decoded outlines have y up,
 * from 0 to 700. The smoothing test calls smoothScanPolygon by itself. The tests share no state,
 * since each one builds its own picture.
 */
#include "text/scanfonttracer.h"

#include <QPainter>
#include <QtEndian>
#include <QtTest>

using ScanFont::detail::Glyph;
using ScanFont::detail::smoothScanPolygon;
using ScanFont::detail::trace;

namespace {

struct DecodedPoint {
    int x, y;
    bool on;
};

// Reads a simple glyph record back into its contours.
QList<QList<DecodedPoint>> decode(const QByteArray &rec)
{
    auto u16 = [&](int at) { return qFromBigEndian<quint16>(rec.constData() + at); };
    auto s16 = [&](int at) { return int(qFromBigEndian<qint16>(rec.constData() + at)); };
    const int contours = s16(0);
    QList<int> ends;
    for (int i = 0; i < contours; ++i)
        ends << u16(10 + 2 * i);
    // The end list holds the index of the last point of each contour, so the last entry plus one
    // is the point total. The record must have at least one contour, because last() may not be
    // called on an empty list; tests with possibly empty data check that first.
    const int points = ends.last() + 1;
    // The header takes 10 bytes, each contour end 2 and the instruction length 2. This offset is
    // right only while the instruction length is zero, which rectangle() checks.
    const int flags = 12 + 2 * contours;
    // Each point is stored as one flag byte and two 16-bit steps, with no packing. For 4 points in
    // one contour the flags start at 14, the x steps at 18 and the y steps at 26, and the record
    // ends at 34.
    const int xs = flags + points, ys = xs + 2 * points;
    QList<QList<DecodedPoint>> out(contours);
    int x = 0, y = 0, c = 0;
    for (int i = 0; i < points; ++i) {
        x += s16(xs + 2 * i);
        y += s16(ys + 2 * i);
        // Ends are inclusive, so the contour changes only after its last point. The running x and
        // y are not reset here, as the steps continue from one contour into the next.
        if (i > ends[c])
            ++c;
        out[c].append({ x, y, rec[flags + i] == 1 });
    }
    return out;
}

// Twice the signed area in font units (y up): negative means clockwise.
double area2(const QList<DecodedPoint> &c)
{
    // Shoelace sum, with the modulo closing the outline. Control points count as ordinary corners,
    // which is enough for the sign. The unit square (0,0), (0,1), (1,1), (1,0) gives 0 - 1 - 1 + 0
    // = -2, so it is clockwise.
    double s = 0;
    for (int i = 0; i < c.size(); ++i) {
        const auto &a = c[i];
        const auto &b = c[(i + 1) % c.size()];
        s += double(a.x) * b.y - double(b.x) * a.y;
    }
    return s;
}

QImage paper(int w, int h)
{
    QImage img(w, h, QImage::Format_Grayscale8);
    img.fill(255);
    return img;
}

void ink(QImage &img, const QRect &r, int grey = 0)
{
    // QRect's bottom() and right() are the last row and column inside, hence the <=. Nothing is
    // clipped, so the rectangle must lie within the picture.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            img.scanLine(y)[x] = uchar(grey);
}

QImage blobs(int count)
{
    // Thirteen 2 x 2 squares a row at a pitch of 4 leave two pixels of paper between neighbours,
    // so no two can join. Both 64 and 65 blobs need five rows, giving a picture of 52 x 20, far
    // from the size limit.
    QImage img = paper(4 * 13, 4 * ((count + 12) / 13));
    for (int i = 0; i < count; ++i)
        ink(img, QRect((i % 13) * 4, (i / 13) * 4, 2, 2));
    return img;
}

} // namespace

class TestScanFontTracer : public QObject
{
    Q_OBJECT
private slots:
    void emptyResults_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<QRectF>("box");
        const QRectF box(0, -700, 500, 700);
        QImage wide = paper(257, 10);
        ink(wide, QRect(0, 0, 257, 10));
        QImage tall = paper(10, 257);
        ink(tall, QRect(0, 0, 10, 257));
        // This picture is traceable, so the two rows that use it can fail only because of their
        // box.
        QImage solid = paper(10, 10);
        ink(solid, QRect(0, 0, 10, 10));
        QImage light = paper(10, 10);
        ink(light, QRect(2, 2, 5, 5), 160);
        QTest::newRow("null picture") << QImage() << box;
        QTest::newRow("257 wide") << wide << box;
        QTest::newRow("257 tall") << tall << box;
        QTest::newRow("zero-width box") << solid << QRectF(0, -700, 0, 700);
        QTest::newRow("negative-height box") << solid << QRectF(0, 0, 500, -700);
        QTest::newRow("grey 160 is paper") << light << box;
        QTest::newRow("65 blobs") << blobs(65) << box;
    }
    void emptyResults()
    {
        QFETCH(QImage, picture);
        QFETCH(QRectF, box);
        const Glyph g = trace(picture, box, 600);
        QVERIFY(g.data.isEmpty());
        // The advance passes through even when there is no outline, so a blank glyph still takes
        // up its width.
        QCOMPARE(g.advance, 600);
        QCOMPARE(g.points, 0);
        QCOMPARE(g.contours, 0);
        QCOMPARE(g.lsb, 0);
        QCOMPARE(g.bbox, QRect(QPoint(0, 0), QPoint(-1, -1)));
    }

    // The other side of the limits in emptyResults: 256 pixels, grey 159 and 64 blobs must still
    // give outlines. Move a limit only together with both tables.
    void limitsStillTraced_data()
    {
        QTest::addColumn<QImage>("picture");
        QTest::addColumn<int>("contours");
        QImage big = paper(256, 256);
        ink(big, QRect(0, 0, 256, 256));
        QImage dark = paper(10, 10);
        ink(dark, QRect(2, 2, 5, 5), 159);
        QTest::newRow("256 square") << big << 1;
        QTest::newRow("grey 159 is ink") << dark << 1;
        QTest::newRow("64 blobs") << blobs(64) << 64;
    }
    void limitsStillTraced()
    {
        QFETCH(QImage, picture);
        QFETCH(int, contours);
        const Glyph g = trace(picture, QRectF(0, -700, 500, 700), 500);
        QVERIFY(!g.data.isEmpty());
        QCOMPARE(g.contours, contours);
    }

    void rectangle()
    {
        QImage img = paper(16, 26);
        ink(img, QRect(3, 3, 10, 20));
        const Glyph g = trace(img, QRectF(0, -700, 500, 700), 555);
        QCOMPARE(g.contours, 1);
        QCOMPARE(g.points, 4);
        QCOMPARE(g.advance, 555);
        // Ink of 10 x 20 pixels goes into a box of 500 x 700. The height decides the scale, 700 /
        // 20 = 35 units a pixel, so the width is 350 and centring leaves (500 - 350) / 2 = 75 on
        // each side.
        QCOMPARE(g.bbox, QRect(QPoint(75, 0), QPoint(425, 700)));
        QCOMPARE(g.lsb, 75);
        QCOMPARE(g.data.size(), 12 + 2 * 1 + 5 * 4);
        const auto c = decode(g.data);
        for (const auto &p : c[0]) {
            QVERIFY(p.on);
            QVERIFY(p.x == 75 || p.x == 425);
            QVERIFY(p.y == 0 || p.y == 700);
        }
        QVERIFY(area2(c[0]) < 0); // clockwise outer outline
        // Record header: bbox fields and no instructions.
        QCOMPARE(qFromBigEndian<qint16>(g.data.constData() + 2), qint16(75));
        QCOMPARE(qFromBigEndian<qint16>(g.data.constData() + 8), qint16(700));
        QCOMPARE(qFromBigEndian<quint16>(g.data.constData() + 10), quint16(3));
        QCOMPARE(qFromBigEndian<quint16>(g.data.constData() + 12), quint16(0));
    }

    void ring()
    {
        QImage img = paper(24, 24);
        ink(img, QRect(2, 2, 20, 20));
        // Painting paper over the middle leaves a band six pixels wide, which needs one outline
        // outside and one turning the other way for the hole.
        ink(img, QRect(8, 8, 8, 8), 255);
        const Glyph g = trace(img, QRectF(0, -1000, 1000, 1000), 1000);
        QCOMPARE(g.contours, 2);
        const auto c = decode(g.data);
        // The outline that holds the other is the outer one.
        const bool firstOuter = std::abs(area2(c[0])) > std::abs(area2(c[1]));
        const auto &outer = firstOuter ? c[0] : c[1];
        const auto &hole = firstOuter ? c[1] : c[0];
        QVERIFY(area2(outer) < 0); // clockwise
        QVERIFY(area2(hole) > 0); // counter-clockwise
        QCOMPARE(g.data.size(), 12 + 2 * 2 + 5 * g.points);
    }

    void singlePixel()
    {
        QImage img = paper(5, 5);
        ink(img, QRect(2, 2, 1, 1));
        const Glyph g = trace(img, QRectF(0, -100, 100, 100), 100);
        QCOMPARE(g.contours, 1);
        // All four corners of the pixel are rounded with three points each. The sides are so short
        // that the curves meet halfway, and the shared middle is stored twice, once for each
        // corner.
        QCOMPARE(g.points, 12);
        const auto c = decode(g.data)[0];
        const QSet<QPair<int, int>> middles { { 50, 100 }, { 100, 50 }, { 50, 0 }, { 0, 50 } };
        const QSet<QPair<int, int>> corners { { 0, 0 }, { 0, 100 }, { 100, 0 }, { 100, 100 } };
        for (int i = 0; i < c.size(); ++i) {
            // on, control, on for every corner
            QCOMPARE(c[i].on, i % 3 != 1);
            QVERIFY((c[i].on ? middles : corners).contains({ c[i].x, c[i].y }));
        }
        QVERIFY(area2(c) < 0);
    }

    // A one-pixel staircase: every corner is rounded, its on-points at most
    // 1.25 pixels from it and never beyond half a leg.
    void shortLegs()
    {
        QImage img = paper(30, 30);
        // Each row is three pixels wide and starts one further right, so the ink is 26 wide and 24
        // high. In a box of 260 x 260 the width decides the scale: ten units a pixel.
        for (int i = 0; i < 24; ++i)
            ink(img, QRect(3 + i, 3 + i, 3, 1));
        const double scale = 10; // box chosen so one pixel is ten units
        const Glyph g = trace(img, QRectF(0, -26 * scale, 26 * scale, 26 * scale), 300);
        QVERIFY(!g.data.isEmpty());
        bool sawControl = false;
        for (const auto &c : decode(g.data)) {
            for (int i = 0; i < c.size(); ++i) {
                if (c[i].on)
                    continue;
                sawControl = true;
                for (int d : { -1, 1 }) {
                    // Adding the size before the modulo lets the point before index 0 wrap round
                    // to the last one.
                    const auto &n = c[(i + d + c.size()) % c.size()];
                    QVERIFY(n.on);
                    // The extra unit leaves room for coordinates rounded to whole numbers.
                    QVERIFY(std::hypot(n.x - c[i].x, n.y - c[i].y) <= 1.25 * scale + 1);
                }
            }
        }
        QVERIFY(sawControl);
    }

    void smoothing_data()
    {
        QTest::addColumn<double>("bulge");
        QTest::addColumn<int>("expected");
        QTest::newRow("0.8 px falls away") << 0.8 << 4;
        QTest::newRow("0.9 px is kept") << 0.9 << 5;
    }
    void smoothing()
    {
        QFETCH(double, bulge);
        QFETCH(int, expected);
        // The second point lies exactly `bulge` away from the straight line between its neighbours
        // (0,0) and (10,0), so the two rows bracket the distance at which a corner is dropped.
        const QPolygonF poly { { 0, 0 }, { 5, -bulge }, { 10, 0 }, { 10, 10 }, { 0, 10 } };
        const QPolygonF out = smoothScanPolygon(poly);
        QCOMPARE(out.size(), expected);
        QCOMPARE(out.first(), poly.first());
        // The result stays an open list: the first point is not repeated at the end, and smoothing
        // may drop points but not move them.
        QVERIFY(out.last() != out.first());
        for (const QPointF &p : out)
            QVERIFY(poly.contains(p));
    }

    void deterministic()
    {
        QImage img = paper(40, 40);
        QPainter p(&img);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::black);
        p.drawEllipse(QRectF(4, 4, 30, 32));
        p.end();
        const Glyph a = trace(img, QRectF(10, -720, 480, 730), 520);
        const Glyph b = trace(img, QRectF(10, -720, 480, 730), 520);
        QVERIFY(!a.data.isEmpty());
        QCOMPARE(a.data, b.data);
        // An ellipse must keep more points than a plain box with its corners cut would need.
        QVERIFY(a.points > 8);
        QCOMPARE(a.data.size(), 12 + 2 * a.contours + 5 * a.points);
    }
};

QTEST_MAIN(TestScanFontTracer)
#include "tst_scanfonttracer.moc"
