/*
 * Paints freehand strokes straight into the active layer, one segment per mouse event. A press
 * asks the canvas to begin a layer edit, which is handed the snapshot to fill, and then paints a
 * dot; each move paints from the last point to the new one; the release passes the snapshot back
 * under the tool's name. The subclasses supply the name and the segment painter, and the pencil
 * also picks its colour at the press. Painters return a rectangle clipped to the layer, empty
 * without an active layer, and the canvas gets it as the changed area.
 */
#include "paint/freehandtools.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/rasterutil.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

// The area a segment of that pen width can touch, antialiased rim included.
QRect segmentArea(const Layer *layer, const QPoint &a, const QPoint &b, int width)
{
    // Integer division drops half a pixel for odd widths, and the two extra pixels cover that and
    // the soft rim: width 5 gives 2 + 2 = 4 pixels on each side, against a true reach of 2.5.
    const int margin = width / 2 + 2;
    return RasterUtil::spannedRect(a, b)
        .adjusted(-margin, -margin, margin, margin)
        .intersected(layer->image.rect());
}

// A round-capped segment; QPainter draws nothing for a segment of no length,
// so a click gets the round cap's disc itself.
void roundSegment(
    QPainter &painter, const QPoint &a, const QPoint &b, const QBrush &brush, int width)
{
    if (a == b) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(brush);
        painter.drawEllipse(QPointF(a), width / 2.0, width / 2.0);
        return;
    }
    painter.setPen(QPen(brush, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(a, b);
}

QRect drawLine(Document *document, const QPoint &a, const QPoint &b, const QColor &color, int width)
{
    Layer *layer = document->activeLayer();
    if (!layer)
        return QRect();
    QPainter painter(&layer->image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    roundSegment(painter, a, b, QBrush(color), width);
    return segmentArea(layer, a, b, width);
}

QRect eraseLine(Document *document, const QPoint &a, const QPoint &b, int width)
{
    Layer *layer = document->activeLayer();
    if (!layer)
        return QRect();
    QPainter painter(&layer->image);
    painter.setRenderHint(QPainter::Antialiasing, true);
    // Clear mode empties the covered pixels whatever the brush colour, so the brush only gives the
    // shape. In the default source-over mode a transparent brush would change nothing.
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    roundSegment(painter, a, b, QBrush(Qt::transparent), width);
    return segmentArea(layer, a, b, width);
}

QRect pencilLine(Document *document, const QPoint &a, const QPoint &b, const QColor &color)
{
    Layer *layer = document->activeLayer();
    if (!layer)
        return QRect();
    QPainter painter(&layer->image);
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(QPen(QBrush(color), 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    if (a == b)
        painter.drawPoint(a);
    else
        painter.drawLine(a, b);
    return segmentArea(layer, a, b, 1);
}

} // namespace

void StrokeTool::mousePress(
    CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition)
{
    // A refused edit returns before active is set, so the moves and the release that follow
    // neither paint nor record.
    if (!canvas->beginLayerEdit(&snapshot))
        return;
    // Comes before the first dot is painted, because the pencil chooses its colour here.
    strokeStarted(event);
    active = true;
    lastPoint = imagePosition;
    canvas->layerAreaChanged(paintSegment(document, imagePosition, imagePosition));
}

void StrokeTool::mouseMove(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    if (!active)
        return;
    canvas->layerAreaChanged(paintSegment(document, lastPoint, imagePosition));
    lastPoint = imagePosition;
}

void StrokeTool::mouseRelease(CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &)
{
    if (!active)
        return;
    active = false;
    canvas->commitLayerSnapshot(snapshot, name());
    // The step keeps what it needs; a whole-page copy need not wait here for
    // the next stroke.
    snapshot = QImage();
    canvas->update();
}

QString BrushTool::name() const
{
    return uiTranslate(QStringLiteral("Кисть"));
}

QRect BrushTool::paintSegment(Document *document, const QPoint &a, const QPoint &b)
{
    return drawLine(document, a, b, primary, size);
}

QString EraserTool::name() const
{
    return uiTranslate(QStringLiteral("Ластик"));
}

QRect EraserTool::paintSegment(Document *document, const QPoint &a, const QPoint &b)
{
    return eraseLine(document, a, b, size);
}

QString PencilTool::name() const
{
    return uiTranslate(QStringLiteral("Карандаш"));
}

void PencilTool::strokeStarted(QMouseEvent *event)
{
    // Decided once at the press: for a move event Qt's button() is NoButton, so asking again there
    // would lose the right button.
    strokeColor = event->button() == Qt::RightButton ? secondary : primary;
}

QRect PencilTool::paintSegment(Document *document, const QPoint &a, const QPoint &b)
{
    return pencilLine(document, a, b, strokeColor);
}
