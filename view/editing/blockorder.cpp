// The stacking order of the blocks: the selected blocks one step up or
// down, or all the way to the front or back. Blocks whose place changed,
// and every block overlapping them, are flagged edited so that the commit
// writes them again in their new order.

#include "view/pdfview.h"

#include <QWidget>
#include <numeric>

namespace {

// Whether a selected block meets an unselected one before it in the scan
// towards where the mode moves blocks.
bool anythingMoves(int count, const QSet<int> &selected, bool upwards)
{
    bool passedUnselected = false;
    for (int step = 0; step < count; ++step) {
        const int i = upwards ? count - 1 - step : step;
        if (!selected.contains(i))
            passedUnselected = true;
        else if (passedUnselected)
            return true;
    }
    return false;
}

// Flags every block overlapping an edited one (rectangle or first place),
// and on from there: rewriting one block in a new order must rewrite what it
// covers and what covers it.
void spreadEditedToOverlaps(std::vector<TextBlock> &blocks)
{
    const auto area = [&blocks](size_t i) { return blocks[i].rect.united(blocks[i].originalRect); };
    std::vector<size_t> work;
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].edited)
            work.push_back(i);
    for (size_t w = 0; w < work.size(); ++w) {
        const QRectF reach = area(work[w]);
        for (size_t j = 0; j < blocks.size(); ++j) {
            if (blocks[j].edited || !area(j).intersects(reach))
                continue;
            blocks[j].edited = true;
            work.push_back(j);
        }
    }
}

} // namespace

void PdfView::reorderSelectedOcrBlocks(int mode)
{
    const int count = int(ocrBlocks.size());
    if (selectedOcrBlocks.isEmpty() || count == 0 || mode < OrderForward || mode > OrderToBack)
        return;
    const bool upwards = mode == OrderForward || mode == OrderToFront;
    if (!anythingMoves(count, selectedOcrBlocks, upwards)) {
        setFocus(Qt::OtherFocusReason);
        return;
    }
    pushUndoSnapshot(QStringLiteral("Порядок блоков"), true); // i18n-ignore: undo label
    // Indexes are about to change under the open editor: it writes its text
    // back into its own block first.
    if (activeOcrBlock >= 0)
        deactivateOcrBlock();

    std::vector<int> order(ocrBlocks.size());
    std::iota(order.begin(), order.end(), 0);
    const auto swapPlaces = [this, &order](int a, int b) {
        std::swap(order[size_t(a)], order[size_t(b)]);
        std::swap(ocrBlocks[size_t(a)], ocrBlocks[size_t(b)]);
        if (a < int(ocrGroupIds.size()) && b < int(ocrGroupIds.size()))
            std::swap(ocrGroupIds[size_t(a)], ocrGroupIds[size_t(b)]);
        const bool selectedA = selectedOcrBlocks.contains(a);
        if (selectedA != selectedOcrBlocks.contains(b)) {
            selectedOcrBlocks.remove(selectedA ? a : b);
            selectedOcrBlocks.insert(selectedA ? b : a);
        }
    };

    if (mode == OrderForward) {
        for (int i = count - 2; i >= 0; --i)
            if (selectedOcrBlocks.contains(i) && !selectedOcrBlocks.contains(i + 1))
                swapPlaces(i, i + 1);
    } else if (mode == OrderBackward) {
        for (int i = 1; i < count; ++i)
            if (selectedOcrBlocks.contains(i) && !selectedOcrBlocks.contains(i - 1))
                swapPlaces(i, i - 1);
    } else {
        std::vector<TextBlock> moved, others;
        std::vector<int> movedGroups, otherGroups, movedOrder, otherOrder;
        for (int i = 0; i < count; ++i) {
            const int group = i < int(ocrGroupIds.size()) ? ocrGroupIds[size_t(i)] : 0;
            const bool selected = selectedOcrBlocks.contains(i);
            (selected ? moved : others).push_back(std::move(ocrBlocks[size_t(i)]));
            (selected ? movedGroups : otherGroups).push_back(group);
            (selected ? movedOrder : otherOrder).push_back(i);
        }
        const bool toFront = mode == OrderToFront;
        const auto join = [toFront](auto &sel, auto &rest) {
            auto &first = toFront ? rest : sel;
            auto &second = toFront ? sel : rest;
            first.insert(first.end(), std::make_move_iterator(second.begin()),
                std::make_move_iterator(second.end()));
            return std::move(first);
        };
        const int start = toFront ? int(others.size()) : 0;
        const int movedCount = int(moved.size());
        ocrBlocks = join(moved, others);
        ocrGroupIds = join(movedGroups, otherGroups);
        order = join(movedOrder, otherOrder);
        selectedOcrBlocks.clear();
        for (int i = start; i < start + movedCount; ++i)
            selectedOcrBlocks.insert(i);
    }

    for (int k = 0; k < count; ++k)
        if (order[size_t(k)] != k)
            ocrBlocks[size_t(k)].edited = true;
    spreadEditedToOverlaps(ocrBlocks);
    pressedOcrBlock = -1;

    markOcrBlocksDirty();
    setFocus(Qt::OtherFocusReason);
    viewport()->update();
}
