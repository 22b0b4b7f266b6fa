#pragma once
// A workbook no outside converter can take still comes in: the program's own
// reader shows it in the XLSX preview, and the accepted pages are written as
// a PDF that the import and the merge then take like any converted file.

#include "import/pageimport.h"

#include <QString>

class Prompts;
class QWidget;

namespace XlsxFallback {

// An .xlsx name (any case) that would need a converter and has none.
bool applies(const QString &path);

struct Prepared {
    // The user accepted the preview; false: the run that asked should stop.
    bool accepted = false;
    // Accepted: the pages as "sheets.pdf" in its own temporary folder, or
    // the reason they could not be written.
    PageImport::Result result;
};

// Runs the preview of `path` through `prompts` (the window's dialog seam)
// and, when accepted, writes its pages with a cancellable progress dialog
// over `parent`. Cancelling the pages counts as not accepted.
Prepared prepare(const QString &path, Prompts &prompts, QWidget *parent);

} // namespace XlsxFallback
