#pragma once
// Puts back together amounts that recognition split at a digit-group gap
// ("1234" and "56,78" read as two words of one number).

#include "text/textblock.h"

#include <QImage>
#include <vector>

namespace OcrPipeline {

// Joins neighbouring words of every line when the page picture shows they
// are one number (OcrRules::joinedDecimal); joined lines and their blocks
// get their texts and rectangles rebuilt.
void joinNumericFragments(
    std::vector<TextBlock> &blocks, const QImage &picture, double zoom, double pageHeight);

} // namespace OcrPipeline
