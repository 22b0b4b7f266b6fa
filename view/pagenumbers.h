#pragma once
// Where a page stands after the document's page list changed: its new index,
// or -1 for a page that is gone. The view and the thumbnail panel carry their
// per-page state over with these.

namespace PageNumbers {

inline int afterInsertion(int page, int at, int count)
{
    return page >= at ? page + count : page;
}

inline int afterRemoval(int page, int at, int count)
{
    if (page < at)
        return page;
    return page < at + count ? -1 : page - count;
}

inline int afterMove(int page, int from, int to)
{
    if (page == from)
        return to;
    if (from < to && page > from && page <= to)
        return page - 1;
    if (to < from && page >= to && page < from)
        return page + 1;
    return page;
}

} // namespace PageNumbers
