#pragma once
// The picture editor's model: a stack of same-sized layers that the canvas
// shows merged, the tools paint into and the undo commands restore.

#include <QImage>
#include <QList>
#include <QRect>
#include <QSize>
#include <QString>

#include <memory>


// One layer: a premultiplied ARGB32 picture of the document's size with its
// name, visibility and opacity. Always held through std::shared_ptr.
class Layer
{
public:
    // A new picture of that size, transparent or white. When the picture
    // cannot be allocated the layer's image is null; callers check.
    Layer(const QString &name, const QSize &size, bool transparent);
    // A layer that takes over an existing picture without allocating one.
    Layer(const QString &name, const QImage &image, bool visible, double opacity);

    QString name;
    QImage image;
    bool visible = true;
    double opacity = 1.0;
};

// The edited picture: layers bottom first, the active one receives the tools'
// painting. Never empty: no operation removes the last layer.
class Document
{
public:
    explicit Document(const QSize &size);

    Layer *activeLayer();
    const Layer *activeLayer() const;

    // Appends a transparent layer on top and makes it active; an empty name
    // becomes "Слой N" (N = the count after the addition). False, with
    // nothing added, when the picture cannot be allocated.
    bool addLayer(const QString &name = QString());
    void removeLayer(int index);
    void moveLayer(int from, int to);
    // Every layer becomes its copy of the rectangle. False, with the
    // document unchanged, when a copy cannot be allocated.
    bool crop(const QRect &rect);
    void restoreState(const QSize &size, const QList<QImage> &images);
    // The visible layers composed bottom first over transparency; a null
    // picture when it cannot be allocated.
    QImage mergedImage() const;
    // The merged picture where it lies in the picture the document started
    // as: after a crop, the kept area at its old place and scale, the rest
    // transparent. The merged picture itself while uncropped.
    QImage placedImage() const;

    int activeIndex = 0;
    QSize size;
    // The size the document started with, and the area of that first
    // picture the layers now hold (moved and shrunk by each crop).
    QSize startSize;
    QRect frame;
    // Picture pixels to a screen pixel (a page picture at 300 dpi: 3.125):
    // sizes meant for reading, such as a text's, are scaled by it.
    double pixelsPerScreenPixel = 1.0;
    QList<std::shared_ptr<Layer>> layers;
};

// The name a new unnamed layer gets when the document holds `count` layers
// before the addition.
QString defaultLayerName(int count);
