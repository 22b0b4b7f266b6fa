#pragma once
// The OCR engine: one Tesseract instance and the page pipeline around it,
// which turns a rendered page picture into text blocks, table-column blocks
// and picture blocks in PDF points, or into the lines of an invisible text
// layer. One engine per thread: create, init, recognise and destroy it on
// the thread of the task that recognises; never share it.

#include "text/textblock.h"

#include <QObject>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QImage;

namespace OcrRecognition {
class Recognizer;
}

class OcrEngine : public QObject
{
    Q_OBJECT

public:
    // What a recognition produces.
    enum class Output : int {
        // Layout blocks styled after the scan at once.
        EditableWithFonts = 0,
        // One block per recognised line, for an invisible text layer.
        Searchable = 1,
        // As Searchable, then styled after the scan.
        SearchableWithFonts = 2,
        // Layout blocks whose lines are only marked for font matching.
        Editable = 3,
    };

    // Where the time of one recognizePage went (all zero on entry).
    struct Timings {
        qint64 recognitionMs = 0;
        qint64 layoutMs = 0;
        qint64 fontMs = 0;
        int glyphRenders = 0;
        int glyphCacheHits = 0;
        int glyphCacheBytes = 0;
    };

    explicit OcrEngine(QObject *parent = nullptr);
    ~OcrEngine() override;

    // Starts a Tesseract instance for `languages` ("rus+eng"); the language
    // data is found the library's way (TESSDATA_PREFIX); a blank list starts
    // the default languages. A previous instance is ended first, so a
    // failure leaves the engine not ready. The OCR module is opened here the
    // first time; when it cannot be, initError() says so.
    bool init(const QString &languages, bool unused = true);

    // After a failed init, the message for the user when the OCR module
    // could not be loaded; empty when the module is there (the language
    // data is then what failed, which each caller words for its command).
    QString initError() const;

    // The render zoom (pixels per point) for recognising a page of this
    // size: 300 dpi, at most 6,000 pixels on the longer side and 24 million
    // pixels in all.
    static double recommendedRenderZoom(const QSizeF &pageSizePt);

    // Recognises a page picture rendered at `zoom` pixels per point of a page
    // `pageHeight` points high. Blocks come in PDF points (origin bottom-left)
    // with `page` as their page; nothing when cancelled, not ready, or the
    // input is unusable. Emits stageProgress (and error on a failed
    // recognition) on the calling thread. `cancel` and `timings` may be null.
    std::vector<TextBlock> recognizePage(const QImage &image, int page, double zoom,
        double pageHeight, Output output, const std::atomic<bool> *cancel = nullptr,
        Timings *timings = nullptr);

    // Recognises one table-cell picture as a single block of text; the
    // rectangles are in points relative to the cell's bottom-left corner.
    std::vector<TextBlock> recognizeCell(const QImage &cell, double zoom, bool withFonts);

    // The plain text of a picture, trimmed.
    QString recognizeText(const QImage &image);

    // Gives the lines marked for font matching the look of the scan `page`
    // (rendered at `zoom` pixels per point of a page `pageHeight` points
    // high) and captures the blocks' scan faces. True when nothing was due
    // or all is done; false when cancelled or the input is unusable, and
    // then the blocks are exactly as they were. `cancel` and `timings` may
    // be null, `progress` (0..100) empty.
    static bool refineFonts(std::vector<TextBlock> &blocks, const QImage &page, double zoom,
        double pageHeight, const std::atomic<bool> *cancel, Timings *timings,
        const std::function<void(int)> &progress);

    // Whether a text block still has lines marked for font matching.
    static bool needsFontMatching(const TextBlock &block);

    // The language codes with data in the first standard tessdata folder
    // that holds any, sorted.
    QStringList availableLanguages() const;

signals:
    void progress(int percent);
    void stageProgress(int percent, const QString &stage);
    void finished(std::vector<TextBlock> blocks);
    void error(QString message);

private:
    std::unique_ptr<OcrRecognition::Recognizer> recognizer;
    QString moduleError;
    bool ready = false;
};
