#pragma once
// Where the conversion hands office and text documents to an outside
// converter (import/officejob.h), in the conversion's own terms.

#include "import/officeselection.h"
#include "import/pageimport.h"

class QTemporaryDir;

namespace PageImport {

// Converts the document at `path` inside `folder`; true with `pdfPath` set,
// or false with `error` set (left empty when the cause was cancellation).
bool officePdf(const QString &path, const QString &suffix, QTemporaryDir &folder,
    const Options &options, QString &pdfPath, QString &error);

} // namespace PageImport
