// Scanners through SANE, against the library's "test" device enabled in a
// private configuration folder, with scanimage as the judge.

#include "platform/scanner/pnmsink.h"
#include "platform/scanner/scanpicture.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using namespace scanner;
using testsupport::Pnm;
using testsupport::readPnm;
using testsupport::samplesOf;

namespace {

// A SANE configuration that lists only the test back-end, with a colour
// pattern and the given settings of the device after its defaults.
// Passes the lines on to a file and, once some are written, ends the scan:
// it cancels, or it fails to take more as a full disk would.
class InterruptingSink : public FrameSink {
public:
    enum class Ending { Cancel, FailToWrite };
    InterruptingSink(PnmFileSink &file, std::atomic<bool> &cancel, Ending ending)
        : m_file(file), m_cancel(cancel), m_ending(ending)
    {
    }
    bool begin(const FrameLayout &layout, QString *detail) override { return m_file.begin(layout, detail); }
    bool take(const uchar *lines, int count, QString *detail) override
    {
        if (!m_file.take(lines, count, detail))
            return false;
        m_written = std::max(m_written, QFileInfo(m_file.temporaryPath()).size());
        if (m_written < 1000)
            return true;
        if (m_ending == Ending::Cancel) {
            m_cancel = true;
            return true;
        }
        *detail = QStringLiteral("no space left");
        return false;
    }
    bool finish(int lines, QString *detail) override { return m_file.finish(lines, detail); }
    void abandon() override { m_file.abandon(); }
    qint64 written() const { return m_written; }

private:
    PnmFileSink &m_file;
    std::atomic<bool> &m_cancel;
    Ending m_ending;
    qint64 m_written = 0;
};

}  // namespace

