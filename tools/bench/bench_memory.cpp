// Resident memory of the window while reading a long document, offscreen:
// after paging through 10 pages and through 1,000 (thumbnail panel shown and
// following the page), and at 100 % beside 800 % while scrolling down a page
// and across its width. Goals: 1,000 pages at most 1.5 times 10 pages, 800 %
// at most 2 times 100 %.
// Usage: qorl-bench-memory [FILE.pdf]   (without a file a 1,000-page text
// document is generated with reportlab)

#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"
#include "platform/sysmemory/sysmemory.h"
#include "tools/bench/benchwindow.h"
#include "tools/bench/viewsettle.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTest>
#include <cstdio>
#include <malloc.h>

namespace {

// Heap the allocator holds free is returned first: what stays is in use or
// fragmented, not merely cached by malloc.
double residentMegabytes()
{
    malloc_trim(0);
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

// Paints until the view and the thumbnail panel render nothing more.
void settle(MainWindow &window)
{
    bench::settleView(*window.view, [&window] { return window.chrome().thumbnailPanel->isRendering(); });
}

// PageDown until the current page is `target` (or the end).
void pageTo(MainWindow &window, int target)
{
    PdfView &view = *window.view;
    while (view.currentPage < target) {
        const int before = view.verticalScrollBar()->value();
        QTest::keyClick(&view, Qt::Key_PageDown);
        settle(window);
        if (view.verticalScrollBar()->value() == before)
            break;
    }
}

// Scrolls a screen at a time down `screens` screens, and across the page's
// width at each.
void scrollAround(MainWindow &window, int screens)
{
    PdfView &view = *window.view;
    QScrollBar *v = view.verticalScrollBar();
    QScrollBar *h = view.horizontalScrollBar();
    for (int i = 0; i < screens; ++i) {
        for (int x = 0; x <= h->maximum(); x += h->pageStep()) {
            h->setValue(x);
            settle(window);
        }
        h->setValue(0);
        v->setValue(v->value() + v->pageStep());
        settle(window);
    }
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
    QCoreApplication::setApplicationName(QStringLiteral("qorl-bench-memory"));
    app.setProperty("qorlShellDialogMode", true); // no update check, no stored window state

    QTemporaryDir dir;
    const QString file = bench::documentOrGenerated(app.arguments().value(1), dir);
    if (file.isEmpty())
        return 1;

    MainWindow window;
    bench::showBenchWindow(window);
    if (!window.openFile(file))
        return 1;
    PdfView &view = *window.view;
    const int pages = window.currentDocument->pageCount();
    view.setZoom(1.0);
    settle(window);
    const double opened = residentMegabytes();

    pageTo(window, 10);
    const double afterTen = residentMegabytes();
    pageTo(window, std::min(pages - 1, 1000));
    const double afterThousand = residentMegabytes();
    const int reached = view.currentPage;
    const qint64 thumbnailBytes = window.chrome().thumbnailPanel->keptBytes();

    // 100 % against 800 % over the same stretch of one page.
    view.setCurrentPage(reached / 2);
    view.setZoom(1.0);
    settle(window);
    scrollAround(window, 3);
    const double atOne = residentMegabytes();
    const qint64 cacheAtOne = view.cachedPictureBytes();
    view.setCurrentPage(reached / 2);
    view.setZoom(8.0);
    settle(window);
    scrollAround(window, 12);
    const double atEight = residentMegabytes();
    const qint64 cacheAtEight = view.cachedPictureBytes();

    std::printf("document: %s (%d pages), window 1500x920, offscreen\n", qPrintable(file), pages);
    std::printf("resident after opening      : %7.1f MB\n", opened);
    std::printf("resident after 10 pages     : %7.1f MB\n", afterTen);
    std::printf("resident after %4d pages   : %7.1f MB   ratio to 10 pages = %.2f   goal <= 1.5\n",
        reached + 1, afterThousand, afterThousand / afterTen);
    std::printf("  (thumbnails kept %.1f MB)\n", thumbnailBytes / 1048576.0);
    std::printf("resident at 100 %%           : %7.1f MB   (page pictures %.1f MB)\n", atOne,
        cacheAtOne / 1048576.0);
    std::printf("resident at 800 %%           : %7.1f MB   (page pictures %.1f MB)   ratio to "
                "100 %% = %.2f   goal <= 2\n",
        atEight, cacheAtEight / 1048576.0, atEight / atOne);
    return 0;
}
