// Background sampling: the colour behind each cell's text and whether it is
// flat enough for the cell to be rewritten by a patch of that colour.

#include "tables/tabledata.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double kUniformShare = 0.85;
constexpr int kChannelTolerance = 20; // a sample matches below this difference per channel

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

int median(std::vector<int> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

void TableData::sampleBackgrounds(const QImage &picture)
{
    if (!valid() || picture.isNull() || cells.isEmpty())
        return;
    // pixel() answers premultiplied values for premultiplied formats.
    const QImage image
        = (picture.format() == QImage::Format_RGB32 || picture.format() == QImage::Format_ARGB32)
        ? picture
        : picture.convertToFormat(QImage::Format_ARGB32);
    const double pw = image.width();
    const double ph = image.height();
    const double ax = area.x(), ay = area.y(), aw = area.width(), ah = area.height();

    for (int k = 0; k < cells.size(); ++k) {
        if (!isAnchor(k))
            continue;
        TableCell &cell = cells[k];
        const QRectF &r = cell.rect;
        int left = roundHalfAway(pw * (r.x() - ax) / aw);
        int top = roundHalfAway(ph * (ay + ah - (r.y() + r.height())) / ah);
        const int width = roundHalfAway(pw * r.width() / aw);
        const int height = roundHalfAway(ph * r.height() / ah);
        int right = left + width - 1;
        int bottom = top + height - 1;
        // Keep clear of ruling ink that antialiasing smears into the edge pixels.
        if (right - left > 5 && bottom - top > 5) {
            ++left;
            ++top;
            --right;
            --bottom;
        }
        if (right < left) {
            cell.uniformBackground = false;
            continue;
        }

        // Text sits in the middle of a cell; its top and bottom rows show the background.
        std::vector<QRgb> samples;
        for (int x = left; x <= right; ++x) {
            for (const int y : { top, bottom }) {
                if (x >= 0 && y >= 0 && x < image.width() && y < image.height())
                    samples.push_back(image.pixel(x, y));
            }
        }
        if (samples.empty()) {
            cell.uniformBackground = false;
            continue;
        }
        std::vector<int> red, green, blue;
        for (const QRgb s : samples) {
            red.push_back(qRed(s));
            green.push_back(qGreen(s));
            blue.push_back(qBlue(s));
        }
        const QColor bg(median(red), median(green), median(blue));
        cell.background = bg;
        qsizetype matching = 0;
        for (const QRgb s : samples) {
            if (std::abs(qRed(s) - bg.red()) < kChannelTolerance
                && std::abs(qGreen(s) - bg.green()) < kChannelTolerance
                && std::abs(qBlue(s) - bg.blue()) < kChannelTolerance)
                ++matching;
        }
        cell.uniformBackground = double(matching) >= kUniformShare * double(samples.size());
    }
}
