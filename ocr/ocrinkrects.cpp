#include "ocr/ocrinkrects.h"

#include "ocr/ocrgeometry.h"
#include "ocr/ocrwords.h"

using namespace OcrGeometry;

namespace OcrPipeline {

namespace {

struct InkRun {
    int first;
    int last;
    int ink;
};

// Ink here is anything darker than 190 of 255 (the pixels judged are opaque).
bool isInk(int luma)
{
    return luma <= 6079;
}

// Window around a line's pixel box in which its ink is looked for.
struct Window {
    int left, top, right, bottom;
    int columns() const { return right - left + 1; }
};

// Ink count of every window column over the rows that are not rules or
// solid bands; `rows` is the number of rows counted.
std::vector<int> columnInk(const LumaView &page, const Window &w, int *rows)
{
    std::vector<int> ink(size_t(w.columns()), 0);
    *rows = 0;
    const int n = w.columns();
    for (int y = w.top; y <= w.bottom; ++y) {
        int count = 0;
        for (int x = w.left; x <= w.right; ++x)
            count += isInk(page.at(x, y)) ? 1 : 0;
        if (count > 0.42 * n)
            continue;
        ++*rows;
        for (int x = w.left; x <= w.right; ++x)
            if (isInk(page.at(x, y)))
                ++ink[size_t(x - w.left)];
    }
    return ink;
}

// The runs of ink columns (each marked column widened by its neighbours),
// in picture columns, without narrow dense strokes far from the line's
// middle (a rule beside the line) when the line has two or more letters.
// Only a stroke outside the line's own columns is taken for a rule: inside
// them it is a letter ('l', '1', 'I' at the end of a line), and leaving it
// out would cut that letter off the line.
std::vector<InkRun> inkRuns(
    const std::vector<int> &ink, int rows, const Window &w, const QRect &box, int meaningful)
{
    const int n = int(ink.size());
    const int minInk = std::max(1, int(std::floor(0.08 * rows)));
    std::vector<bool> marked(size_t(n), false);
    for (int i = 0; i < n; ++i)
        if (ink[size_t(i)] >= minInk)
            for (int k = std::max(0, i - 1); k <= std::min(n - 1, i + 1); ++k)
                marked[size_t(k)] = true;
    const int width = box.width(), height = box.height();
    const int middle = (box.left() + box.right()) / 2;
    std::vector<InkRun> runs;
    for (int s = 0; s < n;) {
        if (!marked[size_t(s)]) {
            ++s;
            continue;
        }
        int e = s, sum = 0;
        while (e + 1 < n && marked[size_t(e + 1)])
            ++e;
        for (int k = s; k <= e; ++k)
            sum += ink[size_t(k)];
        const int runWidth = e - s + 1;
        const bool outside = w.left + e < box.left() || w.left + s > box.right();
        const bool narrowDense = outside && runWidth <= std::max(4, roundAway(0.42 * height))
            && double(sum) / std::max(runWidth * rows, 1) > 0.28
            && std::abs((s + e) * 0.5 + w.left - middle) > std::max(0.18 * width, 5.0);
        if (meaningful < 2 || !narrowDense)
            runs.push_back({ w.left + s, w.left + e, sum });
        s = e + 1;
    }
    return runs;
}

std::vector<InkRun> mergeRuns(const std::vector<InkRun> &runs, int height)
{
    const int join = std::max(3, roundAway(0.75 * height));
    std::vector<InkRun> merged;
    for (const InkRun &r : runs) {
        if (!merged.empty() && r.first - merged.back().last <= join) {
            merged.back().last = r.last;
            merged.back().ink += r.ink;
        } else {
            merged.push_back(r);
        }
    }
    return merged;
}

void refineLine(TextBlock::Line &line, const QImage &picture, const LumaView &page, double zoom,
    double pageHeight)
{
    const QRect box = imageCropForPdfRect(line.rect, picture, zoom, pageHeight, 1);
    if (!box.isValid() || box.right() == box.left() || box.bottom() == box.top())
        return;
    const int width = box.width(), height = box.height();
    const int vPad = std::clamp(roundAway(0.38 * height), 2, 14);
    const int hPad = std::clamp(roundAway(2.2 * width), 36, 260);
    const Window w { std::max(0, box.left() - hPad), std::max(0, box.top() - vPad),
        std::min(box.right() + hPad, page.width() - 1),
        std::min(box.bottom() + vPad, page.height() - 1) };
    if (w.left >= w.right || w.bottom <= w.top)
        return;
    int rows = 0;
    const std::vector<int> ink = columnInk(page, w, &rows);
    if (rows <= 1)
        return;
    const std::vector<InkRun> merged
        = mergeRuns(inkRuns(ink, rows, w, box, meaningfulCharCount(line.text)), height);
    int first = -1, last = -1;
    for (int i = 0; i < int(merged.size()); ++i)
        if (merged[size_t(i)].last >= box.left() && merged[size_t(i)].first <= box.right()) {
            if (first < 0)
                first = i;
            last = i;
        }
    if (first < 0)
        return;
    const int bridge = std::max(5, roundAway(1.45 * height));
    while (first > 0 && merged[size_t(first)].first - merged[size_t(first - 1)].last <= bridge)
        --first;
    while (last + 1 < int(merged.size())
        && merged[size_t(last + 1)].first - merged[size_t(last)].last <= bridge)
        ++last;
    const int j = merged[size_t(first)].first, i = merged[size_t(last)].last;
    const int span = i - j + 1;
    if (span < std::max(2, roundAway(0.45 * width))
        || span > std::max(roundAway(2.8 * width), (box.right() - box.left()) + 121))
        return;
    const double newLeft = std::max(j - 1, 0) / zoom;
    const double newRight = (std::min(i + 1, page.width() - 1) + 1) / zoom;
    if (newRight > newLeft + 0.5) {
        line.rect.setX(newLeft);
        line.rect.setWidth(newRight - newLeft);
    }
}

} // namespace

void refineOcrLineInkRects(
    std::vector<TextBlock::Line> &lines, const QImage &picture, double zoom, double pageHeight)
{
    if (picture.isNull() || zoom <= 0)
        return;
    const LumaView page(picture);
    for (TextBlock::Line &line : lines)
        if (!line.text.trimmed().isEmpty() && line.rect.width() > 0 && line.rect.height() > 0)
            refineLine(line, picture, page, zoom, pageHeight);
}

} // namespace OcrPipeline
