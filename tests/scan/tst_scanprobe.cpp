// The scan probe as the scan benchmark runs it beside scanimage: a plain PNM
// scan of SANE's test device written as it arrives by a program that loads
// Qt Core alone, pixels equal to scanimage's; a failed scan keeps the
// earlier output; what needs a picture is handed to the picture probe.

#include "tests/support/testsupport.h"

#include <QJsonDocument>
#include <QTemporaryDir>
#include <QtTest>

namespace {

struct ProbeRun {
    int exitCode = -1;
    QJsonObject answer;
    QByteArray loaded;  // the dynamic loader's account of the files it opened
};

ProbeRun runProbe(const QStringList &args)
{
    qputenv("LD_DEBUG", "files");
    const testsupport::ToolResult r = testsupport::runOverTestScanner(
        QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-devtool-scan")), args);
    qunsetenv("LD_DEBUG");
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    return ProbeRun{r.exitCode, QJsonDocument::fromJson(lines.last()).object(), r.err};
}

}  // namespace

class ScanProbeTest : public QObject {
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

    void plainScanNeedsQtCoreAlone_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("judge");
        QTest::newRow("colour") << "scan.ppm" << "0" << QStringList{"--mode", "Color"};
        QTest::newRow("grey") << "scan.pgm" << "1" << QStringList{"--mode", "Gray", "--depth", "8"};
    }
    void plainScanNeedsQtCoreAlone()
    {
        QFETCH(QString, name);
        QFETCH(QString, mode);
        QFETCH(QStringList, judge);
        QTemporaryDir dir;
        const QString ours = dir.filePath(name);
        const ProbeRun run = runProbe({"scan-image", "test:0", ours, "--dpi", "150", "--mode", mode});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(run.loaded.contains("libQt6Core"));
        QVERIFY2(!run.loaded.contains("libQt6Gui"), "the streaming road loaded Qt Gui");
        const QString theirs = dir.filePath(QStringLiteral("judge.pnm"));
        QCOMPARE(testsupport::runOverTestScanner(QStringLiteral("scanimage"),
                     QStringList{"-d", "test:0", "--resolution", "150", "--format=pnm", "-o", theirs} + judge)
                     .exitCode,
                 0);
        const testsupport::Pnm a = testsupport::readPnm(ours);
        const testsupport::Pnm b = testsupport::readPnm(theirs);
        QCOMPARE(a.magic, b.magic);
        QCOMPARE(QSize(a.width, a.height), QSize(b.width, b.height));
        QCOMPARE(run.answer.value(QStringLiteral("width")).toInt(), a.width);
        QCOMPARE(run.answer.value(QStringLiteral("height")).toInt(), a.height);
        QVERIFY(a.samples == b.samples);
    }

    void failedScanKeepsTheEarlierOutput()
    {
        QTemporaryDir conf;
        QVERIFY(testsupport::writeTestScannerConfig(conf.path(), "read-status-code \"SANE_STATUS_IO_ERROR\"\n"));
        qputenv("SANE_CONFIG_DIR", conf.path().toLocal8Bit());
        const auto restore = qScopeGuard([this] { qputenv("SANE_CONFIG_DIR", m_conf.path().toLocal8Bit()); });
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("scan.ppm"));
        QFile earlier(output);
        QVERIFY(earlier.open(QIODevice::WriteOnly));
        earlier.write("an earlier scan");
        earlier.close();
        // The new file goes before the device is cancelled, so a run killed
        // in a cancel that never returns leaves the output as it was too.
        const ProbeRun run = runProbe({"scan-image", "test:0", output, "--dpi", "100", "--mode", "0"});
        QCOMPARE(testsupport::readAll(output), QByteArray("an earlier scan"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{QStringLiteral("scan.ppm")});
        QCOMPARE(run.exitCode, 1);
        QVERIFY(!run.answer.value(QStringLiteral("ok")).toBool());
        QVERIFY(run.answer.value(QStringLiteral("error")).toString().contains(QStringLiteral("I/O")));
    }

    // Filters and other formats need a picture: the picture probe makes it.
    void picturesGoToThePictureProbe()
    {
        QTemporaryDir dir;
        const QString output = dir.filePath(QStringLiteral("scan.png"));
        const ProbeRun run = runProbe({"scan-image", "test:0", output, "--dpi", "50", "--filters", "auto_bright"});
        QCOMPARE(run.exitCode, 0);
        QVERIFY(run.loaded.contains("libQt6Gui"));
        const QImage picture(output);
        QCOMPARE(picture.width(), run.answer.value(QStringLiteral("width")).toInt());
        QVERIFY(picture.width() > 0);
    }
};

QTEST_MAIN(ScanProbeTest)
#include "tst_scanprobe.moc"
