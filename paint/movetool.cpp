/*
 * Drags the active layer's content with the mouse. The press keeps the layer's picture as a
 * snapshot, each move redraws that snapshot at the total offset from the press point, and the
 * release hands it to the canvas to commit or puts it back. Since no move builds on the last one,
 * content pushed over the edge returns when dragged back.
 */
#include "paint/movetool.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"

#include <QPainter>

#include <utility>

QString MoveTool::name() const
{
    return uiTranslate(QStringLiteral("Перемещение"));
}

QCursor MoveTool::cursor() const
{
    return QCursor(Qt::SizeAllCursor);
}

void MoveTool::mousePress(
    CanvasWidget *, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    const Layer *layer = document->activeLayer();
    if (!layer || layer->image.isNull())
        return;
    snapshot = layer->image;
    active = true;
    startPoint = imagePosition;
}

void MoveTool::mouseMove(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    Layer *layer = document->activeLayer();
    if (!active || !layer)
        return;
    // The first move makes the moved picture; later moves redraw into it
    // rather than allocating a page-sized picture per mouse event.
    QImage moved;
    if (layer->image.cacheKey() != snapshot.cacheKey() && layer->image.isDetached()
        && layer->image.size() == snapshot.size()) {
        moved = std::move(layer->image);
    } else {
        moved = QImage(snapshot.size(), snapshot.format());
        if (moved.isNull()) {
            active = false;
            layer->image = snapshot;
            canvas->reportOutOfMemory();
            return;
        }
    }
    // A new QImage has undefined pixels and a reused one still shows the previous offset, so both
    // need clearing.
    moved.fill(Qt::transparent);
    {
        // The block ends the painter before the assignment below; copying a QImage that is still
        // being painted makes a deep copy.
        QPainter painter(&moved);
        // Pressed at (10, 10) and now at (25, 4), the snapshot lands at (15, -6).
        painter.drawImage(imagePosition - startPoint, snapshot);
    }
    layer->image = moved;
    canvas->update();
}

void MoveTool::mouseRelease(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    if (!active)
        return;
    active = false;
    Layer *layer = document->activeLayer();
    if (layer && imagePosition == startPoint) {
        // Back where it started: the layer shows the snapshot again, which
        // leaves nothing to record.
        layer->image = snapshot;
    } else if (layer) {
        canvas->commitLayerSnapshot(snapshot, name());
    }
    snapshot = QImage();
    canvas->update();
}
