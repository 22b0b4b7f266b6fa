#pragma once
// The forms the save chooser writes the open document in: one row per
// file-type filter, and how a chosen file name and filter pick a row.

#include <QString>
#include <QStringList>
#include <QVector>

struct ExportFormat {
    QString filter; // Russian source text of the file dialog's filter
    QString suffix; // lower case, without the point
    QString action; // "pdf", "compressed-pdf", "scanned-pdf" or an export format name
    bool picture = false; // one picture per page, needs a resolution
};

// The rows in the order the filters are offered; the first is the fallback.
const QVector<ExportFormat> &exportFormats();
// The filters (translated through `translate` when given) joined with ";;".
QString exportFilterString(const QStringList &filters);
// The row for a chosen path and the filter the dialog reports (the
// displayed filter texts in row order are `filters`).
int exportFormatRow(const QString &path, const QString &selectedFilter, const QStringList &filters);
// The path with the row's suffix appended when its own suffix differs.
QString pathWithExportSuffix(const QString &path, const ExportFormat &format);
// Picture exports of several pages write name_NNN.ext; the files such an
// export of `pageCount` pages would write to `path`.
QStringList numberedPictureFiles(const QString &path, int pageCount);
bool writesNumberedPictures(const QString &action);
