#pragma once
// The hits of the current search that the view shows: the rectangles of one
// page's hits (PDF points, origin bottom-left) and the one emphasised.

#include <QList>
#include <QRectF>
#include <functional>

class SearchHighlights
{
public:
    // Shows `rects` on `page`; `current` is kept within the hits (none
    // emphasised when there are no hits).
    void show(int page, const QList<QRectF> &rects, int current);
    // False when nothing was shown.
    bool clear();
    // The page list changed: the hits follow their page, or go with it when
    // `newIndex` gives -1.
    void renumber(const std::function<int(int)> &newIndex);

    int page() const { return shownPage; }
    const QList<QRectF> &rects() const { return hitRects; }
    int current() const { return currentHit; }
    bool shownOn(int page) const { return shownPage == page && !hitRects.isEmpty(); }

private:
    int shownPage = -1;
    QList<QRectF> hitRects;
    int currentHit = -1;
};
