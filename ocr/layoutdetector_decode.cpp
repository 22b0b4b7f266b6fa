// The layout model's pure steps: the input tensor, the two output decoders,
// suppression of overlapping regions and the class tables.

#include "ocr/layoutdetector.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Both decoders run this before comparing anything, because NaN compares false with every number:
// a NaN score would slip past a check such as `score < scoreThreshold`.
bool allFinite(const float *values, int count)
{
    for (int k = 0; k < count; ++k) {
        if (!std::isfinite(values[k]))
            return false;
    }
    return true;
}

// A float class number truncated to an int; out-of-range values are pinned
// to the int range first, as converting them directly is undefined.
int truncateClass(float value)
{
    // The clamp is done in double because a float cannot hold INT_MAX exactly and would round it
    // up to 2^31, one past the range. The conversion then cuts toward zero, so 3.9 gives 3 and
    // -0.5 gives 0. NaN passes through a clamp, so callers must rule it out first.
    const double v = std::clamp(double(value), double(INT_MIN), double(INT_MAX));
    return int(v);
}

// A class table's entry; classes past its end are unknown.
template <size_t N> int lookUpClass(const int (&table)[N], int modelClass)
{
    return modelClass >= 0 && size_t(modelClass) < N ? table[modelClass]
                                                     : int(LayoutClass::Unknown);
}

} // namespace

QString LayoutDetector::className(LayoutClass layoutClass)
{
    static const char *const names[] = { "text", "title", "list", "table", "figure", "caption",
        "footnote", "formula", "header", "footer" };
    // The value is the position in `names`, so their order must follow the enum's numbers. The
    // range check is needed because decodePostNMS casts whatever number the model gave into a
    // LayoutClass.
    const int value = int(layoutClass);
    return QString::fromLatin1(
        value >= 0 && value < int(std::size(names)) ? names[value] : "unknown");
}

int LayoutDetector::mapClassWith(ClassTable table, int modelClass)
{
    // In each table the index is the model's class and the entry is a LayoutClass number. With
    // `postNms`, model class 3 becomes 4, which className calls "figure"; an entry of 10 lies past
    // the names and reads "unknown".
    static constexpr int postNms[] = { 1, 0, 10, 4, 5, 3, 5, 6, 7, 5, 10 };
    static constexpr int rawLarge[] = { 5, 6, 7, 2, 9, 8, 4, 1, 3, 0, 1 };
    static constexpr int rawSmall[] = { 0, 1, 2, 3, 4 };
    switch (table) {
    case ClassTable::PostNms:
        return lookUpClass(postNms, modelClass);
    case ClassTable::RawLarge:
        return lookUpClass(rawLarge, modelClass);
    case ClassTable::RawSmall:
        return lookUpClass(rawSmall, modelClass);
    }
    return int(LayoutClass::Unknown);
}

int LayoutDetector::mapClass(int modelClass) const
{
    // The post-NMS flag takes precedence over the class count. Without it, 5 classes or fewer use
    // the small table and 6 or more the large one.
    if (m_postNms)
        return mapClassWith(ClassTable::PostNms, modelClass);
    return mapClassWith(m_classCount > 5 ? ClassTable::RawLarge : ClassTable::RawSmall, modelClass);
}

// The result is planar: all red values, then all green, then all blue, each scaled to 0..1. An
// empty vector means the picture or the size was unusable.
std::vector<float> LayoutDetector::preprocess(const QImage &picture, int width, int height)
{
    if (picture.isNull() || width <= 0 || height <= 0 || width > kMaxInputSide
        || height > kMaxInputSide)
        return {};
    // Each axis is stretched on its own, so a position given as a fraction of the input is the
    // same fraction of the original picture.
    const QImage rgb
        = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
              .convertToFormat(QImage::Format_RGB888);
    if (rgb.isNull())
        return {};
    const size_t plane = size_t(width) * size_t(height);
    std::vector<float> out(plane * 3);
    float *red = out.data();
    float *green = red + plane;
    float *blue = green + plane;
    for (int y = 0; y < height; ++y) {
        // Rows are fetched one by one because QImage pads each to a multiple of four bytes: 5 RGB
        // pixels take 15 bytes but occupy 16.
        const uchar *line = rgb.constScanLine(y);
        const size_t row = size_t(y) * size_t(width);
        for (int x = 0; x < width; ++x) {
            red[row + x] = line[3 * x] / 255.f;
            green[row + x] = line[3 * x + 1] / 255.f;
            blue[row + x] = line[3 * x + 2] / 255.f;
        }
    }
    return out;
}

// Each row is six floats: left, top, right and bottom in input pixels, then score and class.
// `data` must hold `rows` * 6 values. The blocks get rectangles as fractions of the input and keep
// the model's own class number, which mapClass translates.
std::vector<LayoutBlock> LayoutDetector::decodePostNMS(
    const float *data, int64_t rows, int inputWidth, int inputHeight, float scoreThreshold)
{
    std::vector<LayoutBlock> blocks;
    if (!data || rows <= 0 || inputWidth <= 0 || inputHeight <= 0)
        return blocks;
    for (int64_t r = 0; r < rows; ++r) {
        const float *row = data + r * 6;
        // A broken model or runtime can hand out NaN or infinity anywhere in
        // a row; such a row says nothing usable.
        if (!allFinite(row, 6))
            continue;
        const float score = row[4];
        if (score < scoreThreshold)
            continue;
        float x1 = row[0] / float(inputWidth);
        float y1 = row[1] / float(inputHeight);
        // The far edges are only capped at 1 here, so a box wholly left of or above the picture
        // still shows as zero or negative and is dropped. With an input 640 wide, edges -64 and
        // 320 become 0 and 0.5.
        const float x2 = std::min(row[2] / float(inputWidth), 1.f);
        const float y2 = std::min(row[3] / float(inputHeight), 1.f);
        if (x2 <= 0.f || y2 <= 0.f)
            continue;
        x1 = std::clamp(x1, 0.f, 1.f);
        y1 = std::clamp(y1, 0.f, 1.f);
        // This drops inverted boxes and also those starting beyond the right or bottom edge, whose
        // near edge was clamped to 1.
        if (x2 <= x1 || y2 <= y1)
            continue;
        LayoutBlock b;
        b.rect = QRectF(x1, y1, double(x2) - x1, double(y2) - y1);
        b.layoutClass = LayoutClass(truncateClass(row[5]));
        b.score = score;
        blocks.push_back(b);
    }
    return blocks;
}

