// What the pointer handlers need of the inline text box and the block
// context menu before those exist: no inline box is ever shown and the
// context menu shows nothing. Their own code replaces these bodies.

#include "view/pdfview.h"

QTextEdit *PdfView::visibleInlineEditor() const
{
    return nullptr;
}

void PdfView::showOcrBlockContextMenu(const QPoint &, const QPoint &) { }
