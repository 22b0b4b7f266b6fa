#pragma once
// Reading a table's cells by OCR, one cell picture per recognition, for a
// region whose page has no text of its own. Called on a pool thread, it
// reads cells side by side on a few threads, each with engines of its own;
// the caller may stop it between cells through the cancel flag.

#include "tables/tabledata.h"

#include <QImage>
#include <QRect>
#include <QString>
#include <atomic>

namespace TableRecognition {

struct Recognized {
    TableData table; // the cells with their recognised texts and confidences
    QString error; // empty on success
    int readings = 0; // cell pictures the engine read
};

// Recognises every cell not covered by a merge from `picture`, which shows
// exactly the table's area. The cancel flag (may be null) is tested before
// each cell; a cancelled run returns what it has, which the caller drops.
Recognized recognizeCells(const QImage &picture, TableData table, const QString &languages,
    bool withFonts, const std::atomic<bool> *cancel);

// The pixels of a picture of `area` (page points, origin bottom-left) at
// `scale` pixels per point that show `cell`, clipped to the picture.
QRect cellPixels(const QRectF &cell, const QRectF &area, double scale, const QSize &picture);

} // namespace TableRecognition
