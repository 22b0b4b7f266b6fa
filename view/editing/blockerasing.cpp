#include "view/editing/blockerasing.h"

#include "text/textbackground.h"
#include "view/editing/linefonts.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

// Page-relative coordinates on a 1/256-pixel grid: the same areas give the
// same key whatever the scroll position added and took away again.
double onGrid(double v)
{
    return std::round(v * 256) / 256;
}

QRectF pageRelative(const QRectF &r, const QPointF &origin)
{
    return QRectF(onGrid(r.x() - origin.x()), onGrid(r.y() - origin.y()), onGrid(r.width()),
        onGrid(r.height()));
}

} // namespace

QRectF BlockPageMapping::toScreen(const QRectF &r) const
{
    return QRectF(r.x() * zoom + origin.x(), (pageHeight - r.y() - r.height()) * zoom + origin.y(),
        r.width() * zoom, r.height() * zoom);
}

QList<QRectF> blockInkEraserRects(const TextBlock &block, const BlockPageMapping &mapping)
{
    QList<QRectF> rects;
    if (block.lines.empty()) {
        rects.append(mapping.toScreen(block.originalRect));
        return rects;
    }
    const QPointF back = block.originalRect.topLeft() - block.rect.topLeft();
    for (const TextBlock::Line &line : block.lines)
        rects.append(mapping.toScreen(line.rect.translated(back).adjusted(-1, -1, 1, 1)));
    return rects;
}

QImage inkLayerMask(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    if (w <= 0 || h <= 0)
        return QImage();
    // Grown across each row first, then down the columns: the 3 x 3
    // neighbourhood in two passes of three.
    std::vector<quint8> ink(size_t(w) * size_t(h), 0), wide(ink.size(), 0);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        quint8 *out = ink.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = qAlpha(row[x]) > 8;
    }
    for (int y = 0; y < h; ++y) {
        const quint8 *in = ink.data() + size_t(y) * size_t(w);
        quint8 *out = wide.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = in[x] || (x > 0 && in[x - 1]) || (x + 1 < w && in[x + 1]);
    }
    QImage mask(w, h, QImage::Format_ARGB32_Premultiplied);
    mask.fill(Qt::transparent);
    for (int y = 0; y < h; ++y) {
        const quint8 *above = y > 0 ? wide.data() + size_t(y - 1) * size_t(w) : nullptr;
        const quint8 *here = wide.data() + size_t(y) * size_t(w);
        const quint8 *below = y + 1 < h ? wide.data() + size_t(y + 1) * size_t(w) : nullptr;
        QRgb *out = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (here[x] || (above && above[x]) || (below && below[x]))
                out[x] = 0xFFFFFFFF;
        }
    }
    return mask;
}

QImage BlockPaintMemo::inkMask(const QImage &picture)
{
    if (!LineFontMemo::isEnabled())
        return inkLayerMask(picture);
    if (const QImage *cached = masks.object(picture.cacheKey()))
        return *cached;
    ++counters.maskBuilds;
    const QImage mask = inkLayerMask(picture);
    masks.insert(picture.cacheKey(), new QImage(mask),
        int(std::max<qsizetype>(1, mask.sizeInBytes() / 1024)));
    return mask;
}

void BlockPaintMemo::drawInkErasers(
    QPainter &painter, const QImage &pagePicture, const QRect &pageRect, const QList<QRectF> &areas)
{
    const QPointF origin = pageRect.topLeft();
    QList<QRectF> relative;
    relative.reserve(areas.size());
    for (const QRectF &r : areas)
        relative.append(pageRelative(r, origin));
    const bool memo = LineFontMemo::isEnabled();
    if (!memo || pagePicture.cacheKey() != patch.picture || pageRect.size() != patch.pageSize
        || relative != patch.areas) {
        ++counters.patchBuilds;
        patch = Patch();
        patch.picture = pagePicture.cacheKey();
        patch.pageSize = pageRect.size();
        patch.areas = relative;
        patch.image = TextBackground::rasterTextErasersPatch(pagePicture,
            QRectF(QPointF(0, 0), QSizeF(pageRect.size())), relative, &patch.placement);
    } else {
        ++counters.patchHits;
    }
    if (!patch.image.isNull())
        painter.drawImage(
            patch.placement.translated(origin), patch.image, QRectF(patch.image.rect()));
}

void BlockPaintMemo::clear()
{
    masks.clear();
    patch = Patch();
}

void clearMovedPicture(QPainter &painter, const TextBlock &block, const BlockPageMapping &mapping,
    BlockPaintMemo *memo)
{
    const QRectF old = mapping.toScreen(block.originalRect);
    if (block.inkLayer) {
        const QImage mask = memo ? memo->inkMask(block.image) : inkLayerMask(block.image);
        if (!mask.isNull())
            painter.drawImage(old, mask);
        return;
    }
    painter.fillRect(old.adjusted(-1, -1, 1, 1), Qt::white);
}
