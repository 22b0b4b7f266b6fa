#pragma once
// Re-measures the horizontal extent of recognised lines from the ink around
// them, so that a line's rectangle covers exactly its glyphs.

#include "text/textblock.h"

#include <QImage>
#include <vector>

namespace OcrPipeline {

// Moves each line's left and right edges to the ink runs the line stands on
// (bridging letter and word gaps, leaving out rules and solid bands); its
// vertical extent, words and text stay. A line keeps its rectangle when the
// ink gives no plausible width.
void refineOcrLineInkRects(
    std::vector<TextBlock::Line> &lines, const QImage &picture, double zoom, double pageHeight);

} // namespace OcrPipeline
