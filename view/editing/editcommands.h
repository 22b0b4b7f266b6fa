#pragma once
// Sizes and places of what the edit commands put on a page or the
// clipboard, in page points with the origin at the page's top-left corner.

#include <QPointF>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <QSizeF>

namespace EditCommandGeometry {

// Pixels per point of a copied region, and of a copied whole page.
constexpr double kRegionCopyScale = 2.0;
constexpr double kPageCopyScale = 1.5;

// A pasted picture at 0.75 points per pixel, shrunk (never enlarged) to
// 70 % of the page where it is larger, and at least 2 points each way.
QSizeF pastedPictureSize(const QSize &pixels, const QSizeF &page);
// A pasted text: 300 × 100 points, no larger than the page.
QSizeF pastedTextSize(const QSizeF &page);
// The block at `point`, moved back onto the page where it would stick out.
QRectF pastedBlockRect(const QPointF &point, const QSizeF &size, const QSizeF &page);
// The pixels of a region (page points) in a page picture rendered at the
// region scale, cut to the picture.
QRect copiedRegionPixels(const QRectF &region, const QSize &picture);

} // namespace EditCommandGeometry
