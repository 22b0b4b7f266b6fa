/*
 * Builds the tool bar from a fixed table and turns its widgets' signals into the dock's own. The
 * constructor makes one checkable button per table entry, then the size slider and the font
 * controls, and connects signals only after the starting values are set, so building the bar
 * announces nothing. A click on a tool button reads the id stored on that button, shows or hides
 * the font controls and emits toolSelected. The slider, font box and style buttons each report
 * their changes through a signal of their own.
 */
#include "paint/toolsdock.h"

#include "app/translation.h"

#include <QButtonGroup>
#include <QFontComboBox>
#include <QLabel>
#include <QSlider>
#include <QToolButton>

// The table is built once, on the first call, and shared by reference afterwards. Labels stay
// untranslated here; the constructor translates them as it makes the buttons. An entry's position
// doubles as its button's id in toolGroup, so reordering rows changes those ids as well as the
// layout: "select" is 0 and "brush" is 9.
const QList<PaintToolEntry> &paintToolEntries()
{
    static const QList<PaintToolEntry> entries {
        { "select", "Выделение", ":/icons/tool_select.svg", false, true },
        { "wand", "Волшебная палочка", ":/icons/tool_magic_wand.svg", false, true },
        { "lasso", "Лассо", ":/icons/tool_lasso.svg", false, true },
        { "move", "Перемещение", ":/icons/tool_move.svg", false, true },
        { "crop", "Обрезка", ":/icons/tool_crop.svg", false, true },
        { "zoom", "Масштаб", ":/icons/tool_zoom.svg", true, true },
        { "hand", "Рука", ":/icons/tool_hand.svg", false, true },
        { "eyedropper", "Пипетка", ":/icons/tool_eyedropper.svg", true, true },
        { "pencil", "Карандаш", ":/icons/tool_pencil.svg", true, true },
        { "brush", "Кисть", ":/icons/tool_brush.svg", false, true },
        { "eraser", "Ластик", ":/icons/tool_eraser.svg", false, true },
        { "fill", "Заливка", ":/icons/tool_fill.svg", false, true },
        { "text", "Текст", ":/icons/tool_text.svg", false, true },
        { "gradient", "Градиент", ":/icons/tool_gradient.svg", false, true },
        { "line", "Линия", ":/icons/tool_line.svg", true, true },
        { "rect", "Прямоугольник", ":/icons/tool_rectangle.svg", false, true },
        { "ellipse", "Эллипс", ":/icons/tool_ellipse.svg", false, true },
        { "stamp", "Штамп", ":/icons/tool_stamp.svg", true, false },
    };
    return entries;
}

