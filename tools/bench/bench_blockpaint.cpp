// Painting edited blocks. A generated page of 300 text lines is read into
// one block per line; 200 of them are edited. Measured, with the line-font
// memo on and off: one frame of the block layers (the erasers under the
// edited lines and their previews over the page picture) at zoom 1 and 4,
// and hovering over the 300 blocks (finding the block under the pointer
// from each block's drawn text box). Beside it pdftoppm draws the same page
// at the same scale, as the reference for what one page picture costs.
// Usage: qorl-bench-blockpaint [FRAMES]

#include "pdf/pdfdocument.h"
#include "text/blocktext.h"
#include "tools/bench/peertiming.h"
#include "view/editing/blockerasing.h"
#include "view/editing/editedblocks.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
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

struct Scene {
    std::vector<TextBlock> blocks;
    std::vector<EditedBlockState> states;
    double pageHeight = 0;
};

// One frame of the edit-mode block layers over the page picture, as the view
// paints them: the page, the erasers under every edited block, then the
// previews of the edited blocks on screen.
void paintFrame(QImage &viewport, const QImage &picture, const Scene &scene, double zoom,
    QPoint scroll, BlockPaintMemo &memo)
{
    QPainter painter(&viewport);
    const QRect pageRect(QPoint(20, 20) - scroll, picture.size());
    painter.fillRect(viewport.rect(), QColor(229, 235, 241));
    painter.drawImage(pageRect.topLeft(), picture);
    const EditedBlockPage page { { zoom, scene.pageHeight, pageRect.topLeft() }, picture,
        pageRect };
    clearEditedBlockPlaces(painter, scene.blocks, scene.states, -1, false, page, memo);
    const QRectF visible(viewport.rect());
    for (size_t k = 0; k < scene.blocks.size(); ++k) {
        const QRectF rect = page.mapping.toScreen(scene.blocks[k].rect);
        if (rect.intersects(visible))
            drawEditedBlockContent(
                painter, scene.blocks[k], scene.states[k], rect, rect, zoom, false, nullptr);
    }
}

// The block under a point, topmost first, from each block's drawn text box
// (the line fonts and the ink of the current text, as hit tests measure it).
int hoveredBlock(const Scene &scene, const BlockPageMapping &mapping, double zoom, QPointF point)
{
    for (int k = int(scene.blocks.size()) - 1; k >= 0; --k) {
        const TextBlock &block = scene.blocks[size_t(k)];
        QRectF box = mapping.toScreen(block.rect);
        const QStringList lines = currentBlockLines(block);
        for (int i = 0; i < lines.size(); ++i) {
            const TextBlock::Line line = visualLineForIndex(block, i);
            const QFont font = lineRenderFont(line, block, zoom, lines[i], true);
            const QRectF ink = LineFontMemo::tightBoundingRect(font, lines[i]);
            box |= QRectF(box.left() + (line.rect.x() - block.rect.x()) * zoom,
                box.top() + (block.rect.bottom() - line.rect.bottom()) * zoom, ink.width(),
                ink.height());
        }
        if (box.adjusted(-3, -3, 3, 3).contains(point))
            return k;
    }
    return -1;
}

struct Figures {
    double p50 = 0, p95 = 0, first = 0;
};

