// The demonstration scanner, the fall-back to it, and the device back-end's
// error text over SANE's test device.

#include "scan/scanbackend.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

// Runs the back-ends through the ScanBackend interface and the two picture helpers directly. The
// device tests depend on initTestCase having pointed SANE at a private configuration; the page and
// camera frame tests work on generated pictures and need no device.
class ScanBackendsTest : public QObject {
    Q_OBJECT
private:
    // Lives as long as the test object, because SANE_CONFIG_DIR names this folder during the whole
    // run.
    QTemporaryDir m_conf;

private slots:
    void initTestCase()
    {
        // dll.conf names the SANE back-ends to load. With "test" as its only entry, real scanners
        // on the machine cannot change the results.
        QFile dll(m_conf.filePath(QStringLiteral("dll.conf")));
        QVERIFY(dll.open(QIODevice::WriteOnly));
        dll.write("test\n");
        dll.close();
        QFile::copy(QStringLiteral("/etc/sane.d/test.conf"), m_conf.filePath(QStringLiteral("test.conf")));
        qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit());
    }

    void withoutSaneOnlyTheDemonstrationScanner()
    {
        qputenv("QORL_SANE_LIBRARY", "/nonexistent/libsane.so.1");
        // The warning is expected: Qt Test fails the test if it does not come.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^SANE cannot be loaded")));
        const std::unique_ptr<ScanBackend> backend = createScanBackend();
        // Removed straight after the back-end is made, with no check in between that could return
        // early, so that later tests load the real library again.
        qunsetenv("QORL_SANE_LIBRARY");
        const QList<ScanDevice> devices = backend->enumerateDevices();
        QCOMPARE(devices.size(), 1);
        QCOMPARE(devices[0].id, QStringLiteral("demo:0"));
        QCOMPARE(devices[0].displayName(), QStringLiteral("Demo Virtual Scanner"));
        QCOMPARE(backend->supportedResolutions(), (QList<int>{75, 100, 150, 200, 300, 400, 600, 1200}));
        QVERIFY(backend->openDevice(devices[0].id));
        QCOMPARE(backend->doScan(ScanParams()).size(), QSize(2480, 3508));
    }

    void demonstrationPage_data()
    {
        QTest::addColumn<QString>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<bool>("preview");
        QTest::addColumn<QSize>("size");
        QTest::newRow("A4 300") << "A4" << false << 300 << false << QSize(2480, 3508);
        // The size limit turns with the page: 3508 is allowed as a width here, though an upright
        // page stops at 2480.
        QTest::newRow("A4 landscape keeps its shape") << "A4" << true << 300 << false << QSize(3508, 2480);
        // A preview ignores the 600 asked for: A4 at 75 dpi is 620 x 877.
        QTest::newRow("A4 preview") << "A4" << false << 600 << true << QSize(620, 877);
        // 8.5 x 11 inches at 300 dpi would be 2550 x 3300; the width is held to the 2480 of A4
        // while the height stays.
        QTest::newRow("Letter 300") << "Letter" << false << 300 << false << QSize(2480, 3300);
        QTest::newRow("A3 600 held to A4") << "A3" << false << 600 << false << QSize(2480, 3508);
        // A real A3 page at 150 dpi would be 1754 x 2480, which is within the limit, so this size
        // shows that the name was not recognised and A4 was used.
        QTest::newRow("lower-case a3 is A4") << "a3" << false << 150 << false << QSize(1240, 1754);
    }
    void demonstrationPage()
    {
        QFETCH(QString, paper);
        QFETCH(bool, landscape);
        QFETCH(int, dpi);
        QFETCH(bool, preview);
        QFETCH(QSize, size);
        ScanParams p;
        p.pageSize = paper;
        p.landscape = landscape;
        p.dpi = dpi;
        QCOMPARE(StubBackend::makeDemo(p, preview).size(), size);
    }

    // Follows one back-end through failure, success and failure again. Each step checks lastError,
    // so a text left over from an earlier call would show.
    void errorBelongsToTheLastOperation()
    {
        const std::unique_ptr<ScanBackend> backend = createScanBackend();
        QVERIFY(!backend->openDevice(QStringLiteral("nosuch:3")));
        QVERIFY(!backend->lastError().isEmpty());
        QVERIFY(backend->openDevice(QStringLiteral("test:1")));
        QVERIFY(backend->lastError().isEmpty());
        ScanParams p;
        p.dpi = 150;
        p.colorMode = 1;
        const QImage grey = backend->doScan(p);
        QCOMPARE(grey.format(), QImage::Format_Grayscale8);
        QVERIFY(backend->lastError().isEmpty());
        const QImage preview = backend->doPreview(p);
        // Converts dots per metre to dots per inch; the preview comes at 75 although the
        // parameters say 150.
        QCOMPARE(qRound(preview.dotsPerMeterX() * 0.0254), 75);
        backend->closeDevice();
        QVERIFY(backend->doScan(p).isNull());
        QVERIFY(!backend->lastError().isEmpty());
    }

    void cameraFrameParams_data()
    {
        QTest::addColumn<int>("brightness");
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("grey");
        QTest::addColumn<int>("expected");
        QTest::newRow("brightness 100 is white") << 100 << 0 << 0 << 255;
        QTest::newRow("brightness -100 is black") << -100 << 0 << 255 << 0;
        // One step adds 2 here, yet 100 steps must lift black to 255, so the scale is finer than a
        // plain doubling, which would end at 200.
        QTest::newRow("brightness 1 adds 2") << 1 << 0 << 50 << 52;
        QTest::newRow("threshold 127 is black") << 0 << 2 << 127 << 0;
        QTest::newRow("threshold 128 is white") << 0 << 2 << 128 << 255;
    }
    void cameraFrameParams()
    {
        QFETCH(int, brightness);
        QFETCH(int, mode);
        QFETCH(int, grey);
        QFETCH(int, expected);
        // One even grey over the whole frame, so a single inner pixel stands for the result.
        QImage frame(8, 8, QImage::Format_RGB32);
        frame.fill(qRgb(grey, grey, grey));
        ScanParams p;
        p.brightness = brightness;
        p.colorMode = mode;
        QCOMPARE(qGray(applyCameraParams(frame, p).pixel(3, 3)), expected);
    }

    void landscapeCameraFrameTurnsClockwise()
    {
        QImage frame(640, 480, QImage::Format_RGB32);
        frame.fill(Qt::white);
        frame.setPixel(0, 0, qRgb(0, 0, 0));
        ScanParams p;
        p.landscape = true;
        const QImage out = applyCameraParams(frame, p);
        QCOMPARE(out.size(), QSize(480, 640));
        // The black mark from the top left corner lands at the top right. A turn the other way
        // would put it at the bottom left, with the same picture size.
        QCOMPARE(qGray(out.pixel(479, 0)), 0);
    }
};

QTEST_MAIN(ScanBackendsTest)
#include "tst_scanbackends.moc"
