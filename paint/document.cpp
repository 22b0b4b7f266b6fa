/*
 * Holds the layer stack and composes it into one picture. Operations that need new pictures
 * allocate them before touching the document, so a failure leaves it unchanged. Cropping also
 * moves the frame, which later tells where the remaining area belongs in the starting picture. The
 * active layer is kept as an index, so operations that change the list adjust it too.
 */
#include "paint/document.h"

#include "app/translation.h"

#include <QPainter>
#include <QRect>

#include <algorithm>

Layer::Layer(const QString &name, const QSize &size, bool transparent)
    : name(name)
    , image(size, QImage::Format_ARGB32_Premultiplied)
{
    if (!image.isNull())
        image.fill(transparent ? Qt::transparent : Qt::white);
}

Layer::Layer(const QString &name, const QImage &image, bool visible, double opacity)
    : name(name)
    , image(image)
    , visible(visible)
    , opacity(opacity)
{
}

QString defaultLayerName(int count)
{
    return uiTranslate(QStringLiteral("Слой %1")).arg(count + 1);
}

Document::Document(const QSize &size)
    : size(size)
    , startSize(size)
    , frame(QPoint(0, 0), size)
{
    // The first layer is opaque white and, with the index starting at 0, is the active one.
    layers.append(std::make_shared<Layer>(uiTranslate(QStringLiteral("Фон")), size, false));
}

Layer *Document::activeLayer()
{
    // Null for an index outside the list. The layer list shares ownership, so the pointer is only
    // good while the layer is held somewhere.
    return activeIndex >= 0 && activeIndex < layers.size() ? layers[activeIndex].get() : nullptr;
}

const Layer *Document::activeLayer() const
{
    return activeIndex >= 0 && activeIndex < layers.size() ? layers[activeIndex].get() : nullptr;
}

bool Document::addLayer(const QString &name)
{
    const QString layerName = name.isEmpty() ? defaultLayerName(int(layers.size())) : name;
    auto layer = std::make_shared<Layer>(layerName, size, true);
    if (layer->image.isNull())
        return false;
    layers.append(std::move(layer));
    activeIndex = int(layers.size()) - 1;
    return true;
}

void Document::removeLayer(int index)
{
    if (layers.size() < 2 || index < 0 || index >= layers.size())
        return;
    layers.removeAt(index);
    // The number stays: the layer that moved into the removed one's place, or
    // the new top, becomes active.
    activeIndex = std::clamp(activeIndex, 0, int(layers.size()) - 1);
}

void Document::moveLayer(int from, int to)
{
    if (from < 0 || from >= layers.size() || to < 0 || to >= layers.size() || from == to)
        return;
    // The target is the position after the move, so the moved layer can be activated by that same
    // number, even if another was active before.
    layers.move(from, to);
    activeIndex = to;
}

bool Document::crop(const QRect &rect)
{
    // All copies first, so a failed allocation leaves every layer as it was.
    QList<QImage> parts;
    parts.reserve(layers.size());
    for (const auto &layer : layers) {
        QImage part = layer->image.copy(rect);
        // An empty rectangle may give a null copy without memory having run out, so it does not
        // count as a failure.
        if (part.isNull() && !rect.isEmpty())
            return false;
        parts.append(part);
    }
    size = rect.size();
    // The rectangle is relative to the current picture, so offsets add up: crops at (10, 20) and
    // then (5, 5) leave the frame at (15, 25).
    frame = QRect(frame.topLeft() + rect.topLeft(), rect.size());
    for (qsizetype i = 0; i < layers.size(); ++i)
        layers[i]->image = parts[i];
    return true;
}

void Document::restoreState(const QSize &newSize, const QList<QImage> &images)
{
    size = newSize;
    // Pictures are matched to layers by position, and any surplus on either side is ignored. The
    // frame is not touched here, so a caller taking back a crop must restore it separately.
    const qsizetype n = std::min(layers.size(), images.size());
    for (qsizetype i = 0; i < n; ++i)
        layers[i]->image = images[i];
}

QImage Document::placedImage() const
{
    // Both position and size must match: a crop from the top left corner keeps the position but
    // still needs placing.
    if (frame == QRect(QPoint(0, 0), startSize))
        return mergedImage();
    const QImage merged = mergedImage();
    QImage placed(startSize, QImage::Format_ARGB32_Premultiplied);
    if (merged.isNull() || placed.isNull())
        return QImage();
    placed.fill(Qt::transparent);
    QPainter painter(&placed);
    painter.drawImage(frame.topLeft(), merged);
    return placed;
}

QImage Document::mergedImage() const
{
    QImage merged(size, QImage::Format_ARGB32_Premultiplied);
    if (merged.isNull())
        return merged;
    merged.fill(Qt::transparent);
    QPainter painter(&merged);
    for (const auto &layer : layers) {
        if (!layer->visible || layer->image.isNull())
            continue;
        // The painter keeps its opacity between draws, so it is set anew for each layer.
        painter.setOpacity(layer->opacity);
        painter.drawImage(QPoint(0, 0), layer->image);
    }
    return merged;
}
