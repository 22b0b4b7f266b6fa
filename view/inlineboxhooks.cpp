// The inline text-insertion box as the input handlers see it, before the box
// is built: no box ever opens, so an insert-text drag only reports its
// rectangle (selectionRectReady). The box's own file replaces this one.

#include "view/pdfview.h"

void PdfView::showInlineEditor(int, QRectF) { }

void PdfView::commitInlineEditor() { }

void PdfView::hideInlineEditor() { }

bool PdfView::inlineEditorOpen() const
{
    return false;
}

void PdfView::focusInlineEditor() { }
