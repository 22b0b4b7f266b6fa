#include "ocr/ocrhandover.h"

#include "ocr/ocrgeometry.h"

#include <leptonica/allheaders.h>

namespace OcrPipeline {

Pix *qImageToPix(const QImage &image)
{
    const QImage rgb = OcrGeometry::rgb32(image);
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
