#pragma once
// Geometry and pixel helpers shared by the steps of the OCR page pipeline:
// page points (origin bottom-left, y up) against picture pixels (origin
// top-left), ink brightness, rounding and the tolerant orders.

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QRgb>
#include <algorithm>
#include <cmath>
#include <vector>

namespace OcrGeometry {

// Brightness of a pixel, 0..8160 (32 times a grey level).
inline int luma(QRgb p)
{
    return 11 * qRed(p) + 16 * qGreen(p) + 5 * qBlue(p);
}

// Dark enough to belong to a ruling line (below 145 of 255).
constexpr int kRuleDarkLuma = 4639;

// The largest page extent, in points, the pipeline accepts: rectangles it
// hands on stay within it.
constexpr double kMaxCoordinate = 1e6;

// Rounds to the nearest integer, halves away from zero.
inline int roundAway(double v)
{
    return int(std::lround(v));
}

// The picture as the pipeline reads it: 8-bit grey, 32-bit RGB and ARGB
// pictures as they are (shared, not copied), any other format converted
// to 32-bit RGB.
QImage readablePicture(const QImage &picture);

// The brightness of a picture's pixels, read in place from 32-bit and 8-bit
// grey pictures (any other format is converted to 32-bit RGB once): what the
// pipeline tells ink from paper by. Alpha is not looked at.
class LumaView
{
public:
    explicit LumaView(const QImage &picture);

    int width() const { return m_width; }
    int height() const { return m_height; }
    QRect rect() const { return QRect(0, 0, m_width, m_height); }

    // 11 × red + 16 × green + 5 × blue: 32 times the level of a grey pixel.
    // The caller keeps x and y inside.
    int at(int x, int y) const
    {
        const uchar *row = m_bits + qsizetype(y) * m_bytesPerLine;
        return m_grey ? 32 * row[x] : luma(reinterpret_cast<const QRgb *>(row)[x]);
    }

private:
    QImage m_image;
    const uchar *m_bits = nullptr;
    qsizetype m_bytesPerLine = 0;
    int m_width = 0;
    int m_height = 0;
    bool m_grey = false;
};

// Distance of the rectangle's top edge, and of its vertical centre, from
// the top of a page `pageHeight` points high.
inline double topDistance(const QRectF &r, double pageHeight)
{
    return pageHeight - (r.y() + r.height());
}
inline double centreDistance(const QRectF &r, double pageHeight)
{
    return pageHeight - (r.y() + r.height()) + 0.5 * r.height();
}

// The page rectangle of an inclusive pixel box.
QRectF pointsFromPixelBox(const QRect &box, double zoom, double pageHeight);

// The inclusive pixel box that covers a rectangle in points, grown by
// `margin` pixels and clipped to the picture (empty when they do not meet).
QRect imageCropForPdfRect(
    const QRectF &rect, const QImage &picture, double zoom, double pageHeight, int margin);

// Sorts by an order that compares with tolerances and so need not be
// transitive: a merge sort never leaves the sequence whatever the order
// answers, where an introsort may read past its ends.
template <class T, class Less> void toleranceSort(std::vector<T> &items, Less less)
{
    std::stable_sort(items.begin(), items.end(), less);
}

} // namespace OcrGeometry
