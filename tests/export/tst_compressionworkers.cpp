// The size-reduced copy's workers: the forecast worker and the size search
// as the program's own child processes, and the search's choice over
// given forecasts.

#include "export/compressionworkers.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QThread>
#include <QtTest>

using namespace testsupport;

namespace {

// Runs the qorl-worker program as a child process with the estimate and fit commands and checks
// its exit code and its one JSON answer. program() gives the child's answer, while forecast() asks
// PdfDocument in this process for the same size, so the two can be compared byte for byte. Other
// tests call the compression functions directly: how the presets are split into parts, how helper
// processes are replaced when they fail, and which preset wins for given sizes. The helper program
// is named through a property of the application object, which the tests share, so a test that
// sets it has to clear it.
const char kSmall[] = "compress-softmask.pdf";  // one page of 300 x 300 pt

// What one child run left behind. Output that is not a JSON object leaves json empty, so lookups
// in it give 0, false or an empty string instead of failing; raw keeps the bytes for checks on the
// exact form.
struct Answer {
    int code = -1;
    QJsonObject json;
    QByteArray raw;
};

// Starts the worker from the build's program directory and waits for its end. The exit code and
// the output are handed on unjudged, because several tests expect a failure.
Answer program(const QStringList &args)
{
    const ToolResult r = run(binDir() + "/qorl-worker", args, 120000);
    Answer a;
    a.code = r.exitCode;
    a.raw = r.out;
    a.json = QJsonDocument::fromJson(r.out).object();
    return a;
}

// The reference size, worked out without a child process. A fixture that does not open gives -2,
// which cannot equal the 0 read from an answer without "bytes", so two failures do not pass as
// agreement.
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
    void estimateWorker_data()
    {
        QTest::addColumn<QStringList>("values");  // index, dpi, quality, mono, grey
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("mono");
        // The first list is what the command line says, the three values after it are the options
        // it must amount to. "x" for dpi has to forecast like 36 dpi and quality 0 like quality 1;
        // mono counts as set for "2" but not for "y".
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
        // The fixture path comes first and the five values follow in the order index, dpi,
        // quality, mono, grey.
        const Answer a = program(QStringList{"--qorl-compression-estimate", fixture(kSmall)} + values);
        QCOMPARE(a.code, 0);
        // One line and no more: the output ends with the closing brace and a newline, and that
        // newline is the sole one, so a reader can take the answer as a single line.
        QVERIFY2(a.raw.endsWith("}\n") && a.raw.count('\n') == 1, a.raw.constData());
        QCOMPARE(a.json.value("index").toInt(), 3);
        QVERIFY(a.json.value("ok").toBool());
        // The size travels as text. Reading it with toInt() would give 0, hence the
        // toString().toLongLong() wherever sizes are read here.
        QVERIFY(a.json.value("bytes").isString());
        QCOMPARE(a.json.value("bytes").toString().toLongLong(), forecast(dpi, quality, mono));
    }

    // Ties the forecast to a real file: the written copy must have exactly the forecast size.
    // compressTo() gets default options while the worker is told 150 dpi, quality 55, no mono and
    // no grey, so a change of the defaults that alters the output needs the same change in these
    // arguments.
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

    // Two kinds of failure with their own exit codes: 2 for a wrong number of arguments, 3 for a
    // document that does not open.
    void estimateWorkerFailures()
    {
        // Four values instead of five; the grey one is left off. The answer then carries the usage
        // text and no index.
        Answer a = program({"--qorl-compression-estimate", fixture(kSmall), "3", "150", "55", "0"});
        QCOMPARE(a.code, 2);
        QVERIFY(!a.json.contains("index"));
        QVERIFY(a.json.value("error").toString().startsWith("Usage: --qorl-compression-estimate"));
        QTemporaryDir dir;
        a = program({"--qorl-compression-estimate", dir.filePath("none.pdf"), "7", "150", "55", "0", "0"});
        QCOMPARE(a.code, 3);
        // The index given on the command line comes back even when the forecast failed, so the
        // failure can still be matched to its preset.
        QCOMPARE(a.json.value("index").toInt(), 7);
        QVERIFY(!a.json.value("ok").toBool());
        QVERIFY(!a.json.value("error").toString().isEmpty());
    }

