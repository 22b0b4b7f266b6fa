#pragma once
// Turns the harvested words of a page into text lines: rows by vertical
// position, top to bottom and left to right, cut where a gap is too wide
// for one line or a table rule stands between two words.

#include "ocr/ocrwords.h"

#include <QImage>
#include <vector>

namespace OcrPipeline {

// One row of words while rows are formed.
struct WordRow {
    std::vector<OcrWord> words;
    QRectF rect;
    double meanHeight = 0;
};

// Appends a copy of the word, widens the row and updates its mean height.
void addWordToRow(WordRow &row, const OcrWord &word);

// The words gathered into rows, rows from the top of the page down and the
// words of each row from left to right.
std::vector<WordRow> groupWordsIntoRows(std::vector<OcrWord> words, double pageHeight);

// The widest gap between two words of one line for a row: generous in the
// middle band of the page, tight near its top and bottom edges.
double lineGapLimit(const WordRow &row, double pageWidth, double pageHeight);

// One line from a run of words given left to right, with its estimated
// font size.
TextBlock::Line makeLineFromWords(const std::vector<OcrWord> &words);

// The lines of a page from its words; `pageWidth` and `pageHeight` in
// points, `pageImage` the picture the words were recognised on at `zoom`
// pixels per point (for the table-rule test).
std::vector<TextBlock::Line> buildLinesFromWords(std::vector<OcrWord> words, double pageWidth,
    double pageHeight, const QImage &pageImage, double zoom);

} // namespace OcrPipeline
