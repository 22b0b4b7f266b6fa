#pragma once
// The outcome of one page task of an OCR job, as the job hands it to its
// owner.

#include "text/textblock.h"

#include <QMetaType>
#include <QString>
#include <vector>

struct OcrPageResult {
    enum Status {
        Done = 0, // text recognised
        HadText = 1, // the page already had visible text; skipped
        NoText = 2, // nothing recognised
        Error = 3,
        Cancelled = 4, // the job was cancelled before the page started
    };

    int page = -1;
    int status = NoText;
    std::vector<TextBlock> blocks; // PDF points
    QString message; // error or notice for the log; empty when none
    // The page failed in a way that must stop the whole job (say, writing
    // into the shared working document failed).
    bool stopJob = false;
    // The page changed the shared working document; delivered even after a
    // cancel, so the owner knows every page it must account for.
    bool layerWritten = false;
};

Q_DECLARE_METATYPE(OcrPageResult)
