#include "paint/mergecache.h"

#include "paint/document.h"

#include <QPainter>

QList<MergedPictureCache::LayerState> MergedPictureCache::statesOf(const Document *document)
{
    QList<LayerState> result;
    result.reserve(document->layers.size());
    for (const auto &layer : document->layers)
        result.append({ layer->image.cacheKey(), layer->visible, layer->opacity });
    return result;
}

bool MergedPictureCache::hintsCover(const QList<LayerState> &now) const
{
    for (int i = 0; i < now.size(); ++i) {
        if (now[i].visible != states[i].visible || now[i].opacity != states[i].opacity)
            return false;
        if (now[i].key == states[i].key)
            continue;
        bool announced = false;
        for (const Hint &hint : hints)
            announced = announced || (hint.layer == i && hint.key == now[i].key);
        if (!announced)
            return false;
    }
    return true;
}

void MergedPictureCache::compose(const Document *document, const QRect &area)
{
    QPainter painter(&merged);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.fillRect(area, Qt::transparent);
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (const auto &layer : document->layers) {
        if (!layer->visible || layer->image.size() != merged.size())
            continue;
        painter.setOpacity(layer->opacity);
        painter.drawImage(area.topLeft(), layer->image, area);
    }
}

const QImage &MergedPictureCache::picture(const Document *document)
{
    if (!document) {
        invalidate();
        return merged;
    }
    const QList<LayerState> now = statesOf(document);
    const bool sameFrame
        = !merged.isNull() && merged.size() == document->size && now.size() == states.size();
    if (sameFrame && now == states) {
        hints.clear();
        dirty = QRect();
        return merged;
    }
    if (sameFrame && hintsCover(now)) {
        // Whole rows: each row is then blended exactly as in a full compose,
        // so the cache stays pixel-equal to Document::mergedImage().
        const QRect band
            = QRect(0, dirty.top(), merged.width(), dirty.height()).intersected(merged.rect());
        if (!band.isEmpty()) {
            compose(document, band);
            ++partialComposes;
        }
    } else {
        if (merged.size() != document->size || merged.isNull()) {
            merged = QImage(document->size, QImage::Format_ARGB32_Premultiplied);
            if (merged.isNull()) {
                invalidate();
                return merged;
            }
        }
        compose(document, merged.rect());
        ++fullComposes;
    }
    states = now;
    hints.clear();
    dirty = QRect();
    return merged;
}

void MergedPictureCache::noteChange(const Document *document, int layerIndex, const QRect &area)
{
    if (!document || layerIndex < 0 || layerIndex >= document->layers.size())
        return;
    const qint64 key = document->layers[layerIndex]->image.cacheKey();
    bool found = false;
    for (Hint &hint : hints) {
        if (hint.layer == layerIndex) {
            hint.key = key;
            found = true;
        }
    }
    if (!found)
        hints.append({ layerIndex, key });
    dirty |= area;
}

void MergedPictureCache::invalidate()
{
    merged = QImage();
    states.clear();
    hints.clear();
    dirty = QRect();
}
