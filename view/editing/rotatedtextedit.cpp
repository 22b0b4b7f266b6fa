/*
 * Draws a text editor's document shifted and turned inside a content rectangle, and sends mouse
 * input back through the same steps. Painting replaces QTextEdit's own, while editing and
 * selection stay with the base class, which knows nothing of the turn. Mouse handlers therefore
 * pass it a copy of the event at the mapped position whenever a turn or offset is set. Painting
 * and mapping share the rectangle, angle and offset, so a change to one must be matched in the
 * other.
 */
#include "view/editing/rotatedtextedit.h"

#include <QAbstractTextDocumentLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTransform>
#include <cmath>

// fmod keeps the sign of its input and leaves a value between -360 and 360, so one correction is
// enough: 270 becomes -90, -450 becomes -90 and -180 becomes 180. Infinity and NaN give 0, since
// fmod would turn both into NaN.
double normalizedBlockAngle(double degrees)
{
    if (!std::isfinite(degrees))
        return 0;
    double a = std::fmod(degrees, 360.0);
    if (a > 180)
        a -= 360;
    else if (a <= -180)
        a += 360;
    return a;
}

RotatedTextEdit::RotatedTextEdit(QWidget *parent)
    : QTextEdit(parent)
{
    // The viewport is a widget of its own, so both it and the editor must stop filling their
    // background for what lies beneath to show through.
    for (QWidget *w : { static_cast<QWidget *>(this), viewport() }) {
        w->setAttribute(Qt::WA_TranslucentBackground, true);
        w->setAttribute(Qt::WA_NoSystemBackground, true);
        w->setAutoFillBackground(false);
    }
}

RotatedTextEdit::~RotatedTextEdit() = default;

bool RotatedTextEdit::rotated() const
{
    // Painting and mouse mapping both use this test, so a turn of up to 0.1 degree is ignored by
    // both alike.
    return std::abs(rotationAngle) > 0.1;
}

bool RotatedTextEdit::mapsMouse() const
{
    return rotated() || contentOffset != QPointF(0, 0);
}

void RotatedTextEdit::setRotationAngle(double degrees)
{
    const double angle = normalizedBlockAngle(degrees);
    if (std::abs(angle - rotationAngle) < 0.01)
        return;
    rotationAngle = angle;
    viewport()->update();
}

void RotatedTextEdit::setPaintContentRect(const QRect &rect)
{
    paintContentRect = rect;
    if (rect.isValid() && lineWrapMode() != QTextEdit::NoWrap) {
        // Wrapping at the widget's width would break the lines at the whole
        // viewport, not at the rectangle they are shown in, and mapped
        // clicks would meet other lines than the user sees.
        if (lineWrapMode() == QTextEdit::WidgetWidth) {
            // Remembered so that clearing the rectangle restores widget-width wrapping only where
            // it was replaced here; an editor already on a fixed width keeps that mode.
            wrapFollowsContentRect = true;
            setLineWrapMode(QTextEdit::FixedPixelWidth);
        }
        setLineWrapColumnOrWidth(std::max(rect.width(), 1));
    } else if (!rect.isValid() && wrapFollowsContentRect) {
        wrapFollowsContentRect = false;
        setLineWrapMode(QTextEdit::WidgetWidth);
    }
    viewport()->update();
}

void RotatedTextEdit::setPaintingSuppressed(bool suppressed)
{
    if (suppressed == paintingSuppressed)
        return;
    paintingSuppressed = suppressed;
    viewport()->update();
}

QRect RotatedTextEdit::effectiveContentRect() const
{
    if (paintContentRect.isValid())
        return paintContentRect;
    return QRect(0, 0, viewport()->width(), viewport()->height());
}

QPointF RotatedTextEdit::mapFromRotatedViewport(const QPointF &viewportPoint) const
{
    const QRect c = effectiveContentRect();
    QPointF p = viewportPoint;
    if (rotated()) {
        // The inverse of the painter's turn about the content centre.
        const QPointF centre(c.x() + c.width() / 2.0, c.y() + c.height() / 2.0);
        QTransform back;
        back.translate(centre.x(), centre.y());
        back.rotate(-rotationAngle);
        back.translate(-centre.x(), -centre.y());
        p = back.map(p);
    }
    // With a 100 by 40 rectangle at (10, 20) turned by 90 degrees and no offset, a click at (70,
    // 40) turns back about (60, 40) to (60, 30) and gives (50, 10). Scroll values are left out
    // because QTextEdit's mouse handlers add them.
    return p - QPointF(c.topLeft()) - contentOffset;
}

