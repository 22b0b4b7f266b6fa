#include "scan/postprocess.h"

#include <QPainter>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>

namespace {

QImage grayOf(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// Turns a gray picture by `degrees` with nearest-neighbour sampling into a
// picture large enough for all of it; uncovered corners are white.
QImage turnNearest(const QImage &gray, double degrees)
{
    const QTransform turn = QTransform().rotate(degrees);
    const QRect box = turn.mapRect(QRectF(0, 0, gray.width(), gray.height())).toAlignedRect();
    QImage out(box.size(), QImage::Format_Grayscale8);
    out.fill(255);
    const QTransform back = turn.inverted();
    const double cx = box.left() + 0.5;
    const double cy = box.top() + 0.5;
    // Source position of a destination pixel, stepped along each row.
    const double dxx = back.m11(), dxy = back.m12();
    const double dyx = back.m21(), dyy = back.m22();
    for (int y = 0; y < out.height(); ++y) {
        uchar *dst = out.scanLine(y);
        double sx = back.dx() + dxx * cx + dyx * (cy + y);
        double sy = back.dy() + dxy * cx + dyy * (cy + y);
        for (int x = 0; x < out.width(); ++x, sx += dxx, sy += dxy) {
            const int ix = int(std::floor(sx));
            const int iy = int(std::floor(sy));
            if (ix >= 0 && iy >= 0 && ix < gray.width() && iy < gray.height())
                dst[x] = gray.constScanLine(iy)[ix];
        }
    }
    return out;
}

double rowScore(const QImage &gray)
{
    const int rows = gray.height();
    if (rows == 0)
        return 0;
    std::vector<int> counts(size_t(rows), 0);
    long long sum = 0;
    for (int y = 0; y < rows; ++y) {
        const uchar *line = gray.constScanLine(y);
        int count = 0;
        for (int x = 0; x < gray.width(); ++x)
            count += line[x] < 128;
        counts[size_t(y)] = count;
        sum += count;
    }
    const double mean = double(sum) / rows;
    double score = 0;
    for (int c : counts)
        score += (c - mean) * (c - mean);
    return score;
}

// True when every value of a gray picture is 0 or 255: a black-and-white scan.
bool isBilevel(const QImage &gray)
{
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < gray.width(); ++x)
            if (line[x] != 0 && line[x] != 255)
                return false;
    }
    return true;
}

}  // namespace

namespace scanfilters {

int percentile(QList<int> values, int percent)
{
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    const qsizetype index = std::max<qsizetype>(0, std::min<qsizetype>(n - 1, n * percent / 100));
    return values.at(index);
}

QImage removeSpecks(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    if (w <= 2 || h <= 2)
        return out;
    const QImage gray = grayOf(image);
    const QImage source = out.copy();
    std::array<int, 9> values{};
    for (int y = 1; y < h - 1; ++y) {
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 1; x < w - 1; ++x) {
            int k = 0;
            for (int dy = -1; dy <= 1; ++dy) {
                const uchar *g = gray.constScanLine(y + dy);
                for (int dx = -1; dx <= 1; ++dx)
                    values[size_t(k++)] = g[x + dx];
            }
            const int g = gray.constScanLine(y)[x];
            std::array<int, 9> sorted = values;
            std::nth_element(sorted.begin(), sorted.begin() + 4, sorted.end());
            const int m = sorted[4];
            if (std::abs(g - m) <= 35)
                continue;
            if (g == 0) {
                // A pure-black speck has no colour to scale: it takes the
                // colour of a neighbour at the median.
                for (int i = 0; i < 9; ++i) {
                    if (values[size_t(i)] == m) {
                        dst[x] = reinterpret_cast<const QRgb *>(
                            source.constScanLine(y + i / 3 - 1))[x + i % 3 - 1];
                        break;
                    }
                }
                continue;
            }
            const int ratio = (m * 256) / g;
            const QRgb c = reinterpret_cast<const QRgb *>(source.constScanLine(y))[x];
            auto scale = [ratio](int v) {
                const int product = v * ratio;
                return product >= 65536 ? 255 : (product >> 8);
            };
            dst[x] = qRgb(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)));
        }
    }
    return out;
}

