#pragma once
// The choices behind giving recognised lines the look of the scan: which
// words of a line are worth matching against rendered fonts, which texts
// repeat on the page (their renderings are worth caching), whether a crop
// is large enough to judge, and which of a line's match results wins.

#include "text/fontmatcher.h"
#include "text/textblock.h"

#include <QHash>
#include <QRect>
#include <QString>
#include <vector>

namespace OcrPipeline {

// How many of a line's best words are matched at most.
inline constexpr int kMaxStyleCandidates = 3;

// Letters as the candidate rule counts them: A-Z and a-z below code point
// 128; above it whatever Unicode says. Digits and signs never count.
bool isStyleLetter(char32_t c);

// The words of a line worth matching: confidence 60 or more, at least four
// characters of which at least three letters; the best three by
// confidence, line order kept among equals.
std::vector<const TextBlock::Line::Word *> styleCandidates(const TextBlock::Line &line);

// How often each trimmed line text and word text occurs over all lines of
// all blocks (a word equal to its own line text is not counted twice).
QHash<QString, int> styleTextFrequencies(const std::vector<TextBlock> &blocks);

// Whether an inclusive pixel box is large enough to match: at least 8
// pixels wide and high.
bool usableStyleCrop(const QRect &crop);

// The winner among a line's results: the result whose style (family, bold
// and italic) gathers the largest sum of non-negative scores; equal sums go
// to the higher own score, then to the earlier result. -1 when empty.
int voteStyle(const std::vector<FontMatcher::Result> &results);

} // namespace OcrPipeline
