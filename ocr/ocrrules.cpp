/*
 * Answers yes-or-no questions about a page picture by counting dark pixels along rows and columns.
 * The rule tests build on one another: a gap between two boxes is probed at its middle row, and a
 * dark column found there is then followed up and down. The test for split amounts checks texts
 * and boxes first, then reuses the gap test and compares the spacing of the digits. The table test
 * stands apart and scans the whole picture once. Nothing is kept between calls, and input that
 * cannot be judged answers false.
 */
#include "ocr/ocrrules.h"

#include "ocr/ocrgeometry.h"

#include <vector>

using namespace OcrGeometry;

namespace OcrRules {

namespace {

bool verticalRuleAt(const LumaView &page, QRect box, double zoom)
{
    box = box.intersected(page.rect());
    const int height = box.bottom() - box.top() + 1;
    if (box.right() < box.left() || height <= 3)
        return false;
    // The width limit is the smaller of 0.7 of the height and 8 points, but at least 6 pixels: a
    // box 30 high at zoom 2 gets min(21, 16) = 16.
    const int tooWide
        = std::max(6, std::min(int(std::ceil(0.7 * height)), int(std::ceil(8 * zoom))));
    if (box.right() - box.left() >= tooWide)
        return false;
    const int ext = std::max(12, height);
    // The full stretch above and below must lie in the picture, which also keeps the reads below
    // in range; a box too near the top or bottom edge is never a rule.
    if (box.top() < ext || box.bottom() + ext >= page.height())
        return false;
    // Dark pixels this many columns to either side count too, so a slightly slanted line still
    // passes: 1 at zoom 2, 2 at zoom 4.
    const int tol = std::max(1, int(std::ceil(0.35 * zoom)));
    for (int c = box.left(); c <= box.right(); ++c) {
        const int x0 = std::max(0, c - tol);
        const int x1 = std::min(page.width() - 1, c + tol);
        int above = 0, inside = 0, below = 0;
        for (int y = box.top() - ext; y <= box.bottom() + ext; ++y) {
            bool dark = false;
            for (int x = x0; x <= x1 && !dark; ++x)
                dark = page.at(x, y) <= kRuleDarkLuma;
            if (!dark)
                continue;
            if (y < box.top())
                ++above;
            else if (y > box.bottom())
                ++below;
            else
                ++inside;
        }
        // Each part must be dark on its own. For a box 20 high that is 18 of 20 rows above, inside
        // and below, so a letter filling only the box fails.
        if (above >= 0.9 * ext && below >= 0.9 * ext && inside >= 0.9 * height)
            return true;
    }
    return false;
}

bool ruleBetweenAt(const LumaView &page, const QRect &left, const QRect &right, double zoom)
{
    const int x0 = std::max(left.right() + 1, 0);
    const int x1 = std::min(right.left() - 1, page.width() - 1);
    const int top = std::min(left.top(), right.top());
    const int bottom = std::max(left.bottom(), right.bottom());
    // Touching or overlapping boxes leave no column between them and end here.
    if (x0 > x1 || top < 0 || bottom >= page.height())
        return false;
    const int midY = (top + bottom) / 2;
    // The single middle-row pixel is a cheap filter: the long column test runs only where it is
    // dark.
    for (int x = x0; x <= x1; ++x)
        if (page.at(x, midY) <= kRuleDarkLuma
            && verticalRuleAt(page, QRect(QPoint(x, top), QPoint(x, bottom)), zoom))
            return true;
    return false;
}

} // namespace

bool verticalRule(const QImage &page, QRect box, double zoom)
{
    return verticalRuleAt(LumaView(page), box, zoom);
}

bool ruleBetween(const QImage &page, const QRect &left, const QRect &right, double zoom)
{
    return ruleBetweenAt(LumaView(page), left, right, zoom);
}

bool ruleSeparates(const QImage &page, const QRect &first, const QRect &second, double zoom)
{
    const int firstCentre = (first.left() + first.right()) / 2;
    const int secondCentre = (second.left() + second.right()) / 2;
    // The gap test looks only to the right of its first box, so boxes in the wrong order would
    // show no gap and hide a rule.
    return secondCentre < firstCentre ? ruleBetween(page, second, first, zoom)
                                      : ruleBetween(page, first, second, zoom);
}

namespace {

// Checks from `from` up to but not including `to`; an empty range passes, so callers check the
// length themselves.
bool allAsciiDigits(const QString &s, int from, int to)
{
    for (int i = from; i < to; ++i)
        if (s[i] < QLatin1Char('0') || s[i] > QLatin1Char('9'))
            return false;
    return true;
}

// Four or more ASCII digits and nothing else.
bool isDigitGroup(const QString &s)
{
    return s.size() >= 4 && allAsciiDigits(s, 0, s.size());
}

// One or two digits, a decimal comma or point, two digits ("45,00").
bool isDecimalTail(const QString &s)
{
    // The separator must be third from the end: "45,00" gives 2 and "5.00" gives 1. Shorter texts
    // give a value below 1 and are refused before s[sep] is read.
    const int sep = s.size() - 3;
    if (sep < 1 || sep > 2)
        return false;
    return (s[sep] == QLatin1Char(',') || s[sep] == QLatin1Char('.')) && allAsciiDigits(s, 0, sep)
        && allAsciiDigits(s, sep + 1, s.size());
}

// First and last ink column, both inclusive, in page pixels.
struct GlyphRun {
    int first;
    int last;
};

// Runs of columns holding ink (below 160 of 255) across the box.
std::vector<GlyphRun> glyphRuns(const LumaView &page, const QRect &box)
{
    const int h = box.height();
    // Boxes up to 39 rows need one ink pixel per column, taller ones a twentieth of the height (3
    // for 60 rows), so specks do not bridge two digits.
    const int need = h <= 39 ? 1 : h / 20;
    std::vector<GlyphRun> runs;
    bool open = false;
    for (int x = box.left(); x <= box.right(); ++x) {
        int count = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            if (page.at(x, y) <= 5119)
                ++count;
        const bool ink = count >= need;
        if (ink && !open)
            runs.push_back({ x, x });
        else if (ink)
            runs.back().last = x;
        open = ink;
    }
    return runs;
}

} // namespace

bool joinedDecimal(const QImage &picture, const QString &leftText, QRect leftBox,
    const QString &rightText, QRect rightBox, double zoom)
{
    if (leftText.size() + rightText.size() > 24 || !isDigitGroup(leftText)
        || !isDecimalTail(rightText) || !leftBox.isValid() || !rightBox.isValid())
        return false;
    const int gap = rightBox.left() - leftBox.right() - 1;
    if (gap < 0)
        return false;
    const int overlap = std::min(leftBox.bottom(), rightBox.bottom())
        - std::max(leftBox.top(), rightBox.top()) + 1;
    // With both boxes 30 high, they must share at least 24 rows and stand at most 19 pixels apart.
    if (overlap < 0.8 * std::min(leftBox.height(), rightBox.height())
        || gap > 0.65 * std::max(leftBox.height(), rightBox.height()))
        return false;
    const LumaView page(picture);
    if (ruleBetweenAt(page, leftBox, rightBox, zoom))
        return false;
    const QRect both = leftBox.united(rightBox);
    // glyphRuns reads every pixel of the box unchecked against the picture, so the box must lie
    // inside it.
    if (!page.rect().contains(both))
        return false;
    const std::vector<GlyphRun> runs = glyphRuns(page, both);
    const QString joined = leftText + rightText;
    // Run k is taken as character k below, so the counts must match: "1234" and "56,00" need nine
    // runs. Touching digits or stray marks refuse the join.
    if (int(runs.size()) != joined.size())
        return false;
    const int split = leftText.size();
    int maxGap = 0;
    for (int k = 0; k + 1 < joined.size(); ++k) {
        // Leaves out the gap under test and the gaps beside the comma or point, which say nothing
        // about digit spacing.
        if (k + 1 == split || !joined[k].isDigit() || !joined[k + 1].isDigit())
            continue;
        maxGap = std::max(maxGap, runs[k + 1].first - runs[k].last - 1);
    }
    const int boundaryGap = runs[split].first - runs[split - 1].last - 1;
    // The slack is half a point, at least one pixel. At zoom 2 it is 1, so with a widest digit gap
    // of 4 a boundary gap of 5 joins and 6 does not.
    return maxGap + std::max(1, roundAway(zoom * 0.5)) >= boundaryGap;
}

namespace {

// How many rules a sequence of longest dark runs holds: a line whose run
// reaches `minRun` counts, and the two after it are passed over so that a
// rule three pixels thick counts once.
int countRules(const std::vector<int> &longest, int minRun)
{
    int rules = 0;
    for (size_t i = 0; i < longest.size(); ++i)
        if (longest[i] >= minRun) {
            ++rules;
            // Together with the loop's own step this passes over two entries: a hit at 10 resumes
            // at 13.
            i += 2;
        }
    return rules;
}

} // namespace

bool isTablePage(const QImage &picture)
{
    // Both run lengths asked for below are at least 80, so a smaller side could never hold one.
    if (picture.width() < 80 || picture.height() < 80)
        return false;
    const LumaView page(picture);
    const int w = page.width(), h = page.height();
    // One pass over the rows keeps both directions' longest runs.
    std::vector<int> rowLongest(size_t(h), 0), colLongest(size_t(w), 0), colRun(size_t(w), 0);
    for (int y = 0; y < h; ++y) {
        int run = 0, longest = 0;
        for (int x = 0; x < w; ++x) {
            if (page.at(x, y) <= 2943) {
                longest = std::max(longest, ++run);
                // colRun carries each column's current run from row to row, and a light pixel
                // resets it.
                colLongest[x] = std::max(colLongest[x], ++colRun[x]);
            } else {
                run = 0;
                colRun[x] = 0;
            }
        }
        rowLongest[y] = longest;
    }
    // A page 1000 wide needs runs of 320 pixels; the floor of 80 applies to narrow pictures.
    const int horizontal = countRules(rowLongest, std::max(80, roundAway(0.32 * w)));
    if (horizontal < 4)
        return false;
    // Vertical rules need only 8% of the height, so a table covering part of the page counts: 120
    // pixels on a page 1500 high.
    return countRules(colLongest, std::max(80, roundAway(0.08 * h))) >= 2;
}

} // namespace OcrRules
