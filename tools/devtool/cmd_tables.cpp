// Table command: table (the ruled grid found in a picture, with its merged
// cells and sampled backgrounds), so generated tables can be judged.

#include "tools/devtool/devtool.h"

#include "tables/tabledata.h"

#include <QJsonArray>

using namespace devtool;

namespace {

Registrar table("table", "IMAGE [--dpi N]", [](const QStringList &a) {
    if (a.size() != 1 && !(a.size() == 3 && a[1] == QLatin1String("--dpi")))
        return fail(QStringLiteral("usage: table IMAGE [--dpi N]"));
    QImage image;
    double dpi = 0;
    if (!readPicture(a[0], a.value(2), &image, &dpi))
        return 1;

    // The picture stands for a page region of its own size at the given resolution.
    const QRectF area(0, 0, image.width() * 72.0 / dpi, image.height() * 72.0 / dpi);
    const TableData t = TableData::detect(image, area);
    QJsonArray grid;
    QJsonArray cells;
    for (int i = 0; i < t.rows; ++i) {
        QJsonArray row;
        for (int j = 0; j < t.columns; ++j) {
            const int k = i * t.columns + j;
            const TableCell &c = t.cells[k];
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
    return ok({ { "valid", t.valid() }, { "detected", t.detected }, { "rows", t.rows },
        { "columns", t.columns },
        { "area", QJsonArray { area.x(), area.y(), area.width(), area.height() } },
        { "grid", grid }, { "cells", cells } });
});

} // namespace
