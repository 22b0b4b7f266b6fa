// One page of whole-document recognition on a pool thread of the page job.

#include "ocr/workflow/documentocrpage.h"

#include "app/translation.h"
#include "ocr/ocrengine.h"
#include "ocr/ocrprocess.h"
#include "ocr/workflow/pageocrjob.h"
#include "pdf/pdfdocument.h"

#include <QCoreApplication>
#include <QImage>

namespace {

bool visibleColour(const QColor &colour)
{
    return !colour.isValid() || colour.alpha() > 8;
}

QString stage(const char *text)
{
    return uiTranslate(QString::fromUtf8(text));
}

} // namespace

bool blocksShowVisibleText(const std::vector<TextBlock> &blocks)
{
    for (const TextBlock &block : blocks) {
        if (block.isImage || block.text.trimmed().isEmpty())
            continue;
        if (visibleColour(block.color))
            return true;
        for (const TextBlock::Line &line : block.lines)
            if (visibleColour(line.color))
                return true;
    }
    return false;
}

double documentOcrRenderZoom(const QSizeF &pageSize, double renderZoomSetting)
{
    const double recommended = OcrEngine::recommendedRenderZoom(pageSize);
    return renderZoomSetting > 0 ? std::min(renderZoomSetting, recommended) : recommended;
}

OcrPageResult recognizeDocumentPage(PdfDocument &copy, const DocumentOcrSettings &settings,
    int page, const std::atomic<bool> &cancel, const PageProgressCallback &progress)
{
    OcrPageResult result;
    result.status = OcrPageResult::NoText;
    const auto report = [&](int percent, const char *text) {
        if (progress)
            progress(percent, stage(text));
    };
    report(1, "Проверка текстового слоя");
    if (settings.preferNativeTextLayer && blocksShowVisibleText(copy.extractText(page))) {
        result.status = OcrPageResult::HadText;
        return result;
    }
    if (cancel.load()) {
        result.status = OcrPageResult::Cancelled;
        return result;
    }
    const QSizeF size = copy.pageSize(page);
    const QString noPicture = stage("Не удалось подготовить изображение страницы");
    // A page without a positive size has nothing to render: said in the log
    // like a failed render, never passed on to the engine's zoom rule.
    if (!(size.width() > 0) || !(size.height() > 0)) {
        result.status = OcrPageResult::Error;
        result.message = noPicture;
        return result;
    }
    // A scan is read at its own pixels: its picture may declare 72 or 96 dpi
    // and sit on a page three times its true size.
    const double zoom = PageOcrRules::pictureCappedZoom(
        documentOcrRenderZoom(size, settings.renderZoom), copy.pagePictureZoom(page));
    report(5, "Подготовка изображения страницы");
    // Grey is all the searchable layer needs: a quarter of the colour
    // picture's memory, drawn into the buffer this pool thread used for its
    // last page instead of fresh memory the system must clear first.
    thread_local QImage lastPicture;
    const QImage image = copy.renderPageGrey(page, zoom, std::move(lastPicture));
    struct KeepBuffer {
        const QImage &image;
        ~KeepBuffer() { lastPicture = image; }
    } keep { image };
    if (image.isNull()) {
        result.status = OcrPageResult::Error;
        result.message = noPicture;
        return result;
    }
    if (cancel.load()) {
        result.status = OcrPageResult::Cancelled;
        return result;
    }
    report(10, "Запуск отдельного процесса OCR");
    OcrProcess::Result got = OcrProcess::recognizeSearchable(
        settings.workerProgram, image, page, zoom, size.height(), settings.languages, cancel,
        [&](int percent, const QString &text) {
            if (progress)
                progress(15 + percent * 75 / 100, text);
        },
        settings.timeoutMs);
    result.blocks = std::move(got.blocks);
    result.message = got.error;
    if (cancel.load() || got.cancelled)
        result.status = OcrPageResult::Cancelled;
    else if (!result.message.isEmpty())
        result.status = OcrPageResult::Error;
    else if (result.blocks.empty())
        result.status = OcrPageResult::NoText;
    else
        result.status = OcrPageResult::Done;
    if (result.status != OcrPageResult::Done)
        return result;
    report(95, "Запись текстового слоя");
    if (cancel.load()) {
        result.status = OcrPageResult::Cancelled;
        return result;
    }
    if (copy.overlayOcrText(page, result.blocks, false)) {
        result.layerWritten = true;
    } else {
        result.status = OcrPageResult::Error;
        result.stopJob = true;
        result.message = stage("Не удалось записать текстовый слой");
    }
    return result;
}
