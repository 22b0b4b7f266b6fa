#pragma once
// The start's first document, opened on the pool while the window is built.
// Reading and parsing a long document then overlaps with everything else of
// the start; the window's ordinary open takes the document over instead of
// reading the file a second time.

#include <QFuture>
#include <QImage>
#include <QString>

#include <functional>
#include <memory>

class PdfDocument;

namespace EarlyOpen {

// Draws a page of a document as the window will show it first, or gives a
// null picture when it cannot tell how the window will show it.
using PageRender = std::function<QImage(PdfDocument &document, int page)>;

// Starts opening `absolutePath` on the global pool and, once it is open,
// drawing its first page with `firstPage` (when given), so the page is ready
// by the time the window shows the document. One early open at a time: a
// later call replaces an earlier one that nobody claimed.
void start(const QString &absolutePath, PageRender firstPage = {});

// The document of the early open of `absolutePath` (its open may still be
// running), given out once; otherwise a fresh document. Call on the GUI
// thread.
std::shared_ptr<PdfDocument> claim(const QString &absolutePath);

// For a claimed early document: waits for its open to end and gives its
// result, with *isEarly true; for any other document *isEarly is false.
// Runs on a pool thread (the window's opener), never on the GUI thread.
bool waitForOpen(PdfDocument &document, bool *isEarly);

// For a claimed early document whose open has already ended: gives its
// result in *opened and lets it go, so the window needs no wait for it.
// False (and nothing changes) for any other document or an open still
// running.
bool takeEndedOpen(PdfDocument &document, bool *opened);

// The drawing of the first page of a claimed early document, given out
// once: it may still be running, and it ends with one picture, null when
// there is none. An invalid future for any other document.
QFuture<QImage> takeFirstPage(PdfDocument &document);

// The window's opener: takes over a claimed early document, and opens any
// other with `fallback`.
std::function<bool(PdfDocument &, const QString &)> opener(
    std::function<bool(PdfDocument &, const QString &)> fallback);

// Waits for an early open nobody claimed and lets its document go, while the
// engine is still there; the entry calls it before the program ends.
void drop();

} // namespace EarlyOpen
