#include "view/editing/blockerasing.h"

#include "text/textbackground.h"
#include "view/editing/linefonts.h"

#include <QPainter>
#include <algorithm>
#include <cmath>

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

QImage BlockPaintMemo::inkMask(const QImage &picture)
{
    if (!LineFontMemo::isEnabled())
        return TextBackground::inkCoverMask(picture);
    if (const QImage *cached = masks.object(picture.cacheKey()))
        return *cached;
    ++counters.maskBuilds;
    const QImage mask = TextBackground::inkCoverMask(picture);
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
    // The view draws a picture at most a pixel larger than its page
    // unscaled and cut at the page's edge; the cleaned part follows it
    // pixel for pixel, which also keeps its drawing a plain copy.
    const QSize extra = pagePicture.size() - pageRect.size();
    const bool unscaled
        = extra.width() >= 0 && extra.width() <= 1 && extra.height() >= 0 && extra.height() <= 1;
    const bool memo = LineFontMemo::isEnabled();
    if (!memo || pagePicture.cacheKey() != patch.picture || pageRect.size() != patch.pageSize
        || relative != patch.areas) {
        ++counters.patchBuilds;
        patch = Patch();
        patch.picture = pagePicture.cacheKey();
        patch.pageSize = pageRect.size();
        patch.areas = relative;
        const QSizeF target = unscaled ? QSizeF(pagePicture.size()) : QSizeF(pageRect.size());
        patch.image = TextBackground::rasterTextErasersPatch(
            pagePicture, QRectF(QPointF(0, 0), target), relative, &patch.placement);
        if (unscaled && !patch.image.isNull()) {
            // An eraser changes its area and two pixels around it.
            const QPoint offset = patch.placement.toRect().topLeft();
            for (const QRectF &area : relative)
                patch.pieces.append(area.toAlignedRect()
                                        .adjusted(-3, -3, 3, 3)
                                        .translated(-offset)
                                        .intersected(patch.image.rect()));
        }
    } else {
        ++counters.patchHits;
    }
    if (patch.image.isNull())
        return;
    if (unscaled) {
        // The whole patch spans every edited line of the page; drawing only
        // the erased pieces copies a fraction of it.
        const QPoint at = patch.placement.toRect().topLeft() + pageRect.topLeft();
        const QRect clip = pageRect.intersected(painter.viewport());
        for (const QRect &piece : patch.pieces) {
            const QRect shown = piece.translated(at) & clip;
            if (!shown.isEmpty())
                painter.drawImage(shown.topLeft(), patch.image, shown.translated(-at));
        }
        return;
    }
    painter.drawImage(patch.placement.translated(origin), patch.image, QRectF(patch.image.rect()));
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
        const QImage mask
            = memo ? memo->inkMask(block.image) : TextBackground::inkCoverMask(block.image);
        if (!mask.isNull())
            painter.drawImage(old, mask);
        return;
    }
    painter.fillRect(old.adjusted(-1, -1, 1, 1), Qt::white);
}
