#pragma once
// Clearing what edited blocks covered on the page picture before their
// previews are drawn: white over the old place of a moved picture (only its
// ink for an ink-layer picture), and the scanned ink under edited or moved
// text taken off the page picture. A memo keeps the masks and the cleaned
// picture between paints of the same page render.

#include "text/textblock.h"

#include <QCache>
#include <QImage>
#include <QList>
#include <QPointF>
#include <QRectF>

class QPainter;

// Where the blocks page stands in the viewport: PDF points (origin
// bottom-left) to viewport pixels (origin top-left).
struct BlockPageMapping {
    double zoom = 1.0;
    double pageHeight = 0; // points
    QPointF origin; // the page's top-left corner in viewport pixels

    QRectF toScreen(const QRectF &pdfRect) const;
};

// The screen areas whose scanned ink a text block hides: its original
// rectangle when it has no lines, else each line at its original place
// (undoing the block's move) grown by 1 point on every side.
QList<QRectF> blockInkEraserRects(const TextBlock &block, const BlockPageMapping &mapping);

// The masks and the cleaned page picture of one view, kept between paints.
class BlockPaintMemo
{
public:
    struct Stats {
        quint64 maskBuilds = 0;
        quint64 patchBuilds = 0;
        quint64 patchHits = 0;
    };

    // TextBackground::inkCoverMask, remembered per picture.
    QImage inkMask(const QImage &picture);

    // TextBackground::drawRasterTextErasers over the page picture shown in
    // `pageRect`; `areas` in viewport pixels. The cleaned picture is reused
    // while picture, page size and areas (relative to the page) stay.
    void drawInkErasers(QPainter &painter, const QImage &pagePicture, const QRect &pageRect,
        const QList<QRectF> &areas);

    void clear();
    const Stats &stats() const { return counters; }

private:
    QCache<qint64, QImage> masks { 64 * 1024 }; // cost: kilobytes
    struct Patch {
        qint64 picture = 0;
        QSize pageSize;
        QList<QRectF> areas; // page-relative
        QImage image;
        QRectF placement; // page-relative
        // Where the erasers changed the picture, in the patch's pixels: only
        // these parts are drawn, in pieces small enough to be plain copies.
        QList<QRect> pieces;
    };
    Patch patch;
    Stats counters;
};

// White over the old place of a picture block: through its ink mask for an
// ink-layer picture, else over its original rectangle grown by one pixel.
// `memo` may be null.
void clearMovedPicture(QPainter &painter, const TextBlock &block, const BlockPageMapping &mapping,
    BlockPaintMemo *memo);
