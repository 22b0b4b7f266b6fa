/*
 * Turns mouse drags and clicks into selections on the canvas. The rectangle and lasso tools start
 * at the press, replace the selection on each accepted move and stop at the release; the active
 * flag ties these steps together. The crop tool reuses the rectangle drag and adds a crop at its
 * end. The wand needs only the press: it flood-fills from the pressed pixel of the active layer
 * and selects the bounding rectangle of what it reached.
 */
#include "paint/selectiontools.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/rasterutil.h"

#include <QMouseEvent>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cstdlib>
#include <vector>

namespace {

QPolygonF polygonOf(const QList<QPoint> &points)
{
    QPolygonF polygon;
    polygon.reserve(points.size());
    for (const QPoint &p : points)
        polygon.append(QPointF(p));
    return polygon;
}

// Each channel is compared by itself, so with tolerance 10 a colour may differ by 10 in all four
// channels at once and still match.
bool withinTolerance(QRgb a, QRgb b, int tolerance)
{
    return std::abs(qRed(a) - qRed(b)) <= tolerance && std::abs(qGreen(a) - qGreen(b)) <= tolerance
        && std::abs(qBlue(a) - qBlue(b)) <= tolerance
        && std::abs(qAlpha(a) - qAlpha(b)) <= tolerance;
}

} // namespace

QString SelectTool::name() const
{
    return uiTranslate(QStringLiteral("Выделение"));
}

void SelectTool::mousePress(
    CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &imagePosition)
{
    active = true;
    startPoint = imagePosition;
    // One pixel is what spannedRect gives for two equal points, so the first move continues from
    // the same rectangle.
    canvas->setSelection(QRect(imagePosition, QSize(1, 1)));
}

void SelectTool::mouseMove(
    CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &imagePosition)
{
    if (active)
        canvas->setSelection(RasterUtil::spannedRect(startPoint, imagePosition));
}

void SelectTool::mouseRelease(CanvasWidget *, Document *, QMouseEvent *, const QPoint &)
{
    active = false;
}

QString CropTool::name() const
{
    return uiTranslate(QStringLiteral("Обрезка"));
}

void CropTool::mouseRelease(
    CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition)
{
    // Only the release of this tool's own drag crops.
    const bool dragged = active;
    // The base class clears active, which is why its value is saved first.
    SelectTool::mouseRelease(canvas, document, event, imagePosition);
    if (dragged && !canvas->selection.isEmpty())
        canvas->cropToSelection();
}

bool CropTool::wantsCropOnEnter() const
{
    return true;
}

QString LassoTool::name() const
{
    return uiTranslate(QStringLiteral("Лассо"));
}

void LassoTool::mousePress(
    CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &imagePosition)
{
    active = true;
    points = { imagePosition };
    canvas->clearSelection();
}

void LassoTool::mouseMove(
    CanvasWidget *canvas, Document *, QMouseEvent *event, const QPoint &imagePosition)
{
    if (!active || !(event->buttons() & Qt::LeftButton))
        return;
    // Every move adds a point and rebuilds the whole path, which stays open until the release.
    points.append(imagePosition);
    QPainterPath open;
    open.addPolygon(polygonOf(points));
    canvas->setSelectionPath(open);
}

void LassoTool::mouseRelease(CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &)
{
    if (!active)
        return;
    active = false;
    // Fewer than three points enclose no area, so a plain click leaves nothing selected.
    if (points.size() < 3) {
        canvas->clearSelection();
        return;
    }
    QPainterPath closed;
    closed.addPolygon(polygonOf(points));
    // Joins the last recorded point to the first; the release position itself is not added.
    closed.closeSubpath();
    canvas->setSelectionPath(closed);
}

// Breadth-first flood fill. The queue is never shortened; head walks along it while matching
// neighbours are appended. Pixels are marked visited before they are queued, so each enters at
// most once and the loop ends after at most width × height entries.
QRect wandRegion(const QImage &picture, const QPoint &seed, int tolerance)
{
    if (!picture.rect().contains(seed))
        return QRect();
    // Gives one 32-bit value per pixel whatever the layer's format. A failed conversion returns an
    // empty rectangle, which mousePress reports as lack of memory.
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    if (image.isNull())
        return QRect();
    const int width = image.width();
    const int height = image.height();
    const auto pixel = [&image](int x, int y) {
        return reinterpret_cast<const QRgb *>(image.constScanLine(y))[x];
    };
    const QRgb seedValue = pixel(seed.x(), seed.y());
    std::vector<bool> visited(size_t(width) * size_t(height), false);
    // Pixel indexes, not points: half the memory on a page-sized region.
    std::vector<quint32> queue;
    // Row by row index: in a picture 100 wide, (5, 2) becomes 205, and 205 % 100 and 205 / 100
    // give back 5 and 2.
    queue.push_back(quint32(seed.y()) * quint32(width) + quint32(seed.x()));
    visited[queue.back()] = true;
    int minX = seed.x(), maxX = seed.x(), minY = seed.y(), maxY = seed.y();
    for (size_t head = 0; head < queue.size(); ++head) {
        const int x = int(queue[head] % quint32(width));
        const int y = int(queue[head] / quint32(width));
        minX = std::min(minX, x);
        maxX = std::max(maxX, x);
        minY = std::min(minY, y);
        maxY = std::max(maxY, y);
        const QPoint neighbours[] = { { x + 1, y }, { x - 1, y }, { x, y + 1 }, { x, y - 1 } };
        for (const QPoint &n : neighbours) {
            // Must come before the index is computed: x = -1 would otherwise address the last
            // pixel of the row above.
            if (n.x() < 0 || n.y() < 0 || n.x() >= width || n.y() >= height)
                continue;
            const size_t index = size_t(n.y()) * size_t(width) + size_t(n.x());
            if (visited[index])
                continue;
            // A neighbour that fails is never tested again either: the test
            // is always against the seed.
            visited[index] = true;
            if (withinTolerance(pixel(n.x(), n.y()), seedValue, tolerance))
                queue.push_back(quint32(index));
        }
    }
    // This constructor includes both corners, so a seed without matching neighbours gives a 1 × 1
    // rectangle.
    return QRect(QPoint(minX, minY), QPoint(maxX, maxY));
}

QString WandTool::name() const
{
    return uiTranslate(QStringLiteral("Волшебная палочка"));
}

void WandTool::mousePress(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    const Layer *layer = document->activeLayer();
    if (!layer || !layer->image.rect().contains(imagePosition))
        return;
    // Size 5 allows a difference of 10 per channel. From size 128 on the tolerance stays at 255,
    // which every pixel meets.
    const QRect region = wandRegion(layer->image, imagePosition, std::clamp(2 * size, 0, 255));
    // The position was checked against the picture above, so an empty region here can only come
    // from the failed conversion.
    if (region.isEmpty()) {
        canvas->reportOutOfMemory();
        return;
    }
    canvas->setSelection(region);
}
