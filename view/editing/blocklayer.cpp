// The editable block layer of the view: loading a page's blocks, reading
// them back with the open editor's text, dropping them, and the one step
// with which every change of the layer ends.

#include "view/editing/blocklayer.h"

#include "view/editing/editordocument.h"
#include "view/editing/linefonts.h"
#include "view/pdfview.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace {

// False for the empty original rectangle that inserted blocks carry, which is how the functions
// below tell them from blocks with a place on the page.
bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

// A size sample of one line: the larger of its font size and 98 % of its
// box height (when the box is more than a point high).
float sizeValue(const TextBlock::Line &line)
{
    // A 10-point font in a box 14 points high gives 13.72; in a box 10 points high the font size
    // wins with 10.
    double value = line.fontSize;
    if (line.rect.height() > 1)
        value = std::max(value, 0.98 * line.rect.height());
    return float(value);
}

// Lines with equal keys share a size group. The family comes from the line, else from its block,
// and the font kind is taken from the same source, since both go into mapPdfFont together. A bold
// upright line without any family gives "times new roman|1|0".
QString styleKey(const TextBlock &block, const TextBlock::Line &line)
{
    QString family = line.fontFamily.trimmed();
    FaceChoice::Kind kind = line.fontKind;
    if (family.isEmpty()) {
        family = block.fontFamily.trimmed();
        kind = block.fontKind;
    }
    family
        = family.isEmpty() ? QStringLiteral("times new roman") : mapPdfFont(family, kind).toLower();
    const bool bold = line.bold || block.bold;
    return QStringLiteral("%1|%2|%3")
        .arg(family)
        .arg(bold ? 1 : 0)
        .arg(effectiveLineItalic(line, block) ? 1 : 0);
}

// Refers to a line by its indexes, so that the common size can be written back after sorting. The
// indexes hold because no block or line is added or removed meanwhile.
struct SizeSample {
    size_t block;
    size_t line;
    float value;
};

} // namespace

bool blockTextEdited(const TextBlock &block)
{
    return TextBlockRules::isChanged(block);
}

// All four edges are compared, so a resize that keeps one corner in place counts too. Widening a
// block by 0.4 points does not count, by 0.6 it does.
bool blockMoved(const TextBlock &block)
{
    const QRectF &r = block.rect;
    const QRectF &o = block.originalRect;
    if (!positive(o))
        return false;
    return std::abs(r.left() - o.left()) > 0.5 || std::abs(r.y() - o.y()) > 0.5
        || std::abs(r.right() - o.right()) > 0.5
        || std::abs((r.y() + r.height()) - (o.y() + o.height())) > 0.5;
}

void translateTextBlockGeometry(TextBlock &block, const QPointF &delta)
{
    if (block.isImage || (delta.x() == 0 && delta.y() == 0))
        return;
    // Line and word rectangles are page coordinates, not offsets from the block, so both levels
    // have to be shifted.
    for (TextBlock::Line &line : block.lines) {
        line.rect.translate(delta);
        for (TextBlock::Line::Word &word : line.words)
            word.rect.translate(delta);
    }
}

