// The Home page's character and paragraph format controls: built here,
// placed by the frame, wired to the view's active text editor.

#include "mainwindow/parts/textformatpart.h"

#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowcontext.h"

#include "app/prompts.h"
#include "view/pdfview.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QShortcut>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>
#include <vector>

namespace {

// Families offered first in the font box when they are installed.
const char *const kPreferredFamilies[] = {
    "Times New Roman",
    "Arial",
    "Calibri",
    "Segoe UI",
    "Liberation Serif",
    "Liberation Sans",
    "DejaVu Sans",
    "DejaVu Serif",
    "Ubuntu",
    "Noto Sans",
};

// Fills the list in two passes: the preferred families that are installed, in the order of
// kPreferredFamilies, then the remaining installed ones in the order Qt reports them. With Zed,
// Calibri and Arial installed the list reads Arial, Calibri, Zed.
QComboBox *newFontFamilyCombo()
{
    auto *combo = new QComboBox;
    combo->setObjectName(QStringLiteral("RibbonCombo"));
    // Family names are never interface texts.
    combo->setProperty("_qorl_i18n_skip_items", true);
    const QStringList installed = QFontDatabase::families();
    QStringList items;
    for (const char *family : kPreferredFamilies) {
        const QString name = QString::fromLatin1(family);
        if (installed.contains(name))
            items << name;
    }
    for (const QString &family : installed) {
        if (!items.contains(family))
            items << family;
    }
    combo->addItems(items);
    // findText gives -1 when the family is not installed; the box then keeps the first item, which
    // became current when the items were added.
    const int times = combo->findText(QStringLiteral("Times New Roman"), Qt::MatchExactly);
    if (times >= 0)
        combo->setCurrentIndex(times);
    combo->setMinimumContentsLength(16);
    // The fixed width decides the size on screen; setBoxWidths replaces it later.
    combo->setFixedWidth(168);
    return combo;
}

// Both the hints in buildControls and the shortcuts in setupKeys are parsed here, so equal text
// gives an equal key. The text is read as Latin-1, so keep it to ASCII.
QKeySequence keys(const char *text)
{
    return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::NativeText);
}

// A format button with its hint.
QToolButton *formatButton(
    const char *icon, const char *caption, bool checkable, const QKeySequence &hint)
{
    // Captions hold Cyrillic and must be read as UTF-8; icon names are plain ASCII.
    const QString text = QString::fromUtf8(caption);
    QToolButton *button = iconOnlyButton(QString::fromLatin1(icon), text, checkable);
    setShortcutHint(button, text, hint);
    return button;
}

} // namespace

// The order matters: connectControls and setupKeys use the control pointers without a null test,
// so buildControls must come first. The controls then stay disabled until the view reports an
// active editor or a format.
TextFormatPart::TextFormatPart(WindowContext &context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
    buildControls();
    connectControls();
    setupKeys();
    setControlsEnabled(false);
}

TextFormatPart::~TextFormatPart()
{
    // Controls never placed on a page have nobody else to take them along.
    for (QWidget *control : controls()) {
        if (control && !control->parent())
            delete control;
    }
}

