#pragma once
// A stable sort that stays safe whatever its relation answers. Reading-order
// relations (columns, shared lines, tops) are not strict weak orders for
// every layout: three blocks can rank in a circle, and the standard sorts
// may then run past the ends of the range. This bottom-up merge sort only
// ever compares two elements it holds and copies between two buffers of the
// range's size, so it always ends after O(n log n) comparisons and stays in
// bounds; for a proper strict weak order it gives exactly what
// std::stable_sort gives.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

template <class T, class Less> void safeStableSort(std::vector<T> &items, Less less)
{
    const std::size_t n = items.size();
    if (n < 2)
        return;
    std::vector<T> buffer(n);
    std::vector<T> *from = &items;
    std::vector<T> *to = &buffer;
    for (std::size_t width = 1; width < n; width *= 2) {
        for (std::size_t lo = 0; lo < n; lo += 2 * width) {
            const std::size_t mid = std::min(lo + width, n);
            const std::size_t hi = std::min(lo + 2 * width, n);
            std::size_t a = lo, b = mid, out = lo;
            while (a < mid && b < hi) {
                // Take from the right run only when it is strictly first:
                // equal elements keep their order.
                if (less((*from)[b], (*from)[a]))
                    (*to)[out++] = std::move((*from)[b++]);
                else
                    (*to)[out++] = std::move((*from)[a++]);
            }
            while (a < mid)
                (*to)[out++] = std::move((*from)[a++]);
            while (b < hi)
                (*to)[out++] = std::move((*from)[b++]);
        }
        std::swap(from, to);
    }
    if (from != &items)
        items = std::move(*from);
}
