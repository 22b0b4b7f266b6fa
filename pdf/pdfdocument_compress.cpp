// Size-reduced copies of the document: every page as one picture in a file
// of our own writing, or the document's pictures re-encoded in place; and
// the exact size of the picture file, known without writing it.

#include "pdf/pdfdocument.h"

#include "pdf/atomicfile.h"
#include "pdf/pdfium_internal.h"
#include "pdf/picturestretch.h"
#include "pdf/rasterpdfwriter.h"
#include "text/coretranslation.h"

#include <QFileInfo>
#include <QMutexLocker>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace pdfinternal;

namespace {

constexpr int kMinDpi = 36;
constexpr int kMaxDpi = 600;
// Longer documents are forecast from this many pages and extrapolated.
constexpr int kAllPagesUpTo = 20;

QString text(const char *source)
{
    return coreTranslate(QString::fromUtf8(source));
}

bool isCancelled(const PdfDocument::CancelFlag &cancel)
{
    return cancel && cancel->load();
}

QString cancelledText()
{
    return text("Сжатие отменено.");
}

int clampedDpi(int dpi)
{
    return std::clamp(dpi, kMinDpi, kMaxDpi);
}

// The pixels of an opaque drawing that has nothing but greys (red, green
// and blue equal everywhere), as one grey channel; null as soon as a pixel
// is in colour or lets anything through.
QImage greyOfDrawing(const QImage &picture)
{
    const int width = picture.width();
    const int height = picture.height();
    QImage grey(width, height, QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        const auto *src = reinterpret_cast<const quint32 *>(picture.constScanLine(y));
        uchar *dst = grey.scanLine(y);
        quint32 differs = 0;
        int x = 0;
#if defined(__SSE2__)
        // Sixteen pixels at a time: each compared with its own blue byte
        // spread over the three colours under an opaque alpha, the blue
        // bytes packed into the grey row.
        const __m128i low = _mm_set1_epi32(0xff);
        const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
        __m128i different = _mm_setzero_si128();
        const auto blues = [&](const quint32 *at) {
            const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i *>(at));
            const __m128i b = _mm_and_si128(p, low);
            const __m128i spread = _mm_or_si128(
                _mm_or_si128(b, _mm_slli_epi32(b, 8)), _mm_or_si128(_mm_slli_epi32(b, 16), opaque));
            different = _mm_or_si128(different, _mm_xor_si128(p, spread));
            return b;
        };
        for (; x + 16 <= width; x += 16) {
            const __m128i a = _mm_packs_epi32(blues(src + x), blues(src + x + 4));
            const __m128i b = _mm_packs_epi32(blues(src + x + 8), blues(src + x + 12));
            _mm_storeu_si128(reinterpret_cast<__m128i *>(dst + x), _mm_packus_epi16(a, b));
        }
        if (_mm_movemask_epi8(_mm_cmpeq_epi8(different, _mm_setzero_si128())) != 0xffff)
            return {};
#endif
        for (; x < width; ++x) {
            const quint32 p = src[x];
            // Opaque grey: alpha 255 and the three colour bytes equal.
            differs |= (p ^ (0xff000000u | (p & 0xffu) * 0x10101u));
            dst[x] = uchar(p);
        }
        if (differs)
            return {};
    }
    return grey;
}

// The page drawn on white at `dpi`; null when it could not be drawn. The
// drawing is opaque wherever the engine left it so, and is then handed on
// as such: the encoders need not lay it on white once more. A page drawn
// in greys only (text, a black and white scan) is handed on as one grey
// channel: the same pixels, a grey JPEG in the copy, which takes about
// two thirds of the time colour takes to encode, and less room.
QImage drawPage(FPDF_PAGE page, int dpi)
{
    QImage picture = renderLoadedPageImage(page, dpi / 72.0);
    if (picture.isNull() || picture.format() != QImage::Format_ARGB32)
        return picture;
    QImage grey = greyOfDrawing(picture);
    if (!grey.isNull())
        return grey;
    // The rows lie one after another (32-bit pixels need no padding): two
    // pixels at a time over the whole picture.
    const qsizetype pixels = qsizetype(picture.width()) * picture.height();
    if (picture.bytesPerLine() != qsizetype(picture.width()) * 4)
        return picture;
    const uchar *bits = picture.constBits();
    quint64 all = ~quint64(0);
    qsizetype i = 0;
    for (; i + 2 <= pixels; i += 2) {
        quint64 two;
        std::memcpy(&two, bits + 4 * i, sizeof two);
        all &= two;
    }
    quint32 last = 0xffffffffu;
    if (i < pixels)
        std::memcpy(&last, bits + 4 * i, sizeof last);
    const quint32 alphas = quint32(all) & quint32(all >> 32) & last;
    if ((alphas & 0xff000000u) != 0xff000000u)
        return picture;
    picture.reinterpretAsFormat(QImage::Format_RGB32);
    return picture;
}

