#pragma once
// The undo steps of the picture editor: one layer's pixels, the canvas size
// with all layers, and the whole layer list. Each holds a plain Document
// pointer; the canvas clears its history before the document goes away.

#include "paint/document.h"

#include <QList>
#include <QRect>
#include <QUndoCommand>

// An editor step that reports the pictures it keeps alive (for the history's
// memory budget) and whether its last undo or redo could get the memory it
// needed; a step that could not leaves the document as it was.
class RasterUndoCommand : public QUndoCommand
{
public:
    using QUndoCommand::QUndoCommand;
    virtual QList<QImage> heldImages() const = 0;
    bool lastApplySucceeded() const { return applyOk; }

protected:
    bool applyOk = true;
};

// A finished change of one layer. Only the rectangle that changed is kept of
// the two pictures, so a brush stroke costs its own area, not the page's.
class PaintCommand : public RasterUndoCommand
{
public:
    PaintCommand(Document *document, int layerIndex, const QImage &before, const QImage &after,
        const QString &text);
    // The same with the changed rectangle already known
    // (RasterUtil::changedRect of the two pictures).
    PaintCommand(Document *document, int layerIndex, const QImage &before, const QImage &after,
        const QRect &changed, const QString &text);

    // False when the kept parts could not be allocated: the step cannot be
    // undone and must not be pushed.
    bool holdsData() const { return valid; }
    QRect changedArea() const { return area; }

    void undo() override;
    void redo() override;
    QList<QImage> heldImages() const override;

private:
    void apply(const QImage &state);

    Document *document;
    int layerIndex;
    QSize pictureSize;
    QRect area; // empty: the pictures were equal
    bool whole = false; // the kept pictures are whole layers, not parts
    bool valid = true;
    qint64 pushedKey; // cache key of `after` until the first redo
    QImage beforePart;
    QImage afterPart;
};

// Cropping every layer to a rectangle; text "Обрезка".
class CropCommand : public RasterUndoCommand
{
public:
    CropCommand(Document *document, const QSize &oldSize, const QList<QImage> &oldPictures,
        const QRect &rect);

    void undo() override;
    void redo() override;
    QList<QImage> heldImages() const override;

private:
    Document *document;
    QSize oldSize;
    QRect oldFrame;
    QList<QImage> oldPictures;
    QRect rect;
};

// Any change of the layer list: both lists are kept whole and rebuilt, so
// Layer objects are new after every undo and redo of this step.
class MergeCommand : public RasterUndoCommand
{
public:
    struct LayerSnap {
        QString name;
        QImage image;
        bool visible = true;
        double opacity = 1.0;
    };

    MergeCommand(Document *document, const QList<LayerSnap> &before, int activeBefore,
        const QList<LayerSnap> &after, int activeAfter, const QString &text);

    void undo() override;
    void redo() override;
    QList<QImage> heldImages() const override;

private:
    void rebuild(const QList<LayerSnap> &snaps, int active);

    Document *document;
    QList<LayerSnap> before;
    int activeBefore;
    QList<LayerSnap> after;
    int activeAfter;
};

QList<MergeCommand::LayerSnap> snapLayers(const Document *document);

// The step that merges the active layer into the one below ("Объединить с
// нижним"); null when the active layer is the bottom one or outside the
// list, or, with *outOfMemory set, when the merged picture cannot be made.
MergeCommand *mergeDownCommand(Document *document, bool *outOfMemory);

// The step that flattens the visible layers into one ("Объединить все
// слои"); null with a single layer or, with *outOfMemory set, when the merged
// picture cannot be made.
MergeCommand *flattenCommand(Document *document, bool *outOfMemory);
