// Whole-document recognition in the window: a scan of 24 A4 pages at 300 dpi
// (the recognition benchmarks' generated pages joined by img2pdf, checked to
// make A4 pages) opened, recognised through the dialog's run with W parallel
// pages (the run's own worker limit unless given) and saved, beside the
// pipeline `pdfimages` + `xargs -P W tesseract … pdf` + `qpdf --empty --pages`
// from the same scanned PDF to a saved PDF, in paired rounds whose order
// turns; and beside `ocrmypdf -j W` when it is installed. Prints the medians,
// pages per minute, the paired ratio and the window process's peak memory.
// Usage: qorl-bench-documentocr [WORK_DIR [PAGES [WORKERS [ROUNDS]]]]
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/documentocrpart.h"
#include "ocr/workflow/ocrdocumentjob.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "pdf/pdfdocument.h"
#include "tools/bench/benchwindow.h"
#include "tools/bench/peertiming.h"
#include "tools/bench/scanpages.h"

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cstdio>

namespace {

const QString kLanguages = QStringLiteral("rus+eng");

double perMinute(int pages, double seconds)
{
    return seconds > 0 ? pages * 60.0 / seconds : 0;
}

// Seconds of one run of the window's command on `file`, from opening it to
// its recognised version saved; -1 on failure.
double runWindow(const QString &file, int workers, QString *headline)
{
    QSettings().setValue(QStringLiteral("ocr/maxWorkers"), workers);
    QSettings().setValue(QStringLiteral("ocr/languages"), kLanguages);
    MainWindow window;
    bench::showBenchWindow(window);
    QElapsedTimer clock;
    clock.start();
    if (!window.openFile(file))
        return -1;
    window.documentOcr()->showOcrProgressDialog();
    auto *dialog = window.findChild<OcrProgressDialog *>();
    if (!dialog)
        return -1;
    while (window.documentOcrRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    // The Save command, as the user gives it; the document is clean only
    // when it was written.
    window.commands().command(QStringLiteral("save"))->trigger();
    if (window.currentDocument->isModified())
        return -1;
    const double seconds = clock.elapsed() / 1000.0;
    *headline = dialog->stageLabel()->text();
    return seconds;
}

// The largest resident size this process has had, in megabytes.
double peakMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Whether img2pdf made A4 pages of the scan (595 x 842 points), as a
// 300-dpi picture that keeps its resolution gives.
bool a4Pages(const QString &scan)
{
    PdfDocument document;
    if (!document.open(scan) || document.pageCount() < 1)
        return false;
    const QSizeF size = document.pageSize(0);
    return std::abs(size.width() - 595.3) < 1.5 && std::abs(size.height() - 841.9) < 1.5;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qorl-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-bench-documentocr"));
    const QString bin = QCoreApplication::applicationDirPath();
    const QString program = QDir(bin).filePath(QStringLiteral("qorl-quillop"));
    qApp->setProperty("qorlOcrWorkerProgram", program);
    qApp->setProperty("uiLanguage", "ru");
    const QString work = argc > 1 ? QString::fromLocal8Bit(argv[1])
                                  : QDir(bin).filePath(QStringLiteral("../bench-ocrjobs"));
    const int pageCount = argc > 2 ? QString::fromLocal8Bit(argv[2]).toInt() : 24;
    const int limit = OcrDocumentJob::workerLimit(
        pageCount, 0, QThread::idealThreadCount(), OcrDocumentJob::availableMemory());
    const int workers = argc > 3 ? QString::fromLocal8Bit(argv[3]).toInt() : limit;
    const int rounds = std::max(1, argc > 4 ? QString::fromLocal8Bit(argv[4]).toInt() : 3);
    for (const char *tool : { "tesseract", "img2pdf", "pdfimages", "qpdf" }) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty()) {
            std::fprintf(stderr, "needs tesseract, img2pdf, pdfimages and qpdf\n");
            return 1;
        }
    }
    if (!QFile::exists(program)) {
        std::fprintf(stderr, "needs %s\n", qPrintable(program));
        return 1;
    }
    const QStringList pages = bench::makeScanPages(work, pageCount);
    if (pages.isEmpty())
        return 1;
    const QString scan = QDir(work).filePath(QStringLiteral("scan-a4-%1.pdf").arg(pageCount));
    if (!QFile::exists(scan)
        && bench::timePeer(QStringLiteral("img2pdf"), QStringList { "-o", scan } + pages) < 0) {
        std::fprintf(stderr, "img2pdf failed\n");
        return 1;
    }
    if (!a4Pages(scan)) {
        std::fprintf(
            stderr, "%s: the pages are not A4; remove it and its pictures\n", qPrintable(scan));
        return 1;
    }