Figures timeFrames(
    const QImage &picture, const Scene &scene, double zoom, QPoint scroll, int frames)
{
    QImage viewport(1500, 920, QImage::Format_RGB32);
    BlockPaintMemo memo;
    LineFontMemo::clear();
    BlockPreviewMemo::clear();
    Figures f;
    QElapsedTimer t;
    t.start();
    paintFrame(viewport, picture, scene, zoom, scroll, memo);
    f.first = t.nsecsElapsed() / 1e6;
    for (int i = 0; i < 2; ++i)
        paintFrame(viewport, picture, scene, zoom, scroll, memo);
    std::vector<double> times;
    for (int i = 0; i < frames; ++i) {
        t.restart();
        paintFrame(viewport, picture, scene, zoom, scroll, memo);
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    f.p50 = percentile(times, 0.5);
    f.p95 = percentile(times, 0.95);
    return f;
}

Figures timeHover(const Scene &scene, double zoom, int moves)
{
    LineFontMemo::clear();
    const BlockPageMapping mapping { zoom, scene.pageHeight, QPointF(20, 20) };
    std::vector<double> times;
    QElapsedTimer t;
    int found = 0;
    for (int i = 0; i < moves + 2; ++i) {
        // Down the middle column and back, a line every step.
        const QPointF point(20 + 420 * zoom, 20 + (60 + (i * 7) % 1100) * zoom);
        t.restart();
        found += hoveredBlock(scene, mapping, zoom, point) >= 0;
        if (i >= 2)
            times.push_back(t.nsecsElapsed() / 1e6);
    }
    Figures f;
    f.p50 = percentile(times, 0.5);
    f.p95 = percentile(times, 0.95);
    f.first = found;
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
    PdfDocument doc;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open the generated page\n");
        return 1;
    }
    Scene scene;
    scene.pageHeight = doc.pageSize(0).height();
    scene.blocks = doc.extractText(0); // one block per line, as the page was written
    int editedCount = 0;
    for (TextBlock &block : scene.blocks) {
        const bool edit = editedCount < 200 && !block.lines.empty();
        scene.states.push_back({ edit, false });
        if (!edit)
            continue;
        ++editedCount;
        // Half retyped, half only marked edited (native spans still drawn).
        if (editedCount % 2)
            block.text += QStringLiteral(" edited");
        block.edited = true;
    }
    std::printf("page: %zu blocks, %d edited lines\n", scene.blocks.size(), editedCount);

    for (double zoom : { 1.0, 4.0 }) {
        const QImage picture = doc.renderPageLayer(0, zoom, 0, PdfRenderLayer::AllContent, false);
        const QPoint scroll
            = zoom > 1 ? QPoint(picture.width() / 3, picture.height() / 3) : QPoint();
        LineFontMemo::setEnabled(true);
        const Figures on = timeFrames(picture, scene, zoom, scroll, frames);
        LineFontMemo::setEnabled(false);
        const Figures off = timeFrames(picture, scene, zoom, scroll, std::max(5, frames / 4));
        LineFontMemo::setEnabled(true);

        std::vector<double> peer;
        for (int i = 0; i < 5; ++i) {
            const double s = bench::timePeer(QStringLiteral("pdftoppm"),
                { QStringLiteral("-r"), QString::number(72 * zoom), QStringLiteral("-png"), file,
                    dir.filePath(QStringLiteral("peer")) });
            if (s >= 0)
                peer.push_back(s * 1000);
        }
        const double peerMs = bench::median(peer);
        std::printf("paint zoom %.0f: memo p50 %.2f ms p95 %.2f ms (first frame %.1f ms); "
                    "no memo p50 %.2f ms p95 %.2f ms; memo speed-up %.1fx\n",
            zoom, on.p50, on.p95, on.first, off.p50, off.p95, off.p50 / std::max(on.p50, 1e-6));
        if (peerMs > 0)
            std::printf(
                "  pdftoppm page at the same scale: %.1f ms; memo frame / pdftoppm = %.3f\n",
                peerMs, on.p50 / peerMs);
        std::printf("  goal at zoom 1: p50 <= 16 ms: %s\n",
            zoom > 1 ? "-" : (on.p50 <= 16 ? "met" : "NOT met"));
    }

    LineFontMemo::setEnabled(true);
    const Figures hoverOn = timeHover(scene, 1.0, 200);
    LineFontMemo::setEnabled(false);
    const Figures hoverOff = timeHover(scene, 1.0, 40);
    LineFontMemo::setEnabled(true);
    std::printf("hover over %zu blocks (zoom 1): memo p50 %.3f ms p95 %.3f ms; no memo p50 %.2f ms "
                "p95 %.2f ms\n",
        scene.blocks.size(), hoverOn.p50, hoverOn.p95, hoverOff.p50, hoverOff.p95);
    return 0;
}
