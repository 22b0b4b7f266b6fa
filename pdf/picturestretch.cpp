#include "pdf/picturestretch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

namespace rasterpdf {

namespace {

constexpr int kWeightBits = 14;
constexpr int kWeightOne = 1 << kWeightBits;

// For each target pixel along one axis: the first of `size` source pixels
// it reads and their weights, which sum to kWeightOne.
struct Taps {
    int size = 0;
    std::vector<int> first;
    std::vector<int> weights;  // `size` per target pixel
};

Taps tapsFor(int sourceExtent, int targetExtent)
{
    const double scale = double(targetExtent) / sourceExtent;  // target pixels per source pixel
    // A triangle over one source pixel each side when enlarging; over one
    // target pixel (in source pixels) each side when reducing.
    const double radius = scale >= 1 ? 1.0 : 1.0 / scale;
    // An open interval 2 radius long holds at most ceil(2 radius) whole numbers.
    const int span = std::clamp(int(std::ceil(2 * radius)), 1, sourceExtent);
    Taps taps;
    taps.size = span;
    taps.first.assign(size_t(targetExtent), 0);
    taps.weights.assign(size_t(targetExtent) * size_t(span), 0);
    std::vector<double> raw(static_cast<size_t>(span));
    for (int i = 0; i < targetExtent; ++i) {
        // The centre of target pixel i, in source pixels.
        const double centre = (i + 0.5) / scale - 0.5;
        // The source pixels under the triangle; those beyond the picture's
        // edges count as its edge pixels.
        const int from = int(std::floor(centre - radius)) + 1;
        const int to = int(std::ceil(centre + radius)) - 1;
        const int lo = std::clamp(std::clamp(from, 0, sourceExtent - 1), 0, sourceExtent - span);
        std::fill(raw.begin(), raw.end(), 0.0);
        double sum = 0;
        for (int j = from; j <= to; ++j) {
            const double w = std::max(0.0, 1.0 - std::abs(j - centre) / radius);
            raw[size_t(std::clamp(j, 0, sourceExtent - 1) - lo)] += w;
            sum += w;
        }
        if (!(sum > 0)) {
            raw[size_t(std::clamp(int(std::lround(centre)), lo, lo + span - 1) - lo)] = 1;
            sum = 1;
        }
        int *w = taps.weights.data() + size_t(i) * size_t(span);
        int given = 0, biggest = 0;
        for (int k = 0; k < span; ++k) {
            w[k] = int(std::lround(raw[size_t(k)] / sum * kWeightOne));
            given += w[k];
            if (w[k] > w[biggest])
                biggest = k;
        }
        w[biggest] += kWeightOne - given;
        taps.first[size_t(i)] = lo;
    }
    return taps;
}

// One source row stretched across, `Channels` bytes a pixel, `Size` taps
// each (0: as many as the table says).
template<int Channels, int Size>
void stretchRow(const uchar *src, uchar *dst, const Taps &across, int width)
{
    const int size = Size > 0 ? Size : across.size;
    const int *w = across.weights.data();
    for (int x = 0; x < width; ++x, w += size) {
        const uchar *s = src + size_t(across.first[size_t(x)]) * Channels;
        int sum[Channels];
        for (int c = 0; c < Channels; ++c)
            sum[c] = kWeightOne / 2;
        for (int k = 0; k < size; ++k) {
            for (int c = 0; c < Channels; ++c)
                sum[c] += w[k] * s[k * Channels + c];
        }
        // The weights are not negative and sum to one: no clamping needed.
        for (int c = 0; c < Channels; ++c)
            dst[x * Channels + c] = uchar(sum[c] >> kWeightBits);
    }
}

template<int Channels>
void stretchRow(const uchar *src, uchar *dst, const Taps &across, int width)
{
    switch (across.size) {
    case 1:
        return stretchRow<Channels, 1>(src, dst, across, width);
    case 2:
        return stretchRow<Channels, 2>(src, dst, across, width);
    case 3:
        return stretchRow<Channels, 3>(src, dst, across, width);
    default:
        return stretchRow<Channels, 0>(src, dst, across, width);
    }
}

}  // namespace

QImage stretchedPicture(const QImage &picture, QSize size)
{
    if (picture.isNull() || size.isEmpty())
        return {};
    const QImage::Format format = picture.format() == QImage::Format_Grayscale8
                                      ? QImage::Format_Grayscale8
                                      : QImage::Format_RGB32;
    const QImage source = picture.format() == format ? picture : picture.convertToFormat(format);
    if (source.isNull())
        return {};
    const int channels = format == QImage::Format_Grayscale8 ? 1 : 4;
    const int sw = source.width(), sh = source.height();
    const int cw = size.width(), ch = size.height();
    const Taps across = tapsFor(sw, cw);
    const Taps down = tapsFor(sh, ch);

    // Across first, each source row once; then down.
    const size_t rowBytes = size_t(cw) * size_t(channels);
    std::vector<uchar> wide;
    try {
        wide.resize(rowBytes * size_t(sh));
    } catch (const std::bad_alloc &) {
        return {};
    }
    for (int y = 0; y < sh; ++y) {
        uchar *dst = wide.data() + rowBytes * size_t(y);
        if (channels == 1)
            stretchRow<1>(source.constScanLine(y), dst, across, cw);
        else
            stretchRow<4>(source.constScanLine(y), dst, across, cw);
    }
    QImage out(cw, ch, format);
    if (out.isNull())
        return {};
    std::vector<int> sums(rowBytes);
    for (int y = 0; y < ch; ++y) {
        const int *w = down.weights.data() + size_t(y) * size_t(down.size);
        const uchar *first = wide.data() + rowBytes * size_t(down.first[size_t(y)]);
        uchar *__restrict dst = out.scanLine(y);
        if (down.size <= 2) {
            // Enlarging: two rows, or one where the second has no weight.
            const uchar *__restrict a = first;
            const uchar *__restrict b = down.size == 2 ? first + rowBytes : first;
            const int wa = w[0], wb = down.size == 2 ? w[1] : 0;
            for (size_t i = 0; i < rowBytes; ++i)
                dst[i] = uchar((wa * a[i] + wb * b[i] + kWeightOne / 2) >> kWeightBits);
        } else {
            int *__restrict acc = sums.data();
            std::fill(sums.begin(), sums.end(), kWeightOne / 2);
            for (int k = 0; k < down.size; ++k) {
                const uchar *__restrict row = first + rowBytes * size_t(k);
                const int wk = w[k];
                if (wk == 0)
                    continue;
                for (size_t i = 0; i < rowBytes; ++i)
                    acc[i] += wk * row[i];
            }
            for (size_t i = 0; i < rowBytes; ++i)
                dst[i] = uchar(acc[i] >> kWeightBits);
        }
        if (channels == 4) {  // the unused byte of 32-bit RGB stays opaque
            for (int x = 0; x < cw; ++x)
                dst[4 * x + 3] = 0xff;
        }
    }
    return out;
}

}  // namespace rasterpdf
