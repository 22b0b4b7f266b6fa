/*
 * Turns the recogniser's word list into input for two outputs. For the editable layout,
 * harvestEditableWords strips table rules, sorts words by confidence and then drops likely
 * signature scribble in a second step that needs to know every candidate's text line. For the
 * searchable layer, harvestSearchableLines keeps words of any confidence and grows one block per
 * line as it goes. Both rely on the recogniser's order and its line-start flags, and both convert
 * pixel boxes to page points only after the rules are removed.
 */
#include "ocr/ocrwords.h"

#include "ocr/ocrgeometry.h"
#include "ocr/ocrrules.h"

#include <set>

using namespace OcrGeometry;

namespace OcrPipeline {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

} // namespace

int meaningfulCharCount(const QString &text)
{
    int n = 0;
    for (QChar c : text)
        if (c.isLetterOrNumber())
            ++n;
    return n;
}

bool isLikelySignatureNoiseWord(
    const OcrWord &word, double pageHeight, bool sharesLineWithKeptWords)
{
    // Without a page height the position cannot be judged, so the word is kept.
    if (word.confidence >= 85 || pageHeight <= 0)
        return false;
    const QRectF &r = word.rect;
    // y grows upwards, so y plus height is the word's top edge. On a page 800 high, a word at y
    // 100 with height 12 lies 86 % down and is tested further; one at y 300 lies 61 % down and is
    // kept.
    if ((pageHeight - (r.y() + r.height())) / pageHeight < 0.7)
        return false;
    const QString s = word.text.trimmed();
    const int n = s.size();
    int letters = 0, upper = 0;
    bool letterOrDigit = false, asciiLetter = false, otherLetter = false;
    for (QChar c : s) {
        letterOrDigit = letterOrDigit || c.isLetterOrNumber();
        if (isAsciiLetter(c)) {
            ++letters;
            asciiLetter = true;
            if (c <= QLatin1Char('Z'))
                ++upper;
        } else if (c.isLetter()) {
            ++letters;
            otherLetter = true;
            if (c.category() == QChar::Letter_Uppercase)
                ++upper;
        }
    }
    // Marks without a letter or digit, such as "~-", are noise even beside kept words.
    if (s.isEmpty() || !letterOrDigit)
        return true;
    const double ratio = letters > 0 ? double(upper) / letters : 0.0;
    // Short words in capitals, such as "AB", go even when their line has kept words. A full stop
    // exempts a word from this test, and digits alone have a ratio of 0.
    if (n <= 4 && !s.contains(QLatin1Char('.')) && ratio > 0.8)
        return true;
    // A short word such as "the" survives here only through its neighbours. One with a non-ASCII
    // letter, or with digits alone, is kept.
    return n <= 4 && asciiLetter && !otherLetter && !sharesLineWithKeptWords;
}

HarvestedWords keepNonSignatureWords(
    const std::vector<WordCandidate> &candidates, double pageHeight)
{
    // The first pass judges each word as if it stood alone. Short doubtful words therefore cannot
    // vouch for each other: "the" and "of" alone on a low line are both dropped, but both stay if
    // a longer word there is kept.
    std::set<int> linesWithKeptWords;
    for (const WordCandidate &c : candidates)
        if (!isLikelySignatureNoiseWord(c.word, pageHeight, false))
            linesWithKeptWords.insert(c.textLine);
    HarvestedWords out;
    for (const WordCandidate &c : candidates) {
        if (isLikelySignatureNoiseWord(
                c.word, pageHeight, linesWithKeptWords.count(c.textLine) > 0))
            continue;
        out.words.push_back(c.word);
        out.textRects.push_back(c.word.rect);
    }
    return out;
}

bool isHarvestableWord(const OcrWord &word)
{
    return word.confidence >= 38 && !word.text.isEmpty() && word.rect.width() > 0
        && word.rect.height() > 1;
}

bool isUnsureWord(const OcrWord &word)
{
    return word.confidence < 38 && !word.text.isEmpty() && word.rect.width() > 0
        && word.rect.height() > 1;
}

QString withoutTableRules(
    const OcrRecognition::Word &word, const QImage &page, double zoom, QString text, QRect &box)
{
    // Without a complete symbol list the text could not be rebuilt faithfully from its symbols, so
    // it is left as it is.
    if (!text.contains(QLatin1Char('|')) || !word.symbolsComplete)
        return text;
    QString all, kept;
    QRect keptBox;
    bool ruleFound = false;
    for (const OcrRecognition::Symbol &symbol : word.symbols) {
        all += symbol.text;
        if (symbol.text == QLatin1String("|") && OcrRules::verticalRule(page, symbol.box, zoom)) {
            ruleFound = true;
        } else {
            kept += symbol.text;
            keptBox = keptBox.isValid() ? keptBox.united(symbol.box) : symbol.box;
        }
    }
    // The symbols must add up to exactly the given text, otherwise removing one could lose or
    // change other characters. The box is untouched on this path.
    if (!ruleFound || all.trimmed() != text)
        return text;
    // A word made up only of rules ends with empty text and an invalid box; both harvests then
    // leave it out.
    box = keptBox;
    return kept.trimmed();
}

