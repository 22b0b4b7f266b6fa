#pragma once
// The hand-over of a page picture to Tesseract: the Leptonica picture it
// reads.

#include <QImage>

struct Pix;

namespace OcrPixels {

// A Leptonica copy of the picture: 8-bit when every pixel is grey, else
// 32-bit (red, green, blue from the high byte down, the low byte 0); null
// when Leptonica cannot make one. The caller destroys it with pixDestroy.
Pix *qImageToPix(const QImage &image);

} // namespace OcrPixels
