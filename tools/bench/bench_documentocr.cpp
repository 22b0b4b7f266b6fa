// Whole-document recognition in the window: a scan of 24 A4 pages at 300 dpi
// (the recognition benchmarks' generated pages joined by img2pdf) recognised
// through the dialog's run with W parallel pages (the run's own worker limit
// unless given), timed from the start of the run to its end, beside
// `xargs -P W tesseract … pdf` + `qpdf --empty --pages` on the same pictures,
// and beside `ocrmypdf -j W` when it is installed. Prints pages per minute
// and the ratios.
// Usage: qorl-bench-documentocr [WORK_DIR [PAGES [WORKERS]]]

#include "mainwindow/mainwindow.h"
#include "ocr/workflow/ocrdocumentjob.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "tools/bench/benchwindow.h"
#include "tools/bench/peertiming.h"
#include "tools/bench/scanpages.h"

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

// Seconds of one run of the window's command on `file`, -1 on failure.
double runWindow(const QString &file, int workers, QString *headline)
{
    QSettings().setValue(QStringLiteral("ocr/maxWorkers"), workers);
    QSettings().setValue(QStringLiteral("ocr/languages"), kLanguages);
    MainWindow window;
    bench::showBenchWindow(window);
    if (!window.openFile(file))
        return -1;
    QElapsedTimer clock;
    clock.start();
    window.showOcrProgressDialog();
    auto *dialog = window.findChild<OcrProgressDialog *>();
    if (!dialog)
        return -1;
    while (window.documentOcrRunning)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 100);
    const double seconds = clock.elapsed() / 1000.0;
    *headline = dialog->stageLabel()->text();
    return seconds;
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
    if (!QFile::exists(program) || QStandardPaths::findExecutable("tesseract").isEmpty()
        || QStandardPaths::findExecutable("img2pdf").isEmpty()) {
        std::fprintf(stderr, "needs %s, tesseract and img2pdf\n", qPrintable(program));
        return 1;
    }
    const QStringList pages = bench::makeScanPages(work, pageCount);
    if (pages.isEmpty())
        return 1;
    const QString scan = QDir(work).filePath(QStringLiteral("scan-%1.pdf").arg(pageCount));
    if (!QFile::exists(scan)
        && bench::timePeer(QStringLiteral("img2pdf"), QStringList { "-o", scan } + pages) < 0) {
        std::fprintf(stderr, "img2pdf failed\n");
        return 1;
    }
    QTemporaryDir scratch(QDir::tempPath() + QStringLiteral("/qorl-bench-XXXXXX"));
    const QString copy = scratch.filePath(QStringLiteral("scan.pdf"));
    QFile::copy(scan, copy);

    std::printf("qorl-bench-documentocr: %d A4 pages at 300 dpi, %s, W = %d (worker limit %d)\n",
        pageCount, qPrintable(kLanguages), workers, limit);
    QString headline;
    const double ours = runWindow(copy, workers, &headline);
    std::printf("ours:    %7.1f s  %6.2f pages/min  (%s)\n", ours, perMinute(pageCount, ours),
        qPrintable(headline));
    std::fflush(stdout);

    // The same single-threaded tesseract our workers get, one searchable PDF
    // per picture, then the pages joined.
    qputenv("OMP_THREAD_LIMIT", "1");
    const QString list = QDir(work).filePath(QStringLiteral("pages.txt"));
    {
        QFile f(list);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        f.write(pages.join(QLatin1Char('\n')).toUtf8() + '\n');
    }
    const QString outDir = scratch.filePath(QStringLiteral("peer"));
    QDir().mkpath(outDir);
    const QString pipeline
        = QStringLiteral("xargs -P %1 -I{} sh -c 'tesseract \"$1\" \"%2/$(basename \"$1\" .png)\" "
                         "-l %3 --dpi 300 pdf' _ {} < '%4' && qpdf --empty --pages %2/*.pdf -- "
                         "'%2/joined.pdf'")
              .arg(workers)
              .arg(outDir, kLanguages, list);
    const double peer = bench::timePeer(QStringLiteral("sh"), { "-c", pipeline });
    std::printf("xargs tesseract pdf + qpdf: %7.1f s  %6.2f pages/min  ours/peer time %.3f\n", peer,
        perMinute(pageCount, peer), peer > 0 ? ours / peer : 0.0);
    std::fflush(stdout);

    if (!QStandardPaths::findExecutable("ocrmypdf").isEmpty()) {
        const double other = bench::timePeer(QStringLiteral("ocrmypdf"),
            { "-j", QString::number(workers), "-l", kLanguages, scan,
                scratch.filePath(QStringLiteral("ocrmypdf.pdf")) });
        std::printf("ocrmypdf -j %d: %7.1f s  %6.2f pages/min  ours/peer time %.3f\n", workers,
            other, perMinute(pageCount, other), other > 0 ? ours / other : 0.0);
    } else {
        std::printf("ocrmypdf: not installed\n");
    }
    return 0;
}
