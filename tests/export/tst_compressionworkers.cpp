// The size-reduced copy's workers: the forecast worker as the program's own
// child process, and the size search both over real forecast processes and
// over stand-in forecast programs for its choices and failures.

#include "export/compressionworkers.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <QtTest>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

using namespace testsupport;

namespace {

const char kSmall[] = "compress-softmask.pdf";  // one page of 300 x 300 pt

struct Answer {
    int code = -1;
    QJsonObject json;
    QByteArray raw;
};

Answer program(const QStringList &args)
{
    const ToolResult r = run(binDir() + "/qorl-worker", args, 120000);
    Answer a;
    a.code = r.exitCode;
    a.raw = r.out;
    a.json = QJsonDocument::fromJson(r.out).object();
    return a;
}

// Runs the search in this process with its answer line caught from the
// standard output.
Answer fitHere(const QStringList &args)
{
    QTemporaryFile caught;
    if (!caught.open())
        return {};
    std::fflush(stdout);
    const int saved = dup(1);
    dup2(caught.handle(), 1);
    Answer a;
    a.code = compression::runFitCli(args);
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
    caught.seek(0);
    a.raw = caught.readAll();
    a.json = QJsonDocument::fromJson(a.raw).object();
    return a;
}

qint64 forecast(int dpi, int quality, bool mono)
{
    PdfDocument doc;
    if (!doc.open(fixture(kSmall)))
        return -2;
    PdfDocument::CompressionOptions o;
    o.imageDpi = dpi;
    o.jpegQuality = quality;
    o.monochrome = mono;
    return doc.estimateCompressedSize(o, nullptr);
}

}  // namespace

class TestCompressionWorkers : public QObject
{
    Q_OBJECT
private slots:
    void init()
    {
        qApp->setProperty(compression::kWorkerProgramProperty, binDir() + "/qorl-worker");
        qApp->setProperty(compression::kEstimateTimeoutProperty, QVariant());
    }

    void estimateWorker_data()
    {
        QTest::addColumn<QStringList>("values");  // index, dpi, quality, mono, grey
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("mono");
        QTest::newRow("as given") << QStringList{"3", "150", "55", "0", "0"} << 150 << 55 << false;
        QTest::newRow("dpi not a number") << QStringList{"3", "x", "55", "0", "0"} << 36 << 55 << false;
        QTest::newRow("quality 0") << QStringList{"3", "150", "0", "0", "0"} << 150 << 1 << false;
        QTest::newRow("mono 2") << QStringList{"3", "100", "55", "2", "0"} << 100 << 55 << true;
        QTest::newRow("mono not a number") << QStringList{"3", "100", "55", "y", "0"} << 100 << 55 << false;
    }
    void estimateWorker()
    {
        QFETCH(QStringList, values);
        QFETCH(int, dpi);
        QFETCH(int, quality);
        QFETCH(bool, mono);
        const Answer a = program(QStringList{"--qorl-compression-estimate", fixture(kSmall)} + values);
        QCOMPARE(a.code, 0);
        QVERIFY2(a.raw.endsWith("}\n") && a.raw.count('\n') == 1, a.raw.constData());
        QCOMPARE(a.json.value("index").toInt(), 3);
        QVERIFY(a.json.value("ok").toBool());
        QVERIFY(a.json.value("bytes").isString());
        QCOMPARE(a.json.value("bytes").toString().toLongLong(), forecast(dpi, quality, mono));
    }

