// The page pipeline behind OcrEngine::recognizePage and recognizeCell:
// picture hand-over, recognition with progress and cancel, then the word
// harvest and either the searchable lines or the editable layout.

#include "ocr/ocrblocks.h"
#include "ocr/ocrengine.h"
#include "ocr/ocrfilters.h"
#include "ocr/ocrgeometry.h"
#include "ocr/ocrhandover.h"
#include "ocr/ocrinkrects.h"
#include "ocr/ocrjoins.h"
#include "ocr/ocrlines.h"
#include "ocr/ocrpictures.h"
#include "ocr/ocrrecognizer.h"
#include "ocr/ocrrules.h"
#include "ocr/ocrscannedstyle.h"
#include "ocr/ocrstyle.h"
#include "ocr/ocrwords.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>

using namespace OcrPipeline;

namespace {

// A null flag reads as not cancelled, so recognizeCell, which passes none, runs its recognition to
// the end.
bool isSet(const std::atomic<bool> *flag)
{
    return flag && flag->load();
}

// A picture, zoom and page height the pipeline can work with: coordinates
// derived from them stay finite and bounded, so no absurd rectangle reaches
// the document.
bool usablePage(const QImage &image, double zoom, double pageHeight)
{
    using OcrGeometry::kMaxCoordinate;
    if (image.isNull() || image.width() <= 3 || image.height() <= 3)
        return false;
    if (!std::isfinite(zoom) || !(zoom > 0) || !std::isfinite(pageHeight) || !(pageHeight > 0))
        return false;
    // A tiny positive zoom passes the checks above but would blow these quotients up, so the size
    // is bounded in points: 2480 pixels at zoom 2 are 1240 points.
    return image.width() / zoom <= kMaxCoordinate && image.height() / zoom <= kMaxCoordinate
        && pageHeight <= kMaxCoordinate;
}

// Leaves the fonts for a later refineFonts call, which works only on lines carrying this mark;
// applyStyle clears it once a line has its style.
void markForFontMatching(std::vector<TextBlock> &blocks)
{
    for (TextBlock &block : blocks)
        for (TextBlock::Line &line : block.lines)
            line.matchFonts = true;
}

// Moves block, line and word rectangles together, since font matching later crops the page by line
// and word rectangles. One distance serves both axes because the border around a cell is equally
// wide on all four sides.
void shiftBlocks(std::vector<TextBlock> &blocks, double d)
{
    for (TextBlock &block : blocks) {
        block.rect.translate(-d, -d);
        block.originalRect.translate(-d, -d);
        for (TextBlock::Line &line : block.lines) {
            line.rect.translate(-d, -d);
            for (TextBlock::Line::Word &word : line.words)
                word.rect.translate(-d, -d);
        }
    }
}

// What the steps after recognition share: the page, the caller's cancel
// flag and timings, the phase timer and the font-stage progress.
struct PageRun {
    OcrEngine &engine;
    const QImage &image; // as the caller gave it: picture blocks keep its format
    const QImage &picture;
    int page;
    double zoom;
    double pageHeight;
    OcrEngine::Output output;
    const std::atomic<bool> *cancel;
    OcrEngine::Timings *timings;
    // Restarted at phase borders; each reading covers the time since the last restart.
    QElapsedTimer &timer;
    std::function<void(int)> fontStage;
};

// One block per recognised line for an invisible text layer; false when
// cancelled.
bool searchableLayer(
    PageRun &run, const std::vector<OcrRecognition::Word> &words, std::vector<TextBlock> &blocks)
{
    // Both output kinds share this harvest; split amounts are joined before styling so that a
    // joined number is matched as one text.
    blocks = harvestSearchableLines(words, run.picture, run.zoom, run.pageHeight, run.page);
    joinNumericFragments(blocks, run.picture, run.zoom, run.pageHeight);
    if (run.timings)
        run.timings->layoutMs = run.timer.restart();
    if (run.output == OcrEngine::Output::SearchableWithFonts) {
        applyScannedTextStyle(blocks, run.picture, run.zoom, run.pageHeight, run.cancel,
            run.timings, run.fontStage, false);
        if (run.timings)
            run.timings->fontMs = run.timer.restart();
    }
    // Styling returns early on a cancel and leaves the remaining lines unstyled, so the flag is
    // read again here and the caller drops the blocks.
    return !isSet(run.cancel);
}

// Paragraphs or table column runs, style runs and picture blocks; false
// when cancelled.
bool editableLayout(
    PageRun &run, const std::vector<OcrRecognition::Word> &words, std::vector<TextBlock> &blocks)
{
    // Only the words are moved out below; textRects and unsure stay in the harvest for the picture
    // steps.
    HarvestedWords harvest = harvestEditableWords(words, run.picture, run.zoom, run.pageHeight);
    const double pageWidth = run.picture.width() / run.zoom;
    std::vector<TextBlock::Line> lines = buildLinesFromWords(
        std::move(harvest.words), pageWidth, run.pageHeight, run.picture, run.zoom);
    refineOcrLineInkRects(lines, run.picture, run.zoom, run.pageHeight);
    // Ruled pages keep their columns apart, other pages are grouped by groupOcrLines; either way
    // the lines are moved into the blocks.
    blocks = OcrRules::isTablePage(run.picture)
        ? groupTableColumnRuns(std::move(lines), run.page, pageWidth, run.pageHeight)
        : groupOcrLines(std::move(lines), run.page, run.pageHeight);
    joinNumericFragments(blocks, run.picture, run.zoom, run.pageHeight);
    if (run.timings)
        run.timings->layoutMs = run.timer.restart();

    // Plain Editable output only marks its lines, which returns the page sooner; EditableWithFonts
    // pays for the matching now.
    if (run.output == OcrEngine::Output::Editable)
        markForFontMatching(blocks);
    else
        applyScannedTextStyle(blocks, run.picture, run.zoom, run.pageHeight, run.cancel,
            run.timings, run.fontStage, false);
    if (isSet(run.cancel))
        return false;
    emit run.engine.stageProgress(95, OcrEngine::tr("Подготовка текстовых блоков"));
    if (run.output == OcrEngine::Output::EditableWithFonts && run.timings)
        run.timings->fontMs = run.timer.elapsed();
    // Restarted even without timings, so that the picture phase below is measured apart from the
    // fonts and added to layoutMs.
    run.timer.restart();

    std::vector<TextBlock> pictures
        = detectImageBlocks(run.picture, harvest.textRects, run.page, run.zoom, run.pageHeight);
    keepWordsOnPictures(pictures, harvest.unsure);
    removeImageNoiseWords(blocks, pictures);
    removeImageNoiseText(blocks, pictures);
    blocks = splitBlocksByLineStyle(std::move(blocks));
    removeDuplicateFragments(blocks);
    // Pictures are appended last, so the style split and the duplicate removal above see text
    // blocks only, and pictures follow all text in the result.
    for (TextBlock &region : pictures)
        blocks.push_back(std::move(region));
    if (run.timings)
        run.timings->layoutMs += run.timer.elapsed();
    return true;
}

} // namespace

