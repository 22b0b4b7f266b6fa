/*
 * Keeps the page, its hit rectangles and the emphasised index in step: clear() and a renumber()
 * that loses the page reset all three together, so no rectangle outlives its page.
 */
#include "view/searchhighlights.h"

#include <algorithm>

void SearchHighlights::show(int page, const QList<QRectF> &rects, int current)
{
    shownPage = page;
    hitRects = rects;
    currentHit = rects.isEmpty() ? -1 : std::clamp(current, 0, int(rects.size()) - 1);
}

bool SearchHighlights::clear()
{
    if (shownPage < 0 && hitRects.isEmpty())
        return false;
    shownPage = -1;
    hitRects.clear();
    currentHit = -1;
    return true;
}

void SearchHighlights::renumber(const std::function<int(int)> &newIndex)
{
    shownPage = shownPage >= 0 ? newIndex(shownPage) : -1;
    if (shownPage < 0) {
        hitRects.clear();
        currentHit = -1;
    }
}
