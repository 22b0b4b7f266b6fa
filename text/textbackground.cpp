/*
 * Covers dark text pixels in a picture with the colour of the paper around them. For one area,
 * drawRasterTextEraser converts the area to pixels and cuts out a crop; erasedCrop sorts its
 * pixels into ink, rule and fringe masks, in that order, and repaints only the fringe pixels. For
 * a list, rasterTextErasersPatch runs the same eraser over one canvas and drawRasterTextErasers
 * paints that canvas. inkCoverMask stands apart and looks at alpha alone.
 */
#include "text/textbackground.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <vector>

namespace {

inline int luma(QRgb p)
{
    return (11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p)) >> 5;
}

// Faint, nearly transparent pixels are neither ink nor paper.
inline bool opaqueEnough(QRgb p)
{
    // Alpha is the top byte, so this passes alpha 24 and above whatever the colour.
    return quint32(p) > 0x17FFFFFFu;
}

// One byte per pixel and mask, row by row. The rule mask holds lines to keep, the fringe mask the
// pixels to repaint, which includes the letter ink itself.
struct Masks {
    int w = 0;
    int h = 0;
    std::vector<quint8> ink, rule, fringe;

    quint8 &at(std::vector<quint8> &m, int x, int y) { return m[size_t(y) * w + x]; }
    bool isProtected(int x, int y) const
    {
        const size_t i = size_t(y) * w + x;
        return ink[i] || rule[i] || fringe[i];
    }
};

// The paper's luma: the level that 85 % of the crop reaches.
int paperLevel(const QImage &crop)
{
    int histogram[256] = {};
    const int w = crop.width(), h = crop.height();
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(crop.constScanLine(y));
        for (int x = 0; x < w; ++x)
            ++histogram[luma(row[x])];
    }
    // The result is the lowest level with 85 % of the pixels at or below it, so a few brighter
    // specks do not raise it. A crop of 100 x 20 pixels needs 1700.
    const double needed = 0.85 * w * h;
    qint64 count = 0;
    for (int level = 0; level <= 254; ++level) {
        count += histogram[level];
        if (count >= needed)
            return level;
    }
    return 255;
}

void markRules(Masks &m)
{
    const int w = m.w, h = m.h;
    // The bar grows with the crop: 15 rows ask for 40 pixels in a line, 30 rows for 60.
    const int horizontalRun = std::max(2 * h, 40);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            if (!m.at(m.ink, x, y)) {
                ++x;
                continue;
            }
            int end = x;
            while (end < w && m.at(m.ink, end, y))
                ++end;
            if (end - x >= horizontalRun) {
                for (int i = x; i < end; ++i)
                    m.at(m.rule, i, y) = 1;
            }
            x = end;
        }
    }
    // Only a tall crop can tell a rule from the stem of a letter: the stroke
    // must run from the top to the bottom of the area.
    if (h > 39) {
        const int verticalRun = std::max(int(std::lround(0.82 * h)), 36);
        for (int x = 0; x < w; ++x) {
            int y = 0;
            while (y < h) {
                if (!m.at(m.ink, x, y)) {
                    ++y;
                    continue;
                }
                int end = y;
                while (end < h && m.at(m.ink, x, end))
                    ++end;
                // The run may miss one row at each end of the crop, no more.
                if (y <= 1 && end - 1 >= h - 2 && end - y >= verticalRun) {
                    for (int i = y; i < end; ++i)
                        m.at(m.rule, x, i) = 1;
                }
                y = end;
            }
        }
    }
    // The widening reads from a copy; reading the mask it writes would let each new pixel spread
    // again. The extra pixel keeps the soft edge of a line out of the fringe.
    const std::vector<quint8> before = m.rule;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!before[size_t(y) * w + x])
                continue;
            for (int yy = std::max(0, y - 1); yy <= std::min(h - 1, y + 1); ++yy)
                for (int xx = std::max(0, x - 1); xx <= std::min(w - 1, x + 1); ++xx)
                    m.at(m.rule, xx, yy) = 1;
        }
    }
}

void markFringe(Masks &m, const std::vector<int> &lumas, int paper, int radius)
{
    const int w = m.w, h = m.h;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (!m.at(m.ink, x, y) || m.at(m.rule, x, y))
                continue;
            for (int yy = std::max(0, y - radius); yy <= std::min(h - 1, y + radius); ++yy) {
                for (int xx = std::max(0, x - radius); xx <= std::min(w - 1, x + radius); ++xx) {
                    const size_t i = size_t(yy) * w + xx;
                    // Ink lies more than 24 levels below the paper, so it passes too; with paper
                    // at 240 anything below 237 within the radius is marked.
                    if (!m.rule[i] && lumas[i] < paper - 3)
                        m.fringe[i] = 1;
                }
            }
        }
    }
}

