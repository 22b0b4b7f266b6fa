#pragma once
// Where the pages of a document lie in the view's continuous strip: their
// displayed sizes at one zoom and view rotation, and their tops as prefix
// sums, so finding the pages in a band of the strip is a binary search rather
// than a walk over every earlier page. Also the turn between a page's own
// coordinates and the page as the view shows it.

#include <QPointF>
#include <QSize>
#include <QSizeF>
#include <vector>

class PageGeometry
{
public:
    // Top margin, gap between pages and side margin, in pixels.
    static constexpr int kMargin = 10;

    // Displayed size in pixels of a page of `points` (unturned) at `zoom`
    // turned by `rotation` degrees: each side truncated toward zero, the
    // sides swapped for a quarter or three-quarter turn.
    static QSize displaySize(QSizeF points, double zoom, int rotation);
    // Quarter turns clockwise (0..3) of a rotation in degrees, as the page
    // renderer applies it.
    static int quarterTurns(int rotation);
    // A point in page points (origin top-left of the unturned page of size
    // `points`) as a point of the page turned by `rotation`, in points from
    // the turned page's top-left corner; and back.
    static QPointF toTurned(QPointF pagePoint, QSizeF points, int rotation);
    static QPointF fromTurned(QPointF turnedPoint, QSizeF points, int rotation);

    void assign(std::vector<QSize> sizes);
    void clear();
    int count() const { return int(m_sizes.size()); }
    // Displayed size of a page; an empty size outside 0..count-1.
    QSize size(int page) const;
    // Content top of a page in the continuous strip: the margin plus every
    // earlier page's height and gap.
    int top(int page) const;
    // Margin plus every page's height and gap.
    int stripHeight() const;
    int maxWidth() const { return m_maxWidth; }
    // The first page whose bottom edge lies at or below content y (count()
    // when none does).
    int firstPageReaching(int y) const;

private:
    std::vector<QSize> m_sizes;
    std::vector<qint64> m_tops; // count()+1 entries; the last is the strip height
    int m_maxWidth = 0;
};
