// Cell backgrounds: which pixels are read, the median colour, and when a
// background counts as flat enough to rewrite the cell.

#include "tables/tabledata.h"

#include <QtTest>

namespace {

// A one-cell table over a picture at one point per pixel; the cell covers
// `cell` (pixels, y down).
TableData oneCell(const QImage &picture, const QRect &cell)
{
    TableData t;
    t.area = QRectF(0, 0, picture.width(), picture.height());
    t.rows = 1;
    t.columns = 1;
    t.cells.resize(1);
    t.cells[0].anchor = 0;
    t.cells[0].rect = QRectF(
        cell.x(), picture.height() - cell.y() - cell.height(), cell.width(), cell.height());
    return t;
}

QImage white(QSize size = QSize(60, 40))
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// The cell used below: 22 x 12 pixels at (10, 10); edges move in, so the
// samples are x 11..30 on rows 11 and 20: 40 samples.
const QRect kCell(10, 10, 22, 12);

void paintSamples(QImage &image, int count, const QColor &colour)
{
    for (int n = 0; n < count; ++n)
        image.setPixelColor(11 + n / 2, n % 2 ? 20 : 11, colour);
}

} // namespace

class TestBackgrounds : public QObject
{
    Q_OBJECT
private slots:
    void edgeRowsOfSmallCells_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<bool>("readsBorder");
        QTest::newRow("6 x 6") << QSize(6, 6) << true;
        QTest::newRow("6 x 9") << QSize(6, 9) << true;
        QTest::newRow("9 x 6") << QSize(9, 6) << true;
        QTest::newRow("7 x 7") << QSize(7, 7) << false;
    }

    void edgeRowsOfSmallCells()
    {
        QFETCH(QSize, size);
        QFETCH(bool, readsBorder);
        // The cell's outermost pixels are red, its inside white.
        QImage image = white();
        const QRect cell(QPoint(10, 10), size);
        {
            QPainter p(&image);
            p.fillRect(cell, Qt::red);
            p.fillRect(cell.adjusted(1, 1, -1, -1), Qt::white);
        }
        TableData t = oneCell(image, cell);
        t.sampleBackgrounds(image);
        QCOMPARE(t.cells[0].background, readsBorder ? QColor(Qt::red) : QColor(Qt::white));
    }

    void shareOfMatchingSamples_data()
    {
        QTest::addColumn<int>("dark");
        QTest::addColumn<bool>("uniform");
        QTest::newRow("34 of 40 match") << 6 << true; // exactly 85 %
        QTest::newRow("33 of 40 match") << 7 << false;
    }

    void shareOfMatchingSamples()
    {
        QFETCH(int, dark);
        QFETCH(bool, uniform);
        QImage image = white();
        paintSamples(image, dark, Qt::black);
        // Ink inside the cell, away from its top and bottom rows, is never read.
        image.setPixelColor(20, 15, Qt::black);
        TableData t = oneCell(image, kCell);
        t.sampleBackgrounds(image);
        QCOMPARE(t.cells[0].background, QColor(Qt::white));
        QCOMPARE(t.cells[0].uniformBackground, uniform);
    }

    void channelTolerance_data()
    {
        QTest::addColumn<int>("channel");
        QTest::addColumn<int>("difference");
        QTest::addColumn<bool>("uniform");
        for (int c = 0; c < 3; ++c) {
            const char *name[] = { "red", "green", "blue" };
            QTest::addRow("%s 19", name[c]) << c << 19 << true;
            QTest::addRow("%s 20", name[c]) << c << 20 << false;
        }
    }

    void channelTolerance()
    {
        QFETCH(int, channel);
        QFETCH(int, difference);
        QFETCH(bool, uniform);
        // 24 samples at the base colour set the median; 16 differ on one channel.
        QImage image = white();
        int rgb[3] = { 150, 150, 150 };
        {
            QPainter p(&image);
            p.fillRect(kCell, QColor(150, 150, 150));
        }
        rgb[channel] += difference;
        paintSamples(image, 16, QColor(rgb[0], rgb[1], rgb[2]));
        TableData t = oneCell(image, kCell);
        t.sampleBackgrounds(image);
        QCOMPARE(t.cells[0].background, QColor(150, 150, 150));
        QCOMPARE(t.cells[0].uniformBackground, uniform);
    }

    void medianTakesTheUpperMiddle()
    {
        QImage image = white();
        {
            QPainter p(&image);
            p.fillRect(kCell, QColor(100, 30, 200));
        }
        paintSamples(image, 20, QColor(200, 60, 100));
        TableData t = oneCell(image, kCell);
        t.sampleBackgrounds(image);
        // Each channel sorts on its own: the upper middle of 100/200 is 200,
        // of 30/60 is 60, of 100/200 is 200.
        QCOMPARE(t.cells[0].background, QColor(200, 60, 200));
        QVERIFY(!t.cells[0].uniformBackground);
    }

    void coveredAndOutsideCells()
    {
        QImage image = white(QSize(100, 50));
        image.fill(QColor(240, 230, 200));
        TableData t = TableData::uniform(QRectF(0, 0, 100, 50), 1, 2);
        t.cells[0].rowSpan = 1;
        t.cells[0].colSpan = 2;
        t.cells[0].rect = QRectF(1, 1, 98, 48);
        t.cells[1].anchor = 0;
        t.cells[1].rect = QRectF();
        t.sampleBackgrounds(image);
        QCOMPARE(t.cells[0].background, QColor(240, 230, 200));
        QVERIFY(t.cells[0].uniformBackground);
        // A covered cell keeps its defaults.
        QCOMPARE(t.cells[1].background, QColor(Qt::white));
        QVERIFY(t.cells[1].uniformBackground);

        // A cell whose pixels all fall outside the picture has no samples.
        TableData off = oneCell(image, QRect(200, 10, 20, 20));
        off.sampleBackgrounds(image);
        QVERIFY(!off.cells[0].uniformBackground);

        // An invalid table or a null picture changes nothing.
        TableData broken = oneCell(image, QRect(10, 10, 20, 20));
        broken.rows = 0;
        broken.sampleBackgrounds(image);
        QVERIFY(broken.cells[0].uniformBackground);
        TableData noPicture = oneCell(image, QRect(10, 10, 20, 20));
        noPicture.sampleBackgrounds(QImage());
        QCOMPARE(noPicture.cells[0].background, QColor(Qt::white));
    }
};

QTEST_GUILESS_MAIN(TestBackgrounds)
#include "tst_backgrounds.moc"
