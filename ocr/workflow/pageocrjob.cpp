// The page functions of page, region, picture-block recognition and font
// matching, on the pool thread of a one-page job.

#include "ocr/workflow/pageocrjob.h"

#include "app/translation.h"
#include "ocr/ocrengine.h"
#include "ocr/ocrlanguages.h"
#include "pdf/pdfdocument.h"

#include <QImage>
#include <algorithm>
#include <cmath>

namespace {

QString text(const char *source)
{
    return uiTranslate(QString::fromUtf8(source));
}

bool positiveSize(const QSizeF &size)
{
    // NaN already fails the comparison with zero; the finite checks turn away infinite sizes,
    // which would pass it.
    return size.width() > 0 && size.height() > 0 && std::isfinite(size.width())
        && std::isfinite(size.height());
}

// A failure before anything was recognised: status 3 with the message.
OcrPageResult failed(const char *message = nullptr)
{
    OcrPageResult result;
    result.status = OcrPageResult::Error;
    if (message)
        result.message = text(message);
    return result;
}

// A failure with a message already in the user's language.
OcrPageResult failedWith(const QString &message)
{
    OcrPageResult result = failed();
    result.message = message;
    return result;
}

// A stage of the job, for the caller that follows its progress.
void report(const PageProgressCallback &progress, int percent, const char *stage)
{
    if (progress)
        progress(percent, text(stage));
}

// The copy a job reads from, so the document on screen is never touched.
std::shared_ptr<PdfDocument> workingCopyOf(const std::shared_ptr<PdfDocument> &document)
{
    return document ? document->workingCopy() : nullptr;
}

void moveRect(QRectF &rect, double dx, double dy)
{
    // Rectangles without area are left as they are, so an unset one does not gain a position.
    if (rect.width() > 0 && rect.height() > 0)
        rect.translate(dx, dy);
}

// Region blocks come in points of the cropped picture; on the page they sit
// where the crop was taken.
void moveBlocks(std::vector<TextBlock> &blocks, double dx, double dy)
{
    for (TextBlock &block : blocks) {
        moveRect(block.rect, dx, dy);
        moveRect(block.originalRect, dx, dy);
        for (TextBlock::Line &line : block.lines) {
            moveRect(line.rect, dx, dy);
            for (TextBlock::Line::Word &word : line.words)
                moveRect(word.rect, dx, dy);
        }
    }
}

// Connects the engine's reports to the job: its error text becomes the
// result's message, its 0..100 stages become 25..90 of the page.
void relayEngine(OcrEngine &engine, OcrPageResult &result, const PageProgressCallback &progress)
{
    // The handlers hold references to `result` and `progress`, so both must live as long as the
    // engine may report. Direct connections run them inside the engine's call on this thread,
    // which needs no event loop, and the message is therefore in place when recognizePage returns.
    // A later error replaces an earlier one.
    QObject::connect(
        &engine, &OcrEngine::error, &engine,
        [&result](const QString &message) { result.message = message; }, Qt::DirectConnection);
    QObject::connect(
        &engine, &OcrEngine::stageProgress, &engine,
        [&progress](int percent, const QString &stage) {
            if (progress)
                progress(25 + percent * 65 / 100, stage);
        },
        Qt::DirectConnection);
}

} // namespace

