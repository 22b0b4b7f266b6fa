#pragma once
// Rules the block layer, its painting and its commit share: whether a block
// counts as edited or moved, moving a block's inner geometry, and the one
// font size per style that a freshly loaded layer gets.

#include "text/textblock.h"

#include <QPointF>
#include <vector>

// A text block whose text, style or turn the user changed.
bool blockTextEdited(const TextBlock &block);

// A block the user moved or resized by more than half a point at any edge
// (never a block the user inserted).
bool blockMoved(const TextBlock &block);

// Moves every line and word rectangle of a text block by `delta`; the block
// rectangle itself is the caller's.
void translateTextBlockGeometry(TextBlock &block, const QPointF &delta);

// Lines of one style whose sizes lie close together get one common size
// (the run's upper median); every text block gets the median of its lines.
void normalizeEditableBlockFontSizes(std::vector<TextBlock> &blocks);
