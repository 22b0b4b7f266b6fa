// The changed cells of the table editor as cell replacements: only cells
// that really differ from how the dialog found them, each rendered with its
// new text, and only after the user confirms.

#include "tables/tableeditordialog.h"

#include "app/countedtext.h"
#include "app/prompts.h"
#include "app/translation.h"

#include <QTableWidget>
#include <cmath>

namespace {

bool sameContent(const TableCell &a, const TableCell &b)
{
    return a.text == b.text && a.fontFamily == b.fontFamily
        && std::abs(a.fontSize - b.fontSize) < 0.01f && a.bold == b.bold && a.italic == b.italic;
}

} // namespace

void TableEditorDialog::apply()
{
    // apply can run again after a failed cell or a "no", so records from the earlier run must go
    // first.
    replacements.clear();
    for (const int index : std::as_const(changedCells)) {
        const TableCell &cell = table.cells.at(index);
        if (sameContent(cell, initialCells.at(index)))
            continue;
        PdfDocument::CellReplacement record;
        QString error;
        if (!TableData::renderCell(cell, record, error)) {
            // Index 7 in a table of 3 columns is row 2, column 1, shown to the user as 3:2.
            const int row = index / table.columns;
            const int column = index % table.columns;
            cellTable->setCurrentCell(row, column);
            ask().warning(this,
                uiTranslate(QStringLiteral("Ячейка %1:%2")).arg(row + 1).arg(column + 1),
                uiTranslate(error));
            return;
        }
        replacements.push_back(std::move(record));
    }

    // Nothing really differs, so the dialog closes as if cancelled, without a question.
    if (replacements.empty()) {
        reject();
        return;
    }
    const QString question = uiCounted(QStringLiteral("Заменить содержимое %1 ячейки?|"
                                                      "Заменить содержимое %1 ячеек?|"
                                                      "Заменить содержимое %1 ячеек?"),
                                 replacements.size())
                                 .arg(replacements.size())
        + QLatin1Char(' ')
        + uiTranslate(QStringLiteral("Отмена после применения через Ctrl+Z пока недоступна. Для "
                                     "сохранения оригинала используйте «Сохранить как»."));
    if (ask().yesNo(this, QStringLiteral("Применить таблицу"), question))
        accept();
}