// The mean colour of unprotected paper on widening rings around (x, y);
// white when there is none within reach.
QRgb paperColour(const QImage &crop, const Masks &m, int x, int y)
{
    int samples = 0;
    qint64 r = 0, g = 0, b = 0;
    const auto take = [&](int px, int py) {
        // Fringe is barred along with ink and rules, or half-dark edge pixels and line colour
        // would tint the mean.
        if (m.isProtected(px, py))
            return;
        const QRgb p = reinterpret_cast<const QRgb *>(crop.constScanLine(py))[px];
        if (!opaqueEnough(p))
            return;
        r += qRed(p);
        g += qGreen(p);
        b += qBlue(p);
        ++samples;
    };
    // Rings at distance 2, 4 and so on up to 10, held within the crop's edges. The sample count is
    // checked only between rings, so a ring once begun is taken whole.
    for (int d = 2; d <= 10 && samples < 6; d += 2) {
        const int x0 = std::max(0, x - d), x1 = std::min(m.w - 1, x + d);
        const int y0 = std::max(0, y - d), y1 = std::min(m.h - 1, y + d);
        for (int px = x0; px <= x1; ++px) {
            take(px, y0);
            if (y1 != y0)
                take(px, y1);
        }
        for (int py = y0 + 1; py < y1; ++py) {
            take(x0, py);
            if (x1 != x0)
                take(x1, py);
        }
    }
    if (samples == 0)
        return qRgb(255, 255, 255);
    return qRgb(int(r / samples), int(g / samples), int(b / samples));
}

// The cleaned copy of a crop (premultiplied ARGB).
QImage erasedCrop(const QImage &crop, double sx, double sy)
{
    const int w = crop.width(), h = crop.height();
    const int paper = paperLevel(crop);
    // Ink has to be more than 24 levels darker than the paper: paper 240 gives 216. Paper at 24 or
    // less gives 0, no pixel is under that, and the crop stays as it is.
    const int threshold = paper >= 255 ? 231 : std::max(paper - 24, 0);

    Masks m;
    m.w = w;
    m.h = h;
    const size_t n = size_t(w) * h;
    m.ink.assign(n, 0);
    m.rule.assign(n, 0);
    m.fringe.assign(n, 0);
    std::vector<int> lumas(n);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(crop.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const size_t i = size_t(y) * w + x;
            lumas[i] = luma(row[x]);
            m.ink[i] = opaqueEnough(row[x]) && lumas[i] < threshold;
        }
    }
    markRules(m);
    // sx and sy are picture pixels per target unit, so a finer scan gets a wider fringe: 1 gives
    // 1, 2 gives 2, 4 and more give 3.
    const int radius = std::clamp(int(std::lround(0.75 * std::max(sx, sy))), 1, 3);
    markFringe(m, lumas, paper, radius);

    QImage out = crop.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        // Colours are read from the crop, not from the output, so a filled pixel never serves as
        // paper for the next.
        const QRgb *src = reinterpret_cast<const QRgb *>(crop.constScanLine(y));
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            if (!m.fringe[size_t(y) * w + x])
                continue;
            // The fill only ever lightens, so nothing gets darker than it was.
            const QRgb fill = paperColour(crop, m, x, y);
            // With alpha 255, plain and premultiplied values are the same, so the pixel can be
            // stored directly.
            dst[x] = qRgba(std::max(qRed(src[x]), qRed(fill)),
                std::max(qGreen(src[x]), qGreen(fill)), std::max(qBlue(src[x]), qBlue(fill)), 255);
        }
    }
    return out;
}

} // namespace

