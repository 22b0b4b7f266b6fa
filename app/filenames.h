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
