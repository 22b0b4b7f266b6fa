#pragma once
// Picture measures for comparing scanned letters with rendered ones: cutting a
// line picture into letters, glyph masks with their one-pixel dilation, shape
// scores between two letter sequences and the ink overlap of two pictures.

#include <QImage>
#include <QList>
#include <QPoint>
#include <QRect>

namespace FontMatcherDetail {

// Ink box of a picture: the pixels whose grey value is below `threshold`,
// edges inclusive; a null rectangle when there are none.
QRect darkBounds(const QImage &picture, int threshold);

// One letter cut from a picture. Letters up to 62 pixels wide are held as
// 64-bit row words with a one-pixel frame (cheap to compare with shifts and
// bit counts); wider ones as two frame pictures.
struct GlyphMask {
    // `picture` is normally 8-bit grey (others are converted); the part of
    // `rect` outside the picture counts as paper.
    GlyphMask(const QImage &picture, const QRect &rect);
    ~GlyphMask();

    int width = 0;
    int height = 0;
    QList<QPoint> inkPoints;
    QImage maskImage;
    QImage dilatedImage;
    QList<quint64> maskRows;
    QList<quint64> dilatedRows;
};

struct InkIntersections {
    int overlap = 0;
    int aInDilatedB = 0;
    int bInDilatedA = 0;
};

using IntersectionCounter = InkIntersections (*)(const quint64 *a, const quint64 *aDilated,
    const quint64 *b, const quint64 *bDilated, int rows, int shift);

// One mask per rectangle, in order; the picture is made 8-bit grey once.
QList<GlyphMask> prepareGlyphs(const QImage &picture, const QList<QRect> &rects);

// Exactly `expected` connected letters (3 pixels or more), left to right, or
// an empty list.
QList<GlyphMask> connectedGlyphs(const QImage &picture, int expected);

// Column runs of ink, left to right.
QList<QRect> digitInkSegments(const QImage &picture);

// Mean shape agreement of two letter sequences (at most 1), or -1 when they
// cannot be compared.
double glyphShapeScore(
    const QList<GlyphMask> &candidate, const QList<GlyphMask> &target, IntersectionCounter counter);

InkIntersections countIntersectionsPopcnt(const quint64 *a, const quint64 *aDilated,
    const quint64 *b, const quint64 *bDilated, int rows, int shift);
InkIntersections countIntersectionsPortable(const quint64 *a, const quint64 *aDilated,
    const quint64 *b, const quint64 *bDilated, int rows, int shift);

// The counter for this process: the population-count instruction when the
// processor has it, chosen once.
IntersectionCounter intersectionCounter();

// Whether the processor reports the population-count instruction.
bool processorHasPopcnt();

// Dice overlap of the picture's ink (grey < 160) with the target's ink (0)
// when the picture's top-left corner sits at `offset` in the target.
float inkDiceAt(const QImage &picture, const QImage &target, const QPoint &offset, int targetInk);

} // namespace FontMatcherDetail
