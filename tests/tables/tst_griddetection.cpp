// Ruled grids found in pictures: skewed scans give upright cells inside
// their rules, missing separators become merges, and grids the model cannot
// hold are refused. Also the even grid and the model's invariants.

#include "tables/tabledata.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QSet>
#include <QTemporaryDir>
#include <QtMath>
#include <QtTest>

using namespace testsupport;

namespace {

// A white picture with black rules (one pixel thick unless told) drawn on exact pixels.
// Segments are left out by naming them: "v k i" is vertical rule k across
// row i, "h k j" horizontal rule k across column j.
QImage ruled(QSize size, const QList<int> &xs, const QList<int> &ys,
    const QSet<QString> &omitted = {}, int thick = 1)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    for (int k = 0; k < xs.size(); ++k) {
        for (int i = 0; i + 1 < ys.size(); ++i) {
            if (!omitted.contains(QStringLiteral("v %1 %2").arg(k).arg(i)))
                p.fillRect(QRect(xs[k], ys[i], thick, ys[i + 1] - ys[i] + thick), Qt::black);
        }
    }
    for (int k = 0; k < ys.size(); ++k) {
        for (int j = 0; j + 1 < xs.size(); ++j) {
            if (!omitted.contains(QStringLiteral("h %1 %2").arg(k).arg(j)))
                p.fillRect(QRect(xs[j], ys[k], xs[j + 1] - xs[j] + thick, thick), Qt::black);
        }
    }
    return image;
}

QList<int> evenly(int count, int first, int step)
{
    QList<int> v;
    for (int k = 0; k < count; ++k)
        v << first + k * step;
    return v;
}

// One page point per pixel, so rectangles read in pixels (y flipped).
TableData detectPixels(const QImage &image)
{
    return TableData::detect(image, QRectF(0, 0, image.width(), image.height()));
}

// The upright pixel rectangle (y down) a cell stands for in a one-point-per-pixel table.
QRectF pixelRect(const TableData &t, const TableCell &c)
{
    return QRectF(c.rect.x(), t.area.height() - c.rect.y() - c.rect.height(), c.rect.width(),
        c.rect.height());
}

QImage transposed(const QImage &image)
{
    return image.transformed(QTransform(0, 1, 1, 0, 0, 0));
}

// Detects the grid of a turned scan fixture (its JSON says where the rules
// were drawn before the turn) and checks every cell is a plain cell whose
// corners, turned back, lie inside its own rules. Empty when all is well,
// else what went wrong.
QString cellsInsideTheirRules(const QString &name, int rows, int columns)
{
    QFile meta(fixture(name + ".json"));
    if (!meta.open(QIODevice::ReadOnly))
        return QStringLiteral("no fixture ") + name;
    const QJsonObject m = QJsonDocument::fromJson(meta.readAll()).object();
    const QImage image(fixture(name + ".png"));
    if (image.isNull())
        return QStringLiteral("no picture ") + name;
    const double dpi = m["dpi"].toDouble();
    const QRectF area(30, 40, image.width() * 72 / dpi, image.height() * 72 / dpi);

    const TableData t = TableData::detect(image, area);
    if (!t.valid() || !t.detected || t.rows != rows || t.columns != columns)
        return QStringLiteral("grid %1 x %2 (detected %3)")
            .arg(t.rows)
            .arg(t.columns)
            .arg(t.detected);

    QList<double> xs, ys;
    for (const QJsonValue &v : m["xs"].toArray())
        xs << v.toDouble();
    for (const QJsonValue &v : m["ys"].toArray())
        ys << v.toDouble();
    // The picture was turned about its centre; turning a corner back
    // gives its place among the rules as drawn.
    const double a = qDegreesToRadians(m["angle"].toDouble());
    const double cx = image.width() / 2.0 - 0.5, cy = image.height() / 2.0 - 0.5;
    const double scale = dpi / 72;
    for (int i = 0; i < t.rows; ++i) {
        for (int j = 0; j < t.columns; ++j) {
            const TableCell &c = t.cells[i * t.columns + j];
            if (c.anchor != i * t.columns + j || c.rowSpan != 1 || c.colSpan != 1)
                return QStringLiteral("cell %1,%2 merged").arg(i).arg(j);
            if (!c.uniformBackground || c.background.lightness() <= 230)
                return QStringLiteral("cell %1,%2 background %3")
                    .arg(i)
                    .arg(j)
                    .arg(c.background.name());
            const QRectF r = c.rect;
            for (const QPointF &corner :
                { r.topLeft(), r.topRight(), r.bottomLeft(), r.bottomRight() }) {
                const double px = (corner.x() - area.x()) * scale;
                const double py = (area.y() + area.height() - corner.y()) * scale;
                const double ux = cx + (px - cx) * std::cos(a) + (py - cy) * std::sin(a);
                const double uy = cy - (px - cx) * std::sin(a) + (py - cy) * std::cos(a);
                if (!(ux > xs[j] + 1.5 && ux < xs[j + 1] - 1.5 && uy > ys[i] + 1.5
                        && uy < ys[i + 1] - 1.5))
                    return QStringLiteral("cell %1,%2 corner at %3,%4 (unturned)")
                        .arg(i)
                        .arg(j)
                        .arg(ux)
                        .arg(uy);
            }
        }
    }
    return {};
}

} // namespace

