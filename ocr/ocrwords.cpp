#include "ocr/ocrwords.h"

#include "ocr/ocrgeometry.h"
#include "ocr/ocrrules.h"

#include <memory>
#include <set>
#include <tesseract/resultiterator.h>

using namespace OcrGeometry;

namespace OcrPipeline {

namespace {

bool isAsciiLetter(QChar c)
{
    return (c >= QLatin1Char('A') && c <= QLatin1Char('Z'))
        || (c >= QLatin1Char('a') && c <= QLatin1Char('z'));
}

// The library's text of the iterator's element, freed on every path.
QString elementText(
    const tesseract::ResultIterator &it, tesseract::PageIteratorLevel level, bool *present)
{
    std::unique_ptr<char[]> raw(it.GetUTF8Text(level));
    *present = raw != nullptr;
    return raw ? QString::fromUtf8(raw.get()) : QString();
}

// The element's inclusive pixel box; false when the library has none.
bool elementBox(const tesseract::ResultIterator &it, tesseract::PageIteratorLevel level, QRect *box)
{
    int l = 0, t = 0, r = 0, b = 0;
    if (!it.BoundingBox(level, &l, &t, &r, &b))
        return false;
    *box = QRect(QPoint(l, t), QPoint(r - 1, b - 1));
    return true;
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
    if (word.confidence >= 85 || pageHeight <= 0)
        return false;
    const QRectF &r = word.rect;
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
    if (s.isEmpty() || !letterOrDigit)
        return true;
    const double ratio = letters > 0 ? double(upper) / letters : 0.0;
    if (n <= 4 && !s.contains(QLatin1Char('.')) && ratio > 0.8)
        return true;
    return n <= 4 && asciiLetter && !otherLetter && !sharesLineWithKeptWords;
}

HarvestedWords keepNonSignatureWords(
    const std::vector<WordCandidate> &candidates, double pageHeight)
{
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

QString withoutTableRules(const tesseract::ResultIterator &word, const QImage &page, double zoom,
    QString text, QRect &box)
{
    if (!text.contains(QLatin1Char('|')))
        return text;
    tesseract::ResultIterator symbol(word);
    QString all, kept;
    QRect keptBox;
    bool ruleFound = false;
    for (;;) {
        bool present = false;
        const QString s = elementText(symbol, tesseract::RIL_SYMBOL, &present);
        QRect symbolBox;
        if (!present || !elementBox(symbol, tesseract::RIL_SYMBOL, &symbolBox))
            return text;
        all += s;
        if (s == QLatin1String("|") && OcrRules::verticalRule(page, symbolBox, zoom)) {
            ruleFound = true;
        } else {
            kept += s;
            keptBox = keptBox.isValid() ? keptBox.united(symbolBox) : symbolBox;
        }
        if (symbol.IsAtFinalElement(tesseract::RIL_WORD, tesseract::RIL_SYMBOL)
            || !symbol.Next(tesseract::RIL_SYMBOL) || symbol.IsAtBeginningOf(tesseract::RIL_WORD))
            break;
    }
    if (!ruleFound || all.trimmed() != text)
        return text;
    box = keptBox;
    return kept.trimmed();
}

HarvestedWords harvestEditableWords(
    tesseract::ResultIterator *it, const QImage &picture, double zoom, double pageHeight)
{
    if (!it)
        return {};
    std::vector<WordCandidate> candidates;
    std::vector<OcrWord> unsure;
    int textLine = -1;
    it->Begin();
    do {
        if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE))
            ++textLine;
        if (it->Empty(tesseract::RIL_WORD))
            continue;
        const float confidence = it->Confidence(tesseract::RIL_WORD);
        bool present = false;
        QString text = elementText(*it, tesseract::RIL_WORD, &present).trimmed();
        QRect box;
        if (!present || !elementBox(*it, tesseract::RIL_WORD, &box))
            continue;
        text = withoutTableRules(*it, picture, zoom, text, box);
        const OcrWord word { text, pointsFromPixelBox(box, zoom, pageHeight), confidence };
        if (isHarvestableWord(word))
            candidates.push_back({ word, textLine });
        else if (isUnsureWord(word))
            unsure.push_back(word);
    } while (it->Next(tesseract::RIL_WORD));
    HarvestedWords harvest = keepNonSignatureWords(candidates, pageHeight);
    harvest.unsure = std::move(unsure);
    return harvest;
}

namespace {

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

std::vector<TextBlock> harvestSearchableLines(
    tesseract::ResultIterator *it, const QImage &picture, double zoom, double pageHeight, int page)
{
    std::vector<TextBlock> blocks;
    if (!it)
        return blocks;
    bool newLine = true;
    QRect previous;
    it->Begin();
    for (;;) {
        bool kept = false;
        bool present = false;
        QString text;
        QRect box;
        if (!it->Empty(tesseract::RIL_WORD))
            text = elementText(*it, tesseract::RIL_WORD, &present).trimmed();
        if (!text.isEmpty() && elementBox(*it, tesseract::RIL_WORD, &box) && box.isValid()) {
            text = withoutTableRules(*it, picture, zoom, text, box);
            kept = !text.isEmpty() && box.isValid();
        }
        if (kept) {
            if (newLine || blocks.empty()
                || (previous.isValid() && OcrRules::ruleSeparates(picture, previous, box, zoom)))
                blocks.push_back(newSearchableBlock(page));
            TextBlock &block = blocks.back();
            TextBlock::Line &line = block.lines.back();
            const QRectF rect = pointsFromPixelBox(box, zoom, pageHeight);
            if (!line.text.isEmpty())
                line.text += QLatin1Char(' ');
            line.text += text;
            line.words.push_back({ text, rect, it->Confidence(tesseract::RIL_WORD) });
            line.rect
                = line.rect.width() <= 0 || line.rect.height() <= 0 ? rect : line.rect.united(rect);
            line.fontSize = float(std::max(line.rect.height(), 1.0));
            block.text = line.text;
            block.rect = block.originalRect = line.rect;
            block.fontSize = line.fontSize;
            previous = box;
        }
        // A line whose first words were skipped still starts a new block
        // with its first kept word.
        const bool carry = newLine && !kept;
        if (!it->Next(tesseract::RIL_WORD))
            break;
        if (!carry)
            newLine = it->IsAtBeginningOf(tesseract::RIL_TEXTLINE);
    }
    return blocks;
}

} // namespace OcrPipeline