OcrPageResult recognizeEditablePage(const PageOcrRequest &request, const std::atomic<bool> &cancel,
    const PageProgressCallback &progress)
{
    // The steps run from copy to render, crop, engine and placing on the page. The cancel flag is
    // looked at between the slow steps and is also handed to the engine.
    report(progress, 1, "Подготовка копии документа");
    const std::shared_ptr<PdfDocument> copy = workingCopyOf(request.document);
    if (!copy)
        return failed("Не удалось подготовить копию PDF");
    // A cancel seen here comes back as Error with an empty message, not as Cancelled; the empty
    // message tells it from a failure that has something to report.
    if (cancel.load())
        return failed();

    report(progress, 10, "Подготовка изображения страницы");
    // A page without a positive size renders nothing; said like any render
    // that failed.
    if (!positiveSize(request.pageSize) || !(request.zoom > 0))
        return failed("Не удалось подготовить изображение");
    // A whole scanned page is read at its picture's own pixels; a region
    // keeps its finer render, small text reads better enlarged.
    const double zoom = request.region
        ? request.zoom
        : PageOcrRules::pictureCappedZoom(request.zoom, copy->pagePictureZoom(request.page));
    QImage image = copy->renderPage(request.page, zoom, 0);
    if (image.isNull())
        return failed("Не удалось подготовить изображение");
    QRect crop;
    if (request.region) {
        const QRectF &r = *request.region;
        // The region is in points from the page's top-left corner. Its start is rounded down and
        // its size up, then the result is cut to the picture: x 10.3 and width 50.2 at zoom 2 give
        // start 20 and width 101.
        crop = QRect(int(std::floor(r.x() * zoom)), int(std::floor(r.y() * zoom)),
            int(std::ceil(r.width() * zoom)), int(std::ceil(r.height() * zoom)))
                   .intersected(image.rect());
        // A region the picture does not reach has nothing to recognise.
        if (crop.isEmpty())
            return failed("Не удалось подготовить изображение");
        image = image.copy(crop);
    }
    if (cancel.load())
        return failed();

    report(progress, 20, "Загрузка OCR");
    // The engine reads a blank list as the default; the user is told so.
    if (progress && OcrLanguages::effective(request.languages).fellBack)
        progress(20, OcrLanguages::fallbackNotice());
    OcrPageResult result = failed();
    OcrEngine engine;
    if (!engine.init(request.languages))
        return engine.initError().isEmpty()
            ? failed("Не удалось запустить OCR. Проверьте языковые файлы tessdata.")
            : failedWith(engine.initError());
    relayEngine(engine, result, progress);
    const double pageHeight = request.pageSize.height();
    // The engine is given the height of the picture it actually sees, so the blocks of a region
    // come out relative to the crop.
    const double engineHeight = request.region ? image.height() / zoom : pageHeight;
    result.blocks = engine.recognizePage(
        image, request.page, zoom, engineHeight, OcrEngine::Output::Editable, &cancel, nullptr);
    if (request.region) {
        // Block coordinates rise from the bottom of the page while pixel rows go down, so dy is
        // the distance from the page's bottom to the crop's bottom edge. On a page 800 high at
        // zoom 2, a crop from row 200 with 100 rows gives 800 - 300 / 2 = 650, and a block at y 10
        // of the crop lands at 660.
        const double dx = crop.x() / zoom;
        const double dy = pageHeight - (crop.y() + crop.height()) / zoom;
        moveBlocks(result.blocks, dx, dy);
    }

    report(progress, 95, "Подготовка результата");
    // Sorting is optional and comes after the move, so the sorter sees page coordinates together
    // with the page size. It runs on the pool thread.
    if (request.sortBlocks)
        request.sortBlocks(result.blocks, request.pageSize.width(), pageHeight);
    // A reported error wins even when blocks were recognised; those blocks stay in the result.
    if (!result.message.isEmpty())
        result.status = OcrPageResult::Error;
    else if (result.blocks.empty())
        result.status = OcrPageResult::NoText;
    else
        result.status = OcrPageResult::Done;
    return result;
}

OcrPageResult matchBlockFontsOnPage(const FontMatchRequest &request,
    const std::atomic<bool> &cancel, const PageProgressCallback &progress)
{
    // Renders from request.document itself, without a working copy. The block goes through as a
    // list of one because refineFonts changes a list in place; unless that call returns true, the
    // result is an Error without a message that still carries the block.
    const QString stage = text("Подбор шрифта выбранного блока");
    report(progress, 1, "Подготовка изображения для подбора шрифта");
    if (cancel.load() || !request.document)
        return failed();
    if (!positiveSize(request.pageSize) || !(request.zoom > 0))
        return failed("Не удалось подготовить изображение");
    const QImage image = request.document->renderPage(request.page, request.zoom, 0);
    if (image.isNull())
        return failed("Не удалось подготовить изображение");
    OcrPageResult result = failed();
    result.blocks = { request.block };
    const bool matched = OcrEngine::refineFonts(result.blocks, image, request.zoom,
        request.pageSize.height(), &cancel, nullptr, [&](int percent) {
            if (progress)
                progress(percent * 90 / 100 + 10, stage);
        });
    if (matched)
        result.status = OcrPageResult::Done;
    return result;
}

OcrPageResult recognizePictureBlock(const PictureBlockOcrRequest &request,
    const std::atomic<bool> &cancel, const PageProgressCallback &progress)
{
    report(progress, 1, "Подготовка копии документа");
    const std::shared_ptr<PdfDocument> copy = workingCopyOf(request.document);
    if (!copy)
        return failed("Не удалось подготовить PDF");
    if (cancel.load())
        return failed();
    report(progress, 10, "Подготовка изображения");
    // A zoom of zero or less ends as a null picture and so as the ordinary render failure; that
    // also keeps the division by the zoom further down from being reached.
    const QImage image = request.zoom > 0
        ? copy->renderPageRegion(request.page, request.zoom, request.rect)
        : QImage();
    if (image.isNull())
        return failed("Не удалось подготовить изображение");
    report(progress, 20, "Загрузка OCR");
    OcrEngine engine;
    if (!engine.init(request.languages))
        return engine.initError().isEmpty() ? failed("Не удалось запустить OCR")
                                            : failedWith(engine.initError());
    OcrPageResult result = failed();
    relayEngine(engine, result, progress);
    // Only the text is used: the blocks stay in the picture's own points.
    result.blocks = engine.recognizePage(image, request.page, request.zoom,
        image.height() / request.zoom, OcrEngine::Output::Searchable, &cancel, nullptr);
    // Finding no text still counts as Done here, unlike for a page, so the caller has to look at
    // the blocks.
    result.status = result.message.isEmpty() ? OcrPageResult::Done : OcrPageResult::Error;
    return result;
}

