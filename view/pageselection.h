#pragma once
// What the pointer selected on the pages: a run of text (its text and its
// highlights, PDF points of one page, origin bottom-left) and the last region
// drawn (page points of one page, origin top-left), which stays known after
// it stops being shown so the region commands can still act on it.

#include <QList>
#include <QRectF>
#include <QString>
#include <functional>

class PageSelection
{
public:
    const QString &text() const { return selectedText; }
    void setText(const QString &text) { selectedText = text; }
    int textPage() const { return highlightPage; }
    const QList<QRectF> &textRects() const { return highlightRects; }
    bool textShownOn(int page) const { return highlightPage == page && !highlightRects.isEmpty(); }
    void setHighlights(int page, const QList<QRectF> &rects);
    // False when there were none.
    bool clearHighlights();
    // The text and its highlights.
    void clearText();

    int regionPage() const { return lastRegionPage; }
    const QRectF &regionRect() const { return lastRegionRect; }
    bool regionShown() const { return regionVisible; }
    // The region has an area (a click leaves none).
    bool regionHasArea() const { return lastRegionRect.width() > 0 && lastRegionRect.height() > 0; }
    void setRegion(int page, const QRectF &rect, bool shown);
    void hideRegion() { regionVisible = false; }
    // False when there was no region at all.
    bool clearRegion();

    // The page list changed: each part follows its page, or goes with it
    // when `newIndex` gives -1 (a region is then no longer shown).
    void renumber(const std::function<int(int)> &newIndex);

private:
    QString selectedText;
    int highlightPage = -1;
    QList<QRectF> highlightRects;
    int lastRegionPage = -1;
    QRectF lastRegionRect;
    bool regionVisible = false;
};
