#pragma once
// Outline tracing for scan fonts: one letter picture becomes one simple
// TrueType glyph record fitted into the box of the ordinary font's glyph.
// Internal to the scan-font builder; declared here so tests can reach it.

#include <QByteArray>
#include <QImage>
#include <QPolygonF>
#include <QRect>
#include <QRectF>

namespace ScanFont {
namespace detail {

// Limits that bound the work per letter.
constexpr int kMaxTracePicture = 256;
constexpr int kMinPolygonPoints = 3;
constexpr int kMaxPolygonPoints = 2048;
constexpr int kMaxContours = 64;
constexpr int kMaxGlyphPoints = 8192;

struct Point {
    qint32 x = 0;
    qint32 y = 0;
    bool onCurve = true;
};

struct Glyph {
    QByteArray data; // simple glyph record; empty when the letter could not be traced
    int advance = 0;
    int lsb = 0;
    int points = 0;
    int contours = 0;
    QRect bbox = QRect(QPoint(0, 0), QPoint(-1, -1)); // xMin, yMin, xMax, yMax
};

// Traces one letter. `box` is the ordinary glyph's bounding rectangle in
// units of a 1000-unit em, y growing downwards from the baseline.
Glyph trace(const QImage &picture, const QRectF &box, int advance);

// Douglas-Peucker simplification of a closed outline (0.85-pixel tolerance).
QPolygonF smoothScanPolygon(const QPolygonF &polygon);

} // namespace detail
} // namespace ScanFont
