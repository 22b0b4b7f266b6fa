// Workbooks without a converter: a 20,000 × 15 styled sheet with two charts.
// Loading as a whole process beside a read-only openpyxl load (when
// installed); one viewport of the preview painted at 30 scroll positions
// (p95); the pages built and written as a PDF beside soffice's own PDF of the
// same file, with the peak memory the pages add, in page pictures.
// Usage: qorl-bench-xlsx [rounds]
//        qorl-bench-xlsx --load FILE | --pages FILE OUT.pdf   (our side of one round)
//        qorl-bench-xlsx --paint FILE ROUNDS                  (the viewport paints alone, for profiling)

#include "import/xlsximportdialog.h"
#include "import/xlsxpreviewwidget.h"
#include "import/xlsxreader.h"
#include "tools/bench/peertiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Peak resident memory of this process so far, in MiB.
double peakMiB()
{
    // VmHWM is the kernel's high-water mark for resident memory, in kB, and it never falls when
    // memory is freed. A line "VmHWM: 204800 kB" gives 200.0. An unreadable file or a missing line
    // gives -1.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    // Files under /proc report a size of zero, so the text is read whole and split instead of
    // being read until a known end.
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Resident memory at this moment, in MiB, read from VmRSS. Unlike the peak it can fall again, so
// two readings around a step show what that step added.
double currentMiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    return -1;
}

// Callers must check that `seconds` is not empty first, because the median of no values is -1. The
// ratios are paired by round, and our own row shows 1.00.
void printRow(const bench::Contender &c)
{
    std::printf("  %-28s median %7.3f s", qPrintable(c.name), bench::median(c.seconds));
    if (!c.ratios.empty())
        std::printf("   ratio to ours %.2f", bench::median(c.ratios));
    std::printf("\n");
}

// One viewport of the preview painted at 30 scroll positions, `rounds`
// times; milliseconds per paint.
std::vector<double> paintViewports(const QString &file, int rounds)
{
    // The dialog owns the preview, so it has to stay alive for the whole loop.
    XlsxImportDialog dialog(file);
    dialog.resize(820, 660);
    dialog.show();
    XlsxPreviewWidget *preview = dialog.preview();
    std::vector<double> ms;
    QImage target(780, 500, QImage::Format_ARGB32_Premultiplied);
    for (int r = 0; r < rounds; ++r) {
        for (int i = 0; i < 30; ++i) {
            // Spreads 30 positions from the very top to the very bottom: a preview 15,000 high
            // steps by 500, from 0 to 14,500. One shorter than 500 gives a negative y, which the
            // next line clamps to 0.
            const int y = int(qint64(preview->height() - 500) * i / 29);
            const QRect area(0, std::max(0, y), std::min(780, preview->width()), 500);
            QElapsedTimer t;
            t.start();
            // Renders synchronously into the image's top left corner, so the timer covers the
            // complete paint of this area.
            preview->render(&target, QPoint(), QRegion(area));
            ms.push_back(t.nsecsElapsed() / 1e6);
        }
    }
    return ms;
}

}  // namespace

