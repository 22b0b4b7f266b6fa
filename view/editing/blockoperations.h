#pragma once
// Helpers of the block operations that the tests and other editing code
// share: the text a block puts on the clipboard, the order in which merged
// lines are read, and the pieces that splitting a block into words makes.

#include "text/textblock.h"

#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

// The block's text as copied: its text trimmed, or else its non-empty line
// texts joined by line feeds; empty for a picture block.
QString ocrBlockTextForClipboard(const TextBlock &block);

// Whether line `a` is read before line `b` on a page `pageHeight` points
// high (0: no page, the PDF y decides): top to bottom, and left to right
// where the tops lie within 3 points of each other.
bool mergedLineBefore(const TextBlock::Line &a, const TextBlock::Line &b, double pageHeight);

// A merge sort that stays inside the list and ends whatever `before`
// answers, also for comparisons that are not a strict order.
void sortLinesSafely(std::vector<TextBlock::Line> &lines,
    const std::function<bool(const TextBlock::Line &, const TextBlock::Line &)> &before);

// The text split at every run of white space, empty parts skipped.
QStringList splitWordsPreserveSimple(const QString &text);

// The rectangle (PDF points) of the block a word becomes: the word's box
// (or the line's when the word has none) widened by a margin and made at
// least as tall as the line and the type, centred on the line.
QRectF ungroupedWordBlockRect(const QRectF &word, const QRectF &line, double fontSize);
