// The canvas's pending shape: setting, committing and cancelling it, the
// handles under the mouse, dragging them, and the overlay that shows them.

#include "paint/canvaswidget.h"

#include "app/translation.h"
#include "paint/document.h"
#include "paint/rasterutil.h"

#include <QGuiApplication>
#include <QPainter>

namespace {

// Chosen by the handle alone; the shape's angle plays no part.
Qt::CursorShape cursorForHandle(int handle)
{
    using namespace PendingShapes;
    switch (handle) {
    case TopLeft:
    case BottomRight:
        return Qt::SizeFDiagCursor;
    case TopMiddle:
    case BottomMiddle:
        return Qt::SizeVerCursor;
    case TopRight:
    case BottomLeft:
        return Qt::SizeBDiagCursor;
    case MiddleLeft:
    case MiddleRight:
        return Qt::SizeHorCursor;
    case Body:
    case LineBody:
        return Qt::SizeAllCursor;
    case Rotation:
    case LineStart:
    case LineEnd:
        return Qt::CrossCursor;
    default:
        return Qt::ArrowCursor;
    }
}

const QColor kHandleBlue(0, 120, 215);
const QColor kRotationGreen(0, 180, 0);

// Expects a painter in widget pixels, so the square is 9 pixels wide at every zoom.
void drawHandleSquare(QPainter &painter, const QPointF &centre)
{
    painter.setPen(QPen(Qt::white, 1));
    painter.setBrush(kHandleBlue);
    painter.drawRect(QRectF(centre.x() - 4.5, centre.y() - 4.5, 9, 9));
}

} // namespace

// Only forgets the shape and the drag. Putting the layer back, telling listeners and restoring the
// cursor are left to the callers.
void CanvasWidget::resetPending()
{
    pending = PendingShape();
    dragHandle = PendingShapes::NoHandle;
}

// Override cursors form a stack shared by the whole application. The flag makes sure that only the
// entry pushed by pendingHover is popped, and only once.
void CanvasWidget::restoreOverrideCursor()
{
    if (!overrideCursorSet)
        return;
    QGuiApplication::restoreOverrideCursor();
    overrideCursorSet = false;
}

// Replaces a shape already pending without committing it. The snapshot inside the new shape is
// what commit compares with and what cancel puts back.
void CanvasWidget::setPendingShape(const PendingShape &shape)
{
    pending = shape;
    dragHandle = PendingShapes::NoHandle;
    emit historyChanged();
    update();
}

void CanvasWidget::commitPendingShape()
{
    if (pending.kind == PendingShape::None)
        return;
    Layer *layer = document ? document->activeLayer() : nullptr;
    if (!layer) {
        resetPending();
        return;
    }
    // The step runs from the snapshot taken with the shape, not from the layer as it is now, so it
    // covers whatever changed on the layer since then.
    const QImage before = pending.snapshot;
    // Painting goes to a copy, and the layer receives it only once it is complete; running out of
    // memory leaves the layer as it was.
    QImage painted = layer->image;
    if (!RasterUtil::makeWritable(painted)) {
        // The shape stays pending, so nothing the user drew is lost.
        reportOutOfMemory();
        return;
    }
    {
        QPainter painter(&painted);
        PendingShapes::paint(painter, pending);
    }
    layer->image = painted;
    // Read before the reset below, which wipes the kind.
    const QString text = pending.kind == PendingShape::Text
        ? uiTranslate(QStringLiteral("Текст"))
        : uiTranslate(QStringLiteral("Примитив"));
    // Pushing the step sends historyChanged, and updateHistoryActions then looks at the pending
    // kind. Reset any later, undo and redo would be set as if the shape were still there.
    resetPending();
    restoreOverrideCursor();
    const int indexBefore = undoStack.index();
    commitLayerSnapshot(before, text);
    // No step (a shape wholly outside the picture) still ends the pending
    // state, which the undo action and the layer dock show.
    if (undoStack.index() == indexBefore)
        emit historyChanged();
    update();
}

// Gives the layer its snapshot back and adds no step, so nothing of the shape can be redone.
void CanvasWidget::cancelPendingShape()
{
    if (pending.kind == PendingShape::None)
        return;
    if (Layer *layer = document ? document->activeLayer() : nullptr)
        layer->image = pending.snapshot;
    resetPending();
    emit historyChanged();
    restoreOverrideCursor();
    update();
}

QList<QPointF> CanvasWidget::pendingHandleWidgetPoints() const
{
    return PendingShapes::handlePoints(pending, imageRectOnWidget().topLeft(), zoom);
}

int CanvasWidget::pendingHitTest(const QPoint &widgetPoint) const
{
    return PendingShapes::hitTest(pending, imageRectOnWidget().topLeft(), zoom, widgetPoint);
}

