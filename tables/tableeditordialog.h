#pragma once
// The modal dialog in which a found table is checked, copied to the
// clipboard or a TSV file and, in edit mode, corrected cell by cell; the
// changed cells leave it as cell replacements for the caller to write. The
// dialog never touches the document.
//
// The code is split by concern: tableeditordialog.cpp (layout, the cell
// editors, previews), tableeditor_transfer.cpp (copy, paste, saving TSV) and
// tableeditor_apply.cpp (changed cells into replacements).

#include "pdf/pdfdocument.h"
#include "tables/tabledata.h"

#include <QDialog>
#include <QImage>
#include <QList>
#include <QString>
#include <memory>
#include <vector>

class Prompts;
class QCheckBox;
class QDoubleSpinBox;
class QFontComboBox;
class QLabel;
class QTableWidget;
class QTextEdit;
class QVBoxLayout;

class TableEditorDialog : public QDialog
{
    Q_OBJECT
public:
    // Questions, notices and the file chooser go through `prompts` (the
    // window's); without it the dialog asks with the program's own dialogs.
    TableEditorDialog(TableData table, const QImage &picture, bool editable,
        QWidget *parent = nullptr, Prompts *prompts = nullptr);
    ~TableEditorDialog() override;

    // Builds `replacements` from the changed cells and accepts once the user
    // confirms; closes as rejected when nothing is left to write.
    void apply();
    // Puts the selection (one range), or with `all` the whole table, on the
    // clipboard as TSV, HTML and "text/tab-separated-values".
    void copy(bool all);
    // Pastes tab-separated clipboard text from the current cell on.
    void paste();
    // Asks for a file name and writes the whole table there as UTF-8 TSV.
    void saveTsv();
    // Writes the editors' values into the current cell.
    void storeCell();
    // Loads the cell under the grid's current position into the editors.
    void selectCell();
    // Redraws both previews of the current cell.
    void refreshPreview();

    TableData table;
    QList<TableCell> initialCells; // the cells as they were when the dialog opened
    QImage picture; // the rendered table region
    bool editable = false;
    int current = -1; // anchor index of the cell in the editors

    QTableWidget *cellTable = nullptr;
    QTextEdit *textEdit = nullptr;
    QFontComboBox *fontBox = nullptr;
    QDoubleSpinBox *sizeBox = nullptr;
    QCheckBox *boldBox = nullptr;
    QCheckBox *italicBox = nullptr;
    QLabel *resultPreview = nullptr;
    QLabel *sourcePreview = nullptr;

    QList<int> changedCells; // anchors the user touched, in the order first touched
    std::vector<PdfDocument::CellReplacement> replacements; // built by the last apply

private:
    void buildGrid();
    void buildEditors(QVBoxLayout *layout);
    void buildButtons(QVBoxLayout *layout);
    void markChanged(int index);
    // The table item that shows the cell at `index` (row-major).
    void showCellText(int index);
    Prompts &ask() const;

    Prompts *m_prompts = nullptr;
    std::unique_ptr<Prompts> m_ownPrompts;
    // The family the font box showed when the cell was loaded: the box may
    // name an installed stand-in for the cell's family, which is no change.
    QString m_loadedFamily;
};
