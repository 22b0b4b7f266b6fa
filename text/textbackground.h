#pragma once
// Erases scanned letters under edited text: each area of a page picture is
// painted over with a copy in which dark letter pixels and their fringe take
// the colour of the paper around them, while long straight rules (table
// lines, underlines, frame edges) that cross the area stay.

#include <QImage>
#include <QList>
#include <QRectF>

class QPainter;

class TextBackground
{
public:
    // `target` is where the whole image stands in the painter's coordinates
    // (stretched to it); `area` is the region to clean, in the same coordinates.
    static void drawRasterTextEraser(
        QPainter &painter, const QImage &image, const QRectF &target, const QRectF &area);

    // Erases several areas in list order (each sees what the earlier ones
    // left) and paints the result as one picture.
    static void drawRasterTextErasers(
        QPainter &painter, const QImage &image, const QRectF &target, const QList<QRectF> &areas);

    // What drawRasterTextErasers paints, for callers that keep it between
    // paints: the cleaned part of the image (opaque when the image is) and,
    // in `placement`, where it stands in the target's coordinates. A null
    // image when there is nothing to paint.
    static QImage rasterTextErasersPatch(
        const QImage &image, const QRectF &target, const QList<QRectF> &areas, QRectF *placement);
    // A cover for the ink of a picture that carries only ink on a clear
    // background: opaque white wherever the picture has ink (alpha above 8),
    // widened by one pixel, clear elsewhere; the picture's size.
    static QImage inkCoverMask(const QImage &picture);
};
