// The page view on a long text document, offscreen: time from openFile to
// the first page painted (in the window, against its own goal), renders per
// page while scrolling 200 pages and paint time p50/p95; then like with
// like, whole processes that open the file and write page 1 at 72 dpi as a
// PNG: ours (qorl-devtool render) beside pdftoppm and mutool in the same
// run; then the paint time at the same place of a 10-page and a 5,000-page
// document, which should not differ. Start to first page on screen, whole
// processes beside the viewers, is qorl-bench-launch.
// Usage: qorl-bench-view [FILE.pdf]   (without a file a 1,000-page text
// document is generated with reportlab)

#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"
#include "platform/sysmemory/sysmemory.h"
#include "tools/bench/benchwindow.h"
#include "tools/bench/peertiming.h"
#include "view/pdfview.h"
#include "view/rendercache.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t i = std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5));
    return values[i];
}

// Repaints until no render is running after a paint; returns each paint's
// time in milliseconds.
std::vector<double> paintUntilSettled(PdfView &view)
{
    std::vector<double> times;
    QElapsedTimer wall;
    wall.start();
    for (;;) {
        QElapsedTimer t;
        t.start();
        view.viewport()->repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
        if (view.rendersRunning() == 0 || wall.elapsed() > 60000)
            return times;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
    }
}

double medianPeer(const QString &program, const QStringList &args, int runs)
{
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const double s = bench::timePeer(program, args);
        if (s < 0)
            return -1;
        times.push_back(s * 1000);
    }
    return percentile(times, 0.5);
}

// Paint time (p50, ms) with the view scrolled to the middle of the document.
double middlePaintMs(MainWindow &window, const QString &path)
{
    if (!window.openFile(path))
        return -1;
    PdfView &view = *window.view;
    view.verticalScrollBar()->setValue(view.verticalScrollBar()->maximum() / 2);
    paintUntilSettled(view);
    std::vector<double> times;
    for (int i = 0; i < 60; ++i) {
        QElapsedTimer t;
        t.start();
        view.viewport()->repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    window.closeDocumentAt(window.activeDocumentIndex);
    return percentile(times, 0.5);
}

} // namespace

