/*
 * Reduces a grey page picture to one byte per pixel and turns a zoom into a resolution.
 */
#include "ocr/ocrhandover.h"

#include "ocr/ocrgeometry.h"

namespace OcrPipeline {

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

QImage compactGreyPicture(const QImage &image)
{
    const QImage rgb = OcrGeometry::readablePicture(image);
    // A coloured picture goes back in its own format, not as the 32-bit copy made for the check.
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
        // The three channels are equal here, so red alone is the exact grey level.
        for (int x = 0; x < rgb.width(); ++x)
            out[x] = uchar(qRed(in[x]));
    }
    return grey;
}

int sourceResolutionFor(double zoom)
{
    // The half rounds to the nearest whole number: zoom 2 gives 144.5, cut to 144. NaN fails the
    // next test and yields 70.
    const double dpi = zoom * 72.0 + 0.5;
    if (!(dpi >= 70))
        return 70;
    return dpi > 2400 ? 2400 : int(dpi);
}

} // namespace OcrPipeline
