#pragma once
// Groups the text lines of a page into editable blocks: paragraphs on an
// ordinary page, runs of lines inside one column on a table page.

#include "text/textblock.h"

#include <vector>

namespace OcrPipeline {

// Paragraph blocks: lines under one another that overlap or align and
// follow at a line-like distance, in reading order.
std::vector<TextBlock> groupOcrLines(
    std::vector<TextBlock::Line> lines, int page, double pageHeight);

// Whether `line` may extend the column run `block` on a table page of
// `pageWidth` points: below its last line, not in that line's row, not a
// wide numbered paragraph line, and aligned with the column.
bool canAttachTableColumnLine(
    const TextBlock &block, const TextBlock::Line &line, double pageWidth, double pageHeight);

// Column-run blocks of a table page, in the order they were started; lines
// side by side in one row never share a block.
std::vector<TextBlock> groupTableColumnRuns(
    std::vector<TextBlock::Line> lines, int page, double pageWidth, double pageHeight);

// A block of the given lines, sorted top to bottom, with its text,
// rectangles and the style of its representative line.
TextBlock blockFromOcrLines(std::vector<TextBlock::Line> lines, int page, double pageHeight);

// The line whose style stands for the block: the most letters and digits,
// then the widest; null when no line has any letter or digit.
const TextBlock::Line *representativeStyleLine(const TextBlock &block);

// Copies the representative line's family, size, colour and style into the
// block; nothing when there is no such line.
void applyRepresentativeStyle(TextBlock &block);

} // namespace OcrPipeline
