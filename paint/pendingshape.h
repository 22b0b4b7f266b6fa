#pragma once
// A line, rectangle, ellipse or text that a tool has drawn but not yet
// painted into the layer, with the geometry of its handles: where they sit,
// which one a point grabs and how dragging one changes the shape. The canvas
// holds one and drives it (canvaspending.cpp).

#include <QColor>
#include <QFont>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>

class QPainter;

struct PendingShape {
    enum Kind { None = 0, Rectangle = 1, Ellipse = 2, Line = 3, Text = 4 };

    int kind = None;
    QRectF rect = QRectF(0, 0, 0, 0); // box before rotation, image pixels
    QPointF p1; // line start
    QPointF p2; // line end
    double angle = 0; // degrees about the box centre, clockwise on screen
    QColor color;
    int width = 1;
    QImage snapshot; // the active layer when the shape was made
    QString text;
    QFont font;
};

namespace PendingShapes {

// Handle ids the hit test answers.
enum Handle {
    NoHandle = 0,
    TopLeft = 1,
    TopMiddle = 2,
    TopRight = 3,
    MiddleLeft = 4,
    MiddleRight = 5,
    BottomLeft = 6,
    BottomMiddle = 7,
    BottomRight = 8,
    Rotation = 9,
    Body = 10,
    LineStart = 11,
    LineEnd = 12,
    LineBody = 13,
};

// Paints the shape in image coordinates (antialiased).
void paint(QPainter &painter, const PendingShape &shape);

// The handle points in widget pixels for an image placed at `origin` with
// `zoom`: the two end points of a line, else the eight box handles and the
// rotation handle, rotated with the box.
QList<QPointF> handlePoints(const PendingShape &shape, const QPointF &origin, double zoom);

// The handle under a widget point.
int hitTest(const PendingShape &shape, const QPointF &origin, double zoom, const QPoint &point);

// The shape after dragging `handle` of `origin` from image point `start` to
// `pointer`; `keepProportions` holds a resized box to its proportions.
PendingShape dragged(const PendingShape &origin, int handle, const QPointF &start,
    const QPointF &pointer, bool keepProportions);

// The font pixel size the text tool and the tool size give a text: twice
// the size, but 8 below 7, for a picture at screen resolution; a picture of
// finer resolution (`pixelsPerScreenPixel` above 1, a page at 300 dpi) gets
// as many more pixels, so the text keeps its size on paper.
int textPixelSize(int toolSize, double pixelsPerScreenPixel = 1.0);
// The box that holds `text` in `font` whole, its top left at `topLeft`.
QRectF textBox(const QPointF &topLeft, const QString &text, const QFont &font);

} // namespace PendingShapes
