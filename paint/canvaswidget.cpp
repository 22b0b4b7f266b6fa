// The canvas frame: construction, geometry, zoom, selection and the routing
// of mouse and key input. History and whole-picture operations live in
// canvasediting.cpp, the pending shape in canvaspending.cpp, drawing in
// canvaspainting.cpp.

#include "paint/canvaswidget.h"

#include "paint/document.h"
#include "paint/tool.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

constexpr double kMinZoom = 0.05;
constexpr double kMaxZoom = 32.0;
// Steps multiply: five notches in give 1.15^5, about double, and five out bring the zoom back.
constexpr double kWheelStep = 1.15;
constexpr int kFitMargin = 24;

double clampZoom(double z)
{
    return std::min(kMaxZoom, std::max(kMinZoom, z));
}

} // namespace

CanvasWidget::CanvasWidget(QWidget *parent)
    : QWidget(parent)
{
    // Without tracking, moves arrive only while a button is held, and neither the hover cursor nor
    // the position signal would work.
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setAutoFillBackground(true);
    connect(&undoStack, &PaintHistory::indexChanged, this, &CanvasWidget::onHistoryIndexChanged);
    connect(&undoStack, &PaintHistory::failed, this, &CanvasWidget::reportOutOfMemory);
}

CanvasWidget::~CanvasWidget()
{
    // The history is a member and is destroyed after this body, so its last signals must not reach
    // a canvas being torn down.
    undoStack.disconnect(this);
    restoreOverrideCursor();
}

// Drops a pending shape without committing it or restoring its snapshot. The steps point into the
// former document, so the history is emptied too. Zoom and offset stay as they were.
void CanvasWidget::setDocument(Document *newDocument)
{
    resetPending();
    document = newDocument;
    undoStack.clear();
    // The budget depends on the picture's size, so it is worked out anew for each document.
    if (document)
        undoStack.setByteBudget(PaintHistory::defaultByteBudget(document->size));
    selection = QPainterPath();
    mergedCache.invalidate();
    update();
}

void CanvasWidget::setPrimaryColor(const QColor &color)
{
    primaryColor = color;
    if (tool)
        tool->setPrimaryColor(color);
}

void CanvasWidget::setSecondaryColor(const QColor &color)
{
    secondaryColor = color;
    if (tool)
        tool->setSecondaryColor(color);
}

// A pending text follows the size at once, converted to picture pixels by the document's own
// scale, and its box is fitted again.
void CanvasWidget::setToolSize(int size)
{
    toolSize = size;
    if (tool)
        tool->setSize(size);
    if (pending.kind == PendingShape::Text) {
        pending.font.setPixelSize(PendingShapes::textPixelSize(
            size, document ? document->pixelsPerScreenPixel : 1.0));
        fitPendingText();
    }
}

// The one place that says where the picture lies; the conversions below build on it. A 400 x 300
// picture at zoom 0.5 in a 500 x 400 widget with no offset is 200 x 150 at (150, 125). Null
// without a document.
QRect CanvasWidget::imageRectOnWidget() const
{
    if (!document)
        return QRect();
    const int w = qRound(document->size.width() * zoom);
    const int h = qRound(document->size.height() * zoom);
    const int left = int(offset.x()) + (width() - w) / 2;
    const int top = int(offset.y()) + (height() - h) / 2;
    return QRect(left, top, w, h);
}

// Drops the fraction: at zoom 4, a point 10 widget pixels from the left edge gives 2. The result
// is not clipped and may lie outside the picture.
QPoint CanvasWidget::widgetToImage(const QPoint &point) const
{
    const QPoint t = imageRectOnWidget().topLeft();
    return QPoint(int((point.x() - t.x()) / zoom), int((point.y() - t.y()) / zoom));
}

// Keeps the fraction, which dragging a shape needs when the picture is enlarged.
QPointF CanvasWidget::widgetToImageF(const QPointF &point) const
{
    return (point - QPointF(imageRectOnWidget().topLeft())) / zoom;
}

QPoint CanvasWidget::imageToWidget(const QPoint &point) const
{
    const QPoint t = imageRectOnWidget().topLeft();
    return t + QPoint(int(point.x() * zoom), int(point.y() * zoom));
}

void CanvasWidget::applyZoomAt(double factor, const QPoint &widgetPoint)
{
    if (!document)
        return;
    const QPointF t = imageRectOnWidget().topLeft();
    // Taken with the old zoom, so it must come before zoom is assigned.
    const QPointF anchor = (QPointF(widgetPoint) - t) / zoom;
    const double z = clampZoom(zoom * factor);
    const int w = qRound(document->size.width() * z);
    const int h = qRound(document->size.height() * z);
    offset.setX(widgetPoint.x() - anchor.x() * z - (width() - w) * 0.5);
    offset.setY(widgetPoint.y() - anchor.y() * z - (height() - h) * 0.5);
    zoom = z;
    emit zoomChanged(zoom);
    update();
}

void CanvasWidget::adjustOffset(const QPointF &delta)
{
    offset += delta;
    update();
}

