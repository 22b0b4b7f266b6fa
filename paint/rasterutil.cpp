#include "paint/rasterutil.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace RasterUtil {

namespace {

// Leftmost and rightmost differing pixel of one row of 32-bit pixels; false
// when the rows are equal.
bool rowSpan(const quint32 *a, const quint32 *b, int width, int *left, int *right)
{
    int l = 0;
    while (l < width && a[l] == b[l])
        ++l;
    if (l == width)
        return false;
    int r = width - 1;
    while (r > l && a[r] == b[r])
        --r;
    *left = l;
    *right = r;
    return true;
}

} // namespace

QRect changedRect(const QImage &a, const QImage &b)
{
    if (a.size() != b.size() || a.format() != b.format())
        return QRect(QPoint(0, 0), a.size().expandedTo(b.size()));
    if (a.isNull() || a.cacheKey() == b.cacheKey())
        return QRect();
    const int width = a.width();
    const int height = a.height();
    if (a.depth() != 32) {
        // Other formats never reach the editor's layers; compare whole rows.
        const qsizetype rowBytes = qsizetype(a.bytesPerLine());
        int top = -1, bottom = -1;
        for (int y = 0; y < height; ++y) {
            if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(rowBytes)) != 0) {
                if (top < 0)
                    top = y;
                bottom = y;
            }
        }
        return top < 0 ? QRect() : QRect(0, top, width, bottom - top + 1);
    }
    int top = -1, bottom = -1, left = width, right = -1;
    for (int y = 0; y < height; ++y) {
        const auto *ra = reinterpret_cast<const quint32 *>(a.constScanLine(y));
        const auto *rb = reinterpret_cast<const quint32 *>(b.constScanLine(y));
        // Most rows of a brush stroke's pictures are equal: memcmp settles
        // them at memory speed before the pixel scan.
        if (std::memcmp(ra, rb, size_t(width) * 4) == 0)
            continue;
        int l = 0, r = 0;
        if (!rowSpan(ra, rb, width, &l, &r))
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, l);
        right = std::max(right, r);
    }
    if (top < 0)
        return QRect();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

QRect spannedRect(const QPoint &a, const QPoint &b)
{
    return QRect(QPoint(std::min(a.x(), b.x()), std::min(a.y(), b.y())),
        QPoint(std::max(a.x(), b.x()), std::max(a.y(), b.y())));
}

bool makeWritable(QImage &image)
{
    if (image.isNull())
        return false;
    if (image.isDetached())
        return image.bits() != nullptr;
    // A write would detach, and a failed detach leaves a null picture behind:
    // copy first and keep the shared original until the copy exists.
    QImage own = image.copy();
    if (own.isNull())
        return false;
    image = own;
    return true;
}

bool writePatch(QImage &target, const QImage &patch, const QPoint &topLeft)
{
    if (!makeWritable(target))
        return false;
    const QRect area = QRect(topLeft, patch.size()).intersected(target.rect());
    if (area.isEmpty())
        return true;
    if (patch.format() == target.format()) {
        const qsizetype rowBytes = qsizetype(area.width()) * (target.depth() / 8);
        const int dx = area.x() - topLeft.x();
        const int dy = area.y() - topLeft.y();
        for (int y = 0; y < area.height(); ++y) {
            std::memcpy(target.scanLine(area.y() + y) + qsizetype(area.x()) * (target.depth() / 8),
                patch.constScanLine(dy + y) + qsizetype(dx) * (patch.depth() / 8),
                size_t(rowBytes));
        }
        return true;
    }
    QPainter painter(&target);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(topLeft, patch);
    return true;
}

} // namespace RasterUtil
