// Whole-document recognition throughput: 24 scanned-looking A4 pages at
// 300 dpi (drawn by ImageMagick, Russian and English paragraphs) recognised
// through the page job runner, one worker process per page, at W workers
// (the machine's processor count, 4, 2 and 1), each W beside
// `xargs -P W tesseract … --dpi 300` on the same pictures in the same run.
// Prints the seconds and the processor seconds (which other load on the
// machine hardly moves), their ratios to the tesseract command and the
// scaling efficiency, then the peak memory of single worker runs beside single
// tesseract runs (from /usr/bin/time), and the load average before and after.
// Usage: qorl-bench-ocrjobs [WORK_DIR [PAGES]]

#include "ocr/ocrprocess.h"
#include "ocr/workflow/ocrdocumentjob.h"
#include "tools/bench/peertiming.h"
#include "tools/bench/scanpages.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>

namespace {

const QString kLanguages = QStringLiteral("rus+eng");
constexpr double kZoom = 300.0 / 72;
constexpr double kPageHeight = 842;
constexpr int kTimeoutMs = 180000;

QString loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    if (!f.open(QIODevice::ReadOnly))
        return QStringLiteral("?");
    return QString::fromLatin1(f.readAll()).section(QLatin1Char(' '), 0, 2);
}

// Processor seconds spent so far by this process and by its ended children
// (with theirs): unlike wall time, hardly moved by other load on the machine.
double cpuSeconds()
{
    const auto seconds = [](int who) {
        rusage u {};
        getrusage(who, &u);
        return u.ru_utime.tv_sec + u.ru_stime.tv_sec
            + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    };
    return seconds(RUSAGE_SELF) + seconds(RUSAGE_CHILDREN);
}

struct JobRun {
    double seconds = -1;
    int failed = 0;
    int words = 0;
};

JobRun runJob(const QString &program, const QStringList &pages, int workers)
{
    JobRun run;
    std::atomic<int> words { 0 };
    OcrDocumentJob job(int(pages.size()), workers,
        [&](int page, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
            OcrPageResult r;
            const QImage image(pages.at(page));
            const OcrProcess::Result got = OcrProcess::recognizeSearchable(
                program, image, page, kZoom, kPageHeight, kLanguages, cancel, progress, kTimeoutMs);
            r.status = got.error.isEmpty() ? OcrPageResult::Done : OcrPageResult::Error;
            r.message = got.error;
            for (const TextBlock &b : got.blocks)
                for (const TextBlock::Line &l : b.lines)
                    words += int(l.words.size());
            return r;
        });
    QObject::connect(&job, &OcrDocumentJob::pageReady, [&](const OcrPageResult &r) {
        if (r.status != OcrPageResult::Done) {
            ++run.failed;
            std::fprintf(stderr, "page %d: %s\n", r.page, qPrintable(r.message));
        }
    });
    QEventLoop loop;
    QObject::connect(&job, &OcrDocumentJob::finished, &loop, &QEventLoop::quit);
    QElapsedTimer clock;
    clock.start();
    job.start();
    loop.exec();
    run.seconds = clock.elapsed() / 1000.0;
    run.words = words.load();
    return run;
}

double runPeer(const QString &listFile, int workers)
{
    // The same single-threaded set-up our workers get.
    qputenv("OMP_THREAD_LIMIT", "1");
    return bench::timePeer(QStringLiteral("sh"),
        { "-c",
            QStringLiteral("xargs -P %1 -I{} tesseract {} - -l %2 --dpi 300 tsv < '%3' > /dev/null "
                           "2>&1")
                .arg(workers)
                .arg(kLanguages, listFile) });
}

