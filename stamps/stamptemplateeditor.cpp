/*
 * Edits one stamp design in a modal dialog, working on a copy in m_template that reaches the disk
 * only through saveTemplate. A row of the list and an index into m_template.variables mean the
 * same variable, so code that changes the variables' number must refill the list. Selecting a row
 * copies the variable into the controls; a change in a control copies them all back and redraws
 * the preview. Colour and picture have no value control and are written to the design directly by
 * their own handlers.
 */
#include "stamps/stamptemplateeditor.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/translation.h"
#include "paint/facsimileeditordialog.h"
#include "stamps/stamprendering.h"
#include "stamps/stamptemplatestore.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QFontComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// The same colour drawVariable falls back to for a variable without a valid one. Here it is given
// to inserted variables and shown on the colour button while nothing is selected.
const QColor kDefaultTextColor(0x0F, 0x17, 0x2A);

// The stamp keeps fractions and the box shows percent with one decimal, so a stored 0.1234 appears
// as 12.3 % and goes back as 0.123 once a control of that variable is changed.
QDoubleSpinBox *percentBox(double minimum)
{
    auto *box = new QDoubleSpinBox;
    box->setObjectName(QStringLiteral("ScanSpin"));
    box->setRange(minimum, 100.0);
    box->setDecimals(1);
    box->setSuffix(QStringLiteral(" %"));
    return box;
}

// The insertion box's entries: the label shown, and the new variable's
// text, which goes into the stamp file and onto the page as it is.
const char *const kInsertLabels[] = { "Подписант", "Дата и время", "Сертификат", "Издатель",
    "SHA-256", "Отпечаток", "Провайдер" };
// i18n-ignore-begin
const char *const kInsertTexts[] = { "Подписант: {{SIGNER}}", "Дата: {{DATETIME}}",
    "Сертификат: {{ALGORITHM}}, до {{VALID_TO}}", "Издатель: {{ISSUER}}", "SHA-256: {{SHA256}}",
    "Отпечаток: {{THUMBPRINT}}", "Провайдер: {{PROVIDER}}" };
// i18n-ignore-end

} // namespace

