/*
 * Turns the picture of one letter into the bytes of a simple TrueType glyph. trace() thresholds
 * the picture into ink runs, merges them into polygons, smooths each, gives it the direction its
 * nesting depth asks for, rounds its corners and serialises the points. Work stays in picture
 * pixels with y down until Placement::toFont scales and flips to font units. When an input or a
 * limit fails, the glyph comes back with its advance set and its data empty.
 */
#include "text/scanfonttracer.h"

#include <QPainterPath>
#include <QtEndian>
#include <algorithm>
#include <climits>
#include <cmath>
#include <functional>
#include <vector>

namespace ScanFont {
namespace detail {

namespace {

constexpr int kInkBelow = 160;
constexpr double kTiny = 0.001;
constexpr double kSmoothTolerance2 = 0.85 * 0.85;
constexpr double kCornerCut = 1.25;

// Twice the enclosed area by the shoelace sum, with the direction as its sign. Since y grows
// downwards, a ring that runs clockwise on screen is positive: (0,0), (1,0), (1,1), (0,1) gives
// +2.
double signedArea2(const QPolygonF &p)
{
    double s = 0;
    const qsizetype n = p.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF &a = p[i];
        const QPointF &b = p[(i + 1) % n];
        s += a.x() * b.y() - b.x() * a.y();
    }
    return s;
}

double distance2ToSegment(const QPointF &p, const QPointF &a, const QPointF &b)
{
    const QPointF ab = b - a;
    const double len2 = QPointF::dotProduct(ab, ab);
    QPointF nearest = a;
    if (len2 > 0) {
        const double t = std::clamp(QPointF::dotProduct(p - a, ab) / len2, 0.0, 1.0);
        nearest = a + ab * t;
    }
    const QPointF d = p - nearest;
    return QPointF::dotProduct(d, d);
}

// Every ink run of every row, as one-pixel-high rectangles of one path.
QPainterPath inkRuns(const QImage &gray)
{
    QPainterPath path;
    for (int y = 0; y < gray.height(); ++y) {
        const uchar *row = gray.constScanLine(y);
        int x = 0;
        while (x < gray.width()) {
            if (row[x] >= kInkBelow) {
                ++x;
                continue;
            }
            const int x0 = x;
            while (x < gray.width() && row[x] < kInkBelow)
                ++x;
            path.addRect(QRectF(x0, y, x - x0, 1));
        }
    }
    return path;
}

bool axisParallel(const QPointF &v)
{
    return std::abs(v.x()) < kTiny || std::abs(v.y()) < kTiny;
}

struct Placement {
    QPointF origin; // top-left of the ink in the picture
    double scale = 1;
    QPointF offset; // where the origin lands in font units (y down)