    // The search over fifteen real forecast processes.
    void fitWorker()
    {
        // A limit of 1000000000 bytes lies far above what this one-page file should need, so the
        // search settles on the top of the ladder and reports a match.
        Answer a = program({"--qorl-compression-fit", fixture(kSmall), "1000000000"});
        QCOMPARE(a.code, 0);
        QCOMPARE(a.json.value("label").toString(), QString("Почти без потери качества"));
        QVERIFY(a.json.value("matchedTarget").toBool());
        const QJsonArray estimates = a.json.value("estimates").toArray();
        QCOMPARE(estimates.size(), 15);
        // -1 means no size seen yet. The minimum is taken from the answer itself and serves below
        // as the expected result when nothing fits.
        qint64 smallest = -1;
        for (const QJsonValue &e : estimates) {
            const qint64 bytes = e.toObject().value("bytes").toString().toLongLong();
            if (smallest < 0 || bytes < smallest)
                smallest = bytes;
        }
        // Position 4 stands for the preset at ladder index 4 because the answer was just found to
        // hold fifteen estimates. Forecasts that do not count are left out of this array, which
        // would shift the positions.
        QCOMPARE(estimates.at(4).toObject().value("bytes").toString().toLongLong(),
                 forecast(150, 55, false));

        // A limit of zero and one that is not a number both end the same way: still exit code 0,
        // no match, and the smallest forecast offered instead.
        for (const QString &limit : {QString("0"), QString("lots")}) {
            a = program({"--qorl-compression-fit", fixture(kSmall), limit});
            QCOMPARE(a.code, 0);
            QVERIFY(!a.json.value("matchedTarget").toBool());
            QCOMPARE(a.json.value("bytes").toString().toLongLong(), smallest);
        }
        // Without a limit argument the call is a usage error, unlike an unreadable limit.
        a = program({"--qorl-compression-fit", fixture(kSmall)});
        QCOMPARE(a.code, 2);
    }

    // The search's forecasts are those of the forecast worker for each
    // preset alone, and the search starts no process of its own.
    void fitForecastsAreTheEstimates()
    {
        // No number of parts is given here, in contrast to splitSearchAgrees(), which asks for 1
        // and 3.
        const QList<compression::PresetForecast> ladder
            = compression::forecastLadder(fixture("compress-palette.pdf"));
        QCOMPARE(ladder.size(), compression::presetLadder().size());
        // Four presets from different places in the ladder are enough here, as each one costs a
        // further child process.
        for (int i : {0, 3, 9, 12}) {
            const PdfDocument::CompressionOptions &o = compression::presetLadder().at(i).options;
            const Answer a = program({"--qorl-compression-estimate", fixture("compress-palette.pdf"),
                                      QString::number(i), QString::number(o.imageDpi),
                                      QString::number(o.jpegQuality), o.monochrome ? "1" : "0", "0"});
            // Checked before the sizes: a failed forecast must not pass by having the same bytes
            // as a failed answer.
            QVERIFY(ladder.at(i).counts());
            QCOMPARE(ladder.at(i).bytes, a.json.value("bytes").toString().toLongLong());
        }
        QTemporaryDir dir;
        const Answer missing = program({"--qorl-compression-fit", dir.filePath("none.pdf"), "100"});
        // The search reports a document it cannot open with 4, where the forecast worker uses 3.
        QCOMPARE(missing.code, 4);
        QVERIFY(!missing.json.value("ok").toBool());
        QVERIFY(!missing.json.value("error").toString().isEmpty());
    }

