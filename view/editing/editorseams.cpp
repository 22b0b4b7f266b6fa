// What the block layer and the pointer handlers need of the block editor
// frame, the inline text box and the block context menu before those exist:
// no editor or frame is ever open, so activating a block only makes it the
// active one, nothing is written back from an editor, no frame takes a drag
// and the context menu shows nothing. Their own code replaces these bodies.

#include "view/pdfview.h"

QTextEdit *PdfView::activeBlockEditor() const
{
    return nullptr;
}

void PdfView::writeActiveEditorInto(TextBlock &) const { }

QTextEdit *PdfView::visibleInlineEditor() const
{
    return nullptr;
}

void PdfView::activateOcrBlock(int index)
{
    if (index < 0 || index >= int(ocrBlocks.size()))
        return;
    activeOcrBlock = index;
    viewport()->update();
}

void PdfView::deactivateOcrBlock()
{
    if (activeOcrBlock < 0)
        return;
    activeOcrBlock = -1;
    emit activeTextEditorAvailable(false);
    viewport()->update();
}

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

void PdfView::showOcrBlockContextMenu(const QPoint &, const QPoint &) { }