// Makes the controls without a parent; they get one when buildFontGroup and buildParagraphGroup
// lay them out. The keys given here only appear in the hints. The working shortcuts are listed
// again in setupKeys, so a changed key has to be changed in both places. Checkable buttons show a
// state of the text, the others perform one action per click.
void TextFormatPart::buildControls()
{
    fontFamilyCombo = newFontFamilyCombo();
    fontSizeSpin = new QSpinBox;
    fontSizeSpin->setObjectName(QStringLiteral("RibbonSpin"));
    // These limits are reused by the grow and shrink buttons and by the clamp in
    // onActiveTextFormatChanged, so a new range needs changing only here.
    fontSizeSpin->setRange(6, 160);
    // Also the size newTextSize returns until the user or an editor's format changes the box.
    fontSizeSpin->setValue(12);
    fontSizeSpin->setFixedWidth(78);
    boldButton = formatButton("format-bold", "Полужирный", true, QKeySequence::Bold);
    italicButton = formatButton("format-italic", "Курсив", true, QKeySequence::Italic);
    underlineButton
        = formatButton("format-underline", "Подчёркивание", true, QKeySequence::Underline);
    strikeOutButton = formatButton("format-strike", "Зачёркивание", true, keys("Alt+Shift+5"));
    superscriptButton
        = formatButton("format-superscript", "Верхний индекс", true, keys("Ctrl+Shift+="));
    subscriptButton = formatButton("format-subscript", "Нижний индекс", true, keys("Ctrl+Alt+="));
    fontGrowButton = formatButton("font-size-up", "Увеличить шрифт", false, keys("Ctrl+Shift+>"));
    fontShrinkButton
        = formatButton("font-size-down", "Уменьшить шрифт", false, keys("Ctrl+Shift+<"));
    clearFormatButton
        = formatButton("clear-format", "Очистить форматирование", false, keys("Ctrl+Space"));
    // The two colour buttons have no key, so they skip formatButton and its shortcut hint.
    highlightColorButton
        = iconOnlyButton(QStringLiteral("text-highlight"), QStringLiteral("Цвет выделения"), false);
    textColorButton
        = iconOnlyButton(QStringLiteral("font-color"), QStringLiteral("Цвет текста"), false);

    // Paragraph.
    alignLeftButton = formatButton("align-left", "По левому краю", true, keys("Ctrl+L"));
    alignCenterButton = formatButton("align-center", "По центру", true, keys("Ctrl+E"));
    alignRightButton = formatButton("align-right", "По правому краю", true, keys("Ctrl+R"));
    alignJustifyButton = formatButton("align-justify", "По ширине", true, keys("Ctrl+J"));
    // List and indent buttons are not checkable: the format the view reports carries no list or
    // indent state that they could show.
    bulletListButton
        = formatButton("list-bullet", "Маркированный список", false, keys("Ctrl+Shift+L"));
    numberedListButton
        = formatButton("list-number", "Нумерованный список", false, keys("Ctrl+Shift+7"));
    indentDecreaseButton
        = formatButton("indent-decrease", "Уменьшить отступ", false, keys("Ctrl+["));
    indentIncreaseButton
        = formatButton("indent-increase", "Увеличить отступ", false, keys("Ctrl+]"));
}

// Laying the controls out gives them the group as parent, and from then on the destructor leaves
// them alone. The controls exist once, so a second call would move them out of the first group.
QWidget *TextFormatPart::buildFontGroup()
{
    return ribbonMultiRowGroup(QStringLiteral("Шрифт"),
        { { fontFamilyCombo, fontSizeSpin, fontGrowButton, fontShrinkButton },
            { boldButton, italicButton, underlineButton, strikeOutButton, subscriptButton,
                superscriptButton, highlightColorButton, textColorButton, clearFormatButton } });
}

QWidget *TextFormatPart::buildParagraphGroup()
{
    return ribbonMultiRowGroup(QStringLiteral("Абзац"),
        { { bulletListButton, numberedListButton, indentDecreaseButton, indentIncreaseButton },
            { alignLeftButton, alignCenterButton, alignRightButton, alignJustifyButton } });
}

