#pragma once
// The hand-over of a page picture to the recogniser: the compact picture
// and the resolution Tesseract is told it has.

#include <QImage>

namespace OcrPipeline {

// Every pixel of a 32-bit picture has equal red, green and blue.
bool allGrey(const QImage &rgb);

// The picture as 8-bit grey when every pixel of it is grey (a scan of black
// text on white, say), else the picture itself: the same picture for
// recognition in a quarter of the memory, and a third of the bytes when it
// is written to a file for a recognition process.
QImage compactGreyPicture(const QImage &image);

// The dots per inch of a picture rendered at `zoom` pixels per point, as
// Tesseract's size heuristics expect it: 72 × zoom, within 70..2400.
int sourceResolutionFor(double zoom);

} // namespace OcrPipeline
