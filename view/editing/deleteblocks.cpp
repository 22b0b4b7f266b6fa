// Deleting the selected blocks. A deleted block of the page is remembered
// until the layer is committed, so the commit removes its text or picture
// from the page instead of leaving it there unseen by the layer.

#include "view/pdfview.h"

#include <QWidget>

void PdfView::deleteSelectedOcrBlocks()
{
    if (selectedOcrBlocks.isEmpty())
        return;
    pushUndoSnapshot(QStringLiteral("Удаление блоков"), true); // i18n-ignore: undo label
    if (activeOcrBlock >= 0 && selectedOcrBlocks.contains(activeOcrBlock))
        deactivateOcrBlock();

    std::vector<TextBlock> kept;
    std::vector<int> keptGroups;
    kept.reserve(ocrBlocks.size());
    int activeShift = 0;
    for (int i = 0; i < int(ocrBlocks.size()); ++i) {
        if (selectedOcrBlocks.contains(i)) {
            deletedOcrBlocks.push_back(std::move(ocrBlocks[size_t(i)]));
            if (i < activeOcrBlock)
                ++activeShift;
            continue;
        }
        kept.push_back(std::move(ocrBlocks[size_t(i)]));
        keptGroups.push_back(i < int(ocrGroupIds.size()) ? ocrGroupIds[size_t(i)] : 0);
    }
    ocrBlocks = std::move(kept);
    ocrGroupIds = std::move(keptGroups);
    // The open editor goes on editing its own block, now at a lower index;
    // its typing run follows it, so the next keystroke never counts as a run
    // of another block.
    if (activeOcrBlock >= 0) {
        if (editorUndoBlock == activeOcrBlock)
            editorUndoBlock -= activeShift;
        activeOcrBlock -= activeShift;
    }
    pressedOcrBlock = -1;

    selectedOcrBlocks.clear();
    markOcrBlocksDirty();
    viewport()->update();
}
