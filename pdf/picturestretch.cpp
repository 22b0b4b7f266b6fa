#include "pdf/picturestretch.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Enlarging: each target pixel between two source pixels. The same sums as
// the general row, in a loop the compiler keeps tight.
template<int Channels>
void enlargeRow(const uchar *__restrict src, uchar *__restrict dst, const Taps &across, int width)
{
    const int *__restrict first = across.first.data();
    const int *__restrict w = across.weights.data();
    for (int x = 0; x < width; ++x) {
        const uchar *s = src + size_t(first[x]) * Channels;
        const int wa = w[2 * x], wb = w[2 * x + 1];
        for (int c = 0; c < Channels; ++c)
            dst[x * Channels + c] = uchar((wa * s[c] + wb * s[Channels + c] + kWeightOne / 2) >> kWeightBits);
    }
}

// dst = (wa a + wb b + half) >> bits over `count` bytes, wa + wb being one.
void blendRows(const uchar *__restrict a, const uchar *__restrict b, uchar *__restrict dst,
               size_t count, int wa, int wb)
{
    size_t i = 0;
#if defined(__SSE2__)
    // Pairs (a, b) widened to 16 bits and multiplied by (wa, wb) in one
    // step: the weights fit 16 bits, the sums 32.
    const __m128i weights = _mm_set1_epi32(int(uint(wa & 0xffff) | (uint(wb) << 16)));
    const __m128i half = _mm_set1_epi32(kWeightOne / 2);
    const __m128i zero = _mm_setzero_si128();
    for (; i + 16 <= count; i += 16) {
        const __m128i va = _mm_loadu_si128(reinterpret_cast<const __m128i *>(a + i));
        const __m128i vb = _mm_loadu_si128(reinterpret_cast<const __m128i *>(b + i));
        const __m128i lo = _mm_unpacklo_epi8(va, vb);  // a0 b0 a1 b1 ... as bytes
        const __m128i hi = _mm_unpackhi_epi8(va, vb);
        __m128i r[4] = {_mm_unpacklo_epi8(lo, zero), _mm_unpackhi_epi8(lo, zero),
                        _mm_unpacklo_epi8(hi, zero), _mm_unpackhi_epi8(hi, zero)};
        for (__m128i &v : r)
            v = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(v, weights), half), kWeightBits);
        // Each sum lies in 0..255: the packs do not saturate.
        const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(r[0], r[1]), _mm_packs_epi32(r[2], r[3]));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + i), packed);
    }
#endif
    for (; i < count; ++i)
        dst[i] = uchar((wa * a[i] + wb * b[i] + kWeightOne / 2) >> kWeightBits);
}

template<int Channels>
void stretchRow(const uchar *src, uchar *dst, const Taps &across, int width)
{
    switch (across.size) {
    case 1:
        return stretchRow<Channels, 1>(src, dst, across, width);
    case 2:
        return enlargeRow<Channels>(src, dst, across, width);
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
    // At its own size every target pixel is its source pixel (weights one
    // and nought): a picture already at the page's resolution is not copied.
    if (source.size() == size)
        return source;
    const int channels = format == QImage::Format_Grayscale8 ? 1 : 4;
    const int sw = source.width(), sh = source.height();
    const int cw = size.width(), ch = size.height();
    const Taps across = tapsFor(sw, cw);
    const Taps down = tapsFor(sh, ch);

    // Across first, each source row once, then down. A target row reads
    // `down.size` rows stretched across, and the rows it reads only move
    // down the picture: a ring of that many rows holds them, filled as the
    // target rows come to need them, instead of the whole picture
    // stretched across.
    const size_t rowBytes = size_t(cw) * size_t(channels);
    const size_t ringRows = size_t(down.size);
    std::vector<uchar> ring;
    try {
        ring.resize(rowBytes * ringRows);
    } catch (const std::bad_alloc &) {
        return {};
    }
    int stretched = 0;  // source rows stretched across so far
    const auto acrossRow = [&](int y) {
        return ring.data() + rowBytes * (size_t(y) % ringRows);
    };
    QImage out(cw, ch, format);
    if (out.isNull())
        return {};
    std::vector<int> sums(rowBytes);
    for (int y = 0; y < ch; ++y) {
        const int *w = down.weights.data() + size_t(y) * size_t(down.size);
        const int top = down.first[size_t(y)];
        for (; stretched < top + down.size; ++stretched) {
            if (stretched < top)
                continue;  // no target row reads it
            uchar *row = acrossRow(stretched);
            if (channels == 1)
                stretchRow<1>(source.constScanLine(stretched), row, across, cw);
            else
                stretchRow<4>(source.constScanLine(stretched), row, across, cw);
        }
        uchar *__restrict dst = out.scanLine(y);
        if (down.size <= 2) {
            // Enlarging: two rows, or one where the second has no weight.
            const uchar *a = acrossRow(top);
            const uchar *b = down.size == 2 ? acrossRow(top + 1) : a;
            blendRows(a, b, dst, rowBytes, w[0], down.size == 2 ? w[1] : 0);
        } else {
            int *__restrict acc = sums.data();
            std::fill(sums.begin(), sums.end(), kWeightOne / 2);
            for (int k = 0; k < down.size; ++k) {
                const uchar *__restrict row = acrossRow(top + k);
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
