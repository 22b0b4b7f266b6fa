// The picture editor on a page-sized picture (2480 × 3508, A4 at 300 dpi)
// with 1, 4 and 8 layers, offscreen: a full repaint of the canvas at fit
// zoom (with the merged picture kept, and right after a change that makes
// it compose every layer again), milliseconds per brush move including the
// repaint it causes, and the memory the history holds after 100 brush
// strokes and after 100 whole-page gradients. No other editor runs beside
// it; the figures are printed against the goals.
// Usage: qorl-bench-paint [layers…]   (default: 1 4 8)

#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/painttools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

const QSize kPage(2480, 3508);
const QSize kCanvas(1280, 900);
constexpr double kRepaintGoalMs = 16;
constexpr double kMoveGoalMs = 8;

qint64 residentBytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toLongLong() * 1024;
    }
    return -1;
}

double mib(qint64 bytes)
{
    return bytes / 1048576.0;
}

// Layers with something to compose: a white page, then translucent bands
// and text-like marks, some at partial opacity.
std::unique_ptr<Document> makeDocument(int layers)
{
    auto doc = std::make_unique<Document>(kPage);
    for (int i = 1; i < layers; ++i) {
        doc->addLayer();
        QPainter painter(&doc->layers[i]->image);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromHsv(i * 40 % 360, 160, 200, 120));
        for (int y = i * 60; y < kPage.height(); y += 400)
            painter.drawRect(100 + i * 30, y, 1800, 140);
        doc->layers[i]->opacity = i % 2 ? 0.8 : 1.0;
    }
    doc->activeIndex = int(doc->layers.size()) - 1;
    return doc;
}