bool isGreyImage(const FPDF_IMAGEOBJ_METADATA &meta)
{
    constexpr int kDeviceGray = 1, kCalGray = 4, kIccBased = 7, kIndexed = 10;
    if (meta.colorspace == kDeviceGray || meta.colorspace == kCalGray)
        return true;
    // One 8-bit component under an ICC profile is grey; 24 bits are not.
    if (meta.colorspace == kIccBased && meta.bits_per_pixel == 8)
        return true;
    // 1 bit without a palette is black and white; a palette may hold colours.
    return meta.bits_per_pixel == 1 && meta.colorspace != kIndexed;
}

// Whether the page, drawn on nothing, lets anything through: the engine
// hands out a picture's pixels without its soft mask or mask, and its tests
// of transparency do not look at either. Drawing a picture smaller, the
// engine averages its pixels, so a drawing an eighth of its size each way
// shows even a single see-through pixel as one short of opaque, for little
// more than decoding the picture. The page is mapped onto the drawing
// exactly, so a picture filling it leaves no pixel partly covered.
bool drawnSeeThrough(FPDF_PAGE page, const FPDF_IMAGEOBJ_METADATA &meta)
{
    constexpr int kReduction = 8;
    const int width = std::clamp(int((qint64(meta.width) + kReduction - 1) / kReduction), 1, 4096);
    const int height = std::clamp(int((qint64(meta.height) + kReduction - 1) / kReduction), 1, 4096);
    QImage probe(width, height, QImage::Format_ARGB32);
    if (probe.isNull())
        return true;
    probe.fill(Qt::transparent);
    BitmapHolder bitmap(createBitmapFromQImage(probe));
    if (!bitmap)
        return true;
    api().FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, width, height, 0, kRenderFlags);
    for (int y = 0; y < height; ++y) {
        const auto *row = reinterpret_cast<const quint32 *>(probe.constScanLine(y));
        quint32 all = 0xffffffffu;
        for (int x = 0; x < width; ++x)
            all &= row[x];
        if ((all >> 24) != 0xffu)
            return true;
    }
    return false;
}

// The size of the page drawn at `dpi`, as renderLoadedPageImage makes it.
QSize drawnSize(FPDF_PAGE page, int dpi)
{
    const double scale = dpi / 72.0;
    const double w = std::min(pixelExtent(double(api().FPDF_GetPageWidthF(page)), scale), 1e9);
    const double h = std::min(pixelExtent(double(api().FPDF_GetPageHeightF(page)), scale), 1e9);
    const qint64 width = std::max<qint64>(1, qint64(w));
    const qint64 height = std::max<qint64>(1, qint64(h));
    if (!renderSizeAllowed(width, height))
        return {};
    return QSize(int(width), int(height));
}

// Whether a page's picture of `picture` pixels is stretched for `dpi`
// rather than the page drawn: where the picture is reduced the engine,
// decoding it once, draws faster than taking its pixels and reducing them.
bool stretchPays(QSize picture, FPDF_PAGE page, int dpi)
{
    const QSize drawn = drawnSize(page, dpi);
    return !drawn.isEmpty() && !picture.isEmpty()
           && qint64(drawn.width()) * drawn.height() >= qint64(picture.width()) * picture.height();
}

// The page's one object when it is a picture filling the page exactly
// and it is all the page shows: no annotations, no turn, no clip, no
// transparency of its own and no stencil; null otherwise. `meta` gets its
// metadata.
FPDF_PAGEOBJECT pictureFillingPage(FPDF_PAGE page, FPDF_IMAGEOBJ_METADATA *meta)
{
    if (api().FPDFPage_GetAnnotCount(page) != 0 || api().FPDFPage_GetRotation(page) != 0
        || api().FPDFPage_CountObjects(page) != 1)
        return nullptr;
    FPDF_PAGEOBJECT object = api().FPDFPage_GetObject(page, 0);
    if (!object || api().FPDFPageObj_GetType(object) != PAGEOBJ_IMAGE
        || api().FPDFPageObj_HasTransparency(object))
        return nullptr;
    FPDF_CLIPPATH clip = api().FPDFPageObj_GetClipPath(object);
    if (clip && api().FPDFClipPath_CountPaths(clip) > 0)  // -1: none set
        return nullptr;
    if (!api().FPDFImageObj_GetImageMetadata(object, page, meta) || meta->colorspace == 0)
        return nullptr;  // a stencil paints in the fill colour
    FS_MATRIX m{};
    if (!api().FPDFPageObj_GetMatrix(object, &m) || m.b != 0 || m.c != 0 || !(m.a > 0)
        || !(m.d > 0))
        return nullptr;
    float left = 0, bottom = 0, right = 0, top = 0;
    if (!api().FPDFPage_GetCropBox(page, &left, &bottom, &right, &top)
        && !api().FPDFPage_GetMediaBox(page, &left, &bottom, &right, &top))
        return nullptr;
    if (left > right)
        std::swap(left, right);
    if (bottom > top)
        std::swap(bottom, top);
    const auto near = [](double a, double b) { return std::abs(a - b) <= 0.01; };
    if (!near(m.e, left) || !near(m.f, bottom) || !near(double(m.e) + m.a, right)
        || !near(double(m.f) + m.d, top)
        || !near(right - left, api().FPDF_GetPageWidthF(page))
        || !near(top - bottom, api().FPDF_GetPageHeightF(page)))
        return nullptr;
    return object;
}