int main(int argc, char **argv)
{
    // As the program does at its start.
    SystemMemory::useFewAllocatorArenas();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qorl-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-bench-view"));
    app.setProperty("qorlShellDialogMode", true); // no update check, no stored window state

    QTemporaryDir dir;
    QString file = app.arguments().value(1);
    file = bench::documentOrGenerated(file, dir);
    if (file.isEmpty())
        return 1;

    MainWindow window;
    bench::showBenchWindow(window);
    PdfView &view = *window.view;

    // Open to first page painted.
    QElapsedTimer t;
    t.start();
    if (!window.openFile(file))
        return 1;
    const double openMs = t.nsecsElapsed() / 1e6;
    while (view.renderStats().picturesPainted == 0 && t.elapsed() < 60000)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    const double firstPaintMs = t.nsecsElapsed() / 1e6;
    const int pages = window.currentDocument->pageCount();

    // The same again with the engine warm: the tab closed and opened anew.
    std::vector<double> warmFirstPaints;
    for (int round = 0; round < 5; ++round) {
        window.closeDocumentAt(window.activeDocumentIndex);
        QCoreApplication::processEvents();
        const quint64 paintedBefore = view.renderStats().picturesPainted;
        QElapsedTimer again;
        again.start();
        if (!window.openFile(file))
            return 1;
        while (view.renderStats().picturesPainted == paintedBefore && again.elapsed() < 60000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        warmFirstPaints.push_back(again.nsecsElapsed() / 1e6);
    }

    // Scrolling 200 pages, half a viewport per step.
    paintUntilSettled(view);
    const quint64 startedBefore = view.renderStats().started;
    const QHash<int, int> perPageBefore = view.renderStats().startedPerPage;
    std::vector<double> paints;
    const int step = std::max(1, view.viewport()->height() / 2);
    const int target = std::min(pages - 1, 200);
    QSet<int> shown;
    while (view.currentPage < target) {
        QScrollBar *bar = view.verticalScrollBar();
        if (bar->value() >= bar->maximum())
            break;
        bar->setValue(bar->value() + step);
        const std::vector<double> times = paintUntilSettled(view);
        paints.insert(paints.end(), times.begin(), times.end());
        for (int p : view.visiblePages())
            shown.insert(p);
    }
    const quint64 renders = view.renderStats().started - startedBefore;
    int newlyShown = 0;
    for (int p : shown)
        newlyShown += perPageBefore.contains(p) ? 0 : 1;
    const double rendersPerPage = newlyShown ? double(renders) / newlyShown : 0;
    const int reached = view.currentPage;
    window.closeDocumentAt(window.activeDocumentIndex);

    // Where the first paint's time goes: opening and one render of page 1
    // again, alone (the engine's fonts are loaded by now).
    PdfDocument alone;
    QElapsedTimer part;
    part.start();
    alone.open(file);
    const double openAloneMs = part.nsecsElapsed() / 1e6;
    part.restart();
    alone.renderPageLayer(0, 1.0, 0, PdfRenderLayer::AllContent, false);
    const double renderAloneMs = part.nsecsElapsed() / 1e6;

    // Page 1 at 72 dpi written as a PNG, whole processes: ours through the
    // probe, and the peers.
    const QString out = dir.filePath(QStringLiteral("peer"));
    const QString devtool
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorl-devtool"));
    const double ours = medianPeer(devtool,
        { QStringLiteral("render"), file, QStringLiteral("1"), QStringLiteral("72"),
            out + QStringLiteral("-ours.png") },
        5);
    const double poppler = medianPeer(QStringLiteral("pdftoppm"),
        { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QStringLiteral("1"),
            QStringLiteral("-r"), QStringLiteral("72"), QStringLiteral("-png"), file, out },
        5);
    const double mupdf = medianPeer(QStringLiteral("mutool"),
        { QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"), QStringLiteral("72"),
            QStringLiteral("-o"), out + QStringLiteral("-mutool.png"), file, QStringLiteral("1") },
        5);

    // Paint time against the document's length.
    const QString ten = dir.filePath(QStringLiteral("ten.pdf"));
    const QString many = dir.filePath(QStringLiteral("many.pdf"));
    double paintTen = -1, paintMany = -1;
    if (bench::generateTextDocument(ten, 10)) {
        QStringList qpdfArgs { QStringLiteral("--empty"), QStringLiteral("--pages") };
        for (int i = 0; i < 5; ++i)
            qpdfArgs << file;
        qpdfArgs << QStringLiteral("--") << many;
        QProcess qpdf;
        qpdf.start(QStringLiteral("qpdf"), qpdfArgs);
        const bool made = qpdf.waitForFinished(600000) && qpdf.exitCode() == 0;
        paintTen = middlePaintMs(window, ten);
        if (made)
            paintMany = middlePaintMs(window, many);
    }

    std::printf("document: %s (%d pages), window 1500x920, offscreen\n", qPrintable(file), pages);
    std::printf("openFile returned          : %8.1f ms\n", openMs);
    std::printf("first page painted         : %8.1f ms   goal <= 100 ms\n", firstPaintMs);
    std::printf("first page painted, warm   : %8.1f ms   (median of %zu reopenings)\n",
        percentile(warmFirstPaints, 0.5), warmFirstPaints.size());
    std::printf("  (alone, warm: open %.1f ms, render of page 1 at zoom 1 %.1f ms)\n", openAloneMs,
        renderAloneMs);
    std::printf("page 1 at 72 dpi to PNG, whole process:\n");
    if (ours > 0)
        std::printf("  qorl-devtool render       : %8.1f ms\n", ours);
    if (poppler > 0)
        std::printf("  pdftoppm -png             : %8.1f ms   ratio ours/pdftoppm = %.2f\n", poppler,
            ours > 0 ? ours / poppler : 0.0);
    if (mupdf > 0)
        std::printf("  mutool draw               : %8.1f ms   ratio ours/mutool = %.2f\n", mupdf,
            ours > 0 ? ours / mupdf : 0.0);
    std::printf("renders per page scrolling : %8.3f     (%llu renders, %d pages newly shown, "
                "to page %d) goal <= 1.1\n",
        rendersPerPage, static_cast<unsigned long long>(renders), newlyShown, reached);
    std::printf(
        "paint p50 / p95            : %8.2f / %.2f ms over %zu paints   goal p95 <= 16 ms\n",
        percentile(paints, 0.5), percentile(paints, 0.95), paints.size());
    std::printf("paint p50, 10 vs 5,000 pg  : %8.2f / %.2f ms\n", paintTen, paintMany);
    return 0;
}
