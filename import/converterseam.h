#pragma once
// Where the conversion hands office and text documents to an outside
// converter. Kept apart so the converter code replaces only this file's
// definitions.

#include "import/pageimport.h"

class QTemporaryDir;

namespace PageImport {

// The name of the converter that would take the file; empty when none is
// installed that can.
QString officeProvider(const QString &path);

// Converts the document at `path` inside `folder`; true with `pdfPath` set,
// or false with `error` set (left empty when the cause was cancellation).
bool officePdf(const QString &path, const QString &suffix, QTemporaryDir &folder,
    const Options &options, QString &pdfPath, QString &error);

} // namespace PageImport