StampTemplateEditor::StampTemplateEditor(const QString &id, Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowCloseButtonHint)
    , m_prompts(prompts)
{
    m_template = loadSignatureStampTemplate(id);
    // A built-in is never overwritten: its edit is saved as a new design.
    if (m_template.builtIn) {
        m_template.id.clear();
        m_template.name = QStringLiteral("Мой штамп"); // i18n-ignore: the saved design's name
        m_template.builtIn = false;
    }
    // The preview and the picture editor both work from m_template.image, so a design without its
    // own picture gets the default one here, at the reference size. From then on it is part of the
    // design and is saved with it.
    if (m_template.image.isNull())
        m_template.image
            = SignatureStamps::defaultSignatureStampBase(SignatureStamps::referenceSize());
    // A design stored with no variables opens with the default set, so an empty list can arise
    // only by deleting in the dialog.
    if (m_template.variables.isEmpty())
        m_template.variables = SignatureStamps::defaultSignatureStampVariables();

    setObjectName(QStringLiteral("AppDialog"));
    setWindowTitle(uiTranslate(QStringLiteral("Настройка штампа подписи")));
    setModal(true);
    resize(980, 700);

    // Widgets and inner layouts are created without a parent; the dialog becomes their owner once
    // their layout is joined to this one.
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(18, 16, 18, 14);
    root->setSpacing(10);
    root->addWidget(label(
        uiTranslate(QStringLiteral("Настройка штампа подписи")), QStringLiteral("DialogTitle")));
    QLabel *subtitle = label(
        uiTranslate(QStringLiteral("Картинка штампа редактируется во встроенном редакторе. "
                                   "Переменные хранятся отдельно и автоматически заполняются "
                                   "при подписании.")),
        QStringLiteral("DialogSubtitle"));
    subtitle->setWordWrap(true);
    root->addWidget(subtitle);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(
        label(uiTranslate(QStringLiteral("Имя шаблона:")), QStringLiteral("DialogHint")));
    m_name = new QLineEdit(stampTemplateDisplayName(m_template));
    m_name->setObjectName(QStringLiteral("ScanLineEdit"));
    nameRow->addWidget(m_name, 1);
    root->addLayout(nameRow);

    auto *main = new QHBoxLayout;
    main->setSpacing(12);
    auto *left = new QVBoxLayout;
    m_preview = new QLabel;
    m_preview->setObjectName(QStringLiteral("ScanPreview"));
    m_preview->setMinimumSize(520, 260);
    m_preview->setAlignment(Qt::AlignCenter);
    m_preview->setStyleSheet(
        QStringLiteral("background:#f8fbff; border:1px solid #d6e1ef; border-radius:12px;"));
    left->addWidget(m_preview, 1);
    auto *pictureRow = new QHBoxLayout;
    m_picture = dialogButton(uiTranslate(QStringLiteral("Редактировать картинку")),
        QStringLiteral("SecondaryDialogButton"));
    m_reset = dialogButton(
        uiTranslate(QStringLiteral("Сбросить шаблон")), QStringLiteral("SecondaryDialogButton"));
    pictureRow->addWidget(m_picture);
    pictureRow->addWidget(m_reset);
    pictureRow->addStretch(1);
    left->addLayout(pictureRow);
    main->addLayout(left, 2);

    auto *right = new QVBoxLayout;
    auto *insertRow = new QHBoxLayout;
    m_insertBox = new QComboBox;
    m_insertBox->setObjectName(QStringLiteral("ScanCombo"));
    // The two arrays are paired by index and the loop runs over the labels, so each label needs
    // its text at the same place. The label is translated, but the text is kept as the item's data
    // untranslated, because insertVariable puts it into the design.
    for (int i = 0; i < int(std::size(kInsertLabels)); ++i)
        m_insertBox->addItem(
            uiTranslate(QString::fromUtf8(kInsertLabels[i])), QString::fromUtf8(kInsertTexts[i]));
    m_insertBox->setCurrentIndex(0);
    m_insert = dialogButton(
        uiTranslate(QStringLiteral("Вставить")), QStringLiteral("SecondaryDialogButton"));
    insertRow->addWidget(m_insertBox, 1);
    insertRow->addWidget(m_insert);
    right->addLayout(insertRow);
    m_list = new QListWidget;
    m_list->setObjectName(QStringLiteral("OpenRecentList"));
    m_list->setMinimumHeight(140);
    right->addWidget(m_list, 1);

    auto *grid = new QGridLayout;
    grid->setColumnStretch(1, 1);
    const auto hint = [](const char *text) {
        return label(uiTranslate(QString::fromUtf8(text)), QStringLiteral("DialogHint"));
    };
    m_text = new QLineEdit;
    m_text->setObjectName(QStringLiteral("ScanLineEdit"));
    m_x = percentBox(0.0);
    m_y = percentBox(0.0);
    // Width and height start at 1 %, since drawVariable skips a rectangle with no width or height
    // and the variable would vanish from the stamp.
    m_w = percentBox(1.0);
    m_h = percentBox(1.0);
    m_font = new QFontComboBox;
    m_font->setObjectName(QStringLiteral("ScanCombo"));
    m_size = new QDoubleSpinBox;
    m_size->setObjectName(QStringLiteral("ScanSpin"));
    // The lower end matches drawVariable, which starts no font below 8 pixels; a smaller size
    // would look the same at the picture's own height.
    m_size->setRange(8.0, 120.0);
    m_size->setDecimals(1);
    m_size->setSuffix(QStringLiteral(" px"));
    m_bold = new QCheckBox(uiTranslate(QStringLiteral("Жирный")));
    m_bold->setObjectName(QStringLiteral("ScanCheckBox"));
    m_italic = new QCheckBox(uiTranslate(QStringLiteral("Курсив")));
    m_italic->setObjectName(QStringLiteral("ScanCheckBox"));
    m_color = dialogButton(
        uiTranslate(QStringLiteral("Цвет")), QStringLiteral("SecondaryDialogButton"));
    m_delete = dialogButton(
        uiTranslate(QStringLiteral("Удалить")), QStringLiteral("SecondaryDialogButton"));
    grid->addWidget(hint("Текст:"), 0, 0);
    grid->addWidget(m_text, 0, 1, 1, 3);
    grid->addWidget(hint("X:"), 1, 0);
    grid->addWidget(m_x, 1, 1);
    grid->addWidget(hint("Y:"), 1, 2);
    grid->addWidget(m_y, 1, 3);
    grid->addWidget(hint("Ширина:"), 2, 0);
    grid->addWidget(m_w, 2, 1);
    grid->addWidget(hint("Высота:"), 2, 2);
    grid->addWidget(m_h, 2, 3);
    grid->addWidget(hint("Шрифт:"), 3, 0);
    grid->addWidget(m_font, 3, 1, 1, 3);
    grid->addWidget(hint("Размер:"), 4, 0);
    grid->addWidget(m_size, 4, 1);
    grid->addWidget(m_bold, 4, 2);
    grid->addWidget(m_italic, 4, 3);
    grid->addWidget(m_color, 5, 0, 1, 2);
    grid->addWidget(m_delete, 5, 2, 1, 2);
    right->addLayout(grid);
    // The names are joined on after translation so that no translation can alter them. The list is
    // a selection: the preview also fills VALID_FROM, DATE, TIME, SHA256_SHORT and STORE when they
    // are typed in.
    QLabel *variables
        = label(QStringLiteral("{{SIGNER}}, {{SUBJECT}}, {{ISSUER}}, {{SERIAL}}, {{THUMBPRINT}}, "
                               "{{ALGORITHM}}, {{VALID_TO}}, {{DATETIME}}, {{SHA256}}, "
                               "{{PROVIDER}}, {{CONTAINER}}")
                    .prepend(uiTranslate(QStringLiteral("Переменные: "))),
            QStringLiteral("DialogHint"));
    variables->setWordWrap(true);
    right->addWidget(variables);
    main->addLayout(right, 1);
    root->addLayout(main, 1);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch(1);
    QPushButton *cancel = dialogButton(
        uiTranslate(QStringLiteral("Отмена")), QStringLiteral("SecondaryDialogButton"));
    m_save = dialogButton(
        uiTranslate(QStringLiteral("Сохранить")), QStringLiteral("PrimaryDialogButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(m_save);
    root->addLayout(buttons);

    // Connected only after every control exists and has its range, since the handlers reach across
    // the list, the value controls, the colour button and the preview.
    connect(m_list, &QListWidget::currentRowChanged, this, [this] { selectionChanged(); });
    connect(m_text, &QLineEdit::textChanged, this, [this] { writeControls(); });
    for (QDoubleSpinBox *box : { m_x, m_y, m_w, m_h, m_size })
        connect(box, &QDoubleSpinBox::valueChanged, this, [this] { writeControls(); });
    connect(m_font, &QFontComboBox::currentFontChanged, this, [this] { writeControls(); });
    connect(m_bold, &QCheckBox::toggled, this, [this] { writeControls(); });
    connect(m_italic, &QCheckBox::toggled, this, [this] { writeControls(); });
    connect(m_insert, &QPushButton::clicked, this, [this] { insertVariable(); });
    connect(m_delete, &QPushButton::clicked, this, [this] { deleteVariable(); });
    connect(m_color, &QPushButton::clicked, this, [this] { chooseColor(); });
    connect(m_picture, &QPushButton::clicked, this, [this] { editPicture(); });
    connect(m_reset, &QPushButton::clicked, this, [this] { resetTemplate(); });
    connect(m_save, &QPushButton::clicked, this, [this] { saveTemplate(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    refreshList();
    m_list->setCurrentRow(m_list->count() > 0 ? 0 : -1);
    selectionChanged();
}

int StampTemplateEditor::selectedRow() const
{
    // The list and the variables can differ for a moment, as in deleteVariable before the list is
    // refilled, so the row is checked against the variables as well. With -1 callers skip their
    // work or show the unselected state.
    const int row = m_list->currentRow();
    return row >= 0 && row < m_template.variables.size() ? row : -1;
}

void StampTemplateEditor::refreshList()
{
    const int remembered = m_list->currentRow();
    {
        // Emptying the list moves its current row; without the blocker selectionChanged would run
        // while rows and variables do not match.
        const QSignalBlocker blocker(m_list);
        m_list->clear();
        for (const SignatureStampVariable &variable : m_template.variables)
            m_list->addItem(variable.text);
    }
    // The former row is kept where possible: after deleting row 2 of three variables, 2 is bounded
    // to 1, and on the first filling -1 becomes 0. The check for an empty design comes first
    // because qBound needs an upper bound not below 0.
    if (!m_template.variables.isEmpty())
        m_list->setCurrentRow(qBound(0, remembered, int(m_template.variables.size()) - 1));
    // Called directly as well, since no signal comes from here when the list is empty, and the
    // controls must then be disabled.
    selectionChanged();
}

void StampTemplateEditor::selectionChanged()
{
    const int row = selectedRow();
    const bool selected = row >= 0;
    // Without a selection the controls keep the last values they showed, but disabled, and
    // writeControls ignores them.
    for (QWidget *control : std::initializer_list<QWidget *> {
             m_text, m_x, m_y, m_w, m_h, m_font, m_size, m_bold, m_italic, m_color, m_delete })
        control->setEnabled(selected);
    if (selected) {
        const SignatureStampVariable &variable = m_template.variables.at(row);
        // Each setter would otherwise call writeControls, which stores all the controls at once:
        // the first setText would write the previous row's position and font into the newly
        // selected variable.
        const QSignalBlocker b1(m_text), b2(m_x), b3(m_y), b4(m_w), b5(m_h), b6(m_font), b7(m_size),
            b8(m_bold), b9(m_italic);
        m_text->setText(variable.text);
        m_x->setValue(variable.rect.left() * 100.0);
        m_y->setValue(variable.rect.top() * 100.0);
        m_w->setValue(variable.rect.width() * 100.0);
        m_h->setValue(variable.rect.height() * 100.0);
        m_font->setCurrentFont(QFont(variable.font));
        m_size->setValue(variable.fontSizePx);
        m_bold->setChecked(variable.bold);
        m_italic->setChecked(variable.italic);
    }
    refreshColorButton();
    redraw();
}

void StampTemplateEditor::writeControls()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // Every value control is written back, so a stored value outside a
    // box's range comes back clamped; colour, autoFit and alignment have no
    // control here and keep their values.
    SignatureStampVariable &variable = m_template.variables[row];
    variable.text = m_text->text();
    // Back to fractions of the picture: 14.0 % becomes 0.14. Each side is limited alone, so x at
    // 60 % with a width of 80 % is accepted and reaches past the right edge.
    variable.rect = QRectF(
        m_x->value() / 100.0, m_y->value() / 100.0, m_w->value() / 100.0, m_h->value() / 100.0);
    variable.font = m_font->currentFont().family();
    variable.fontSizePx = m_size->value();
    variable.bold = m_bold->isChecked();
    variable.italic = m_italic->isChecked();
    // Only the item's text changes and the current row stays, so selectionChanged does not run and
    // the cursor in the text field is not moved while typing.
    if (QListWidgetItem *item = m_list->item(row))
        item->setText(variable.text);
    redraw();
}

void StampTemplateEditor::redraw()
{
    // The selected row is also the variable outlined with a solid line; -1 draws the stamp without
    // outlines. The texts are filled with sample values, so the design keeps its placeholders.
    m_preview->setPixmap(stampTemplatePreviewPixmap(m_template, m_preview->size(), selectedRow()));
}

void StampTemplateEditor::refreshColorButton()
{
    const int row = selectedRow();
    const QColor color = row >= 0 ? m_template.variables.at(row).color : kDefaultTextColor;
    // HexArgb puts the alpha first, as in #ff0f172a, a form style sheets read, so a translucent
    // colour shows as such.
    m_color->setStyleSheet(QStringLiteral("background:%1;").arg(color.name(QColor::HexArgb)));
}

void StampTemplateEditor::insertVariable()
{
    const int n = int(m_template.variables.size());
    // Each new variable starts lower by 0.075: the first at 0.18, the sixth at 0.555. The tenth
    // would start at 0.855 and is held at 0.82, so with its height of 0.07 it ends at 0.89, inside
    // the picture; later ones land on the same place.
    const double top = qMin(0.18 + 0.075 * n, 0.82);
    m_template.variables.append(SignatureStamps::makeStampVariable(
        m_insertBox->currentData().toString(), QRectF(0.14, top, 0.8, 0.07), 30,
        QStringLiteral("Times New Roman"), false, false, kDefaultTextColor, 129));
    refreshList();
    // refreshList has gone back to the row selected before, so the new last row is chosen
    // afterwards, which loads it into the controls.
    m_list->setCurrentRow(int(m_template.variables.size()) - 1);
}

void StampTemplateEditor::deleteVariable()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_template.variables.removeAt(row);
    // The row number is still the deleted one here, so refreshList selects the variable that moved
    // up into its place, or the new last one.
    refreshList();
    if (m_template.variables.isEmpty())
        m_list->setCurrentRow(-1);
    selectionChanged();
}

void StampTemplateEditor::chooseColor()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QColor chosen = m_prompts.color(
        this, uiTranslate(QStringLiteral("Цвет текста")), m_template.variables.at(row).color);
    // An invalid colour means that none was chosen, and the variable keeps its own.
    if (!chosen.isValid())
        return;
    m_template.variables[row].color = chosen;
    refreshColorButton();
    redraw();
}

void StampTemplateEditor::editPicture()
{
    FacsimileEditorDialog editor(this);
    editor.setWindowTitle(uiTranslate(QStringLiteral("Редактор картинки штампа")));
    editor.setImage(m_template.image);
    if (m_prompts.runDialog(editor) != QDialog::Accepted)
        return;
    const QImage picture = editor.image();
    if (picture.isNull())
        return;
    // The format stampBase converts to, so later redraws need no conversion. Rectangles are
    // fractions and follow a picture of another size, but font sizes count in its pixels: 30 px is
    // about 6 % of a height of 490 and 3 % of 980.
    m_template.image = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    redraw();
}

void StampTemplateEditor::resetTemplate()
{
    if (!m_prompts.question(this, uiTranslate(QStringLiteral("Сбросить штамп")),
            uiTranslate(QStringLiteral("Вернуть стандартную картинку и переменные штампа?")),
            uiTranslate(QStringLiteral("Да")), uiTranslate(QStringLiteral("Нет"))))
        return;
    // A typed name stays in the field until saving, so it is read from there before the whole
    // design is replaced; the field itself is left alone.
    const QString name = m_name->text().trimmed();
    m_template = SignatureStamps::defaultSignatureStampTemplate();
    // Without an id the next save makes a new design, so the one that was
    // opened stays as it is on disk.
    m_template.id.clear();
    m_template.builtIn = false;
    m_template.name = name.isEmpty() ? QStringLiteral("Мой штамп") : name; // i18n-ignore
    refreshList();
}

void StampTemplateEditor::saveTemplate()
{
    const QString title = uiTranslate(QStringLiteral("Штамп подписи"));
    const QString name = m_name->text().trimmed();
    if (name.isEmpty()) {
        m_prompts.info(this, title, uiTranslate(QStringLiteral("Введите имя шаблона.")));
        return;
    }
    m_template.name = name;
    // When saving fails the dialog stays open with the edits kept, so the user can try again.
    QString error;
    if (!saveSignatureStampTemplate(m_template, &error)) {
        m_prompts.info(this, title, error);
        return;
    }
    // Read only after a successful save, because a design made from a built-in one or reset goes
    // in with an empty id.
    m_savedId = m_template.id;
    accept();
}

// Gives the id of the saved design, or an empty string when the dialog was cancelled or closed.
// The editor lives on the stack, so edits that were not saved go with it.
QString editSignatureStampTemplate(QWidget *parent, const QString &id, Prompts &prompts)
{
    StampTemplateEditor editor(id, prompts, parent);
    if (prompts.runDialog(editor) != QDialog::Accepted)
        return QString();
    return editor.savedId();
}
