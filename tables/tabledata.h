#pragma once
// The table model shared by every table step: a grid on a page found from
// ruling lines in a picture (or an even grid), its cells with page
// rectangles, merges, text, style and sampled background, and the ways a
// table leaves the program (cell patches, TSV, spreadsheet HTML).

#include "pdf/pdfdocument.h"
#include "text/textblock.h"

#include <QColor>
#include <QImage>
#include <QList>
#include <QRectF>
#include <QString>
#include <vector>

struct TableCell {
    QRectF
        rect; // inner rectangle in page points (origin bottom-left); empty when covered by a merge
    QString text;
    QString assignedText; // the text as filled from the page or OCR
    QRectF contentRect; // union of the placed text fragments; empty when none
    int alignment = 33; // Qt alignment flags: low 5 bits horizontal, 0x20/0x40/0x80 vertical
    QString fontFamily = QStringLiteral("Arial");
    float fontSize = 10;
    bool bold = false;
    bool italic = false;
    QColor color = Qt::black;
    float confidence = 100;
    int rowSpan = 1;
    int colSpan = 1;
    int anchor = -1; // row-major index of the merge's top-left cell; itself for a real cell
    QColor background = Qt::white;
    bool uniformBackground = true; // one flat colour: the cell may be rewritten
};

struct TableData {
    QRectF area; // the framed region, page points, origin bottom-left
    int rows = 0;
    int columns = 0;
    QList<TableCell> cells; // row-major: row i, column j at i * columns + j
    bool detected = false; // the grid came from ruling lines
    int unplacedFragments = 0;

    bool valid() const;

    // An even grid over the area; empty when the counts or the cell size are out of bounds.
    static TableData uniform(QRectF area, int rows, int columns);
    // The ruled grid of a picture showing exactly `area` of the page; empty when none is found.
    static TableData detect(const QImage &picture, QRectF area);
    // Background colour and flatness of every anchor cell, read from a picture of `area`.
    void sampleBackgrounds(const QImage &picture);

    // Fills every cell from page text (page points); replaces earlier text.
    void assignText(const std::vector<TextBlock> &blocks);
    // Fills one cell from text found in it (page points), as if it were a table of its own.
    static void assignCellText(TableCell &cell, const std::vector<TextBlock> &blocks);

    // The cell's background patch with its text drawn in, and the matching
    // text layer; false with `error` set (and `out` empty) when it cannot be.
    static bool renderCell(
        const TableCell &cell, PdfDocument::CellReplacement &out, QString &error);

    QString tsv() const;
    QString html() const;
    static QList<QList<QString>> parseTsv(const QString &text);

    bool isAnchor(int index) const { return cells.at(index).anchor == index; }
};
