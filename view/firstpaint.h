#pragma once
// Waiting for a page picture to reach the screen. Opening a document reads
// the page's editable text layer, which renders the page once more and scans
// it; done before the page is shown, that work stands between the user and
// the first page. The window shows the page first and reads the layer after.

#include <QtGlobal>

class PdfView;

// Runs the event loop until a paint of `view` has drawn more page pictures
// than `paintedBefore` (the view's count of pictures painted, read before the
// page was asked for), or `timeoutMs` passed. Returns at once when the view
// is not visible, since then no paint comes. True when a picture was painted.
bool waitForPagePicturePainted(PdfView &view, quint64 paintedBefore, int timeoutMs);
