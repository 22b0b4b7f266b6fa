// The editor's flood fill, layer merge and background removal through the
// probe, with ImageMagick as the judge: its own four-connected flood fill
// must give the same pixels, and it draws the inputs and reads back the
// results.

#include "tests/support/testsupport.h"

#include <QtTest>

using testsupport::devtool;
using testsupport::run;

namespace {

// Both programs must be on the PATH: convert draws the inputs, fills the reference picture and
// reads single pixels back, and compare counts the differences. One without the other is not
// enough.
bool haveImageMagick()
{
    return !QStandardPaths::findExecutable(QStringLiteral("convert")).isEmpty()
        && !QStandardPaths::findExecutable(QStringLiteral("compare")).isEmpty();
}

// Lets convert print one pixel as text, for instance "srgba(255,0,0,1)", with alpha as a fraction
// from 0 to 1. Callers compare that text literally, so the expected strings must follow
// ImageMagick's spelling, including its form for a clear pixel, "srgba(0,0,0,0)".
QString pixel(const QString &path, int x, int y)
{
    const auto r = run(QStringLiteral("convert"),
        { path, QStringLiteral("-format"), QStringLiteral("%[pixel:p{%1,%2}]").arg(x).arg(y),
            QStringLiteral("info:") });
    return QString::fromUtf8(r.out).trimmed();
}

} // namespace