    std::printf("qorl-bench-documentocr: %d A4 pages at 300 dpi, %s, W = %d (worker limit %d), "
                "%d rounds\n",
        pageCount, qPrintable(kLanguages), workers, limit, rounds);
    // The same single-threaded tesseract our workers get: the scan's
    // pictures taken out, one searchable PDF per picture, the pages joined
    // into the saved file.
    qputenv("OMP_THREAD_LIMIT", "1");
    const QString pipeline
        = QStringLiteral("d=$(mktemp -d) && pdfimages -png '%1' \"$d/p\" && "
                         "ls \"$d\"/p-*.png | xargs -P %2 -I{} sh -c 'tesseract \"$1\" "
                         "\"${1%%.png}\" -l %3 --dpi 300 pdf' _ {} && "
                         "qpdf --empty --pages \"$d\"/p-*.pdf -- \"$d/joined.pdf\"; r=$?; "
                         "rm -rf \"$d\"; exit $r")
              .arg(scan)
              .arg(workers)
              .arg(kLanguages);

    std::vector<double> ours, peer, ratios;
    QString headline;
    for (int r = 0; r < rounds; ++r) {
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qorl-bench-XXXXXX"));
        const QString copy = scratch.filePath(QStringLiteral("scan.pdf"));
        QFile::copy(scan, copy);
        double mine = -1, theirs = -1;
        // The order turns each round: neither side always finds the
        // machine fresh.
        for (int k = 0; k < 2; ++k) {
            if ((k + r) % 2 == 0)
                mine = runWindow(copy, workers, &headline);
            else
                theirs = bench::timePeer(QStringLiteral("sh"), { "-c", pipeline });
        }
        std::printf(
            "round %d: ours %7.1f s, xargs tesseract + qpdf %7.1f s\n", r + 1, mine, theirs);
        std::fflush(stdout);
        if (mine < 0 || theirs < 0) {
            std::fprintf(stderr, "a run failed (%s)\n", qPrintable(headline));
            return 1;
        }
        ours.push_back(mine);
        peer.push_back(theirs);
        ratios.push_back(mine / theirs);
    }
    const double oursMedian = bench::median(ours);
    const double peerMedian = bench::median(peer);
    std::printf("ours:    median %7.1f s  %6.2f pages/min  (%s)\n", oursMedian,
        perMinute(pageCount, oursMedian), qPrintable(headline));
    std::printf("xargs tesseract pdf + qpdf: median %7.1f s  %6.2f pages/min\n", peerMedian,
        perMinute(pageCount, peerMedian));
    std::printf("ours/peer time %.3f (paired median; goal at most 1.0)\n", bench::median(ratios));
    std::printf("window process peak resident %.0f MB (goal under 500 MB)\n", peakMegabytes());
    std::fflush(stdout);

    if (!QStandardPaths::findExecutable("ocrmypdf").isEmpty()) {
        QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qorl-bench-XXXXXX"));
        const double other = bench::timePeer(QStringLiteral("ocrmypdf"),
            { "-j", QString::number(workers), "-l", kLanguages, scan,
                scratch.filePath(QStringLiteral("ocrmypdf.pdf")) });
        std::printf("ocrmypdf -j %d: %7.1f s  %6.2f pages/min  ours/peer time %.3f\n", workers,
            other, perMinute(pageCount, other), other > 0 ? oursMedian / other : 0.0);
    } else {
        std::printf("ocrmypdf: not installed\n");
    }
    return 0;
}
