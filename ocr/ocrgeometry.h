#pragma once
// Geometry and pixel helpers shared by the steps of the OCR page pipeline:
// page points (origin bottom-left, y up) against picture pixels (origin
// top-left), ink brightness, rounding and the tolerant orders.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <algorithm>
#include <cmath>
#include <vector>

namespace OcrGeometry {

// Brightness of a pixel, 0..8160 (32 times a grey level).
inline int luma(QRgb p)
{
    return 11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p);
}

// Dark enough to belong to a ruling line (below 145 of 255).
constexpr int kRuleDarkLuma = 4639;

// Rectangles handed on never reach beyond this many points from the origin.
constexpr double kMaxCoordinate = 1e6;

// Rounds to the nearest integer, halves away from zero.
inline int roundAway(double v)
{
    return int(std::lround(v));
}

// The picture as 32-bit RGB (a shallow copy when it already is).
QImage rgb32(const QImage &picture);

// Pixel of a 32-bit picture; the caller keeps x and y inside.
inline QRgb pixelAt(const QImage &rgb, int x, int y)
{
    return reinterpret_cast<const QRgb *>(rgb.constScanLine(y))[x];
}

// Distance of the rectangle's top edge, and of its vertical centre, from
// the top of a page `pageHeight` points high.
inline double topDistance(const QRectF &r, double pageHeight)
{
    return pageHeight - (r.y() + r.height());
}
inline double centreDistance(const QRectF &r, double pageHeight)
{
    return pageHeight - (r.y() + r.height()) + 0.5 * r.height();
}

// The page rectangle of an inclusive pixel box.
QRectF pointsFromPixelBox(const QRect &box, double zoom, double pageHeight);

// The inclusive pixel box that covers a rectangle in points, grown by
// `margin` pixels and clipped to the picture (empty when they do not meet).
QRect imageCropForPdfRect(
    const QRectF &rect, const QImage &picture, double zoom, double pageHeight, int margin);

// True when every edge of the rectangle is finite and within kMaxCoordinate.
bool isBoundedRect(const QRectF &r);

// Sorts by an order that compares with tolerances and so need not be
// transitive: a merge sort never leaves the sequence whatever the order
// answers, where an introsort may read past its ends.
template <class T, class Less> void toleranceSort(std::vector<T> &items, Less less)
{
    std::stable_sort(items.begin(), items.end(), less);
}

} // namespace OcrGeometry
