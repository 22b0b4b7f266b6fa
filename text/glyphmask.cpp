/*
 * Cuts letters out of a grey picture and measures how well two letter shapes agree. prepareGlyphs
 * cuts at given rectangles, while connectedGlyphs finds the letters by flood fill; both hand their
 * pixels to the GlyphMask constructor, which treats grey below 160 as ink. glyphShapeScore then
 * pairs two mask lists by index and tries small shifts through countPlacement, with a bit counter
 * given by the caller, which intersectionCounter can supply. inkDiceAt works on whole pictures
 * without masks. Apart from the stored choice of counter, no state is kept between calls.
 */
#include "text/glyphmask.h"

#include <algorithm>
#include <cstdlib>

namespace FontMatcherDetail {

namespace {

// Grey 159 is ink and 160 is paper, the same limit that FontMatcher::binarize states, so masks and
// binarised pictures agree on what ink is.
constexpr int kInkBelow = 160;
// Letters up to this width fit, with their frame, into one 64-bit row word.
constexpr int kMaxBitWidth = 62;

// A picture already in 8-bit grey comes back as a shared copy, pixels untouched, so helpers can
// call this again on converted input at almost no cost.
QImage toGray(const QImage &picture)
{
    return picture.format() == QImage::Format_Grayscale8
        ? picture
        : picture.convertToFormat(QImage::Format_Grayscale8);
}

// Moves a row of b by one column at most. A positive shift brings bit n + 1 down to bit n, so b's
// column x + 1 meets a's column x. Only the sign of the shift counts.
inline quint64 shifted(quint64 v, int shift)
{
    return shift > 0 ? v >> 1 : (shift < 0 ? v << 1 : v);
}

// Adds bits in parallel: first within pairs, then nibbles, then bytes, and the multiplication sums
// the eight bytes into the top one. For binary 1011 the first step gives the pairs 01 and 10,
// which add up to 3.
inline int portableCount(quint64 v)
{
    v = v - ((v >> 1) & 0x5555555555555555ULL);
    v = (v & 0x3333333333333333ULL) + ((v >> 2) & 0x3333333333333333ULL);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
    return int((v * 0x0101010101010101ULL) >> 56);
}

} // namespace

QRect darkBounds(const QImage &picture, int threshold)
{
    if (picture.isNull())
        return {};
    const QImage gray = toGray(picture);
    // The box starts inside out, so the first ink pixel sets all four sides and `right` stays -1
    // when there is none. One dark pixel at (5, 3) gives a 1 x 1 rectangle.
    int left = gray.width(), right = -1, top = gray.height(), bottom = -1;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x) {
            if (row[x] < threshold) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

// inkPoints count from the letter's own corner, while mask and dilation lie one further right and
// down because of the frame. Only one of the two forms is filled, and countPlacement tells them
// apart by whether maskRows is empty; even a rectangle of height 0 gets its two frame rows.
GlyphMask::GlyphMask(const QImage &picture, const QRect &rect)
    : width(std::max(0, rect.width()))
    , height(std::max(0, rect.height()))
{
    const bool bits = width <= kMaxBitWidth;
    if (bits) {
        maskRows = QList<quint64>(height + 2, 0);
        dilatedRows = QList<quint64>(height + 2, 0);
    } else {
        maskImage = QImage(width + 2, height + 2, QImage::Format_Grayscale8);
        maskImage.fill(0);
        dilatedImage = QImage(width + 2, height + 2, QImage::Format_Grayscale8);
        dilatedImage.fill(0);
    }
    // Parts of the rectangle outside the picture count as paper.
    const QImage gray = toGray(picture);
    const QRect inside = rect.intersected(gray.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = inside.left(); x <= inside.right(); ++x) {
            if (row[x] >= kInkBelow)
                continue;
            // Measured from the corner of the requested rectangle, not the clipped one, so a
            // letter cut off by the picture's edge keeps its place in the mask.
            const int mx = x - rect.left(), my = y - rect.top();
            inkPoints.append(QPoint(mx, my));
            if (bits) {
                maskRows[my + 1] |= quint64(1) << (mx + 1);
                // Three bits from mx cover the pixel's frame column mx + 1 and both neighbours.
                // Ink at (4, 2) sets mask bit 5 in row 3 and dilated bits 4 to 6 in rows 2 to 4.
                // At width 62 the last pixel's block ends at bit 63.
                const quint64 block = quint64(7) << mx;
                dilatedRows[my] |= block;
                dilatedRows[my + 1] |= block;
                dilatedRows[my + 2] |= block;
            } else {
                maskImage.scanLine(my + 1)[mx + 1] = 1;
                for (int dy = 0; dy < 3; ++dy) {
                    uchar *d = dilatedImage.scanLine(my + dy) + mx;
                    d[0] = d[1] = d[2] = 1;
                }
            }
        }
    }
}

GlyphMask::~GlyphMask() = default;

QList<GlyphMask> prepareGlyphs(const QImage &picture, const QList<QRect> &rects)
{
    QList<GlyphMask> masks;
    if (picture.isNull())
        return masks;
    const QImage gray = toGray(picture);
    masks.reserve(rects.size());
    // Empty rectangles get a mask too, so mask k belongs to rectangle k.
    for (const QRect &r : rects)
        masks.append(GlyphMask(gray, r));
    return masks;
}

// Flood fill across all eight neighbours. A detached dot of three or more pixels is a component of
// its own, so a dotted "i" gives two and makes the count miss an `expected` of 1.
QList<GlyphMask> connectedGlyphs(const QImage &picture, int expected)
{
    struct Component {
        QRect bounds;
        QList<QPoint> points;
    };
    if (expected < 1 || picture.isNull())
        return {};
    const QImage gray = toGray(picture);
    const int w = gray.width(), h = gray.height();
    std::vector<bool> visited(size_t(w) * size_t(h), false);
    auto ink = [&](int x, int y) { return gray.constScanLine(y)[x] < kInkBelow; };
    QList<Component> kept;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (visited[size_t(y) * w + x] || !ink(x, y))
                continue;
            Component c;
            visited[size_t(y) * w + x] = true;
            c.points.append(QPoint(x, y));
            int left = x, right = x, top = y, bottom = y;
            // The point list doubles as the queue, so its size is read anew each round. The point
            // is copied because appending may move the list's storage.
            for (qsizetype i = 0; i < c.points.size(); ++i) {
                const QPoint p = c.points[i];
                for (int ny = p.y() - 1; ny <= p.y() + 1; ++ny) {
                    if (ny < 0 || ny >= h)
                        continue;
                    for (int nx = p.x() - 1; nx <= p.x() + 1; ++nx) {
                        if (nx < 0 || nx >= w || visited[size_t(ny) * w + nx] || !ink(nx, ny))
                            continue;
                        // Marked when queued rather than when processed, so a pixel with several
                        // inked neighbours enters the list once.
                        visited[size_t(ny) * w + nx] = true;
                        c.points.append(QPoint(nx, ny));
                        left = std::min(left, nx);
                        right = std::max(right, nx);
                        top = std::min(top, ny);
                        bottom = std::max(bottom, ny);
                    }
                }
            }
            if (c.points.size() < 3)
                continue; // specks of noise
            c.bounds = QRect(QPoint(left, top), QPoint(right, bottom));
            kept.append(std::move(c));
            if (kept.size() > expected)
                return {};
        }
    }
    if (kept.size() < expected)
        return {};
    // Ordered by centre, not left edge: columns 10 to 19 have centre 14 and columns 12 to 15
    // centre 13, so the second letter comes first although it starts later.
    std::sort(kept.begin(), kept.end(), [](const Component &a, const Component &b) {
        return (a.bounds.left() + a.bounds.right()) / 2 < (b.bounds.left() + b.bounds.right()) / 2;
    });
    QList<GlyphMask> masks;
    for (const Component &c : kept) {
        // Each component is redrawn alone on paper, which keeps a neighbour's ink out of the mask
        // when the boxes overlap.
        QImage letter(c.bounds.size(), QImage::Format_Grayscale8);
        letter.fill(255);
        for (const QPoint &p : c.points)
            letter.scanLine(p.y() - c.bounds.top())[p.x() - c.bounds.left()] = 0;
        masks.append(GlyphMask(letter, letter.rect()));
    }
    return masks;
}

