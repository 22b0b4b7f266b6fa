#pragma once
// Recognition of one page in a child process of the program's own
// executable ("--qorl-ocr-page"), so that a crash, a hang or runaway output
// costs only that page. The parent bounds the child's time, its output and
// the size of its answer, and accepts the answer only after checking every
// field; the child recognises the page and writes the answer file.

#include "text/textblock.h"

#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <vector>

class QImage;

class OcrProcess
{
public:
    // Exactly one outcome: cancelled; failed (`error` set); or succeeded
    // (`error` empty, `blocks` possibly empty when the page holds no text).
    struct Result {
        std::vector<TextBlock> blocks;
        QString error;
        bool cancelled = false;
    };

    // Parent side. Renders nothing: `pageImage` is the page rendered at
    // `zoom` pixels per point, `pageHeight` its height in points. Blocks the
    // calling thread until the child has ended (never call it on the GUI
    // thread); `progress` (may be empty) is called on this thread between
    // polls; `timeoutMs` bounds the child's run time.
    static Result recognizeSearchable(const QString &program, const QImage &pageImage, int page,
        double zoom, double pageHeight, const QString &languages, const std::atomic<bool> &cancel,
        const std::function<void(int, const QString &)> &progress, int timeoutMs);

    // Child side: the whole body of a "--qorl-ocr-page" process. `arguments`
    // is the full argument list, program path first; answers the exit code.
    static int runWorker(const QStringList &arguments);
};