    // The ladder split among processes: whole resolutions, every preset
    // once, and the work of the heaviest resolution (300 dpi) alone when
    // there are enough parts.
    void splitLadder_data()
    {
        QTest::addColumn<int>("parts");
        QTest::addColumn<int>("made");
        QTest::newRow("1") << 1 << 1;
        QTest::newRow("2") << 2 << 2;
        QTest::newRow("4") << 4 << 4;
        // A resolution is not divided between parts, so asking for 20 gives just 9 parts and no
        // empty ones.
        QTest::newRow("more than resolutions") << 20 << 9;
    }
    void splitLadder()
    {
        QFETCH(int, parts);
        QFETCH(int, made);
        const QList<QList<int>> split = compression::splitLadder(parts);
        QCOMPARE(split.size(), made);
        QList<int> all;
        QMap<int, int> partOfDpi;
        for (int k = 0; k < split.size(); ++k) {
            QVERIFY(!split.at(k).isEmpty());
            for (int i : split.at(k)) {
                all << i;
                const int dpi = compression::presetLadder().at(i).options.imageDpi;
                // The default value k makes the first sight of a resolution pass; after that the
                // stored part must be the same. A resolution noted for part 0 that turns up again
                // in part 2 compares 0 with 2 and fails.
                QCOMPARE(partOfDpi.value(dpi, k), k);
                partOfDpi[dpi] = k;
            }
        }
        // Sorted, the indices must be exactly 0 to 14, so a preset given out twice or forgotten
        // shows up whatever order the parts have.
        std::sort(all.begin(), all.end());
        QList<int> expected;
        for (int i = 0; i < 15; ++i)
            expected << i;
        QCOMPARE(all, expected);
        if (parts >= 4)
            QCOMPARE(split.at(0), QList<int>{0});
        // The process count follows the number given up to a ceiling of 4: 8 and 64 both give 4.
        QCOMPARE(compression::searchProcesses(1), 1);
        QCOMPARE(compression::searchProcesses(2), 2);
        QCOMPARE(compression::searchProcesses(8), 4);
        QCOMPARE(compression::searchProcesses(64), 4);
    }

    // Helper processes forecast their parts to the same bytes; a helper
    // that cannot start or answers nonsense has its part forecast by the
    // search itself.
    void splitSearchAgrees()
    {
        const QString pdf = fixture("compress-palette.pdf");
        // One part means no splitting, which makes this the reference for the three runs below.
        const QList<compression::PresetForecast> alone = compression::forecastLadder(pdf, 1);
        QTemporaryDir dir;
        // This helper starts, and says ok, but its answer holds no forecasts. Accepting "ok" alone
        // would lose its part of the ladder.
        const QString nonsense = shellProgram(dir.filePath("helper"), dir.path(), "echo '{\"ok\":true}'");
        // The loop variable hides the function program() inside this body.
        for (const QString &program :
             {binDir() + "/qorl-worker", dir.filePath("absent"), nonsense}) {
            qApp->setProperty(compression::kWorkerProgramProperty, program);
            const QList<compression::PresetForecast> split = compression::forecastLadder(pdf, 3);
            QCOMPARE(split.size(), alone.size());
            for (int i = 0; i < alone.size(); ++i) {
                QVERIFY(split.at(i).counts());
                QCOMPARE(split.at(i).bytes, alone.at(i).bytes);
            }
        }
        // Setting an invalid QVariant removes a dynamic property, so later tests do not inherit
        // the last helper.
        qApp->setProperty(compression::kWorkerProgramProperty, QVariant());
    }

    // A killed search takes its helpers with it.
    void killedFitLeavesNoHelper()
    {
        // With a single process there is no helper to look for, and the wait below would run out.
        if (compression::searchProcesses(QThread::idealThreadCount()) < 2)
            QSKIP("the search draws in one process on this machine");
        QTemporaryDir dir;
        // The copy gets a name of its own so that the scan of process command lines finds this
        // run's helpers and not those of another search on the same fixture.
        const QString pdf = dir.filePath("unique-kill-check.pdf");
        QVERIFY(QFile::copy(fixture("compress-mixed.pdf"), pdf));
        QProcess fit;
        fit.start(binDir() + "/qorl-worker", {"--qorl-compression-fit", pdf, "1000"});
        QVERIFY(fit.waitForStarted());
        // Counts running helpers by their arguments. The search itself was started without
        // "--presets" and so is not counted. Directories in /proc without a command line, and
        // processes that ended since the listing, fail to open and are passed over.
        const auto helpers = [&pdf] {
            int n = 0;
            for (const QString &pid : QDir("/proc").entryList(QDir::Dirs)) {
                QFile cmd("/proc/" + pid + "/cmdline");
                if (cmd.open(QIODevice::ReadOnly)) {
                    const QByteArray line = cmd.readAll();
                    if (line.contains("--presets") && line.contains(pdf.toUtf8()))
                        ++n;
                }
            }
            return n;
        };
        // A helper must have been seen before the kill; otherwise the final count of zero would
        // prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(helpers() > 0, 20000);
        // On Unix this is SIGKILL, which the search cannot catch, so it has no chance to stop its
        // helpers itself.
        fit.kill();
        QVERIFY(fit.waitForFinished());
        // The helpers end a moment after their parent, so the count is polled and not read once.
        QTRY_COMPARE_WITH_TIMEOUT(helpers(), 0, 10000);
    }