// Commands travel from the controls to the view here, and the last two connections bring the
// view's state back. Handlers on value or toggle signals need the m_updating test, because those
// signals also fire when code sets a control. Handlers on clicked do without it, since setting a
// value or a check mark does not emit clicked.
void TextFormatPart::connectControls()
{
    // Every handler that formats returns while the controls are being
    // filled from the editor's format, so showing a format never applies it.
    PdfView *view = &m_context.pdfView();
    // True when a change may be applied, false while onActiveTextFormatChanged is filling the
    // controls.
    const auto guarded = [this] { return !m_updating; };
    connect(fontFamilyCombo, &QComboBox::currentTextChanged, this,
        [view, guarded](const QString &family) {
            if (guarded())
                view->setActiveTextFontFamily(family);
        });
    connect(fontSizeSpin, &QSpinBox::valueChanged, this, [view, guarded](int size) {
        if (guarded())
            view->setActiveTextFontSize(size);
    });
    // Changes only the box; its valueChanged handler passes the size on. From 12 the box goes to
    // 13 and the view gets 13. At 160 the value stays the same, no signal is emitted and the text
    // is left as it is.
    connect(fontGrowButton, &QToolButton::clicked, this, [this] {
        fontSizeSpin->setValue(std::min(fontSizeSpin->maximum(), fontSizeSpin->value() + 1));
    });
    connect(fontShrinkButton, &QToolButton::clicked, this, [this] {
        fontSizeSpin->setValue(std::max(fontSizeSpin->minimum(), fontSizeSpin->value() - 1));
    });
    // Listens to toggled, so a mark changed by click, key or assistive tool takes the same path.
    // The setter comes as a member pointer and must take the new state as its one bool.
    const auto styleButton
        = [this, view, guarded](QToolButton *button, void (PdfView::*apply)(bool)) {
              connect(button, &QToolButton::toggled, this, [view, guarded, apply](bool on) {
                  if (guarded())
                      (view->*apply)(on);
              });
          };
    styleButton(boldButton, &PdfView::setActiveTextBold);
    styleButton(italicButton, &PdfView::setActiveTextItalic);
    styleButton(underlineButton, &PdfView::setActiveTextUnderline);
    styleButton(strikeOutButton, &PdfView::setActiveTextStrikeOut);
    // Superscript and subscript exclude each other without telling the
    // editor about the one switched off.
    connect(subscriptButton, &QToolButton::toggled, this, [this, view, guarded](bool on) {
        if (!guarded())
            return;
        // Only switching on touches the other button. Switching off reports just this style, and
        // the other mark stays as it was.
        if (on) {
            const QSignalBlocker blocker(superscriptButton);
            superscriptButton->setChecked(false);
        }
        view->setActiveTextSubscript(on);
    });
    connect(superscriptButton, &QToolButton::toggled, this, [this, view, guarded](bool on) {
        if (!guarded())
            return;
        if (on) {
            const QSignalBlocker blocker(subscriptButton);
            subscriptButton->setChecked(false);
        }
        view->setActiveTextSuperscript(on);
    });
    connect(highlightColorButton, &QToolButton::clicked, this, [this, view] {
        const QColor color = m_context.prompts().color(
            m_context.frameWidget(), QStringLiteral("Цвет выделения"), QColor(255, 230, 70));
        // An invalid colour means that none was chosen, and the text keeps its background.
        if (color.isValid())
            view->setActiveTextBackgroundColor(color);
    });
    connect(textColorButton, &QToolButton::clicked, this, [this, view] {
        const QColor color = m_context.prompts().color(
            m_context.frameWidget(), QStringLiteral("Цвет текста"), Qt::black);
        if (color.isValid())
            view->setActiveTextColor(color);
    });
    connect(clearFormatButton, &QToolButton::clicked, this,
        [view] { view->clearActiveTextFormatting(); });
    connect(bulletListButton, &QToolButton::clicked, this,
        [view] { view->setActiveTextBulletedList(); });
    connect(numberedListButton, &QToolButton::clicked, this,
        [view] { view->setActiveTextNumberedList(); });
    // Both indent buttons use the same step of 18, negative to decrease, so change the two
    // together.
    connect(indentDecreaseButton, &QToolButton::clicked, this,
        [view] { view->adjustActiveTextIndent(-18); });
    connect(indentIncreaseButton, &QToolButton::clicked, this,
        [view] { view->adjustActiveTextIndent(18); });
    // Uses clicked, so a click on the alignment already marked is still sent although it also
    // flips that button's mark. No button group ties the four together here;
    // onActiveTextFormatChanged puts the marks right when the view next reports a format.
    const auto alignButton = [this, view](QToolButton *button, Qt::Alignment alignment) {
        connect(button, &QToolButton::clicked, this,
            [view, alignment] { view->setActiveTextAlignment(alignment); });
    };
    alignButton(alignLeftButton, Qt::AlignLeft);
    alignButton(alignCenterButton, Qt::AlignHCenter);
    alignButton(alignRightButton, Qt::AlignRight);
    alignButton(alignJustifyButton, Qt::AlignJustify);

    // The reverse direction: the format at the editor's cursor.
    connect(
        view, &PdfView::activeTextFormatChanged, this, &TextFormatPart::onActiveTextFormatChanged);
    connect(view, &PdfView::activeTextEditorAvailable, this, &TextFormatPart::setControlsEnabled);
}

