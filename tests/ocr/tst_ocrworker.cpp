// The OCR worker as the program runs it: the executable started with the
// worker switch, its exit codes and error lines, its progress lines and
// result against the tesseract command, its environment while it runs, and
// the parent reading a real worker's answer.

#include "ocr/ocrprocess.h"
#include "ocr/ocrprocessprotocol.h"
#include "tests/ocr/ocrtestutil.h"
#include "tests/support/testsupport.h"

#include <QtConcurrent/QtConcurrentRun>
#include <QtTest>

#include <unistd.h>

namespace P = OcrProcessProtocol;

namespace {

// About 4.1667 picture pixels to one unit of page height. The 300.0 matters: whole-number division
// would give 4.
constexpr double kZoom = 300.0 / 72;

QString program()
{
    return QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-worker"));
}

QString pagePicture()
{
    return testsupport::fixture(QStringLiteral("ocrworker-page.png"));
}

double pageHeight()
{
    // The picture is read anew on each call. If it cannot be loaded, QImage reports height 0 and
    // so does this.
    return QImage(pagePicture()).height() / kZoom;
}

QStringList workerArgs(const QString &image, const QString &result, const QString &languages)
{
    // The worker takes its arguments by position, so this order is part of its interface.
    // Seventeen significant digits let a double come back from text unchanged, which keeps the
    // zoom and height exact.
    return { QStringLiteral("--qorl-ocr-page"), image, result, QStringLiteral("0"),
        QString::number(kZoom, 'g', 17), QString::number(pageHeight(), 'g', 17), languages };
}

// The pid of a child of this process whose command line holds `needle`.
qint64 childWith(const QByteArray &needle)
{
    const QString self = QString::number(getpid());
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &pid : pids) {
        const QByteArray stat = testsupport::readAll(QStringLiteral("/proc/%1/stat").arg(pid));
        // "pid (name) state ppid …": the name may hold spaces, so read after ')'.
        const QList<QByteArray> rest = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        // A /proc folder that belongs to no process, or a process that has just ended, gives too
        // few items or another parent and is passed over.
        if (rest.size() < 2 || rest.at(1) != self.toLatin1())
            continue;
        // The kernel separates arguments with zero bytes, so `needle` has to lie within one
        // argument. A child that has been forked but has not yet started its program still shows
        // this test's command line, which is why callers ask repeatedly.
        if (testsupport::readAll(QStringLiteral("/proc/%1/cmdline").arg(pid)).contains(needle))
            return pid.toLongLong();
    }
    return -1;
}

} // namespace

