// The clean-up filters on small generated pictures, each rule at its edges.

#include "scan/postprocess.h"

#include <QPainter>
#include <QTransform>
#include <QtTest>

using namespace scanfilters;

namespace {

// A new QImage holds undefined pixels until it is filled, so tests start from here to get
// repeatable pictures.
QImage filled(int w, int h, QColor color, QImage::Format format = QImage::Format_RGB32)
{
    QImage image(w, h, format);
    image.fill(color);
    return image;
}

// For equal red, green and blue, qGray gives back that same value, so the expected numbers can be
// written as plain grey levels.
int grayAt(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y));
}

// A white page with thick dark text-like rows, turned by `degrees`.
QImage ruledPage(double degrees)
{
    // Twenty black bars, 12 high and 40 apart, give the strong row pattern that the angle search
    // needs.
    QImage page = filled(800, 1000, Qt::white);
    QPainter painter(&page);
    for (int y = 100; y < 900; y += 40)
        painter.fillRect(100, y, 600, 12, Qt::black);
    painter.end();
    // The level page is returned without resampling, so its edges stay exact and it can be
    // compared pixel by pixel.
    if (degrees == 0)
        return page;
    QImage turned(page.transformed(QTransform().rotate(degrees), Qt::SmoothTransformation));
    // Turning enlarges the picture and leaves transparent corners. Drawing it over white keeps
    // those corners from counting as dark ink.
    QImage out = filled(turned.width(), turned.height(), Qt::white);
    QPainter p2(&out);
    p2.drawImage(0, 0, turned);
    return out;
}

}  // namespace

// Calls single filters to pin their limits, and applyPostProcess to check the switches, the order
// and the picture format. The helpers above supply the pages, so each expected number follows from
// the drawing.
class ScanFiltersTest : public QObject {
    Q_OBJECT
private slots:
    void noSwitchLeavesPictureAlone()
    {
        const QImage grey = filled(40, 30, QColor(90, 90, 90), QImage::Format_Grayscale8);
        const QImage out = applyPostProcess(grey, ScanParams());
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        QCOMPARE(out, grey);
        ScanParams all;
        all.skew = all.noise_remove = all.auto_contrast = all.text_enhance = true;
        // A null picture must pass through even with filters switched on, and come back null.
        QVERIFY(applyPostProcess(QImage(), all).isNull());
    }

    void specks_data()
    {
        QTest::addColumn<int>("field");
        QTest::addColumn<int>("centre");
        QTest::addColumn<int>("expected");
        QTest::newRow("white dot in black becomes black") << 0 << 255 << 0;
        // The centre differs from its surroundings by exactly 30 and stays, so only a larger
        // difference makes a speck.
        QTest::newRow("difference of 30 is kept") << 40 << 10 << 10;
        // A centre of 0 cannot be scaled up to the median by a factor, so this case needs its own
        // handling.
        QTest::newRow("pure black speck in white goes") << 255 << 0 << 255;
        QTest::newRow("dark grey speck scaled to the median") << 200 << 100 << 200;
    }
    void specks()
    {
        QFETCH(int, field);
        QFETCH(int, centre);
        QFETCH(int, expected);
        QImage image = filled(5, 5, QColor(field, field, field));
        image.setPixel(2, 2, qRgb(centre, centre, centre));
        const QImage out = removeSpecks(image);
        QCOMPARE(grayAt(out, 2, 2), expected);
        // The neighbour at (1, 1) has the dot inside its own 3 x 3 surroundings and must still
        // keep its value.
        QCOMPARE(grayAt(out, 1, 1), field);
    }

    void blackAndWhiteScanLosesSpecksAndStaysBilevel()
    {
        QImage page = filled(60, 60, Qt::white, QImage::Format_Grayscale8);
        page.setPixel(30, 30, qRgb(0, 0, 0));
        ScanParams p;
        p.noise_remove = true;
        const QImage out = applyPostProcess(page, p);
        QCOMPARE(out.format(), QImage::Format_Grayscale8);
        QCOMPARE(grayAt(out, 30, 30), 255);
    }

    void deskewFindsTheTurn_data()
    {
        QTest::addColumn<double>("turn");
        QTest::addColumn<double>("expected");
        // The angle is the correction and not the turn found, hence the opposite sign.
        QTest::newRow("2 degrees") << 2.0 << -2.0;
        QTest::newRow("-3 degrees") << -3.0 << 3.0;
        QTest::newRow("level page") << 0.0 << 0.0;
    }
    void deskewFindsTheTurn()
    {
        QFETCH(double, turn);
        QFETCH(double, expected);
        const QImage page = ruledPage(turn);
        const double angle = deskewAngle(page);
        QVERIFY2(std::abs(angle - expected) <= 0.5, qPrintable(QString::number(angle)));
        // Angles come in half degrees: 1.5 * 2 = 3 leaves no remainder, while 1.3 * 2 = 2.6 would.
        // The tolerance of 0.5 above is therefore one step.
        QCOMPARE(std::fmod(std::abs(angle) * 2, 1.0), 0.0);
        const QImage levelled = deskew(page);
        if (expected == 0)
            QCOMPARE(levelled, page);
        else
            QVERIFY(std::abs(deskewAngle(levelled)) <= 0.5);
    }