class SaneScannerTest : public QObject {
    Q_OBJECT
private:
    QTemporaryDir m_conf;

private slots:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("scanimage")).isEmpty())
            QSKIP("scanimage (sane-utils) is not installed");
        QVERIFY(testsupport::writeTestScannerConfig(m_conf.path()));
        qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit());
    }

    void missingLibraryIsReported()
    {
        qputenv("QORL_SANE_LIBRARY", "/nonexistent/libsane.so.1");
        SaneScanner sane;
        QString detail;
        QVERIFY(!sane.load(&detail));
        QVERIFY(detail.contains(QStringLiteral("nonexistent")));
        QVERIFY(sane.devices().isEmpty());
        QCOMPARE(sane.scan(Request()).failure, Failure::NotOpen);
        qunsetenv("QORL_SANE_LIBRARY");
    }

    void listsTheTestDevices()
    {
        SaneScanner sane;
        QString detail;
        QVERIFY2(sane.load(&detail), qPrintable(detail));
        QStringList names;
        for (const Device &d : sane.devices())
            names << d.name;
        QVERIFY(names.contains(QStringLiteral("test:0")));
        QVERIFY(names.contains(QStringLiteral("test:1")));
        QVERIFY(!sane.open(QStringLiteral("nosuch:7"), &detail));
        QVERIFY(!detail.isEmpty());
    }

    void scanMatchesScanimage_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QStringList>("judge");
        QTest::addColumn<QByteArray>("device");
        const QStringList colour100{"--resolution", "100", "--mode", "Color"};
        QTest::newRow("colour 150") << 0 << 150 << QStringList{"--resolution", "150", "--mode", "Color"}
                                    << QByteArray();
        QTest::newRow("grey 100") << 1 << 100 << QStringList{"--resolution", "100", "--mode", "Gray", "--depth", "8"}
                                  << QByteArray();
        QTest::newRow("black and white 100")
            << 2 << 100 << QStringList{"--resolution", "100", "--mode", "Gray", "--depth", "1"} << QByteArray();
        // Reads that end inside a line; three frames of one colour each; a
        // hand scanner that does not say how many lines come.
        QTest::newRow("colour in reads of 1000 bytes")
            << 0 << 100 << colour100 << QByteArray("read-limit true\nread-limit-size 1000\n");
        QTest::newRow("colour in three passes") << 0 << 100 << colour100 << QByteArray("three-pass true\n");
        QTest::newRow("grey of unknown length")
            << 1 << 100 << QStringList{"--resolution", "100", "--mode", "Gray", "--depth", "8"}
            << QByteArray("hand-scanner true\n");
    }
    void scanMatchesScanimage()
    {
        QFETCH(int, mode);
        QFETCH(int, dpi);
        QFETCH(QStringList, judge);
        QFETCH(QByteArray, device);
        QTemporaryDir conf;
        if (!device.isEmpty()) {
            QVERIFY(testsupport::writeTestScannerConfig(conf.path(), device));
            qputenv("SANE_CONFIG_DIR", conf.path().toLocal8Bit());
        }
        const auto restore = qScopeGuard([this] { qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit()); });
        SaneScanner sane;
        QVERIFY(sane.load(nullptr));
        QString detail;
        QVERIFY2(sane.open(QStringLiteral("test:0"), &detail), qPrintable(detail));
        Request request;
        request.dpi = dpi;
        request.colorMode = mode;
        const Outcome outcome = sane.scan(request);
        QCOMPARE(outcome.failure, Failure::None);
        const QImage ours = outcome.image;
        QCOMPARE(qRound(ours.dotsPerMeterX() * 0.0254), dpi);

        QTemporaryDir dir;
        const QString pnm = dir.filePath(QStringLiteral("judge.pnm"));
        const auto result = testsupport::runOverTestScanner(QStringLiteral("scanimage"),
            QStringList{"-d", "test:0", "--format=pnm", "-o", pnm} + judge);
        QCOMPARE(result.exitCode, 0);
        QImage theirs(pnm);
        QVERIFY(!theirs.isNull());
        QCOMPARE(ours.size(), theirs.size());
        if (mode == 0) {
            QCOMPARE(ours.format(), QImage::Format_RGB888);
            QCOMPARE(ours, theirs.convertToFormat(QImage::Format_RGB888));
        } else {
            QCOMPARE(ours.format(), QImage::Format_Grayscale8);
            QCOMPARE(ours, theirs.convertToFormat(QImage::Format_Grayscale8));
        }
        if (mode == 2) {
            for (int y = 0; y < ours.height(); ++y)
                for (int x = 0; x < ours.width(); ++x)
                    QVERIFY(ours.constScanLine(y)[x] == 0 || ours.constScanLine(y)[x] == 255);
        }

        // The same scan written to a file as it arrives: the picture's
        // samples, byte for byte scanimage's where it writes 8 bits a
        // sample too, in a file Qt reads (the header of a scan of unknown
        // length is written in at the end), and no other file left.
        const QString file = dir.filePath(QStringLiteral("ours.pnm"));
        {
            PnmFileSink sink(file);
            QCOMPARE(sane.scan(request, sink).failure, Failure::None);
        }
        const Pnm written = readPnm(file);
        QCOMPARE(written.magic, QByteArray(mode == 0 ? "P6" : "P5"));
        QCOMPARE(QSize(written.width, written.height), ours.size());
        QVERIFY(written.samples == samplesOf(ours));
        const Pnm judged = readPnm(pnm);
        if (judged.magic != "P4")
            QVERIFY(written.samples == judged.samples);
        QCOMPARE(QImage(file).convertToFormat(ours.format()), ours);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 2);
    }

    // A device whose lines carry bytes past their pixels: scanimage writes
    // those into its picture, so the judge is the same scan without them,
    // whose lines begin with the same pixels.
    void paddedLinesKeepTheirPixels_data()
    {
        QTest::addColumn<int>("mode");
        QTest::newRow("colour") << 0;
        QTest::newRow("grey") << 1;
    }
    void paddedLinesKeepTheirPixels()
    {
        QFETCH(int, mode);
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("padded.pnm"));
        // The picture, and with `toFile` the same scan written to `file`.
        auto scanWith = [mode, &file](const QByteArray &settings, bool toFile) {
            QTemporaryDir conf;
            if (!testsupport::writeTestScannerConfig(conf.path(), settings))
                return QImage();
            qputenv("SANE_CONFIG_DIR", conf.path().toLocal8Bit());
            SaneScanner sane;
            if (!sane.load(nullptr) || !sane.open(QStringLiteral("test:0"), nullptr))
                return QImage();
            Request request;
            request.dpi = 96;
            request.colorMode = mode;
            PnmFileSink sink(file);
            if (toFile && sane.scan(request, sink).failure != Failure::None)
                return QImage();
            return sane.scan(request).image;
        };
        const auto restore = qScopeGuard([this] { qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit()); });
        const QImage whole = scanWith(QByteArray(), false);
        const QImage padded = scanWith("ppl-loss 7\n", true);
        QVERIFY(!whole.isNull());
        QVERIFY(!padded.isNull());
        QCOMPARE(padded.width(), whole.width() - 7);
        QCOMPARE(padded.height(), whole.height());
        QCOMPARE(padded, whole.copy(0, 0, padded.width(), padded.height()));
        const Pnm written = readPnm(file);
        QCOMPARE(QSize(written.width, written.height), padded.size());
        QVERIFY(written.samples == samplesOf(padded));
    }

    // A scan cancelled, or whose file cannot take more, with lines already
    // written removes its new file and leaves an earlier output as it was.
    // (A read that fails is left to the probe's checks: SANE's test back-end
    // at times hangs in the cancel that follows a failed first read.)
    void interruptedScanKeepsTheEarlierFile_data()
    {
        QTest::addColumn<int>("ending");
        QTest::addColumn<Failure>("failure");
        QTest::newRow("cancelled") << int(InterruptingSink::Ending::Cancel) << Failure::Cancelled;
        QTest::newRow("file cannot take more") << int(InterruptingSink::Ending::FailToWrite) << Failure::Sink;
    }
    void interruptedScanKeepsTheEarlierFile()
    {
        QFETCH(int, ending);
        QFETCH(Failure, failure);
        QTemporaryDir conf;
        QVERIFY(testsupport::writeTestScannerConfig(conf.path(), "read-limit true\nread-limit-size 4096\n"));
        qputenv("SANE_CONFIG_DIR", conf.path().toLocal8Bit());
        const auto restore = qScopeGuard([this] { qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit()); });
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("scan.ppm"));
        QFile earlier(output);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier scan");
        earlier.close();

        SaneScanner sane;
        QVERIFY(sane.load(nullptr));
        QVERIFY(sane.open(QStringLiteral("test:0"), nullptr));
        Request request;
        request.dpi = 100;
        std::atomic<bool> cancel{false};
        PnmFileSink file(output);
        InterruptingSink sink(file, cancel, InterruptingSink::Ending(ending));
        const ScanResult result = sane.scan(request, sink, &cancel);
        QCOMPARE(result.failure, failure);
        QVERIFY(sink.written() >= 1000);
        QCOMPARE(testsupport::readAll(output), QByteArray("an earlier scan"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("scan.ppm")});
    }

    void feederIsOfferedWhereTheDeviceHasOne()
    {
        SaneScanner sane;
        QVERIFY(sane.load(nullptr));
        QVERIFY(sane.open(QStringLiteral("test:0"), nullptr));
        QVERIFY(sane.hasFeeder());
        QVERIFY(!sane.hasDuplex());
        Request request;
        request.dpi = 50;
        request.feeder = true;
        QCOMPARE(sane.scan(request).failure, Failure::None);
    }

    void slowScanIsCancelled()
    {
        QTemporaryDir slow;
        QVERIFY(testsupport::writeTestScannerConfig(slow.path(),
            "read-limit true\nread-limit-size 2048\nread-delay true\nread-delay-duration 100000\n"));
        qputenv("SANE_CONFIG_DIR", slow.path().toLocal8Bit());
        {
            SaneScanner sane;
            QVERIFY(sane.load(nullptr));
            QVERIFY(sane.open(QStringLiteral("test:0"), nullptr));
            std::atomic<bool> cancel{false};
            Outcome outcome;
            QElapsedTimer clock;
            clock.start();
            QThread *worker = QThread::create([&] {
                Request request;
                request.dpi = 300;
                outcome = sane.scan(request, &cancel);
            });
            worker->start();
            QTest::qWait(300);
            QVERIFY(worker->isRunning());
            cancel = true;
            QVERIFY(worker->wait(5000));
            delete worker;
            QCOMPARE(outcome.failure, Failure::Cancelled);
            QVERIFY(clock.elapsed() < 5000);
        }
        qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit());
    }
};

QTEST_MAIN(SaneScannerTest)
#include "tst_sanescanner.moc"
