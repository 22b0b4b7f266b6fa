#pragma once
// The lines a text drag can select on a page, and how a drag between two
// points picks and cuts them: decorative filler (rules of underscores or
// dashes) is left out, lines are taken in reading order, and each selected
// line gives one highlight and one piece of text.

#include "text/textblock.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <algorithm>
#include <vector>

struct SelectableLine {
    QString text; // the line's text without decorative filler
    QRectF rect; // the line's expanded rectangle, PDF points
    float fontSize = 10;
};

// Whether a text is only decorative filler (spaces, '-', '_', en and em
// dashes), three characters or more.
bool isDecorativeSelectionText(const QString &text);
// The text without runs of three or more filler characters at either end.
QString stripSelectionDecorativePadding(const QString &text);
// A line's rectangle widened by 0.75 pt on each side and made at least
// max(1.18 × font size, 8) pt tall about its own centre.
QRectF expandedSelectionTextRect(const QRectF &rect, double fontSize);

// The selectable lines of a list of blocks (picture blocks skipped, a block
// with lines giving each line), in the order the blocks hold them.
std::vector<SelectableLine> selectableLines(const std::vector<TextBlock> &blocks);

// Reading order: higher on the page first, then left to right for lines
// whose centres lie within 65 % of the taller one's height (at least 2 pt).
// Not transitive for every layout.
bool lineReadsBefore(const SelectableLine &a, const SelectableLine &b);
// Sorts lines by lineReadsBefore. The sort ends and stays inside the list
// whatever the relation answers; lines it cannot rank consistently come in
// some order.
void sortSelectableLines(std::vector<SelectableLine> &lines);

// Highlights (PDF points) and text of a selection from `start` to `end` (PDF
// points) over lines in reading order; `text` (when given) is cleared first.
// The text puts each line on a line of its own, except lines printed side by
// side on one row (joined by a space) and a word broken at a line end by a
// soft hyphen (joined without it).
QList<QRectF> selectionHighlights(const std::vector<SelectableLine> &lines, const QPointF &start,
    const QPointF &end, QString *text);

// A merge sort that only compares elements inside the sequence, so it ends
// after O(n log n) comparisons and never leaves the sequence whatever
// `less` answers (a comparator with tolerances need not be a strict weak
// order, which std::sort may punish by reading past the ends).
template <class T, class Less> void boundedSort(std::vector<T> &items, Less less)
{
    const size_t n = items.size();
    if (n < 2)
        return;
    std::vector<T> buffer(n);
    std::vector<T> *from = &items;
    std::vector<T> *to = &buffer;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t mid = std::min(left + width, n);
            const size_t right = std::min(left + 2 * width, n);
            size_t i = left, j = mid, k = left;
            while (i < mid && j < right) {
                // The right element goes first only when it reads before the
                // left one, so equal elements keep their order.
                if (less((*from)[j], (*from)[i]))
                    (*to)[k++] = std::move((*from)[j++]);
                else
                    (*to)[k++] = std::move((*from)[i++]);
            }
            while (i < mid)
                (*to)[k++] = std::move((*from)[i++]);
            while (j < right)
                (*to)[k++] = std::move((*from)[j++]);
        }
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}
