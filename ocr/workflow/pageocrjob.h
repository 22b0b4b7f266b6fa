#pragma once
// The one-page jobs of the window's recognition commands: the current page
// or a framed region recognised in process into editable blocks, the fonts
// of one recognised block matched against the scan before it is first
// edited, and the text inside a picture block. Each is a page function for a
// one-page OcrDocumentJob; the rules for render zoom, usable regions and
// which edited blocks survive a recognition sit beside them.

#include "ocr/workflow/ocrdocumentjob.h"
#include "ocr/workflow/ocrpageresult.h"
#include "text/textblock.h"

#include <QRectF>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class PdfDocument;

// Puts blocks into reading order on a page of the given width and height
// (the block layer's order; the window passes it in).
using BlockSorter = std::function<void(std::vector<TextBlock> &, double, double)>;

// A page, or a region of it, to recognise into editable blocks.
struct PageOcrRequest {
    std::shared_ptr<PdfDocument> document; // only read: the job works on a copy
    int page = 0;
    QSizeF pageSize; // points
    // Page points, origin top-left, already clipped to the page; none for the
    // whole page.
    std::optional<QRectF> region;
    double zoom = 1; // pixels per point
    QString languages = QStringLiteral("rus+eng");
    BlockSorter sortBlocks; // may be empty
};

// Renders the page of a working copy, crops the region, recognises it with
// the layout of editable blocks (lines only marked for font matching) and
// moves region blocks into page coordinates. Status 0 with blocks, 2 when
// nothing was found, 3 with a message on failure.
OcrPageResult recognizeEditablePage(const PageOcrRequest &request, const std::atomic<bool> &cancel,
    const PageProgressCallback &progress);

// One recognised block whose fonts are to be matched against its scan.
struct FontMatchRequest {
    std::shared_ptr<PdfDocument> document; // rendered as it is, no copy
    int page = 0;
    QSizeF pageSize;
    double zoom = 1;
    TextBlock block;
};

// Renders the page and gives the block the look of its scan. Status 0 with
// exactly the matched block; 3 otherwise (a message when the page could not
// be rendered).
OcrPageResult matchBlockFontsOnPage(const FontMatchRequest &request,
    const std::atomic<bool> &cancel, const PageProgressCallback &progress);

// The area of a picture block whose text is wanted.
struct PictureBlockOcrRequest {
    std::shared_ptr<PdfDocument> document; // only read: the job works on a copy
    int page = 0;
    QRectF rect; // PDF points, origin bottom-left
    double zoom = 1;
    QString languages = QStringLiteral("rus+eng");
};

// Renders the area from a working copy and recognises its lines. Status 0
// (also with no blocks), 3 with a message on failure.
OcrPageResult recognizePictureBlock(const PictureBlockOcrRequest &request,
    const std::atomic<bool> &cancel, const PageProgressCallback &progress);

namespace PageOcrRules {

// The remembered region a region run may use: only when one was asked for
// and it lies on `page`; normalised, clipped to the page and at least 4 pt
// wide and high. Anything else means the whole page.
std::optional<QRectF> usableRegion(
    bool asked, int regionPage, const QRectF &region, int page, const QSizeF &pageSize);

// Pixels per point for a page run: a region 2..4 by its height (small
// regions get more pixels), the whole page the setting or, when that is 0
// or less, the engine's recommended zoom; never above the recommended zoom.
double renderZoom(
    const QSizeF &pageSize, const std::optional<QRectF> &region, double renderZoomSetting);

// A page render's zoom, lowered to the pixels per point of the picture the
// page is (`pictureZoom`, 0 when the page is not one picture).
double pictureCappedZoom(double zoom, double pictureZoom);

// Pixels per point for matching the fonts of a block: the recommended zoom,
// lowered by a positive setting.
double fontMatchingZoom(const QSizeF &pageSize, double renderZoomSetting);

// Pixels per point for a picture block `height` points high: 300 pixels over
// the block (at least 10 pt counted), at most 3.
double pictureBlockZoom(double height);

// A picture the user inserted (extracted pictures keep their original
// rectangle).
bool isInsertedImageObject(const TextBlock &block);

// The block (origin bottom-left) touches the region (origin top-left, not
// normalised) when both grown by half a point on every side intersect.
bool blockIntersectsTopOriginRect(const TextBlock &block, const QRectF &rect, double pageHeight);

// What of the blocks being edited survives a recognition: pictures the user
// inserted and, for a region run, blocks that do not touch the region; in
// their order.
std::vector<TextBlock> keptBlocks(
    const std::vector<TextBlock> &edited, const std::optional<QRectF> &region, double pageHeight);

} // namespace PageOcrRules
