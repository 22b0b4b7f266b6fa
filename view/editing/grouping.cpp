// Merging selected text blocks into one: their lines in reading order
// inside the union of their rectangles, their texts joined, in the place of
// the first of them in the drawing order, opened in the editor.

#include "view/editing/blockoperations.h"

#include "view/editing/blocklayer.h"
#include "view/pageselection.h"
#include "view/pdfview.h"

#include <QWidget>
#include <cmath>

namespace {

bool positive(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

} // namespace

bool mergedLineBefore(const TextBlock::Line &a, const TextBlock::Line &b, double pageHeight)
{
    const auto key = [pageHeight](const TextBlock::Line &line) {
        return pageHeight > 0 ? pageHeight - (line.rect.y() + line.rect.height()) : line.rect.y();
    };
    const double ka = key(a);
    const double kb = key(b);
    if (std::abs(ka - kb) < 3.0)
        return a.rect.x() < b.rect.x();
    return ka < kb;
}

void sortLinesSafely(std::vector<TextBlock::Line> &lines,
    const std::function<bool(const TextBlock::Line &, const TextBlock::Line &)> &before)
{
    // Bottom-up merging: every step is bounded by the run ends alone, so an
    // inconsistent comparison only gives an unspecified order.
    const size_t n = lines.size();
    std::vector<TextBlock::Line> buffer(n);
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t lo = 0; lo < n; lo += 2 * width) {
            const size_t mid = std::min(lo + width, n);
            const size_t hi = std::min(lo + 2 * width, n);
            size_t i = lo, j = mid, k = lo;
            while (i < mid && j < hi)
                buffer[k++]
                    = before(lines[j], lines[i]) ? std::move(lines[j++]) : std::move(lines[i++]);
            while (i < mid)
                buffer[k++] = std::move(lines[i++]);
            while (j < hi)
                buffer[k++] = std::move(lines[j++]);
        }
        lines.swap(buffer);
    }
}

void PdfView::groupSelectedOcrBlocks()
{
    if (selectedOcrBlocks.size() < 2)
        return;
    QList<int> indexes;
    for (int index : std::as_const(selectedOcrBlocks))
        if (index >= 0 && index < int(ocrBlocks.size()))
            indexes << index;
    std::sort(indexes.begin(), indexes.end());
    for (int index : std::as_const(indexes))
        if (ocrBlocks[size_t(index)].isImage)
            return;
    if (indexes.size() < 2)
        return;

    pushUndoSnapshot(QStringLiteral("Группировка блоков"), true); // i18n-ignore: undo label
    // The editor writes its text back first, so the merge reads it.
    if (activeOcrBlock >= 0)
        deactivateOcrBlock();

    TextBlock merged = ocrBlocks[size_t(indexes.first())];
    merged.lines.clear();
    merged.text.clear();
    merged.html.clear();
    merged.richEdited = false;
    merged.isTable = false;
    merged.isImage = false;
    merged.rotation = 0;
    QRectF area;
    QStringList texts;
    // A source that was moved, turned or retyped has its edit only in the
    // layer: the merged block must be written back, and what a moved source
    // stood for at its first place removed, or the commit would keep the
    // page as it was and the edit would be lost.
    bool sourceChanged = false;
    std::vector<TextBlock> retired;
    for (int index : std::as_const(indexes)) {
        const TextBlock &block = ocrBlocks[size_t(index)];
        area = area.isNull() ? block.rect : area.united(block.rect);
        for (const TextBlock::Line &line : block.lines) {
            TextBlock::Line copy = line;
            if (copy.text.trimmed().isEmpty())
                copy.text = block.text;
            merged.lines.push_back(std::move(copy));
        }
        const QString text = ocrBlockTextForClipboard(block);
        if (!text.isEmpty())
            texts << text;
        const bool moved = blockMoved(block);
        sourceChanged = sourceChanged || moved || blockTextEdited(block);
        if (moved)
            retired.push_back(block);
    }
    const double pageHeight
        = document && ocrBlocksPage >= 0 ? document->pageSize(ocrBlocksPage).height() : 0.0;
    sortLinesSafely(merged.lines, [pageHeight](const TextBlock::Line &a, const TextBlock::Line &b) {
        return mergedLineBefore(a, b, pageHeight);
    });
    merged.rect = area;
    merged.originalRect = area;
    merged.text = texts.join(QLatin1Char('\n'));
    if (merged.text.isEmpty()) {
        QStringList lineTexts;
        for (const TextBlock::Line &line : merged.lines)
            if (!line.text.trimmed().isEmpty())
                lineTexts << line.text.trimmed();
        merged.text = lineTexts.join(QLatin1Char('\n'));
    }
    if (sourceChanged)
        merged.edited = true;
    for (TextBlock &block : retired)
        if (positive(block.originalRect))
            deletedOcrBlocks.push_back(std::move(block));

    std::vector<TextBlock> blocks;
    blocks.reserve(ocrBlocks.size() - size_t(indexes.size()) + 1);
    int mergedIndex = -1;
    for (int i = 0; i < int(ocrBlocks.size()); ++i) {
        if (i == indexes.first()) {
            mergedIndex = int(blocks.size());
            blocks.push_back(merged);
        } else if (!indexes.contains(i)) {
            blocks.push_back(std::move(ocrBlocks[size_t(i)]));
        }
    }
    ocrBlocks = std::move(blocks);
    // Merging dissolves every group of the page.
    ocrGroupIds.assign(ocrBlocks.size(), 0);
    pressedOcrBlock = -1;

    // The text selection and the region go; the rubber band stays as it is.
    clearTextSelectionState();
    selection->clearRegion();

    selectedOcrBlocks = { mergedIndex };
    activateOcrBlock(mergedIndex);
    markOcrBlocksDirty();
    viewport()->update();
}