void CanvasWidget::fitToView()
{
    if (!document || width() <= 0 || height() <= 0 || document->size.isEmpty())
        return;
    offset = QPointF(0, 0);
    // The tighter direction decides: 848 pixels for a picture 1000 wide give (848 - 48) / 1000 =
    // 0.8. Small pictures are enlarged, and a widget smaller than its margins ends at the lowest
    // zoom.
    zoom = clampZoom(std::min(double(width() - 2 * kFitMargin) / document->size.width(),
        double(height() - 2 * kFitMargin) / document->size.height()));
    emit zoomChanged(zoom);
    update();
}

// Replaces the selection, clipped to the picture; a rectangle wholly outside it leaves nothing
// selected.
void CanvasWidget::setSelection(const QRect &rect)
{
    QRect r = rect;
    if (document)
        r = r.intersected(QRect(QPoint(0, 0), document->size));
    selection = QPainterPath();
    if (!r.isEmpty())
        selection.addRect(QRectF(r));
    update();
}

void CanvasWidget::setSelectionPath(const QPainterPath &path)
{
    if (document) {
        QPainterPath picture;
        picture.addRect(QRectF(QPointF(0, 0), QSizeF(document->size)));
        selection = path.intersected(picture);
    } else {
        selection = path;
    }
    update();
}

void CanvasWidget::clearSelection()
{
    selection = QPainterPath();
    update();
}

void CanvasWidget::reportColorPicked(const QColor &color)
{
    emit colorPicked(color);
}

void CanvasWidget::mousePressEvent(QMouseEvent *event)
{
    setFocus(Qt::OtherFocusReason);
    // Kept up to date by press, move and release, because undo() and redo() refuse to run while it
    // shows a button.
    heldButtons = event->buttons();
    const QPoint position = event->position().toPoint();
    // While a shape is pending it takes every press, whichever the button, and the tool sees none.
    if (pending.kind != PendingShape::None) {
        pendingMousePress(position);
        return;
    }
    if (tool && document)
        tool->mousePress(this, document, event, widgetToImage(position));
}

void CanvasWidget::mouseMoveEvent(QMouseEvent *event)
{
    heldButtons = event->buttons();
    const QPoint position = event->position().toPoint();
    emit imagePositionChanged(widgetToImage(position));
    // A drag comes first, then hovering over a pending shape, and only then the tool.
    if (dragHandle != PendingShapes::NoHandle) {
        updatePendingDrag(position);
        update();
        return;
    }
    if (pending.kind != PendingShape::None) {
        pendingHover(position);
        return;
    }
    // The shape may have been committed by a press since the last hover, which leaves its cursor
    // to be taken down here.
    restoreOverrideCursor();
    if (tool && document)
        tool->mouseMove(this, document, event, widgetToImage(position));
}

void CanvasWidget::mouseReleaseEvent(QMouseEvent *event)
{
    heldButtons = event->buttons();
    // Ends the drag only; the shape stays pending and no step is made.
    if (dragHandle != PendingShapes::NoHandle) {
        dragHandle = PendingShapes::NoHandle;
        update();
        return;
    }
    if (tool && document)
        tool->mouseRelease(this, document, event, widgetToImage(event->position().toPoint()));
}

void CanvasWidget::wheelEvent(QWheelEvent *event)
{
    const double factor = event->angleDelta().y() > 0 ? kWheelStep : 1.0 / kWheelStep;
    applyZoomAt(factor, event->position().toPoint());
    event->accept();
}

// A pending shape has first claim on Escape and Enter. Keys not used here go on to QWidget, so a
// parent such as a dialog can still act on them.
void CanvasWidget::keyPressEvent(QKeyEvent *event)
{
    const bool shapePending = pending.kind != PendingShape::None;
    switch (event->key()) {
    case Qt::Key_Escape:
        if (shapePending) {
            cancelPendingShape();
            return;
        }
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (shapePending) {
            commitPendingShape();
            return;
        }
        if (tool && tool->wantsCropOnEnter()) {
            cropToSelection();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (!selection.isEmpty()) {
            deleteSelection();
            return;
        }
        break;
    default:
        break;
    }
    QWidget::keyPressEvent(event);
}

void CanvasWidget::leaveEvent(QEvent *event)
{
    // The override cursor applies to the whole application and would otherwise follow the mouse
    // out of the canvas.
    restoreOverrideCursor();
    QWidget::leaveEvent(event);
}

// For changes on the active layer. The cache is told first, even of an empty area, so that the
// repaint does not show the old picture.
void CanvasWidget::layerAreaChanged(const QRect &imageArea)
{
    if (!document)
        return;
    mergedCache.noteChange(document, document->activeIndex, imageArea);
    if (imageArea.isEmpty())
        return;
    // Smooth scaling reads a pixel's neighbours too: repaint a little more.
    const QPointF t = imageRectOnWidget().topLeft();
    // Rounded outwards, then widened by 2: with the picture at the widget's corner and zoom 0.5, a
    // 3 x 3 area at (1, 1) covers 0.5 to 2, so -2 to 4 is repainted.
    const QRectF onWidget(t + QPointF(imageArea.topLeft()) * zoom, QSizeF(imageArea.size()) * zoom);
    update(onWidget.toAlignedRect().adjusted(-2, -2, 2, 2));
}