class TestOcrWorker : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase()
    {
        // The worker runs before any GUI exists: no display is needed, and a
        // platform that cannot start would end it at once.
        qputenv("QT_QPA_PLATFORM", "xcb");
        // These changes apply to the test process itself, and a child started with a copy of its
        // environment inherits them.
        qunsetenv("DISPLAY");
        qunsetenv("WAYLAND_DISPLAY");
    }

    void failuresGiveTheirCodeAndALine_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<int>("code");
        // The codes tell the stages apart: 2 for unusable arguments, 3 for an image that cannot be
        // read, 4 for languages that cannot be loaded.
        QTest::newRow("switch alone") << QStringList { "--qorl-ocr-page" } << 2;
        QTest::newRow("missing arguments")
            << QStringList { "--qorl-ocr-page", "page.png", "result.json", "0" } << 2;
        // The number of arguments is right here, so the refusal comes from reading "zoom" as a
        // number.
        QTest::newRow("bad zoom") << QStringList { "--qorl-ocr-page", "page.png", "result.json",
            "0", "zoom", "842", "eng" }
                                  << 2;
        QTest::newRow("missing image")
            << workerArgs("/nonexistent/page.png", "result.json", "eng") << 3;
        // The picture is real, so the worker gets past the image stage and fails on the languages.
        QTest::newRow("unknown languages")
            << workerArgs(pagePicture(), "result.json", "xx+yy") << 4;
    }

    void failuresGiveTheirCodeAndALine()
    {
        QFETCH(QStringList, args);
        QFETCH(int, code);
        QTemporaryDir dir;
        // The rows are built before the folder exists, so their "result.json" is swapped for a
        // path inside it here. Rows without that name pass unchanged.
        const testsupport::ToolResult r = testsupport::run(program(),
            args.replaceInStrings(QStringLiteral("result.json"), dir.filePath("result.json")),
            60000);
        QVERIFY(r.started);
        QCOMPARE(r.exitCode, code);
        // split() returns at least one item even for empty text, so last() is valid, and a silent
        // worker fails on the blank line instead.
        const QList<QByteArray> lines = r.err.trimmed().split('\n');
        QVERIFY2(!lines.last().trimmed().isEmpty(), r.err.constData());
        // A failed run must leave no result, so that a file at that path can be taken as a
        // finished answer.
        QVERIFY(!QFile::exists(dir.filePath("result.json")));
    }

    void recognisesLikeTesseract()
    {
        QTemporaryDir dir;
        const QString result = dir.filePath(QStringLiteral("result.json"));
        const testsupport::ToolResult r
            = testsupport::run(program(), workerArgs(pagePicture(), result, "rus+eng"), 120000);
        QCOMPARE(r.exitCode, 0);

        // Progress lines: every one parses, never goes back and the last says 100.
        QList<int> percents;
        for (const QByteArray &line : r.out.split('\n')) {
            // Output ending in a line break leaves an empty last piece after the split, which is
            // not a progress line.
            if (line.isEmpty())
                continue;
            int percent = -1;
            QString stage;
            QVERIFY2(P::parseProgressLine(line, &percent, &stage), line.constData());
            QVERIFY(!stage.isEmpty());
            // Equal neighbours are allowed, since several stages may report the same percentage.
            // Only a falling one fails.
            if (!percents.isEmpty())
                QVERIFY2(percent >= percents.last(), r.out.constData());
            percents << percent;
        }
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100);

        std::vector<TextBlock> blocks;
        QVERIFY(
            P::decode(QJsonDocument::fromJson(testsupport::readAll(result)).object(), 0, blocks));
        const QStringList ours = ocrtest::ourWords(blocks);
        const QList<ocrtest::TsvWord> theirs = ocrtest::tsvWords("ocrworker-page.tsv");
        // This guards the comparison below: agreement with an empty or tiny reference list would
        // prove nothing.
        QVERIFY(theirs.size() > 50);
        const double agreement = ocrtest::agreement(ours, theirs);
        QVERIFY2(agreement >= 0.95,
            qPrintable(QStringLiteral("%1 agreement:\n%2").arg(agreement).arg(ours.join(' '))));
        // The folder must hold the result and no other visible file, so working files the worker
        // puts beside it have to be gone by the end.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList { "result.json" });
    }

    // Started by hand, with neither an OpenMP limit in its environment nor a
    // language in its list: the default languages read the page, on one
    // thread (four OpenMP threads before; a blank list crashed it).
    void workerRunByHandUsesOneThreadAndTheDefaultLanguages()
    {
        QTemporaryDir dir;
        const QString result = dir.filePath(QStringLiteral("result.json"));
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // The test's own environment may carry these limits, and with them set the thread count
        // would say nothing about the worker itself.
        env.remove(QStringLiteral("OMP_THREAD_LIMIT"));
        env.remove(QStringLiteral("OMP_NUM_THREADS"));
        QProcess worker;
        worker.setProcessEnvironment(env);
        worker.start(program(), workerArgs(pagePicture(), result, QString()));
        QVERIFY(worker.waitForStarted());
        int mostThreads = 0;
        // Each pass waits up to 20 ms for the end and then samples the thread count, keeping the
        // highest value seen. A burst shorter than that can go unnoticed.
        while (!worker.waitForFinished(20)) {
            const QByteArray status
                = testsupport::readAll(QStringLiteral("/proc/%1/status").arg(worker.processId()));
            // The leading line break ties the match to the start of a line. The pattern is 9
            // characters long, hence `at + 9`, and the search for the line's end starts at `at +
            // 1` to step over the matched break: "\nThreads:\t1\n" yields 1.
            const qsizetype at = status.indexOf("\nThreads:");
            if (at >= 0)
                mostThreads = std::max(mostThreads,
                    status.mid(at + 9, status.indexOf('\n', at + 1) - at - 9).trimmed().toInt());
        }
        QCOMPARE(worker.exitStatus(), QProcess::NormalExit);
        QVERIFY2(worker.exitCode() == 0, worker.readAllStandardError().constData());
        // Zero would mean that no sample was ever read, which must not pass for a worker with few
        // threads.
        QVERIFY(mostThreads >= 1);
        QVERIFY2(mostThreads == 1, qPrintable(QString::number(mostThreads)));
        std::vector<TextBlock> blocks;
        QVERIFY(
            P::decode(QJsonDocument::fromJson(testsupport::readAll(result)).object(), 0, blocks));
        // A Russian word in the answer shows that the default languages include one that reads
        // Cyrillic.
        QVERIFY(ocrtest::ourWords(blocks).contains(QStringLiteral("договор")));
    }

    void parentReadsARealWorkerThatRunsSingleThreaded()
    {
        std::atomic<bool> cancel { false };
        QList<int> percents;
        QMutex lock;
        const QImage image(pagePicture());
        // recognizeSearchable() returns only when the worker is done, so it runs on a pool thread
        // and leaves this one free to watch the worker through /proc.
        QFuture<OcrProcess::Result> run = QtConcurrent::run([&] {
            return OcrProcess::recognizeSearchable(
                program(), image, 2, kZoom, pageHeight(), QStringLiteral("rus+eng"), cancel,
                [&](int percent, const QString &) {
                    // The callback belongs to the background run, so the list is locked while it
                    // grows. The test reads it only after waitForFinished(), when no lock is
                    // needed.
                    QMutexLocker hold(&lock);
                    percents << percent;
                },
                120000);
        });
        // While it runs: OpenMP is held to one thread in its environment.
        qint64 pid = -1;
        // The condition is evaluated again and again and stores the pid as it goes. The
        // isFinished() part ends the wait at once if the run is over before a worker was seen, and
        // the next check then reports it.
        QTRY_VERIFY_WITH_TIMEOUT(
            (pid = childWith("--qorl-ocr-page")) > 0 || run.isFinished(), 30000);
        QVERIFY2(pid > 0, "the worker ended before it was seen");
        // /proc shows the environment the process was started with, so these entries come from the
        // parent and not from the worker itself. Entries are compared whole: "OMP_THREAD_LIMIT=16"
        // would not match.
        const QList<QByteArray> env
            = testsupport::readAll(QStringLiteral("/proc/%1/environ").arg(pid)).split('\0');
        QVERIFY(env.contains("OMP_THREAD_LIMIT=1"));
        QVERIFY(env.contains("OMP_NUM_THREADS=1"));

        run.waitForFinished();
        const OcrProcess::Result result = run.result();
        QCOMPARE(result.error, QString());
        QVERIFY(!result.cancelled);
        QVERIFY(ocrtest::ourWords(result.blocks).contains(QStringLiteral("договор")));
        for (const TextBlock &b : result.blocks) {
            // The page number given to the call has to come back on each block. It is 2 here, so a
            // default of 0 would be noticed.
            QCOMPARE(b.page, 2);
            QVERIFY(b.fitToBox);
        }
        QVERIFY(!percents.isEmpty());
        QCOMPARE(percents.last(), 100);
    }

    void cancelEndsARealWorker()
    {
        std::atomic<bool> cancel { false };
        const QImage image(pagePicture());
        QFuture<OcrProcess::Result> run = QtConcurrent::run([&] {
            return OcrProcess::recognizeSearchable(program(), image, 0, kZoom, pageHeight(),
                QStringLiteral("rus+eng"), cancel, {}, 120000);
        });
        qint64 pid = -1;
        // Cancelling waits until the worker is visible, so the test covers ending a running
        // process and not merely declining to start one.
        QTRY_VERIFY_WITH_TIMEOUT(
            (pid = childWith("--qorl-ocr-page")) > 0 || run.isFinished(), 30000);
        QVERIFY(pid > 0);
        cancel = true;
        run.waitForFinished();
        QVERIFY(run.result().cancelled);
        // The /proc entry of an ended child stays until its parent has collected it, so this check
        // fails for a worker left as a zombie as well as for one still running.
        QVERIFY(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)));
    }
};

QTEST_GUILESS_MAIN(TestOcrWorker)
#include "tst_ocrworker.moc"
