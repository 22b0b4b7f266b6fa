// Exports and printing beside the peer tools, each side a whole process
// that opens the file: page pictures at 150 dpi (PNG, JPEG) beside
// pdftoppm, text beside pdftotext, the scanned-look copy at 200 dpi with
// its time per page and resident memory page by page beside pdftoppm's
// render of the same pages, and, given a CUPS queue, printing at 300 and
// 600 dpi beside lp of the same PDF, with the peak resident memory, both
// with the saved file handed over and with the pages drawn.
// Usage: qorl-bench-export FILE.pdf [rounds] [--printer QUEUE] [--only png,jpg,txt,scanned,print]
//        qorl-bench-export --child png|jpg|txt FILE OUT
//        qorl-bench-export --child scanned FILE OUT.pdf DPI
//        qorl-bench-export --child print FILE QUEUE|draw:QUEUE|file:OUT.pdf DPI

#include "export/printing.h"
#include "export/scannedeffect.h"
#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrentRun>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

long residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

long peakKb()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int childExport(const QString &kind, const QString &file, const QString &out)
{
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    const QString target = kind == QLatin1String("txt") ? out + QStringLiteral("/out.txt")
                                                        : out + QStringLiteral("/page.") + kind;
    // On a pool thread, as the window runs an export.
    const bool written = QtConcurrent::run([&] { return doc.exportDocument(kind, target, 150); }).result();
    // The window exports from a running process: the exit, which loads
    // the whole font set-up, is no part of an export.
    std::fflush(stdout);
    _exit(written ? 0 : 1);
}

// Prints "page ms rssKb" per page to standard output.
int childScanned(const QString &file, const QString &out, int dpi)
{
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    const int pages = std::min(doc.pageCount(), 50);
    ScannedPdfExportOptions options;
    options.dpi = dpi;
    QPdfWriter writer(out);
    writer.setResolution(dpi);
    auto geometry = [&](int page) {
        const QSizeF size = doc.pageSize(page);
        writer.setPageSize(QPageSize(QSizeF(size.width() / 72 * 25.4, size.height() / 72 * 25.4),
            QPageSize::Millimeter, QString(), QPageSize::FuzzyMatch));
        writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
    };
    geometry(0);
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        QElapsedTimer t;
        t.start();
        const QImage picture
            = applyScannedPdfEffect(doc.renderPage(i, dpi / 72.0, 0), options, i, false);
        if (picture.isNull())
            return 1;
        painter.drawImage(QRect(0, 0, writer.width(), writer.height()), picture);
        std::printf("%d %lld %ld\n", i + 1, t.elapsed(), residentKb());
        if (i + 1 < pages) {
            geometry(i + 1);
            writer.newPage();
        }
    }
    return 0;
}

int childPrint(const QString &file, const QString &target, int dpi)
{
    QElapsedTimer clock;
    clock.start();
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    // "file:PATH" prints to a PDF file: the same drawing without a
    // scheduler, for profiling; "draw:QUEUE" draws the pages for the queue
    // where the saved file could have been handed over.
    const bool toFile = target.startsWith(QLatin1String("file:"));
    const bool draw = target.startsWith(QLatin1String("draw:"));
    const QString queue = draw ? target.mid(5) : target;
    // Set up as the window sets up its printer.
    QPrinter printer(QPrinter::HighResolution);
    if (!toFile)
        printer.setPrinterName(queue);
    if (toFile) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(target.mid(5));
    }
    PrintSettings settings;
    settings.dpi = dpi;
    applyPrintSettings(printer, settings);
    QList<int> pages;
    for (int i = 0; i < std::min(doc.pageCount(), 20); ++i)
        pages << i;
    // The process's resident memory before the first page, so the peak can
    // be set against the bands it draws.
    const long baseKb = residentKb();
    const qint64 setUpMs = clock.elapsed();
    const QueueHandOver job
        = draw ? QueueHandOver() : queueHandOverFor(printer, settings, pages, file);
    const PrintOutcome outcome = job.isEmpty()
        ? printPages(doc, printer, pages, settings, {})
        : handOverToQueue(job, int(pages.size()), QFileInfo(file).fileName());
    // From the document open to the job spooled or drawn: the process's
    // start and the platform's set-up are outside it.
    std::printf("%s in %lld ms (printer set up in %lld), base-kb %ld peak-kb %ld above-base-kb %ld\n",
        outcome.handedOver ? "file handed over" : "pages drawn", clock.elapsed(), setUpMs, baseKb,
        peakKb(), peakKb() - baseKb);
    // The window prints from a running process: the exit, which loads the
    // whole font set-up, is no part of printing.
    std::fflush(stdout);
    _exit(outcome.printed == pages.size() ? 0 : 1);
}

QByteArray runForOutput(const QStringList &args)
{
    QProcess p;
    p.start(QCoreApplication::applicationFilePath(), args);
    p.waitForFinished(-1);
    return p.readAllStandardOutput();
}