// Calls the base handlers by qualified name, since the overrides here would map the position a
// second time. The accepted flag is copied back because Qt reads it from the original event.
void RotatedTextEdit::forwardMappedMouseEvent(QMouseEvent *event)
{
    QMouseEvent mapped(event->type(), mapFromRotatedViewport(event->position()),
        event->scenePosition(), event->globalPosition(), event->button(), event->buttons(),
        event->modifiers(), event->source(), event->pointingDevice());
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        QTextEdit::mousePressEvent(&mapped);
        break;
    case QEvent::MouseButtonRelease:
        QTextEdit::mouseReleaseEvent(&mapped);
        break;
    case QEvent::MouseButtonDblClick:
        QTextEdit::mouseDoubleClickEvent(&mapped);
        break;
    case QEvent::MouseMove:
        QTextEdit::mouseMoveEvent(&mapped);
        break;
    default:
        return;
    }
    event->setAccepted(mapped.isAccepted());
    viewport()->update();
}

void RotatedTextEdit::mousePressEvent(QMouseEvent *event)
{
    if (mapsMouse())
        forwardMappedMouseEvent(event);
    else
        QTextEdit::mousePressEvent(event);
}

void RotatedTextEdit::mouseReleaseEvent(QMouseEvent *event)
{
    if (mapsMouse())
        forwardMappedMouseEvent(event);
    else
        QTextEdit::mouseReleaseEvent(event);
}

void RotatedTextEdit::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (mapsMouse())
        forwardMappedMouseEvent(event);
    else
        QTextEdit::mouseDoubleClickEvent(event);
}

void RotatedTextEdit::mouseMoveEvent(QMouseEvent *event)
{
    if (mapsMouse())
        forwardMappedMouseEvent(event);
    else
        QTextEdit::mouseMoveEvent(event);
}

void RotatedTextEdit::paintEvent(QPaintEvent *event)
{
    if (paintingSuppressed)
        return;
    QPainter painter(viewport());
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setRenderHint(QPainter::TextAntialiasing, true);
    painter.setClipRect(event->rect());
    const QRect c = effectiveContentRect();
    if (rotated()) {
        const QPointF centre(c.x() + c.width() / 2.0, c.y() + c.height() / 2.0);
        painter.translate(centre);
        painter.rotate(rotationAngle);
        painter.translate(-centre);
    }
    const int sx = horizontalScrollBar()->value();
    const int sy = verticalScrollBar()->value();
    // A painter applies the latest transform to a point first: scroll, then offset, then the
    // rectangle's corner, and last the turn about the centre.
    painter.translate(c.topLeft());
    painter.translate(contentOffset);
    painter.translate(-sx, -sy);

    const QPalette pal = palette();
    QAbstractTextDocumentLayout::PaintContext context;
    context.clip = QRectF(sx, sy, c.width(), c.height());
    context.palette = pal;
    for (const QTextEdit::ExtraSelection &extra : extraSelections()) {
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = extra.cursor;
        s.format = extra.format;
        context.selections.append(s);
    }
    const QTextCursor cursor = textCursor();
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection s;
        s.cursor = cursor;
        s.format.setBackground(pal.brush(QPalette::Highlight));
        s.format.setForeground(pal.brush(QPalette::HighlightedText));
        context.selections.append(s);
    }
    // A position of -1 draws no caret, so an editor without focus shows none.
    context.cursorPosition = hasFocus() ? cursor.position() : -1;
    document()->documentLayout()->draw(&painter, context);

    if (document()->isEmpty() && !placeholderText().isEmpty()) {
        painter.setPen(pal.color(QPalette::PlaceholderText));
        painter.drawText(
            QRectF(0, 0, c.width(), c.height()), Qt::AlignLeft | Qt::AlignTop, placeholderText());
    }
}