    void deskewMatchesTheTurnPaintedOnWhite()
    {
        // The judge: Qt's own smooth turn laid over a white page.
        const QImage page = ruledPage(2);
        const double angle = deskewAngle(page);
        const QImage turned = page.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
        QImage expected = filled(turned.width(), turned.height(), Qt::white);
        // The temporary painter ends with this statement, so the drawing is complete before the
        // comparison.
        QPainter(&expected).drawImage(0, 0, turned);
        QCOMPARE(deskew(page), expected);
    }

    void allFiltersLeaveTheCallersPictureAlone()
    {
        // Large enough for the filters' own memory; the caller keeps its copy.
        QImage page = ruledPage(-2).scaled(1800, 2200);
        // The two step widths scatter 400 black dots over the page, which gives the speck filter
        // real work.
        for (int i = 0; i < 400; ++i)
            page.setPixel((i * 97) % page.width(), (i * 131) % page.height(), qRgb(0, 0, 0));
        // copy() makes separate pixel memory. A plain assignment would share it, and a filter
        // writing in place would then change both pictures unnoticed.
        const QImage pristine = page.copy();
        ScanParams all;
        all.noise_remove = all.skew = all.persp_corr = all.geom_corr = all.white_balance = all.auto_bright
            = all.auto_contrast = all.denoise = all.sharpen = all.text_enhance = true;
        const QImage out = applyPostProcess(page, all);
        QCOMPARE(page, pristine);
        QImage chained = page;
        // The order of this list is the order applyPostProcess must keep, since each filter works
        // on the result of the one before. contentRectangle needs its namespace because the test
        // method of the same name hides it.
        for (auto filter : {removeSpecks, deskew, scanfilters::contentRectangle, cropBorders, whiteBalance,
                            autoBrightness, autoContrast, blur, sharpen, toneCurve})
            chained = filter(chained);
        QCOMPARE(out, chained);
        // Comparing the pictures covers the pixels but not the resolution, which each new picture
        // along the way has to carry over.
        QCOMPARE(out.dotsPerMeterX(), page.dotsPerMeterX());
    }

    void deskewLeavesNarrowAndBlankPagesAlone()
    {
        const QImage narrow = filled(50, 400, Qt::white);
        QCOMPARE(deskewAngle(narrow), 0.0);
        // No row pattern at all: every angle ties with the level page.
        QImage pale = filled(300, 400, Qt::white);
        QPainter(&pale).fillRect(50, 50, 200, 300, QColor(200, 200, 200));
        QCOMPARE(deskewAngle(pale), 0.0);
        QCOMPARE(deskew(pale), pale);
    }

    void borderCrop_data()
    {
        QTest::addColumn<int>("w");
        QTest::addColumn<int>("h");
        QTest::addColumn<QRect>("ink");
        QTest::addColumn<bool>("rowZeroLine");
        QTest::addColumn<QRect>("expected");
        // QRect built from two points includes both corners: columns 100 to 899 are 800 wide, and
        // 10 more on each side give 90 to 909, or 820.
        QTest::newRow("block with margin 10") << 1000 << 1400 << QRect(QPoint(100, 100), QPoint(899, 1299)) << false
                                              << QRect(QPoint(90, 90), QPoint(909, 1309));
        // The ink is 200 wide on a page of 1000, under a third, so nothing is cropped.
        QTest::newRow("less than a third wide") << 1000 << 1400 << QRect(QPoint(100, 100), QPoint(299, 1299))
                                                << false << QRect(0, 0, 1000, 1400);
        // The top edge comes out at 300 - 10 = 290, as if the line were not there.
        QTest::newRow("line in row 0 does not hold the top")
            << 1000 << 1400 << QRect(QPoint(100, 300), QPoint(899, 1299)) << true
            << QRect(QPoint(90, 290), QPoint(909, 1309));
    }
    void borderCrop()
    {
        QFETCH(int, w);
        QFETCH(int, h);
        QFETCH(QRect, ink);
        QFETCH(bool, rowZeroLine);
        QFETCH(QRect, expected);
        QImage page = filled(w, h, Qt::white);
        QPainter painter(&page);
        painter.fillRect(ink, Qt::black);
        if (rowZeroLine)
            painter.fillRect(0, 0, w, 1, Qt::black);
        painter.end();
        ScanParams p;
        p.geom_corr = true;
        const QImage out = applyPostProcess(page, p);
        QCOMPARE(out.size(), expected.size());
        // The size alone would not reveal a crop at the wrong place, so the pixels are compared as
        // well.
        QCOMPARE(out, page.copy(expected));
    }