void send(CanvasWidget &canvas, QEvent::Type type, const QPoint &at, Qt::MouseButtons buttons)
{
    QMouseEvent event(type, QPointF(at), QPointF(canvas.mapToGlobal(at)),
        type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, Qt::NoModifier);
    QApplication::sendEvent(&canvas, &event);
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

double percentile95(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

struct Figures {
    double repaintKeptMs = 0;
    double repaintChangedMs = 0;
    double moveMedianMs = 0;
    double moveP95Ms = 0;
    qint64 strokeGrowth = 0;
    qint64 strokeHistory = 0;
    qint64 gradientGrowth = 0;
    qint64 gradientHistory = 0;
    int gradientSteps = 0;
    int fullComposes = 0; // shows that the repaints really painted
    int partialComposes = 0;
    qint64 budget = 0;
};

Figures measure(int layers)
{
    Figures f;
    auto doc = makeDocument(layers);
    CanvasWidget canvas;
    canvas.resize(kCanvas);
    canvas.setDocument(doc.get());
    canvas.show();
    // Repaints reach the screen only once the window is exposed.
    QElapsedTimer wait;
    wait.start();
    while (!(canvas.windowHandle() && canvas.windowHandle()->isExposed()) && wait.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    canvas.fitToView();
    canvas.repaint();
    f.budget = canvas.undoStack.byteBudget();

    std::vector<double> times;
    QElapsedTimer t;
    for (int i = 0; i < 30; ++i) {
        t.start();
        canvas.repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    f.repaintKeptMs = median(times);
    times.clear();
    for (int i = 0; i < 10; ++i) {
        doc->layers[0]->visible = !doc->layers[0]->visible;
        t.start();
        canvas.repaint();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    doc->layers[0]->visible = true;
    canvas.repaint();
    f.repaintChangedMs = median(times);
    f.fullComposes = canvas.mergedCache.fullComposes;

    BrushTool brush;
    canvas.tool = &brush;
    canvas.setToolSize(12);
    // A brush stroke across the page in small steps, as a mouse sends them;
    // each move is followed by the repaint it asks for.
    times.clear();
    const QPoint from = canvas.imageToWidget(QPoint(300, 400));
    send(canvas, QEvent::MouseButtonPress, from, Qt::LeftButton);
    QApplication::processEvents();
    for (int i = 1; i <= 300; ++i) {
        const QPoint at = from + QPoint(i * 2, (i * 3) % 40 + i);
        t.start();
        send(canvas, QEvent::MouseMove, at, Qt::LeftButton);
        QApplication::processEvents();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    send(canvas, QEvent::MouseButtonRelease, from + QPoint(600, 340), Qt::NoButton);
    QApplication::processEvents();
    f.partialComposes = canvas.mergedCache.partialComposes;
    f.moveMedianMs = median(times);
    f.moveP95Ms = percentile95(times);

    // 100 strokes of about 300 image pixels each, spread over the page.
    canvas.undoStack.clear();
    const qint64 before = residentBytes();
    for (int s = 0; s < 100; ++s) {
        const QPoint a(100 + (s * 211) % 2100, 100 + (s * 337) % 3200);
        const QPoint start = canvas.imageToWidget(a);
        send(canvas, QEvent::MouseButtonPress, start, Qt::LeftButton);
        for (int i = 1; i <= 20; ++i)
            send(canvas, QEvent::MouseMove, canvas.imageToWidget(a + QPoint(i * 15, i * 5)),
                Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, canvas.imageToWidget(a + QPoint(300, 100)),
            Qt::NoButton);
        QApplication::processEvents();
    }
    f.strokeGrowth = residentBytes() - before;
    f.strokeHistory = canvas.undoStack.bytesHeld();

    // The worst case for the budget: every step changes the whole page.
    canvas.undoStack.clear();
    const qint64 beforeGradients = residentBytes();
    GradientTool gradient;
    canvas.tool = &gradient;
    for (int s = 0; s < 100; ++s) {
        canvas.setPrimaryColor(QColor::fromHsv(s * 7 % 360, 200, 220));
        const QPoint a = canvas.imageToWidget(QPoint(0, (s * 31) % 3000));
        send(canvas, QEvent::MouseButtonPress, a, Qt::LeftButton);
        send(canvas, QEvent::MouseMove, canvas.imageToWidget(QPoint(2400, 3400)), Qt::LeftButton);
        send(canvas, QEvent::MouseButtonRelease, canvas.imageToWidget(QPoint(2400, 3400)),
            Qt::NoButton);
        QApplication::processEvents();
    }
    f.gradientGrowth = residentBytes() - beforeGradients;
    f.gradientHistory = canvas.undoStack.bytesHeld();
    f.gradientSteps = canvas.undoStack.count();
    canvas.setDocument(nullptr);
    return f;
}

const char *verdict(bool met)
{
    return met ? "goal met" : "goal NOT met";
}

// The speed goals are set for four layers; other counts are shown beside them.
const char *speedVerdict(int layers, bool met)
{
    return layers == 4 ? verdict(met) : "(goal set for 4 layers)";
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QList<int> counts;
    for (const QString &arg : app.arguments().mid(1))
        counts << std::max(1, arg.toInt());
    if (counts.isEmpty())
        counts = { 1, 4, 8 };

    std::printf("picture %d x %d, canvas %d x %d offscreen, no peer editor to compare with\n",
        kPage.width(), kPage.height(), kCanvas.width(), kCanvas.height());
    std::printf("goals: repaint <= %.0f ms and brush move <= %.0f ms with 4 layers; "
                "memory after 100 strokes within the undo budget + 10 %%\n\n",
        kRepaintGoalMs, kMoveGoalMs);
    for (int layers : counts) {
        const Figures f = measure(layers);
        const double limit = mib(f.budget) * 1.1;
        std::printf("%d layer(s)\n", layers);
        std::printf("  repaint at fit zoom, picture kept   : %7.2f ms   %s\n", f.repaintKeptMs,
            speedVerdict(layers, f.repaintKeptMs <= kRepaintGoalMs));
        std::printf("  repaint right after a layer change  : %7.2f ms   %s\n", f.repaintChangedMs,
            speedVerdict(layers, f.repaintChangedMs <= kRepaintGoalMs));
        std::printf("  brush move with its repaint         : %7.2f ms median, %.2f ms 95th   %s\n",
            f.moveMedianMs, f.moveP95Ms, speedVerdict(layers, f.moveP95Ms <= kMoveGoalMs));
        std::printf("  (merged picture composed whole %d times, in bands %d times)\n",
            f.fullComposes, f.partialComposes);
        std::printf("  100 strokes: resident +%.1f MiB, history %.1f MiB (budget %.0f MiB)"
                    "   %s\n",
            mib(f.strokeGrowth), mib(f.strokeHistory), mib(f.budget),
            verdict(mib(f.strokeGrowth) <= limit));
        std::printf("  100 page gradients: resident +%.1f MiB, history %.1f MiB in %d steps"
                    "   %s\n\n",
            mib(f.gradientGrowth), mib(f.gradientHistory), f.gradientSteps,
            verdict(mib(f.gradientGrowth) <= limit));
    }
    return 0;
}
