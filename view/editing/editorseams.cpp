// What the block layer and the pointer handlers need of the block editor,
// the inline text box and the block context menu before those exist: no
// editor is ever loaded, so activating a block only makes it the active
// one, nothing is written back from an editor and the context menu shows
// nothing. Their own code replaces these bodies.

#include "view/pdfview.h"

QTextEdit *PdfView::activeBlockEditor() const
{
    return nullptr;
}

void PdfView::writeActiveEditorInto(TextBlock &) const { }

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

void PdfView::showOcrBlockContextMenu(const QPoint &, const QPoint &) { }