// The stored pixels of a page that shows nothing but one opaque picture
// filling it exactly, as a scanner's pages do, when it is to be stretched
// for one of `dpis`; null for any other page. Stretching those pixels gives
// what the engine would draw, without the engine's far slower stretching
// under its lock.
QImage fullPagePicture(FPDF_PAGE page, const QList<int> &dpis)
{
    FPDF_IMAGEOBJ_METADATA meta{};
    FPDF_PAGEOBJECT object = pictureFillingPage(page, &meta);
    if (!object)
        return {};

    if (std::none_of(dpis.begin(), dpis.end(), [&](int dpi) {
            return stretchPays(QSize(int(meta.width), int(meta.height)), page, dpi);
        }))
        return {};
    if (drawnSeeThrough(page, meta))
        return {};

    BitmapHolder bitmap(api().FPDFImageObj_GetBitmap(object));
    if (!bitmap)
        return {};
    // Each resolution's choice rests on the picture's size: the engine's
    // two accounts of it must agree.
    if (api().FPDFBitmap_GetWidth(bitmap.get()) != int(meta.width)
        || api().FPDFBitmap_GetHeight(bitmap.get()) != int(meta.height))
        return {};
    // A grey picture stays grey, also where the engine hands it over in
    // colour (a 1-bit page comes as RGB).
    const bool grey = api().FPDFBitmap_GetFormat(bitmap.get()) == BITMAP_GRAY || isGreyImage(meta);
    return opaquePictureFromPdfiumBitmap(bitmap.get(), grey);
}

// One page as the encoders get it: drawn by the engine, or a page's own
// picture still to be stretched to the page's size, which is done once, on
// whichever encoding thread needs it first.
class PagePicture
{
public:
    PagePicture() = default;
    explicit PagePicture(QImage drawn)
        : m_shared(std::make_shared<Shared>())
    {
        m_shared->result = std::move(drawn);
    }
    // `stored` stretched to the page drawn at `dpi`.
    PagePicture(QImage stored, FPDF_PAGE page, int dpi)
    {
        const QSize size = drawnSize(page, dpi);
        if (stored.isNull() || size.isEmpty())
            return;
        m_shared = std::make_shared<Shared>();
        m_shared->stored = std::move(stored);
        // The engine draws a picture over whole pixels: one that fills the
        // page fills the last column and row too, however little of them
        // the page itself covers.
        m_shared->size = size;
    }

    bool isNull() const
    {
        return !m_shared || (m_shared->stored.isNull() && m_shared->result.isNull());
    }
    // The memory the finished picture takes.
    qint64 sizeInBytes() const
    {
        if (!m_shared)
            return 0;
        if (m_shared->stored.isNull())
            return m_shared->result.sizeInBytes();
        return qint64(m_shared->size.width()) * m_shared->size.height()
               * (m_shared->stored.format() == QImage::Format_Grayscale8 ? 1 : 4);
    }
    QImage image() const
    {
        if (!m_shared)
            return {};
        Shared &d = *m_shared;
        if (d.stored.isNull())
            return d.result;
        std::call_once(d.once, [&d] {
            d.result = rasterpdf::stretchedPicture(d.stored, d.size);
        });
        return d.result;
    }

private:
    struct Shared {
        QImage stored;
        QSize size;
        std::once_flag once;
        QImage result;
    };
    std::shared_ptr<Shared> m_shared;
};

// The page at `dpi`, its own picture given when it has one.
PagePicture pagePicture(FPDF_PAGE page, const QImage &stored, int dpi)
{
    if (!page)
        return {};
    if (!stored.isNull() && stretchPays(stored.size(), page, dpi)) {
        PagePicture picture(stored, page, dpi);
        if (!picture.isNull())
            return picture;
    }
    QImage drawn = drawPage(page, dpi);
    return drawn.isNull() ? PagePicture() : PagePicture(std::move(drawn));
}

// A drawn page encoded as the picture file holds it; empty data when the
// encoder gave nothing.
rasterpdf::PageImage encodedPage(const QImage &picture, double widthPt, double heightPt,
                                 const PdfDocument::CompressionOptions &options)
{
    rasterpdf::PageImage image;
    image.widthPt = widthPt;
    image.heightPt = heightPt;
    image.widthPx = picture.width();
    image.heightPx = picture.height();
    image.mono = options.monochrome;
    image.grey = options.grayscale || picture.format() == QImage::Format_Grayscale8;
    image.data = options.monochrome
                     ? rasterpdf::imageToMonoFlateBytes(picture)
                     : rasterpdf::imageToJpegBytes(picture, options.jpegQuality, options.grayscale);
    return image;
}

