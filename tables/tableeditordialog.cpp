// The table editor's frame: the layout, the grid of cell texts, the editors
// of the current cell and its two previews.

#include "tables/tableeditordialog.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTableWidget>
#include <QTextEdit>
#include <QVBoxLayout>
#include <cmath>

namespace {

// Lays out a dialog around one table and keeps three views of it in step: the grid, the editors
// and the previews. The cells in table are the shared state, and current holds the anchor index of
// the cell being edited. Moving in the grid loads that cell into the editors; an edit goes back
// through storeCell into the table, the changed list and the grid, and then the previews are drawn
// again. The widgets must exist before the signals are connected, and the first selection comes
// last because it fills the editors through those signals.
constexpr float kLowConfidence = 65;
const QSize kPictureBox(360, 240);
const QSize kPreviewBox(220, 125);

// Translates its argument itself, so callers pass the source text untranslated.
QLabel *wrapped(const QString &text)
{
    QLabel *l = label(uiTranslate(text));
    l->setWordWrap(true);
    return l;
}

// Keeps the proportions and also enlarges small pictures: 720×240 in a 360×240 box becomes
// 360×120, and 100×50 in a 220×125 box becomes 220×110.
QPixmap fitted(const QImage &image, const QSize &box)
{
    return QPixmap::fromImage(image.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation));
}

} // namespace

// Members are initialised in the order the class declares them, so initialCells copies the cells
// from the member after the argument has been moved into it. Moving table below initialCells in
// the class would break that.
TableEditorDialog::TableEditorDialog(
    TableData tableData, const QImage &regionPicture, bool edit, QWidget *parent, Prompts *prompts)
    : QDialog(parent)
    , table(std::move(tableData))
    , initialCells(table.cells)
    , picture(regionPicture)
    , editable(edit)
    , m_prompts(prompts)
{
    setWindowTitle(uiTranslate(editable ? QStringLiteral("Редактирование таблицы")
                                        : QStringLiteral("Копирование таблицы")));
    resize(980, 720);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(wrapped(QStringLiteral(
        "Проверьте сетку и распознанный текст. Пустые ячейки сохраняются. Копирование: HTML для "
        "Excel/LibreOffice/Word и текст с табуляцией. Ведущие нули сохраняются в HTML; в текстовом "
        "импорте выберите формат «Текст».")));
    layout->addWidget(wrapped(QStringLiteral(
        "После OCR обязательно сверьте цифры и десятичные разделители. Значком предупреждения "
        "отмечены ячейки с низкой уверенностью распознавания.")));
    if (table.unplacedFragments != 0) {
        // The label starts empty because the number has to go in after translation: the lookup
        // needs the text with its %1 still in place.
        QLabel *unplaced = wrapped(QString());
        unplaced->setText(uiTranslate(QStringLiteral("Не удалось распределить фрагменты: %1. "
                                                     "Сверьте с оригиналом; возможно, область "
                                                     "выделена неточно."))
                              .arg(table.unplacedFragments));
        layout->addWidget(unplaced);
    }

    auto *splitter = new QSplitter(Qt::Horizontal);
    QLabel *regionLabel = label(QString());
    regionLabel->setAlignment(Qt::AlignCenter);
    regionLabel->setMinimumSize(100, 80);
    if (!picture.isNull())
        regionLabel->setPixmap(fitted(picture, kPictureBox));
    splitter->addWidget(regionLabel);
    buildGrid();
    splitter->addWidget(cellTable);
    splitter->setStretchFactor(1, 1);
    layout->addWidget(splitter, 1);

    buildEditors(layout);
    buildButtons(layout);

    // Connected only now, so that filling the widgets above cannot run a handler while others are
    // still missing.
    connect(cellTable, &QTableWidget::currentCellChanged, this, [this] { selectCell(); });
    // The order matters: the preview is rendered from the stored cell, not from the editors, so
    // drawing first would show the state before the edit.
    const auto edited = [this] {
        storeCell();
        refreshPreview();
    };
    connect(textEdit, &QTextEdit::textChanged, this, edited);
    connect(fontBox, &QFontComboBox::currentFontChanged, this, edited);
    connect(sizeBox, &QDoubleSpinBox::valueChanged, this, edited);
    connect(boldBox, &QCheckBox::toggled, this, edited);
    connect(italicBox, &QCheckBox::toggled, this, edited);
    auto *copyKey = new QShortcut(QKeySequence::Copy, cellTable);
    // Limits the key to the moments when the grid itself has focus, which leaves the usual copy
    // and paste keys to the text editor.
    copyKey->setContext(Qt::WidgetShortcut);
    connect(copyKey, &QShortcut::activated, this, [this] { copy(false); });
    auto *pasteKey = new QShortcut(QKeySequence::Paste, cellTable);
    pasteKey->setContext(Qt::WidgetShortcut);
    connect(pasteKey, &QShortcut::activated, this, [this] { paste(); });

    // Moves the grid from no current cell to the first one, which fires currentCellChanged and so
    // loads the editors and previews.
    cellTable->setCurrentCell(0, 0);
}

