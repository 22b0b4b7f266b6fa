/*
 * Merges neighbouring words in place wherever the picture test accepts the pair, rebuilding the
 * line after each join and the block once after all its lines.
 */
#include "ocr/ocrjoins.h"

#include "ocr/ocrfilters.h"
#include "ocr/ocrgeometry.h"
#include "ocr/ocrrules.h"

using namespace OcrGeometry;

namespace OcrPipeline {

void joinNumericFragments(
    std::vector<TextBlock> &blocks, const QImage &picture, double zoom, double pageHeight)
{
    for (TextBlock &block : blocks) {
        bool changed = false;
        for (TextBlock::Line &line : block.lines) {
            auto &words = line.words;
            size_t i = 1;
            while (i < words.size()) {
                // Both boxes are measured afresh on every pass, because a join widens the left
                // word's rectangle.
                const QRect leftBox
                    = imageCropForPdfRect(words[i - 1].rect, picture, zoom, pageHeight, 0);
                const QRect rightBox
                    = imageCropForPdfRect(words[i].rect, picture, zoom, pageHeight, 0);
                // Each pass either advances i or shortens the list, so the loop ends.
                if (!OcrRules::joinedDecimal(
                        picture, words[i - 1].text, leftBox, words[i].text, rightBox, zoom)) {
                    ++i;
                    continue;
                }
                // The joined word may join the next one too, so i stays.
                words[i - 1].text += words[i].text;
                words[i - 1].rect = words[i - 1].rect.united(words[i].rect);
                // The joined word is as certain as its weaker part: 90 and 70 give 70. Everything
                // needed from words[i] must be taken before the erase below.
                words[i - 1].confidence = std::min(words[i - 1].confidence, words[i].confidence);
                words.erase(words.begin() + long(i));
                rebuildLineFromWords(line);
                changed = true;
            }
        }
        if (changed)
            rebuildBlockFromLines(block);
    }
}

} // namespace OcrPipeline