qint64 pageObjectsSize(int index, const rasterpdf::PageImage &image)
{
    const rasterpdf::PageObjects objects = rasterpdf::pageObjects(index, image);
    const int k = 3 * (index + 1);
    return rasterpdf::serializedPdfObjectSize(k, objects.page)
           + rasterpdf::serializedPdfObjectSize(k + 1, objects.image)
           + rasterpdf::serializedPdfObjectSize(k + 2, objects.content);
}

// Encodes drawn pages on threads of its own while the engine draws the
// next ones: drawing needs the engine lock, encoding does not. Pictures in
// hand are held to a few more than the threads and to about 192 MB, so
// that pages drawn at 600 dpi wait for each other instead of piling up.
class EncodeQueue
{
public:
    EncodeQueue()
        : m_threads(std::clamp(QThread::idealThreadCount(), 1, 8))
        , m_free(kBudgetMiB)
    {
        m_pool.setMaxThreadCount(m_threads);
    }
    ~EncodeQueue() { m_pool.waitForDone(); }
    EncodeQueue(const EncodeQueue &) = delete;
    EncodeQueue &operator=(const EncodeQueue &) = delete;

    // The encodings of one picture of that many bytes; waits while too much is in hand.
    void add(qint64 pictureBytes, QList<std::function<void()>> jobs)
    {
        if (jobs.isEmpty())
            return;
        const qint64 mib = (pictureBytes + (1 << 20) - 1) >> 20;
        const int share = int(std::clamp<qint64>(mib, kBudgetMiB / (m_threads + 1), kBudgetMiB));
        m_free.acquire(share);
        auto left = std::make_shared<std::atomic<int>>(int(jobs.size()));
        for (std::function<void()> &job : jobs) {
            m_pool.start([this, job = std::move(job), left, share]() mutable {
                job();
                job = nullptr;  // lets go of the picture before its share is given back
                if (left->fetch_sub(1) == 1)
                    m_free.release(share);
            });
        }
    }
    void finish() { m_pool.waitForDone(); }

private:
    static constexpr int kBudgetMiB = 192;
    int m_threads;
    QSemaphore m_free;
    QThreadPool m_pool;
};

// The pages a long document's forecast is made from: both ends, the
// quarters and the second to last, each once.
QList<int> samplePages(int pageCount)
{
    QList<int> pages;
    if (pageCount <= kAllPagesUpTo) {
        for (int i = 0; i < pageCount; ++i)
            pages << i;
        return pages;
    }
    const int n = pageCount;
    for (int p : {0, 1, std::min(n - 1, n / 4), std::min(n - 1, n / 2),
                  std::min(n - 1, 3 * n / 4), std::min(n - 1, n - 2), n - 1}) {
        if (!pages.contains(p))
            pages << p;
    }
    std::sort(pages.begin(), pages.end());
    return pages;
}

// The exact sizes of the picture files the option sets would give (or
// their extrapolation from sample pages). Each sample page is loaded once
// and drawn once per resolution, highest first; every set of that
// resolution is encoded from the same picture, exactly as the file itself
// would be.
QList<PdfDocument::CompressionForecast>
rasterForecasts(FPDF_DOCUMENT doc, const QList<PdfDocument::CompressionOptions> &sets,
                const PdfDocument::CancelFlag &cancel)
{
    QList<PdfDocument::CompressionForecast> out(sets.size());
    if (sets.isEmpty())
        return out;
    const int n = api().FPDF_GetPageCount(doc);
    if (n < 1) {
        for (PdfDocument::CompressionForecast &f : out)
            f.error = text("Документ не содержит страниц.");
        return out;
    }
    const QList<int> samples = samplePages(n);
    std::map<int, QList<int>, std::greater<int>> byDpi;
    for (int i = 0; i < sets.size(); ++i)
        byDpi[clampedDpi(sets.at(i).imageDpi)] << i;

    enum Outcome : char { NotDone, Done, NotDrawn, NotEncoded };
    const size_t width = size_t(sets.size());
    // One cell per sample page and set, each written by one encoding only.
    std::vector<qint64> sizes(size_t(samples.size()) * width, 0);
    std::vector<char> outcome(sizes.size(), NotDone);
    bool cancelled = false;
    {
        EncodeQueue queue;
        for (int s = 0; s < samples.size() && !cancelled; ++s) {
            const int p = samples.at(s);
            PageHolder page(api().FPDF_LoadPage(doc, p));
            const double widthPt = page ? double(api().FPDF_GetPageWidthF(page.get())) : 0;
            const double heightPt = page ? double(api().FPDF_GetPageHeightF(page.get())) : 0;
            QList<int> dpis;
            for (const auto &entry : byDpi)
                dpis << entry.first;
            const QImage stored = page ? fullPagePicture(page.get(), dpis) : QImage();
            for (const auto &[dpi, members] : byDpi) {
                if (isCancelled(cancel)) {
                    cancelled = true;
                    break;
                }
                const PagePicture picture = pagePicture(page.get(), stored, dpi);
                if (picture.isNull()) {
                    for (int i : members)
                        outcome[size_t(s) * width + size_t(i)] = NotDrawn;
                    continue;
                }
                QList<std::function<void()>> jobs;
                for (int i : members) {
                    const size_t cell = size_t(s) * width + size_t(i);
                    const PdfDocument::CompressionOptions options = sets.at(i);
                    jobs << [&sizes, &outcome, picture, cell, p, widthPt, heightPt, options] {
                        const rasterpdf::PageImage image
                            = encodedPage(picture.image(), widthPt, heightPt, options);
                        if (image.data.isEmpty()) {
                            outcome[cell] = NotEncoded;
                            return;
                        }
                        sizes[cell] = pageObjectsSize(p, image);
                        outcome[cell] = Done;
                    };
                }
                queue.add(picture.sizeInBytes(), std::move(jobs));
            }
        }
        queue.finish();
    }

    for (int i = 0; i < sets.size(); ++i) {
        PdfDocument::CompressionForecast &f = out[i];
        f.sampled = samples.size() != n;
        if (cancelled) {
            f.error = cancelledText();
            continue;
        }
        qint64 pagesTotal = 0;
        for (int s = 0; s < samples.size() && f.error.isEmpty(); ++s) {
            const size_t cell = size_t(s) * width + size_t(i);
            if (outcome[cell] == Done)
                pagesTotal += sizes[cell];
            else if (outcome[cell] == NotEncoded)
                f.error = text("Не удалось оценить сжатие страницы %1.").arg(samples.at(s) + 1);
            else
                f.error = text("Не удалось отрисовать страницу %1.").arg(samples.at(s) + 1);
        }
        if (!f.error.isEmpty())
            continue;
        if (f.sampled)
            pagesTotal = qint64(std::ceil(double(pagesTotal) * n / samples.size()));
        f.bytes = rasterpdf::fileSize(n, pagesTotal);
    }
    return out;
}

