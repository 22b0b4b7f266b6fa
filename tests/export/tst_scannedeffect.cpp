// The scanned look of a page picture: repeatable pixels, each strength
// acting where it should, and the cases at the edges of its ranges.

#include "export/scannedeffect.h"

#include <QCryptographicHash>
#include <QtTest>

namespace {

// Switches off margin, tilt, grey and the strengths the tests use, so a test that then sets one
// option can put a pixel change down to that option. Fields not set here, such as dpi and
// rotation, keep their defaults.
ScannedPdfExportOptions noEffect()
{
    ScannedPdfExportOptions o;
    o.marginMm = 0;
    o.maxSkewDegrees = 0;
    o.darkness = o.contrast = o.noise = o.stripes = o.verticalStreaks = o.edgeShadow
        = o.foldedCorner = 0;
    o.grayscale = false;
    return o;
}

QImage filled(int w, int h, QColor colour)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(colour);
    return image;
}

// Needs a picture with four bytes per pixel, because it feeds width times 4 bytes of a row into
// the hash. Size and density are not part of the hash, so tests that care about them compare them
// separately.
QByteArray hashOf(const QImage &image)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (int y = 0; y < image.height(); ++y)
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(image.constScanLine(y)),
            image.width() * 4));
    return hash.result().toHex();
}

// The page is RGB32, while repeatable() expects ARGB32 back, so the effect's format conversion is
// exercised too. Width and height differ so that geometry() can tell a quarter turn from none.
QImage samplePage()
{
    QImage page(120, 170, QImage::Format_RGB32);
    page.fill(Qt::white);
    QPainter p(&page);
    p.fillRect(20, 30, 60, 20, QColor(200, 30, 30));
    p.fillRect(10, 100, 90, 8, Qt::black);
    return page;
}

} // namespace

class TestScannedEffect : public QObject
{
    Q_OBJECT
private slots:
    void nullStaysNull()
    {
        // A null picture must give a null result even with the default strengths on, not an empty
        // sheet of paper.
        QVERIFY(applyScannedPdfEffect(QImage(), ScannedPdfExportOptions(), 0, false).isNull());
    }

    // The full effect with all its random draws gives the same pixels on
    // every call; the output is opaque ARGB with the dpi's density.
    void repeatable()
    {
        ScannedPdfExportOptions o;
        // Streaks and the folded corner are set explicitly so that their drawing is covered by the
        // hash comparison as well.
        o.verticalStreaks = 70;
        o.foldedCorner = 20;
        const QImage a = applyScannedPdfEffect(samplePage(), o, 2, false);
        const QImage b = applyScannedPdfEffect(samplePage(), o, 2, false);
        QCOMPARE(a.format(), QImage::Format_ARGB32);
        QCOMPARE(hashOf(a), hashOf(b));
        // Nothing sets dpi here, so this also pins its default of 200: 200 / 0.0254 is 7874.02,
        // rounded to 7874 dots per metre.
        QCOMPARE(a.dotsPerMeterX(), qRound(200 / 0.0254));
        QVERIFY(a.hasAlphaChannel());
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                QCOMPARE(qAlpha(a.pixel(x, y)), 255);
        // Another page draws other grain.
        QVERIFY(hashOf(applyScannedPdfEffect(samplePage(), o, 3, false)) != hashOf(a));
    }

    // Without any strength the page comes back as it was; transparent
    // parts show the paper.
    void neutralOptions()
    {
        // QImage equality also requires the same format, so the input is brought to the ARGB32
        // that the effect returns before the two are compared.
        const QImage page = samplePage().convertToFormat(QImage::Format_ARGB32);
        QCOMPARE(applyScannedPdfEffect(page, noEffect(), 0, false), page);
        const QImage clear = filled(20, 20, Qt::transparent);
        // qRgb() sets alpha to 255, so the comparison demands opaque paper, not just the paper's
        // colour under a transparent pixel.
        QCOMPARE(applyScannedPdfEffect(clear, noEffect(), 0, false).pixel(5, 5),
            qRgb(252, 251, 247));
    }

