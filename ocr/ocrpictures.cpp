#include "ocr/ocrpictures.h"

#include "ocr/ocrgeometry.h"

#include <cstring>

using namespace OcrGeometry;

namespace OcrPipeline {

bool isImageLikeComponent(const ImageComponent &component, const QSize &pageSize)
{
    const QRect &r = component.rect;
    if (r.right() < r.left() || r.bottom() < r.top())
        return false;
    const int w = r.width(), h = r.height();
    if (w <= 17 || h <= 15 || qint64(w) * h < 360 || component.inkPixels <= 69)
        return false;
    if (w > 0.92 * pageSize.width() || h > 0.38 * pageSize.height())
        return false;
    const double density = double(component.inkPixels) / (double(w) * h);
    const double aspect = double(w) / h;
    return density >= 0.03 && density <= 0.72 && aspect >= 0.12 && aspect <= 18;
}

namespace {

using Mask = std::vector<uchar>;

Mask inkMask(const QImage &rgb)
{
    const int w = rgb.width(), h = rgb.height();
    Mask ink(size_t(w) * size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const QRgb *row = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = ink.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; ++x)
            out[x] = luma(row[x]) <= 5055 ? 1 : 0;
    }
    return ink;
}

void clearBox(Mask &mask, int width, const QRect &box)
{
    for (int y = box.top(); y <= box.bottom(); ++y)
        std::memset(
            mask.data() + size_t(y) * size_t(width) + size_t(box.left()), 0, size_t(box.width()));
}

// Marks the runs of at least `minRun` ink pixels along the lines of the
// mask (rows, or columns when `alongColumns`), then keeps of those marks only
// the stacks across the lines that are at most `maxThickness` pixels deep:
// a thin straight stroke, not a dark area that happens to be wide.
Mask thinStraightRuns(
    const Mask &ink, int w, int h, bool alongColumns, int minRun, int maxThickness)
{
    const int lines = alongColumns ? w : h;
    const int length = alongColumns ? h : w;
    auto at = [&](int line, int pos) {
        return alongColumns ? size_t(pos) * size_t(w) + size_t(line)
                            : size_t(line) * size_t(w) + size_t(pos);
    };
    Mask marked(ink.size(), 0);
    for (int line = 0; line < lines; ++line)
        for (int pos = 0; pos < length;) {
            if (!ink[at(line, pos)]) {
                ++pos;
                continue;
            }
            int end = pos;
            while (end + 1 < length && ink[at(line, end + 1)])
                ++end;
            if (end - pos + 1 >= minRun)
                for (int k = pos; k <= end; ++k)
                    marked[at(line, k)] = 1;
            pos = end + 1;
        }
    for (int pos = 0; pos < length; ++pos)
        for (int line = 0; line < lines;) {
            if (!marked[at(line, pos)]) {
                ++line;
                continue;
            }
            int end = line;
            while (end + 1 < lines && marked[at(end + 1, pos)])
                ++end;
            if (end - line + 1 > maxThickness)
                for (int k = line; k <= end; ++k)
                    marked[at(k, pos)] = 0;
            line = end + 1;
        }
    return marked;
}

// Ruling lines (table grids, frames, underlines) are layout, not picture:
// a grid kept as ink passes for a sparse picture, and the text in its cells
// would then be dropped as noise on a picture. Thin straight strokes of at
// least half an inch are taken out of the ink.
void clearRulingLines(Mask &ink, int w, int h, double zoom)
{
    const int minRun = std::max(40, roundAway(36 * zoom));
    const int maxThickness = std::max(3, roundAway(2 * zoom));
    const Mask across = thinStraightRuns(ink, w, h, false, minRun, maxThickness);
    const Mask down = thinStraightRuns(ink, w, h, true, minRun, maxThickness);
    for (size_t i = 0; i < ink.size(); ++i)
        if (across[i] || down[i])
            ink[i] = 0;
}

// Every pixel within `r` pixels (a square) of an ink pixel: a running count
// along the rows, then along the columns, which gives the square's union.
Mask grow(const Mask &ink, int w, int h, int r)
{
    Mask across(ink.size(), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *in = ink.data() + size_t(y) * size_t(w);
        uchar *out = across.data() + size_t(y) * size_t(w);
        int count = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x)
            count += in[x];
        for (int x = 0; x < w; ++x) {
            out[x] = count > 0 ? 1 : 0;
            if (x + r + 1 < w)
                count += in[x + r + 1];
            if (x - r >= 0)
                count -= in[x - r];
        }
    }
    Mask grown(ink.size(), 0);
    std::vector<int> count(size_t(w), 0);
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        for (int x = 0; x < w; ++x)
            count[size_t(x)] += across[size_t(y) * size_t(w) + size_t(x)];
    for (int y = 0; y < h; ++y) {
        uchar *out = grown.data() + size_t(y) * size_t(w);
        const uchar *enter
            = y + r + 1 < h ? across.data() + size_t(y + r + 1) * size_t(w) : nullptr;
        const uchar *leave = y - r >= 0 ? across.data() + size_t(y - r) * size_t(w) : nullptr;
        for (int x = 0; x < w; ++x) {
            out[x] = count[size_t(x)] > 0 ? 1 : 0;
            if (enter)
                count[size_t(x)] += enter[x];
            if (leave)
                count[size_t(x)] -= leave[x];
        }
    }
    return grown;
}