// The size of the file as it stands; -1 when there is none.
qint64 currentFileSize(const QString &path)
{
    const qint64 size = path.isEmpty() ? 0 : QFileInfo(path).size();
    return size > 0 ? size : -1;
}

// Hands the engine a JPEG held in memory.
int readByteArrayBlock(void *param, unsigned long position, unsigned char *buffer,
                       unsigned long size)
{
    if (!param || !buffer)
        return 0;
    const auto *bytes = static_cast<const QByteArray *>(param);
    const auto total = static_cast<unsigned long long>(bytes->size());
    if (position > total || size > total - position)
        return 0;
    std::memcpy(buffer, bytes->constData() + position, size);
    return 1;
}

// Whether the picture lets the page show through anywhere: a soft mask, a
// mask, a colour key or a stencil. A JPEG in its place would lose that.
bool showsThrough(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT object,
                  const FPDF_IMAGEOBJ_METADATA &meta)
{
    if (meta.colorspace == 0)  // a stencil mask names no colour space
        return true;
    // A picture that is the whole page (a scanner's page) is told by the
    // page drawn small, far cheaper than drawing the picture at its size.
    FPDF_IMAGEOBJ_METADATA filling{};
    if (pictureFillingPage(page, &filling) == object)
        return drawnSeeThrough(page, filling);
    BitmapHolder rendered(api().FPDFImageObj_GetRenderedBitmap(doc, page, object));
    const QImage picture = qImageFromPdfiumBitmap(rendered.get());
    if (picture.isNull() || !picture.hasAlphaChannel())
        return false;
    // The outermost pixels may be partly covered where the placement ends
    // between pixels; only the inside tells.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 1; y + 1 < argb.height(); ++y) {
        const auto *row = reinterpret_cast<const QRgb *>(argb.constScanLine(y));
        for (int x = 1; x + 1 < argb.width(); ++x) {
            if (qAlpha(row[x]) < 255)
                return true;
        }
    }
    return false;
}

// One picture's re-encoding: its pixels taken from the engine, reduced and
// encoded away from the engine lock, the result put into its object under
// it again.
struct Reencoding {
    FPDF_PAGEOBJECT object = nullptr;
    FS_MATRIX matrix{};
    bool haveMatrix = false;
    QImage picture;  // the stored pixels, let go of once encoded
    QSize size;      // the size they are reduced to
    bool reduce = false;
    bool grey = false;
    unsigned long stored = 0;  // bytes of the stream the object holds now
    QByteArray jpeg;           // the new stream; empty: the object keeps its own
};