int main(int argc, char **argv)
{
    // Has to be set before the application object exists, since the platform plugin is chosen
    // there. Child processes inherit it.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // The modes below are what the benchmark starts itself with. A round counts only if the exit
    // code is 0, so a workbook without sheets is reported as a failure.
    if (args.value(0) == QLatin1String("--load")) {
        const XlsxWorkbook book = readXlsxWorkbook(args.value(1));
        return book.sheets.isEmpty() ? 1 : 0;
    }
    if (args.value(0) == QLatin1String("--pages")) {
        XlsxImportDialog dialog(args.value(1));
        // Taken after the dialog has been constructed and before any page is written, so the peak
        // can be compared with it.
        const double before = currentMiB();
        const auto result = dialog.writePdf(args.value(2));
        std::fprintf(stderr, "%d pages, model %.0f MiB, peak %.0f MiB\n", result.pages, before, peakMiB());
        return result.ok ? 0 : 1;
    }
    if (args.value(0) == QLatin1String("--paint")) {
        // At least one round runs, so there are at least 30 samples and the indexing below stays
        // in range.
        std::vector<double> ms = paintViewports(args.value(1), std::max(1, args.value(2).toInt()));
        std::sort(ms.begin(), ms.end());
        // The p95 index is rounded down: 30 samples give 29 × 0.95 = 27.55, so ms[27]. The median
        // is the upper middle one, ms[15].
        std::printf("median %.2f ms, p95 %.2f ms\n", ms[ms.size() / 2], ms[size_t(double(ms.size() - 1) * 0.95)]);
        return 0;
    }
    // A missing, non-numeric or non-positive argument gives 3 rounds.
    const int rounds = std::max(1, args.value(0).toInt() > 0 ? args.value(0).toInt() : 3);
    // Debian's interpreter, where the system's packages (openpyxl) are found.
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                              : QStringLiteral("python3");
    QTemporaryDir dir;
    const QString script = QStringLiteral(QORL_SOURCE_DIR "/tests/import/make_workbooks.py");
    if (QProcess::execute(python, { script, dir.path(), QStringLiteral("--bench") }) != 0) {
        std::fprintf(stderr, "cannot make the workbook\n");
        return 1;
    }
    const QString file = dir.filePath(QStringLiteral("bench.xlsx"));
    const QString self = QCoreApplication::applicationFilePath();

    std::printf("Load, whole process (%d rounds):\n", rounds);
    // Ours must stay first, because runRounds divides by the first contender's time. The read-only
    // openpyxl workbook is lazy, so the script walks every row to make it parse the cells.
    std::vector<bench::Contender> load{
        { QStringLiteral("ours"), self, { QStringLiteral("--load"), file }, {}, {} },
        { QStringLiteral("openpyxl read-only"), python,
          { QStringLiteral("-c"),
            QStringLiteral("import sys, openpyxl\nwb = openpyxl.load_workbook(sys.argv[1], read_only=True)\n"
                           "for ws in wb: list(ws.iter_rows(values_only=True))"),
            file },
          {}, {} },
    };
    bench::runRounds(load, rounds);
    for (const auto &c : load) {
        if (c.seconds.empty())
            std::printf("  %-28s did not run (not installed?)\n", qPrintable(c.name));
        else
            printRow(c);
    }
    {
        // The difference to this reading is what the workbook adds. The block ends its lifetime
        // before the paint test starts.
        const double base = currentMiB();
        const XlsxWorkbook book = readXlsxWorkbook(file);
        std::printf("  model in memory: %.0f MiB (peak %.0f MiB)\n", currentMiB() - base, peakMiB());
    }

    std::printf("Preview viewport paint (780 × 500, 30 positions × %d):\n", rounds);
    {
        std::vector<double> ms = paintViewports(file, rounds);
        std::sort(ms.begin(), ms.end());
        std::printf("  median %.2f ms, p95 %.2f ms (goal 16 ms)\n", ms[ms.size() / 2],
                    ms[size_t(double(ms.size() - 1) * 0.95)]);
    }

    std::printf("Pages written as PDF, whole process (%d rounds):\n", rounds);
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    // Without soffice the program path is empty, timePeer returns -1 and the row says it did not
    // run. Its profile lies in the temporary folder, apart from the user's own, and is reused from
    // the second round on.
    std::vector<bench::Contender> pages{
        { QStringLiteral("ours"), self, { QStringLiteral("--pages"), file, dir.filePath(QStringLiteral("ours.pdf")) }, {}, {} },
        { QStringLiteral("soffice --convert-to pdf"), soffice,
          { QStringLiteral("--headless"), QStringLiteral("-env:UserInstallation=file://") + dir.filePath(QStringLiteral("lo")),
            QStringLiteral("--convert-to"), QStringLiteral("pdf"), QStringLiteral("--outdir"), dir.filePath(QStringLiteral("lo-out")), file },
          {}, {} },
    };
    bench::runRounds(pages, rounds);
    for (const auto &c : pages) {
        if (c.seconds.empty())
            std::printf("  %-28s did not run\n", qPrintable(c.name));
        else
            printRow(c);
    }
    // One more untimed run, because the timed ones discard the error output that carries the
    // memory figures.
    QProcess once;
    once.start(self, { QStringLiteral("--pages"), file, dir.filePath(QStringLiteral("ours.pdf")) });
    once.waitForFinished(-1);
    // The last line: the toolkit may warn before it.
    const QString memory = QString::fromUtf8(once.readAllStandardError()).trimmed().split(QLatin1Char('\n')).last();
    // With a model of 100 MiB the goal would be a peak of at most 124.9 MiB. It is only printed:
    // the exit code does not depend on it.
    std::printf("  ours: %s (one A4 page picture is 8.3 MiB; goal: peak ≤ model + 3 pictures)\n", qPrintable(memory));
    return 0;
}