namespace PageOcrRules {

std::optional<QRectF> usableRegion(
    bool asked, int regionPage, const QRectF &region, int page, const QSizeF &pageSize)
{
    // A region applies just to the page it was drawn on; without a usable one the caller gets
    // nullopt.
    if (!asked || regionPage != page || !positiveSize(pageSize))
        return std::nullopt;
    // Normalising accepts a rectangle drawn backwards. One from (100, 50) to (-10, 20) becomes x
    // -10 to 100 and y 20 to 50, then loses the part left of the page.
    const QRectF clipped
        = region.normalized().intersected(QRectF(0, 0, pageSize.width(), pageSize.height()));
    // Either side below 4 points is enough to refuse the region, so a strip of 3 by 200 is turned
    // down.
    if (clipped.width() < 4 || clipped.height() < 4)
        return std::nullopt;
    return clipped;
}

double renderZoom(
    const QSizeF &pageSize, const std::optional<QRectF> &region, double renderZoomSetting)
{
    const double recommended = OcrEngine::recommendedRenderZoom(pageSize);
    double zoom = 0;
    if (region)
        zoom = std::clamp(250.0 / std::max(region->height(), 40.0), 2.0, 4.0);
    else
        zoom = renderZoomSetting > 0 ? renderZoomSetting : recommended;
    return std::min(zoom, recommended);
}

double pictureCappedZoom(double zoom, double pictureZoom)
{
    // The picture's zoom can lower the result but not raise it; zero or less means there is no
    // cap.
    return pictureZoom > 0 ? std::min(zoom, pictureZoom) : zoom;
}

double fontMatchingZoom(const QSizeF &pageSize, double renderZoomSetting)
{
    const double recommended = OcrEngine::recommendedRenderZoom(pageSize);
    // A positive setting can lower the recommended zoom, not exceed it.
    return renderZoomSetting > 0 ? std::min(recommended, renderZoomSetting) : recommended;
}

double pictureBlockZoom(double height)
{
    // Heights up to 100 points get the full 3; a height of 200 gets 1.5. The 10 keeps a zero
    // height from dividing by zero.
    return std::min(3.0, 300.0 / std::max(height, 10.0));
}

bool isInsertedImageObject(const TextBlock &block)
{
    // An inserted picture is told by having image data but no area in originalRect, so code that
    // fills originalRect for such a block would change the answer.
    return block.isImage && !block.image.isNull()
        && (block.originalRect.width() <= 0 || block.originalRect.height() <= 0);
}

bool blockIntersectsTopOriginRect(const TextBlock &block, const QRectF &rect, double pageHeight)
{
    // The block is measured from the page's bottom and `rect` from its top, so the block is
    // flipped first: on a page 800 high, y 700 with height 20 becomes 80 from the top.
    const QRectF top = QRectF(block.rect.x(), pageHeight - block.rect.y() - block.rect.height(),
        block.rect.width(), block.rect.height())
                           .normalized();
    const auto grown = [](const QRectF &r) {
        // Half a point on each side makes rectangles that merely touch count as meeting, and gives
        // area to a flat one, which QRectF::intersects would otherwise report as meeting nothing.
        return QRectF(r.x() - 0.5, r.y() - 0.5, r.width() + 1, r.height() + 1);
    };
    return grown(top).intersects(grown(rect));
}

std::vector<TextBlock> keptBlocks(
    const std::vector<TextBlock> &edited, const std::optional<QRectF> &region, double pageHeight)
{
    std::vector<TextBlock> kept;
    for (const TextBlock &block : edited) {
        // Without a region the new recognition replaces the whole page and only inserted pictures
        // stay. With one, the blocks outside it stay too, and an inserted picture stays even
        // inside it. The order of the blocks is kept.
        if (isInsertedImageObject(block)
            || (region && !blockIntersectsTopOriginRect(block, *region, pageHeight)))
            kept.push_back(block);
    }
    return kept;
}

} // namespace PageOcrRules
