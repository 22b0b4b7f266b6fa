#include "ocr/ocrscannedstyle.h"

namespace OcrPipeline {

// The matcher against the scan is not wired in yet. Until it is, styling
// leaves every line it would style marked for matching, so that the
// per-block refinement gives those lines the scan's look later; no style is
// guessed here.
void applyScannedTextStyle(std::vector<TextBlock> &blocks, const QImage &, double, double,
    const std::atomic<bool> *, OcrEngine::Timings *, const std::function<void(int)> &,
    bool markedLinesOnly)
{
    if (markedLinesOnly)
        return;
    for (TextBlock &block : blocks)
        if (!block.isImage)
            for (TextBlock::Line &line : block.lines)
                line.matchFonts = true;
}

} // namespace OcrPipeline
