#pragma once
// Block plain text and editable paragraphs: joins the one-line blocks of a
// page's native text into paragraphs the user edits as a whole, and tells
// whether a block's text still matches the lines read from the page.

#include "text/textblock.h"

#include <QStringList>
#include <vector>

// The blocks in reading order (page, then top to bottom, then left to right),
// with lines that continue the last line of an earlier paragraph merged into
// it. Pictures, tables, rich-edited blocks and blocks without lines are kept
// as they are.
std::vector<TextBlock> editableParagraphs(std::vector<TextBlock> blocks);

// The block's lines as strings: the line texts while they still make up the
// block's text, else the block's text split at line feeds.
QStringList currentBlockLines(const TextBlock &block);

// True when the block has lines and its text no longer equals them joined.
bool blockPlainTextChanged(const TextBlock &block);
