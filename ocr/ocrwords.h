#pragma once
// Reading the words the recogniser listed: the word harvest of the
// editable layout, the one-block-per-line harvest of a searchable layer,
// table rules mistaken for '|', and the signature-scribble noise test.

#include "ocr/ocrrecognizer.h"
#include "text/textblock.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <vector>

namespace OcrPipeline {

// One harvested word: trimmed text without table rules, its box in page
// points, the recognition confidence 0..100.
struct OcrWord {
    QString text;
    QRectF rect;
    float confidence = 0;
};

// The words kept for the layout and, in the same order, their rectangles
// (the text the picture-region search leaves out).
struct HarvestedWords {
    std::vector<OcrWord> words;
    std::vector<QRectF> textRects;
    // Words left out only for their confidence (below 38): their ink may
    // become a picture block, which keeps them as invisible text.
    std::vector<OcrWord> unsure;
};

// A word that passed the confidence and size tests, with the number of the
// recognised text line it stands on.
struct WordCandidate {
    OcrWord word;
    int textLine = 0;
};

// The letters and digits of a text, counted in UTF-16 code units.
int meaningfulCharCount(const QString &text);

// Whether a recognised word is worth keeping at all: confidence 38 or
// more, some text, some width and more than one point of height.
bool isHarvestableWord(const OcrWord &word);

// Whether a word left out of the layout was left out for its confidence
// alone (it has text, width and more than one point of height).
bool isUnsureWord(const OcrWord &word);

// Low-confidence short words near the bottom of the page, where signatures
// and stamps sit. A short Latin word is only noise when it does not stand
// on a text line with words kept in their own right
// (`sharesLineWithKeptWords`): ordinary English ("the", "and") is read with
// middling confidence too.
bool isLikelySignatureNoiseWord(
    const OcrWord &word, double pageHeight, bool sharesLineWithKeptWords = false);

// The candidates that are not signature noise, with their rectangles.
HarvestedWords keepNonSignatureWords(
    const std::vector<WordCandidate> &candidates, double pageHeight);

// The word's text without the '|' symbols that lie on vertical rules of the
// page; `box` (inclusive pixels) shrinks to the symbols kept. Text and box
// stay as they are unless a rule was found.
QString withoutTableRules(
    const OcrRecognition::Word &word, const QImage &page, double zoom, QString text, QRect &box);

// The words of a recognised page for the editable layout, in the
// recogniser's order.
HarvestedWords harvestEditableWords(const std::vector<OcrRecognition::Word> &words,
    const QImage &picture, double zoom, double pageHeight);

// One block of one line per recognised text line, cut where a vertical
// table rule separates two words, for an invisible text layer.
std::vector<TextBlock> harvestSearchableLines(const std::vector<OcrRecognition::Word> &words,
    const QImage &picture, double zoom, double pageHeight, int page);

} // namespace OcrPipeline