void normalizeEditableBlockFontSizes(std::vector<TextBlock> &blocks)
{
    // Samples grouped by style, the styles in the order they first occur.
    QList<QString> keys;
    QHash<QString, std::vector<SizeSample>> groups;
    for (size_t b = 0; b < blocks.size(); ++b) {
        const TextBlock &block = blocks[b];
        if (block.isImage)
            continue;
        for (size_t l = 0; l < block.lines.size(); ++l) {
            const TextBlock::Line &line = block.lines[l];
            // Written as a negation so that a NaN size is skipped as well.
            if (line.text.trimmed().isEmpty() || !(line.fontSize > 1))
                continue;
            // Lines set in a PDF font keep their size; fitted and plain
            // lines are the ones whose sizes came from measured boxes.
            if (!block.fitToBox && !line.invisible && !line.spans.empty())
                continue;
            const QString key = styleKey(block, line);
            auto it = groups.find(key);
            if (it == groups.end()) {
                keys.append(key);
                it = groups.insert(key, {});
            }
            it->push_back({ b, l, sizeValue(line) });
        }
    }

    for (const QString &key : std::as_const(keys)) {
        std::vector<SizeSample> &samples = groups[key];
        if (samples.size() < 2)
            continue;
        std::stable_sort(samples.begin(), samples.end(),
            [](const SizeSample &a, const SizeSample &b) { return a.value < b.value; });
        size_t start = 0;
        for (size_t i = 1; i <= samples.size(); ++i) {
            // A new run starts where a size exceeds its neighbour by both 45 % and 3 points. From
            // 11 to 16 splits (over 15.95, 5 apart), from 4 to 6 does not, being 2 apart. The end
            // of the list closes the last run and is tested first, so samples[i] is not read past
            // the end.
            const bool split = i == samples.size()
                || (samples[i].value > 1.45f * samples[i - 1].value
                    && samples[i].value - samples[i - 1].value > 3.0f);
            if (!split)
                continue;
            const size_t n = i - start;
            // A run of one keeps its own font size. For 10 and 11 the upper median is 11, for 10,
            // 10.5 and 11 it is 10.5.
            if (n >= 2) {
                const float median = samples[start + n / 2].value;
                for (size_t k = start; k < i; ++k)
                    blocks[samples[k].block].lines[samples[k].line].fontSize = median;
            }
            start = i;
        }
    }

    for (TextBlock &block : blocks) {
        if (block.isImage || block.lines.empty())
            continue;
        // This runs after the lines got their common sizes and samples them again, so a tall box
        // can still lift the block's size above the font size of its lines.
        std::vector<float> values;
        for (const TextBlock::Line &line : block.lines)
            if (line.fontSize > 1)
                values.push_back(sizeValue(line));
        if (values.empty())
            continue;
        std::sort(values.begin(), values.end());
        block.fontSize = values[values.size() / 2];
    }
}

// The given list must not be the view's own ocrBlocks, which clearOcrBlocks empties before the
// copy is made. The signal comes after blocks, page and flag are set, so its receivers find the
// finished layer.
void PdfView::setOcrBlocks(const std::vector<TextBlock> &blocks, int page, bool dirty)
{
    clearOcrBlocks();
    ocrBlocks = blocks;
    normalizeEditableBlockFontSizes(ocrBlocks);
    ocrGroupIds.assign(ocrBlocks.size(), 0);
    selectedOcrBlocks.clear();
    ocrBlocksPage = page;
    ocrBlocksDirty = dirty;
    clearUndoHistory();
    if (dirty)
        emit ocrBlocksEdited();
    viewport()->update();
}

// Works on a copy: the open editor's text is merged into the result, while the layer itself stays
// as it was.
std::vector<TextBlock> PdfView::ocrBlocksWithEdits() const
{
    std::vector<TextBlock> blocks = ocrBlocks;
    if (activeOcrBlock >= 0 && activeOcrBlock < int(blocks.size())
        && !blocks[size_t(activeOcrBlock)].isImage && blockEditorFrame)
        writeActiveEditorInto(blocks[size_t(activeOcrBlock)]);
    // The page keeps the underscores the editor shows as blanks.
    for (TextBlock &block : blocks)
        if (!block.isImage)
            restorePlaceholderUnderscores(block);
    return blocks;
}

// Inserted blocks that were deleted again are left out, as they have no original place on the
// page.
std::vector<TextBlock> PdfView::deletedPageBlocks() const
{
    std::vector<TextBlock> out;
    for (const TextBlock &block : deletedOcrBlocks)
        if (positive(block.originalRect))
            out.push_back(block);
    return out;
}

// The active block is closed while its index still refers to a block. Page -1 matches no real
// page, so the next added block makes switchBlockLayerToPage set up the layer anew.
void PdfView::clearOcrBlocks()
{
    ++ocrBlockGeneration;
    deactivateOcrBlock();
    ocrBlocks.clear();
    ocrGroupIds.clear();
    selectedOcrBlocks.clear();
    deletedOcrBlocks.clear();
    ocrBlocksPage = -1;
    ocrBlocksDirty = false;
    clearUndoHistory();
    viewport()->update();
}

void PdfView::markOcrBlocksDirty()
{
    // The generation counts every change and therefore rises before the early return; the signal
    // is sent once, until the flag is lowered again.
    ++ocrBlockGeneration;
    if (ocrBlocksDirty)
        return;
    ocrBlocksDirty = true;
    emit ocrBlocksEdited();
}