    void contentRectangle_data()
    {
        QTest::addColumn<QRect>("ink");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("ink to every edge") << QRect(2, 2, 396, 496) << QSize(400, 500);
        // 80 is less than 400 / 4 = 100, so the whole page is kept.
        QTest::newRow("narrower than a quarter") << QRect(100, 100, 80, 300) << QSize(400, 500);
        // Ink covers columns 100 to 299, and the expected width is the difference 299 - 100 = 199,
        // one less than the number of inked columns; the height follows the same way.
        QTest::newRow("inner rectangle") << QRect(100, 100, 200, 300) << QSize(199, 299);
    }
    void contentRectangle()
    {
        QFETCH(QRect, ink);
        QFETCH(QSize, expected);
        QImage page = filled(400, 500, Qt::white);
        QPainter(&page).fillRect(ink, Qt::black);
        QCOMPARE(scanfilters::contentRectangle(page).size(), expected);
    }

    void whiteBalanceUsesAtLeastOneForAMean()
    {
        // Red mean 0.5: half the pixels carry red 1.
        QImage page = filled(10, 10, QColor(0, 100, 100));
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 10; ++x)
                page.setPixel(x, y, qRgb(1, 100, 100));
        const QImage out = whiteBalance(page);
        // The average is 200.5 / 3 = 66.83. Red 1 divided by a mean held at 1 gives 66; the true
        // mean of 0.5 would give 133.
        const double average = (0.5 + 100 + 100) / 3;
        QCOMPARE(qRed(out.pixel(0, 0)), int(1 * average / 1.0));
        QCOMPARE(qGreen(out.pixel(0, 0)), int(100 * average / 100.0));
    }

    void brightness_data()
    {
        QTest::addColumn<int>("top");
        QTest::addColumn<int>("expected");
        // 100 * 255 / 200 = 127.5, cut to 127.
        QTest::newRow("brightest from 200: times 1.275") << 200 << int(100 * 255.0 / 200);
        QTest::newRow("brightest from 240: unchanged") << 240 << 100;
    }
    void brightness()
    {
        QFETCH(int, top);
        QFETCH(int, expected);
        QImage page = filled(10, 10, QColor(100, 100, 100));
        // Only row 0 carries the brightest value, so the pixel read at (5, 5) shows the factor and
        // not the maximum itself.
        for (int x = 0; x < 10; ++x)
            page.setPixel(x, 0, qRgb(top, top, top));
        const QImage out = autoBrightness(page);
        QCOMPARE(qRed(out.pixel(5, 5)), expected);
    }

    void contrastOfOneColourChangesNothing()
    {
        // In each channel the darkest and brightest values are equal, so a stretch would have a
        // range of zero to divide by.
        const QImage page = filled(20, 20, QColor(30, 120, 200));
        QCOMPARE(autoContrast(page), page);
    }

    void toneTable_data()
    {
        QTest::addColumn<int>("in");
        QTest::addColumn<int>("out");
        QTest::newRow("0") << 0 << 0;
        // 64 falls by 32 and 192 rises by 32, while both ends and the middle stay: dark tones get
        // darker and light ones lighter.
        QTest::newRow("64") << 64 << 32;
        QTest::newRow("128") << 128 << 128;
        QTest::newRow("192") << 192 << 224;
        QTest::newRow("255") << 255 << 255;
    }
    void toneTable()
    {
        QFETCH(int, in);
        QFETCH(int, out);
        QCOMPARE(scanfilters::toneTable().at(in), out);
    }

    void blurAndSharpenKeepTheBorder()
    {
        QImage page = filled(5, 5, Qt::white);
        page.setPixel(2, 2, qRgb(0, 0, 0));
        page.setPixel(0, 0, qRgb(0, 0, 0));
        const QImage blurred = blur(page);
        QCOMPARE(grayAt(blurred, 0, 0), 0);
        // The centre weighs 4 of 16 and is the only black pixel within reach, so 12 of 16 parts of
        // white remain: 191. The black corner lies outside its 3 x 3 window.
        QCOMPARE(grayAt(blurred, 2, 2), 255 * 12 / 16);
        const QImage sharp = sharpen(page);
        // Sharpening pushes the black centre below 0 and its white neighbour above 255; both must
        // be held at the limits and not wrap round.
        QCOMPARE(grayAt(sharp, 2, 2), 0);
        QCOMPARE(grayAt(sharp, 2, 1), 255);
    }
};

QTEST_MAIN(ScanFiltersTest)
#include "tst_scanfilters.moc"
