// Sizes and places of pasted blocks and copied regions.

#include "view/editing/editcommands.h"

#include <algorithm>

namespace EditCommandGeometry {

namespace {

constexpr double kPointsPerPixel = 0.75;
constexpr double kMaxPageShare = 0.7;
constexpr double kMinSide = 2.0;

// An extent that fills or exceeds the room starts at 0, which also keeps the upper bound of
// std::clamp from falling below the lower. At 500, with extent 300 and room 600, the result is
// 300.
double placed(double at, double extent, double room)
{
    const double last = room - extent;
    return last > 0 ? std::clamp(at, 0.0, last) : 0.0;
}

} // namespace

// One factor for both sides keeps the proportions: 2000 × 1000 pixels are 1500 × 750 points, and
// on a 600 × 800 page the smaller factor, 0.28, gives 420 × 210. The minimum side comes last, so a
// very thin strip may lose its proportions.
QSizeF pastedPictureSize(const QSize &pixels, const QSizeF &page)
{
    double w = pixels.width() * kPointsPerPixel;
    double h = pixels.height() * kPointsPerPixel;
    if (w > 0 && h > 0 && (w > kMaxPageShare * page.width() || h > kMaxPageShare * page.height())) {
        const double s
            = std::min(kMaxPageShare * page.width() / w, kMaxPageShare * page.height() / h);
        if (s < 1) {
            w *= s;
            h *= s;
        }
    }
    return QSizeF(std::max(w, kMinSide), std::max(h, kMinSide));
}

QSizeF pastedTextSize(const QSizeF &page)
{
    return QSizeF(std::min(300.0, page.width()), std::min(100.0, page.height()));
}

QRectF pastedBlockRect(const QPointF &point, const QSizeF &size, const QSizeF &page)
{
    return QRectF(placed(point.x(), size.width(), page.width()),
        placed(point.y(), size.height(), page.height()), size.width(), size.height());
}

// Fractions of a pixel are cut off, and a region wholly outside the picture gives an empty
// rectangle.
QRect copiedRegionPixels(const QRectF &region, const QSize &picture)
{
    const QRect pixels(int(kRegionCopyScale * region.x()), int(kRegionCopyScale * region.y()),
        int(kRegionCopyScale * region.width()), int(kRegionCopyScale * region.height()));
    return pixels.intersected(QRect(QPoint(0, 0), picture));
}

} // namespace EditCommandGeometry
