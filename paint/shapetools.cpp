/*
 * Creates pending lines, boxes and texts from mouse input. For dragged shapes, the press obtains a
 * snapshot of the layer, each move puts back the previous preview area and draws a new preview
 * straight into the layer, and the release restores the snapshot and hands the shape to the
 * canvas. The subclasses supply the end point, the preview drawing and the final shape. Text skips
 * the drag: a press asks for the string, measures it and sets the pending shape at once.
 */
#include "paint/shapetools.h"

#include "app/translation.h"
#include "paint/canvaswidget.h"
#include "paint/document.h"
#include "paint/pendingshape.h"
#include "paint/rasterutil.h"

#include <QFontMetrics>
#include <QInputDialog>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>

namespace {

// On macOS, Qt by default reports the Command key as ControlModifier.
bool ctrlHeld(const QMouseEvent *event)
{
    return event->modifiers() & Qt::ControlModifier;
}

} // namespace

// Turns the line to the nearest multiple of 15 degrees and keeps its length. From (0, 0), the
// point (100, 20) lies at about 11.3 degrees and becomes (99, 26). Rounding to whole pixels makes
// the final angle approximate.
QPoint angleSnap(const QPoint &start, const QPoint &point)
{
    const double dx = point.x() - start.x();
    const double dy = point.y() - start.y();
    const double length = std::hypot(dx, dy);
    // With whole pixel coordinates this holds only when both points coincide, where there is no
    // direction to snap.
    if (length < 1)
        return point;
    const double step = M_PI / 12;
    const double angle = std::round(std::atan2(dy, dx) / step) * step;
    return start + QPoint(qRound(std::cos(angle) * length), qRound(std::sin(angle) * length));
}

QRect DragShapeTool::previewArea(const QPoint &end) const
{
    // Half the pen lies outside the outline, and 2 more pixels cover rounding and antialiasing:
    // size 5 gives 4. The area must contain everything drawPreview touches, because
    // restorePreviewArea puts back nothing beyond it.
    const int margin = size / 2 + 2;
    return RasterUtil::spannedRect(startPoint, end).adjusted(-margin, -margin, margin, margin);
}

// Needs an active layer, which mouseMove checks before calling. Clearing lastPreview at the end
// keeps the same area from being restored twice.
void DragShapeTool::restorePreviewArea(CanvasWidget *canvas, Document *document)
{
    // Only what the last preview touched differs from the snapshot: putting
    // that back is the same as taking the whole snapshot again, at a
    // fraction of the cost on a page-sized picture.
    Layer *layer = document->activeLayer();
    const QRect area = lastPreview.intersected(layer->image.rect());
    if (!area.isEmpty()) {
        RasterUtil::writePatch(layer->image, snapshot.copy(area), area.topLeft());
        canvas->layerAreaChanged(area);
    }
    lastPreview = QRect();
}

void DragShapeTool::mousePress(
    CanvasWidget *canvas, Document *, QMouseEvent *, const QPoint &imagePosition)
{
    // Without a successful start active stays unset, so the following moves and release do
    // nothing.
    if (!canvas->beginLayerEdit(&snapshot))
        return;
    active = true;
    startPoint = imagePosition;
    lastPreview = QRect();
}