class TestGridDetection : public QObject
{
    Q_OBJECT
private slots:
    void skewedScanGivesCellsInsideTheirRules()
    {
        const QString outside = cellsInsideTheirRules(QStringLiteral("tables-skew"), 4, 3);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
    }

    // Thin rules (two pixels at 300 dpi) turned by half a degree lost whole
    // columns: the working picture's smoothing greyed them below the ink
    // level, and beyond one degree the slope search did not reach.
    void thinRulesTurnedUpToOneAndAHalfDegrees_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("0.5 degrees") << QStringLiteral("tables-grid7-05");
        QTest::newRow("-1 degree") << QStringLiteral("tables-grid7-10");
        QTest::newRow("1.5 degrees") << QStringLiteral("tables-grid7-15");
    }

    void thinRulesTurnedUpToOneAndAHalfDegrees()
    {
        QFETCH(QString, name);
        const QString outside = cellsInsideTheirRules(name, 7, 7);
        QVERIFY2(outside.isEmpty(), qPrintable(outside));
    }

    void probePrintsGridAndSpans()
    {
        // Five by five with the inner rules of the top-left 2 x 2 block left out.
        const QImage image = ruled(QSize(520, 520), evenly(6, 10, 100), evenly(6, 10, 100),
            { "v 1 0", "v 1 1", "h 1 0", "h 1 1" });
        QTemporaryDir dir;
        const QString path = dir.filePath("merged.png");
        QVERIFY(image.save(path));
        int code = -1;
        const QJsonObject o = devtool({ "table", path, "--dpi", "72" }, &code);
        QCOMPARE(code, 0);
        QCOMPARE(o["rows"].toInt(), 5);
        QCOMPARE(o["columns"].toInt(), 5);
        const QJsonArray grid = o["grid"].toArray();
        QCOMPARE(grid[0].toArray(), QJsonArray({ 0, 0, 2, 3, 4 }));
        QCOMPARE(grid[1].toArray(), QJsonArray({ 0, 0, 7, 8, 9 }));
        const QJsonObject first = o["cells"].toArray().first().toObject();
        QCOMPARE(first["rowSpan"].toInt(), 2);
        QCOMPARE(first["colSpan"].toInt(), 2);
        QCOMPARE(o["cells"].toArray().size(), 22);

        QCOMPARE(devtool({ "table", dir.filePath("missing.png") }, &code)["ok"].toBool(), false);
        QCOMPARE(code, 1);
    }

    void merges_data()
    {
        QTest::addColumn<QStringList>("omitted");
        QTest::addColumn<bool>("found");
        QTest::addColumn<QList<int>>("anchors"); // of the top-left 3 x 3 cells
        QTest::addColumn<QRectF>("firstRect"); // pixels, y down

        QTest::newRow("none") << QStringList() << true
                              << QList<int> { 0, 1, 2, 5, 6, 7, 10, 11, 12 }
                              << QRectF(11, 11, 98, 98);
        QTest::newRow("2x2 block")
            << QStringList { "v 1 0", "v 1 1", "h 1 0", "h 1 1" } << true
            << QList<int> { 0, 0, 2, 0, 0, 7, 10, 11, 12 } << QRectF(11, 11, 198, 198);
        QTest::newRow("row pair") << QStringList { "v 1 0", "v 2 0" } << true
                                  << QList<int> { 0, 0, 0, 5, 6, 7, 10, 11, 12 }
                                  << QRectF(11, 11, 298, 98);
        QTest::newRow("L shape") << QStringList { "v 1 0", "h 1 0" } << false << QList<int>()
                                 << QRectF();
    }

    void merges()
    {
        QFETCH(QStringList, omitted);
        QFETCH(bool, found);
        QFETCH(QList<int>, anchors);
        QFETCH(QRectF, firstRect);
        const QImage image = ruled(QSize(520, 520), evenly(6, 10, 100), evenly(6, 10, 100),
            QSet<QString>(omitted.begin(), omitted.end()));
        const TableData t = detectPixels(image);
        QCOMPARE(t.valid(), found);
        if (!found) {
            QCOMPARE(t.cells.size(), 0);
            return;
        }
        QCOMPARE(t.rows, 5);
        QCOMPARE(t.columns, 5);
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                const int k = i * 5 + j;
                const TableCell &c = t.cells[k];
                QCOMPARE(c.anchor, anchors[i * 3 + j]);
                if (c.anchor != k) {
                    QVERIFY(c.rect.isEmpty());
                    QCOMPARE(c.rowSpan, 1);
                    QCOMPARE(c.colSpan, 1);
                }
            }
        }
        QCOMPARE(pixelRect(t, t.cells[0]), firstRect);
        // The spans of every anchor hold exactly the cells that name it.
        for (int k = 0; k < t.cells.size(); ++k) {
            if (t.cells[k].anchor != k)
                continue;
            int members = 0;
            for (const TableCell &c : t.cells)
                members += c.anchor == k;
            QCOMPARE(members, t.cells[k].rowSpan * t.cells[k].colSpan);
        }
    }

    void separatorInkShare_data()
    {
        QTest::addColumn<int>("inkedRows");
        QTest::addColumn<bool>("transpose");
        QTest::addColumn<bool>("merged");
        QTest::newRow("17% vertical") << 17 << false << true;
        QTest::newRow("18% vertical") << 18 << false << false;
        QTest::newRow("17% horizontal") << 17 << true << true;
        QTest::newRow("18% horizontal") << 18 << true << false;
    }

    void separatorInkShare()
    {
        QFETCH(int, inkedRows);
        QFETCH(bool, transpose);
        QFETCH(bool, merged);
        // Three rows of two columns; the middle rule crosses the top row on
        // `inkedRows` of the 100 pixel rows the separator test samples there.
        const QList<int> xs { 10, 160, 310 };
        const QList<int> ys { 10, 116, 222, 328 };
        QImage image = ruled(QSize(320, 340), xs, ys, { "v 1 0" });
        {
            QPainter p(&image);
            p.fillRect(QRect(160, 13, 1, inkedRows), Qt::black);
        }
        if (transpose)
            image = transposed(image);
        const TableData t = detectPixels(image);
        QVERIFY(t.valid());
        QCOMPARE(transpose ? t.columns : t.rows, 3);
        const int neighbour = transpose ? t.columns : 1;
        QCOMPARE(t.cells[neighbour].anchor, merged ? 0 : neighbour);
        QCOMPARE(transpose ? t.cells[0].rowSpan : t.cells[0].colSpan, merged ? 2 : 1);
    }

    void ruleCounts_data()
    {
        QTest::addColumn<int>("vertical");
        QTest::addColumn<int>("horizontal");
        QTest::addColumn<int>("rows"); // 0: no table
        QTest::addColumn<int>("columns");
        QTest::newRow("no rules") << 0 << 0 << 0 << 0;
        QTest::newRow("one vertical rule") << 1 << 3 << 0 << 0;
        QTest::newRow("41 vertical rules") << 41 << 2 << 1 << 40;
        QTest::newRow("42 vertical rules") << 42 << 2 << 0 << 0;
        QTest::newRow("101 horizontal rules") << 2 << 101 << 100 << 1;
        QTest::newRow("102 horizontal rules") << 2 << 102 << 0 << 0;
        QTest::newRow("400 cells") << 21 << 21 << 20 << 20;
        QTest::newRow("420 cells") << 21 << 22 << 0 << 0;
    }

    void ruleCounts()
    {
        QFETCH(int, vertical);
        QFETCH(int, horizontal);
        QFETCH(int, rows);
        QFETCH(int, columns);
        // Few rules stand far apart, so that they still frame most of the picture.
        const int xStep = vertical > 3 ? 8 : 100;
        const int yStep = horizontal > 3 ? 8 : 100;
        const QSize size(
            std::max(vertical - 1, 1) * xStep + 12, std::max(horizontal - 1, 1) * yStep + 12);
        const QList<int> xs = evenly(vertical, 6, xStep);
        const QList<int> ys = evenly(horizontal, 6, yStep);
        QImage image;
        if (xs.size() >= 2 && ys.size() >= 2) {
            image = ruled(size, xs, ys);
        } else {
            // Without a grid to hang on, rules run the picture's full extent.
            image = QImage(size, QImage::Format_RGB32);
            image.fill(Qt::white);
            QPainter p(&image);
            for (int x : xs)
                p.fillRect(QRect(x, 0, 1, size.height()), Qt::black);
            for (int y : ys)
                p.fillRect(QRect(0, y, size.width(), 1), Qt::black);
        }
        const TableData t = detectPixels(image);
        QCOMPARE(t.valid(), rows > 0);
        QCOMPARE(t.rows, rows);
        QCOMPARE(t.columns, columns);
    }

    void ruleLength_data()
    {
        QTest::addColumn<int>("segment");
        QTest::addColumn<int>("rows");
        // With the two crossing rules the middle row of pixels holds segment + 2
        // ink points; a rule needs 48% of the 200-pixel width: 96.
        QTest::newRow("95 of 200") << 93 << 1;
        QTest::newRow("96 of 200") << 94 << 2;
    }

    void ruleLength()
    {
        QFETCH(int, segment);
        QFETCH(int, rows);
        QImage image = ruled(QSize(200, 120), { 10, 190 }, { 10, 110 });
        {
            QPainter p(&image);
            p.fillRect(QRect(40, 60, segment, 1), Qt::black);
        }
        const TableData t = detectPixels(image);
        QVERIFY(t.valid());
        QCOMPARE(t.rows, rows);
    }

    void doubleRule_data()
    {
        QTest::addColumn<int>("gap");
        QTest::addColumn<int>("rows");
        QTest::newRow("4 pixels") << 4 << 2;
        QTest::newRow("5 pixels") << 5 << 2;
        QTest::newRow("6 pixels") << 6 << 3;
    }

    void doubleRule()
    {
        QFETCH(int, gap);
        QFETCH(int, rows);
        const TableData t
            = detectPixels(ruled(QSize(200, 130), { 10, 190 }, { 10, 60, 60 + gap, 120 }));
        QVERIFY(t.valid());
        QCOMPARE(t.rows, rows);
        // Counted once, the rule stands where the first one was drawn.
        QCOMPARE(pixelRect(t, t.cells[0]).bottom(), 59.0);
    }

    void uniformGrid_data()
    {
        QTest::addColumn<QRectF>("area");
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("columns");
        QTest::addColumn<bool>("valid");
        QTest::newRow("cells 4 pt wide") << QRectF(0, 0, 100, 100) << 1 << 25 << true;
        QTest::newRow("cells 3.8 pt wide") << QRectF(0, 0, 100, 100) << 1 << 26 << false;
        QTest::newRow("cells 3.9 pt high") << QRectF(0, 0, 100, 39) << 10 << 1 << false;
        QTest::newRow("40 columns") << QRectF(0, 0, 400, 10) << 1 << 40 << true;
        QTest::newRow("41 columns") << QRectF(0, 0, 410, 10) << 1 << 41 << false;
        QTest::newRow("100 rows") << QRectF(0, 0, 10, 400) << 100 << 1 << true;
        QTest::newRow("101 rows") << QRectF(0, 0, 10, 404) << 101 << 1 << false;
        QTest::newRow("400 cells") << QRectF(0, 0, 400, 400) << 20 << 20 << true;
        QTest::newRow("420 cells") << QRectF(0, 0, 400, 400) << 21 << 20 << false;
        QTest::newRow("no rows") << QRectF(0, 0, 100, 100) << 0 << 2 << false;
    }

    void uniformGrid()
    {
        QFETCH(QRectF, area);
        QFETCH(int, rows);
        QFETCH(int, columns);
        QFETCH(bool, valid);
        const TableData t = TableData::uniform(area, rows, columns);
        QCOMPARE(t.valid(), valid);
        QCOMPARE(t.cells.size(), valid ? rows * columns : 0);
        QVERIFY(!t.detected);
    }

    void uniformGeometry()
    {
        const TableData t = TableData::uniform(QRectF(10, 20, 100, 50), 2, 4);
        QVERIFY(t.valid());
        QCOMPARE(t.cells[0].rect, QRectF(11, 46, 23, 23)); // top left: page y grows upwards
        QCOMPARE(t.cells[7].rect, QRectF(86, 21, 23, 23));
        for (int k = 0; k < t.cells.size(); ++k)
            QCOMPARE(t.cells[k].anchor, k);
    }

    void validityNeedsMatchingCells()
    {
        TableData t = TableData::uniform(QRectF(0, 0, 100, 100), 2, 2);
        QVERIFY(t.valid());
        t.cells.resize(3);
        QVERIFY(!t.valid());
        t = TableData::uniform(QRectF(0, 0, 100, 100), 2, 2);
        t.area = QRectF(0, 0, 100, 0);
        QVERIFY(!t.valid());
        QVERIFY(!TableData().valid());
        QVERIFY(!TableData::detect(QImage(), QRectF(0, 0, 10, 10)).valid());
        QVERIFY(
            !TableData::detect(ruled(QSize(100, 100), { 10, 90 }, { 10, 90 }), QRectF()).valid());
    }

    void largePictureIsScaledDown()
    {
        // 4 x 2 cells on a 2800 x 1200 picture: twice the working width.
        const QImage image
            = ruled(QSize(2800, 1200), evenly(3, 100, 1300), evenly(5, 100, 250), {}, 4);
        const TableData t = TableData::detect(image, QRectF(0, 0, 672, 288));
        QVERIFY(t.valid());
        QCOMPARE(t.rows, 4);
        QCOMPARE(t.columns, 2);
        // Cells still in page points of the whole area: 1300 pixels = 312 pt.
        QVERIFY(std::abs(t.cells[0].rect.width() - 310) < 1.5);
    }
};

QTEST_GUILESS_MAIN(TestGridDetection)
#include "tst_griddetection.moc"
