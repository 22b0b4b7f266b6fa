// Page rendering and the bitmap helpers shared with the other writers.

#include "pdf/pdfdocument.h"

#include "pdf/pdfium_internal.h"

#include <QMutexLocker>
#include <algorithm>
#include <cmath>
#include <cstring>

using namespace pdfinternal;

namespace pdfinternal {

// Draws PDF pages into QImages through the engine, and turns engine bitmaps into QImages and back.
// The PdfDocument methods hold m_mutex, load the page, work out its size in pixels, check it, and
// then let the engine draw straight into the image's own memory. Whole colour pages go through
// renderPageLayer and parts of pages through renderAreaWithFlags, except that renderPageRegion
// crops a whole one. The pdfinternal helpers take no lock themselves. Failure comes back as a null
// image or false.
bool renderSizeAllowed(qint64 width, qint64 height)
{
    if (width < 1 || height < 1 || width > kMaxRenderSide || height > kMaxRenderSide)
        return false;
    // Counts four bytes a pixel, so 1000 by 500 is 2,000,000 bytes. The side checks above bound
    // both factors before they are multiplied.
    return width * height * 4 <= kMaxRenderBytes;
}

FPDF_BITMAP createBitmapFromQImage(QImage &image)
{
    if (image.isNull())
        return nullptr;
    // The bitmap borrows the image's pixels without copying them, so the image must outlive it and
    // keep the same buffer meanwhile. The non-const bits() detaches a shared image first, which
    // keeps the drawing out of other copies.
    return api().FPDFBitmap_CreateEx(image.width(), image.height(), BITMAP_BGRA, image.bits(),
                                     int(image.bytesPerLine()));
}

QImage renderLoadedPageImage(FPDF_PAGE page, double scale)
{
    // Written as !(scale > 0) so that NaN is refused too; scale <= 0 would let it through.
    if (!page || !(scale > 0) || !std::isfinite(scale))
        return {};
    const double w = pixelExtent(double(api().FPDF_GetPageWidthF(page)), scale);
    const double h = pixelExtent(double(api().FPDF_GetPageHeightF(page)), scale);
    // The cap comes before the cast because a double too large for qint64 has no defined
    // conversion. A page smaller than a pixel still gets one.
    const qint64 width = std::max<qint64>(1, qint64(std::min(w, 1e9)));
    const qint64 height = std::max<qint64>(1, qint64(std::min(h, 1e9)));
    if (!renderSizeAllowed(width, height))
        return {};
    QImage image(int(width), int(height), QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    BitmapHolder bitmap(createBitmapFromQImage(image));
    if (!bitmap)
        return {};
    // The engine's white fill is the picture's only one: filling it twice
    // cost a pass over every pixel of every page drawn.
    if (!api().FPDFBitmap_FillRect(bitmap.get(), 0, 0, int(width), int(height), 0xFFFFFFFFul))
        image.fill(Qt::white);
    api().FPDF_RenderPageBitmap(bitmap.get(), page, 0, 0, int(width), int(height), 0,
                                kRenderFlags);
    return image;
}

// Copies the pixels, so the result does not depend on the bitmap's lifetime. Formats without alpha
// come out fully opaque.
QImage qImageFromPdfiumBitmap(FPDF_BITMAP bitmap)
{
    if (!bitmap)
        return {};
    const int width = api().FPDFBitmap_GetWidth(bitmap);
    const int height = api().FPDFBitmap_GetHeight(bitmap);
    const int stride = api().FPDFBitmap_GetStride(bitmap);
    const auto *buffer = static_cast<const uchar *>(api().FPDFBitmap_GetBuffer(bitmap));
    if (width <= 0 || height <= 0 || stride <= 0 || !buffer)
        return {};
    const int format = api().FPDFBitmap_GetFormat(bitmap);
    // A range test that leans on the order of the format constants. A format let through here
    // needs a case in the switch below, or its rows would stay uninitialised.
    if (format < BITMAP_GRAY || format > BITMAP_BGRA_PREMUL)
        return {};
    QImage image(width, height,
                 format == BITMAP_BGRA_PREMUL ? QImage::Format_ARGB32_Premultiplied
                                              : QImage::Format_ARGB32);
    if (image.isNull())
        return {};
    for (int y = 0; y < height; ++y) {
        // Widened before multiplying: row 30000 at a stride of 80000 starts at byte 2,400,000,000,
        // which is past the range of a 32-bit int.
        const uchar *src = buffer + qsizetype(y) * stride;
        auto *dst = reinterpret_cast<QRgb *>(image.scanLine(y));
        switch (format) {
        case BITMAP_BGRA:
        case BITMAP_BGRA_PREMUL:
            // The two row lengths can differ by padding; copying the shorter one stays inside both
            // buffers.
            std::memcpy(dst, src, size_t(std::min<qsizetype>(image.bytesPerLine(), stride)));
            break;
        case BITMAP_BGRX:
            // Bytes lie as blue, green, red, unused. 10, 20, 30 becomes 0xFF1E140A, with the
            // fourth byte ignored and alpha forced to full.
            for (int x = 0; x < width; ++x)
                dst[x] = 0xFF000000u | (uint(src[4 * x + 2]) << 16) | (uint(src[4 * x + 1]) << 8)
                         | uint(src[4 * x]);
            break;
        case BITMAP_BGR:
            for (int x = 0; x < width; ++x)
                dst[x] = 0xFF000000u | (uint(src[3 * x + 2]) << 16) | (uint(src[3 * x + 1]) << 8)
                         | uint(src[3 * x]);
            break;
        case BITMAP_GRAY:
            // The multiplication repeats the grey level in all three channels: 0x80 gives
            // 0xFF808080.
            for (int x = 0; x < width; ++x)
                dst[x] = 0xFF000000u | (uint(src[x]) * 0x010101u);
            break;
        }
    }
    return image;
}

// Unlike qImageFromPdfiumBitmap, this refuses bitmaps with alpha by returning a null image, and
// can give one byte a pixel. A grey bitmap comes out grey whatever `grey` says.
QImage opaquePictureFromPdfiumBitmap(FPDF_BITMAP bitmap, bool grey)
{
    if (!bitmap)
        return {};
    const int width = api().FPDFBitmap_GetWidth(bitmap);
    const int height = api().FPDFBitmap_GetHeight(bitmap);
    const int stride = api().FPDFBitmap_GetStride(bitmap);
    const int format = api().FPDFBitmap_GetFormat(bitmap);
    const auto *buffer = static_cast<const uchar *>(api().FPDFBitmap_GetBuffer(bitmap));
    if (width <= 0 || height <= 0 || stride <= 0 || !buffer
        || (format != BITMAP_GRAY && format != BITMAP_BGR && format != BITMAP_BGRX))
        return {};
    grey = grey || format == BITMAP_GRAY;
    QImage pixels(width, height, grey ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    if (pixels.isNull())
        return {};
    const int step = format == BITMAP_GRAY ? 1 : format == BITMAP_BGR ? 3 : 4;
    for (int y = 0; y < height; ++y) {
        const uchar *src = buffer + qsizetype(y) * stride;
        uchar *dst = pixels.scanLine(y);
        if (format == BITMAP_GRAY) {
            // Copies the width and not the stride, since the padding at the row ends may differ
            // between the two.
            std::memcpy(dst, src, size_t(width));
        } else if (grey) {
            // The same weights as qGray. They add up to 32, so white stays 255, while pure red
            // gives 255 * 11 / 32 = 87.
            for (int x = 0; x < width; ++x, src += step)
                dst[x] = uchar((src[2] * 11 + src[1] * 16 + src[0] * 5) / 32);
        } else {
            auto *rgb = reinterpret_cast<quint32 *>(dst);
            for (int x = 0; x < width; ++x, src += step)
                rgb[x] = 0xff000000u | (uint(src[2]) << 16) | (uint(src[1]) << 8) | uint(src[0]);
        }
    }
    return pixels;
}

// Brings a picture into the pixel layout that createBitmapFromQImage declares to the engine. One
// already in that format shares its pixels until either copy is written to.
QImage imageForPdfiumBitmap(const QImage &image)
{
    QImage out = image.convertToFormat(QImage::Format_ARGB32);
    return out.isNull() ? QImage() : out;
}

}  // namespace pdfinternal

namespace {
// An object taken off the page, with its index in the full page. Until it is inserted again it
// belongs to the code that removed it.
struct RemovedObject {
    int index;
    FPDF_PAGEOBJECT object;
};

// The page's picture at `scale` turned by `quarter` quarter turns: its size in
// pixels, at least one each way; false when a side would pass `limit`.
bool turnedPixelSize(FPDF_PAGE page, double scale, int quarter, double limit, qint64 *width,
                     qint64 *height)
{
    double pw = api().FPDF_GetPageWidthF(page);
    double ph = api().FPDF_GetPageHeightF(page);
    // An odd quarter turn lays the page on its side: 600 by 800 points is measured as 800 by 600.
    if (quarter == 1 || quarter == 3)
        std::swap(pw, ph);
    const double w = pixelExtent(pw, scale);
    const double h = pixelExtent(ph, scale);
    // The negated comparisons also refuse NaN, and they run before the casts below, which need a
    // value in range.
    if (!(w < limit) || !(h < limit))
        return false;
    *width = std::max<qint64>(1, qint64(w));
    *height = std::max<qint64>(1, qint64(h));
    return true;
}

// The page to draw at `scale`: none when nothing is loaded, the scale is not
// a positive number or the page cannot be loaded. The caller holds the lock.
PageHolder pageToDraw(FPDF_DOCUMENT doc, int page, double scale)
{
    if (!doc || !(scale > 0) || !std::isfinite(scale))
        return PageHolder(nullptr);
    return PageHolder(api().FPDF_LoadPage(doc, page));
}

// Draws the page onto `image`, cleared first to white or to transparent, the
// page's own picture of `size` pixels placed at `origin` of the image and
// turned by `quarter` quarter turns, with the engine's render `flags`. False when the engine cannot wrap the
// image.
bool drawOnto(QImage &image, FPDF_PAGE page, QPoint origin, QSize size, int quarter,
              bool transparent, int flags = kRenderFlags)
{
    // The engine clears the whole bitmap below; clearing it here as well
    // cost a second pass over every pixel, a large share of printing at
    // high resolutions.
    BitmapHolder bitmap(createBitmapFromQImage(image));
    if (!bitmap)
        return false;
    api().FPDFBitmap_FillRect(bitmap.get(), 0, 0, image.width(), image.height(),
                              transparent ? 0x00000000ul : 0xFFFFFFFFul);
    // The origin may be negative and the size larger than the image; the engine clips to the
    // bitmap. That is how a part of a page is drawn without allocating the whole.
    api().FPDF_RenderPageBitmap(bitmap.get(), page, origin.x(), origin.y(), size.width(),
                                size.height(), quarter, flags);
    return true;
}
}  // namespace

QImage PdfDocument::renderPageLayer(int page, double scale, int rotation, PdfRenderLayer layer,
                                    bool transparent) const
{
    // Declared before the page holder, so the page is released while the lock is still held.
    QMutexLocker lock(&m_mutex);
    PageHolder pdfPage = pageToDraw(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), page, scale);
    if (!pdfPage)
        return {};

    // Brings any angle into 0 to 359 first: -90 becomes 270 and gives 3, 450 becomes 90 and gives
    // 1. Angles between quarter turns round down, so 45 gives 0.
    const int quarter = (((rotation % 360) + 360) % 360) / 90;
    qint64 width = 0, height = 0;
    if (!turnedPixelSize(pdfPage.get(), scale, quarter, 1e9, &width, &height)
        || !renderSizeAllowed(width, height))
        return {};

    std::vector<RemovedObject> removed;
    if (layer == PdfRenderLayer::WithoutText || layer == PdfRenderLayer::TextOnly) {
        const bool dropText = layer == PdfRenderLayer::WithoutText;
        // Runs backwards so that a removal does not shift the objects still to be visited, and
        // each recorded index is the one in the full page.
        for (int i = api().FPDFPage_CountObjects(pdfPage.get()) - 1; i >= 0; --i) {
            FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(pdfPage.get(), i);
            if (!obj)
                continue;
            const bool isText = api().FPDFPageObj_GetType(obj) == PAGEOBJ_TEXT;
            // WithoutText removes the text objects, TextOnly removes the others. Only the page's
            // top-level objects are looked at, so text inside a form object stays or goes with the
            // form.
            if (isText == dropText && api().FPDFPage_RemoveObject(pdfPage.get(), obj))
                removed.push_back({i, obj});
        }
    }

    QImage image(int(width), int(height), QImage::Format_ARGB32);
    // A null image must not return early here: the removed objects still have to go back.
    if (!image.isNull())
        drawOnto(image, pdfPage.get(), QPoint(0, 0), image.size(), quarter, transparent);

    // Put every removed object back where it was; ascending order keeps each
    // index valid. The insert owns the object even when it fails.
    std::sort(removed.begin(), removed.end(),
              [](const RemovedObject &a, const RemovedObject &b) { return a.index < b.index; });
    // With B and D taken from A B C D, A C is left; B goes in at 1, giving A B C, and then D at 3.
    for (const RemovedObject &r : removed)
        api().FPDFPage_InsertObjectAtIndex(pdfPage.get(), r.object, size_t(r.index));
    return image;
}

QImage PdfDocument::renderPageArea(int page, double scale, int rotation, QRect area) const
{
    return renderAreaWithFlags(page, scale, rotation, area, kRenderFlags);
}

// The printing flags replace kRenderFlags rather than add to it, so annotations appear only when
// asked for.
QImage PdfDocument::renderPageAreaForPrint(int page, double scale, QRect area, bool annotations) const
{
    return renderAreaWithFlags(page, scale, 0, area, RENDER_PRINTING | (annotations ? RENDER_ANNOT : 0));
}

// Draws into the caller's own image, whose top left shows the pixel `origin` of the whole page
// picture. The entire target is cleared to white, including any part beyond the page. A target
// that misses the page is left untouched.
bool PdfDocument::renderPageAreaForPrintInto(
    QImage &target, int page, double scale, QPoint origin, bool annotations) const
{
    if (target.isNull()
        || (target.format() != QImage::Format_ARGB32 && target.format() != QImage::Format_RGB32))
        return false;
    QMutexLocker lock(&m_mutex);
    PageHolder pdfPage = pageToDraw(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), page, scale);
    if (!pdfPage)
        return false;
    qint64 w = 0, h = 0;
    if (!turnedPixelSize(pdfPage.get(), scale, 0, kMaxRenderSide, &w, &h))
        return false;
    const QRect whole(0, 0, int(w), int(h));
    if (!whole.intersects(QRect(origin, target.size())))
        return false;
    // The page moves opposite to the origin: with (100, 200) it is placed at (-100, -200), so its
    // pixel (100, 200) lands at the target's (0, 0).
    return drawOnto(target, pdfPage.get(), -origin, whole.size(), 0, false,
                    RENDER_PRINTING | (annotations ? RENDER_ANNOT : 0));
}