void DragShapeTool::mouseMove(
    CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition)
{
    Layer *layer = document->activeLayer();
    if (!active || !layer)
        return;
    const QPoint end = endPoint(imagePosition, ctrlHeld(event));
    // The old preview has to go before the new one is drawn, or a trail of shapes would build up.
    restorePreviewArea(canvas, document);
    {
        // The block ends the painter before the canvas is told about the change, so the image is
        // no longer being painted on.
        QPainter painter(&layer->image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        drawPreview(painter, end);
    }
    lastPreview = previewArea(end);
    canvas->layerAreaChanged(lastPreview.intersected(layer->image.rect()));
}

void DragShapeTool::mouseRelease(
    CanvasWidget *canvas, Document *document, QMouseEvent *event, const QPoint &imagePosition)
{
    Layer *layer = document->activeLayer();
    if (!active || !layer)
        return;
    active = false;
    const QPoint end = endPoint(imagePosition, ctrlHeld(event));
    // Taken before lastPreview is cleared, as the canvas must still redraw where the last preview
    // was.
    const QRect previewed = lastPreview.intersected(layer->image.rect());
    // Assigning a QImage shares its pixels, so this restores the layer without copying the
    // picture. The shape is not painted into the layer here; it goes to the canvas as pending.
    layer->image = snapshot;
    lastPreview = QRect();
    canvas->layerAreaChanged(previewed);
    PendingShape shape = shapeFor(end);
    // A drag that encloses nothing gives kind None, and then only the preview is removed.
    if (shape.kind != PendingShape::None) {
        shape.snapshot = snapshot;
        canvas->setPendingShape(shape);
    }
    // Drops this tool's reference to the picture; a pending shape keeps its own.
    snapshot = QImage();
    canvas->update();
}

QString LineTool::name() const
{
    return uiTranslate(QStringLiteral("Линия"));
}

QPoint LineTool::endPoint(const QPoint &point, bool ctrl) const
{
    return ctrl ? angleSnap(startPoint, point) : point;
}

void LineTool::drawPreview(QPainter &painter, const QPoint &end) const
{
    painter.setPen(QPen(QBrush(primary), size, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.drawLine(startPoint, end);
}

PendingShape LineTool::shapeFor(const QPoint &end) const
{
    PendingShape shape;
    // Compares the end after snapping; the untouched default shape has kind None, which
    // mouseRelease ignores.
    if (end == startPoint)
        return shape;
    shape.kind = PendingShape::Line;
    shape.p1 = startPoint;
    shape.p2 = end;
    shape.color = primary;
    shape.width = size;
    return shape;
}

QPoint BoxShapeTool::endPoint(const QPoint &point, bool ctrl) const
{
    if (!ctrl)
        return point;
    const int dx = point.x() - startPoint.x();
    const int dy = point.y() - startPoint.y();
    // The shorter side sets the square, and the signs keep the drag's direction. From (10, 10) to
    // (40, -10), m is 20 and the end becomes (30, -10).
    const int m = std::min(std::abs(dx), std::abs(dy));
    return startPoint + QPoint(dx < 0 ? -m : m, dy < 0 ? -m : m);
}

void BoxShapeTool::drawPreview(QPainter &painter, const QPoint &end) const
{
    painter.setPen(QPen(QBrush(primary), size, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.setBrush(Qt::NoBrush);
    const QRect box = RasterUtil::spannedRect(startPoint, end);
    if (shapeKind() == PendingShape::Rectangle)
        painter.drawRect(box);
    else
        painter.drawEllipse(box);
}

PendingShape BoxShapeTool::shapeFor(const QPoint &end) const
{
    PendingShape shape;
    // Dragging from (30, 10) to (10, 25) gives size -20 × 15, normalized to x = 10 and width 20. A
    // purely horizontal or vertical drag has a zero side and makes no shape.
    const QRectF box
        = QRectF(QPointF(startPoint), QSizeF(end.x() - startPoint.x(), end.y() - startPoint.y()))
              .normalized();
    if (box.width() <= 0 || box.height() <= 0)
        return shape;
    shape.kind = shapeKind();
    shape.rect = box;
    shape.color = primary;
    shape.width = size;
    return shape;
}

QString RectTool::name() const
{
    return uiTranslate(QStringLiteral("Прямоугольник"));
}

int RectTool::shapeKind() const
{
    return PendingShape::Rectangle;
}

QString EllipseTool::name() const
{
    return uiTranslate(QStringLiteral("Эллипс"));
}

int EllipseTool::shapeKind() const
{
    return PendingShape::Ellipse;
}

TextTool::TextTool()
{
    // Held as a replaceable callback: it fills in the text and returns false on cancel. mousePress
    // also accepts an unset prompt and then does nothing.
    prompt = [](QWidget *parent, QString *text) {
        bool ok = false;
        *text = QInputDialog::getText(parent, uiTranslate(QStringLiteral("Добавить текст")),
            uiTranslate(QStringLiteral("Текст:")), QLineEdit::Normal, QString(), &ok);
        return ok;
    };
}

QString TextTool::name() const
{
    return uiTranslate(QStringLiteral("Текст"));
}

QCursor TextTool::cursor() const
{
    return QCursor(Qt::IBeamCursor);
}

void TextTool::mousePress(
    CanvasWidget *canvas, Document *document, QMouseEvent *, const QPoint &imagePosition)
{
    Layer *layer = document->activeLayer();
    if (!layer)
        return;
    QString text;
    if (!prompt || !prompt(canvas, &text) || text.isEmpty())
        return;
    QFont font;
    font.setFamily(fontFamily.isEmpty() ? QFont().family() : fontFamily);
    // The result is at least 8, which satisfies setPixelSize's need for a value above zero.
    font.setPixelSize(PendingShapes::textPixelSize(size, document->pixelsPerScreenPixel));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    PendingShape shape;
    shape.kind = PendingShape::Text;
    // The font must be complete by now: the box is measured with it, and paint() draws with the
    // same font.
    shape.rect = PendingShapes::textBox(imagePosition, text, font);
    shape.angle = 0;
    shape.color = primary;
    shape.width = 1;
    shape.text = text;
    shape.font = font;
    // Shares the layer's pixels rather than copying them; no preview has been drawn, so the layer
    // is still as it was before the text.
    shape.snapshot = layer->image;
    canvas->setPendingShape(shape);
}
