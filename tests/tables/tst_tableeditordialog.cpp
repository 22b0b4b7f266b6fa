// The table editor driven offscreen: the grid with its merges and low
// confidence marks, the two modes, copying to the clipboard, pasting,
// changed cells into replacements and saving TSV. Questions are answered by
// scripted prompts.

#include "tables/tableeditordialog.h"
#include "tests/support/scriptedprompts.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

namespace {

// 3 rows x 3 columns over (0, 0, 300, 150): the top row's first two cells
// merged, texts "r<row>c<column>".
TableData sampleTable()
{
    // The uniform grid gives nine cells in row order, 100 by 50 points each less a one-point
    // margin on all sides, so cell 0 covers (1, 101, 98, 48) with y growing upwards.
    TableData t = TableData::uniform(QRectF(0, 0, 300, 150), 3, 3);
    // The index splits into row and column with both counted from zero: i = 5 gives 5 / 3 = 1 and
    // 5 % 3 = 2, so "r1c2".
    for (int i = 0; i < t.cells.size(); ++i)
        t.cells[i].text = QStringLiteral("r%1c%2").arg(i / 3).arg(i % 3);
    // This must come before cell 1's rectangle is cleared, because uniting with a null rectangle
    // would leave cell 0 at its old width. The result runs from x = 1 to x = 199, 198 points wide,
    // and takes in the gap between the two cells.
    t.cells[0].rect = t.cells[0].rect.united(t.cells[1].rect);
    t.cells[0].colSpan = 2;
    // A covered cell keeps its place in the list, so row * 3 + column still finds every cell. It
    // names its anchor by index, and its own spans stay 1.
    t.cells[1].anchor = 0;
    t.cells[1].rect = QRectF();
    // The covered cell still takes a field when the table is written as TSV, so the first line
    // reads "r0c0", an empty field, then "r0c2".
    t.cells[1].text.clear();
    return t;
}

// A white picture of the table's area with a grey second row.
QImage sampleTablePicture()
{
    // The picture has two pixels per page point of the 300 x 150 table, which makes a table row
    // 100 pixels high.
    QImage picture(600, 300, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Pixel rows 100 to 199 are table row 1. The painter is a temporary that ends with this
    // statement, so painting is finished before the picture is returned.
    QPainter(&picture).fillRect(0, 100, 600, 100, Qt::gray);
    return picture;
}

// Gives the texts in row order, with an empty string for the covered cell, so a whole table can be
// compared at once and a change in an unexpected cell shows up.
QStringList cellTexts(const TableData &t)
{
    QStringList out;
    for (const TableCell &c : t.cells)
        out << c.text;
    return out;
}

// Matches the visible label exactly, so the result depends on the interface language set in
// initTestCase. Gives null when no button has that label.
QPushButton *buttonNamed(QDialog &dialog, const QString &text)
{
    for (QPushButton *b : dialog.findChildren<QPushButton *>()) {
        if (b->text() == text)
            return b;
    }
    return nullptr;
}

// Replaces the current cell's text by typing, as a user does (any script:
// each character is a key press carrying its text).
void retype(TableEditorDialog &dialog, const QString &text)
{
    // The old text is selected and deleted first, so the dialog sees an empty cell and then each
    // partial text on the way to the final one. In a read-only editor these keys change nothing.
    dialog.textEdit->selectAll();
    QTest::keyClick(dialog.textEdit, Qt::Key_Delete);
    for (const QChar c : text)
        QTest::sendKeyEvent(
            QTest::Click, dialog.textEdit, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// The clipboard is shared by all the tests in the process, so a test sets it before relying on
// what it holds.
void setClipboardText(const QString &text)
{
    QApplication::clipboard()->setText(text);
}

// Holds a shown dialog together with the prompts that answer its questions. Use e.prompts to
// script or inspect questions and e-> to reach the dialog itself.
struct Editor {
    // Declared before the dialog because the dialog is given its address. Members are destroyed in
    // reverse order, so the prompts also outlive the dialog.
    ScriptedPrompts prompts;
    std::unique_ptr<TableEditorDialog> dialog;

    explicit Editor(bool editable, const TableData &table = sampleTable())
        : dialog(std::make_unique<TableEditorDialog>(
            table, sampleTablePicture(), editable, nullptr, &prompts))
    {
        dialog->show();
    }
    // Lends the dialog without giving up ownership; the pointer is good only while this Editor
    // lives.
    TableEditorDialog *operator->() const { return dialog.get(); }
};

} // namespace

// Each test builds its own Editor, acts through widgets or public slots, then compares three
// places that must agree: the table model, the widgets, and the record of prompts asked.
class TestTableEditorDialog : public QObject
{
    Q_OBJECT
private slots:
    // Runs before the other tests, so dialogs are built with the Russian labels and messages the
    // tests look up and compare.
    void initTestCase() { qApp->setProperty("uiLanguage", "ru"); }

    void modesShowTheirControls_data()
    {
        QTest::addColumn<bool>("editable");
        QTest::addColumn<QString>("title");
        QTest::newRow("edit") << true << QStringLiteral("Редактирование таблицы");
        QTest::newRow("copy") << false << QStringLiteral("Копирование таблицы");
    }

    void modesShowTheirControls()
    {
        QFETCH(bool, editable);
        QFETCH(QString, title);
        Editor e(editable);
        QCOMPARE(e->windowTitle(), title);
        QCOMPARE(e->findChild<QPushButton *>("PrimaryDialogButton") != nullptr, editable);
        // The button is absent in copy mode, so the null test has to come first: it stops the
        // label from being read through a null pointer.
        QCOMPARE(e->findChild<QPushButton *>("PrimaryDialogButton") != nullptr
                && e->findChild<QPushButton *>("PrimaryDialogButton")->text()
                    == QStringLiteral("Применить к PDF"),
            editable);
        // Unlike the apply button, the paste button exists in both modes and is merely disabled
        // for copying.
        QCOMPARE(buttonNamed(*e.dialog, QStringLiteral("Вставить ячейки"))->isEnabled(), editable);
        QCOMPARE(e->textEdit->isReadOnly(), !editable);
        QCOMPARE(e->fontBox->isEnabled(), editable);
        QCOMPARE(e->sizeBox->isEnabled(), editable);
        QCOMPARE(e->findChild<QTextEdit *>("TableCellText"), e->textEdit);
        QCOMPARE(e->findChild<QDoubleSpinBox *>("TableFontSize"), e->sizeBox);

        // The dialog opens on the first cell, with both previews drawn.
        QCOMPARE(e->current, 0);
        QCOMPARE(e->textEdit->toPlainText(), QStringLiteral("r0c0"));
        QVERIFY(!e->sourcePreview->pixmap().isNull());
        QVERIFY(!e->resultPreview->pixmap().isNull());

        // In copy mode typing changes nothing and paste does nothing.
        e->cellTable->setCurrentCell(2, 2);
        retype(*e.dialog, QStringLiteral("new"));
        setClipboardText(QStringLiteral("pasted"));
        // Calling the slot directly goes round the disabled button, so copy mode is tested inside
        // paste() as well. In edit mode the pasted text replaces the typed "new" in cell 8, which
        // is 2 * 3 + 2.
        e->paste();
        QCOMPARE(e->changedCells.isEmpty(), !editable);
        QCOMPARE(
            e->table.cells[8].text, editable ? QStringLiteral("pasted") : QStringLiteral("r2c2"));
    }

    void gridShowsMergesAndLowConfidence()
    {
        TableData t = sampleTable();
        // The limit applies to the unrounded value: 64.6 is marked although its tooltip rounds to
        // 65%, while exactly 65.0 gets no mark.
        t.cells[4].confidence = 64.6f;
        t.cells[5].confidence = 65.0f;
        Editor e(true, t);
        QTableWidget *grid = e->findChild<QTableWidget *>("TableCells");
        QCOMPARE(grid, e->cellTable);
        QCOMPARE(grid->rowCount(), 3);
        QCOMPARE(grid->columnCount(), 3);
        QCOMPARE(grid->columnSpan(0, 0), 2);
        QCOMPARE(grid->item(1, 1)->toolTip(),
            QStringLiteral("Низкая уверенность OCR: 65%. Сверьте с оригиналом."));
        QVERIFY(!grid->item(1, 1)->icon().isNull());
        QVERIFY(grid->item(1, 2)->icon().isNull());
        QVERIFY(grid->item(1, 2)->toolTip().isEmpty());
        // A cell whose confidence was left at its default carries no mark.
        QVERIFY(grid->item(0, 2)->icon().isNull());

        // A covered cell loads the anchor of its merge.
        grid->setCurrentCell(0, 1);
        QCOMPARE(e->current, 0);
        QCOMPARE(e->textEdit->toPlainText(), QStringLiteral("r0c0"));
        grid->setCurrentCell(1, 0);
        QCOMPARE(e->textEdit->toPlainText(), QStringLiteral("r1c0"));
    }

    void sourcePreviewShowsTheCellsPartOfThePicture()
    {
        Editor e(false);
        // Picture rows count downwards while page y grows upwards, so the dialog has to convert
        // the cell's rectangle before cutting out its part of the picture.
        e->cellTable->setCurrentCell(1, 1); // the grey row
        // Sampling the middle keeps the check independent of the size at which the preview is
        // drawn.
        const QImage shown = e->sourcePreview->pixmap().toImage();
        QVERIFY(!shown.isNull());
        QCOMPARE(QColor(shown.pixel(shown.width() / 2, shown.height() / 2)), QColor(Qt::gray));
        // Moving on to a white row shows that the preview follows the current cell and does not
        // keep the earlier picture.
        e->cellTable->setCurrentCell(2, 1);
        const QImage white = e->sourcePreview->pixmap().toImage();
        QCOMPARE(QColor(white.pixel(white.width() / 2, white.height() / 2)), QColor(Qt::white));
    }

    void copyPutsTsvAndHtmlOnTheClipboard_data()
    {
        QTest::addColumn<bool>("all");
        QTest::addColumn<QList<QTableWidgetSelectionRange>>("ranges");
        QTest::addColumn<QString>("tsv"); // empty: the clipboard stays as it was
        QTest::addColumn<bool>("refused");
        using R = QTableWidgetSelectionRange;
        // Ranges are given as top, left, bottom, right, all inclusive. This case needs none, since
        // copying everything ignores the selection.
        QTest::newRow("all") << true << QList<R> {}
                             << QStringLiteral("r0c0\t\tr0c2\nr1c0\tr1c1\tr1c2\nr2c0\tr2c1\tr2c2")
                             << false;
        QTest::newRow("three rows, two columns")
            << false << QList<R> { R(0, 0, 2, 1) }
            << QStringLiteral("r0c0\t\nr1c0\tr1c1\nr2c0\tr2c1") << false;
        QTest::newRow("three rows, one column")
            << false << QList<R> { R(0, 2, 2, 2) } << QStringLiteral("r0c2\nr1c2\nr2c2") << false;
        // The covered half of the merge still gives an empty field, hence the trailing tab, and
        // the columns stay aligned.
        QTest::newRow("whole merge")
            << false << QList<R> { R(0, 0, 0, 1) } << QStringLiteral("r0c0\t") << false;
        // Columns 1 to 2 take in the covered cell 1 but not its anchor in column 0, so the copy is
        // refused with a message and the clipboard is left alone.
        QTest::newRow("cut through a merge")
            << false << QList<R> { R(0, 1, 1, 2) } << QString() << true;
        // Separate ranges do not form one rectangle: nothing is copied, and the message about
        // merges is not shown.
        QTest::newRow("two ranges")
            << false << QList<R> { R(1, 0, 1, 0), R(2, 2, 2, 2) } << QString() << false;
    }

    void copyPutsTsvAndHtmlOnTheClipboard()
    {
        QFETCH(bool, all);
        QFETCH(QList<QTableWidgetSelectionRange>, ranges);
        QFETCH(QString, tsv);
        QFETCH(bool, refused);
        Editor e(true);
        setClipboardText(QStringLiteral("before"));
        // The dialog opens on a current cell, so any selection left by that is dropped and just
        // the listed ranges count.
        e->cellTable->clearSelection();
        for (const QTableWidgetSelectionRange &r : ranges)
            e->cellTable->setRangeSelected(r, true);
        if (all)
            buttonNamed(*e.dialog, QStringLiteral("Копировать всё"))->click();
        else
            buttonNamed(*e.dialog, QStringLiteral("Копировать выделенное"))->click();

        // Fetched after the click, because the clipboard owns this object and may replace it when
        // new content is set.
        const QMimeData *mime = QApplication::clipboard()->mimeData();
        QVERIFY(mime);
        QCOMPARE(
            e.prompts.texts().contains(QStringLiteral("Выделите объединённую ячейку полностью.")),
            refused);
        if (tsv.isEmpty()) {
            QCOMPARE(mime->text(), QStringLiteral("before"));
            return;
        }
        QCOMPARE(mime->text(), tsv);
        QCOMPARE(mime->data(QStringLiteral("text/tab-separated-values")), tsv.toUtf8());
        QVERIFY(mime->hasHtml());
        // Line breaks separate rows and do not end the last one, so three rows hold two breaks and
        // the count needs one more.
        const int rows = int(tsv.count(QLatin1Char('\n'))) + 1;
        QCOMPARE(int(mime->html().count(QStringLiteral("<tr>"))), rows);
    }

    void pasteFillsPlainCellsOrNothing_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("warning"); // empty: pasted
        QTest::addColumn<QStringList>("texts");
        const QStringList before = cellTexts(sampleTable());
        QStringList block = before;
        // A 2 x 2 block pasted at row 1, column 1 lands on indexes 4, 5, 7 and 8.
        block[4] = "a";
        block[5] = "b";
        block[7] = "c";
        block[8] = "d";
        QStringList single = before;
        single[8] = "x y";
        // The final line break does not count as a third row; if it did, the paste would reach
        // past the last row and be refused.
        QTest::newRow("2 x 2 block")
            << 1 << 1 << QStringLiteral("a\tb\nc\td\n") << QString() << block;
        // A space does not split fields, so "x y" stays in one cell.
        QTest::newRow("one field") << 2 << 2 << QStringLiteral("x y") << QString() << single;
        // Starting in column 2, the second field would need column 3, and the table ends at column
        // 2. The first field, which would fit, is not written either.
        QTest::newRow("past the last column")
            << 1 << 2 << QStringLiteral("a\tb\nc\td")
            << QStringLiteral("Вставка выходит за границы таблицы.") << before;
        QTest::newRow("past the last row")
            << 2 << 0 << QStringLiteral("a\nb")
            << QStringLiteral("Вставка выходит за границы таблицы.") << before;
        QTest::newRow("onto a merge")
            << 0 << 0 << QStringLiteral("a")
            << QStringLiteral(
                   "Массовая вставка в объединённые ячейки недоступна. Измените текст ячейки ниже.")
            << before;
        QTest::newRow("empty clipboard") << 1 << 1 << QString() << QString() << before;
        QTest::newRow("over a million characters")
            << 1 << 1 << QString(1000001, QLatin1Char('x')) << QString() << before;
    }

    void pasteFillsPlainCellsOrNothing()
    {
        QFETCH(int, row);
        QFETCH(int, column);
        QFETCH(QString, clipboard);
        QFETCH(QString, warning);
        QFETCH(QStringList, texts);
        Editor e(true);
        // Key presses reach the shortcut reliably only in an active window with focus on the grid,
        // so the test waits for activation before sending any.
        QApplication::setActiveWindow(e.dialog.get());
        QVERIFY(QTest::qWaitForWindowActive(e.dialog.get()));
        e->cellTable->setFocus();
        // The current cell is where the top left field of the pasted block goes.
        e->cellTable->setCurrentCell(row, column);
        setClipboardText(clipboard);
        QTest::keySequence(e->cellTable, QKeySequence::Paste);

        // Comparing all nine texts catches a paste that wrote some cells before it was refused.
        QCOMPARE(cellTexts(e->table), texts);
        QCOMPARE(e.prompts.texts().contains(warning), !warning.isEmpty());
        // After a successful paste the grid item and the text editor must both show what the model
        // now holds.
        if (warning.isEmpty() && !clipboard.isEmpty()) {
            QCOMPARE(
                e->cellTable->item(row, column)->text(), e->table.cells[row * 3 + column].text);
            QCOMPARE(e->textEdit->toPlainText(), e->table.cells[row * 3 + column].text);
        } else {
            // A refused or empty paste must leave no cell listed as changed, or applying would
            // later treat it as an edit.
            QVERIFY(e->changedCells.isEmpty());
        }
    }

    void applyWritesOnlyRealChanges()
    {
        Editor e(true);
        // Typed and typed back: no change, and with nothing else the dialog
        // closes without asking.
        e->cellTable->setCurrentCell(1, 1);
        retype(*e.dialog, QStringLiteral("changed"));
        QCOMPARE(e->cellTable->item(1, 1)->text(), QStringLiteral("changed"));
        retype(*e.dialog, QStringLiteral("r1c1"));
        // The list records cells that were touched, so cell 4 stays in it after its text is
        // restored. Comparison with the original content happens on applying.
        QCOMPARE(e->changedCells, QList<int> { 4 });
        e->findChild<QPushButton *>("PrimaryDialogButton")->click();
        QCOMPARE(e->result(), int(QDialog::Rejected));
        QVERIFY(e.prompts.asked.empty());
        QVERIFY(e->replacements.empty());
    }

    void applyAsksAndBuildsOneRecordPerChangedCell()
    {
        TableData t = sampleTable();
        t.cells[6].fontFamily = QStringLiteral("Qorl Missing Face");
        Editor e(true, t);
        e->cellTable->setCurrentCell(2, 0);
        retype(*e.dialog, QStringLiteral("Новый текст"));
        e->cellTable->setCurrentCell(1, 2);
        e->boldBox->click();
        // Cells are listed in the order they were edited, not by position, and the replacements
        // below follow the same order. Cell 5 counts although only its bold setting changed.
        QCOMPARE(e->changedCells, (QList<int> { 6, 5 }));
        // The font box may show an installed stand-in for the cell's family;
        // that is no change of font.
        QCOMPARE(e->table.cells[6].fontFamily, QStringLiteral("Qorl Missing Face"));

        // "No" keeps the dialog and the edits.
        e.prompts.answer(false);
        e->findChild<QPushButton *>("PrimaryDialogButton")->click();
        QVERIFY(e->isVisible());
        QCOMPARE(e->table.cells[6].text, QStringLiteral("Новый текст"));
        QCOMPARE(e.prompts.asked.back().kind, QStringLiteral("yesNo"));
        QCOMPARE(e.prompts.asked.back().title, QStringLiteral("Применить таблицу"));
        QVERIFY(
            e.prompts.asked.back().text.startsWith(QStringLiteral("Заменить содержимое 2 ячеек?")));

        e.prompts.answer(true);
        e->findChild<QPushButton *>("PrimaryDialogButton")->click();
        QCOMPARE(e->result(), int(QDialog::Accepted));
        QCOMPARE(int(e->replacements.size()), 2);
        QCOMPARE(e->replacements[0].rect, e->table.cells[6].rect);
        QCOMPARE(e->replacements[1].rect, e->table.cells[5].rect);
        QCOMPARE(e->replacements[0].blocks.size(), size_t(1));
        QCOMPARE(e->replacements[0].blocks[0].text, QStringLiteral("Новый текст"));
        // Bold may be recorded on the block or on its line; the line is looked at only when the
        // block is not bold.
        QVERIFY(e->replacements[1].blocks[0].bold || e->replacements[1].blocks[0].lines[0].bold);
    }

    void applyStopsAtACellThatCannotBeRewritten()
    {
        TableData t = sampleTable();
        // Index 5 is row 1, column 2 counted from zero; the message title counts from one and says
        // 2:3.
        t.cells[5].uniformBackground = false; // row 2, column 3
        Editor e(true, t);
        e->cellTable->setCurrentCell(1, 2);
        retype(*e.dialog, QStringLiteral("x"));
        e->cellTable->setCurrentCell(2, 2);
        retype(*e.dialog, QStringLiteral("y"));
        // Moves away from the faulty cell, so finding it current again after the click proves that
        // applying went back to it.
        e->cellTable->setCurrentCell(0, 0);
        e->findChild<QPushButton *>("PrimaryDialogButton")->click();

        QVERIFY(e->isVisible());
        // The warning is the sole prompt: cells are checked before the user is asked to confirm.
        QCOMPARE(e.prompts.asked.size(), size_t(1));
        QCOMPARE(e.prompts.asked[0].kind, QStringLiteral("warning"));
        QCOMPARE(e.prompts.asked[0].title, QStringLiteral("Ячейка 2:3"));
        QCOMPARE(e.prompts.asked[0].text,
            QStringLiteral("Неоднородный фон ячейки: безопасная замена текста недоступна."));
        QCOMPARE(e->cellTable->currentRow(), 1);
        QCOMPARE(e->cellTable->currentColumn(), 2);
        // Cell 8 could have been rewritten, but one unsuitable cell stops the whole set.
        QVERIFY(e->replacements.empty());
        // The result preview gives the reason as text in place of a picture.
        QCOMPARE(e->resultPreview->text(),
            QStringLiteral("Неоднородный фон ячейки: безопасная замена текста недоступна."));
    }

    void saveTsvWritesUtf8WithoutMark()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        TableData t = sampleTable();
        // Cyrillic letters take two bytes each in UTF-8, so the byte comparison would expose a
        // different encoding.
        t.cells[3].text = QStringLiteral("Склад 3");
        // Saving works in copy mode too, since it does not alter the document.
        Editor e(false, t);
        const QString path = dir.filePath(QStringLiteral("out.tsv"));
        e.prompts.answer(path);
        buttonNamed(*e.dialog, QStringLiteral("Сохранить TSV…"))->click();
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QCOMPARE(bytes, t.tsv().toUtf8());
        QVERIFY(!bytes.startsWith("\xEF\xBB\xBF"));
        QCOMPARE(e.prompts.asked[0].kind, QStringLiteral("save"));
        QCOMPARE(e.prompts.asked[0].title, QStringLiteral("Таблица UTF-8"));

        // A folder that does not exist: a warning, and no file appears.
        e.prompts.answer(dir.filePath(QStringLiteral("missing/out.tsv")));
        buttonNamed(*e.dialog, QStringLiteral("Сохранить TSV…"))->click();
        QCOMPARE(e.prompts.asked.back().kind, QStringLiteral("warning"));
        QCOMPARE(e.prompts.asked.back().text, QStringLiteral("Не удалось сохранить файл."));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("missing/out.tsv"))));
    }
};

// Widgets and the clipboard need a full QApplication, which this macro creates before running the
// tests.
QTEST_MAIN(TestTableEditorDialog)
#include "tst_tableeditordialog.moc"