// Copies the editor's format into the controls with two protections against an echo: m_updating
// makes the formatting handlers return, and the blockers stop the signals at their source. Blocked
// signals are dropped and not queued, so none arrives after the flag is cleared.
void TextFormatPart::onActiveTextFormatChanged(QString family, int size, bool bold, bool italic,
    bool underline, bool strikeOut, bool superscript, bool subscript, Qt::Alignment alignment)
{
    // Leaves before m_updating is set, so an early return cannot leave the handlers switched off.
    // The alignment buttons are not needed to go on and are tested one by one below.
    if (!fontFamilyCombo || !fontSizeSpin || !boldButton || !italicButton || !underlineButton
        || !strikeOutButton || !superscriptButton || !subscriptButton)
        return;
    m_updating = true;
    std::vector<QSignalBlocker> blockers;
    // Twelve is the number of controls in the list below, so the vector does not have to grow.
    blockers.reserve(12);
    for (QObject *control :
        std::initializer_list<QObject *> { fontFamilyCombo, fontSizeSpin, boldButton, italicButton,
            underlineButton, strikeOutButton, superscriptButton, subscriptButton, alignLeftButton,
            alignCenterButton, alignRightButton, alignJustifyButton }) {
        if (control)
            blockers.emplace_back(control);
    }
    // A blank family leaves the box showing the previous one. A family missing from the list is
    // added first, because setCurrentText on a box that cannot be edited selects existing items
    // only. Case counts: "arial" does not match "Arial" and becomes an entry of its own.
    if (!family.trimmed().isEmpty()) {
        if (fontFamilyCombo->findText(family, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            fontFamilyCombo->addItem(family);
        fontFamilyCombo->setCurrentText(family);
    }
    // Text of size 200 shows as 160 and size 4 as 6. As the signals are blocked, the text itself
    // keeps its real size.
    fontSizeSpin->setValue(std::clamp(size, fontSizeSpin->minimum(), fontSizeSpin->maximum()));
    boldButton->setChecked(bold);
    italicButton->setChecked(italic);
    underlineButton->setChecked(underline);
    strikeOutButton->setChecked(strikeOut);
    superscriptButton->setChecked(superscript);
    subscriptButton->setChecked(subscript);
    // The whole value must equal one of the four flags. AlignLeft (1) marks the left button, while
    // AlignLeft with AlignVCenter (1 + 128 = 129) would mark none.
    const int value = int(alignment);
    const std::pair<QToolButton *, int> marks[] = { { alignLeftButton, int(Qt::AlignLeft) },
        { alignCenterButton, int(Qt::AlignHCenter) }, { alignRightButton, int(Qt::AlignRight) },
        { alignJustifyButton, int(Qt::AlignJustify) } };
    for (const auto &[button, wanted] : marks) {
        if (button)
            button->setChecked(value == wanted);
    }
    // A reported format implies an active editor, so the controls are enabled even if
    // activeTextEditorAvailable has not arrived yet.
    setControlsEnabled(true);
    m_updating = false;
}

// The destructor and setControlsEnabled both walk this list. A control left out would stay enabled
// without an editor, and would not be deleted if it was never placed. Entries are null before
// buildControls has run, which is why the callers test them.
QList<QWidget *> TextFormatPart::controls() const
{
    return { fontFamilyCombo, fontSizeSpin, boldButton, italicButton, underlineButton,
        strikeOutButton, superscriptButton, subscriptButton, fontGrowButton, fontShrinkButton,
        clearFormatButton, highlightColorButton, textColorButton, bulletListButton,
        numberedListButton, indentDecreaseButton, indentIncreaseButton, alignLeftButton,
        alignCenterButton, alignRightButton, alignJustifyButton };
}

// This also decides whether the format keys act, because their handlers look at the button's
// enabled state. A disabled box keeps its value, so newTextFamily and newTextSize still have one
// to return.
void TextFormatPart::setControlsEnabled(bool enabled)
{
    for (QWidget *control : controls()) {
        if (control)
            control->setEnabled(enabled);
    }
}

// The shortcuts belong to the frame and work while its window is active. Their handlers are tied
// to this part and are disconnected when it is destroyed.
void TextFormatPart::setupKeys()
{
    QWidget *frame = m_context.frameWidget();
    const auto add = [this, frame](const QKeySequence &keys, QToolButton *button) {
        // The two null arguments are the optional slots of QShortcut; the signals are connected
        // separately so that a lambda can be used.
        auto *shortcut = new QShortcut(keys, frame, nullptr, nullptr, Qt::WindowShortcut);
        // The key acts exactly as a click on its button, which is enabled
        // only while text is being edited.
        connect(shortcut, &QShortcut::activated, this, [button] {
            if (button->isEnabled())
                button->click();
        });
        return shortcut;
    };
    // The sequences from here on must match the hints given in buildControls.
    add(QKeySequence(QKeySequence::Bold), boldButton);
    add(QKeySequence(QKeySequence::Italic), italicButton);
    add(QKeySequence(QKeySequence::Underline), underlineButton);
    add(keys("Alt+Shift+5"), strikeOutButton);
    QShortcut *superscript = add(keys("Ctrl+Shift+="), superscriptButton);
    add(keys("Ctrl+Alt+="), subscriptButton);
    add(keys("Ctrl+Shift+>"), fontGrowButton);
    add(keys("Ctrl+Shift+<"), fontShrinkButton);
    add(keys("Ctrl+Space"), clearFormatButton);
    add(keys("Ctrl+L"), alignLeftButton);
    add(keys("Ctrl+E"), alignCenterButton);
    add(keys("Ctrl+R"), alignRightButton);
    add(keys("Ctrl+J"), alignJustifyButton);
    add(keys("Ctrl+Shift+L"), bulletListButton);
    add(keys("Ctrl+Shift+7"), numberedListButton);
    add(keys("Ctrl+["), indentDecreaseButton);
    add(keys("Ctrl+]"), indentIncreaseButton);
    // Where + is a shifted =, Ctrl+Shift+= and Ctrl++ are one keystroke and
    // the platform reports the press as ambiguous to both shortcuts (the
    // frame's zoom key asks superscriptOrZoomIn too).
    connect(
        superscript, &QShortcut::activatedAmbiguously, this, &TextFormatPart::superscriptOrZoomIn);
}

// The enabled state of the button stands for "text is being edited", since setControlsEnabled
// switches the controls together.
void TextFormatPart::superscriptOrZoomIn()
{
    if (superscriptButton->isEnabled())
        superscriptButton->click();
    else
        m_context.pdfView().zoomIn();
}

// The box follows the format last reported by an editor, so new text continues with that family.
QString TextFormatPart::newTextFamily() const
{
    return fontFamilyCombo->currentText();
}

// The box holds whole numbers, so the result is a whole size from 6 to 160.
float TextFormatPart::newTextSize() const
{
    return float(fontSizeSpin->value());
}

void TextFormatPart::setBoxWidths(int familyWidth, int sizeWidth)
{
    fontFamilyCombo->setFixedWidth(familyWidth);
    fontSizeSpin->setFixedWidth(sizeWidth);
}
