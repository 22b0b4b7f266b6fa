// The table's invariants and the even grid a user sets by hand.

#include "tables/tabledata.h"

namespace {
constexpr int kMaxRows = 100;
constexpr int kMaxColumns = 40;
constexpr int kMaxCells = 400;
// Smaller cells cannot hold even one line of text.
constexpr double kMinUniformCell = 4.0;
} // namespace

bool TableData::valid() const
{
    return rows >= 1 && rows <= kMaxRows && columns >= 1 && columns <= kMaxColumns
        && rows * columns <= kMaxCells && cells.size() == qsizetype(rows) * columns
        && area.width() > 0 && area.height() > 0;
}

TableData TableData::uniform(QRectF area, int rows, int columns)
{
    if (columns < 1 || columns > kMaxColumns || rows < 1 || rows > kMaxRows
        || rows * columns > kMaxCells)
        return {};
    const double w = area.width() / columns;
    const double h = area.height() / rows;
    if (!(w >= kMinUniformCell) || !(h >= kMinUniformCell))
        return {};

    TableData t;
    t.area = area;
    t.rows = rows;
    t.columns = columns;
    t.cells.resize(qsizetype(rows) * columns);
    for (int i = 0; i < rows; ++i) {
        for (int j = 0; j < columns; ++j) {
            TableCell &c = t.cells[i * columns + j];
            c.anchor = i * columns + j;
            // Row 0 is the top row, while page y grows upwards.
            c.rect = QRectF(
                area.x() + j * w + 1, area.y() + area.height() - (i + 1) * h + 1, w - 2, h - 2);
        }
    }
    return t;
}
