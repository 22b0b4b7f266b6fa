#pragma once
// The selectable lines of the last few pages the pointer visited, in reading
// order, each read from the document once per revision of its page: hover
// asks on every pointer move.

#include "view/selectablelines.h"

#include <QtGlobal>
#include <vector>

class PdfDocument;

class PageTextCache
{
public:
    // The lines of `page` of `document` (a page in range), read when this
    // revision of the page is not kept yet.
    const std::vector<SelectableLine> &lines(const PdfDocument &document, int page);
    void clear() { pages.clear(); }
    // How many times a page's text was read from a document.
    quint64 extractions() const { return reads; }

private:
    struct PageText {
        int page = -1;
        quint64 revision = 0;
        std::vector<SelectableLine> lines;
    };
    std::vector<PageText> pages; // least recently used first
    quint64 reads = 0;
};
