#pragma once
// The canvas's copy of a document's merged picture, kept between repaints.
// It notices any change of the layers by their pictures' cache keys (a
// QImage's key changes whenever anyone gets write access to its pixels), so
// nothing can leave it stale; changes the tools announce with their area
// are recomposed in that band of rows only.

#include <QImage>
#include <QList>
#include <QRect>

class Document;

class MergedPictureCache
{
public:
    // The merged picture, brought up to date: the same pixels as
    // Document::mergedImage(). Null without a document or when it cannot be
    // allocated.
    const QImage &picture(const Document *document);

    // Layer `layerIndex` was just written inside `area` (image pixels) and
    // nowhere else; an empty area: its picture was replaced by one with the
    // same pixels.
    void noteChange(const Document *document, int layerIndex, const QRect &area);

    void invalidate();

    // How often the picture was composed whole or in part (for the tests and
    // the benchmark).
    int fullComposes = 0;
    int partialComposes = 0;

private:
    struct LayerState {
        qint64 key = 0;
        bool visible = true;
        double opacity = 1.0;
        bool operator==(const LayerState &other) const
        {
            return key == other.key && visible == other.visible && opacity == other.opacity;
        }
    };
    struct Hint {
        int layer;
        qint64 key; // the layer picture's key right after the announced write
    };

    static QList<LayerState> statesOf(const Document *document);
    bool hintsCover(const QList<LayerState> &now) const;
    // Composes whole rows of the merged picture anew.
    void compose(const Document *document, const QRect &rows);

    QImage merged;
    QList<LayerState> states;
    QList<Hint> hints;
    QRect dirty;
};
