/*
 * Filters and ranks the words of a line, counts repeated texts, checks crop sizes and votes on a
 * style. The functions share no state and only read their arguments. styleCandidates returns
 * pointers into the line it was given, so that line's words must stay in place while the result is
 * in use.
 */
#include "ocr/ocrfontcandidates.h"

#include <QChar>
#include <algorithm>

namespace OcrPipeline {

namespace {

constexpr float kMinConfidence = 60;
constexpr int kMinCharacters = 4;
constexpr int kMinLetters = 3;
constexpr int kMinCropPixels = 8;

bool sameStyle(const FontMatcher::Result &a, const FontMatcher::Result &b)
{
    return a.family == b.family && a.bold == b.bold && a.italic == b.italic;
}

} // namespace

bool isStyleLetter(char32_t c)
{
    if (c < 128)
        return (c >= U'A' && c <= U'Z') || (c >= U'a' && c <= U'z');
    return QChar::isLetter(c);
}

std::vector<const TextBlock::Line::Word *> styleCandidates(const TextBlock::Line &line)
{
    std::vector<const TextBlock::Line::Word *> words;
    for (const TextBlock::Line::Word &word : line.words) {
        // The negated comparison also drops a confidence that is not a number, which would upset
        // the ordering the sort below relies on.
        if (!(word.confidence >= kMinConfidence))
            continue;
        // Lengths are counted in code points, so a character that takes two QChar units counts
        // once.
        const QList<uint> characters = word.text.toUcs4();
        if (characters.size() < kMinCharacters)
            continue;
        const auto letters = std::count_if(
            characters.begin(), characters.end(), [](uint c) { return isStyleLetter(c); });
        if (letters >= kMinLetters)
            words.push_back(&word);
    }
    std::stable_sort(words.begin(), words.end(),
        [](const auto *a, const auto *b) { return a->confidence > b->confidence; });
    if (words.size() > size_t(kMaxStyleCandidates))
        words.resize(kMaxStyleCandidates);
    return words;
}

QHash<QString, int> styleTextFrequencies(const std::vector<TextBlock> &blocks)
{
    QHash<QString, int> counts;
    for (const TextBlock &block : blocks) {
        for (const TextBlock::Line &line : block.lines) {
            const QString lineText = line.text.trimmed();
            ++counts[lineText];
            for (const TextBlock::Line::Word &word : line.words) {
                const QString wordText = word.text.trimmed();
                if (wordText != lineText)
                    ++counts[wordText];
            }
        }
    }
    return counts;
}

bool usableStyleCrop(const QRect &crop)
{
    return !crop.isEmpty() && crop.width() >= kMinCropPixels && crop.height() >= kMinCropPixels;
}

// Each result is credited with the scores of all results of its style, its own included. Scores of
// 0.5 for style A and 0.4 and 0.3 for style B give B 0.7 against 0.5; the answer is the index of
// the 0.4 result, the stronger of the two.
int voteStyle(const std::vector<FontMatcher::Result> &results)
{
    int best = -1;
    double bestSum = -1;
    for (size_t i = 0; i < results.size(); ++i) {
        double sum = 0;
        for (const FontMatcher::Result &other : results) {
            if (sameStyle(results[i], other))
                sum += std::max(double(other.score), 0.0);
        }
        // A sum is never negative, so it cannot equal the starting -1, and results[best] is not
        // read while best is still -1.
        if (sum > bestSum || (sum == bestSum && results[i].score > results[size_t(best)].score)) {
            best = int(i);
            bestSum = sum;
        }
    }
    return best;
}

} // namespace OcrPipeline
