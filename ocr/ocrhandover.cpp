#include "ocr/ocrhandover.h"

#include "ocr/ocrgeometry.h"

#include <dlfcn.h>
#include <leptonica/allheaders.h>

namespace OcrPipeline {

namespace {

// A grey picture goes over as 8-bit, as a grey file would: a quarter of the
// memory of a colour copy, and Tesseract turns colour grey anyway (equal
// channels give the same grey and the same threshold).
Pix *greyPix(const QImage &picture)
{
    Pix *pix = pixCreate(picture.width(), picture.height(), 8);
    if (!pix)
        return nullptr;
    const bool wide = picture.format() != QImage::Format_Grayscale8;
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < picture.height(); ++y) {
        const uchar *in = picture.constScanLine(y);
        const QRgb *in32 = reinterpret_cast<const QRgb *>(in);
        l_uint32 *out = data + size_t(y) * size_t(wpl);
        for (int x = 0; x < picture.width(); ++x)
            SET_DATA_BYTE(out, x, wide ? qRed(in32[x]) : in[x]);
    }
    return pix;
}

// Every pixel of a 32-bit picture has equal red, green and blue.
bool allGrey(const QImage &rgb)
{
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        for (int x = 0; x < rgb.width(); ++x)
            if (qRed(in[x]) != qGreen(in[x]) || qGreen(in[x]) != qBlue(in[x]))
                return false;
    }
    return true;
}

} // namespace

QImage compactGreyPicture(const QImage &image)
{
    const QImage rgb = OcrGeometry::readablePicture(image);
    if (rgb.format() == QImage::Format_Grayscale8 || !allGrey(rgb))
        return rgb.format() == QImage::Format_Grayscale8 ? rgb : image;
    QImage grey(rgb.width(), rgb.height(), QImage::Format_Grayscale8);
    if (grey.isNull())
        return image;
    grey.setDotsPerMeterX(rgb.dotsPerMeterX());
    grey.setDotsPerMeterY(rgb.dotsPerMeterY());
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        uchar *out = grey.scanLine(y);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = uchar(qRed(in[x]));
    }
    return grey;
}

Pix *qImageToPix(const QImage &image)
{
    const QImage rgb = OcrGeometry::readablePicture(image);
    if (rgb.format() == QImage::Format_Grayscale8 || allGrey(rgb))
        return greyPix(rgb);
    Pix *pix = pixCreate(rgb.width(), rgb.height(), 32);
    if (!pix)
        return nullptr;
    // Written row by row into the picture's words: the value pixSetPixel
    // would store, without a call per pixel (a page has millions).
    l_uint32 *data = pixGetData(pix);
    const int wpl = pixGetWpl(pix);
    for (int y = 0; y < rgb.height(); ++y) {
        const QRgb *in = reinterpret_cast<const QRgb *>(rgb.constScanLine(y));
        l_uint32 *out = data + size_t(y) * size_t(wpl);
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = l_uint32(qRed(in[x])) << 24 | l_uint32(qGreen(in[x])) << 16
                | l_uint32(qBlue(in[x])) << 8;
    }
    return pix;
}

int sourceResolutionFor(double zoom)
{
    const double dpi = zoom * 72.0 + 0.5;
    if (!(dpi >= 70))
        return 70;
    return dpi > 2400 ? 2400 : int(dpi);
}

} // namespace OcrPipeline

// Tesseract spreads one recognition over OpenMP threads. Pages, regions and
// table cells already run side by side (and workers one page each), so the
// extra threads of every engine only fight over the processors: on a busy
// machine a recognition crawled. The environment's limit is read once when
// the OpenMP runtime loads, too early for a program to set, and does not
// reach a worker started by hand; the limit of parallel levels, though,
// belongs to the calling thread, and at 0 every parallel region of that
// thread runs on the thread alone. Looked up at run time: the runtime is
// Tesseract's, not ours to link.
void OcrPipeline::oneThreadPerRecognition()
{
    using SetLevels = void (*)(int);
    static const auto setLevels
        = reinterpret_cast<SetLevels>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"));
    if (setLevels)
        setLevels(0);
}