// Runs the recogniser, then one of the two layouts, reporting 0 to 5 for preparation, 5 to 55 for
// recognition, 60 to 95 for fonts and 100 at the end. An empty answer can mean a cancel, unusable
// input, a failure or a page without text; the error signal is emitted here only when the
// recogniser fails without a cancel.
std::vector<TextBlock> OcrEngine::recognizePage(const QImage &image, int page, double zoom,
    double pageHeight, Output output, const std::atomic<bool> *cancel, Timings *timings)
{
    // Cleared before the early returns, so the caller never reads figures of an earlier page.
    if (timings)
        *timings = Timings();
    QElapsedTimer timer;
    timer.start();
    if (isSet(cancel) || !ready || !usablePage(image, zoom, pageHeight))
        return {};

    emit stageProgress(0, tr("Подготовка изображения"));
    // The steps read the picture in place; only unusual formats are copied.
    const QImage picture = OcrGeometry::readablePicture(image);
    int lastPercent = -1;
    OcrRecognition::Monitor monitor;
    monitor.cancelled = [cancel] { return isSet(cancel); };
    monitor.progress = [this, &lastPercent](int progress) {
        // Maps 0..100 to 5..55: a recognition half done shows 30. Only a rise is passed on, so the
        // bar neither steps back nor repeats a value.
        const int percent = 5 + progress / 2;
        if (percent > lastPercent) {
            lastPercent = percent;
            emit stageProgress(percent, tr("Распознавание текста"));
        }
    };
    emit stageProgress(5, tr("Распознавание текста"));
    std::vector<OcrRecognition::Word> words;
    // The recogniser also answers false when cancelled, so the flag decides whether this is an
    // error to report.
    if (!recognizer->recognize(picture, sourceResolutionFor(zoom), monitor, &words)) {
        if (!isSet(cancel))
            emit error(tr("Не удалось распознать страницу."));
        return {};
    }
    if (isSet(cancel))
        return {};
    // The timer has run since the start, so this figure includes preparing the picture.
    if (timings)
        timings->recognitionMs = timer.elapsed();
    emit stageProgress(55, tr("Анализ строк и таблиц"));
    timer.restart();

    int lastFontPercent = -1;
    PageRun run { *this, image, picture, page, zoom, pageHeight, output, cancel, timings, timer,
        [this, &lastFontPercent](int p) {
            // Maps 0..100 to 60..95 in whole numbers: 50 gives 60 + 17 = 77, while 1 and 2 both
            // give 60 and are reported once.
            const int percent = 60 + p * 35 / 100;
            if (percent != lastFontPercent) {
                lastFontPercent = percent;
                emit stageProgress(percent, tr("Подбор шрифтов"));
            }
        } };
    std::vector<TextBlock> blocks;
    const bool searchable = output == Output::Searchable || output == Output::SearchableWithFonts;
    const bool done
        = searchable ? searchableLayer(run, words, blocks) : editableLayout(run, words, blocks);
    if (!done)
        return {};
    emit stageProgress(100, tr("Распознавание завершено"));
    return blocks;
}

// Recognises one cell as a small page of its own: the picture is padded with white, read as a
// single block, and the results are shifted back to the cell's own corner.
std::vector<TextBlock> OcrEngine::recognizeCell(const QImage &cell, double zoom, bool withFonts)
{
    if (!ready || cell.isNull() || !std::isfinite(zoom) || !(zoom > 0))
        return {};
    const int border = 12;
    // A picture made from a size alone has undefined pixels, hence the fill before drawing.
    QImage padded(cell.width() + 2 * border, cell.height() + 2 * border, QImage::Format_RGB32);
    padded.fill(Qt::white);
    {
        QPainter painter(&padded);
        painter.drawImage(border, border, cell);
    }
    // The recogniser is shared with whole pages, so its mode is saved here and put back after the
    // call.
    const OcrRecognition::Segmentation mode = recognizer->segmentation();
    recognizer->setSegmentation(OcrRecognition::Segmentation::SingleBlock);
    std::vector<TextBlock> blocks = recognizePage(padded, 0, zoom, padded.height() / zoom,
        withFonts ? Output::SearchableWithFonts : Output::Searchable, nullptr, nullptr);
    recognizer->setSegmentation(mode);
    // The border in points: 12 pixels at zoom 2 are 6.
    shiftBlocks(blocks, border / zoom);
    return blocks;
}