    Point toFont(const QPointF &p, bool onCurve) const
    {
        // With origin (2, 3), scale 10 and offset (50, -700), the pixel corner (4, 3) maps to (70,
        // -700) and leaves as (70, 700).
        const QPointF t = (p - origin) * scale + offset;
        return Point { qint32(std::lround(t.x())), qint32(std::lround(-t.y())), onCurve };
    }
};

// Turns the corners of one polygon into TrueType points: right-angled corners
// on long enough legs stay sharp, every other corner is rounded with a
// quadratic segment whose ends sit at most 1.25 pixels from it.
std::vector<Point> contourPoints(const QPolygonF &poly, const Placement &place)
{
    std::vector<Point> out;
    const qsizetype n = poly.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QPointF &p = poly[i];
        const QPointF vin = poly[(i + n - 1) % n] - p;
        const QPointF vout = poly[(i + 1) % n] - p;
        const double lin = std::hypot(vin.x(), vin.y());
        const double lout = std::hypot(vout.x(), vout.y());
        if (lin < kTiny || lout < kTiny)
            continue;
        // The length test keeps the one-pixel stairs of a scanned slope from counting as true
        // corners: legs of 2 and 3 pixels stay sharp, legs of 1 and 5 are rounded.
        const bool sharp = axisParallel(vin) && axisParallel(vout)
            && std::abs(QPointF::dotProduct(vin, vout)) < kTiny && std::min(lin, lout) >= 2
            && std::max(lin, lout) >= 3;
        if (sharp) {
            out.push_back(place.toFont(p, true));
            continue;
        }
        // Half the leg is the cap, so the cuts of two neighbouring corners can meet but not cross:
        // on a 2-pixel leg both end at its middle.
        out.push_back(place.toFont(p + vin * (std::min(kCornerCut, lin / 2) / lin), true));
        out.push_back(place.toFont(p, false));
        out.push_back(place.toFont(p + vout * (std::min(kCornerCut, lout / 2) / lout), true));
    }
    return out;
}

void put16(QByteArray &out, int v)
{
    // The cast keeps the low 16 bits, so a negative value goes out in two's complement: -1 becomes
    // FF FF.
    const quint16 be = qToBigEndian(quint16(v));
    out.append(reinterpret_cast<const char *>(&be), 2);
}

QByteArray glyphRecord(const std::vector<std::vector<Point>> &contours, const QRect &bbox)
{
    // The order of the writes is the record layout. The flag bytes carry only the on-curve bit,
    // which commits every coordinate to a two-byte signed delta.
    QByteArray out;
    put16(out, int(contours.size()));
    put16(out, bbox.left());
    put16(out, bbox.top());
    put16(out, bbox.right());
    put16(out, bbox.bottom());
    // Contours are stored by the index of their last point, so 4 and 6 points give 3 and 9.
    int end = -1;
    for (const auto &c : contours) {
        end += int(c.size());
        put16(out, end);
    }
    put16(out, 0); // no instructions
    for (const auto &c : contours)
        for (const Point &p : c)
            out.append(char(p.onCurve ? 1 : 0));
    // Deltas run on across contours: the first point of a contour is relative to the last point of
    // the one before.
    int prev = 0;
    for (const auto &c : contours)
        for (const Point &p : c) {
            put16(out, p.x - prev);
            prev = p.x;
        }
    prev = 0;
    for (const auto &c : contours)
        for (const Point &p : c) {
            put16(out, p.y - prev);
            prev = p.y;
        }
    return out;
}

} // namespace

QPolygonF smoothScanPolygon(const QPolygonF &polygon)
{
    const qsizetype n = polygon.size();
    if (n < 5)
        return polygon;
    // A closed ring has no ends to simplify between, so it is cut at point 0 and at the point
    // farthest from it. Both always survive.
    qsizetype far = 1;
    double farDist = 0;
    for (qsizetype i = 1; i < n; ++i) {
        const QPointF d = polygon[i] - polygon[0];
        const double dist = QPointF::dotProduct(d, d);
        if (dist > farDist) {
            farDist = dist;
            far = i;
        }
    }
    QPolygonF closed = polygon;
    closed.append(polygon[0]);
    QPolygonF out;
    std::function<void(const QPolygonF &, qsizetype, qsizetype, QPolygonF &)> step
        = [&step](const QPolygonF &p, qsizetype a, qsizetype b, QPolygonF &result) {
              qsizetype worst = -1;
              double worstDist = kSmoothTolerance2;
              for (qsizetype i = a + 1; i < b; ++i) {
                  const double d = distance2ToSegment(p[i], p[a], p[b]);
                  if (d > worstDist) {
                      worstDist = d;
                      worst = i;
                  }
              }
              // Nothing strays beyond the tolerance, so one segment replaces the stretch. Only its
              // start is written; its end is the start of the next stretch or the copy of point 0,
              // so no point is doubled.
              if (worst < 0) {
                  result.append(p[a]);
                  return;
              }
              step(p, a, worst, result);
              step(p, worst, b, result);
          };
    step(closed, 0, far, out);
    step(closed, far, n, out);
    return out;
}