HarvestedWords harvestEditableWords(const std::vector<OcrRecognition::Word> &words,
    const QImage &picture, double zoom, double pageHeight)
{
    std::vector<WordCandidate> candidates;
    std::vector<OcrWord> unsure;
    int textLine = -1;
    for (const OcrRecognition::Word &w : words) {
        // Counted before unusable words are skipped, so a line whose first word is empty still
        // gets its own number and its words are not credited to the line above.
        if (w.lineStart)
            ++textLine;
        if (w.empty || !w.hasText || !w.hasBox)
            continue;
        QRect box = w.box;
        const QString text = withoutTableRules(w, picture, zoom, w.text.trimmed(), box);
        // The box is converted after the rules are cut off, so the rectangle covers just the
        // symbols kept.
        const OcrWord word { text, pointsFromPixelBox(box, zoom, pageHeight), w.confidence };
        if (isHarvestableWord(word))
            candidates.push_back({ word, textLine });
        else if (isUnsureWord(word))
            unsure.push_back(word);
    }
    HarvestedWords harvest = keepNonSignatureWords(candidates, pageHeight);
    // Unsure words bypass the signature test. They are set here because keepNonSignatureWords
    // returns a fresh result without them.
    harvest.unsure = std::move(unsure);
    return harvest;
}

namespace {

// Builds a block with one empty, invisible line marked for font matching. The size of 10 is a
// placeholder: the caller adds a word at once and sets the size from the line's height.
TextBlock newSearchableBlock(int page)
{
    TextBlock block;
    block.page = page;
    block.fontFamily = QStringLiteral("Arial");
    block.fontSize = 10;
    block.color = Qt::black;
    block.fitToBox = true;
    TextBlock::Line line;
    line.fontFamily = block.fontFamily;
    line.fontSize = 10;
    line.color = Qt::black;
    line.invisible = true;
    line.matchFonts = true;
    block.lines.push_back(line);
    return block;
}

} // namespace

std::vector<TextBlock> harvestSearchableLines(const std::vector<OcrRecognition::Word> &words,
    const QImage &picture, double zoom, double pageHeight, int page)
{
    std::vector<TextBlock> blocks;
    bool newLine = true;
    QRect previous;
    for (size_t i = 0; i < words.size(); ++i) {
        const OcrRecognition::Word &w = words[i];
        bool kept = false;
        QString text;
        QRect box = w.box;
        if (!w.empty && w.hasText)
            text = w.text.trimmed();
        if (!text.isEmpty() && w.hasBox && box.isValid()) {
            text = withoutTableRules(w, picture, zoom, text, box);
            // Checked again because removing rules can leave neither text nor box.
            kept = !text.isEmpty() && box.isValid();
        }
        if (kept) {
            // The rule test looks between this word and the last kept one, so skipped words in
            // between do not hide a table border. The previous box may belong to an earlier line,
            // but then newLine has already decided.
            if (newLine || blocks.empty()
                || (previous.isValid() && OcrRules::ruleSeparates(picture, previous, box, zoom)))
                blocks.push_back(newSearchableBlock(page));
            TextBlock &block = blocks.back();
            TextBlock::Line &line = block.lines.back();
            const QRectF rect = pointsFromPixelBox(box, zoom, pageHeight);
            if (!line.text.isEmpty())
                line.text += QLatin1Char(' ');
            line.text += text;
            line.words.push_back({ text, rect, w.confidence });
            // The first word's rectangle replaces the empty one; later words extend it.
            line.rect
                = line.rect.width() <= 0 || line.rect.height() <= 0 ? rect : line.rect.united(rect);
            line.fontSize = float(std::max(line.rect.height(), 1.0));
            // Block and line are kept in step after each word, so the block is complete whenever
            // the line ends.
            block.text = line.text;
            block.rect = block.originalRect = line.rect;
            block.fontSize = line.fontSize;
            previous = box;
        }
        // A line whose first words were skipped still starts a new block
        // with its first kept word.
        const bool carry = newLine && !kept;
        // If words 0 and 1 share a line and word 0 is skipped, newLine stays true for word 1
        // instead of taking its false flag, which would append it to the block of the line before.
        if (!carry && i + 1 < words.size())
            newLine = words[i + 1].lineStart;
    }
    return blocks;
}

} // namespace OcrPipeline
