#include "paint/colortools.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/rasterutil.h"

#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>

#include <vector>

namespace {

quint32 *row(QImage &image, int y)
{
    return reinterpret_cast<quint32 *>(image.scanLine(y));
}

// Pushes one seed for every run of `target` pixels of row y within
// [left, right].
void seedRuns(QImage &image, int y, int left, int right, quint32 target, std::vector<QPoint> &seeds)
{
    const quint32 *line = row(image, y);
    bool inRun = false;
    for (int x = left; x <= right; ++x) {
        const bool match = line[x] == target;
        if (match && !inRun)
            seeds.emplace_back(x, y);
        inRun = match;
    }
}

} // namespace

QRect floodFill(QImage &image, const QPoint &seed, quint32 target, quint32 replacement)
{
    // Span by span rather than pixel by pixel: the same four-connected area
    // as a breadth-first fill, with a stack of runs instead of a queue of
    // every pixel (which on a page-sized picture runs to hundreds of MB).
    if (target == replacement || !image.rect().contains(seed) || image.depth() != 32)
        return QRect();
    const int width = image.width();
    const int height = image.height();
    QRect filled;
    std::vector<QPoint> seeds { seed };
    while (!seeds.empty()) {
        const QPoint p = seeds.back();
        seeds.pop_back();
        quint32 *line = row(image, p.y());
        if (line[p.x()] != target)
            continue;
        int left = p.x();
        while (left > 0 && line[left - 1] == target)
            --left;
        int right = p.x();
        while (right + 1 < width && line[right + 1] == target)
            ++right;
        std::fill(line + left, line + right + 1, replacement);
        filled |= QRect(left, p.y(), right - left + 1, 1);
        if (p.y() > 0)
            seedRuns(image, p.y() - 1, left, right, target, seeds);
        if (p.y() + 1 < height)
            seedRuns(image, p.y() + 1, left, right, target, seeds);
    }
    return filled;
}

QString FillTool::name() const
{
    return uiTranslate(QStringLiteral("Заливка"));
}

void FillTool::mousePress(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    Layer *layer = document->activeLayer();
    if (!layer || !layer->image.rect().contains(imagePosition) || layer->image.depth() != 32)
        return;
    const quint32 target = reinterpret_cast<const quint32 *>(
        layer->image.constScanLine(imagePosition.y()))[imagePosition.x()];
    const quint32 replacement = qPremultiply(primary.rgba());
    if (target == replacement)
        return;
    QImage before;
    if (!canvas->beginLayerEdit(&before))
        return;
    canvas->layerAreaChanged(floodFill(layer->image, imagePosition, target, replacement));
    canvas->commitLayerSnapshot(before, name());
}

QString GradientTool::name() const
{
    return uiTranslate(QStringLiteral("Градиент"));
}

void GradientTool::paintGradient(CanvasWidget *canvas, Document *document, const QPoint &end)
{
    Layer *layer = document->activeLayer();
    // Opaque colours cover every pixel, so the snapshot needs to come back
    // first only when one of them lets it show through.
    if (primary.alpha() != 255 || secondary.alpha() != 255)
        RasterUtil::writePatch(layer->image, snapshot, QPoint(0, 0));
    QLinearGradient gradient(startPoint, end);
    gradient.setColorAt(0, primary);
    gradient.setColorAt(1, secondary);
    {
        QPainter painter(&layer->image);
        painter.fillRect(layer->image.rect(), gradient);
    }
    canvas->layerAreaChanged(layer->image.rect());
}

void GradientTool::mousePress(
    CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &imagePosition)
{
    if (!canvas->beginLayerEdit(&snapshot))
        return;
    active = true;
    startPoint = imagePosition;
}

void GradientTool::mouseMove(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    if (!active || !document->activeLayer())
        return;
    paintGradient(canvas, document, imagePosition);
}

void GradientTool::mouseRelease(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    if (!active)
        return;
    active = false;
    if (!document->activeLayer())
        return;
    paintGradient(canvas, document, imagePosition);
    canvas->commitLayerSnapshot(snapshot, name());
    snapshot = QImage();
}

QString EyedropperTool::name() const
{
    return uiTranslate(QStringLiteral("Пипетка"));
}

void EyedropperTool::mousePress(
    CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition)
{
    // The canvas keeps the merged picture; it has the same pixels as
    // Document::mergedImage without composing the page for one pixel.
    const QImage &merged = canvas->mergedCache.picture(document);
    if (merged.isNull() || !merged.rect().contains(imagePosition))
        return;
    const QRgb stored = reinterpret_cast<const QRgb *>(
        merged.constScanLine(imagePosition.y()))[imagePosition.x()];
    const QColor color(qRed(stored), qGreen(stored), qBlue(stored));
    if (event->button() == Qt::RightButton)
        canvas->setSecondaryColor(color);
    else
        canvas->reportColorPicked(color);
}