QImage PdfDocument::renderAreaWithFlags(int page, double scale, int rotation, QRect area, int flags) const
{
    QMutexLocker lock(&m_mutex);
    PageHolder pdfPage = pageToDraw(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), page, scale);
    if (!pdfPage)
        return {};
    const int quarter = (((rotation % 360) + 360) % 360) / 90;
    // The whole picture is only placed, never allocated, but the engine
    // takes its extent as an int.
    qint64 w = 0, h = 0;
    if (!turnedPixelSize(pdfPage.get(), scale, quarter, kMaxRenderSide, &w, &h))
        return {};
    const QRect whole(0, 0, int(w), int(h));
    // The result can be smaller than asked: on a 600 by 800 picture, a 200 by 200 area at (500,
    // 700) gives 100 by 100. The byte limit then applies to this clipped area, not to the whole
    // page.
    area = area.intersected(whole);
    if (area.isEmpty() || !renderSizeAllowed(area.width(), area.height()))
        return {};
    QImage image(area.size(), QImage::Format_ARGB32);
    if (image.isNull()
        || !drawOnto(image, pdfPage.get(), -area.topLeft(), whole.size(), quarter, false, flags))
        return {};
    return image;
}

QImage PdfDocument::renderPage(int page, double scale, int rotation) const
{
    return renderPageLayer(page, scale, rotation, PdfRenderLayer::AllContent, false);
}

