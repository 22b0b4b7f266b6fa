#include "view/pagetextcache.h"

#include "pdf/pdfdocument.h"

#include <algorithm>

namespace {

// Pages whose text is kept: the one under the pointer and a few it just
// left, so moving between neighbouring pages reads nothing again.
constexpr size_t kCachedPageTexts = 4;

} // namespace

const std::vector<SelectableLine> &PageTextCache::lines(const PdfDocument &document, int page)
{
    const quint64 revision = document.revision().pages.value(page, 0);
    for (auto it = pages.begin(); it != pages.end(); ++it) {
        if (it->page == page && it->revision == revision) {
            std::rotate(it, it + 1, pages.end());
            return pages.back().lines;
        }
    }
    ++reads;
    PageText entry;
    entry.page = page;
    entry.revision = revision;
    entry.lines = selectableLines(document.extractText(page));
    sortSelectableLines(entry.lines);
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                    [page](const PageText &cached) { return cached.page == page; }),
        pages.end());
    if (pages.size() >= kCachedPageTexts)
        pages.erase(pages.begin());
    pages.push_back(std::move(entry));
    return pages.back().lines;
}