    void pixelRules_data()
    {
        QTest::addColumn<QColor>("input");
        QTest::addColumn<QString>("option");
        QTest::addColumn<int>("value");
        QTest::addColumn<QPoint>("at");
        QTest::addColumn<int>("expected"); // red channel
        // Follows the integer weights of qGray(), (11 * red + 16 * green + 5 * blue) / 32: 255 *
        // 11 / 32 is 87.66, cut to 87.
        QTest::newRow("grey red is 87") << QColor(255, 0, 0) << "grayscale" << 1 << QPoint(8, 8) << 87;
        // Darkness acts as a percentage taken off the channel: 200 * 0.90 = 180.
        QTest::newRow("darkness 10") << QColor(200, 200, 200) << "darkness" << 10 << QPoint(8, 8) << 180;
        // Contrast spreads values around 128: (200 - 128) * 1.5 + 128 = 236.
        QTest::newRow("contrast 50") << QColor(200, 200, 200) << "contrast" << 50 << QPoint(8, 8) << 236;
        // By the same rule (250 - 128) * 1.6 + 128 is about 323, which has to stop at 255 and not
        // wrap round.
        QTest::newRow("contrast clamps") << QColor(250, 250, 250) << "contrast" << 60 << QPoint(8, 8) << 255;
        // On a 16-pixel picture the edge band is one pixel wide.
        QTest::newRow("edge ring") << QColor(255, 255, 255) << "edgeShadow" << 10 << QPoint(0, 7) << 245;
        QTest::newRow("inside ring") << QColor(255, 255, 255) << "edgeShadow" << 10 << QPoint(1, 7) << 255;
    }
    void pixelRules()
    {
        QFETCH(QColor, input);
        QFETCH(QString, option);
        QFETCH(int, value);
        QFETCH(QPoint, at);
        QFETCH(int, expected);
        // Starts from the neutral options, so the expected number depends on the one field chosen
        // by name below. A name missing from this chain would leave the picture unchanged, so a
        // new row with a new option needs a branch here.
        ScannedPdfExportOptions o = noEffect();
        if (option == "grayscale")
            o.grayscale = value;
        else if (option == "darkness")
            o.darkness = value;
        else if (option == "contrast")
            o.contrast = value;
        else if (option == "edgeShadow")
            o.edgeShadow = value;
        const QImage out = applyScannedPdfEffect(filled(16, 16, input), o, 0, false);
        QCOMPARE(qRed(out.pixel(at)), expected);
        // The input has no blue at all, so finding 87 there too shows that the grey value was
        // written to more than the red channel.
        if (o.grayscale)
            QCOMPARE(qBlue(out.pixel(at)), expected);
    }

    // The first two rows sit on either side of the cut-off: 0.001 degrees counts as no tilt even
    // when randomised, while 0.0011 is used. With randomize off the tilt is the maximum itself;
    // with it on, it may fall anywhere between minus and plus the maximum.
    void tilt_data()
    {
        QTest::addColumn<double>("maxSkew");
        QTest::addColumn<bool>("randomize");
        QTest::addColumn<int>("page");
        QTest::addColumn<double>("low");
        QTest::addColumn<double>("high");
        QTest::newRow("0.001 is none") << 0.001 << true << 0 << 0.0 << 0.0;
        QTest::newRow("0.0011 fixed") << 0.0011 << false << 5 << 0.0011 << 0.0011;
        QTest::newRow("random page 0") << 0.35 << true << 0 << -0.35 << 0.35;
        QTest::newRow("random page 2") << 0.35 << true << 2 << -0.35 << 0.35;
    }
    void tilt()
    {
        QFETCH(double, maxSkew);
        QFETCH(bool, randomize);
        QFETCH(int, page);
        QFETCH(double, low);
        QFETCH(double, high);
        ScannedPdfExportOptions o;
        o.maxSkewDegrees = maxSkew;
        o.randomize = randomize;
        const double a = scannedPdfTilt(o, page, false);
        // The slack of 1e-12 absorbs floating-point error in rows whose low and high bounds are
        // equal.
        QVERIFY2(a >= low - 1e-12 && a <= high + 1e-12, qPrintable(QString::number(a)));
    }

    // The preview flag and the random tilt change only the tilt: grain,
    // stripes and streaks are the same.
    void previewChangesOnlyTilt()
    {
        ScannedPdfExportOptions o;
        // With the maximum at zero both calls have the same tilt, so a hash difference could come
        // only from another draw that depends on the preview flag.
        o.maxSkewDegrees = 0;
        o.verticalStreaks = 40;
        const QImage page = samplePage();
        QCOMPARE(hashOf(applyScannedPdfEffect(page, o, 1, true)),
            hashOf(applyScannedPdfEffect(page, o, 1, false)));
        // Repeats the comparison with randomize off, as that switch must not make the other draws
        // depend on the preview flag either.
        o.randomize = false;
        QCOMPARE(hashOf(applyScannedPdfEffect(page, o, 1, true)),
            hashOf(applyScannedPdfEffect(page, o, 1, false)));
        o.maxSkewDegrees = 0.35;
        o.randomize = true;
        // Compares the angles and not the pictures, as a tilt this small need not show up clearly
        // in pixels.
        QVERIFY(scannedPdfTilt(o, 1, true) != scannedPdfTilt(o, 1, false));
    }