// Defined here because the header only forward-declares Prompts, and unique_ptr needs the complete
// type to delete it.
TableEditorDialog::~TableEditorDialog() = default;

// Prefers the prompts given by the caller, which are not owned. Otherwise it creates one set on
// first use and keeps it for later calls; the cast is there because this lazy creation happens in
// a const method.
Prompts &TableEditorDialog::ask() const
{
    if (m_prompts)
        return *m_prompts;
    if (!m_ownPrompts)
        const_cast<TableEditorDialog *>(this)->m_ownPrompts = std::make_unique<Prompts>();
    return *m_ownPrompts;
}

void TableEditorDialog::buildGrid()
{
    cellTable = new QTableWidget(table.rows, table.columns);
    cellTable->setObjectName(QStringLiteral("TableCells"));
    cellTable->setSelectionMode(QAbstractItemView::ContiguousSelection);
    cellTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    const QIcon warning = style()->standardIcon(QStyle::SP_MessageBoxWarning);
    // Cells are stored row by row: with 3 columns, index 7 is row 2, column 1. Cells covered by a
    // merged one get an item too.
    for (int i = 0; i < table.cells.size(); ++i) {
        const TableCell &cell = table.cells.at(i);
        const int row = i / table.columns;
        const int column = i % table.columns;
        auto *item = new QTableWidgetItem(cell.text);
        // The comparison is strict, so a confidence of exactly 65 gets no warning.
        if (cell.confidence < kLowConfidence) {
            item->setIcon(warning);
            item->setToolTip(
                uiTranslate(QStringLiteral("Низкая уверенность OCR: %1%. Сверьте с оригиналом."))
                    .arg(std::lround(cell.confidence)));
        }
        cellTable->setItem(row, column, item);
        // Only the anchor, the cell that stands for a merged block, sets the span. Plain 1×1 cells
        // are skipped, as they need none.
        if (table.isAnchor(i) && (cell.rowSpan > 1 || cell.colSpan > 1))
            cellTable->setSpan(row, column, cell.rowSpan, cell.colSpan);
    }
    cellTable->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    // Sizes are measured from the contents, so this has to follow the filling of the items.
    cellTable->resizeColumnsToContents();
    cellTable->resizeRowsToContents();
}

