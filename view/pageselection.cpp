/*
 * Changes the text selection and the region independently of each other; the clearing methods
 * report whether anything was there, and page -1 stands for none.
 */
#include "view/pageselection.h"

void PageSelection::setHighlights(int page, const QList<QRectF> &rects)
{
    highlightPage = page;
    highlightRects = rects;
}

bool PageSelection::clearHighlights()
{
    if (highlightPage < 0 && highlightRects.isEmpty())
        return false;
    highlightPage = -1;
    highlightRects.clear();
    return true;
}

void PageSelection::clearText()
{
    selectedText.clear();
    clearHighlights();
}

void PageSelection::setRegion(int page, const QRectF &rect, bool shown)
{
    lastRegionPage = page;
    lastRegionRect = rect;
    regionVisible = shown;
}

// A hidden region still counts as one to clear.
bool PageSelection::clearRegion()
{
    if (!regionVisible && lastRegionPage < 0 && !regionHasArea())
        return false;
    lastRegionPage = -1;
    lastRegionRect = QRectF();
    regionVisible = false;
    return true;
}

// The selected text stays even when its highlights go, and a region that loses its page keeps its
// rectangle.
void PageSelection::renumber(const std::function<int(int)> &newIndex)
{
    highlightPage = highlightPage >= 0 ? newIndex(highlightPage) : -1;
    if (highlightPage < 0)
        highlightRects.clear();
    lastRegionPage = lastRegionPage >= 0 ? newIndex(lastRegionPage) : -1;
    if (lastRegionPage < 0)
        regionVisible = false;
}
