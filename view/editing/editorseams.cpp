// What the block layer needs of the block editor frame and the inline text
// box before they exist: no editor is ever open, so activating a block only
// makes it the active one and nothing is written back from an editor. The
// frame's own code replaces these bodies.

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
