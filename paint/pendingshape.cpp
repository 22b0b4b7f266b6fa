/*
 * Paints a pending shape, places and hit-tests its handles, and turns a handle drag into a changed
 * shape. Shapes live in image pixels; a widget point is the image point times zoom plus origin.
 * Handles are compared in widget pixels, the inside of a box in image pixels. The id that hitTest
 * returns is the one dragged takes. No state is kept between calls: dragged computes from the
 * shape and pointer position it is given as the start of the drag. A box is stored unrotated, and
 * its angle is applied about its centre when painting or mapping points.
 */
#include "paint/pendingshape.h"

#include <QFontMetrics>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <cmath>

namespace PendingShapes {

namespace {

constexpr double kHandleReach = 7; // half of the 14-pixel grab square
// Being in image pixels, this distance scales with the zoom: at zoom 2 the rotation handle sits 40
// widget pixels above the edge, while the grab square keeps its size.
constexpr double kRotationHandleDistance = 20; // image pixels above the top edge
// Squared, so the hit test needs no square root: a point less than 10 widget pixels from the line
// grabs it.
constexpr double kLineGrabDistanceSquared = 100;

// QTransform applies the last added step to a point first: move the centre to zero, rotate, move
// back. With centre (10, 10) and 90 degrees, (20, 10) maps to (10, 20), clockwise because y grows
// downwards.
QTransform rotationAbout(const QPointF &centre, double angle)
{
    return QTransform()
        .translate(centre.x(), centre.y())
        .rotate(angle)
        .translate(-centre.x(), -centre.y());
}

bool withinReach(const QPointF &handle, const QPointF &point)
{
    return std::abs(point.x() - handle.x()) <= kHandleReach
        && std::abs(point.y() - handle.y()) <= kHandleReach;
}

// The nine box handles in image coordinates, rotated with the box.
QList<QPointF> boxHandles(const PendingShape &shape)
{
    const QRectF &r = shape.rect;
    const QPointF c = r.center();
    // The order must match the ids array in hitTest, which turns a position in this list into a
    // handle id.
    const QList<QPointF> points { QPointF(r.left(), r.top()), QPointF(c.x(), r.top()),
        QPointF(r.left() + r.width(), r.top()), QPointF(r.left(), c.y()),
        QPointF(r.left() + r.width(), c.y()), QPointF(r.left(), r.top() + r.height()),
        QPointF(c.x(), r.top() + r.height()), QPointF(r.left() + r.width(), r.top() + r.height()),
        QPointF(c.x(), r.top() - kRotationHandleDistance) };
    const QTransform rotation = rotationAbout(c, shape.angle);
    QList<QPointF> rotated;
    rotated.reserve(points.size());
    for (const QPointF &p : points)
        rotated.append(rotation.map(p));
    return rotated;
}

// The new box for a side or corner handle; `local` is the pointer relative
// to the unrotated origin box's top-left corner.
QRectF resizedBox(const QRectF &box, int handle, const QPointF &local, bool keepProportions)
{
    const double x0 = box.x(), y0 = box.y(), w0 = box.width(), h0 = box.height();
    const double lx = local.x(), ly = local.y();
    const QPointF c0 = box.center();
    double x = x0, y = y0, w = w0, h = h0;
    // The proportional branch divides by the old width and height, so a box with a zero side is
    // resized freely even when proportions are asked for.
    if (!keepProportions || w0 <= 0 || h0 <= 0) {
        switch (handle) {
        case TopLeft:
            x = x0 + lx;
            w = w0 - lx;
            y = y0 + ly;
            h = h0 - ly;
            break;
        case TopMiddle:
            y = y0 + ly;
            h = h0 - ly;
            break;
        case TopRight:
            y = y0 + ly;
            w = lx;
            h = h0 - ly;
            break;
        case MiddleLeft:
            x = x0 + lx;
            w = w0 - lx;
            break;
        case MiddleRight:
            w = lx;
            break;
        case BottomLeft:
            x = x0 + lx;
            w = w0 - lx;
            h = ly;
            break;
        case BottomMiddle:
            h = ly;
            break;
        case BottomRight:
            w = lx;
            h = ly;
            break;
        default:
            break;
        }
        // Dragging an edge past the opposite one gives a negative size, which normalized() turns
        // into a mirrored box: width 100 with the right edge dragged to -20 becomes x0 - 20, width
        // 20.
        return QRectF(x, y, w, h).normalized();
    }
    switch (handle) {
    case TopLeft: {
        // The smaller of the two scales wins and the opposite corner stays put. For a 100 × 50 box
        // at (0, 0) with the pointer at (20, 20), min(30/50, 80/100) = 0.6 gives 60 × 30 at (40,
        // 20). The absolute values keep the box from flipping over that corner.
        const double s = std::min(std::abs(h0 - ly) / h0, std::abs(w0 - lx) / w0);
        w = s * w0;
        h = s * h0;
        x = x0 + w0 - w;
        y = y0 + h0 - h;
        break;
    }
    case TopMiddle:
        y = y0 + ly;
        h = h0 - ly;
        // A side handle sets one dimension, and the other follows around the centre line. With a
        // 100 × 50 box at (0, 0) and ly = 10, the height is 40, the width 80 and x = 50 - 40 = 10.
        w = h * w0 / h0;
        x = c0.x() - w / 2;
        break;
    case TopRight: {
        const double s = std::min(std::abs(h0 - ly) / h0, std::abs(lx) / w0);
        w = s * w0;
        h = s * h0;
        y = y0 + h0 - h;
        break;
    }
    case MiddleLeft:
        x = x0 + lx;
        w = w0 - lx;
        h = w * h0 / w0;
        y = c0.y() - h / 2;
        break;
    case MiddleRight:
        w = lx;
        h = w * h0 / w0;
        y = c0.y() - h / 2;
        break;
    case BottomLeft: {
        const double s = std::min(std::abs(ly) / h0, std::abs(w0 - lx) / w0);
        w = s * w0;
        h = s * h0;
        x = x0 + w0 - w;
        break;
    }
    case BottomMiddle:
        h = ly;
        w = h * w0 / h0;
        x = c0.x() - w / 2;
        break;
    case BottomRight: {
        const double s = std::min(std::abs(ly) / h0, std::abs(lx) / w0);
        w = s * w0;
        h = s * h0;
        break;
    }
    default:
        break;
    }
    return QRectF(x, y, w, h).normalized();
}

} // namespace

void paint(QPainter &painter, const PendingShape &shape)
{
    if (shape.kind == PendingShape::None)
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (shape.kind == PendingShape::Line) {
        painter.setPen(
            QPen(QBrush(shape.color), shape.width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.drawLine(shape.p1, shape.p2);
        painter.restore();
        return;
    }
    // The true argument combines the rotation with the painter's current transform, so a scale or
    // offset set by the caller still applies.
    painter.setTransform(rotationAbout(shape.rect.center(), shape.angle), true);
    if (shape.kind == PendingShape::Text) {
        painter.setPen(shape.color);
        painter.setFont(shape.font);
        // Wrapping follows the current box, so resizing a text box reflows the text instead of
        // scaling it.
        painter.drawText(shape.rect, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, shape.text);
    } else {
        painter.setPen(
            QPen(QBrush(shape.color), shape.width, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.setBrush(Qt::NoBrush);
        if (shape.kind == PendingShape::Rectangle)
            painter.drawRect(shape.rect);
        else
            painter.drawEllipse(shape.rect);
    }
    painter.restore();
}

QList<QPointF> handlePoints(const PendingShape &shape, const QPointF &origin, double zoom)
{
    QList<QPointF> points;
    if (shape.kind == PendingShape::None)
        return points;
    if (shape.kind == PendingShape::Line)
        return { origin + shape.p1 * zoom, origin + shape.p2 * zoom };
    for (const QPointF &q : boxHandles(shape))
        points.append(origin + q * zoom);
    return points;
}

int hitTest(const PendingShape &shape, const QPointF &origin, double zoom, const QPoint &point)
{
    if (shape.kind == PendingShape::None)
        return NoHandle;
    const QPointF p(point);
    const QList<QPointF> handles = handlePoints(shape, origin, zoom);
    if (shape.kind == PendingShape::Line) {
        const QPointF a = handles[0], b = handles[1];
        // End points are tested before the body, since the line passes through both; where their
        // squares overlap, the start wins.
        if (withinReach(a, p))
            return LineStart;
        if (withinReach(b, p))
            return LineEnd;
        const QPointF ab = b - a;
        const double lengthSquared = QPointF::dotProduct(ab, ab);
        if (lengthSquared > 0) {
            // Projects the point onto the line, with 0 at the start and 1 at the end. The clamp
            // keeps the nearest point on the segment, so the line's extension cannot be grabbed.
            // The length check above avoids dividing by zero.
            const double t = std::clamp(QPointF::dotProduct(p - a, ab) / lengthSquared, 0.0, 1.0);
            const QPointF nearest = a + ab * t;
            const QPointF gap = p - nearest;
            if (QPointF::dotProduct(gap, gap) < kLineGrabDistanceSquared)
                return LineBody;
        }
        return NoHandle;
    }
    static const int ids[] = { TopLeft, TopMiddle, TopRight, MiddleLeft, MiddleRight, BottomLeft,
        BottomMiddle, BottomRight, Rotation };
    // The first match wins, so on a tiny box with overlapping handles the top left one is
    // preferred, and any handle takes precedence over the body.
    for (int i = 0; i < handles.size(); ++i) {
        if (withinReach(handles[i], p))
            return ids[i];
    }
    const QPointF image = (p - origin) / zoom;
    // Turning the point back by the angle lets the plain unrotated rectangle answer for the
    // rotated box.
    const QPointF unrotated = rotationAbout(shape.rect.center(), -shape.angle).map(image);
    return shape.rect.contains(unrotated) ? Body : NoHandle;
}

PendingShape dragged(const PendingShape &origin, int handle, const QPointF &start,
    const QPointF &pointer, bool keepProportions)
{
    PendingShape shape = origin;
    const QPointF d = pointer - start;
    const QPointF c0 = origin.rect.center();
    switch (handle) {
    case LineStart:
        shape.p1 = origin.p1 + d;
        break;
    case LineEnd:
        shape.p2 = origin.p2 + d;
        break;
    case LineBody:
        shape.p1 = origin.p1 + d;
        shape.p2 = origin.p2 + d;
        break;
    case Rotation: {
        const QPointF from = start - c0, to = pointer - c0;
        // Adds the angle swept around the centre. From directly right of it to directly below is
        // 90 degrees. Crossing the left side, where atan2 jumps, can change the result by a full
        // turn, which leaves the orientation the same.
        shape.angle = origin.angle
            + (std::atan2(to.y(), to.x()) - std::atan2(from.y(), from.x())) * 180.0 / M_PI;
        break;
    }
    case Body:
        shape.rect = origin.rect.translated(d);
        break;
    case TopLeft:
    case TopMiddle:
    case TopRight:
    case MiddleLeft:
    case MiddleRight:
    case BottomLeft:
    case BottomMiddle:
    case BottomRight: {
        // Undoes the rotation about the old centre, then measures from the top left corner. For a
        // 100 × 50 box at (0, 0) turned by 90 degrees, pointer (50, 75) becomes (100, 25), the
        // middle of the right side.
        const QPointF local
            = QTransform().rotate(-origin.angle).map(pointer - c0) + c0 - origin.rect.topLeft();
        // The angle stays; the box keeps rotating about its own new centre.
        shape.rect = resizedBox(origin.rect, handle, local, keepProportions);
        break;
    }
    default:
        break;
    }
    return shape;
}

int textPixelSize(int toolSize, double pixelsPerScreenPixel)
{
    const int size = 2 * toolSize;
    // A picture coarser than the screen counts as scale 1, so the text never gets smaller than at
    // screen resolution.
    const double scale = std::clamp(pixelsPerScreenPixel, 1.0, 16.0);
    // Tool size 3 doubles to 6 and is raised to 8; at scale 3 that gives 24 pixels.
    return int(std::lround((size < 7 ? 8 : size) * scale));
}

QRectF textBox(const QPointF &topLeft, const QString &text, const QFont &font)
{
    // The huge area and the absence of a wrap flag let the text take its natural width. The 4
    // extra pixels leave room when paint() wraps within the box, and the minimum of 10 keeps it
    // large enough to grab.
    const QRect bounds = QFontMetrics(font).boundingRect(
        QRect(0, 0, 1 << 20, 1 << 20), Qt::AlignLeft | Qt::AlignTop, text);
    return QRectF(topLeft.x(), topLeft.y(), std::max(10, bounds.width() + 4),
        std::max(10, bounds.height() + 4));
}

} // namespace PendingShapes
