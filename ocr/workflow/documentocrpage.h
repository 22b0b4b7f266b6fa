#pragma once
// What whole-document recognition does with one page of its working copy:
// skip a page that already shows text, render it, have a worker process
// recognise it and write the recognised lines back as an invisible layer.

#include "ocr/workflow/ocrdocumentjob.h"
#include "ocr/workflow/ocrpageresult.h"

#include <QSizeF>
#include <QString>
#include <atomic>
#include <vector>

class PdfDocument;
struct TextBlock;

struct DocumentOcrSettings {
    double renderZoom = 0; // cap in pixels per point; 0 or less: automatic
    bool preferNativeTextLayer = true; // skip pages that show their own text
    QString languages = QStringLiteral("rus+eng");
    QString workerProgram; // the executable started with the page-worker switch
    int timeoutMs = 180000; // per page
};

// A page shows text of its own when some non-picture block has non-blank
// text and either no colour, a colour above alpha 8, or a line that has no
// colour or one above alpha 8 (near-invisible text, as an earlier run wrote
// it, does not count).
bool blocksShowVisibleText(const std::vector<TextBlock> &blocks);

// The zoom a page is rendered at: the engine's recommended zoom for its size,
// lowered by a positive cap.
double documentOcrRenderZoom(const QSizeF &pageSize, double renderZoomSetting);

// The page function of the run over `copy`, which must outlive the job. Pages
// of one copy may run at the same time: the document serialises its engine.
OcrPageResult recognizeDocumentPage(PdfDocument &copy, const DocumentOcrSettings &settings,
    int page, const std::atomic<bool> &cancel, const PageProgressCallback &progress);
