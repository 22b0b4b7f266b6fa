/*
 * Builds and replays the undo steps of the picture editor. A layer change is stored as a pair of
 * patches, or as two whole pictures, and written back through apply(); a crop is repeated on redo
 * and undone from the old pictures; a layer list change swaps complete lists through rebuild().
 * The two factory functions at the end only prepare a step from the document's current state, and
 * the document changes when the step's redo() runs. applyOk carries the outcome of a step to the
 * history.
 */
#include "paint/paintcommands.h"

#include "app/translation.h"
#include "paint/rasterutil.h"

#include <QPainter>

#include <utility>

PaintCommand::PaintCommand(Document *document, int layerIndex, const QImage &before,
    const QImage &after, const QString &text)
    : PaintCommand(
        document, layerIndex, before, after, RasterUtil::changedRect(before, after), text)
{
}

PaintCommand::PaintCommand(Document *document, int layerIndex, const QImage &before,
    const QImage &after, const QRect &changed, const QString &text)
    : RasterUndoCommand(text)
    , document(document)
    , layerIndex(layerIndex)
    , pictureSize(after.size())
    , area(changed)
    , pushedKey(after.cacheKey())
{
    if (area.isEmpty())
        return;
    // A patch can only go back into a picture of the same size, so a size change keeps both
    // pictures whole, as does a change that covers the full picture.
    whole = before.size() != after.size() || area == after.rect();
    if (whole) {
        // Implicit sharing makes these free until the layer is painted again.
        beforePart = before;
        afterPart = after;
        return;
    }
    beforePart = before.copy(area);
    afterPart = after.copy(area);
    valid = !beforePart.isNull() && !afterPart.isNull();
}

void PaintCommand::apply(const QImage &state)
{
    // An earlier call may have left this false. The early returns below count as success, so the
    // history still moves past the step.
    applyOk = true;
    if (!document || layerIndex < 0 || layerIndex >= document->layers.size() || area.isEmpty())
        return;
    Layer *layer = document->layers[layerIndex].get();
    if (whole) {
        layer->image = state;
        return;
    }
    // A patch fits only the picture it was cut from; another size means the
    // history no longer describes this layer, and writing would garble it.
    if (layer->image.size() != pictureSize)
        return;
    applyOk = RasterUtil::writePatch(layer->image, state, area.topLeft());
}

void PaintCommand::redo()
{
    // When pushed, the layer normally holds the new picture already; writing
    // it again would only cost a copy.
    const qint64 key = std::exchange(pushedKey, 0);
    // pushedKey was emptied above, so this shortcut works at most once: right after a stroke the
    // keys match and nothing is written, while a redo after an undo finds 0 and writes afterPart.
    if (key && document && layerIndex >= 0 && layerIndex < document->layers.size()
        && document->layers[layerIndex]->image.cacheKey() == key)
        return;
    apply(afterPart);
}

void PaintCommand::undo()
{
    pushedKey = 0;
    apply(beforePart);
}

QList<QImage> PaintCommand::heldImages() const
{
    return { beforePart, afterPart };
}

// The old frame is read from the document here, so the step must be built before the crop is
// carried out.
CropCommand::CropCommand(
    Document *document, const QSize &oldSize, const QList<QImage> &oldPictures, const QRect &rect)
    : RasterUndoCommand(uiTranslate(QStringLiteral("Обрезка")))
    , document(document)
    , oldSize(oldSize)
    , oldFrame(document ? document->frame : QRect())
    , oldPictures(oldPictures)
    , rect(rect)
{
}

void CropCommand::redo()
{
    applyOk = !document || document->crop(rect);
}

void CropCommand::undo()
{
    applyOk = true;
    if (document) {
        document->restoreState(oldSize, oldPictures);
        document->frame = oldFrame;
    }
}

QList<QImage> CropCommand::heldImages() const
{
    return oldPictures;
}

MergeCommand::MergeCommand(Document *document, const QList<LayerSnap> &before, int activeBefore,
    const QList<LayerSnap> &after, int activeAfter, const QString &text)
    : RasterUndoCommand(text)
    , document(document)
    , before(before)
    , activeBefore(activeBefore)
    , after(after)
    , activeAfter(activeAfter)
{
}

// Replaces the whole layer list. The pictures are shared with the snapshots and need no new pixel
// memory, which is why applyOk is left at its initial true.
void MergeCommand::rebuild(const QList<LayerSnap> &snaps, int active)
{
    if (!document)
        return;
    // The snapshots' pictures are taken over as they are: a new layer needs
    // no picture of its own first.
    document->layers.clear();
    for (const LayerSnap &snap : snaps)
        document->layers.append(
            std::make_shared<Layer>(snap.name, snap.image, snap.visible, snap.opacity));
    document->activeIndex = active;
}

void MergeCommand::redo()
{
    rebuild(after, activeAfter);
}

void MergeCommand::undo()
{
    rebuild(before, activeBefore);
}

QList<QImage> MergeCommand::heldImages() const
{
    // A layer the step did not touch appears in both lists with the same picture;
    // PaintHistory::bytesHeld() counts it once by its cache key.
    QList<QImage> images;
    images.reserve(before.size() + after.size());
    for (const LayerSnap &snap : before)
        images.append(snap.image);
    for (const LayerSnap &snap : after)
        images.append(snap.image);
    return images;
}

QList<MergeCommand::LayerSnap> snapLayers(const Document *document)
{
    QList<MergeCommand::LayerSnap> snaps;
    if (!document)
        return snaps;
    snaps.reserve(document->layers.size());
    for (const auto &layer : document->layers)
        snaps.append({ layer->name, layer->image, layer->visible, layer->opacity });
    return snaps;
}

MergeCommand *mergeDownCommand(Document *document, bool *outOfMemory)
{
    *outOfMemory = false;
    const int a = document ? document->activeIndex : 0;
    if (!document || a <= 0 || a >= document->layers.size())
        return nullptr;
    const QList<MergeCommand::LayerSnap> before = snapLayers(document);
    QImage merged = before[a - 1].image.copy();
    if (merged.isNull()) {
        *outOfMemory = true;
        return nullptr;
    }
    {
        // The upper layer's visibility is not consulted: a hidden layer is
        // merged all the same.
        QPainter painter(&merged);
        painter.setOpacity(before[a].opacity);
        painter.drawImage(QPoint(0, 0), before[a].image);
    }
    // With four layers and a = 2, removing entry 2 moves the top layer down to index 2, and entry
    // 1 takes the merged picture while keeping its own name, visibility and opacity. The active
    // index becomes 1.
    QList<MergeCommand::LayerSnap> after = before;
    after.removeAt(a);
    after[a - 1].image = merged;
    return new MergeCommand(
        document, before, a, after, a - 1, uiTranslate(QStringLiteral("Объединить с нижним")));
}

MergeCommand *flattenCommand(Document *document, bool *outOfMemory)
{
    *outOfMemory = false;
    if (!document || document->layers.size() < 2)
        return nullptr;
    const QImage merged = document->mergedImage();
    if (merged.isNull()) {
        *outOfMemory = true;
        return nullptr;
    }
    const QList<MergeCommand::LayerSnap> before = snapLayers(document);
    // The single layer takes the bottom layer's name and starts visible at full opacity, so the
    // merged picture is shown unchanged.
    const QList<MergeCommand::LayerSnap> after { { before[0].name, merged, true, 1.0 } };
    return new MergeCommand(document, before, document->activeIndex, after, 0,
        uiTranslate(QStringLiteral("Объединить все слои")));
}