// The engine's part before the encoding: null when the picture stays as it
// is (it lets the page show through, its pixels cannot be had, it is shown
// too small, or it needs no reduction and small pictures are kept).
std::shared_ptr<Reencoding> reencodingOf(FPDF_DOCUMENT doc, FPDF_PAGE page, FPDF_PAGEOBJECT object,
                                         int dpi, const PdfDocument::CompressionOptions &options)
{
    auto r = std::make_shared<Reencoding>();
    r->object = object;
    r->haveMatrix = api().FPDFPageObj_GetMatrix(object, &r->matrix) != 0;
    FPDF_IMAGEOBJ_METADATA meta{};
    const bool haveMeta = api().FPDFImageObj_GetImageMetadata(object, page, &meta) != 0;
    if (!haveMeta || showsThrough(doc, page, object, meta))
        return nullptr;
    r->grey = isGreyImage(meta);

    {
        BitmapHolder bitmap(api().FPDFImageObj_GetBitmap(object));
        if (!bitmap)
            bitmap.reset(api().FPDFImageObj_GetRenderedBitmap(doc, page, object));
        if (!bitmap)
            return nullptr;
        // The stored pixels as they are, a grey scan as one grey channel:
        // taken as 32-bit colour with alpha, every picture would be laid on
        // white and narrowed back before the encoder could read it.
        r->picture = opaquePictureFromPdfiumBitmap(
            bitmap.get(), api().FPDFBitmap_GetFormat(bitmap.get()) == BITMAP_GRAY);
        if (r->picture.isNull())
            r->picture = qImageFromPdfiumBitmap(bitmap.get());
    }
    if (r->picture.isNull())
        return nullptr;

    QRectF box = pageObjectBounds(object, PAGEOBJ_IMAGE);
    if (!(box.width() > 0) || !(box.height() > 0)) {
        float left = 0, bottom = 0, right = 0, top = 0;
        if (api().FPDFPageObj_GetBounds(object, &left, &bottom, &right, &top))
            box = QRectF(QPointF(left, bottom), QPointF(right, top)).normalized();
    }
    if (box.width() <= 0.1 || box.height() <= 0.1)
        return nullptr;

    const int targetWidth = std::max(1, int(std::ceil(box.width() * dpi / 72.0)));
    const int targetHeight = std::max(1, int(std::ceil(box.height() * dpi / 72.0)));
    QSize size = r->picture.size();
    if (targetWidth < size.width() || targetHeight < size.height())
        size = size.scaled(targetWidth, targetHeight, Qt::KeepAspectRatio);
    r->size = size.expandedTo(QSize(1, 1));
    r->reduce = r->picture.width() > r->size.width() || r->picture.height() > r->size.height();
    if (!r->reduce && !options.recompressSmallImages)
        return nullptr;
    r->stored = api().FPDFImageObj_GetImageDataRaw(object, nullptr, 0);
    return r;
}

// The encoding, on any thread: the new stream, or none when it would not
// be smaller than the one the object has (a fax page, a small palette).
void encodeReencoding(Reencoding &r, int quality, bool grayscale)
{
    QImage picture = std::move(r.picture);
    if (r.reduce)
        picture = picture.scaled(r.size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QByteArray jpeg = rasterpdf::imageToJpegBytes(std::move(picture), quality, r.grey || grayscale);
    if (r.stored > 0 && static_cast<unsigned long>(jpeg.size()) >= r.stored)
        jpeg.clear();
    r.jpeg = std::move(jpeg);
}

// The engine's part after it: true when the object now holds the new picture.
bool takeReencoding(FPDF_PAGE page, Reencoding &r)
{
    if (r.jpeg.isEmpty())
        return false;
    FPDF_FILEACCESS access{};
    access.m_FileLen = static_cast<unsigned long>(r.jpeg.size());
    access.m_GetBlock = &readByteArrayBlock;
    access.m_Param = &r.jpeg;
    FPDF_PAGE pages[] = {page};
    const bool loaded = api().FPDFImageObj_LoadJpegFileInline(pages, 1, r.object, &access);
    r.jpeg.clear();
    if (!loaded)
        return false;
    if (r.haveMatrix)
        api().FPDFPageObj_SetMatrix(r.object, &r.matrix);
    return true;
}

// A page of the copy whose pictures are being encoded.
struct PageInWork {
    PageHolder page;
    int index = 0;
    std::vector<std::shared_ptr<Reencoding>> pictures;
    std::shared_ptr<QSemaphore> encoded = std::make_shared<QSemaphore>();
};

}  // namespace