    void estimateWorkerMatchesWrittenFile()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("compress-mixed.pdf")));
        QVERIFY(doc.compressTo(dir.filePath("out.pdf"), {}));
        const Answer a = program({"--qorl-compression-estimate", fixture("compress-mixed.pdf"),
                                  "3", "150", "55", "0", "0"});
        QCOMPARE(a.json.value("bytes").toString().toLongLong(),
                 QFileInfo(dir.filePath("out.pdf")).size());
    }

    void estimateWorkerFailures()
    {
        Answer a = program({"--qorl-compression-estimate", fixture(kSmall), "3", "150", "55", "0"});
        QCOMPARE(a.code, 2);
        QVERIFY(!a.json.contains("index"));
        QVERIFY(a.json.value("error").toString().startsWith("Usage: --qorl-compression-estimate"));
        QTemporaryDir dir;
        a = program({"--qorl-compression-estimate", dir.filePath("none.pdf"), "7", "150", "55", "0", "0"});
        QCOMPARE(a.code, 3);
        QCOMPARE(a.json.value("index").toInt(), 7);
        QVERIFY(!a.json.value("ok").toBool());
        QVERIFY(!a.json.value("error").toString().isEmpty());
    }

    // The search over fifteen real forecast processes.
    void fitWorker()
    {
        Answer a = program({"--qorl-compression-fit", fixture(kSmall), "1000000000"});
        QCOMPARE(a.code, 0);
        QCOMPARE(a.json.value("label").toString(), QString("Почти без потери качества"));
        QVERIFY(a.json.value("matchedTarget").toBool());
        const QJsonArray estimates = a.json.value("estimates").toArray();
        QCOMPARE(estimates.size(), 15);
        qint64 smallest = -1;
        for (const QJsonValue &e : estimates) {
            const qint64 bytes = e.toObject().value("bytes").toString().toLongLong();
            if (smallest < 0 || bytes < smallest)
                smallest = bytes;
        }
        QCOMPARE(estimates.at(4).toObject().value("bytes").toString().toLongLong(),
                 forecast(150, 55, false));

        for (const QString &limit : {QString("0"), QString("lots")}) {
            a = program({"--qorl-compression-fit", fixture(kSmall), limit});
            QCOMPARE(a.code, 0);
            QVERIFY(!a.json.value("matchedTarget").toBool());
            QCOMPARE(a.json.value("bytes").toString().toLongLong(), smallest);
        }
        a = program({"--qorl-compression-fit", fixture(kSmall)});
        QCOMPARE(a.code, 2);
    }

    // Stand-in forecasts: the first preset within the limit wins over a
    // smaller later one, the earlier of equal smallest ones is taken, and
    // every failure reaches the answer in words.
    void fitChoices_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("limit");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("chosenDpi");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("error");
        const QByteArray ladder = "case $3 in 0) b=1000;; 1) b=900;; 2) b=500;; 6) b=100;; "
                                  "9) b=100;; *) b=800;; esac\n"
                                  "echo \"{\\\"index\\\":$3,\\\"ok\\\":true,\\\"bytes\\\":\\\"$b\\\",\\\"sampled\\\":false}\"";
        QTest::newRow("first within limit") << ladder << "600" << 0 << 200 << true << "";
        QTest::newRow("earlier smallest") << ladder << "50" << 0 << 120 << false << "";
        QTest::newRow("silent failure") << QByteArray("exit 4") << "600" << 4 << 0 << false
                                        << "worker-процесс завершился с ошибкой";
        QTest::newRow("failure in words") << QByteArray("echo boom >&2; exit 1") << "600" << 4 << 0
                                          << false << "boom";
        QTest::newRow("bytes as number") << QByteArray("echo '{\"ok\":true,\"bytes\":123}'") << "600"
                                         << 4 << 0 << false << "Не удалось подобрать настройки.";
        QTest::newRow("not json") << QByteArray("echo hello") << "600" << 4 << 0 << false
                                  << "некорректный ответ worker-процесса";
        QTest::newRow("never ends") << QByteArray("exec sleep 30") << "600" << 4 << 0 << false
                                    << "Оценка размера не уложилась в отведённое время.";
    }
    void fitChoices()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, limit);
        QFETCH(int, code);
        QFETCH(int, chosenDpi);
        QFETCH(bool, matched);
        QFETCH(QString, error);
        QTemporaryDir dir;
        const QString fake = shellProgram(dir.filePath("estimate"), dir.path(), body);
        qApp->setProperty(compression::kWorkerProgramProperty, fake);
        qApp->setProperty(compression::kEstimateTimeoutProperty, 300);
        const Answer a = fitHere({"qorl-quillop", "--qorl-compression-fit", "x.pdf", limit});
        QCOMPARE(a.code, code);
        if (code == 0) {
            QCOMPARE(a.json.value("options").toObject().value("imageDpi").toInt(), chosenDpi);
            QCOMPARE(a.json.value("matchedTarget").toBool(), matched);
        } else {
            QCOMPARE(a.json.value("error").toString(), error);
        }
    }

    void fitWithoutProgram()
    {
        QTemporaryDir dir;
        qApp->setProperty(compression::kWorkerProgramProperty, dir.filePath("absent"));
        const Answer a = fitHere({"qorl-quillop", "--qorl-compression-fit", "x.pdf", "100"});
        QCOMPARE(a.code, 4);
        QCOMPARE(a.json.value("error").toString(), QString("не удалось запустить worker-процесс"));
    }

    // However many presets wait, no more forecasts run at once than the
    // processors allow.
    void fitKeepsChildrenWithinLimit()
    {
        QTemporaryDir dir;
        QDir(dir.path()).mkdir("running");
        const QString fake = shellProgram(dir.filePath("estimate"), dir.path(),
            "touch \"$D/running/$$\"\n"
            "ls \"$D/running\" | wc -l >> \"$D/counts\"\n"
            "sleep 0.2\n"
            "rm \"$D/running/$$\"\n"
            "echo '{\"ok\":true,\"bytes\":\"1000\",\"sampled\":false}'");
        qApp->setProperty(compression::kWorkerProgramProperty, fake);
        const Answer a = fitHere({"qorl-quillop", "--qorl-compression-fit", "x.pdf", "5000"});
        QCOMPARE(a.code, 0);
        QCOMPARE(a.json.value("estimates").toArray().size(), 15);
        const QList<QByteArray> counts = readAll(dir.filePath("counts")).split('\n');
        int most = 0;
        for (const QByteArray &c : counts)
            most = std::max(most, c.trimmed().toInt());
        QVERIFY(most >= 1);
        QVERIFY2(most <= compression::parallelEstimates(QThread::idealThreadCount()),
                 qPrintable(QString::number(most)));
    }

    // A killed search takes its forecast processes with it.
    void killedFitLeavesNoChild()
    {
        QTemporaryDir dir;
        const QString pdf = dir.filePath("unique-kill-check.pdf");
        QVERIFY(QFile::copy(fixture("compress-mixed.pdf"), pdf));
        QProcess fit;
        fit.start(binDir() + "/qorl-worker", {"--qorl-compression-fit", pdf, "1000"});
        QVERIFY(fit.waitForStarted());
        const auto forecasts = [&pdf] {
            int n = 0;
            for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
                QFile cmd("/proc/" + pid + "/cmdline");
                if (cmd.open(QIODevice::ReadOnly)) {
                    const QByteArray line = cmd.readAll();
                    if (line.contains("--qorl-compression-estimate") && line.contains(pdf.toUtf8()))
                        ++n;
                }
            }
            return n;
        };
        QTRY_VERIFY_WITH_TIMEOUT(forecasts() > 0, 20000);
        fit.kill();
        QVERIFY(fit.waitForFinished());
        QTRY_COMPARE_WITH_TIMEOUT(forecasts(), 0, 10000);
    }

    void parallelism_data()
    {
        QTest::addColumn<int>("cores");
        QTest::addColumn<int>("children");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 1;
        QTest::newRow("4") << 4 << 3;
        QTest::newRow("8") << 8 << 4;
    }
    void parallelism()
    {
        QFETCH(int, cores);
        QFETCH(int, children);
        QCOMPARE(compression::parallelEstimates(cores), children);
    }
};

QTEST_GUILESS_MAIN(TestCompressionWorkers)
#include "tst_compressionworkers.moc"
