#pragma once
// Shared file-name helpers of the export and page-tool dialogs: readable file
// sizes and the suggested names of derived PDFs (compressed, scanned-look and
// merged copies), marked with a word in the interface language.

#include <QString>
#include <QtGlobal>

// "512 Б", "1.5 КБ", "2.25 МБ"; always with a decimal point.
QString formatFileSize(qint64 bytes);

// The marking word of a derived PDF for kind "compressed", "scanned" or
// "merged" in the interface language, safe to use in a file name.
QString localizedExportSuffix(const QString &kind);

// The path of a PDF whose base name ends with "_" and the marking word.
QString withLocalizedPdfSuffix(const QString &path, const QString &kind);

// The suggested path of a derived PDF next to its source.
QString suggestedSiblingPdfPath(
    const QString &source, const QString &kind, const QString &fallbackBase);

// A path next to `wanted` where nothing exists yet: the wanted path itself,
// else "base (1).ext", "base (2).ext"… (the number before the last
// extension). Empty when every name up to a million is taken, so a caller
// never writes over a file it did not mean to.
QString uniqueSiblingPath(const QString &wanted);
