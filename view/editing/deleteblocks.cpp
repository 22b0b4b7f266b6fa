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
    // The open editor goes on editing its own block, now at a lower index,
    // or closes with it.
    remapActiveOcrBlock([this](int index) {
        if (selectedOcrBlocks.contains(index))
            return -1;
        int below = 0;
        for (int i : std::as_const(selectedOcrBlocks))
            below += i < index ? 1 : 0;
        return index - below;
    });

    std::vector<TextBlock> kept;
    std::vector<int> keptGroups;
    kept.reserve(ocrBlocks.size());
    for (int i = 0; i < int(ocrBlocks.size()); ++i) {
        if (selectedOcrBlocks.contains(i)) {
            deletedOcrBlocks.push_back(std::move(ocrBlocks[size_t(i)]));
            continue;
        }
        kept.push_back(std::move(ocrBlocks[size_t(i)]));
        keptGroups.push_back(i < int(ocrGroupIds.size()) ? ocrGroupIds[size_t(i)] : 0);
    }
    ocrBlocks = std::move(kept);
    ocrGroupIds = std::move(keptGroups);
    pressedOcrBlock = -1;

    selectedOcrBlocks.clear();
    markOcrBlocksDirty();
    viewport()->update();
}