void TextBackground::drawRasterTextEraser(
    QPainter &painter, const QImage &image, const QRectF &target, const QRectF &area)
{
    if (image.isNull() || !(target.width() > 0) || !(target.height() > 0) || !(area.width() > 0)
        || !(area.height() > 0))
        return;
    const double sx = image.width() / target.width();
    const double sy = image.height() / target.height();
    // Two pixels of margin on each side. An image 1000 pixels wide on a target 500 wide has sx =
    // 2, so an area 100 units in and 50 wide starts at pixel 198 and spans 104.
    const QRectF pixels((area.x() - target.x()) * sx - 2, (area.y() - target.y()) * sy - 2,
        area.width() * sx + 4, area.height() * sy + 4);
    const QRect region = pixels.toAlignedRect().intersected(image.rect());
    if (region.width() < 2 || region.height() < 2)
        return;

    const QImage crop = image.copy(region).convertToFormat(QImage::Format_ARGB32);
    const QImage out = erasedCrop(crop, sx, sy);
    // The whole-pixel region is mapped back, not the area as given, so the copy lands on the
    // pixels it came from.
    painter.drawImage(QRectF(region.x() / sx + target.x(), region.y() / sy + target.y(),
                          region.width() / sx, region.height() / sy),
        out, QRectF(out.rect()));
}

QImage TextBackground::rasterTextErasersPatch(
    const QImage &image, const QRectF &target, const QList<QRectF> &areas, QRectF *placement)
{
    if (image.isNull() || !(target.width() > 0) || !(target.height() > 0) || areas.isEmpty())
        return QImage();
    const double sx = image.width() / target.width();
    const double sy = image.height() / target.height();
    QList<QRectF> pixelAreas;
    QRectF united;
    for (const QRectF &area : areas) {
        const QRectF r((area.x() - target.x()) * sx, (area.y() - target.y()) * sy,
            area.width() * sx, area.height() * sy);
        pixelAreas.append(r);
        // One pixel more than the eraser's own margin, so after rounding outwards its region still
        // lies inside the canvas, except where the image ends.
        united = united.united(r.adjusted(-3, -3, 3, 3));
    }
    const QRect region = united.toAlignedRect().intersected(image.rect());
    if (region.isEmpty())
        return QImage();

    QImage canvas = image.copy(region).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    {
        // The painter must be finished before the canvas is returned or converted, hence the inner
        // scope. The canvas is both source and surface, which lets each area see the earlier
        // results; as its own target it has scale 1.
        QPainter inner(&canvas);
        const QRectF whole(0, 0, canvas.width(), canvas.height());
        for (const QRectF &r : pixelAreas)
            drawRasterTextEraser(inner, canvas, whole, r.translated(-region.x(), -region.y()));
    }
    // Left untouched when the function returned early with a null image.
    if (placement) {
        *placement = QRectF(region.x() / sx + target.x(), region.y() / sy + target.y(),
            region.width() / sx, region.height() / sy);
    }
    // An opaque patch is copied, not blended, when it is drawn.
    return image.hasAlphaChannel() ? canvas : canvas.convertToFormat(QImage::Format_RGB32);
}

void TextBackground::drawRasterTextErasers(
    QPainter &painter, const QImage &image, const QRectF &target, const QList<QRectF> &areas)
{
    QRectF placement;
    const QImage patch = rasterTextErasersPatch(image, target, areas, &placement);
    if (!patch.isNull())
        painter.drawImage(placement, patch, QRectF(patch.rect()));
}

QImage TextBackground::inkCoverMask(const QImage &picture)
{
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    const int w = argb.width(), h = argb.height();
    QImage mask(argb.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    if (w <= 0 || h <= 0)
        return mask;
    // The 3 x 3 neighbourhood in two passes of three: across each row, then
    // down the columns.
    std::vector<quint8> ink(size_t(w) * size_t(h), 0), wide(ink.size(), 0);
    for (int y = 0; y < h; ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        quint8 *out = ink.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = qAlpha(row[x]) > 8;
    }
    // The result goes to a second buffer, since widening in place would carry one ink pixel on to
    // the end of the row. A single pixel at (5, 5) becomes 4 to 6 here and a 3 x 3 block after the
    // next pass.
    for (int y = 0; y < h; ++y) {
        const quint8 *in = ink.data() + size_t(y) * size_t(w);
        quint8 *out = wide.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = in[x] || (x > 0 && in[x - 1]) || (x + 1 < w && in[x + 1]);
    }
    for (int y = 0; y < h; ++y) {
        const quint8 *above = y > 0 ? wide.data() + size_t(y - 1) * size_t(w) : nullptr;
        const quint8 *here = wide.data() + size_t(y) * size_t(w);
        const quint8 *below = y + 1 < h ? wide.data() + size_t(y + 1) * size_t(w) : nullptr;
        auto *out = reinterpret_cast<QRgb *>(mask.scanLine(y));
        for (int x = 0; x < w; ++x)
            if (here[x] || (above && above[x]) || (below && below[x]))
                out[x] = qRgba(255, 255, 255, 255);
    }
    return mask;
}
