// What leaves and enters the table editor as text: copying the table or a
// selection to the clipboard, pasting tab-separated text into cells, and
// saving the table as a UTF-8 TSV file.

#include "tables/tableeditordialog.h"

#include "app/prompts.h"
#include "app/translation.h"
#include "pdf/atomicfile.h"

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTableWidget>

namespace {

// Moves table text through the clipboard and into a file. Copying builds a separate TableData, the
// whole table or a grid cut from the selection, and derives every clipboard format from it.
// Pasting checks all target cells in one pass and writes in a second, so a refused paste changes
// nothing. Saving uses the same TSV form as copying.
constexpr qsizetype kMaxPasteLength = 1000000;
constexpr double kCopiedCellSize = 20; // points; the copy's grid only has to be valid

QString tableTitle()
{
    return QStringLiteral("Таблица");
}

// Writes the whole text or nothing: the target is replaced only once every
// byte is on disk.
bool writeTextFile(const QString &path, const QByteArray &bytes)
{
    AtomicFile out(path);
    if (!out.open(nullptr))
        return false;
    // A short or failed write returns a count other than the full size. Discarding then leaves an
    // existing file at the path as it was.
    if (out.device()->write(bytes) != bytes.size() || !out.writeError().isEmpty()) {
        out.discard();
        return false;
    }
    return out.commit(nullptr);
}

} // namespace

void TableEditorDialog::copy(bool all)
{
    TableData copied;
    if (all) {
        copied = table;
    } else {
        const QList<QTableWidgetSelectionRange> ranges = cellTable->selectedRanges();
        // Several separate ranges do not form one rectangle; the clipboard keeps its content.
        if (ranges.size() != 1)
            return;
        const QTableWidgetSelectionRange &range = ranges.first();
        const int t = range.topRow(), b = range.bottomRow();
        const int l = range.leftColumn(), r = range.rightColumn();
        const int rows = b - t + 1, columns = r - l + 1;
        // uniform returns an empty table when the counts exceed its limits, and valid() then ends
        // the copy.
        copied = TableData::uniform(
            QRectF(0, 0, columns * kCopiedCellSize, rows * kCopiedCellSize), rows, columns);
        if (!copied.valid())
            return;
        for (int i = t; i <= b; ++i) {
            for (int j = l; j <= r; ++j) {
                const TableCell &cell = table.cells.at(i * table.columns + j);
                // Works for covered cells too, as they hold the index of their merge's top-left
                // cell: anchor 7 in 5 columns is row 1, column 2.
                const int ar = cell.anchor / table.columns;
                const int ac = cell.anchor % table.columns;
                const TableCell &anchor = table.cells.at(cell.anchor);
                // A merge must lie wholly inside the selection, or its anchor or spans would point
                // outside the copied grid.
                if (ac < l || ar < t || ar + anchor.rowSpan - 1 > b
                    || ac + anchor.colSpan - 1 > r) {
                    ask().info(this, tableTitle(),
                        uiTranslate(QStringLiteral("Выделите объединённую ячейку полностью.")));
                    return;
                }
                TableCell &target = copied.cells[(i - t) * columns + (j - l)];
                target = cell;
                // Renumbers the anchor for the smaller grid. In a table of 5 columns, with a
                // selection 3 wide starting at row 1, column 2, anchor 13 (row 2, column 3)
                // becomes 1 * 3 + 1 = 4.
                target.anchor = (ar - t) * columns + ac - l;
            }
        }
    }

    const QString tsv = copied.tsv();
    auto *mime = new QMimeData;
    mime->setText(tsv);
    mime->setHtml(copied.html());
    mime->setData(QStringLiteral("text/tab-separated-values"), tsv.toUtf8());
    // The clipboard takes ownership of mime, so it is not deleted here.
    QApplication::clipboard()->setMimeData(mime);
}

void TableEditorDialog::paste()
{
    if (!editable || current < 0)
        return;
    const QString text = QApplication::clipboard()->text();
    // An empty clipboard would blank the current cell; nothing was copied.
    if (text.isEmpty() || text.size() > kMaxPasteLength)
        return;
    const QList<QList<QString>> rows = TableData::parseTsv(text);
    const int top = current / table.columns;
    const int left = current % table.columns;

    // The check pass. Rows may differ in length, so each one is tested by its own size.
    for (int k = 0; k < rows.size(); ++k) {
        for (int j = 0; j < rows.at(k).size(); ++j) {
            const int row = top + k, column = left + j;
            // Two rows pasted at row 4 of a 5-row table reach row 5, which is refused.
            if (row >= table.rows || column >= table.columns) {
                ask().warning(this, tableTitle(),
                    uiTranslate(QStringLiteral("Вставка выходит за границы таблицы.")));
                return;
            }
            const int index = row * table.columns + column;
            const TableCell &cell = table.cells.at(index);
            // The anchor test catches cells covered by a merge, the span tests its top-left cell.
            if (cell.anchor != index || cell.rowSpan != 1 || cell.colSpan != 1) {
                ask().warning(this, tableTitle(),
                    uiTranslate(QStringLiteral("Массовая вставка в объединённые ячейки "
                                               "недоступна. Измените текст ячейки ниже.")));
                return;
            }
        }
    }

    // The same index arithmetic as above needs no bounds test now: the first pass returned if any
    // target was out of range.
    for (int k = 0; k < rows.size(); ++k) {
        for (int j = 0; j < rows.at(k).size(); ++j) {
            const int index = (top + k) * table.columns + left + j;
            table.cells[index].text = rows.at(k).at(j);
            markChanged(index);
            showCellText(index);
        }
    }
    selectCell();
}

void TableEditorDialog::saveTsv()
{
    const QString path = ask().saveFileName(this, QStringLiteral("Таблица UTF-8"),
        QStringLiteral("table.tsv"), QStringLiteral("TSV (*.tsv)"));
    // An empty path means that no file was chosen, so there is nothing to report.
    if (path.isEmpty())
        return;
    // Writes the table as it stands in the editor, including edits not yet applied.
    if (!writeTextFile(path, table.tsv().toUtf8()))
        ask().warning(
            this, tableTitle(), uiTranslate(QStringLiteral("Не удалось сохранить файл.")));
}
