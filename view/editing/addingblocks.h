#pragma once
// Where pictures go when several are placed inside one rectangle.

#include <QImage>
#include <QList>
#include <QRectF>

// One centred row of the images inside `area` (page points, origin
// top-left), each as wide as its proportions allow at the row's common
// height; a single image fills the whole area whatever its proportions.
QList<QRectF> layoutImageRectsInside(const QRectF &area, const QList<QImage> &images);
