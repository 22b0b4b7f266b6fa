// A process without a GUI application (the workers) has no font database:
// scan-font code must leave fonts alone there instead of aborting.

#include "tests/support/testsupport.h"
#include "text/scanfont.h"

#include <QTemporaryDir>
#include <QtTest>

class TestScanFontNoGui : public QObject
{
    Q_OBJECT
private slots:
    void noFontDatabase()
    {
        QVERIFY(!ScanFont::detail::fontSystemAvailable());

        // A sound face made by the probe (a GUI process) is checked but not installed.
        QTemporaryDir tmp;
        const QString out = tmp.filePath(QStringLiteral("face.ttf"));
        const QJsonObject made = testsupport::devtool(
            { QStringLiteral("scanfont"), testsupport::fixture(QStringLiteral("scan-letters-sans")),
                QStringLiteral("Liberation Sans"), out });
        QVERIFY(made.value(QStringLiteral("ok")).toBool());
        TextBlock::ScanFace face;
        face.data = testsupport::readAll(out);
        face.family = made.value(QStringLiteral("family")).toString();
        face.base = QStringLiteral("Liberation Sans");
        QVERIFY(ScanFont::detail::checkFaceData(face.data));
        QVERIFY(!ScanFont::install(face));
        QCOMPARE(ScanFont::baseFamily(face.family), face.family);

        TextBlock block;
        block.fitToBox = true;
        TextBlock::Line line;
        line.fontFamily = QStringLiteral("Liberation Serif");
        line.text = QStringLiteral("quick");
        line.rect = QRectF(10, 10, 100, 20);
        block.lines.push_back(line);
        QImage page(800, 400, QImage::Format_Grayscale8);
        page.fill(0);
        ScanFont::capture(block, page, 300.0 / 72, 96);
        QVERIFY(block.scanFaces.empty());
        QVERIFY(block.lines[0].scanFamily.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestScanFontNoGui)
#include "tst_scanfontnogui.moc"
