// What the pointer handlers need of the inline text box before it exists:
// no inline box is ever shown. Its own code replaces this body.

#include "view/pdfview.h"

QTextEdit *PdfView::visibleInlineEditor() const
{
    return nullptr;
}