double deskewAngle(const QImage &image)
{
    if (image.width() <= 50 || image.height() <= 50)
        return 0;
    const int tw = std::min(image.width(), 600);
    const int th = std::max(1, int(qint64(image.height()) * tw / image.width()));
    const QImage thumb = grayOf(image).scaled(tw, th, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    // The level picture is the one to beat: a page without a clear row
    // pattern (blank, or only pale ink) must not be turned by the first
    // angle that merely ties with it.
    double best = 0;
    double bestScore = rowScore(turnNearest(thumb, 0));
    for (int i = -20; i <= 20; ++i) {
        const double angle = i * 0.5;
        const double score = rowScore(turnNearest(thumb, angle));
        if (score > bestScore) {
            bestScore = score;
            best = angle;
        }
    }
    return best;
}

QImage deskew(const QImage &image)
{
    const double angle = deskewAngle(image);
    if (std::abs(angle) < 0.35)
        return image;
    const QImage turned = image.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
    // The corners the turn uncovers are paper, not black.
    QImage out(turned.size(), QImage::Format_RGB32);
    out.fill(Qt::white);
    QPainter painter(&out);
    painter.drawImage(0, 0, turned);
    painter.end();
    return out;
}

QImage contentRectangle(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 50 || h <= 50)
        return image;
    const QImage gray = grayOf(image);
    QList<int> top(w, h), bottom(w, 0), left(h, w), right(h, 0);
    for (int y = 0; y < h; ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (line[x] >= 220)
                continue;
            if (top[x] == h)
                top[x] = y;
            bottom[x] = y;
            if (left[y] == w)
                left[y] = x;
            right[y] = x;
        }
    }
    const int L = percentile(left, 10);
    const int T = percentile(top, 10);
    const int R = percentile(right, 90);
    const int B = percentile(bottom, 90);
    if (L < w / 30 && T < h / 30 && R > 29 * w / 30 && B > 29 * h / 30)
        return image;
    const int W = R - L;
    const int H = B - T;
    if (W < w / 4 || H < h / 4)
        return image;
    return image.copy(L, T, W, H);
}

QImage cropBorders(const QImage &image)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return image;
    const QImage gray = grayOf(image);
    std::vector<int> rowInk(size_t(h), 0), colInk(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0; x < w; ++x) {
            if (line[x] < 240) {
                ++rowInk[size_t(y)];
                ++colInk[size_t(x)];
            }
        }
    }
    const int rowThreshold = w < 60 ? 1 : w / 30;
    const int colThreshold = h < 60 ? 1 : h / 30;
    int top = 0, bottom = h - 1, left = 0, right = w - 1;
    for (int y = 1; y < h - 1; ++y)
        if (rowInk[size_t(y)] >= rowThreshold) {
            top = y;
            break;
        }
    for (int y = h - 2; y >= 1; --y)
        if (rowInk[size_t(y)] >= rowThreshold) {
            bottom = y;
            break;
        }
    for (int x = 0; x < w; ++x)
        if (colInk[size_t(x)] >= colThreshold) {
            left = x;
            break;
        }
    for (int x = w - 1; x >= 0; --x)
        if (colInk[size_t(x)] >= colThreshold) {
            right = x;
            break;
        }
    const int margin = w >= 600 ? w / 100 : 5;
    const QRect cut = QRect(QPoint(left - margin, top - margin), QPoint(right + margin, bottom + margin))
                          .intersected(image.rect());
    if (cut.width() - 1 >= w / 3 && cut.height() - 1 >= h / 3 && cut != image.rect())
        return image.copy(cut);
    return image;
}

QImage whiteBalance(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const double n = double(out.width()) * out.height();
    if (n <= 0)
        return out;
    quint64 sums[3] = {0, 0, 0};
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            sums[0] += quint64(qRed(line[x]));
            sums[1] += quint64(qGreen(line[x]));
            sums[2] += quint64(qBlue(line[x]));
        }
    }
    const double average = (double(sums[0]) + double(sums[1]) + double(sums[2])) / (3 * n);
    double factor[3];
    for (int c = 0; c < 3; ++c)
        factor[c] = average / std::max(1.0, double(sums[c]) / n);
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(clampByte(int(qRed(p) * factor[0])), clampByte(int(qGreen(p) * factor[1])),
                           clampByte(int(qBlue(p) * factor[2])));
        }
    }
    return out;
}

QImage autoBrightness(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const qint64 n = qint64(out.width()) * out.height();
    if (n <= 0)
        return out;
    std::array<qint64, 256> histogram{};
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        for (int x = 0; x < out.width(); ++x)
            ++histogram[size_t((299 * qRed(line[x]) + 587 * qGreen(line[x]) + 114 * qBlue(line[x])) / 1000)];
    }
    qint64 cumulative = 0;
    int level = -1;
    for (int v = 255; v >= 0; --v) {
        cumulative += histogram[size_t(v)];
        if (cumulative * 100 / n > 1) {
            level = v;
            break;
        }
    }
    if (level < 1 || level > 229)
        return out;
    const double gain = 255.0 / level;
    std::array<int, 256> table{};
    for (int i = 0; i < 256; ++i)
        table[size_t(i)] = std::min(255, int(i * gain));
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(table[size_t(qRed(p))], table[size_t(qGreen(p))], table[size_t(qBlue(p))]);
        }
    }
    return out;
}

