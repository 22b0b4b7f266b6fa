/*
 * Makes a premultiplied ARGB32 copy of the picture, then goes over it once, comparing colours with
 * the alpha divided out and zeroing the pixels that match in place.
 */
#include "paint/backgroundremoval.h"

#include "paint/rasterutil.h"

#include <cstdlib>

QImage removeBackground(const QImage &picture, const QColor &color, int tolerance)
{
    QImage result = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (!RasterUtil::makeWritable(result))
        return QImage();
    const int red = color.red();
    const int green = color.green();
    const int blue = color.blue();
    const auto near = [tolerance](int a, int b) { return std::abs(a - b) <= tolerance; };
    for (int y = 0; y < result.height(); ++y) {
        auto *row = reinterpret_cast<QRgb *>(result.scanLine(y));
        for (int x = 0; x < result.width(); ++x) {
            const QRgb stored = row[x];
            // With alpha 0 there is no colour to recover, and clearing would change nothing the
            // eye can see.
            if (qAlpha(stored) == 0)
                continue;
            const QRgb straight = qAlpha(stored) == 255 ? stored : qUnpremultiply(stored);
            if (near(qRed(straight), red) && near(qGreen(straight), green)
                && near(qBlue(straight), blue))
                row[x] = 0;
        }
    }
    return result;
}