void TableEditorDialog::buildEditors(QVBoxLayout *layout)
{
    auto *actions = new QHBoxLayout;
    // Returns the button so that a caller can go on to set its state, as the paste action does.
    const auto addAction = [&](const QString &text, auto slot) {
        QPushButton *button
            = dialogButton(uiTranslate(text), QStringLiteral("SecondaryDialogButton"));
        connect(button, &QPushButton::clicked, this, slot);
        actions->addWidget(button);
        return button;
    };
    addAction(QStringLiteral("Копировать выделенное"), [this] { copy(false); });
    addAction(QStringLiteral("Копировать всё"), [this] { copy(true); });
    addAction(QStringLiteral("Вставить ячейки"), [this] { paste(); })->setEnabled(editable);
    addAction(QStringLiteral("Сохранить TSV…"), [this] { saveTsv(); });
    actions->addStretch(1);
    layout->addLayout(actions);

    auto *styleRow = new QHBoxLayout;
    fontBox = new QFontComboBox;
    sizeBox = new QDoubleSpinBox;
    sizeBox->setObjectName(QStringLiteral("TableFontSize"));
    sizeBox->setRange(1, 144);
    sizeBox->setSuffix(uiTranslate(QStringLiteral(" пт")));
    boldBox = new QCheckBox(uiTranslate(QStringLiteral("Жирный")));
    italicBox = new QCheckBox(uiTranslate(QStringLiteral("Курсив")));
    styleRow->addWidget(fontBox, 1);
    styleRow->addWidget(sizeBox);
    styleRow->addWidget(boldBox);
    styleRow->addWidget(italicBox);
    // The casts give the list one common element type. Without edit mode these controls still show
    // the cell's style but cannot change it.
    for (QWidget *w : { static_cast<QWidget *>(fontBox), static_cast<QWidget *>(sizeBox),
             static_cast<QWidget *>(boldBox), static_cast<QWidget *>(italicBox) })
        w->setEnabled(editable);
    layout->addLayout(styleRow);

    auto *cellRow = new QHBoxLayout;
    textEdit = new QTextEdit;
    textEdit->setObjectName(QStringLiteral("TableCellText"));
    // A cell holds plain text with one style for the whole cell, so formatting inside pasted text
    // is not taken over.
    textEdit->setAcceptRichText(false);
    textEdit->setReadOnly(!editable);
    textEdit->setMaximumHeight(145);
    cellRow->addWidget(textEdit, 2);

    const auto previewColumn = [&](const QString &caption, const QString &tip) {
        auto *column = new QVBoxLayout;
        column->addWidget(label(uiTranslate(caption)));
        QLabel *preview = label(QString());
        preview->setMinimumWidth(180);
        preview->setToolTip(uiTranslate(tip));
        column->addWidget(preview, 1);
        cellRow->addLayout(column, 1);
        return preview;
    };
    sourcePreview
        = previewColumn(QStringLiteral("Оригинал ячейки"), QStringLiteral("Исходная ячейка"));
    sourcePreview->setAlignment(Qt::AlignCenter);
    resultPreview = previewColumn(
        QStringLiteral("После изменения"), QStringLiteral("Ячейка после применения"));
    // This label also shows the error text when rendering fails, which can be longer than one
    // line.
    resultPreview->setWordWrap(true);
    layout->addLayout(cellRow);
}

void TableEditorDialog::buildButtons(QVBoxLayout *layout)
{
    if (editable) {
        layout->addWidget(wrapped(QStringLiteral(
            "При применении заменяется только содержимое изменённых ячеек, включая рисунки внутри "
            "них. Сетка и соседние ячейки не меняются. Изменённая ячейка сохраняется как "
            "изображение с текстовым слоем для поиска и копирования. Это не безопасное удаление "
            "конфиденциальных данных. После применения сохраните PDF через «Сохранить как», чтобы "
            "оставить оригинал.")));
    }

    auto *box = new QDialogButtonBox;
    QPushButton *close = box->addButton(QDialogButtonBox::Cancel);
    close->setText(uiTranslate(QStringLiteral("Закрыть")));
    close->setObjectName(QStringLiteral("SecondaryDialogButton"));
    // Stays null without edit mode, and is passed on as such to the styling call below.
    QPushButton *applyButton = nullptr;
    if (editable) {
        applyButton = box->addButton(
            uiTranslate(QStringLiteral("Применить к PDF")), QDialogButtonBox::AcceptRole);
        applyButton->setObjectName(QStringLiteral("PrimaryDialogButton"));
    }
    layout->addWidget(box);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    // Goes to apply() instead of accept(), so pressing the button does not close the dialog by
    // itself.
    connect(box, &QDialogButtonBox::accepted, this, [this] { apply(); });

    stylePageImageDialog(*this, applyButton);
    // Style sheet rules that select by object name are resolved when a widget is polished, so the
    // buttons are polished again to pick up the names set above.
    for (QAbstractButton *button : box->buttons()) {
        button->style()->unpolish(button);
        button->style()->polish(button);
        button->updateGeometry();
    }
}

