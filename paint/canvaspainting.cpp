// Drawing the canvas: background, frame, checkerboard, the merged picture
// (from the canvas's cache), the pending shape and the selection.

#include "paint/canvaswidget.h"

#include "paint/document.h"

#include <QPaintEvent>
#include <QPainter>

namespace {

constexpr int kCheckerSquare = 16;

// Two squares each way: white, and rgb(224, 232, 240) where column + row is
// odd. Laid as a brush anchored at the picture's corner.
const QImage &checkerTile()
{
    static const QImage tile = [] {
        QImage image(2 * kCheckerSquare, 2 * kCheckerSquare, QImage::Format_RGB32);
        image.fill(Qt::white);
        QPainter painter(&image);
        const QColor grey(224, 232, 240);
        painter.fillRect(kCheckerSquare, 0, kCheckerSquare, kCheckerSquare, grey);
        painter.fillRect(0, kCheckerSquare, kCheckerSquare, kCheckerSquare, grey);
        return image;
    }();
    return tile;
}

} // namespace

void CanvasWidget::paintPicture(QPainter &painter, const QRect &imageRect)
{
    const QImage &merged = mergedCache.picture(document);
    if (!merged.isNull()) {
        painter.drawImage(QRectF(imageRect), merged, QRectF(merged.rect()));
        return;
    }
    // No memory for the merged copy: the layers are drawn one by one, which
    // looks the same.
    for (const auto &layer : document->layers) {
        if (!layer->visible || layer->image.isNull())
            continue;
        painter.setOpacity(layer->opacity);
        painter.drawImage(QRectF(imageRect), layer->image, QRectF(layer->image.rect()));
    }
    painter.setOpacity(1.0);
}

void CanvasWidget::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(195, 207, 222));
    if (!document)
        return;
    const QRect r = imageRectOnWidget();
    painter.fillRect(r.adjusted(-1, -1, 1, 1), QColor(80, 90, 100));
    painter.setBrushOrigin(r.topLeft());
    painter.fillRect(r, QBrush(checkerTile()));
    painter.setBrushOrigin(0, 0);
    // Enlarged pixels stay sharp.
    painter.setRenderHint(QPainter::SmoothPixmapTransform, zoom < 1);
    paintPicture(painter, r);
    drawPendingOverlay(painter);
    if (!selection.isEmpty()) {
        QTransform toWidget;
        toWidget.translate(r.left(), r.top());
        toWidget.scale(zoom, zoom);
        const QPainterPath onWidget = toWidget.map(selection);
        painter.fillPath(onWidget, QColor(0, 120, 215, 70));
        painter.setPen(
            QPen(QBrush(QColor(0, 100, 210)), 1, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        painter.drawPath(onWidget);
    }
}
