// Painting edited blocks. A generated page of 300 text lines is read into
// one block per line and given to the page view in edit mode; 200 of them
// are edited. Measured, with the line-font memo on and off: one repaint of
// the view (the page picture, the erasers under the edited lines and their
// previews, the outlines) at zoom 1 and 4, and hovering over the 300 blocks
// (finding the block under the pointer from each block's drawn text box).
// No peer figure: a repaint here draws a cached page picture, which no
// outside tool does; what a whole page render costs beside other tools is
// qorl-bench-render's and qorl-bench-view's business.
// Usage: qorl-bench-blockpaint [FRAMES]

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"
#include "tools/bench/viewsettle.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"
#include "view/pdfview.h"
#include "view/rendercache.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QWindow>
#include <algorithm>
#include <cstdio>

namespace {

const char *kGenerator = R"(
import sys
from reportlab.pdfgen import canvas
words = ("lorem ipsum dolor sit amet consectetur adipiscing elit sed do eiusmod tempor "
         "incididunt ut labore et dolore magna aliqua").split()
c = canvas.Canvas(sys.argv[1], pagesize=(842, 1190))
for col in range(3):
    for line in range(100):
        n = col * 100 + line
        text = " ".join(words[(n + k) % len(words)] for k in range(6))
        x, y = 40 + col * 270, 1140 - line * 11
        if n % 5 == 0:
            c.setFont("Helvetica-Bold", 8)
            c.drawString(x, y, "Item %d" % n)
            c.setFont("Helvetica", 8)
            c.drawString(x + 40, y, text)
        else:
            c.setFont("Times-Roman" if col == 1 else "Helvetica", 8)
            c.drawString(x, y, text)
c.showPage()
c.save()
)";

bool generate(const QString &path)
{
    // The system's interpreter has reportlab (as the test fixtures use it).
    const QString python = QFile::exists(QStringLiteral("/usr/bin/python3"))
        ? QStringLiteral("/usr/bin/python3")
        : QStringLiteral("python3");
    QProcess p;
    p.start(python, { QStringLiteral("-c"), QString::fromLatin1(kGenerator), path });
    return p.waitForFinished(120000) && p.exitCode() == 0;
}

double percentile(std::vector<double> values, double q)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[std::min(values.size() - 1, size_t(q * double(values.size() - 1) + 0.5))];
}

bool settle(PdfView &view)
{
    return bench::settleView(view, 120000);
}

struct Figures {
    double p50 = 0, p95 = 0, first = 0;
};

// Whole repaints of the view's viewport in edit mode: background, page
// picture, the block layers with the erasers and previews of the edited
// lines, and the overlays.
Figures timeFrames(PdfView &view, int frames)
{
    LineFontMemo::clear();
    BlockPreviewMemo::clear();
    Figures f;
    QElapsedTimer t;
    t.start();
    view.viewport()->repaint();
    f.first = t.nsecsElapsed() / 1e6;
    for (int i = 0; i < 2; ++i)
        view.viewport()->repaint();
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        t.restart();
        view.viewport()->repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    f.p50 = percentile(times, 0.5);
    f.p95 = percentile(times, 0.95);
    return f;
}

// Finding the block under the pointer, down the middle column and back, a
// line every step (each block's screen rectangle grows over its edited text
// as drawn in its line fonts).
Figures timeHover(const PdfView &view, int moves, int *found)
{
    LineFontMemo::clear();
    const QRect page = view.viewportRectForPageTopRect(0, QRectF(0, 0, 842, 1190));
    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < moves + 2; ++i) {
        const QPointF point(page.left() + 420 * view.zoom,
            page.top() + (60 + (i * 7) % (view.viewport()->height() - 80)));
        t.restart();
        *found += view.hoveredOcrBlock(point) >= 0;
        if (i >= 2)
            times.push_back(t.nsecsElapsed() / 1e6);
    }
    Figures f;
    f.p50 = percentile(times, 0.5);
    f.p95 = percentile(times, 0.95);
    return f;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int frames
        = std::max(5, app.arguments().value(1).toInt() > 0 ? app.arguments().value(1).toInt() : 40);

    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("lines.pdf"));
    if (!generate(file)) {
        std::fprintf(stderr, "cannot generate the page (python3 with reportlab)\n");
        return 1;
    }
    // The view renders only documents it can hold a share of.
    const auto shared = std::make_shared<PdfDocument>();
    PdfDocument &doc = *shared;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open the generated page\n");
        return 1;
    }
    std::vector<TextBlock> blocks = doc.extractText(0); // one block per line
    int editedCount = 0;
    for (TextBlock &block : blocks) {
        if (editedCount >= 200 || block.lines.empty())
            continue;
        ++editedCount;
        // Half retyped, half only marked edited (native spans still drawn).
        if (editedCount % 2)
            block.text += QStringLiteral(" edited");
        block.edited = true;
    }
    std::printf("page: %zu blocks, %d edited lines\n", blocks.size(), editedCount);

    PdfView view;
    view.resize(1500, 920);
    view.show();
    // Painting starts once the window is on the (offscreen) screen.
    QElapsedTimer exposing;
    exposing.start();
    while (!(view.windowHandle() && view.windowHandle()->isExposed())
        && exposing.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    view.setDocument(&doc);
    view.setEditMode(true);
    view.setOcrBlocks(blocks, 0, true);

    for (double zoom : { 1.0, 4.0 }) {
        view.setZoom(zoom);
        view.verticalScrollBar()->setValue(zoom > 1 ? view.verticalScrollBar()->maximum() / 3 : 0);
        view.horizontalScrollBar()->setValue(
            zoom > 1 ? view.horizontalScrollBar()->maximum() / 3 : 0);
        const quint64 paintsBefore = view.renderStats().paints;
        if (!settle(view) || view.renderStats().paints == paintsBefore) {
            std::fprintf(stderr, "the page was not painted at zoom %.0f\n", zoom);
            return 1;
        }
        LineFontMemo::setEnabled(true);
        const Figures on = timeFrames(view, frames);
        LineFontMemo::setEnabled(false);
        const Figures off = timeFrames(view, std::max(5, frames / 4));
        LineFontMemo::setEnabled(true);

        std::printf("paint zoom %.0f: memo p50 %.2f ms p95 %.2f ms (first frame %.1f ms); "
                    "no memo p50 %.2f ms p95 %.2f ms; memo speed-up %.1fx\n",
            zoom, on.p50, on.p95, on.first, off.p50, off.p95, off.p50 / std::max(on.p50, 1e-6));
        if (zoom == 1)
            std::printf("  goal at zoom 1: p50 <= 16 ms: %s\n", on.p50 <= 16 ? "met" : "NOT met");
    }

    view.setZoom(1);
    view.verticalScrollBar()->setValue(0);
    view.horizontalScrollBar()->setValue(0);
    settle(view);
    int found = 0;
    LineFontMemo::setEnabled(true);
    const Figures hoverOn = timeHover(view, 200, &found);
    LineFontMemo::setEnabled(false);
    const Figures hoverOff = timeHover(view, 40, &found);
    LineFontMemo::setEnabled(true);
    std::printf("hover over %zu blocks (zoom 1, %d hits): memo p50 %.3f ms p95 %.3f ms; no memo "
                "p50 %.2f ms p95 %.2f ms\n",
        blocks.size(), found, hoverOn.p50, hoverOn.p95, hoverOff.p50, hoverOff.p95);
    return 0;
}