bool PdfDocument::compressTo(const QString &path, const CompressionOptions &options,
                             const CancelFlag &cancel)
{
    QMutexLocker lock(&m_mutex);
    FPDF_DOCUMENT doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc) {
        setLastError(text("Нет открытого документа."));
        return false;
    }
    const int n = api().FPDF_GetPageCount(doc);
    if (n < 1) {
        setLastError(text("Документ не содержит страниц."));
        return false;
    }

    // The copy goes beside its target and replaces it only once complete,
    // so a failed compression never harms a file that was there.
    AtomicFile out(path);
    QString error;
    const auto fileError = [&](const QString &why) {
        setLastError(!why.isEmpty() ? why : text("Не удалось сжать PDF."));
        out.discard();
        return false;
    };

    if (options.rasterizePages) {
        // Pages are drawn before the file is started: drawing fails far more
        // often than writing, and then no file is touched at all.
        const int dpi = clampedDpi(options.imageDpi);
        std::vector<rasterpdf::PageImage> images(static_cast<size_t>(n));
        std::vector<char> notEncoded(static_cast<size_t>(n), 0);
        int notDrawn = -1;
        bool cancelled = false;
        {
            EncodeQueue queue;
            for (int i = 0; i < n; ++i) {
                if (isCancelled(cancel)) {
                    cancelled = true;
                    break;
                }
                PageHolder page(api().FPDF_LoadPage(doc, i));
                const PagePicture picture
                    = page ? pagePicture(page.get(), fullPagePicture(page.get(), {dpi}), dpi) : PagePicture();
                if (picture.isNull()) {
                    notDrawn = i;
                    break;
                }
                const double widthPt = double(api().FPDF_GetPageWidthF(page.get()));
                const double heightPt = double(api().FPDF_GetPageHeightF(page.get()));
                queue.add(picture.sizeInBytes(), {[&images, &notEncoded, &options, picture, i, widthPt, heightPt] {
                    rasterpdf::PageImage &image = images[size_t(i)];
                    image = encodedPage(picture.image(), widthPt, heightPt, options);
                    notEncoded[size_t(i)] = image.data.isEmpty();
                }});
            }
            queue.finish();
        }
        if (cancelled) {
            setLastError(cancelledText());
            return false;
        }
        // The first page in order that failed, drawn or encoded, is named.
        const int drawn = notDrawn < 0 ? n : notDrawn;
        for (int i = 0; i < drawn; ++i) {
            if (notEncoded[size_t(i)]) {
                setLastError(text("Не удалось сжать страницу %1.").arg(i + 1));
                return false;
            }
        }
        if (notDrawn >= 0) {
            setLastError(text("Не удалось отрисовать страницу %1.").arg(notDrawn + 1));
            return false;
        }
        if (!out.open(&error))
            return fileError(error);
        QIODevice &file = *out.device();
        const QByteArray head = rasterpdf::header();
        if (file.write(head) != head.size())
            return fileError(out.writeError());
        QList<qint64> offsets;
        qint64 position = head.size();
        if (!rasterpdf::writePdfObject(file, position, offsets, 1, rasterpdf::catalogBody())
            || !rasterpdf::writePdfObject(file, position, offsets, 2, rasterpdf::pageTreeBody(n)))
            return fileError(out.writeError());
        for (int i = 0; i < n; ++i) {
            const rasterpdf::PageObjects objects = rasterpdf::pageObjects(i, images[size_t(i)]);
            images[size_t(i)].data.clear();
            const int k = 3 * (i + 1);
            if (!rasterpdf::writePdfObject(file, position, offsets, k, objects.page)
                || !rasterpdf::writePdfObject(file, position, offsets, k + 1, objects.image)
                || !rasterpdf::writePdfObject(file, position, offsets, k + 2, objects.content))
                return fileError(out.writeError());
        }
        const QByteArray table = rasterpdf::crossReference(3 * n + 3, offsets, position);
        if (file.write(table) != table.size())
            return fileError(out.writeError());
        if (isCancelled(cancel))
            return fileError(cancelledText());
        if (!out.commit(&error))
            return fileError(error);
        return true;
    }

    DocumentHolder copy(api().FPDF_CreateNewDocument());
    if (!copy) {
        setLastError(pdfiumErrorString());
        return false;
    }
    std::vector<int> indexes(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        indexes[size_t(i)] = i;
    if (!api().FPDF_ImportPagesByIndex(copy.get(), doc, indexes.data(), (unsigned long)n, 0)) {
        setLastError(pdfiumErrorString());
        return false;
    }
    const int dpi = std::clamp(options.imageDpi, kMinDpi, kMaxDpi);
    const int quality = std::clamp(options.jpegQuality, 1, 100);
    {
        // The engine takes the pictures of a page while those of the page
        // before are encoded; a page is finished (its new pictures put in,
        // its content made anew) once its encodings are done.
        EncodeQueue queue;
        std::deque<PageInWork> inWork;
        const auto finish = [&](PageInWork &p) {
            p.encoded->acquire(int(p.pictures.size()));
            bool changed = false;
            for (const std::shared_ptr<Reencoding> &r : p.pictures)
                changed |= takeReencoding(p.page.get(), *r);
            if (changed && !api().FPDFPage_GenerateContent(p.page.get())) {
                setLastError(text("Не удалось обновить содержимое страницы %1.").arg(p.index + 1));
                return false;
            }
            return true;
        };
        for (int i = 0; i <= n; ++i) {
            if (i < n) {
                if (isCancelled(cancel)) {
                    setLastError(cancelledText());
                    return false;
                }
                PageInWork current;
                current.index = i;
                current.page.reset(api().FPDF_LoadPage(copy.get(), i));
                if (!current.page) {
                    setLastError(text("Не удалось открыть страницу %1 для сжатия.").arg(i + 1));
                    return false;
                }
                const int count = api().FPDFPage_CountObjects(current.page.get());
                for (int j = 0; j < count; ++j) {
                    FPDF_PAGEOBJECT object = api().FPDFPage_GetObject(current.page.get(), j);
                    if (!object || api().FPDFPageObj_GetType(object) != PAGEOBJ_IMAGE)
                        continue;
                    std::shared_ptr<Reencoding> r
                        = reencodingOf(copy.get(), current.page.get(), object, dpi, options);
                    if (!r)
                        continue;
                    current.pictures.push_back(r);
                    const qint64 bytes = r->picture.sizeInBytes();
                    queue.add(bytes, {[r, encoded = current.encoded, quality,
                                       grayscale = options.grayscale] {
                                  encodeReencoding(*r, quality, grayscale);
                                  encoded->release();
                              }});
                }
                inWork.push_back(std::move(current));
            }
            // The page before this one is finished now, and the last page
            // once no page is left to read.
            while (inWork.size() > (i < n ? 1u : 0u)) {
                if (!finish(inWork.front()))
                    return false;
                inWork.pop_front();
            }
        }
    }
    if (!out.open(&error))
        return fileError(error);
    switch (writePackedCopy(copy.get(), out.device(), SAVE_NO_INCREMENTAL)) {
    case PackedWrite::Written:
        break;
    case PackedWrite::EngineFailed:
        out.discard();
        setLastError(pdfiumErrorString());
        return false;
    case PackedWrite::WriteFailed:
        return fileError(out.writeError());
    }
    if (isCancelled(cancel))
        return fileError(cancelledText());
    if (!out.commit(&error))
        return fileError(error);
    return true;
}

