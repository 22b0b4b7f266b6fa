// The block layer as the input handlers see it, answering for a layer that
// holds no blocks and has no editor frame. The editable block layer replaces
// this file with its own operations; until then nothing is hovered,
// selected, activated or deleted, no history exists to undo, and no frame is
// there to drag.

#include "view/pdfview.h"

void PdfView::undo() { }

void PdfView::redo() { }

void PdfView::deleteSelectedOcrBlocks() { }

void PdfView::activateOcrBlock(int)
{
    activeOcrBlock = -1;
}

void PdfView::deactivateOcrBlock()
{
    activeOcrBlock = -1;
}

void PdfView::selectOcrBlock(int, bool) { }

void PdfView::selectOcrBlocksInRect(const QRect &)
{
    selectedOcrBlocks.clear();
}

void PdfView::clearOcrBlockSelection()
{
    if (selectedOcrBlocks.isEmpty())
        return;
    selectedOcrBlocks.clear();
    viewport()->update();
}

int PdfView::hoveredOcrBlock(QPointF) const
{
    return -1;
}

void PdfView::showOcrBlockContextMenu(const QPoint &, const QPoint &) { }

bool PdfView::blockEditorFrameVisible() const
{
    return false;
}

bool PdfView::blockEditorFrameInteracting() const
{
    return false;
}

bool PdfView::beginBlockFrameInteraction(const QPoint &, const QPoint &)
{
    return false;
}

void PdfView::updateBlockFrameInteraction(const QPoint &, Qt::KeyboardModifiers) { }

void PdfView::endBlockFrameInteraction(const QPoint &) { }

bool PdfView::blockFrameHandleAt(const QPoint &) const
{
    return false;
}
