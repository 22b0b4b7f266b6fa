/*
 * Converts between page points and picture pixels by scaling with the zoom and flipping the
 * vertical axis, and prepares pictures for direct pixel reading.
 */
#include "ocr/ocrgeometry.h"

namespace OcrGeometry {

QImage readablePicture(const QImage &picture)
{
    switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32:
    case QImage::Format_Grayscale8:
        return picture;
    default:
        return picture.convertToFormat(QImage::Format_RGB32);
    }
}

// m_image is declared first and so is set first; the other members read from it, and holding it
// keeps the pixels behind m_bits alive.
LumaView::LumaView(const QImage &picture)
    : m_image(readablePicture(picture))
    , m_bits(m_image.constBits())
    , m_bytesPerLine(m_image.bytesPerLine())
    , m_width(m_image.width())
    , m_height(m_image.height())
    , m_grey(m_image.format() == QImage::Format_Grayscale8)
{
}

// At zoom 2 on a page 100 points high, columns 10 to 19 and rows 20 to 29 give x 5, y 85, width 5
// and height 5.
QRectF pointsFromPixelBox(const QRect &box, double zoom, double pageHeight)
{
    return QRectF(box.left() / zoom, pageHeight - (box.bottom() + 1) / zoom,
        (box.right() + 1 - box.left()) / zoom, (box.bottom() + 1 - box.top()) / zoom);
}

namespace {
// A pixel position as int, far outside any picture when the value is huge
// or not a number, so that the clip below leaves nothing of it.
int pixelEdge(double v)
{
    // Written negated so that NaN lands here too; converting it or an out-of-range double to int
    // is undefined.
    if (!(v > -1e8))
        return -100000000;
    if (v > 1e8)
        return 100000000;
    return int(v);
}
} // namespace

QRect imageCropForPdfRect(
    const QRectF &rect, const QImage &picture, double zoom, double pageHeight, int margin)
{
    const int l = pixelEdge(std::floor(rect.x() * zoom));
    const int t = pixelEdge(std::floor((pageHeight - rect.y() - rect.height()) * zoom));
    const int r = pixelEdge(std::ceil((rect.x() + rect.width()) * zoom));
    const int b = pixelEdge(std::ceil((pageHeight - rect.y()) * zoom));
    // A rectangle without extent still covers one pixel before the margin is added.
    const QRect box(QPoint(l - margin, t - margin),
        QPoint(l + std::max(1, r - l) - 1 + margin, t + std::max(1, b - t) - 1 + margin));
    return box.intersected(picture.rect());
}

} // namespace OcrGeometry
