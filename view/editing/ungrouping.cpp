// Splitting selected blocks into one block per word, each where its word
// lies: recognised lines along their word boxes, other lines by sharing
// their width evenly among their words.

#include "view/editing/blockoperations.h"

#include "view/editing/blocklayer.h"
#include "view/pdfview.h"

#include <QRegularExpression>
#include <QWidget>
#include <algorithm>

namespace {

bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// A copy of `source` standing for one word, without group.
TextBlock wordPiece(const TextBlock &source, const QString &word, const QRectF &rect)
{
    TextBlock piece = source;
    piece.text = word;
    piece.rect = rect;
    piece.originalRect = rect;
    piece.lines.clear();
    piece.html.clear();
    piece.richEdited = false;
    return piece;
}

// `chars` are the page characters the word was read from: the piece stands
// for those alone, so deleting one word of a line leaves the others on the
// page. A word whose characters are not known stands for its place only.
TextBlock linePiece(const TextBlock &source, const TextBlock::Line &line, const QString &word,
    const QRectF &rect, const std::vector<int> &chars)
{
    TextBlock piece = wordPiece(source, word, rect);
    TextBlock::Line only = line;
    only.text = word;
    only.rect = rect;
    only.spans.clear();
    only.words.clear();
    only.sourceChars = chars;
    piece.lines.push_back(std::move(only));
    return piece;
}

// The pieces of one block, in line order and word order within a line;
// `whole` tells that the block had no words to split and is kept as it is.
std::vector<TextBlock> wordPieces(const TextBlock &block, bool *whole)
{
    std::vector<TextBlock> pieces;
    // A picture is never cut into copies of itself, whatever its text says.
    if (!block.isImage) {
        for (const TextBlock::Line &line : block.lines) {
            if (!line.words.empty()) {
                for (const TextBlock::Line::Word &word : line.words) {
                    if (word.text.trimmed().isEmpty())
                        continue;
                    pieces.push_back(linePiece(block, line, word.text,
                        ungroupedWordBlockRect(word.rect, line.rect, line.fontSize),
                        word.sourceChars));
                }
                continue;
            }
            const QStringList words = splitWordsPreserveSimple(line.text);
            const double n = words.size();
            const double w = line.rect.width();
            for (int j = 0; j < words.size(); ++j) {
                const QRectF estimate(
                    line.rect.x() + j * w / n, line.rect.y(), w / n, line.rect.height());
                pieces.push_back(linePiece(block, line, words[j],
                    ungroupedWordBlockRect(estimate, line.rect, line.fontSize), {}));
            }
        }
        if (pieces.empty()) {
            const QStringList words = splitWordsPreserveSimple(block.text);
            if (words.size() >= 2) {
                const double n = words.size();
                const QRectF &r = block.rect;
                for (int j = 0; j < words.size(); ++j) {
                    const QRectF estimate(
                        r.x() + j * r.width() / n, r.y(), r.width() / n, r.height());
                    pieces.push_back(wordPiece(
                        block, words[j], ungroupedWordBlockRect(estimate, r, block.fontSize)));
                }
            }
        }
    }
    *whole = pieces.empty();
    if (pieces.empty()) {
        TextBlock kept = block;
        kept.html.clear();
        kept.richEdited = false;
        pieces.push_back(std::move(kept));
    }
    return pieces;
}

} // namespace

QStringList splitWordsPreserveSimple(const QString &text)
{
    static const QRegularExpression space(QStringLiteral("\\s+"));
    return text.split(space, Qt::SkipEmptyParts);
}

QRectF ungroupedWordBlockRect(const QRectF &word, const QRectF &line, double fontSize)
{
    QRectF box;
    if (positive(word))
        box = word;
    else if (positive(line))
        box = line;
    else
        return line;
    const double height = std::max({ 1.18 * fontSize, 7.0, line.height(), box.height() });
    const double centre
        = positive(line) ? line.y() + line.height() / 2 : box.y() + box.height() / 2;
    const double margin = std::max(0.1 * fontSize, 0.8);
    return QRectF(box.x() - margin, centre - height / 2, box.width() + 2 * margin, height)
        .normalized();
}

void PdfView::ungroupSelectedOcrBlocksToWords()
{
    if (selectedOcrBlocks.isEmpty())
        return;
    pushUndoSnapshot(QStringLiteral("Расгруппировка блоков"), true); // i18n-ignore: undo label
    deactivateOcrBlock();

    std::vector<TextBlock> blocks;
    std::vector<int> groups;
    blocks.reserve(ocrBlocks.size());
    for (int i = 0; i < int(ocrBlocks.size()); ++i) {
        const TextBlock &block = ocrBlocks[size_t(i)];
        if (!selectedOcrBlocks.contains(i)) {
            blocks.push_back(block);
            groups.push_back(i < int(ocrGroupIds.size()) ? ocrGroupIds[size_t(i)] : 0);
            continue;
        }
        bool whole = false;
        std::vector<TextBlock> pieces = wordPieces(block, &whole);
        // A source whose edit lives only in the layer (moved, turned,
        // retyped) is removed from its first place and its words written
        // anew; otherwise the commit would see unchanged words and keep the
        // page as it was, losing the edit.
        if (!whole && (blockMoved(block) || blockTextEdited(block))) {
            if (positive(block.originalRect))
                deletedOcrBlocks.push_back(block);
            for (TextBlock &piece : pieces)
                piece.edited = true;
        }
        for (TextBlock &piece : pieces) {
            blocks.push_back(std::move(piece));
            groups.push_back(0);
        }
    }
    ocrBlocks = std::move(blocks);
    ocrGroupIds = std::move(groups);
    selectedOcrBlocks.clear();
    pressedOcrBlock = -1;
    markOcrBlocksDirty();
    viewport()->update();
}
