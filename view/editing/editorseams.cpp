// What the pointer handlers need of the block context menu before it
// exists: the context menu shows nothing. Its own code replaces this body.

#include "view/pdfview.h"

void PdfView::showOcrBlockContextMenu(const QPoint &, const QPoint &) { }