QList<QRect> digitInkSegments(const QImage &picture)
{
    QList<QRect> runs;
    if (picture.isNull())
        return runs;
    const QImage gray = toGray(picture);
    const int w = gray.width(), h = gray.height();
    std::vector<int> count(w, 0), first(w, h), last(w, -1);
    for (int y = 0; y < h; ++y) {
        const uchar *row = gray.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (row[x] < kInkBelow) {
                ++count[x];
                first[x] = std::min(first[x], y);
                last[x] = std::max(last[x], y);
            }
        }
    }
    // From 40 pixels up, a column needs a twentieth of the height in ink: 6 pixels at height 120.
    // Thinner columns end a run, so a faint bridge does not join two digits.
    const int needed = h < 40 ? 1 : h / 20;
    int start = -1, top = h, bottom = -1;
    // The extra step at x == w closes a run that touches the right edge.
    for (int x = 0; x <= w; ++x) {
        const bool inked = x < w && count[x] >= needed;
        if (inked) {
            if (start < 0) {
                start = x;
                top = h;
                bottom = -1;
            }
            top = std::min(top, first[x]);
            bottom = std::max(bottom, last[x]);
        } else if (start >= 0) {
            runs.append(QRect(QPoint(start, top), QPoint(x - 1, bottom)));
            start = -1;
        }
    }
    return runs;
}

