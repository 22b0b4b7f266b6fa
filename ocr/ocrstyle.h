#pragma once
// Cuts blocks whose lines change style (a bold heading over its paragraph,
// a caption in a smaller size) into runs of one style each, and evens out
// each run's font size and line pitch.

#include "text/textblock.h"

#include <QString>
#include <vector>

namespace OcrPipeline {

// The share of upper-case letters among the letters of a text, 0 without letters.
double uppercaseRatio(const QString &text);

// Whether `next` continues the style of `previous`: same bold and italic,
// same family (or none), a similar size, or both bold headings in capitals.
bool sameLineStyle(const TextBlock::Line &previous, const TextBlock::Line &next);

// Evens out a run (one size, an even pitch from three lines on), gives it
// its text, rectangles and representative style and appends it to `out`;
// a run without text or extent is dropped.
void finishStyleRunBlock(std::vector<TextBlock> &out, TextBlock run);

// Picture blocks and blocks of one line pass; every other block becomes
// its style runs in line order, in place of the block.
std::vector<TextBlock> splitBlocksByLineStyle(std::vector<TextBlock> blocks);

} // namespace OcrPipeline
