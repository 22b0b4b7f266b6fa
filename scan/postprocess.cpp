#include "scan/postprocess.h"

#include <QColorSpace>
#include <QPainter>
#include <QPolygonF>
#include <QTransform>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>
#if defined(Q_OS_UNIX)
#include <sys/mman.h>
#endif

namespace {

QImage grayOf(const QImage &image)
{
    return image.convertToFormat(QImage::Format_Grayscale8);
}

inline int clampByte(int v)
{
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

// floor() for values well inside the range of int, without a library call.
inline int floorToInt(double v)
{
    const int i = int(v);
    return double(i) > v ? i - 1 : i;
}

// How clearly the rows of a gray picture stand out once it is turned by
// `degrees` with nearest-neighbour sampling into a picture large enough for
// all of it: the spread (sum of squared differences from the mean) of the
// dark pixels (below 128) counted row by row. The turned picture itself is
// never drawn: the corners a turn uncovers are white and count for no row.
double turnedRowScore(const QImage &gray, const std::vector<uchar> &dark, double degrees)
{
    const QTransform turn = QTransform().rotate(degrees);
    const QRect box = turn.mapRect(QRectF(0, 0, gray.width(), gray.height())).toAlignedRect();
    const int rows = box.height();
    if (rows <= 0 || box.width() <= 0)
        return 0;
    const QTransform back = turn.inverted();
    const double cx = box.left() + 0.5;
    const double cy = box.top() + 0.5;
    // Source position of a destination pixel, stepped along each row.
    const double dxx = back.m11(), dxy = back.m12();
    const double dyx = back.m21(), dyy = back.m22();
    const int inWidth = gray.width(), inHeight = gray.height(), outWidth = box.width();
    std::vector<int> counts(size_t(rows), 0);
    long long sum = 0;
    for (int y = 0; y < rows; ++y) {
        double sx = back.dx() + dxx * cx + dyx * (cy + y);
        double sy = back.dy() + dxy * cx + dyy * (cy + y);
        int count = 0;
        for (int x = 0; x < outWidth; ++x, sx += dxx, sy += dxy) {
            const int ix = floorToInt(sx);
            const int iy = floorToInt(sy);
            if (ix >= 0 && iy >= 0 && ix < inWidth && iy < inHeight)
                count += dark[size_t(iy) * size_t(inWidth) + size_t(ix)];
        }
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
    for (int y = 0, rows = gray.height(); y < rows; ++y) {
        const uchar *line = gray.constScanLine(y);
        for (int x = 0, cols = gray.width(); x < cols; ++x)
            if (line[x] != 0 && line[x] != 255)
                return false;
    }
    return true;
}

// A picture in memory of its own, zero-filled. A scanned page runs to a
// hundred megabytes or more, and first touching that much fresh memory costs
// more than the filters themselves; huge pages, where the system grants them
// on request, cut that cost several times over.
QImage largePicture(int w, int h, QImage::Format format)
{
#if defined(Q_OS_UNIX)
    constexpr size_t hugePage = size_t(2) << 20;
    const qsizetype bpl = (qsizetype(w) * QImage::toPixelFormat(format).bitsPerPixel() + 31) / 32 * 4;
    const size_t bytes = size_t(bpl) * size_t(h);
    void *memory = bytes >= 4 * hugePage
        ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
        : MAP_FAILED;
    if (memory == MAP_FAILED) {
        QImage image(w, h, format);
        image.fill(0);
        return image;
    }
    madvise(memory, bytes, MADV_HUGEPAGE);
    struct Mapping {
        void *address;
        size_t length;
    };
    return QImage(static_cast<uchar *>(memory), w, h, bpl, format,
                  [](void *info) {
                      auto *mapping = static_cast<Mapping *>(info);
                      munmap(mapping->address, mapping->length);
                      delete mapping;
                  },
                  new Mapping{memory, bytes});
#else
    QImage image(w, h, format);
    image.fill(0);
    return image;
#endif
}

// A private copy of a 32-bit picture for the filters to rewrite in place.
QImage privateCopy(const QImage &rgb)
{
    QImage out = largePicture(rgb.width(), rgb.height(), rgb.format());
    const qsizetype rowBytes = std::min(out.bytesPerLine(), rgb.bytesPerLine());
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(out.scanLine(y), rgb.constScanLine(y), size_t(rowBytes));
    out.setColorSpace(rgb.colorSpace());
    out.setDotsPerMeterX(rgb.dotsPerMeterX());
    out.setDotsPerMeterY(rgb.dotsPerMeterY());
    out.setDevicePixelRatio(rgb.devicePixelRatio());
    const QStringList keys = rgb.textKeys();
    for (const QString &key : keys)
        out.setText(key, rgb.text(key));
    return out;
}

// What QImage::transformed gives for a smooth turn of a 32-bit picture (the
// same box, the same painter settings), drawn into a large picture of its own.
QImage turnSmooth(const QImage &rgb, double degrees)
{
    const QTransform turn = QTransform().rotate(degrees);
    const QRectF source(0, 0, rgb.width(), rgb.height());
    const QRect mapped = turn.mapRect(source).toAlignedRect();
    const QTransform placed = turn * QTransform().translate(-mapped.x(), -mapped.y());
    const QRect box = placed.map(QPolygonF(source)).boundingRect().toAlignedRect();
    QImage out = largePicture(box.width(), box.height(), QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setTransform(placed);
    painter.drawImage(QPoint(0, 0), rgb);
    painter.end();
    return out;
}

// Qt's grey of each colour of a 32-bit picture, remembered. Qt's grey
// conversion is colour-managed, so it stays the judge of every value, and
// its result for a pixel depends on that pixel's colour and the picture's
// colour space alone; but it costs more on a whole page than most filters,
// while a page holds far fewer colours than pixels. Each colour goes through
// Qt once, in a line of the colours not seen before; the rest is a lookup.
class GreyMemo {
public:
    // Grey values of one line of opaque 32-bit pixels.
    void line(const QRgb *src, uchar *dst, int w, const QColorSpace &space)
    {
        if (!m_table || space != m_space) {
            // Untouched parts of the table never take memory.
            m_table.reset(static_cast<quint16 *>(std::calloc(size_t(1) << 24, sizeof(quint16))));
            m_space = space;
        }
        if (!m_table) {
            viaQt(src, dst, w, space);
            return;
        }
        quint16 *table = m_table.get();
        // Known colours are written at once; the places of the others wait
        // for one call to Qt with each new colour once. Runs of one colour
        // (paper, ink) take the previous pixel's value.
        m_misses.clear();
        m_places.clear();
        uint previous = 0x1000000u;  // a known colour, or none
        uchar previousGrey = 0;
        for (int x = 0; x < w; ++x) {
            const uint colour = src[x] & 0xffffffu;
            if (colour == previous) {
                dst[x] = previousGrey;
                continue;
            }
            const quint16 known = table[colour];
            if (known == 0 || known == kPending) {
                if (known == 0) {
                    table[colour] = kPending;
                    m_misses.push_back(0xff000000u | colour);
                }
                m_places.push_back(x);
                previous = 0x1000000u;
                continue;
            }
            previous = colour;
            previousGrey = dst[x] = uchar(known - 1);
        }
        if (m_misses.empty())
            return;
        QImage batch(int(m_misses.size()), 1, QImage::Format_RGB32);
        if (!batch.isNull()) {
            std::memcpy(batch.scanLine(0), m_misses.data(), m_misses.size() * sizeof(QRgb));
            batch.setColorSpace(space);
            batch = batch.convertToFormat(QImage::Format_Grayscale8);
        }
        if (batch.isNull()) {
            for (QRgb c : m_misses)
                table[c & 0xffffffu] = 0;
            viaQt(src, dst, w, space);
            return;
        }
        const uchar *grey = batch.constScanLine(0);
        for (size_t i = 0; i < m_misses.size(); ++i)
            table[m_misses[i] & 0xffffffu] = quint16(grey[i] + 1);
        for (int x : m_places)
            dst[x] = uchar(table[src[x] & 0xffffffu] - 1);
    }

private:
    static constexpr quint16 kPending = 0xffff;
    static void viaQt(const QRgb *src, uchar *dst, int w, const QColorSpace &space)
    {
        QImage view(reinterpret_cast<const uchar *>(src), w, 1, QImage::Format_RGB32);
        view.setColorSpace(space);
        const QImage grey = view.convertToFormat(QImage::Format_Grayscale8);
        std::memcpy(dst, grey.constScanLine(0), size_t(w));
    }
    struct Free {
        void operator()(quint16 *p) const { std::free(p); }
    };
    std::unique_ptr<quint16, Free> m_table;
    QColorSpace m_space;
    std::vector<QRgb> m_misses;
    std::vector<int> m_places;
};

// Grey rows of a picture, in order. Opaque 32-bit pictures go through the
// memo a row at a time; others are converted by Qt a band at a time, since a
// picture-sized grey copy would cost more in fresh memory than the work.
class GrayRows {
public:
    GrayRows(const QImage &rgb, GreyMemo &memo) : m_rgb(rgb), m_memo(memo) {}
    const uchar *row(int y)
    {
        if (m_rgb.format() == QImage::Format_RGB32) {
            if (y != m_lineRow) {
                m_line.resize(size_t(m_rgb.width()));
                m_memo.line(reinterpret_cast<const QRgb *>(m_rgb.constScanLine(y)), m_line.data(), m_rgb.width(),
                            m_rgb.colorSpace());
                m_lineRow = y;
            }
            return m_line.data();
        }
        if (m_rgb.depth() < 8 || m_rgb.colorCount() > 0) {
            // Packed and indexed pictures cannot be cut into bands cheaply.
            if (m_band.isNull())
                m_band = m_rgb.convertToFormat(QImage::Format_Grayscale8);
            return m_band.constScanLine(y);
        }
        if (y < m_first || y >= m_first + m_band.height()) {
            const int rows = std::min(kBand, m_rgb.height() - y);
            QImage view(m_rgb.constBits() + qsizetype(y) * m_rgb.bytesPerLine(), m_rgb.width(), rows,
                        m_rgb.bytesPerLine(), m_rgb.format());
            view.setColorSpace(m_rgb.colorSpace());
            m_band = view.convertToFormat(QImage::Format_Grayscale8);
            m_first = y;
        }
        return m_band.constScanLine(y - m_first);
    }

private:
    static constexpr int kBand = 64;
    const QImage &m_rgb;
    GreyMemo &m_memo;
    QImage m_band;
    int m_first = 0;
    std::vector<uchar> m_line;
    int m_lineRow = -1;
};

inline uchar median3u(uchar a, uchar b, uchar c)
{
    return std::max(std::min(a, b), std::min(std::max(a, b), c));
}

// The columns of three grey rows sorted (low, middle, high), and from them
// the median of each pixel's 3 x 3 window: the largest of the lows, the
// median of the middles and the smallest of the highs hold it.
void rowMedians(const uchar *__restrict g0, const uchar *__restrict g1, const uchar *__restrict g2,
                uchar *__restrict lo, uchar *__restrict mid, uchar *__restrict hi, uchar *__restrict median, int w)
{
    for (int x = 0; x < w; ++x) {
        const uchar a = g0[x], b = g1[x], c = g2[x];
        const uchar low = std::min(a, b), high = std::max(a, b);
        lo[x] = std::min(low, c);
        mid[x] = std::max(low, std::min(high, c));
        hi[x] = std::max(high, c);
    }
    for (int x = 1; x < w - 1; ++x)
        median[x] = median3u(std::max(std::max(lo[x - 1], lo[x]), lo[x + 1]), median3u(mid[x - 1], mid[x], mid[x + 1]),
                             std::min(std::min(hi[x - 1], hi[x]), hi[x + 1]));
}

constexpr int kStretch = 64;

// Whether a pixel of the stretch stands more than 35 grey levels off its median.
bool anySpeck(const uchar *__restrict gray, const uchar *__restrict median, int n)
{
    int found = 0;
    for (int i = 0; i < n; ++i)
        found |= std::abs(int(gray[i]) - int(median[i])) > 35;
    return found != 0;
}

// Specks: pixels far from the median of their 3 x 3 window take its grey.
void removeSpecksInPlace(QImage &out, GreyMemo &memo)
{
    const int w = out.width();
    const int h = out.height();
    if (w <= 2 || h <= 2)
        return;
    GrayRows grayRows(out, memo);
    std::vector<uchar> gray[3];
    std::vector<QRgb> above(static_cast<size_t>(w)), here(static_cast<size_t>(w));
    // Bytes, so the column sorts and medians run many pixels to an instruction.
    std::vector<uchar> lo(static_cast<size_t>(w)), mid(static_cast<size_t>(w)), hi(static_cast<size_t>(w));
    std::vector<uchar> median(static_cast<size_t>(w));
    for (int i = 0; i < 2; ++i)
        gray[i].assign(grayRows.row(i), grayRows.row(i) + w);
    gray[2].resize(static_cast<size_t>(w));
    const QRgb *first = reinterpret_cast<const QRgb *>(out.constScanLine(0));
    here.assign(first, first + w);
    for (int y = 1; y < h - 1; ++y) {
        // Rows y - 1 and y are rewritten as we go: keep their original colours.
        above.swap(here);
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        here.assign(line, line + w);
        const uchar *next = grayRows.row(y + 1);
        std::copy(next, next + w, gray[2].begin());
        const uchar *g0 = gray[0].data();
        const uchar *g1 = gray[1].data();
        const uchar *g2 = gray[2].data();
        rowMedians(g0, g1, g2, lo.data(), mid.data(), hi.data(), median.data(), w);
        QRgb *dst = reinterpret_cast<QRgb *>(out.scanLine(y));
        const QRgb *below = reinterpret_cast<const QRgb *>(out.constScanLine(y + 1));
        for (int x = 1; x < w - 1; ++x) {
            // Most of a page is no speck: stretches without one are skipped whole.
            if ((x - 1) % kStretch == 0 && !anySpeck(g1 + x, median.data() + x, std::min(kStretch, w - 1 - x))) {
                x += kStretch - 1;
                continue;
            }
            const int g = g1[x];
            const int m = median[size_t(x)];
            if (std::abs(g - m) <= 35)
                continue;
            if (g == 0) {
                // A pure-black speck has no colour to scale: it takes the
                // colour of the first neighbour at the median.
                const uchar *grayOf3[3] = {g0, g1, g2};
                const QRgb *colourOf3[3] = {above.data(), here.data(), below};
                bool found = false;
                for (int dy = 0; dy < 3 && !found; ++dy)
                    for (int dx = -1; dx <= 1 && !found; ++dx)
                        if (grayOf3[dy][x + dx] == m) {
                            dst[x] = colourOf3[dy][x + dx];
                            found = true;
                        }
                continue;
            }
            const int ratio = (m * 256) / g;
            const QRgb c = here[size_t(x)];
            auto scale = [ratio](int v) {
                const int product = v * ratio;
                return product >= 65536 ? 255 : (product >> 8);
            };
            dst[x] = qRgb(scale(qRed(c)), scale(qGreen(c)), scale(qBlue(c)));
        }
        gray[0].swap(gray[1]);
        gray[1].swap(gray[2]);
    }
}

using ChannelTables = std::array<std::array<uchar, 256>, 3>;

inline QRgb mapped(const ChannelTables &t, QRgb p)
{
    return 0xff000000u | (uint(t[0][(p >> 16) & 0xff]) << 16) | (uint(t[1][(p >> 8) & 0xff]) << 8) | t[2][p & 0xff];
}

void applyTables(QImage &out, const ChannelTables &t)
{
    for (int y = 0, rows = out.height(); y < rows; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0, cols = out.width(); x < cols; ++x)
            line[x] = mapped(t, line[x]);
    }
}

// Tables the picture still owes: the colour filters work on the picture
// their predecessor left, so each one's own count is made in the same pass
// that applies the tables before it.
struct PendingTables {
    ChannelTables t{};
    bool set = false;

    void add(const ChannelTables &next)
    {
        if (!set) {
            t = next;
            set = true;
            return;
        }
        for (size_t c = 0; c < 3; ++c)
            for (size_t v = 0; v < 256; ++v)
                t[c][v] = next[c][t[c][v]];
    }
    void flush(QImage &out)
    {
        if (set)
            applyTables(out, t);
        set = false;
    }
};

// Goes over every pixel once, applying the pending tables first (when there
// are any) and handing each resulting pixel to `count`.
template <typename Count>
void countPixels(QImage &out, PendingTables &pending, Count count)
{
    const int rows = out.height(), cols = out.width();
    if (pending.set) {
        for (int y = 0; y < rows; ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < cols; ++x) {
                line[x] = mapped(pending.t, line[x]);
                count(line[x]);
            }
        }
        pending.set = false;
        return;
    }
    for (int y = 0; y < rows; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        for (int x = 0; x < cols; ++x)
            count(line[x]);
    }
}

// White balance: each channel scaled to the mean of all three. Comes first
// among the colour filters, so it reads the picture as it is.
ChannelTables whiteBalanceTables(const QImage &out)
{
    const double n = double(out.width()) * out.height();
    quint64 sums[3] = {0, 0, 0};
    for (int y = 0, rows = out.height(); y < rows; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        quint32 row[3] = {0, 0, 0};  // a row of at most 2^24 pixels cannot overflow
        for (int x = 0, cols = out.width(); x < cols; ++x) {
            row[0] += qRed(line[x]);
            row[1] += qGreen(line[x]);
            row[2] += qBlue(line[x]);
        }
        for (int c = 0; c < 3; ++c)
            sums[c] += row[c];
    }
    const double average = (double(sums[0]) + double(sums[1]) + double(sums[2])) / (3 * n);
    ChannelTables t{};
    for (int c = 0; c < 3; ++c) {
        const double factor = average / std::max(1.0, double(sums[c]) / n);
        for (int v = 0; v < 256; ++v)
            t[size_t(c)][size_t(v)] = uchar(clampByte(int(v * factor)));
    }
    return t;
}

void whiteBalanceInPlace(QImage &out, PendingTables &pending)
{
    if (qint64(out.width()) * out.height() <= 0)
        return;
    pending.flush(out);
    pending.add(whiteBalanceTables(out));
}

void autoBrightnessInPlace(QImage &out, PendingTables &pending)
{
    const qint64 n = qint64(out.width()) * out.height();
    if (n <= 0)
        return;
    std::array<qint64, 256> histogram{};
    countPixels(out, pending, [&histogram](QRgb p) {
        ++histogram[size_t((299 * qRed(p) + 587 * qGreen(p) + 114 * qBlue(p)) / 1000)];
    });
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
        return;
    const double gain = 255.0 / level;
    ChannelTables t{};
    for (int i = 0; i < 256; ++i)
        t[0][size_t(i)] = t[1][size_t(i)] = t[2][size_t(i)] = uchar(std::min(255, int(i * gain)));
    pending.add(t);
}

void autoContrastInPlace(QImage &out, PendingTables &pending)
{
    const qint64 n = qint64(out.width()) * out.height();
    if (n <= 0)
        return;
    std::array<std::array<qint64, 256>, 3> histogram{};
    countPixels(out, pending, [&histogram](QRgb p) {
        ++histogram[0][size_t(qRed(p))];
        ++histogram[1][size_t(qGreen(p))];
        ++histogram[2][size_t(qBlue(p))];
    });
    const qint64 clip = n >= 100 ? n / 50 : 1;
    ChannelTables t{};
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
            t[size_t(c)][size_t(v)] = uchar(low < high ? clampByte((v - low) * 255 / (high - low)) : v);
    }
    pending.add(t);
}

// The 3 x 3 filters leave the outermost rows and columns as they were; rows
// y - 1 and y are kept in their original state while row y is rewritten.
// The colour tables the picture still owes, when there are any, are applied
// to each row just before the kernel first reads it, in the same pass.
template <typename RowKernel>
void neighbourhoodInPlace(QImage &out, RowKernel kernel, PendingTables *pending = nullptr)
{
    const int w = out.width();
    const int h = out.height();
    if (w <= 2 || h <= 2) {
        if (pending)
            pending->flush(out);
        return;
    }
    const ChannelTables *owed = pending && pending->set ? &pending->t : nullptr;
    auto settle = [&out, owed, w](int y) {
        if (!owed)
            return;
        QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
        for (int x = 0; x < w; ++x)
            line[x] = mapped(*owed, line[x]);
    };
    settle(0);
    settle(1);
    std::vector<QRgb> above(static_cast<size_t>(w)), here(static_cast<size_t>(w));
    const QRgb *first = reinterpret_cast<const QRgb *>(out.constScanLine(0));
    here.assign(first, first + w);
    for (int y = 1; y < h - 1; ++y) {
        above.swap(here);
        const QRgb *line = reinterpret_cast<const QRgb *>(out.constScanLine(y));
        here.assign(line, line + w);
        settle(y + 1);
        kernel(above.data(), here.data(), reinterpret_cast<const QRgb *>(out.constScanLine(y + 1)),
               reinterpret_cast<QRgb *>(out.scanLine(y)), w);
    }
    if (pending)
        pending->set = false;
}

// Weights 1 2 1 / 2 4 2 / 1 2 1 over 16: red and blue, and green, each pair
// in 16-bit lanes of one word (16 x 255 fits a lane), so the division is exact.
void blurInPlace(QImage &out, PendingTables *pending = nullptr)
{
    std::vector<quint32> rb, g;
    neighbourhoodInPlace(out, [&rb, &g](const QRgb *up, const QRgb *mid, const QRgb *down, QRgb *dst, int w) {
        rb.resize(static_cast<size_t>(w));
        g.resize(static_cast<size_t>(w));
        for (int x = 0; x < w; ++x) {
            rb[size_t(x)] = (up[x] & 0xff00ffu) + 2 * (mid[x] & 0xff00ffu) + (down[x] & 0xff00ffu);
            g[size_t(x)] = ((up[x] >> 8) & 0xffu) + 2 * ((mid[x] >> 8) & 0xffu) + ((down[x] >> 8) & 0xffu);
        }
        for (int x = 1; x < w - 1; ++x) {
            const quint32 sumRb = rb[size_t(x - 1)] + 2 * rb[size_t(x)] + rb[size_t(x + 1)];
            const quint32 sumG = g[size_t(x - 1)] + 2 * g[size_t(x)] + g[size_t(x + 1)];
            dst[x] = 0xff000000u | ((sumRb >> 4) & 0xff00ffu) | ((sumG >> 4) << 8);
        }
    }, pending);
}

// The S-curve as a table of the three channels.
ChannelTables toneTables()
{
    const QList<int> curve = scanfilters::toneTable();
    ChannelTables t{};
    for (int v = 0; v < 256; ++v)
        t[0][size_t(v)] = t[1][size_t(v)] = t[2][size_t(v)] = uchar(curve.at(v));
    return t;
}

void sharpenInPlace(QImage &out, PendingTables *pending = nullptr)
{
    // Channel by channel over whole rows: loops the compiler can vectorise.
    std::vector<int> centre, sides;
    neighbourhoodInPlace(out, [&centre, &sides](const QRgb *up, const QRgb *mid, const QRgb *down, QRgb *dst, int w) {
        centre.resize(static_cast<size_t>(w));
        sides.resize(static_cast<size_t>(w));
        for (int x = 1; x < w - 1; ++x)
            dst[x] = 0xff000000u;
        for (int shift = 0; shift <= 16; shift += 8) {
            for (int x = 0; x < w; ++x) {
                centre[size_t(x)] = int((mid[x] >> shift) & 0xff);
                sides[size_t(x)] = int((up[x] >> shift) & 0xff) + int((down[x] >> shift) & 0xff);
            }
            for (int x = 1; x < w - 1; ++x) {
                const int v = 5 * centre[size_t(x)] - centre[size_t(x - 1)] - centre[size_t(x + 1)] - sides[size_t(x)];
                dst[x] |= quint32(clampByte(v)) << shift;
            }
        }
    }, pending);
}

void toneCurveInPlace(QImage &out)
{
    applyTables(out, toneTables());
}

QRect contentRect(const QImage &image, GreyMemo &memo)
{
    const int w = image.width();
    const int h = image.height();
    if (w <= 50 || h <= 50)
        return QRect();
    GrayRows gray(image, memo);
    std::vector<int> top(size_t(w), h), bottom(size_t(w), 0), left(size_t(h), w), right(size_t(h), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *line = gray.row(y);
        for (int x = 0; x < w; ++x) {
            if (line[x] >= 220)
                continue;
            if (top[size_t(x)] == h)
                top[size_t(x)] = y;
            bottom[size_t(x)] = y;
            if (left[size_t(y)] == w)
                left[size_t(y)] = x;
            right[size_t(y)] = x;
        }
    }
    auto list = [](const std::vector<int> &v) { return QList<int>(v.begin(), v.end()); };
    const int L = scanfilters::percentile(list(left), 10);
    const int T = scanfilters::percentile(list(top), 10);
    const int R = scanfilters::percentile(list(right), 90);
    const int B = scanfilters::percentile(list(bottom), 90);
    if (L < w / 30 && T < h / 30 && R > 29 * w / 30 && B > 29 * h / 30)
        return QRect();
    const int W = R - L;
    const int H = B - T;
    if (W < w / 4 || H < h / 4)
        return QRect();
    return QRect(L, T, W, H);
}

QRect borderRect(const QImage &image, GreyMemo &memo)
{
    const int w = image.width();
    const int h = image.height();
    if (w < 1 || h < 1)
        return QRect();
    GrayRows gray(image, memo);
    std::vector<int> rowInk(size_t(h), 0), colInk(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        const uchar *line = gray.row(y);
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
        return cut;
    return QRect();
}

// The part `keep` of a picture of its own (32-bit, unshared) in the same
// memory, as QImage::copy would give it: every line moves to where the cut
// picture's line lies, never past a line still to be read. A page-sized copy
// would first touch as much fresh memory as the page.
void cropTo(QImage &image, const QRect &keep)
{
    if (keep.isNull())
        return;
    if (image.depth() != 32 || !image.isDetached()) {
        image = image.copy(keep);
        return;
    }
    const qsizetype bpl = image.bytesPerLine();
    const qsizetype rowBytes = qsizetype(keep.width()) * 4;
    uchar *bits = image.bits();
    for (int y = 0; y < keep.height(); ++y)
        std::memmove(bits + qsizetype(y) * rowBytes, bits + (qsizetype(keep.top()) + y) * bpl + qsizetype(keep.left()) * 4,
                     size_t(rowBytes));
    // The cut picture keeps the whole one alive, which owns the memory.
    auto *owner = new QImage(image);
    QImage cut(bits, keep.width(), keep.height(), rowBytes, image.format(),
               [](void *info) { delete static_cast<QImage *>(info); }, owner);
    cut.setDotsPerMeterX(image.dotsPerMeterX());
    cut.setDotsPerMeterY(image.dotsPerMeterY());
    cut.setDevicePixelRatio(image.devicePixelRatio());
    cut.setOffset(image.offset());
    cut.setColorSpace(image.colorSpace());
    const QStringList keys = image.textKeys();
    for (const QString &key : keys)
        cut.setText(key, image.text(key));
    image = cut;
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
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    GreyMemo memo;
    removeSpecksInPlace(out, memo);
    return out;
}

double deskewAngle(const QImage &image)
{
    if (image.width() <= 50 || image.height() <= 50)
        return 0;
    const int tw = std::min(image.width(), 600);
    const int th = std::max(1, int(qint64(image.height()) * tw / image.width()));
    // Nearest sampling picks whole pixels, so sampling before the grey
    // conversion gives the same thumbnail for a fraction of the work.
    const QImage thumb = grayOf(image.scaled(tw, th, Qt::IgnoreAspectRatio, Qt::FastTransformation));
    std::vector<uchar> dark(size_t(thumb.width()) * size_t(thumb.height()));
    for (int y = 0; y < thumb.height(); ++y) {
        const uchar *line = thumb.constScanLine(y);
        uchar *to = dark.data() + size_t(y) * size_t(thumb.width());
        for (int x = 0; x < thumb.width(); ++x)
            to[x] = line[x] < 128;
    }
    // The level picture is the one to beat: a page without a clear row
    // pattern (blank, or only pale ink) must not be turned by the first
    // angle that merely ties with it.
    double best = 0;
    double bestScore = turnedRowScore(thumb, dark, 0);
    for (int i = -20; i <= 20; ++i) {
        const double angle = i * 0.5;
        const double score = turnedRowScore(thumb, dark, angle);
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
    QImage turned = image.format() == QImage::Format_RGB32 && image.devicePixelRatio() == 1
        ? turnSmooth(image, angle)
        : image.transformed(QTransform().rotate(angle), Qt::SmoothTransformation);
    // The corners the turn uncovers are paper, not black: the turned picture
    // is laid over white in its own memory, the same arithmetic as painting
    // it onto a white page (source over, premultiplied) without a second page.
    if (turned.format() != QImage::Format_ARGB32_Premultiplied) {
        QImage out(turned.size(), QImage::Format_RGB32);
        out.fill(Qt::white);
        QPainter painter(&out);
        painter.drawImage(0, 0, turned);
        painter.end();
        return out;
    }
    for (int y = 0, rows = turned.height(); y < rows; ++y) {
        QRgb *line = reinterpret_cast<QRgb *>(turned.scanLine(y));
        for (int x = 0, cols = turned.width(); x < cols; ++x) {
            const uint alpha = line[x] >> 24;
            if (alpha == 255)
                continue;
            // 255 times (255 - alpha) / 255, rounded the way the painter does.
            uint t = 255u * (255u - alpha);
            t = (t + (t >> 8) + 0x80u) >> 8;
            line[x] += t * 0x01010101u;
        }
    }
    turned.reinterpretAsFormat(QImage::Format_RGB32);
    const QImage fresh(1, 1, QImage::Format_RGB32);
    turned.setColorSpace(fresh.colorSpace());
    turned.setDotsPerMeterX(fresh.dotsPerMeterX());
    turned.setDotsPerMeterY(fresh.dotsPerMeterY());
    return turned;
}

QImage contentRectangle(const QImage &image)
{
    GreyMemo memo;
    const QRect keep = contentRect(image, memo);
    return keep.isNull() ? image : image.copy(keep);
}

QImage cropBorders(const QImage &image)
{
    GreyMemo memo;
    const QRect keep = borderRect(image, memo);
    return keep.isNull() ? image : image.copy(keep);
}

QImage whiteBalance(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    PendingTables pending;
    whiteBalanceInPlace(out, pending);
    pending.flush(out);
    return out;
}

QImage autoBrightness(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    PendingTables pending;
    autoBrightnessInPlace(out, pending);
    pending.flush(out);
    return out;
}

QImage autoContrast(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    PendingTables pending;
    autoContrastInPlace(out, pending);
    pending.flush(out);
    return out;
}

QImage blur(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    blurInPlace(out);
    return out;
}

QImage sharpen(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_RGB32);
    sharpenInPlace(out);
    return out;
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
    toneCurveInPlace(out);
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
    // The caller may still hold the picture: the filters then work on a copy.
    if (!out.isDetached())
        out = privateCopy(out);
    GreyMemo memo;
    if (p.noise_remove)
        removeSpecksInPlace(out, memo);
    if (p.skew)
        out = deskew(out);
    if (p.persp_corr)
        cropTo(out, contentRect(out, memo));
    if (p.geom_corr || p.structural)
        cropTo(out, borderRect(out, memo));
    // The colour filters' tables are applied in the pass that counts for the
    // next one; the tone curve joins the tables still owed.
    PendingTables pending;
    if (p.white_balance)
        whiteBalanceInPlace(out, pending);
    if (p.auto_bright)
        autoBrightnessInPlace(out, pending);
    if (p.auto_contrast)
        autoContrastInPlace(out, pending);
    if (p.denoise)
        blurInPlace(out, &pending);
    if (p.sharpen)
        sharpenInPlace(out, &pending);
    if (p.text_enhance)
        pending.add(toneTables());
    pending.flush(out);
    // A grey or black-and-white scan stays one: the filters work in colour.
    if (gray) {
        out = out.convertToFormat(QImage::Format_Grayscale8);
        if (bilevel) {
            for (int y = 0, rows = out.height(); y < rows; ++y) {
                uchar *line = out.scanLine(y);
                for (int x = 0, cols = out.width(); x < cols; ++x)
                    line[x] = line[x] >= 128 ? 255 : 0;
            }
        }
    }
    out.setDotsPerMeterX(dpmX);
    out.setDotsPerMeterY(dpmY);
    return out;
}
