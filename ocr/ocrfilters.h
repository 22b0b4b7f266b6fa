#pragma once
// Clean-up of recognised text blocks: words and short blocks drawn on
// pictures, short blocks repeated inside a longer one, and the rebuilding
// of a line's or block's text and rectangle after parts were removed.

#include "text/textblock.h"

#include <vector>

namespace OcrPipeline {

// Removes unreliable words (three letters and digits at most, or a
// confidence below 62) that lie more than 18 % on a picture block, then the
// lines and text blocks left without text.
void removeImageNoiseWords(std::vector<TextBlock> &blocks, const std::vector<TextBlock> &pictures);

// Removes short text blocks lying on a picture: up to three letters and
// digits when more than 12 % of the block overlaps, up to eight when more
// than 55 % does.
void removeImageNoiseText(std::vector<TextBlock> &blocks, const std::vector<TextBlock> &pictures);

// Removes blocks of 3 to 18 characters whose text repeats, ignoring case,
// inside a longer block that covers them on the same line.
void removeDuplicateFragments(std::vector<TextBlock> &blocks);

// The line's text from its words (trimmed, joined by one space) and its
// rectangle from theirs (kept when they have none).
void rebuildLineFromWords(TextBlock::Line &line);

// The block's text from its lines (trimmed, joined by new lines) and both
// its rectangles from theirs (kept when they have none).
void rebuildBlockFromLines(TextBlock &block);

} // namespace OcrPipeline
