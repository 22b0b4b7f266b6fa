#include "ocr/engine/pixhandover.h"

#include "ocr/ocrgeometry.h"
#include "ocr/ocrhandover.h"

#include <leptonica/allheaders.h>

namespace OcrPixels {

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

} // namespace

Pix *qImageToPix(const QImage &image)
{
    const QImage rgb = OcrGeometry::readablePicture(image);
    if (rgb.isNull())
        return nullptr;
    if (rgb.format() == QImage::Format_Grayscale8 || OcrPipeline::allGrey(rgb))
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

} // namespace OcrPixels
