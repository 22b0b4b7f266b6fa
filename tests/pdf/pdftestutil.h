#pragma once
// Shared by the pdf tests: finding a page's own text line, search options.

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

// Search options in one call.
inline PdfDocument::FindOptions findOptions(bool caseSensitive, bool wholeWord, bool regex)
{
    PdfDocument::FindOptions o;
    o.caseSensitive = caseSensitive;
    o.wholeWord = wholeWord;
    o.useRegex = regex;
    return o;
}

} // namespace pdftest
