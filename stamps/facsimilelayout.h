#pragma once
// A facsimile group: several library pictures arranged once on a sheet of
// paper, saved as a JSON file in the library's "groups" folder and placed
// on a page by fitting the whole sheet into it. Every failure is a value:
// the empty layout (210 × 297, no items) with a message, false with a
// message, or an empty list.

#include <QImage>
#include <QList>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>

struct FacsimileLayout {
    double pageWidthMm = 210;
    double pageHeightMm = 297;
    QStringList items; // picture names relative to the library folder
    QList<QRectF> placements; // fractions of the sheet, origin top-left

    // Sheet 40 … 2000 mm each way, 1 … 64 named items with one placement
    // each, every placement inside the sheet (one millionth of tolerance).
    bool isValid() const;

    // Lays the pictures out in a grid on the sheet (an unusable sheet gives
    // A4 portrait): each at most 60 × 40 mm and 0.8 of its cell, centred in
    // it. The empty layout when the counts differ, there are none or more
    // than 64, or a picture is null.
    static FacsimileLayout initial(
        const QStringList &names, const QList<QImage> &images, const QSizeF &sheetMm);
    // Reads a group file (`fileName` relative to the library folder, or
    // absolute) and proves that each picture lies inside the library and can
    // be read. A file without a version is laid out anew.
    static FacsimileLayout load(
        const QString &libraryFolder, const QString &fileName, QString *message = nullptr);
    // Writes the layout as a version-2 file; the previous file stays whole
    // when writing fails. The folder must exist.
    bool save(const QString &path, const QString &displayName, QString *message = nullptr) const;
    // The placements in page points (origin top-left), the sheet scaled
    // uniformly into the page and centred; empty when the layout is invalid
    // or the page is outside 1 … 14400 points.
    QList<QRectF> mappedToPage(const QSizeF &pagePoints) const;

    // The JSON text save writes (without the display name check).
    QByteArray toJson(const QString &displayName) const;
};
