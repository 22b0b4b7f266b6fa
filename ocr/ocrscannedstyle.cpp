// The look of the scan for recognised lines: a few well-recognised words of
// each line are matched against rendered fonts and the style most of them
// agree on is applied; in the deferred per-block mode the block's letters
// are then captured from the scan as fonts of its own.

#include "ocr/ocrscannedstyle.h"

#include "ocr/ocrblocks.h"
#include "ocr/ocrfontcandidates.h"
#include "ocr/ocrgeometry.h"
#include "text/fontmatcher.h"
#include "text/scanfont.h"

#include <QElapsedTimer>
#include <algorithm>
#include <cmath>

namespace OcrPipeline {

namespace {

constexpr int kCacheBudget = 8 * 1024 * 1024;
constexpr int kCropMargin = 3;

bool isCancelled(const std::atomic<bool> *cancel)
{
    return cancel && cancel->load();
}

// One styling run: the page, the glyph cache and the texts that repeat.
class StyleRun
{
public:
    StyleRun(const std::vector<TextBlock> &blocks, const QImage &page, double zoom,
        double pageHeight, const std::atomic<bool> *cancel)
        : m_page(page)
        , m_zoom(zoom)
        , m_pageHeight(pageHeight)
        , m_cancel(cancel)
        , m_cache(kCacheBudget)
        , m_frequencies(styleTextFrequencies(blocks))
    {
    }

    FontMatcher::Cache &cache() { return m_cache; }

    // The line's crop on the page, margin included; empty when too small.
    QRect crop(const QRectF &rect) const
    {
        const QRect box
            = OcrGeometry::imageCropForPdfRect(rect, m_page, m_zoom, m_pageHeight, kCropMargin);
        return usableStyleCrop(box) ? box : QRect();
    }

    // The style for a line whose crop is usable; false when cancelled.
    bool matchLine(const TextBlock::Line &line, const QRect &lineCrop, FontMatcher::Result *style)
    {
        std::vector<FontMatcher::Result> results;
        for (const TextBlock::Line::Word *word : styleCandidates(line)) {
            if (isCancelled(m_cancel))
                return false;
            const QRect box = crop(word->rect);
            if (box.isNull())
                continue;
            results.push_back(match(box, word->text));
        }
        *style = results.empty() ? match(lineCrop, line.text) : results[size_t(voteStyle(results))];
        return true;
    }

private:
    FontMatcher::Result match(const QRect &box, const QString &text)
    {
        // Renderings are only worth keeping for texts seen more than once.
        FontMatcher::Cache *cache = m_frequencies.value(text.trimmed()) >= 2 ? &m_cache : nullptr;
        const float heightPt = float(box.height() / m_zoom);
        return FontMatcher::match(m_page.copy(box), text, heightPt, cache);
    }

    const QImage &m_page;
    const double m_zoom;
    const double m_pageHeight;
    const std::atomic<bool> *m_cancel;
    FontMatcher::Cache m_cache;
    const QHash<QString, int> m_frequencies;
};

void applyStyle(TextBlock::Line &line, const FontMatcher::Result &style)
{
    line.fontFamily = style.family;
    line.fontSize = style.pointSize;
    line.color = style.color;
    line.bold = style.bold;
    line.italic = style.italic;
    line.matchFonts = false;
    // From now on the line is drawn in its own style.
    line.spans.clear();
}

} // namespace

void applyScannedTextStyle(std::vector<TextBlock> &blocks, const QImage &page, double zoom,
    double pageHeight, const std::atomic<bool> *cancel, OcrEngine::Timings *timings,
    const std::function<void(int)> &progress, bool markedLinesOnly)
{
    size_t lineCount = 0;
    for (const TextBlock &block : blocks)
        lineCount += block.lines.size();
    const size_t denominator = std::max<size_t>(lineCount, 1);
    StyleRun run(blocks, page, zoom, pageHeight, cancel);
    size_t visited = 0;

    for (TextBlock &block : blocks) {
        if (block.isImage || (markedLinesOnly && !OcrEngine::needsFontMatching(block)))
            continue;
        for (TextBlock::Line &line : block.lines) {
            if (isCancelled(cancel))
                return;
            if (progress)
                progress(int(visited * 100 / denominator));
            ++visited;
            if (markedLinesOnly && !line.matchFonts)
                continue;
            // A crop too small to judge keeps the line's mark for a later try.
            const QRect lineCrop = run.crop(line.rect);
            if (lineCrop.isNull())
                continue;
            FontMatcher::Result style;
            if (!run.matchLine(line, lineCrop, &style))
                return;
            applyStyle(line, style);
        }
        applyRepresentativeStyle(block);
        if (markedLinesOnly)
            ScanFont::capture(block, page, zoom, pageHeight);
    }

    if (timings) {
        timings->glyphRenders = run.cache().renderCount();
        timings->glyphCacheHits = run.cache().hitCount();
        timings->glyphCacheBytes = run.cache().bytesUsed();
    }
    if (progress)
        progress(100);
}

} // namespace OcrPipeline

bool OcrEngine::needsFontMatching(const TextBlock &block)
{
    if (block.isImage)
        return false;
    return std::any_of(block.lines.begin(), block.lines.end(),
        [](const TextBlock::Line &line) { return line.matchFonts; });
}

bool OcrEngine::refineFonts(std::vector<TextBlock> &blocks, const QImage &page, double zoom,
    double pageHeight, const std::atomic<bool> *cancel, Timings *timings,
    const std::function<void(int)> &progress)
{
    if (timings)
        *timings = Timings();
    if (OcrPipeline::isCancelled(cancel))
        return false;
    if (std::none_of(blocks.begin(), blocks.end(), &OcrEngine::needsFontMatching))
        return true;
    if (page.isNull() || !std::isfinite(zoom) || zoom <= 0 || !std::isfinite(pageHeight)
        || pageHeight <= 0)
        return false;
    // A private copy: the caller's blocks are either all refined or untouched.
    std::vector<TextBlock> copy = blocks;
    QElapsedTimer clock;
    clock.start();
    OcrPipeline::applyScannedTextStyle(
        copy, page, zoom, pageHeight, cancel, timings, progress, true);
    if (timings)
        timings->fontMs = clock.elapsed();
    if (OcrPipeline::isCancelled(cancel))
        return false;
    blocks = std::move(copy);
    return true;
}
