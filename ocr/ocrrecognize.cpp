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
#include "ocr/ocrrules.h"
#include "ocr/ocrscannedstyle.h"
#include "ocr/ocrstyle.h"
#include "ocr/ocrwords.h"

#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <leptonica/allheaders.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

using namespace OcrPipeline;

namespace {

struct RecognitionMonitor {
    OcrEngine *engine = nullptr;
    const std::atomic<bool> *cancel = nullptr;
    int lastPercent = -1;
};

bool isSet(const std::atomic<bool> *flag)
{
    return flag && flag->load();
}

bool cancelRequested(void *monitor, int)
{
    return isSet(static_cast<RecognitionMonitor *>(monitor)->cancel);
}

bool reportRecognition(tesseract::ETEXT_DESC *desc, int, int, int, int)
{
    auto *m = static_cast<RecognitionMonitor *>(desc->cancel_this);
    const int percent = 5 + std::clamp<int>(desc->progress, 0, 100) / 2;
    if (percent > m->lastPercent) {
        m->lastPercent = percent;
        emit m->engine->stageProgress(percent, OcrEngine::tr("Распознавание текста"));
    }
    return true;
}

// Owns the Leptonica picture until the step that no longer needs it.
class PixHolder
{
public:
    explicit PixHolder(Pix *pix)
        : m_pix(pix)
    {
    }
    ~PixHolder() { reset(); }
    PixHolder(const PixHolder &) = delete;
    PixHolder &operator=(const PixHolder &) = delete;
    Pix *get() const { return m_pix; }
    void reset()
    {
        if (m_pix)
            pixDestroy(&m_pix);
    }

private:
    Pix *m_pix;
};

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
    return image.width() / zoom <= kMaxCoordinate && image.height() / zoom <= kMaxCoordinate
        && pageHeight <= kMaxCoordinate;
}

void markForFontMatching(std::vector<TextBlock> &blocks)
{
    for (TextBlock &block : blocks)
        for (TextBlock::Line &line : block.lines)
            line.matchFonts = true;
}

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

} // namespace

std::vector<TextBlock> OcrEngine::recognizePage(const QImage &image, int page, double zoom,
    double pageHeight, Output output, const std::atomic<bool> *cancel, Timings *timings)
{
    if (timings)
        *timings = Timings();
    QElapsedTimer timer;
    timer.start();
    if (isSet(cancel) || !ready || !usablePage(image, zoom, pageHeight))
        return {};

    emit stageProgress(0, tr("Подготовка изображения"));
    // The steps read the picture in place; only unusual formats are copied.
    const QImage picture = OcrGeometry::readablePicture(image);
    PixHolder pix(qImageToPix(picture));
    if (!pix.get())
        return {};
    tesseract->SetImage(pix.get());
    tesseract->SetSourceResolution(sourceResolutionFor(zoom));

    RecognitionMonitor watch;
    watch.engine = this;
    watch.cancel = cancel;
    tesseract::ETEXT_DESC monitor;
    monitor.cancel = &cancelRequested;
    monitor.progress_callback2 = &reportRecognition;
    monitor.cancel_this = &watch;
    emit stageProgress(5, tr("Распознавание текста"));
    if (tesseract->Recognize(&monitor) != 0) {
        if (!isSet(cancel))
            emit error(tr("Не удалось распознать страницу."));
        return {};
    }
    if (isSet(cancel))
        return {};
    if (timings)
        timings->recognitionMs = timer.elapsed();
    emit stageProgress(55, tr("Анализ строк и таблиц"));
    timer.restart();

    int lastFontPercent = -1;
    const std::function<void(int)> fontStage = [this, &lastFontPercent](int p) {
        const int percent = 60 + p * 35 / 100;
        if (percent != lastFontPercent) {
            lastFontPercent = percent;
            emit stageProgress(percent, tr("Подбор шрифтов"));
        }
    };
    std::unique_ptr<tesseract::ResultIterator> it(tesseract->GetIterator());

    if (output == Output::Searchable || output == Output::SearchableWithFonts) {
        std::vector<TextBlock> blocks
            = harvestSearchableLines(it.get(), picture, zoom, pageHeight, page);
        it.reset();
        joinNumericFragments(blocks, picture, zoom, pageHeight);
        if (timings)
            timings->layoutMs = timer.restart();
        if (output == Output::SearchableWithFonts) {
            applyScannedTextStyle(
                blocks, picture, zoom, pageHeight, cancel, timings, fontStage, false);
            if (timings)
                timings->fontMs = timer.restart();
        }
        pix.reset();
        if (isSet(cancel))
            return {};
        emit stageProgress(100, tr("Распознавание завершено"));
        return blocks;
    }

    HarvestedWords harvest = harvestEditableWords(it.get(), picture, zoom, pageHeight);
    it.reset();
    pix.reset();
    const double pageWidth = image.width() / zoom;
    std::vector<TextBlock::Line> lines
        = buildLinesFromWords(std::move(harvest.words), pageWidth, pageHeight, picture, zoom);
    refineOcrLineInkRects(lines, picture, zoom, pageHeight);
    std::vector<TextBlock> blocks = OcrRules::isTablePage(picture)
        ? groupTableColumnRuns(std::move(lines), page, pageWidth, pageHeight)
        : groupOcrLines(std::move(lines), page, pageHeight);
    joinNumericFragments(blocks, picture, zoom, pageHeight);
    if (timings)
        timings->layoutMs = timer.elapsed();
    timer.restart();

    if (output == Output::Editable)
        markForFontMatching(blocks);
    else
        applyScannedTextStyle(blocks, picture, zoom, pageHeight, cancel, timings, fontStage, false);
    if (isSet(cancel))
        return {};
    emit stageProgress(95, tr("Подготовка текстовых блоков"));
    if (output == Output::EditableWithFonts && timings)
        timings->fontMs = timer.elapsed();
    timer.restart();

    std::vector<TextBlock> pictures
        = detectImageBlocks(image, harvest.textRects, page, zoom, pageHeight);
    removeImageNoiseWords(blocks, pictures);
    removeImageNoiseText(blocks, pictures);
    blocks = splitBlocksByLineStyle(std::move(blocks));
    removeDuplicateFragments(blocks);
    for (TextBlock &region : pictures)
        blocks.push_back(std::move(region));
    if (timings)
        timings->layoutMs += timer.elapsed();
    emit stageProgress(100, tr("Распознавание завершено"));
    return blocks;
}

std::vector<TextBlock> OcrEngine::recognizeCell(const QImage &cell, double zoom, bool withFonts)
{
    if (!ready || cell.isNull() || !std::isfinite(zoom) || !(zoom > 0))
        return {};
    const int border = 12;
    QImage padded(cell.width() + 2 * border, cell.height() + 2 * border, QImage::Format_RGB32);
    padded.fill(Qt::white);
    {
        QPainter painter(&padded);
        painter.drawImage(border, border, cell);
    }
    const tesseract::PageSegMode mode = tesseract->GetPageSegMode();
    tesseract->SetPageSegMode(tesseract::PSM_SINGLE_BLOCK);
    std::vector<TextBlock> blocks = recognizePage(padded, 0, zoom, padded.height() / zoom,
        withFonts ? Output::SearchableWithFonts : Output::Searchable, nullptr, nullptr);
    tesseract->SetPageSegMode(mode);
    shiftBlocks(blocks, border / zoom);
    return blocks;
}
