/*
 * Recognised text is checked against the picture blocks and against other text blocks, and
 * doubtful parts are removed. Words go first, then whole blocks are judged by length and overlap.
 * Whatever loses a part is rebuilt from the inside out, lines from their words and then blocks
 * from their lines, so text and rectangles keep matching what remains. Picture blocks themselves
 * are never removed.
 */
#include "ocr/ocrfilters.h"

#include "ocr/ocrwords.h"

#include <QStringList>
#include <algorithm>

namespace OcrPipeline {

namespace {

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// The share of `r` that some picture covers, the largest over the pictures.
double pictureOverlapShare(const QRectF &r, const std::vector<TextBlock> &pictures)
{
    // Shares are not added up: a word 10 % on each of two pictures counts as 10 %. The divisor is
    // at least 1 square point, so a speck of 0.5 fully covered counts as 50 %.
    double best = 0;
    for (const TextBlock &p : pictures) {
        const QRectF common = r.intersected(p.rect);
        if (!hasArea(common))
            continue;
        best = std::max(
            best, common.width() * common.height() / std::max(r.width() * r.height(), 1.0));
    }
    return best;
}

template <class T, class Pred> void eraseIf(std::vector<T> &items, Pred pred)
{
    items.erase(std::remove_if(items.begin(), items.end(), pred), items.end());
}

} // namespace

void removeImageNoiseWords(std::vector<TextBlock> &blocks, const std::vector<TextBlock> &pictures)
{
    if (pictures.empty())
        return;
    for (TextBlock &block : blocks) {
        if (block.isImage || block.lines.empty())
            continue;
        bool changed = false;
        for (TextBlock::Line &line : block.lines) {
            const size_t before = line.words.size();
            eraseIf(line.words, [&](const TextBlock::Line::Word &w) {
                // A word without area cannot be placed and stays. On a picture, "Sale" stays at
                // confidence 80 and goes at 61, while "No" goes at any confidence.
                return hasArea(w.rect) && pictureOverlapShare(w.rect, pictures) > 0.18
                    && (meaningfulCharCount(w.text) <= 3 || w.confidence < 62);
            });
            if (line.words.size() != before) {
                rebuildLineFromWords(line);
                changed = true;
            }
        }
        // Untouched blocks are not rebuilt, so their text and rectangles stay as they were.
        // Emptied lines go first, to leave none behind in the block.
        if (changed) {
            eraseIf(
                block.lines, [](const TextBlock::Line &l) { return l.text.trimmed().isEmpty(); });
            rebuildBlockFromLines(block);
        }
    }
    // This covers all text blocks, so those that were blank from the start go too.
    eraseIf(blocks, [](const TextBlock &b) { return !b.isImage && b.text.trimmed().isEmpty(); });
}

void removeImageNoiseText(std::vector<TextBlock> &blocks, const std::vector<TextBlock> &pictures)
{
    eraseIf(blocks, [&](const TextBlock &b) {
        if (b.isImage || !hasArea(b.rect))
            return false;
        const int meaningful = meaningfulCharCount(b.text);
        if (meaningful > 8)
            return false;
        const double share = pictureOverlapShare(b.rect, pictures);
        // The less text, the less overlap is needed. At 20 % overlap, a block of 3 characters goes
        // and one of 6 stays; at 60 % both go.
        return meaningful <= 3 ? share > 0.12 : share > 0.55;
    });
}

void removeDuplicateFragments(std::vector<TextBlock> &blocks)
{
    // Blocks are only marked at first, since each must stay in place to be compared with the
    // others; the survivors are moved out afterwards.
    std::vector<bool> marked(blocks.size(), false);
    for (size_t i = 0; i < blocks.size(); ++i) {
        const TextBlock &a = blocks[i];
        const QString at = a.text.trimmed();
        if (a.isImage || !hasArea(a.rect) || at.size() < 3 || at.size() > 18)
            continue;
        for (size_t j = 0; j < blocks.size() && !marked[i]; ++j) {
            const TextBlock &b = blocks[j];
            const QString bt = b.text.trimmed();
            // The other text must be strictly longer, so two identical blocks never remove each
            // other. The margin of 1.5 points allows for slightly misplaced boxes.
            if (j == i || b.isImage || !hasArea(b.rect) || bt.size() <= at.size()
                || !bt.contains(at, Qt::CaseInsensitive)
                || !b.rect.adjusted(-1.5, -1.5, 1.5, 1.5).contains(a.rect.center()))
                continue;
            // The shared height is measured against the lower of the two blocks: 6 points shared
            // by heights 10 and 12 give 0.6, enough to mark the fragment.
            const double overlap
                = std::min(a.rect.bottom(), b.rect.bottom()) - std::max(a.rect.top(), b.rect.top());
            marked[i] = overlap / std::max(std::min(a.rect.height(), b.rect.height()), 1.0) > 0.55;
        }
    }
    std::vector<TextBlock> kept;
    kept.reserve(blocks.size());
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!marked[i])
            kept.push_back(std::move(blocks[i]));
    blocks = std::move(kept);
}

void rebuildLineFromWords(TextBlock::Line &line)
{
    QStringList texts;
    QRectF united;
    for (const TextBlock::Line::Word &w : line.words) {
        const QString t = w.text.trimmed();
        if (t.isEmpty())
            continue;
        texts << t;
        // A null rectangle means nothing was collected yet, so the first word's rectangle is taken
        // as it is.
        united = united.isNull() ? w.rect : united.united(w.rect);
    }
    line.text = texts.join(QLatin1Char(' '));
    // With no words left the text becomes empty but the old rectangle stays; removeImageNoiseWords
    // relies on the empty text to drop the line.
    if (!united.isNull())
        line.rect = united;
}

// Blank lines add neither text nor area here, but they stay in `block.lines`; a caller that wants
// them gone must erase them.
void rebuildBlockFromLines(TextBlock &block)
{
    QStringList texts;
    QRectF united;
    for (const TextBlock::Line &l : block.lines) {
        const QString t = l.text.trimmed();
        if (t.isEmpty())
            continue;
        texts << t;
        united = united.isNull() ? l.rect : united.united(l.rect);
    }
    block.text = texts.join(QLatin1Char('\n'));
    if (!united.isNull())
        block.rect = block.originalRect = united;
}

} // namespace OcrPipeline