// The picture-like regions of the grown mask, in the order a row-by-row
// scan meets them; a region's box and count cover only its ink pixels.
std::vector<ImageComponent> findComponents(const Mask &ink, const Mask &grown, int w, int h)
{
    std::vector<ImageComponent> found;
    Mask visited(grown.size(), 0);
    std::vector<int> queue;
    for (int start = 0; start < w * h; ++start) {
        if (!grown[size_t(start)] || visited[size_t(start)])
            continue;
        visited[size_t(start)] = 1;
        queue.assign(1, start);
        ImageComponent c;
        int x1 = w, y1 = h, x2 = -1, y2 = -1;
        for (size_t head = 0; head < queue.size(); ++head) {
            const int p = queue[head];
            const int x = p % w, y = p / w;
            if (ink[size_t(p)]) {
                x1 = std::min(x1, x);
                y1 = std::min(y1, y);
                x2 = std::max(x2, x);
                y2 = std::max(y2, y);
                ++c.inkPixels;
            }
            const int next[4][2] = { { x + 1, y }, { x - 1, y }, { x, y + 1 }, { x, y - 1 } };
            for (const auto &n : next) {
                if (n[0] < 0 || n[0] >= w || n[1] < 0 || n[1] >= h)
                    continue;
                const int q = n[1] * w + n[0];
                if (grown[size_t(q)] && !visited[size_t(q)]) {
                    visited[size_t(q)] = 1;
                    queue.push_back(q);
                }
            }
        }
        c.rect = QRect(QPoint(x1, y1), QPoint(x2, y2));
        if (c.inkPixels > 0 && isImageLikeComponent(c, QSize(w, h)))
            found.push_back(c);
    }
    return found;
}

// Merges regions closer than `m` pixels until no pair is left, always
// merging the first such pair in list order.
void mergeNeighbours(std::vector<ImageComponent> &regions, int m)
{
    for (;;) {
        bool merged = false;
        for (size_t i = 0; i < regions.size() && !merged; ++i) {
            const QRect near = regions[i].rect.adjusted(-m, -m, m, m);
            for (size_t j = i + 1; j < regions.size(); ++j) {
                if (!near.intersects(regions[j].rect))
                    continue;
                regions[i].rect = regions[i].rect.united(regions[j].rect);
                regions[i].inkPixels += regions[j].inkPixels;
                regions.erase(regions.begin() + long(j));
                merged = true;
                break;
            }
        }
        if (!merged)
            return;
    }
}

} // namespace

std::vector<TextBlock> detectImageBlocks(const QImage &pageImage,
    const std::vector<QRectF> &textRects, int page, double zoom, double pageHeight)
{
    std::vector<TextBlock> blocks;
    if (pageImage.isNull() || pageImage.width() < 16 || pageImage.height() < 16)
        return blocks;
    const QImage rgb = rgb32(pageImage);
    const int w = rgb.width(), h = rgb.height();
    Mask ink = inkMask(rgb);
    for (const QRectF &r : textRects) {
        const QRect box = imageCropForPdfRect(r, rgb, zoom, pageHeight, 2);
        if (!box.isEmpty())
            clearBox(ink, w, box);
    }
    clearRulingLines(ink, w, h, zoom);
    const Mask grown = grow(ink, w, h, std::max(2, roundAway(1.6 * zoom)));
    std::vector<ImageComponent> regions = findComponents(ink, grown, w, h);
    mergeNeighbours(regions, std::max(5, roundAway(3.5 * zoom)));
    for (const ImageComponent &c : regions) {
        if (!isImageLikeComponent(c, QSize(w, h)))
            continue;
        const QRect box = c.rect.adjusted(-3, -3, 3, 3).intersected(rgb.rect());
        if (box.isEmpty())
            continue;
        TextBlock block;
        block.isImage = true;
        block.page = page;
        block.rect = block.originalRect = pointsFromPixelBox(box, zoom, pageHeight);
        block.image = pageImage.copy(box);
        blocks.push_back(std::move(block));
    }
    return blocks;
}

} // namespace OcrPipeline
