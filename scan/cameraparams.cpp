/*
 * Fits a camera frame to the scan settings: brightness first, then grey or black and white, then a
 * quarter turn.
 */
#include "scan/scanbackend.h"

#include <QTransform>

QImage applyCameraParams(const QImage &frame, const ScanParams &params)
{
    if (frame.isNull())
        return QImage();
    QImage out = frame;
    if (params.brightness != 0) {
        out = out.convertToFormat(QImage::Format_RGB32);
        // Percent to grey levels, cut towards zero: 50 gives 127 and -100 gives -255; add() keeps
        // the sum within 0..255.
        const int offset = params.brightness * 255 / 100;
        auto add = [offset](int v) { return std::clamp(v + offset, 0, 255); };
        for (int y = 0; y < out.height(); ++y) {
            QRgb *line = reinterpret_cast<QRgb *>(out.scanLine(y));
            for (int x = 0; x < out.width(); ++x)
                line[x] = qRgba(add(qRed(line[x])), add(qGreen(line[x])), add(qBlue(line[x])), 255);
        }
    }
    if (params.colorMode == 1 || params.colorMode == 2)
        out = out.convertToFormat(QImage::Format_Grayscale8);
    // The cut at 128 sees the shifted values, so brightness decides which pixels turn white.
    if (params.colorMode == 2) {
        for (int y = 0; y < out.height(); ++y) {
            uchar *line = out.scanLine(y);
            for (int x = 0; x < out.width(); ++x)
                line[x] = line[x] >= 128 ? 255 : 0;
        }
    }
    if (params.landscape)
        out = out.transformed(QTransform().rotate(90), Qt::FastTransformation);
    return out;
}
