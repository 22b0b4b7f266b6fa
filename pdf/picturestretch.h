#pragma once
// A picture stretched to a size the way the engine draws a picture that
// fills the page: smooth both ways (linear between pixels when enlarging, a
// tent over the pixels covered when reducing).

#include <QImage>
#include <QSize>

namespace rasterpdf {

// `picture` (8-bit grey or 32-bit RGB, opaque) stretched to `size`; the
// result keeps the picture's format (other formats become 32-bit RGB).
// Null when the size is empty or memory runs out. Safe on any thread.
QImage stretchedPicture(const QImage &picture, QSize size);

}  // namespace rasterpdf