QImage autoContrast(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const qint64 n = qint64(out.width()) * out.height();
    if (n <= 0)
        return out;
    std::array<std::array<qint64, 256>, 3> histogram{};
    for (int y = 0; y < out.height(); ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            ++histogram[0][size_t(qRed(line[x]))];
            ++histogram[1][size_t(qGreen(line[x]))];
            ++histogram[2][size_t(qBlue(line[x]))];
        }
    }
    const qint64 clip = n >= 100 ? n / 50 : 1;
    std::array<std::array<int, 256>, 3> table{};
    for (int c = 0; c < 3; ++c) {
        int low = 0, high = 255;
        qint64 cumulative = 0;
        for (int v = 0; v < 256; ++v) {
            cumulative += histogram[size_t(c)][size_t(v)];
            if (cumulative >= clip) {
                low = v;
                break;
            }
        }
        cumulative = 0;
        for (int v = 255; v >= 0; --v) {
            cumulative += histogram[size_t(c)][size_t(v)];
            if (cumulative >= clip) {
                high = v;
                break;
            }
        }
        for (int v = 0; v < 256; ++v)
            table[size_t(c)][size_t(v)] = low < high ? clampByte((v - low) * 255 / (high - low)) : v;
    }
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(table[0][size_t(qRed(p))], table[1][size_t(qGreen(p))], table[2][size_t(qBlue(p))]);
        }
    }
    return out;
}

namespace {
template <typename Kernel>
QImage neighbourhoodFilter(const QImage &image, Kernel kernel)
{
    const QImage in = image.convertToFormat(QImage::Format_RGB32);
    QImage out = in.copy();
    const int w = in.width();
    const int h = in.height();
    for (int y = 1; y < h - 1; ++y) {
        const QRgb *up = reinterpret_cast<const QRgb *>(in.constScanLine(y - 1));
        const QRgb *mid = reinterpret_cast<const QRgb *>(in.constScanLine(y));
        const QRgb *down = reinterpret_cast<const QRgb *>(in.constScanLine(y + 1));
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 1; x < w - 1; ++x) {
            int rgb[3];
            for (int c = 0; c < 3; ++c) {
                const int shift = 16 - 8 * c;
                auto at = [shift](const QRgb *line, int i) { return int((line[i] >> shift) & 0xff); };
                rgb[c] = kernel(at(up, x - 1), at(up, x), at(up, x + 1), at(mid, x - 1), at(mid, x),
                                at(mid, x + 1), at(down, x - 1), at(down, x), at(down, x + 1));
            }
            dst[x] = qRgb(rgb[0], rgb[1], rgb[2]);
        }
    }
    return out;
}
}  // namespace

QImage blur(const QImage &image)
{
    return neighbourhoodFilter(image, [](int a, int b, int c, int d, int e, int f, int g, int h, int i) {
        return (a + 2 * b + c + 2 * d + 4 * e + 2 * f + g + 2 * h + i) / 16;
    });
}

QImage sharpen(const QImage &image)
{
    return neighbourhoodFilter(image, [](int, int b, int, int d, int e, int f, int, int h, int) {
        return clampByte(5 * e - d - f - b - h);
    });
}

QList<int> toneTable()
{
    QList<int> table(256);
    for (int i = 0; i < 256; ++i) {
        const double t = i / 255.0;
        const double curved = t < 0.5 ? 2 * t * t : 1 - 2 * (1 - t) * (1 - t);
        table[i] = clampByte(int(curved * 255 + 0.5));
    }
    return table;
}

QImage toneCurve(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    const QList<int> table = toneTable();
    for (int y = 0; y < out.height(); ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = line[x];
            line[x] = qRgb(table[qRed(p)], table[qGreen(p)], table[qBlue(p)]);
        }
    }
    return out;
}

}  // namespace scanfilters

QImage applyPostProcess(QImage picture, const ScanParams &p)
{
    using namespace scanfilters;
    if (picture.isNull())
        return picture;
    if (!(p.noise_remove || p.skew || p.persp_corr || p.geom_corr || p.structural || p.white_balance
          || p.auto_bright || p.auto_contrast || p.denoise || p.sharpen || p.text_enhance))
        return picture;
    const bool gray = picture.format() == QImage::Format_Grayscale8;
    const bool bilevel = gray && isBilevel(picture);
    const int dpmX = picture.dotsPerMeterX();
    const int dpmY = picture.dotsPerMeterY();
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    picture = QImage();
    if (p.noise_remove)
        out = removeSpecks(out);
    if (p.skew)
        out = deskew(out);
    if (p.persp_corr)
        out = contentRectangle(out);
    if (p.geom_corr || p.structural)
        out = cropBorders(out);
    if (p.white_balance)
        out = whiteBalance(out);
    if (p.auto_bright)
        out = autoBrightness(out);
    if (p.auto_contrast)
        out = autoContrast(out);
    if (p.denoise)
        out = blur(out);
    if (p.sharpen)
        out = sharpen(out);
    if (p.text_enhance)
        out = toneCurve(out);
    // A grey or black-and-white scan stays one: the filters work in colour.
    if (gray) {
        out = out.convertToFormat(QImage::Format_Grayscale8);
        if (bilevel) {
            for (int y = 0; y < out.height(); ++y) {
                uchar *line = out.scanLine(y);
                for (int x = 0; x < out.width(); ++x)
                    line[x] = line[x] >= 128 ? 255 : 0;
            }
        }
    }
    out.setDotsPerMeterX(dpmX);
    out.setDotsPerMeterY(dpmY);
    return out;
}