    // The first preset within the limit wins over a smaller later one, the
    // earlier of equal smallest ones is taken, a forecast that is not a
    // size does not count, and the first failure is told in words.
    void fitChoices_data()
    {
        QTest::addColumn<QList<qint64>>("bytes");  // per preset; -1 failed, missing 800
        QTest::addColumn<qint64>("limit");
        QTest::addColumn<int>("code");
        QTest::addColumn<int>("chosenDpi");
        QTest::addColumn<bool>("matched");
        QTest::addColumn<QString>("error");
        const QList<qint64> ladder = {1000, 900, 500, 800, 800, 800, 100, 800, 800, 100};
        // 500 at index 2 is the first size within 600, so 200 dpi wins although 100 comes later.
        QTest::newRow("first within limit") << ladder << qint64(600) << 0 << 200 << true << "";
        // Nothing is within 50. The smallest size, 100, stands at indices 6 and 9, and index 6
        // with 120 dpi is taken.
        QTest::newRow("earlier smallest") << ladder << qint64(50) << 0 << 120 << false << "";
        QTest::newRow("limit above all") << ladder << qint64(5000) << 0 << 300 << true << "";
        // -1 and 0 do not count. If 0 did, it would be within 600 and match; instead 700 at index
        // 2 is the smallest of what remains, without a match.
        QTest::newRow("failures skipped") << QList<qint64>{-1, 0, 700} << qint64(600) << 0 << 200
                                          << false << "";
        QList<qint64> failing;
        for (int i = 0; i < 15; ++i)
            failing << -1;
        // With code 4 there is no chosen preset, so the 0 and false in this row are not compared.
        QTest::newRow("all failed") << failing << qint64(600) << 4 << 0 << false << "first";
    }
    void fitChoices()
    {
        QFETCH(QList<qint64>, bytes);
        QFETCH(qint64, limit);
        QFETCH(int, code);
        QFETCH(int, chosenDpi);
        QFETCH(bool, matched);
        QFETCH(QString, error);
        QList<compression::PresetForecast> forecasts;
        for (int i = 0; i < 15; ++i) {
            compression::PresetForecast f;
            f.bytes = i < bytes.size() ? bytes.at(i) : 800;
            f.ok = f.bytes > 0;
            // The first preset's message differs from the others so that the result shows which
            // failure was told.
            if (!f.ok)
                f.error = i == 0 ? QString("first") : QString("later");
            forecasts << f;
        }
        int exitCode = -1;
        const QJsonObject a = compression::fitAnswer(forecasts, limit, &exitCode);
        QCOMPARE(exitCode, code);
        if (code == 0) {
            QCOMPARE(a.value("options").toObject().value("imageDpi").toInt(), chosenDpi);
            QCOMPARE(a.value("matchedTarget").toBool(), matched);
            // counts() adds 1 for a usable forecast. The answer must list exactly those, and leave
            // out the failed ones.
            int usable = 0;
            for (const compression::PresetForecast &f : forecasts)
                usable += f.counts();
            QCOMPARE(a.value("estimates").toArray().size(), usable);
        } else {
            QVERIFY(!a.value("ok").toBool());
            QCOMPARE(a.value("error").toString(), error);
        }
    }
};

// Creates a QCoreApplication without a GUI, so no display is needed; qApp and its helper property
// rely on it.
QTEST_GUILESS_MAIN(TestCompressionWorkers)
#include "tst_compressionworkers.moc"
