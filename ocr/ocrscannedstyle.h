#pragma once
// Gives recognised lines the look they have on the scan (family, size,
// colour, bold, italic) by matching their best words against rendered
// fonts; in the deferred mode also captures the block's scan faces.

#include "ocr/ocrengine.h"

#include <QImage>
#include <atomic>
#include <functional>
#include <vector>

namespace OcrPipeline {

// Styles every line of the text blocks, or with `markedLinesOnly` only the
// lines marked for font matching. `cancel`, `timings` may be null and
// `progress` (0..100) may be empty.
void applyScannedTextStyle(std::vector<TextBlock> &blocks, const QImage &page, double zoom,
    double pageHeight, const std::atomic<bool> *cancel, OcrEngine::Timings *timings,
    const std::function<void(int)> &progress, bool markedLinesOnly);

} // namespace OcrPipeline