void compare(const char *title, const QString &us, const QStringList &ourArgs, const QString &peer,
    const QString &peerProgram, const QStringList &peerArgs, int rounds, int units)
{
    std::vector<bench::Contender> contenders {
        { us, QCoreApplication::applicationFilePath(), ourArgs, {}, {} },
        { peer, peerProgram, peerArgs, {}, {} },
    };
    bench::runRounds(contenders, rounds);
    std::printf("\n== %s\n", title);
    bench::printRounds(contenders, units, "pages");
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // As the program sets it: long text exports use the page-search helpers.
    app.setProperty("qorlSearchWorkerProgram",
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorl-pagesearch")));
    const QStringList args = app.arguments();
    if (args.size() >= 5 && args[1] == QLatin1String("--child")) {
        if (args[2] == QLatin1String("scanned") && args.size() == 6)
            return childScanned(args[3], args[4], args[5].toInt());
        if (args[2] == QLatin1String("print") && args.size() == 6)
            return childPrint(args[3], args[4], args[5].toInt());
        return childExport(args[2], args[3], args[4]);
    }
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qorl-bench-export FILE.pdf [rounds] [--printer QUEUE]\n");
        return 2;
    }
    const QString file = QFileInfo(args[1]).absoluteFilePath();
    const int rounds = args.size() > 2 && !args[2].startsWith(QLatin1String("--"))
        ? std::max(1, args[2].toInt())
        : 3;
    const int printerAt = args.indexOf(QStringLiteral("--printer"));
    const QString queue = printerAt > 0 ? args.value(printerAt + 1) : QString();
    const int onlyAt = args.indexOf(QStringLiteral("--only"));
    const QStringList only
        = onlyAt > 0 ? args.value(onlyAt + 1).split(QLatin1Char(',')) : QStringList();
    const auto wanted = [&only](const char *part) {
        return only.isEmpty() || only.contains(QLatin1String(part));
    };
    PdfDocument doc;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(doc.lastError()));
        return 1;
    }
    const int pages = doc.pageCount();
    doc.close();
    QTemporaryDir out;
    std::printf("document: %s (%d pages, %d paired round(s))\n", qPrintable(file), pages, rounds);

    if (wanted("png"))
        compare("PNG at 150 dpi", "qorl", { "--child", "png", file, out.path() }, "pdftoppm",
            "pdftoppm", { "-r", "150", "-png", file, out.filePath("peer") }, rounds, pages);
    if (wanted("jpg"))
        compare("JPEG at 150 dpi", "qorl", { "--child", "jpg", file, out.path() }, "pdftoppm",
            "pdftoppm", { "-r", "150", "-jpeg", file, out.filePath("peer") }, rounds, pages);
    if (wanted("txt"))
        compare("text", "qorl", { "--child", "txt", file, out.path() }, "pdftotext", "pdftotext",
            { file, out.filePath("peer.txt") }, rounds, pages);

    // The scanned look on the first 50 pages: the render share is what
    // pdftoppm needs for the same pages at the same resolution.
    if (wanted("scanned")) {
        const QString fifty = QString::number(std::min(pages, 50));
        compare("scanned look at 200 dpi (first 50 pages)", "qorl",
            { "--child", "scanned", file, out.filePath("scanned.pdf"), "200" }, "pdftoppm render",
            "pdftoppm", { "-r", "200", "-l", fifty, file, out.filePath("render") }, 1,
            std::min(pages, 50));
        const QList<QByteArray> rows
            = runForOutput({ "--child", "scanned", file, out.filePath("scanned.pdf"), "200" })
                  .split('\n');
        std::printf("page  ms  rss-kb (flat resident memory means one page at a time)\n");
        for (const QByteArray &row : rows)
            if (!row.isEmpty())
                std::printf("  %s\n", row.constData());
    }

    if (!queue.isEmpty() && wanted("print")) {
        // As the window prints an unchanged document, then with every page
        // drawn here (a changed document, comments left out, a scale the
        // queue cannot take), that once: it takes seconds.
        for (const QString &how : { queue, QStringLiteral("draw:") + queue })
            for (const char *dpi : { "300", "600" }) {
                compare(
                    qPrintable(QStringLiteral("printing 20 pages at %1 dpi to %2").arg(dpi, how)),
                    "qorl", { "--child", "print", file, how, dpi }, "lp", "lp",
                    { "-d", queue, "-P", "1-20", file }, how == queue ? rounds : 1,
                    std::min(pages, 20));
                std::printf(
                    "  ours: %s", runForOutput({ "--child", "print", file, how, dpi }).constData());
            }
        std::printf(
            "(one band is at most 16 MB; goal: peak under two bands above the process's base)\n");
    } else {
        std::printf("\nprinting: skipped (give --printer QUEUE, e.g. a private cupsd queue)\n");
    }
    return 0;
}
