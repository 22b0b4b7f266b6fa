#include "ocr/ocrpictures.h"

#include "ocr/ocrgeometry.h"

#include <algorithm>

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

// One byte per pixel holds every plane of the search, so a page costs one
// allocation: the ink, its ruling lines, the grown ink and the visits.
enum Plane : uchar {
    Ink = 1,
    RuleAcross = 2,
    RuleDown = 4,
    LongRun = 8,
    GrownAcross = 16,
    Grown = 32,
    Visited = 64,
};

class Planes
{
public:
    Planes(int w, int h)
        : m_w(w)
        , m_h(h)
        , m_bytes(size_t(w) * size_t(h), 0)
    {
    }
    int width() const { return m_w; }
    int height() const { return m_h; }
    uchar &at(int x, int y) { return m_bytes[size_t(y) * size_t(m_w) + size_t(x)]; }
    uchar at(int x, int y) const { return m_bytes[size_t(y) * size_t(m_w) + size_t(x)]; }
    uchar *row(int y) { return m_bytes.data() + size_t(y) * size_t(m_w); }
    bool has(int x, int y, uchar plane) const { return at(x, y) & plane; }

private:
    int m_w, m_h;
    std::vector<uchar> m_bytes;
};

void markInk(Planes &p, const LumaView &page)
{
    for (int y = 0; y < p.height(); ++y) {
        uchar *row = p.row(y);
        for (int x = 0; x < p.width(); ++x)
            row[x] = page.at(x, y) <= 5055 ? Ink : 0;
    }
}

void clearBox(Planes &p, const QRect &box)
{
    for (int y = box.top(); y <= box.bottom(); ++y) {
        uchar *row = p.row(y);
        for (int x = box.left(); x <= box.right(); ++x)
            row[x] &= uchar(~Ink);
    }
}

// Calls `run(line, from, to)` for every maximal run [from, to) of pixels on
// `plane`, along the rows (line = row) or down the columns (line = column;
// followed row by row, one open run per column, to read memory in order).
template <class Run> void forEachRun(const Planes &p, uchar plane, bool downColumns, Run run)
{
    const int w = p.width(), h = p.height();
    if (!downColumns) {
        for (int y = 0; y < h; ++y) {
            int start = -1;
            for (int x = 0; x <= w; ++x) {
                const bool on = x < w && p.has(x, y, plane);
                if (on && start < 0)
                    start = x;
                else if (!on && start >= 0) {
                    run(y, start, x);
                    start = -1;
                }
            }
        }
        return;
    }
    std::vector<int> start(size_t(w), -1);
    for (int y = 0; y <= h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool on = y < h && p.has(x, y, plane);
            int &s = start[size_t(x)];
            if (on && s < 0)
                s = y;
            else if (!on && s >= 0) {
                run(x, s, y);
                s = -1;
            }
        }
}

uchar &pixelOfLine(Planes &p, bool downColumns, int line, int k)
{
    return downColumns ? p.at(line, k) : p.at(k, line);
}

// Marks the ink runs of at least `minRun` pixels along `along` (rows or
// columns), then turns into `rule` those marks whose stack across that
// direction is at most `maxThickness` deep: thin straight strokes, not dark
// areas that happen to be wide.
void markThinStrokes(Planes &p, bool along, int minRun, int maxThickness, uchar rule)
{
    forEachRun(p, Ink, along, [&](int line, int from, int to) {
        if (to - from >= minRun)
            for (int k = from; k < to; ++k)
                pixelOfLine(p, along, line, k) |= LongRun;
    });
    forEachRun(p, LongRun, !along, [&](int line, int from, int to) {
        const bool thin = to - from <= maxThickness;
        for (int k = from; k < to; ++k) {
            uchar &v = pixelOfLine(p, !along, line, k);
            v = uchar((v & ~LongRun) | (thin ? rule : 0));
        }
    });
}

// Ruling lines (table grids, frames, underlines) are layout, not picture:
// a grid kept as ink passes for a sparse picture, and the text in its cells
// would then be dropped as noise on a picture. Thin straight strokes of at
// least half an inch are taken out of the ink.
void clearRulingLines(Planes &p, double zoom)
{
    const int minRun = std::max(40, roundAway(36 * zoom));
    const int maxThickness = std::max(3, roundAway(2 * zoom));
    markThinStrokes(p, false, minRun, maxThickness, RuleAcross);
    markThinStrokes(p, true, minRun, maxThickness, RuleDown);
    for (int y = 0; y < p.height(); ++y) {
        uchar *row = p.row(y);
        for (int x = 0; x < p.width(); ++x)
            if (row[x] & (RuleAcross | RuleDown))
                row[x] = 0;
    }
}