// Peak resident memory in MiB of one command run under /usr/bin/time.
double peakMiB(const QString &program, const QStringList &args)
{
    QTemporaryFile out;
    if (!out.open())
        return -1;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("OMP_NUM_THREADS"), QStringLiteral("1"));
    p.setProcessEnvironment(env);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(QStringLiteral("/usr/bin/time"),
        QStringList { "-f", "%M", "-o", out.fileName(), program } + args);
    if (!p.waitForFinished(kTimeoutMs) || p.exitCode() != 0)
        return -1;
    return out.readAll().trimmed().toDouble() / 1024.0;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QString bin = QCoreApplication::applicationDirPath();
    const QString program = QDir(bin).filePath(QStringLiteral("qorl-quillop"));
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QDir(bin).filePath(QStringLiteral("../bench-ocrjobs"));
    const int pageCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 24;
    if (!QFile::exists(program) || QStandardPaths::findExecutable("tesseract").isEmpty()) {
        std::fprintf(stderr, "needs %s and tesseract\n", qPrintable(program));
        return 1;
    }
    const QStringList pages = bench::makeScanPages(work, pageCount);
    if (pages.isEmpty())
        return 1;
    const QString listFile = QDir(work).filePath(QStringLiteral("pages.txt"));
    {
        QFile list(listFile);
        if (!list.open(QIODevice::WriteOnly))
            return 1;
        list.write(pages.join(QLatin1Char('\n')).toUtf8() + '\n');
    }

    std::printf("qorl-bench-ocrjobs: %d pages of A4 at 300 dpi, %s, load average %s\n",
        int(pages.size()), qPrintable(kLanguages), qPrintable(loadAverage()));
    QList<int> widths = { QThread::idealThreadCount(), 4, 2, 1 };
    widths.erase(std::unique(widths.begin(), widths.end()), widths.end());
    std::printf("%3s %9s %9s %7s %9s %9s %7s %7s %6s %s\n", "W", "ours s", "xargs s", "ratio",
        "ours cpu", "xargs cpu", "ratio", "words", "load", "failed");
    double oursAt1 = -1, oursAt4 = -1, peerAt1 = -1, peerAt4 = -1;
    for (int w : widths) {
        const QString load = loadAverage().section(' ', 0, 0);
        const double cpu0 = cpuSeconds();
        const JobRun ours = runJob(program, pages, w);
        const double cpu1 = cpuSeconds();
        const double peer = runPeer(listFile, w);
        const double oursCpu = cpu1 - cpu0, peerCpu = cpuSeconds() - cpu1;
        std::printf("%3d %9.1f %9.1f %7.3f %9.1f %9.1f %7.3f %7d %6s %d\n", w, ours.seconds, peer,
            peer > 0 ? ours.seconds / peer : 0.0, oursCpu, peerCpu,
            peerCpu > 0 ? oursCpu / peerCpu : 0.0, ours.words, qPrintable(load), ours.failed);
        std::fflush(stdout);
        if (w == 1) {
            oursAt1 = ours.seconds;
            peerAt1 = peer;
        }
        if (w == 4) {
            oursAt4 = ours.seconds;
            peerAt4 = peer;
        }
    }
    if (oursAt1 > 0 && oursAt4 > 0)
        std::printf("scaling efficiency at W=4: ours %.2f, xargs %.2f\n", oursAt1 / oursAt4 / 4,
            peerAt4 > 0 ? peerAt1 / peerAt4 / 4 : 0.0);

    // Peak memory of single runs, one page at a time.
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qorl-bench-XXXXXX"));
    double oursPeak = 0, peerPeak = 0;
    const int samples = std::min(6, int(pages.size()));
    for (int i = 0; i < samples; ++i) {
        const double ours = peakMiB(program,
            { "--qorl-ocr-page", pages.at(i), scratch.filePath(QStringLiteral("result.json")),
                QString::number(i), QString::number(kZoom, 'g', 17),
                QString::number(kPageHeight, 'g', 17), kLanguages });
        const double peer = peakMiB(QStringLiteral("tesseract"),
            { pages.at(i), "-", "-l", kLanguages, "--dpi", "300", "tsv" });
        oursPeak = std::max(oursPeak, ours);
        peerPeak = std::max(peerPeak, peer);
    }
    std::printf("peak memory over %d single-page runs: worker %.0f MiB, tesseract %.0f MiB "
                "(allowance per worker 1200 MiB)\n",
        samples, oursPeak, peerPeak);
    std::printf("load average after: %s\n", qPrintable(loadAverage()));
    return 0;
}