QImage PdfDocument::renderPageGrey(int page, double scale, QImage reuse) const
{
    QMutexLocker lock(&m_mutex);
    PageHolder pdfPage = pageToDraw(reinterpret_cast<FPDF_DOCUMENT>(m_doc.load()), page, scale);
    if (!pdfPage)
        return {};
    qint64 width = 0, height = 0;
    if (!turnedPixelSize(pdfPage.get(), scale, 0, 1e9, &width, &height)
        || !renderSizeAllowed(width, height))
        return {};
    // A picture of the right size and format is drawn over again, which saves an allocation when
    // the caller moved in its only copy.
    QImage image = std::move(reuse);
    if (image.format() != QImage::Format_Grayscale8 || image.width() != int(width)
        || image.height() != int(height))
        image = QImage(int(width), int(height), QImage::Format_Grayscale8);
    if (image.isNull())
        return {};
    // bits() detaches a shared picture: the caller's other copies stay as they are.
    BitmapHolder bitmap(api().FPDFBitmap_CreateEx(image.width(), image.height(), BITMAP_GRAY,
                                                  image.bits(), int(image.bytesPerLine())));
    if (!bitmap)
        return {};
    api().FPDFBitmap_FillRect(bitmap.get(), 0, 0, image.width(), image.height(), 0xFFFFFFFFul);
    // LCD smoothing spreads glyph edges over the colour channels, and a grey picture has just one.
    api().FPDF_RenderPageBitmap(bitmap.get(), pdfPage.get(), 0, 0, image.width(), image.height(),
                                0, kRenderFlags & ~RENDER_LCD_TEXT);
    return image;
}

// Takes the region in page points with y pointing up from the bottom. The whole page is drawn and
// then cropped, so the size limit applies to the full page even for a small region.
QImage PdfDocument::renderPageRegion(int page, double scale, QRectF region) const
{
    const QImage full = renderPageLayer(page, scale, 0, PdfRenderLayer::AllContent, false);
    if (full.isNull())
        return {};
    const double H = pageSize(page).height();
    const auto rnd = [](double v) { return int(std::round(v)); };
    // Flips y to count from the top: at scale 2 on a page 800 high, the region (10, 700, 50, 40)
    // becomes x 20, y 2 * (800 - 700 - 40) = 120, 100 wide and 80 high.
    QRect px(rnd(scale * region.x()), rnd(scale * (H - region.y() - region.height())),
             rnd(scale * region.width()), rnd(scale * region.height()));
    // Clipping matters because QImage::copy would fill anything outside the picture with blank
    // pixels instead of leaving it out.
    px = px.normalized().intersected(full.rect());
    if (px.isEmpty())
        return {};
    return full.copy(px);
}