ToolsDock::ToolsDock(QWidget *parent)
    : QToolBar(uiTranslate(QStringLiteral("Инструменты")), parent)
{
    setIconSize(QSize(24, 24));
    setMovable(true);
    setFloatable(true);

    toolGroup = new QButtonGroup(this);
    // Exclusive, so checking one tool unchecks the one before it.
    toolGroup->setExclusive(true);
    const QList<PaintToolEntry> &entries = paintToolEntries();
    for (int i = 0; i < entries.size(); ++i) {
        const PaintToolEntry &entry = entries.at(i);
        if (entry.separatorBefore)
            addSeparator();
        auto *button = new QToolButton(this);
        button->setIcon(QIcon(QString::fromLatin1(entry.icon)));
        button->setIconSize(QSize(24, 24));
        button->setFixedSize(36, 36);
        button->setCheckable(true);
        button->setToolButtonStyle(Qt::ToolButtonIconOnly);
        QString tip = uiTranslate(QString::fromUtf8(entry.label));
        if (!entry.available)
            tip += uiTranslate(QStringLiteral(" (не реализован)"));
        // An unavailable entry such as "stamp" gets the suffix in its tooltip only; the accessible
        // name below is the plain label. Its button is disabled further down, so a click can't
        // announce its id.
        button->setToolTip(tip);
        // What a screen reader says for the icon.
        button->setAccessibleName(uiTranslate(QString::fromUtf8(entry.label)));
        button->setProperty("toolId", QString::fromLatin1(entry.id));
        button->setEnabled(entry.available);
        toolGroup->addButton(button, i);
        addWidget(button);
        // qstrcmp compares the characters; == on two const char pointers would compare addresses.
        if (qstrcmp(entry.id, "brush") == 0)
            button->setChecked(true); // no signal is connected yet
    }

    addSeparator();
    addWidget(new QLabel(uiTranslate(QStringLiteral("  Размер:")), this));
    auto *sizeSlider = new QSlider(Qt::Horizontal, this);
    sizeSlider->setRange(1, 100);
    // The starting 8 appears three times: here, in the label text below and as the default of
    // Tool::size. Since this call emits no sizeChanged to the outside, the three have to be
    // changed together.
    sizeSlider->setValue(8);
    sizeSlider->setFixedWidth(110);
    sizeSlider->setToolTip(uiTranslate(QStringLiteral("Размер инструмента / размер текста")));
    addWidget(sizeSlider);
    auto *sizeLabel = new QLabel(QStringLiteral(" 8 "), this);
    sizeLabel->setMinimumWidth(28);
    addWidget(sizeLabel);

    // The actions returned by addSeparator() and addWidget() are kept because a tool bar shows or
    // hides an embedded widget through its action, not through the widget's own setVisible().
    textSeparatorAction = addSeparator();
    fontLabelAction = addWidget(new QLabel(uiTranslate(QStringLiteral("  Шрифт:")), this));
    auto *fontCombo = new QFontComboBox(this);
    fontCombo->setFixedWidth(160);
    fontCombo->setToolTip(uiTranslate(QStringLiteral("Семейство шрифта")));
    // The family list is the system's, not interface text.
    fontCombo->setProperty("_qorl_i18n_skip_items", true);
    fontComboAction = addWidget(fontCombo);
    auto *boldButton = new QToolButton(this);
    boldButton->setText(QStringLiteral("B"));
    QFont boldFont = boldButton->font();
    boldFont.setWeight(QFont::Bold);
    boldButton->setFont(boldFont);
    boldButton->setFixedSize(26, 26);
    boldButton->setCheckable(true);
    boldButton->setToolTip(uiTranslate(QStringLiteral("Жирный")));
    // The visible text is just "B", so the translated tooltip also serves as the name for screen
    // readers.
    boldButton->setAccessibleName(boldButton->toolTip());
    boldAction = addWidget(boldButton);
    auto *italicButton = new QToolButton(this);
    italicButton->setText(QStringLiteral("I"));
    QFont italicFont = italicButton->font();
    italicFont.setItalic(true);
    italicButton->setFont(italicFont);
    italicButton->setFixedSize(26, 26);
    italicButton->setCheckable(true);
    italicButton->setToolTip(uiTranslate(QStringLiteral("Курсив")));
    italicButton->setAccessibleName(italicButton->toolTip());
    italicAction = addWidget(italicButton);

    // The checked tool at the start is the brush, so the font controls begin hidden.
    setTextControlsVisible(false);

    // In a narrow window the font controls move into the overflow menu; the
    // editor's flat button style would leave its button all but invisible.
    if (auto *more = findChild<QToolButton *>(QStringLiteral("qt_toolbar_ext_button"))) {
        // The button is looked up by the object name Qt gives it internally; if none is found,
        // this styling is skipped and the rest of the bar still works.
        more->setStyleSheet(QStringLiteral("padding: 0px; border: none;"));
        more->setIcon(QIcon(QStringLiteral(":/icons/toolbar-more.svg")));
        more->setIconSize(QSize(12, 12));
        more->setToolTip(uiTranslate(QStringLiteral("Ещё")));
    }

    // buttonClicked comes from user clicks, not from setChecked(). Code that checks a tool button
    // itself gets neither toolSelected nor the switch of the font controls, and has to call
    // setTextControlsVisible() on its own.
    connect(toolGroup, &QButtonGroup::buttonClicked, this, [this](QAbstractButton *button) {
        const QString id = button->property("toolId").toString();
        setTextControlsVisible(id == QLatin1String("text"));
        emit toolSelected(id);
    });
    connect(sizeSlider, &QSlider::valueChanged, this, [this, sizeLabel](int value) {
        sizeLabel->setText(QStringLiteral(" %1 ").arg(value));
        emit sizeChanged(value);
    });
    connect(fontCombo, &QFontComboBox::currentFontChanged, this,
        [this](const QFont &font) { emit fontFamilyChanged(font.family()); });
    // toggled, unlike clicked, also fires when code changes the checked state.
    connect(boldButton, &QToolButton::toggled, this, &ToolsDock::boldChanged);
    connect(italicButton, &QToolButton::toggled, this, &ToolsDock::italicChanged);
}

void ToolsDock::setTextControlsVisible(bool visible)
{
    // The action pointers start as null, so a call before they are created skips them.
    for (QAction *action :
        { textSeparatorAction, fontLabelAction, fontComboAction, boldAction, italicAction }) {
        if (action)
            action->setVisible(visible);
    }
}