class TestPaintProbe : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // A skip in initTestCase() skips every test of the class, so the tests themselves need no
        // check of their own.
        if (!haveImageMagick())
            QSKIP("ImageMagick is not installed");
    }

    void fillMatchesImageMagick_data()
    {
        QTest::addColumn<QString>("draw");
        QTest::addColumn<QPoint>("seed");
        // The steps of a one-pixel diagonal touch at their corners only. A four-connected fill
        // from (30,3) stays on its side, while an eight-connected one would leak through.
        QTest::newRow("diagonal gap") << "line 0,0 39,29" << QPoint(30, 3);
        // The circle is given by its centre and a point on the rim, so its radius is 12 and it
        // fits inside the 40x30 picture.
        QTest::newRow("inside a ring") << "circle 20,15 20,3" << QPoint(20, 15);
        QTest::newRow("outside a ring") << "circle 20,15 20,3" << QPoint(1, 1);
        // The four walls leave gaps at the bottom and the top in turn (rows 26 to 29, then 0 to
        // 4), so the fill must wind down and up to reach the right edge.
        QTest::newRow("comb") << "line 5,0 5,25 line 15,5 15,29 line 25,0 25,25 line 35,5 35,29"
                              << QPoint(0, 0);
    }
    void fillMatchesImageMagick()
    {
        QFETCH(QString, draw);
        QFETCH(QPoint, seed);
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.png"));
        const QString judge = dir.filePath(QStringLiteral("judge.png"));
        const QString ours = dir.filePath(QStringLiteral("ours.png"));
        // Without antialiasing the picture holds pure black and white only, so the border of the
        // fill is sharp and no grey pixel is open to interpretation. The fill "none" leaves the
        // inside of a ring white.
        QCOMPARE(run(QStringLiteral("convert"),
                     { QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("xc:white"),
                         QStringLiteral("+antialias"), QStringLiteral("-fill"),
                         QStringLiteral("none"), QStringLiteral("-stroke"), QStringLiteral("black"),
                         QStringLiteral("-draw"), draw, in })
                     .exitCode,
            0);
        const QString at = QStringLiteral("%1,%2").arg(seed.x()).arg(seed.y());
        QCOMPARE(run(QStringLiteral("convert"),
                     { in, QStringLiteral("+antialias"), QStringLiteral("-fill"),
                         QStringLiteral("#00ff00"), QStringLiteral("-draw"),
                         QStringLiteral("color %1 floodfill").arg(at), judge })
                     .exitCode,
            0);
        const QJsonObject r = devtool({ QStringLiteral("paint-fill"), in, QString::number(seed.x()),
            QString::number(seed.y()), QStringLiteral("#00ff00"), ours });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        // The AE metric is the number of differing pixels. ImageMagick prints it to stderr, which
        // is why err is read below, and "null:" discards the difference picture.
        const auto diff = run(QStringLiteral("compare"),
            { QStringLiteral("-metric"), QStringLiteral("AE"), judge, ours,
                QStringLiteral("null:") });
        QCOMPARE(QString::fromUtf8(diff.err).trimmed(), QStringLiteral("0"));
    }

    void mergeHonoursOpacityAndHiddenLayers()
    {
        QTemporaryDir dir;
        const QString white = dir.filePath(QStringLiteral("white.png"));
        const QString red = dir.filePath(QStringLiteral("red.png"));
        QCOMPARE(run(QStringLiteral("convert"),
                     { QStringLiteral("-size"), QStringLiteral("8x6"), QStringLiteral("xc:white"),
                         white })
                     .exitCode,
            0);
        // The red block covers x 2 to 5 and y 2 to 4 on a clear ground, so (3,3) lies inside it
        // and (0,0) outside.
        QCOMPARE(run(QStringLiteral("convert"),
                     { QStringLiteral("-size"), QStringLiteral("8x6"), QStringLiteral("xc:none"),
                         QStringLiteral("-fill"), QStringLiteral("red"), QStringLiteral("-draw"),
                         QStringLiteral("rectangle 2,2 5,4"), red })
                     .exitCode,
            0);
        const QString out = dir.filePath(QStringLiteral("out.png"));
        // Layers are listed from the bottom up: red comes after white and covers it at (3,3),
        // while the white shows through at (0,0).
        QJsonObject r = devtool({ QStringLiteral("paint-merge"), out, white, red });
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(pixel(out, 3, 3), QStringLiteral("srgba(255,0,0,1)"));
        QCOMPARE(pixel(out, 0, 0), QStringLiteral("srgba(255,255,255,1)"));
        // The same file is written again, so the pixel must turn from red back to white. A merge
        // that ignored the suffix would leave it red.
        r = devtool({ QStringLiteral("paint-merge"), out, white, red + QStringLiteral(":hidden") });
        QVERIFY(r.value("ok").toBool());
        QCOMPARE(pixel(out, 3, 3), QStringLiteral("srgba(255,255,255,1)"));
        // Red is merged alone here. With white beneath it the result would be opaque and the
        // halved alpha could not be read from it.
        r = devtool({ QStringLiteral("paint-merge"), out, red + QStringLiteral("@0.5") });
        QVERIFY(r.value("ok").toBool());
        // Half strength: alpha 127 or 128 of 255.
        const QString half = pixel(out, 3, 3);
        // 127/255 is 0.498 and 128/255 is 0.502, so both roundings match one of the two prefixes.
        QVERIFY2(half.startsWith(QLatin1String("srgba(255,0,0,0.49"))
                || half.startsWith(QLatin1String("srgba(255,0,0,0.50")),
            qPrintable(half));
        QCOMPARE(pixel(out, 0, 0), QStringLiteral("srgba(0,0,0,0)"));
        // One unreadable layer must fail the whole merge, even though the first one loads.
        r = devtool({ QStringLiteral("paint-merge"), out, white,
            dir.filePath(QStringLiteral("missing.png")) });
        QVERIFY(!r.value("ok").toBool());
    }

    // A white page with dark ink and a half-transparent white margin, as a
    // scanned stamp cut out with a soft edge looks: the white goes, the
    // margin too, the ink stays.
    void backgroundRemovalTakesTheSoftRim()
    {
        QTemporaryDir dir;
        const QString in = dir.filePath(QStringLiteral("in.png"));
        // The region confines the alpha change to the top four rows, and "+region" returns to the
        // whole picture before it is written. The circle has radius 9 and starts at row 6, so the
        // ink stays opaque.
        QCOMPARE(
            run(QStringLiteral("convert"),
                { QStringLiteral("-size"), QStringLiteral("40x30"), QStringLiteral("xc:white"),
                    QStringLiteral("-fill"), QStringLiteral("#141e3c"), QStringLiteral("-draw"),
                    QStringLiteral("circle 20,15 20,6"), QStringLiteral("-alpha"),
                    QStringLiteral("set"), QStringLiteral("-region"), QStringLiteral("40x4+0+0"),
                    QStringLiteral("-channel"), QStringLiteral("A"), QStringLiteral("-evaluate"),
                    QStringLiteral("set"), QStringLiteral("50%"), QStringLiteral("+region"), in })
                .exitCode,
            0);
        // Checks the input first: if the margin were not half transparent, the check at (5,1)
        // below would prove nothing about soft edges.
        QVERIFY(pixel(in, 5, 1).startsWith(QLatin1String("srgba(255,255,255,0.5")));
        const QString out = dir.filePath(QStringLiteral("out.png"));
        const QJsonObject r = devtool({ QStringLiteral("paint-unbg"), in, QStringLiteral("#ffffff"),
            QStringLiteral("18"), out });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        // One point for each zone: the opaque page, the half-transparent margin and the ink, whose
        // #141e3c reads back as 20,30,60.
        QCOMPARE(pixel(out, 0, 20), QStringLiteral("srgba(0,0,0,0)"));
        QCOMPARE(pixel(out, 5, 1), QStringLiteral("srgba(0,0,0,0)"));
        QCOMPARE(pixel(out, 20, 15), QStringLiteral("srgba(20,30,60,1)"));
        // The disc covers about 254 of the 1200 pixels, so well over the required 600 are
        // background. The loose bound leaves room for the blended pixels at the edge of the ink.
        QVERIFY(r.value("cleared").toInt() > 40 * 30 / 2);
    }
};

QTEST_MAIN(TestPaintProbe)
#include "tst_paintprobe.moc"
