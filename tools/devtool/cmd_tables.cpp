// Table commands: table (the ruled grid found in a picture, with its merged
// cells and sampled backgrounds) and table-cells (that grid's cells read by
// per-cell OCR), so generated tables can be judged.

#include "tools/devtool/devtool.h"

#include "tables/cellrecognition.h"
#include "tables/tabledata.h"

#include <QJsonArray>

using namespace devtool;

namespace {

// Both commands read a picture, lay a page area in points over it, run TableData::detect on the
// two and print the result as JSON. The first prints the grid as found, including one that is not
// valid, so a poor detection can be looked at. The second stops when the grid is not valid and
// otherwise hands it to TableRecognition::recognizeCells, then lists the text read. In both, cells
// lie row by row in one flat list, and a merged cell is listed once, at its anchor.
Registrar table("table", "IMAGE [--dpi N]", [](const QStringList &a) {
    if (a.size() != 1 && !(a.size() == 3 && a[1] == QLatin1String("--dpi")))
        return fail(QStringLiteral("usage: table IMAGE [--dpi N]"));
    QImage image;
    double dpi = 0;
    // value(2) yields an empty string when --dpi is absent, where a[2] would be out of range.
    if (!readPicture(a[0], a.value(2), &image, &dpi))
        return 1;

    // The picture stands for a page region of its own size at the given resolution.
    const QRectF area(0, 0, image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
    // The area is in points, 72 to the inch: a picture 1240 pixels wide at 150 dpi gives 1240 * 72
    // / 150 = 595.2.
    const TableData t = TableData::detect(image, area);
    QJsonArray grid;
    QJsonArray cells;
    for (int i = 0; i < t.rows; ++i) {
        QJsonArray row;
        for (int j = 0; j < t.columns; ++j) {
            const int k = i * t.columns + j;
            const TableCell &c = t.cells[k];
            // The grid shows the anchor at every position, so merges can be seen in it. With 3
            // columns, a cell at row 1, column 1 (index 4) that spans two columns makes that row
            // read 3, 4, 4, and index 5 gets no entry of its own in cells.
            row.append(c.anchor);
            if (c.anchor != k)
                continue;
            cells.append(QJsonObject { { "index", k }, { "row", i }, { "column", j },
                { "rowSpan", c.rowSpan }, { "colSpan", c.colSpan },
                { "rect", QJsonArray { c.rect.x(), c.rect.y(), c.rect.width(), c.rect.height() } },
                { "background", c.background.name() }, { "uniform", c.uniformBackground } });
        }
        grid.append(row);
    }
    // An invalid grid is not an error here; it is told apart by the valid field.
    return ok({ { "valid", t.valid() }, { "detected", t.detected }, { "rows", t.rows },
        { "columns", t.columns },
        { "area", QJsonArray { area.x(), area.y(), area.width(), area.height() } },
        { "grid", grid }, { "cells", cells } });
});

Registrar tableCells("table-cells", "IMAGE [--dpi N] [--langs rus+eng]", [](const QStringList &a) {
    const QString usage = QStringLiteral("usage: table-cells IMAGE [--dpi N] [--langs rus+eng]");
    // Options come as name and value pairs after IMAGE, so the argument count must be odd. An even
    // count means a value is missing.
    if (a.isEmpty() || a.size() % 2 == 0)
        return fail(usage);
    QString dpiText;
    QString langs = QStringLiteral("rus+eng");
    // If an option is repeated, the last value wins.
    for (int i = 1; i + 1 < a.size(); i += 2) {
        if (a[i] == QLatin1String("--dpi"))
            dpiText = a[i + 1];
        else if (a[i] == QLatin1String("--langs"))
            langs = a[i + 1];
        else
            return fail(usage);
    }
    QImage image;
    double dpi = 0;
    if (!readPicture(a[0], dpiText, &image, &dpi))
        return 1;
    useTessdataBesideProgram();
    const QRectF area(0, 0, image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
    const TableData grid = TableData::detect(image, area);
    if (!grid.valid())
        return fail(QStringLiteral("no table grid found"));
    const TableRecognition::Recognized read
        = TableRecognition::recognizeCells(image, grid, langs, false, nullptr);
    // The error text alone decides failure; cells that come back without text are still reported.
    if (!read.error.isEmpty())
        return fail(read.error);
    QJsonArray cells;
    for (int k = 0; k < read.table.cells.size(); ++k) {
        if (!read.table.isAnchor(k))
            continue;
        const TableCell &c = read.table.cells[k];
        // Row and column are worked out from the flat index: with 3 columns, index 7 is row 2,
        // column 1. The column count must come from read.table, the same table whose cells are
        // walked.
        cells.append(QJsonObject { { "index", k }, { "row", k / read.table.columns },
            { "column", k % read.table.columns }, { "text", c.text },
            { "confidence", double(c.confidence) } });
    }
    return ok({ { "rows", read.table.rows }, { "columns", read.table.columns },
        { "languages", langs }, { "cells", cells } });
});

} // namespace