namespace {

// Counts one placement of two masks, whatever form each is held in.
void countPlacement(const GlyphMask &a, const GlyphMask &b, int dx, int dy,
    IntersectionCounter counter, int *o, int *t)
{
    *o = 0;
    *t = 0;
    if (!a.maskRows.isEmpty() && !b.maskRows.isEmpty()) {
        // Pairs a's row i with b's row i + dy and keeps both in range. With 12 and 10 rows and dy
        // = -1, a starts at row 1, b at row 0, and min(12, 11) - 1 = 10 rows are compared.
        const int s = dy == -1 ? 1 : 0;
        const int rows = std::min<int>(a.maskRows.size(), b.maskRows.size() - dy) - s;
        if (rows <= 0)
            return;
        const InkIntersections r
            = counter(a.maskRows.constData() + s, a.dilatedRows.constData() + s,
                b.maskRows.constData() + s + dy, b.dilatedRows.constData() + s + dy, rows, dx);
        *o = r.overlap;
        *t = r.aInDilatedB + r.bInDilatedA;
        return;
    }
    // Serves pairs in which at least one letter is too wide for row words. It gives -1 outside the
    // frame, else 0 or 1 from either form, so mixed pairs count in the same units.
    auto maskAt = [](const GlyphMask &m, int fx, int fy, bool dilated) {
        if (fx < 0 || fy < 0 || fx >= m.width + 2 || fy >= m.height + 2)
            return -1;
        if (!m.maskRows.isEmpty()) {
            const quint64 word = (dilated ? m.dilatedRows : m.maskRows)[fy];
            return int((word >> fx) & 1);
        }
        return int((dilated ? m.dilatedImage : m.maskImage).constScanLine(fy)[fx]);
    };
    for (const QPoint &p : a.inkPoints) {
        const int fx = p.x() + dx + 1, fy = p.y() + dy + 1;
        const int m = maskAt(b, fx, fy, false);
        if (m < 0)
            continue;
        *o += m;
        *t += maskAt(b, fx, fy, true);
    }
    // The opposite direction subtracts the shift to get back into a's frame. Exact overlap is
    // symmetric and already counted, so only the dilated hits are added.
    for (const QPoint &p : b.inkPoints) {
        const int d = maskAt(a, p.x() - dx + 1, p.y() - dy + 1, true);
        if (d > 0)
            *t += d;
    }
}

} // namespace