// Always works from the shape and mouse point stored at the press, not from the last move, so
// rounding does not add up and pressing or releasing Ctrl midway acts on the whole drag. The
// caller repaints.
void CanvasWidget::updatePendingDrag(const QPoint &widgetPoint)
{
    if (dragHandle == PendingShapes::NoHandle || pending.kind == PendingShape::None)
        return;
    const bool keepProportions = QGuiApplication::keyboardModifiers() & Qt::ControlModifier;
    const PendingShape moved = PendingShapes::dragged(dragOrigin, dragHandle,
        widgetToImageF(QPointF(dragStart)), widgetToImageF(QPointF(widgetPoint)), keepProportions);
    // Only the geometry is taken over; a font or text changed since the press would be lost if the
    // whole shape were assigned.
    pending.rect = moved.rect;
    pending.p1 = moved.p1;
    pending.p2 = moved.p2;
    pending.angle = moved.angle;
}

void CanvasWidget::pendingMousePress(const QPoint &widgetPoint)
{
    const int hit = pendingHitTest(widgetPoint);
    // A press beside the shape only commits it. mousePressEvent returns afterwards, so the same
    // press does not start the tool.
    if (hit == PendingShapes::NoHandle) {
        commitPendingShape();
        return;
    }
    dragHandle = hit;
    dragStart = widgetPoint;
    dragOrigin = pending;
}

void CanvasWidget::pendingHover(const QPoint &widgetPoint)
{
    const QCursor cursor(cursorForHandle(pendingHitTest(widgetPoint)));
    // The first hover pushes a cursor and later ones replace it. Pushing on every move would pile
    // up entries that the single restore could not remove.
    if (!overrideCursorSet) {
        QGuiApplication::setOverrideCursor(cursor);
        overrideCursorSet = true;
    } else {
        QGuiApplication::changeOverrideCursor(cursor);
    }
}

// For text shapes only, which the callers check. The top left corner stays put while the box takes
// its new size.
void CanvasWidget::fitPendingText()
{
    // The box follows the text: drawn into its old box, a larger text would
    // be cut off, whole lines of it out of sight.
    pending.rect = PendingShapes::textBox(pending.rect.topLeft(), pending.text, pending.font);
    update();
}

void CanvasWidget::setPendingTextFontFamily(const QString &family)
{
    if (pending.kind != PendingShape::Text)
        return;
    pending.font.setFamily(family);
    fitPendingText();
}

void CanvasWidget::setPendingTextBold(bool bold)
{
    if (pending.kind != PendingShape::Text)
        return;
    pending.font.setWeight(bold ? QFont::Bold : QFont::Normal);
    fitPendingText();
}

void CanvasWidget::setPendingTextItalic(bool italic)
{
    if (pending.kind != PendingShape::Text)
        return;
    pending.font.setItalic(italic);
    fitPendingText();
}

void CanvasWidget::drawPendingOverlay(QPainter &painter)
{
    if (pending.kind == PendingShape::None)
        return;
    const QPointF origin = imageRectOnWidget().topLeft();
    painter.save();
    // Moving before scaling keeps the origin in widget pixels. The shape is then painted by the
    // same function as in the commit, so the preview matches the result.
    painter.translate(origin);
    painter.scale(zoom, zoom);
    painter.setRenderHint(QPainter::Antialiasing, true);
    PendingShapes::paint(painter, pending);
    painter.restore();

    // The second pass is back in widget pixels, so outlines and handles keep their size whatever
    // the zoom.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const QPen outline(QBrush(kHandleBlue), 1, Qt::DashLine, Qt::SquareCap, Qt::BevelJoin);
    const QList<QPointF> handles = pendingHandleWidgetPoints();
    if (pending.kind == PendingShape::Line) {
        painter.setPen(outline);
        painter.drawLine(handles[0], handles[1]);
        drawHandleSquare(painter, handles[0]);
        drawHandleSquare(painter, handles[1]);
    } else {
        using namespace PendingShapes;
        painter.setPen(outline);
        painter.setBrush(Qt::NoBrush);
        // Handle numbers are one above their place in the list, hence each - 1. Joining the four
        // corner points, instead of drawing a rectangle, lets the outline follow a turned shape.
        painter.drawPolygon(QPolygonF { handles[TopLeft - 1], handles[TopRight - 1],
            handles[BottomRight - 1], handles[BottomLeft - 1] });
        painter.setPen(QPen(QBrush(kRotationGreen), 1, Qt::SolidLine));
        painter.drawLine(handles[TopMiddle - 1], handles[Rotation - 1]);
        // The first eight points are the sizing squares; rotation gets the green circle below.
        for (int i = 0; i < 8; ++i)
            drawHandleSquare(painter, handles[i]);
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(kRotationGreen);
        const QPointF r = handles[Rotation - 1];
        painter.drawEllipse(QRectF(r.x() - 4.5, r.y() - 4.5, 9, 9));
    }
    painter.restore();
}