    void streaksAndCorner_data()
    {
        QTest::addColumn<int>("strength");
        QTest::addColumn<int>("streaks");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("27") << 27 << 2;
        QTest::newRow("80") << 80 << 4;
    }
    void streaksAndCorner()
    {
        QFETCH(int, strength);
        QFETCH(int, streaks);
        QCOMPARE(scannedPdfStreakCount(strength), streaks);
        // Streaks alone touch at most two columns each (a line between two
        // pixel columns is shared by both; a wide one spans two).
        ScannedPdfExportOptions o = noEffect();
        o.verticalStreaks = strength;
        // The input is plain white, so a pixel that is neither white nor paper colour must have
        // been touched by a streak.
        const QImage out = applyScannedPdfEffect(filled(200, 300, Qt::white), o, 0, false);
        // A set, because a streak marks the same column in many rows and should count once per
        // column.
        QSet<int> columns;
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                if (out.pixel(x, y) != qRgb(255, 255, 255) && out.pixel(x, y) != qRgb(252, 251, 247))
                    columns.insert(x);
        // Without this check a picture with no streaks at all would pass the upper bound below.
        QVERIFY(!columns.isEmpty());
        QVERIFY2(columns.size() <= 3 * streaks, qPrintable(QString::number(columns.size())));
    }

    void cornerSize()
    {
        // The size is not simply proportional to the strength. On 1000 by 1400 pixels strength 1
        // gives 10, but strength 80 stops at 200 instead of 800. On 100 by 100 strength 1 gives 8,
        // where scaling the first result down would give 1.
        QCOMPARE(scannedPdfCornerSize(1, 1000, 1400), 10.0);
        QCOMPARE(scannedPdfCornerSize(80, 1000, 1400), 200.0);
        QCOMPARE(scannedPdfCornerSize(1, 100, 100), 8.0);
        // The corner darkens the top-right, not the top-left.
        ScannedPdfExportOptions o = noEffect();
        o.foldedCorner = 40;
        const QImage out = applyScannedPdfEffect(filled(200, 300, Qt::white), o, 0, false);
        QVERIFY(out.pixel(196, 30) != qRgb(255, 255, 255));
        QCOMPARE(out.pixel(3, 3), qRgb(255, 255, 255));
    }

    // The other options keep their defaults here, so the sizes also show that margin and tilt are
    // fitted inside the canvas and do not enlarge it. Only a quarter turn swaps width and height.
    void geometry_data()
    {
        QTest::addColumn<int>("rotation");
        QTest::addColumn<double>("margin");
        QTest::addColumn<QSize>("size");
        QTest::newRow("no turn") << 0 << 0.0 << QSize(120, 170);
        QTest::newRow("90 swaps") << 90 << 1.2 << QSize(170, 120);
        QTest::newRow("180 keeps") << 180 << 1.2 << QSize(120, 170);
        QTest::newRow("270 swaps") << 270 << 1.2 << QSize(170, 120);
    }
    void geometry()
    {
        QFETCH(int, rotation);
        QFETCH(double, margin);
        QFETCH(QSize, size);
        ScannedPdfExportOptions o;
        o.rotation = rotation;
        o.marginMm = margin;
        QCOMPARE(applyScannedPdfEffect(samplePage(), o, 0, false).size(), size);
    }

    // A margin that leaves less than 8 pixels is ignored: the page still
    // fills the canvas.
    void oversizedMargin()
    {
        ScannedPdfExportOptions o = noEffect();
        // 12 mm at 200 dpi is 12 * 200 / 25.4 = 94.5 pixels. Two such margins exceed the 100-pixel
        // side, so no room is left for the page.
        o.marginMm = 12;
        o.dpi = 200; // 94 pixels a side on a 100-pixel picture
        const QImage black = filled(100, 100, Qt::black);
        const QImage out = applyScannedPdfEffect(black, o, 0, false);
        // Pixel (2, 2) would lie inside the margin if there were one, so black here means that the
        // margin was dropped.
        QCOMPARE(out.pixel(2, 2), qRgb(0, 0, 0));
        // 12 * 20 / 25.4 is 9.4 pixels, which leaves about 82 for the page, so the margin is kept.
        o.dpi = 20; // 9 pixels: the margin shows paper
        QCOMPARE(applyScannedPdfEffect(black, o, 0, false).pixel(2, 2), qRgb(252, 251, 247));
    }
};

// The test class is declared in a .cpp file, so its generated meta-object code has to be included
// after the class; the slots are found through it.
QTEST_MAIN(TestScannedEffect)
#include "tst_scannedeffect.moc"
