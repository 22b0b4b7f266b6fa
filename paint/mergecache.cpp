#include "paint/mergecache.h"

#include "paint/document.h"

#include <QPainter>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>

#include <algorithm>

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

namespace {

// Below this many pixels a compose is quicker than handing work to threads.
constexpr qint64 kParallelPixels = qint64(1) << 20;
constexpr int kMaxBands = 4;

// Composes rows [top, top + rows) of the merged picture, bottom layer
// first. Source-over onto transparent leaves a pixel exactly as it was, so
// a first layer at full opacity is copied instead of blended (one pass over
// the memory fewer); later layers are blended as Document::mergedImage does.
void composeRows(uchar *firstRow, qsizetype bytesPerLine, int width, int top, int rows,
    const QList<const Layer *> &visible)
{
    // A picture over the rows' own memory: painters on different bands never
    // share an image, so bands may be composed at the same time.
    QImage band(firstRow, width, rows, bytesPerLine, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&band);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    const QRect source(0, top, width, rows);
    qsizetype first = 0;
    if (!visible.isEmpty() && visible.first()->opacity == 1.0) {
        painter.drawImage(QPoint(0, 0), visible.first()->image, source);
        first = 1;
    } else {
        painter.fillRect(band.rect(), Qt::transparent);
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    for (qsizetype i = first; i < visible.size(); ++i) {
        painter.setOpacity(visible[i]->opacity);
        painter.drawImage(QPoint(0, 0), visible[i]->image, source);
    }
}

} // namespace

void MergedPictureCache::compose(const Document *document, const QRect &rows)
{
    QList<const Layer *> visible;
    for (const auto &layer : document->layers) {
        if (layer->visible && layer->image.size() == merged.size())
            visible.append(layer.get());
    }
    const int width = merged.width();
    const qsizetype bytesPerLine = merged.bytesPerLine();
    uchar *bits = merged.bits(); // the only write access the bands get
    const auto composeBand = [&](int top, int count) {
        composeRows(bits + qsizetype(top) * bytesPerLine, bytesPerLine, width, top, count, visible);
    };
    const qint64 pixels = qint64(width) * rows.height() * std::max<qsizetype>(1, visible.size());
    const int bands
        = pixels < kParallelPixels ? 1 : std::clamp(QThread::idealThreadCount(), 1, kMaxBands);
    const int step = (rows.height() + bands - 1) / bands;
    // Bands go to free pool threads only; with none free the GUI thread
    // composes them itself rather than wait behind longer work.
    QSemaphore done;
    int started = 0;
    for (int b = 1; b < bands; ++b) {
        const int top = rows.top() + b * step;
        const int count = std::min(step, rows.bottom() + 1 - top);
        if (count <= 0)
            break;
        if (QThreadPool::globalInstance()->tryStart([&composeBand, &done, top, count] {
                composeBand(top, count);
                done.release();
            })) {
            ++started;
        } else {
            composeBand(top, count);
        }
    }
    composeBand(rows.top(), std::min(step, rows.height()));
    done.acquire(started);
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
