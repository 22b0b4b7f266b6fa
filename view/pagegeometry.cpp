/*
 * Stacks page sizes into one vertical strip and turns points between a page and its rotated form.
 * The queries only read what assign stored, so it has to run again whenever a displayed size
 * changes. Sums are kept in 64 bits and narrowed to int on the way out, so a very long strip
 * saturates instead of wrapping.
 */
#include "view/pagegeometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

int saturated(qint64 v)
{
    return int(std::clamp<qint64>(v, INT_MIN, INT_MAX));
}

// The negated test also catches NaN, for which the conversion to int would be undefined; it gives
// 0 like a negative value.
int truncatedPixels(double v)
{
    if (!(v > 0))
        return 0;
    return v >= double(INT_MAX) ? INT_MAX : int(v);
}

} // namespace

// The second modulo handles negative angles: -90 becomes 270 and gives 3.
int PageGeometry::quarterTurns(int rotation)
{
    return (((rotation % 360) + 360) % 360) / 90;
}

QSize PageGeometry::displaySize(QSizeF points, double zoom, int rotation)
{
    const int w = truncatedPixels(zoom * points.width());
    const int h = truncatedPixels(zoom * points.height());
    return quarterTurns(rotation) % 2 ? QSize(h, w) : QSize(w, h);
}

QPointF PageGeometry::toTurned(QPointF p, QSizeF points, int rotation)
{
    const double w = points.width();
    const double h = points.height();
    switch (quarterTurns(rotation)) {
    case 1: // clockwise: the top edge becomes the right edge
        return QPointF(h - p.y(), p.x());
    case 2:
        return QPointF(w - p.x(), h - p.y());
    case 3:
        return QPointF(p.y(), w - p.x());
    default:
        return p;
    }
}

// Undoes toTurned when given the same unturned size and rotation: on a page 800 high, a quarter
// turn takes (30, 50) to (750, 30), and case 1 brings back (30, 800 - 750).
QPointF PageGeometry::fromTurned(QPointF t, QSizeF points, int rotation)
{
    const double w = points.width();
    const double h = points.height();
    switch (quarterTurns(rotation)) {
    case 1:
        return QPointF(t.y(), h - t.x());
    case 2:
        return QPointF(w - t.x(), h - t.y());
    case 3:
        return QPointF(w - t.y(), t.x());
    default:
        return t;
    }
}

// Heights 100 and 200 give the tops 10 and 120, then 330 as the closing entry.
void PageGeometry::assign(std::vector<QSize> sizes)
{
    m_sizes = std::move(sizes);
    m_tops.assign(m_sizes.size() + 1, 0);
    m_maxWidth = 0;
    qint64 y = kMargin;
    for (size_t i = 0; i < m_sizes.size(); ++i) {
        m_tops[i] = y;
        y += qint64(m_sizes[i].height()) + kMargin;
        m_maxWidth = std::max(m_maxWidth, m_sizes[i].width());
    }
    m_tops.back() = y;
}

void PageGeometry::clear()
{
    assign({});
}

QSize PageGeometry::size(int page) const
{
    if (page < 0 || page >= count())
        return QSize();
    return m_sizes[size_t(page)];
}

int PageGeometry::top(int page) const
{
    if (m_tops.empty())
        return kMargin;
    return saturated(m_tops[size_t(std::clamp(page, 0, count()))]);
}

int PageGeometry::stripHeight() const
{
    return m_tops.empty() ? kMargin : saturated(m_tops.back());
}

int PageGeometry::firstPageReaching(int y) const
{
    // Bottoms grow with the index, so the first one at or below y is found
    // by bisection.
    int lo = 0;
    int hi = count();
    while (lo < hi) {
        const int mid = lo + (hi - lo) / 2;
        const qint64 bottom = m_tops[size_t(mid)] + m_sizes[size_t(mid)].height();
        if (bottom >= y)
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}