std::vector<LayoutBlock> LayoutDetector::decodeYolo(
    const float *data, int64_t d1, int64_t d2, int classes, float scoreThreshold)
{
    std::vector<LayoutBlock> blocks;
    if (!data || d1 <= 0 || d2 <= 0)
        return blocks;
    // The output may come as values by candidates or as candidates by values. With 11 classes, 15
    // x 8400 is read as the first and 8400 x 15 as the second; if both sides equal `classes` + 4,
    // the first is assumed.
    const bool channelMajor = d1 == int64_t(classes) + 4;
    const int64_t count = channelMajor ? d2 : d1;
    // Each candidate needs its box and its class scores; a shorter row than
    // that would be read past the output's end.
    const int64_t values = 4 + std::max(classes, 0);
    if ((channelMajor ? d1 : d2) < values)
        return blocks;
    std::vector<float> candidate(size_t(values), 0.f);
    for (int64_t i = 0; i < count; ++i) {
        // Copying a candidate into one short row lets the rest ignore the layout. Columns beyond
        // the box and class scores are skipped.
        for (int64_t k = 0; k < values; ++k)
            candidate[size_t(k)] = channelMajor ? data[k * count + i] : data[i * d2 + k];
        if (!allFinite(candidate.data(), int(values)))
            continue;
        int best = 0;
        float bestScore = 0.f;
        // Without classes there is no score to judge by, so candidates pass with score 0 only if
        // the threshold is not positive.
        if (classes <= 0) {
            if (scoreThreshold > 0.f)
                continue;
        } else {
            for (int c = 0; c < classes; ++c) {
                const float s = candidate[size_t(4 + c)];
                // The strict comparison keeps the lower class number on a tie. If no score is
                // above 0, class 0 with score 0 remains.
                if (s > bestScore) {
                    bestScore = s;
                    best = c;
                }
            }
            if (bestScore < scoreThreshold)
                continue;
        }
        // The box is a centre and a size, already in fractions of the input, unlike the pixel
        // corners in decodePostNMS. A centre of 0.1 and a width of 0.4 give edges -0.1 and 0.3,
        // clamped to 0 and 0.3.
        const float cx = candidate[0], cy = candidate[1];
        const float halfW = candidate[2] / 2.f, halfH = candidate[3] / 2.f;
        const float x1 = std::clamp(cx - halfW, 0.f, 1.f);
        const float y1 = std::clamp(cy - halfH, 0.f, 1.f);
        const float x2 = std::min(cx + halfW, 1.f);
        const float y2 = std::min(cy + halfH, 1.f);
        if (x2 <= 0.f || y2 <= 0.f || x1 >= x2 || y1 >= y2)
            continue;
        LayoutBlock b;
        b.rect = QRectF(x1, y1, double(x2) - x1, double(y2) - y1);
        b.layoutClass = LayoutClass(best);
        b.score = bestScore;
        blocks.push_back(b);
    }
    return blocks;
}

float LayoutDetector::iou(const QRectF &a, const QRectF &b)
{
    const double left = std::max(a.left(), b.left());
    const double top = std::max(a.top(), b.top());
    const double right = std::min(a.right(), b.right());
    const double bottom = std::min(a.bottom(), b.bottom());
    const double w = right - left;
    const double h = bottom - top;
    // Boxes that merely touch count as apart. The negated form also catches NaN.
    if (!(w > 0) || !(h > 0))
        return 0.f;
    const double inter = w * h;
    // The shared area is in both boxes, so it is subtracted once. Two 2 x 2 boxes shifted by 1
    // share 2 of 6, about 0.33.
    const double denominator = a.width() * a.height() + b.width() * b.height() - inter;
    if (!(denominator > 0))
        return 0.f;
    return float(inter / denominator);
}

// Overlap is judged without regard to class, so a strong table region can remove a weaker figure
// region.
void LayoutDetector::nms(std::vector<LayoutBlock> &blocks, float iouThreshold)
{
    // The best score must come first, since a block can only suppress those after it. The stable
    // sort keeps equal scores in their given order.
    std::stable_sort(blocks.begin(), blocks.end(),
        [](const LayoutBlock &a, const LayoutBlock &b) { return a.score > b.score; });
    std::vector<bool> suppressed(blocks.size(), false);
    std::vector<LayoutBlock> kept;
    for (size_t i = 0; i < blocks.size(); ++i) {
        if (suppressed[i])
            continue;
        kept.push_back(blocks[i]);
        for (size_t j = i + 1; j < blocks.size(); ++j) {
            // Only kept blocks get here, so a suppressed block removes nothing itself. An overlap
            // exactly at the threshold survives.
            if (!suppressed[j] && iou(blocks[i].rect, blocks[j].rect) > iouThreshold)
                suppressed[j] = true;
        }
    }
    blocks = std::move(kept);
}