Glyph trace(const QImage &picture, const QRectF &box, int advance)
{
    Glyph glyph;
    glyph.advance = advance;
    if (picture.isNull() || picture.width() > kMaxTracePicture
        || picture.height() > kMaxTracePicture || !(box.width() > 0) || !(box.height() > 0))
        return glyph;

    const QImage gray = picture.convertToFormat(QImage::Format_Grayscale8);
    const QPainterPath runs = inkRuns(gray);
    const QRectF ink = runs.boundingRect();
    if (!(ink.width() > 0) || !(ink.height() > 0))
        return glyph;

    Placement place;
    place.origin = ink.topLeft();
    // The smaller ratio fits both ways: ink of 20 x 40 pixels in a box of 500 x 800 gets min(25,
    // 20) = 20. The letter is then centred across the box and stands on its lower edge.
    place.scale = std::min(box.width() / ink.width(), box.height() / ink.height());
    place.offset = QPointF(box.x() + box.width() / 2 - ink.width() * place.scale / 2,
        box.y() + box.height() - ink.height() * place.scale);

    // Overlapping runs become one region per stroke, enclosed paper a hole.
    const QList<QPolygonF> polygons = runs.simplified().toSubpathPolygons();

    std::vector<std::vector<Point>> contours;
    for (const QPolygonF &raw : polygons) {
        if (raw.size() <= 1)
            continue;
        QPolygonF poly = raw;
        if (poly.last() == poly.first())
            poly.removeLast();
        if (poly.size() < kMinPolygonPoints || poly.size() > kMaxPolygonPoints)
            continue;
        if (poly.size() >= 5)
            poly = smoothScanPolygon(poly);
        // Twice the area, so the limit below is one square pixel. Smoothing can leave just two
        // points; their sum is 0 and they drop out here.
        const double s = signedArea2(poly);
        if (std::abs(s) < 2)
            continue; // thinner than one pixel after simplification

        // Depth by the odd-even rule decides whether this is an outline or a hole.
        const QPointF start = poly.first();
        int depth = 0;
        for (const QPolygonF &other : polygons) {
            if (!other.isEmpty() && other.first() == start)
                continue;
            if (other.containsPoint(start, Qt::OddEvenFill))
                ++depth;
        }
        // Even depth is an outline and must run clockwise on screen, odd depth a hole running the
        // other way. In an O the outer ring has depth 0 and the inner one depth 1.
        const bool odd = depth % 2 == 1;
        if ((s > 0 && odd) || (s < 0 && !odd))
            std::reverse(poly.begin(), poly.end());

        std::vector<Point> contour = contourPoints(poly, place);
        if (contour.size() > 2)
            contours.push_back(std::move(contour));
    }
    if (contours.empty() || int(contours.size()) > kMaxContours)
        return glyph;

    size_t total = 0;
    for (const auto &c : contours)
        total += c.size();
    if (total > size_t(kMaxGlyphPoints))
        return glyph;

    int xMin = INT_MAX, yMin = INT_MAX, xMax = INT_MIN, yMax = INT_MIN;
    for (const auto &c : contours)
        for (const Point &p : c) {
            xMin = std::min(xMin, p.x);
            yMin = std::min(yMin, p.y);
            xMax = std::max(xMax, p.x);
            yMax = std::max(yMax, p.y);
        }
    // Built from two corners, so right() and bottom() give back xMax and yMax exactly; top() holds
    // yMin because font y grows upwards.
    glyph.bbox = QRect(QPoint(xMin, yMin), QPoint(xMax, yMax));
    glyph.lsb = xMin;
    glyph.points = int(total);
    glyph.contours = int(contours.size());
    glyph.data = glyphRecord(contours, glyph.bbox);
    return glyph;
}

} // namespace detail
} // namespace ScanFont