void TableEditorDialog::selectCell()
{
    const int index = cellTable->currentRow() * table.columns + cellTable->currentColumn();
    // Row and column are checked separately because the index alone can look valid: with 3
    // columns, row 1 and column -1 give 2.
    if (cellTable->currentRow() < 0 || cellTable->currentColumn() < 0 || index < 0
        || index >= table.cells.size())
        return;
    // Any cell inside a merged block leads to its anchor, so the whole block is edited as one
    // cell.
    const int anchor = table.cells.at(index).anchor;
    if (anchor < 0 || anchor >= table.cells.size())
        return;
    current = anchor;
    const TableCell &cell = table.cells.at(current);
    // Without the blockers the first setter would run storeCell while the other editors still show
    // the previous cell, writing, for example, its font size into the new one and marking it
    // changed.
    const QSignalBlocker blockText(textEdit);
    const QSignalBlocker blockFont(fontBox);
    const QSignalBlocker blockSize(sizeBox);
    const QSignalBlocker blockBold(boldBox);
    const QSignalBlocker blockItalic(italicBox);
    textEdit->setPlainText(cell.text);
    fontBox->setCurrentFont(QFont(cell.fontFamily));
    // Read back from the box rather than taken from the cell, since the box may settle on another
    // family than the one asked for.
    m_loadedFamily = fontBox->currentFont().family();
    sizeBox->setValue(cell.fontSize);
    boldBox->setChecked(cell.bold);
    italicBox->setChecked(cell.italic);
    refreshPreview();
}

void TableEditorDialog::storeCell()
{
    if (!editable || current < 0)
        return;
    TableCell &cell = table.cells[current];
    const QString text = textEdit->toPlainText();
    const QString boxFamily = fontBox->currentFont().family();
    // If the box still shows what it showed after loading, the user has not chosen a font, and the
    // cell keeps its own family name even when the box displays a substitute.
    const QString family = boxFamily == m_loadedFamily ? cell.fontFamily : boxFamily;
    const double size = sizeBox->value();
    // The spin box rounds to two decimals, so sizes are compared with a tolerance: 9.967 is shown
    // as 9.97 and must not count as an edit.
    if (text == cell.text && family == cell.fontFamily && std::abs(size - cell.fontSize) < 0.01
        && boldBox->isChecked() == cell.bold && italicBox->isChecked() == cell.italic)
        return;
    cell.text = text;
    cell.fontFamily = family;
    cell.fontSize = float(size);
    cell.bold = boldBox->isChecked();
    cell.italic = italicBox->isChecked();
    // The stored family becomes the new reference for the next edit of this cell.
    m_loadedFamily = boxFamily;
    markChanged(current);
    showCellText(current);
}

// Lists an index once however often the cell is edited. Typing the old text back does not take it
// off the list.
void TableEditorDialog::markChanged(int index)
{
    if (!changedCells.contains(index))
        changedCells.append(index);
}

// Replaces the text alone, so a low-confidence icon and its tooltip stay on the cell after an
// edit.
void TableEditorDialog::showCellText(int index)
{
    if (QTableWidgetItem *item = cellTable->item(index / table.columns, index % table.columns))
        item->setText(table.cells.at(index).text);
}

void TableEditorDialog::refreshPreview()
{
    if (current < 0)
        return;
    const TableCell &cell = table.cells.at(current);

    const QRectF &area = table.area;
    // The size check prevents a division by zero in the scale factors; when it fails, the source
    // preview is left as it is.
    if (!picture.isNull() && area.width() > 0 && area.height() > 0) {
        const double sx = picture.width() / area.width();
        const double sy = picture.height() / area.height();
        // The area's y axis points up and the picture's points down, so the top edge is measured
        // from the top of the area. With an area at y 100, height 100, a cell at y 170, height 20,
        // and a scale of 2, the top is (200 - 190) * 2 = 20. Clipping keeps rounding or an
        // overhanging cell from reaching outside the picture.
        const QRect part = QRect(int(std::lround((cell.rect.x() - area.x()) * sx)),
            int(std::lround(
                (area.y() + area.height() - (cell.rect.y() + cell.rect.height())) * sy)),
            int(std::lround(cell.rect.width() * sx)), int(std::lround(cell.rect.height() * sy)))
                               .intersected(picture.rect());
        if (part.isEmpty())
            sourcePreview->setPixmap(QPixmap());
        else
            sourcePreview->setPixmap(fitted(picture.copy(part), kPreviewBox));
    }

    PdfDocument::CellReplacement patch;
    QString error;
    if (TableData::renderCell(cell, patch, error)) {
        // A QLabel holds either text or a pixmap, and setting one drops the other, so the content
        // to be shown is set last in both branches.
        resultPreview->setText(QString());
        resultPreview->setPixmap(fitted(patch.background, kPreviewBox));
    } else {
        resultPreview->setPixmap(QPixmap());
        resultPreview->setText(uiTranslate(error));
    }
}
