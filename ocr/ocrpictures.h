#pragma once
// Finds the pictures of a scanned page (photographs, logos, stamps,
// diagrams): the ink left once the recognised words are erased, grown into
// regions whose size, shape and density look like a picture.

#include "ocr/ocrwords.h"
#include "text/textblock.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>
#include <vector>

namespace OcrPipeline {

// One candidate region: the inclusive box of its ink and the ink's amount.
struct ImageComponent {
    QRect rect;
    int inkPixels = 0;
};

// Whether a region of a page picture of `pageSize` pixels looks like a
// picture: not a speck, not a page-high bar or full-page scan, neither a
// solid blot nor a thin frame line.
bool isImageLikeComponent(const ImageComponent &component, const QSize &pageSize);

// Picture blocks cut out of the page picture, in the order their regions
// were found; `textRects` are the recognised words in page points.
std::vector<TextBlock> detectImageBlocks(const QImage &pageImage,
    const std::vector<QRectF> &textRects, int page, double zoom, double pageHeight);

// Gives each picture block the words read on it with too little confidence
// to be edited as text, as invisible lines (a word belongs to the picture
// that holds most of it, at least half): the saved page can still be
// searched and copied there. Words side by side make one line, left to
// right.
void keepWordsOnPictures(std::vector<TextBlock> &pictures, const std::vector<OcrWord> &words);

} // namespace OcrPipeline