// Every pixel within `r` pixels (a square) of an ink pixel: a running count
// along the rows, then along the columns, which gives the square's union.
void grow(Planes &p, int r)
{
    const int w = p.width(), h = p.height();
    for (int y = 0; y < h; ++y) {
        uchar *row = p.row(y);
        int count = 0;
        for (int x = 0; x <= std::min(r, w - 1); ++x)
            count += row[x] & Ink;
        for (int x = 0; x < w; ++x) {
            if (count > 0)
                row[x] |= GrownAcross;
            if (x + r + 1 < w)
                count += row[x + r + 1] & Ink;
            if (x - r >= 0)
                count -= row[x - r] & Ink;
        }
    }
    std::vector<int> count(size_t(w), 0);
    for (int y = 0; y <= std::min(r, h - 1); ++y)
        for (int x = 0; x < w; ++x)
            count[size_t(x)] += p.has(x, y, GrownAcross) ? 1 : 0;
    for (int y = 0; y < h; ++y) {
        uchar *row = p.row(y);
        const uchar *enter = y + r + 1 < h ? p.row(y + r + 1) : nullptr;
        const uchar *leave = y - r >= 0 ? p.row(y - r) : nullptr;
        for (int x = 0; x < w; ++x) {
            if (count[size_t(x)] > 0)
                row[x] |= Grown;
            if (enter && (enter[x] & GrownAcross))
                ++count[size_t(x)];
            if (leave && (leave[x] & GrownAcross))
                --count[size_t(x)];
        }
    }
}

// The picture-like regions of the grown ink, in the order a row-by-row scan
// meets them; a region's box and count cover only its ink pixels.
std::vector<ImageComponent> findComponents(Planes &p)
{
    const int w = p.width(), h = p.height();
    std::vector<ImageComponent> found;
    std::vector<int> queue;
    for (int y0 = 0; y0 < h; ++y0)
        for (int x0 = 0; x0 < w; ++x0) {
            if (!p.has(x0, y0, Grown) || p.has(x0, y0, Visited))
                continue;
            p.at(x0, y0) |= Visited;
            queue.assign(1, y0 * w + x0);
            ImageComponent c;
            int x1 = w, y1 = h, x2 = -1, y2 = -1;
            for (size_t head = 0; head < queue.size(); ++head) {
                const int x = queue[head] % w, y = queue[head] / w;
                if (p.has(x, y, Ink)) {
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
                    uchar &v = p.at(n[0], n[1]);
                    if ((v & Grown) && !(v & Visited)) {
                        v |= Visited;
                        queue.push_back(n[1] * w + n[0]);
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
    const LumaView luma(pageImage);
    Planes planes(luma.width(), luma.height());
    markInk(planes, luma);
    for (const QRectF &r : textRects) {
        const QRect box = imageCropForPdfRect(r, pageImage, zoom, pageHeight, 2);
        if (!box.isEmpty())
            clearBox(planes, box);
    }
    clearRulingLines(planes, zoom);
    grow(planes, std::max(2, roundAway(1.6 * zoom)));
    std::vector<ImageComponent> regions = findComponents(planes);
    mergeNeighbours(regions, std::max(5, roundAway(3.5 * zoom)));
    const QSize size(luma.width(), luma.height());
    for (const ImageComponent &c : regions) {
        if (!isImageLikeComponent(c, size))
            continue;
        const QRect box = c.rect.adjusted(-3, -3, 3, 3).intersected(luma.rect());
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

namespace {

double area(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0 ? r.width() * r.height() : 0.0;
}

// Two word boxes stand on one line when they share most of the lower height.
bool sameLine(const QRectF &a, const QRectF &b)
{
    const double shared = std::min(a.bottom(), b.bottom()) - std::max(a.top(), b.top());
    return shared >= 0.5 * std::min(a.height(), b.height());
}

} // namespace

void keepWordsOnPictures(std::vector<TextBlock> &pictures, const std::vector<OcrWord> &words)
{
    std::vector<std::vector<OcrWord>> held(pictures.size());
    for (const OcrWord &word : words) {
        int best = -1;
        double bestShare = 0.5;
        for (size_t k = 0; k < pictures.size(); ++k) {
            const double share
                = area(pictures[k].rect.intersected(word.rect)) / std::max(area(word.rect), 1e-9);
            if (share >= bestShare) {
                bestShare = share;
                best = int(k);
            }
        }
        if (best >= 0)
            held[size_t(best)].push_back(word);
    }
    for (size_t k = 0; k < pictures.size(); ++k) {
        std::vector<OcrWord> &mine = held[k];
        // Top of the page first (y grows upwards), then left to right.
        std::stable_sort(mine.begin(), mine.end(), [](const OcrWord &a, const OcrWord &b) {
            if (!sameLine(a.rect, b.rect))
                return a.rect.center().y() > b.rect.center().y();
            return a.rect.x() < b.rect.x();
        });
        for (const OcrWord &word : mine) {
            std::vector<TextBlock::Line> &lines = pictures[k].lines;
            if (lines.empty() || !sameLine(lines.back().rect, word.rect)) {
                TextBlock::Line line;
                line.fontFamily = QStringLiteral("Arial");
                line.color = Qt::black;
                line.invisible = true;
                line.rect = word.rect;
                lines.push_back(line);
            } else {
                lines.back().text += QLatin1Char(' ');
                lines.back().rect = lines.back().rect.united(word.rect);
            }
            TextBlock::Line &line = lines.back();
            line.text += word.text;
            line.words.push_back({ word.text, word.rect, word.confidence });
            line.fontSize = float(std::max(line.rect.height(), 1.0));
        }
    }
}

} // namespace OcrPipeline