double glyphShapeScore(
    const QList<GlyphMask> &candidate, const QList<GlyphMask> &target, IntersectionCounter counter)
{
    if (candidate.size() != target.size() || target.isEmpty())
        return -1;
    double sum = 0;
    for (qsizetype k = 0; k < target.size(); ++k) {
        const GlyphMask &a = candidate[k];
        const GlyphMask &b = target[k];
        const double inkTotal = std::max<qsizetype>(1, a.inkPoints.size() + b.inkPoints.size());
        double g = 0;
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                int o = 0, t = 0;
                countPlacement(a, b, dx, dy, counter, &o, &t);
                // The weights make identical letters score 1: with n pixels each, o = n and t =
                // 2n, so (1.2n + 0.8n) / 2n = 1. Taking the best of nine placements forgives a cut
                // that is one pixel off.
                g = std::max(g, (1.2 * o + 0.4 * t) / inkTotal);
            }
        }
        // Size differences cost a share of the target's size: widths 10 and 8 take off 0.18 * 2 /
        // 10 = 0.036. Targets under 2 pixels divide by 1, which also avoids division by zero.
        const double wDiv = b.width >= 2 ? b.width : 1;
        const double hDiv = b.height >= 2 ? b.height : 1;
        sum += g - 0.18 * std::abs(b.width - a.width) / wDiv
            - 0.22 * std::abs(b.height - a.height) / hDiv;
    }
    return sum / double(target.size());
}

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// Enables the instruction for this one function, not the whole build. Call it only after
// processorHasPopcnt has said yes, since a processor without it cannot run the code.
__attribute__((target("popcnt")))
#endif
InkIntersections
countIntersectionsPopcnt(const quint64 *a, const quint64 *aDilated, const quint64 *b,
    const quint64 *bDilated, int rows, int shift)
{
    InkIntersections r;
    for (int i = 0; i < rows; ++i) {
        const quint64 bi = shifted(b[i], shift);
        const quint64 bd = shifted(bDilated[i], shift);
        r.overlap += __builtin_popcountll(bi & a[i]);
        r.aInDilatedB += __builtin_popcountll(bd & a[i]);
        r.bInDilatedA += __builtin_popcountll(bi & aDilated[i]);
    }
    return r;
}

// Must give the same counts as the popcnt variant, or scores would differ between machines.
InkIntersections countIntersectionsPortable(const quint64 *a, const quint64 *aDilated,
    const quint64 *b, const quint64 *bDilated, int rows, int shift)
{
    InkIntersections r;
    for (int i = 0; i < rows; ++i) {
        const quint64 bi = shifted(b[i], shift);
        const quint64 bd = shifted(bDilated[i], shift);
        r.overlap += portableCount(bi & a[i]);
        r.aInDilatedB += portableCount(bd & a[i]);
        r.bInDilatedA += portableCount(bi & aDilated[i]);
    }
    return r;
}

bool processorHasPopcnt()
{
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    // Fills the processor data the query reads, which matters if the call comes during static
    // initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("popcnt");
#else
    return false;
#endif
}

IntersectionCounter intersectionCounter()
{
    static const IntersectionCounter chosen
        = processorHasPopcnt() ? countIntersectionsPopcnt : countIntersectionsPortable;
    return chosen;
}

// Ink falling outside the target still counts in the total and lowers the score. `targetInk` is
// the caller's count for the whole target and is not checked here.
float inkDiceAt(const QImage &picture, const QImage &target, const QPoint &offset, int targetInk)
{
    if (picture.isNull())
        return 0;
    const QImage gray = toGray(picture);
    const QImage tgt = target.isNull() || target.depth() == 8 ? target : toGray(target);
    qint64 ink = 0, overlap = 0;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        const int ty = y + offset.y();
        const uchar *trow
            = (!tgt.isNull() && ty >= 0 && ty < tgt.height()) ? tgt.constScanLine(ty) : nullptr;
        for (int x = 0; x < gray.width(); ++x) {
            if (row[x] >= kInkBelow)
                continue;
            ++ink;
            const int tx = x + offset.x();
            if (trow && tx >= 0 && tx < tgt.width() && trow[tx] == 0)
                ++overlap;
        }
    }
    // With 100 ink pixels, a targetInk of 140 and 90 shared, the result is 180 / 240 = 0.75. Two
    // inkless pictures give 0, not a perfect match.
    const qint64 total = qint64(targetInk) + ink;
    return total == 0 ? 0.0f : float(2.0 * double(overlap) / double(total));
}

} // namespace FontMatcherDetail
