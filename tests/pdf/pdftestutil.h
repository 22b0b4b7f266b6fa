#pragma once
// Shared by the tests of writing into pages: finding a page's own text line.

#include "pdf/pdfdocument.h"

namespace pdftest {

// The first text block of the first page that contains `text`; an empty
// block when there is none.
inline TextBlock nativeLine(PdfDocument &doc, const QString &text)
{
    for (const TextBlock &b : doc.extractText(0))
        if (b.text.contains(text))
            return b;
    return {};
}

} // namespace pdftest