qint64 PdfDocument::estimateCompressedSize(const CompressionOptions &options, bool *sampled,
                                           const CancelFlag &cancel)
{
    if (sampled)
        *sampled = false;
    QMutexLocker lock(&m_mutex);
    FPDF_DOCUMENT doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc) {
        setLastError(text("Нет открытого документа."));
        return -1;
    }
    if (options.rasterizePages) {
        const CompressionForecast forecast = rasterForecasts(doc, {options}, cancel).value(0);
        if (sampled)
            *sampled = forecast.sampled;
        if (forecast.bytes < 0)
            setLastError(!forecast.error.isEmpty() ? forecast.error
                                                   : text("Не удалось оценить размер PDF."));
        return forecast.bytes;
    }
    // Re-encoding is not forecast: the file as it stands is the figure shown.
    return currentFileSize(filePath());
}

QList<PdfDocument::CompressionForecast>
PdfDocument::estimateCompressedSizes(const QList<CompressionOptions> &options,
                                     const CancelFlag &cancel)
{
    QList<CompressionForecast> out(options.size());
    QMutexLocker lock(&m_mutex);
    FPDF_DOCUMENT doc = reinterpret_cast<FPDF_DOCUMENT>(m_doc.load());
    if (!doc) {
        setLastError(text("Нет открытого документа."));
        for (CompressionForecast &f : out)
            f.error = text("Нет открытого документа.");
        return out;
    }
    QList<CompressionOptions> raster;
    QList<int> rasterAt;
    for (int i = 0; i < options.size(); ++i) {
        if (options.at(i).rasterizePages) {
            raster << options.at(i);
            rasterAt << i;
        } else {
            out[i].bytes = currentFileSize(filePath());
        }
    }
    const QList<CompressionForecast> drawn = rasterForecasts(doc, raster, cancel);
    bool failed = false;
    for (int j = 0; j < drawn.size(); ++j) {
        out[rasterAt.at(j)] = drawn.at(j);
        if (!failed && drawn.at(j).bytes < 0) {
            failed = true;
            setLastError(!drawn.at(j).error.isEmpty() ? drawn.at(j).error
                                                      : text("Не удалось оценить размер PDF."));
        }
    }
    return out;
}

PdfDocument::CompressionEstimate PdfDocument::estimateMinimumCompressedSize(const CancelFlag &cancel)
{
    struct Candidate {
        const char *label;
        int dpi;
        int quality;
        bool mono;
    };
    static const Candidate candidates[] = {
        {"рекомендуемое сжатие, 150 dpi", 150, 55, false},
        {"экстремальное сжатие, 72 dpi", 72, 28, false},
        {"монохром, 150 dpi", 150, 55, true},
        {"монохром, 72 dpi", 72, 35, true},
    };
    QList<CompressionOptions> sets;
    for (const Candidate &c : candidates) {
        CompressionOptions options;
        options.imageDpi = c.dpi;
        options.jpegQuality = c.quality;
        options.monochrome = c.mono;
        sets << options;
    }
    // The four are drawn at two resolutions only: one pass serves them all.
    const QList<CompressionForecast> forecasts = estimateCompressedSizes(sets, cancel);
    CompressionEstimate best;
    if (isCancelled(cancel))
        return best;
    for (int i = 0; i < forecasts.size(); ++i) {
        const qint64 bytes = forecasts.at(i).bytes;
        if (bytes > 0 && (best.bytes <= 0 || bytes < best.bytes)) {
            best.bytes = bytes;
            best.label = text(candidates[i].label);
            best.options = sets.at(i);
            best.sampled = forecasts.at(i).sampled;
        }
    }
    return best;
}
