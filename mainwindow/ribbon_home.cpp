// The Home page: files, the view's tools and the edit-mode switch, undo and
// the clipboard, and the character and paragraph format of the text being
// edited. The page only wires its controls to commands.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include "app/prompts.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QComboBox>
#include <QFontDatabase>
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
    const int times = combo->findText(QStringLiteral("Times New Roman"), Qt::MatchExactly);
    if (times >= 0)
        combo->setCurrentIndex(times);
    combo->setMinimumContentsLength(16);
    combo->setFixedWidth(168);
    return combo;
}

// A Home icon button with its hint.
QToolButton *hinted(const QString &icon, const QString &caption, bool checkable,
    const QString &hint, const QKeySequence &keys)
{
    QToolButton *button = iconOnlyButton(icon, caption, checkable);
    setShortcutHint(button, hint, keys);
    return button;
}

QKeySequence keys(const char *text)
{
    return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::NativeText);
}

} // namespace

QWidget *MainWindow::buildHomeTab()
{
    // File.
    QToolButton *open = largeIconButton(QStringLiteral("open"), QStringLiteral("Открыть"), false);
    setShortcutHint(open, QStringLiteral("Открыть"), QKeySequence(QKeySequence::Open));
    bindCommand(open, QStringLiteral("open"));
    QToolButton *editMode
        = largeIconButton(QStringLiteral("edit-mode"), QStringLiteral("Редактировать"), true);
    // Its icon, caption, hint and check mark follow the mode from here on
    // (updateEditModeUi).
    bindCommand(editMode, QStringLiteral("edit-mode"));
    editModeButton = editMode;
    saveButton = hinted(QStringLiteral("save"), QStringLiteral("Сохранить"), false,
        QStringLiteral("Сохранить"), QKeySequence(QKeySequence::Save));
    connect(saveButton, &QToolButton::clicked, this, &MainWindow::saveOrSaveAs);
    QToolButton *saveAs = hinted(QStringLiteral("save-as"), QStringLiteral("Сохранить как"), false,
        QStringLiteral("Сохранить как / Экспорт"), QKeySequence(QKeySequence::SaveAs));
    bindCommand(saveAs, QStringLiteral("save-as"));
    compressButton = hinted(QStringLiteral("compress-pdf"), QStringLiteral("Сжать PDF"), false,
        QStringLiteral("Сжать PDF"), keys("Ctrl+Alt+M"));
    bindCommand(compressButton, QStringLiteral("compress-pdf"));
    QToolButton *import = hinted(QStringLiteral("insert-page"), QStringLiteral("Импорт"), false,
        QStringLiteral("Импорт"), keys("Ctrl+Alt+I"));
    bindCommand(import, QStringLiteral("import"));
    QToolButton *print = hinted(QStringLiteral("print"), QStringLiteral("Печать"), false,
        QStringLiteral("Печать"), QKeySequence(QKeySequence::Print));
    bindCommand(print, QStringLiteral("print"));
    QWidget *fileGroup = ribbonLeadGroup(QStringLiteral("Файл"), open,
        { { saveButton, saveAs, compressButton }, { import, print } });

    // Tools: the pair of view tools follows the view's tool, so the insert
    // tools leave both unchecked.
    QToolButton *hand = hinted(QStringLiteral("hand"), QStringLiteral("Рука"), true,
        QStringLiteral("Рука"), keys("Ctrl+Alt+H"));
    QToolButton *select = hinted(QStringLiteral("select"), QStringLiteral("Выбор"), true,
        QStringLiteral("Выбор"), keys("Ctrl+Alt+V"));
    QToolButton *find = hinted(QStringLiteral("search"), QStringLiteral("Найти"), false,
        QStringLiteral("Найти"), QKeySequence(QKeySequence::Find));
    bindCommand(find, QStringLiteral("search"));
    ocrButton = hinted(QStringLiteral("ocr"), QStringLiteral("OCR"), false, QStringLiteral("OCR"),
        keys("Ctrl+Shift+O"));
    bindCommand(ocrButton, QStringLiteral("ocr"));
    QToolButton *sign = hinted(QStringLiteral("digital-signature"), QStringLiteral("Подписать"),
        false, QStringLiteral("Подписать файл электронной подписью"), keys("Ctrl+Alt+S"));
    bindCommand(sign, QStringLiteral("digital-signature"));
    QWidget *toolGroup = ribbonLeadGroup(
        QStringLiteral("Инструменты"), editMode, { { hand, select }, { find, ocrButton, sign } });

    // Edit.
    QToolButton *copy = hinted(QStringLiteral("copy"), QStringLiteral("Копия"), false,
        QStringLiteral("Копировать"), QKeySequence(QKeySequence::Copy));
    bindCommand(copy, QStringLiteral("copy"));
    undoButton = hinted(QStringLiteral("undo"), QStringLiteral("Назад"), false,
        QStringLiteral("Отменить"), QKeySequence(QKeySequence::Undo));
    redoButton = hinted(QStringLiteral("redo"), QStringLiteral("Вперёд"), false,
        QStringLiteral("Повторить"), QKeySequence(QKeySequence::Redo));
    // Their enabled state follows the view's history, not the command.
    bindCommand(undoButton, QStringLiteral("undo"), false);
    bindCommand(redoButton, QStringLiteral("redo"), false);
    undoButton->setEnabled(false);
    redoButton->setEnabled(false);
    QToolButton *paste = hinted(QStringLiteral("paste"), QStringLiteral("Вставить"), false,
        QStringLiteral("Вставить изображение/содержимое"), QKeySequence(QKeySequence::Paste));
    bindCommand(paste, QStringLiteral("paste"));
    QToolButton *text = hinted(QStringLiteral("edit-text"), QStringLiteral("Текст"), false,
        QStringLiteral("Добавить текст"), keys("Ctrl+T"));
    text->setCheckable(true);
    bindCommand(text, QStringLiteral("insert-text"));
    QToolButton *picture = hinted(QStringLiteral("edit-image"), QStringLiteral("Картинка"), false,
        QStringLiteral("Добавить изображение"), keys("Ctrl+Shift+I"));
    bindCommand(picture, QStringLiteral("insert-image"));
    QToolButton *facsimile = hinted(QStringLiteral("signature"), QStringLiteral("Факсимиле"), false,
        QStringLiteral("Вставить факсимиле"), keys("Ctrl+Shift+F"));
    bindCommand(facsimile, QStringLiteral("signature"));
    QWidget *editGroup = ribbonMultiRowGroup(QStringLiteral("Правка"),
        { { undoButton, redoButton, copy }, { paste, text, picture, facsimile } });

    // Font.
    fontFamilyCombo = newFontFamilyCombo();
    fontSizeSpin = new QSpinBox;
    fontSizeSpin->setObjectName(QStringLiteral("RibbonSpin"));
    fontSizeSpin->setRange(6, 160);
    fontSizeSpin->setValue(12);
    fontSizeSpin->setFixedWidth(78);
    const auto formatButton
        = [](const char *icon, const char *caption, bool checkable, const QKeySequence &hint) {
              const QString text = QString::fromUtf8(caption);
              return hinted(QString::fromLatin1(icon), text, checkable, text, hint);
          };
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
    highlightColorButton
        = iconOnlyButton(QStringLiteral("text-highlight"), QStringLiteral("Цвет выделения"), false);
    textColorButton
        = iconOnlyButton(QStringLiteral("font-color"), QStringLiteral("Цвет текста"), false);

    // Paragraph.
    alignLeftButton = formatButton("align-left", "По левому краю", true, keys("Ctrl+L"));
    alignCenterButton = formatButton("align-center", "По центру", true, keys("Ctrl+E"));
    alignRightButton = formatButton("align-right", "По правому краю", true, keys("Ctrl+R"));
    alignJustifyButton = formatButton("align-justify", "По ширине", true, keys("Ctrl+J"));
    bulletListButton
        = formatButton("list-bullet", "Маркированный список", false, keys("Ctrl+Shift+L"));
    numberedListButton
        = formatButton("list-number", "Нумерованный список", false, keys("Ctrl+Shift+7"));
    indentDecreaseButton
        = formatButton("indent-decrease", "Уменьшить отступ", false, keys("Ctrl+["));
    indentIncreaseButton
        = formatButton("indent-increase", "Увеличить отступ", false, keys("Ctrl+]"));
    connectFontControls();

    QWidget *fontGroup = ribbonMultiRowGroup(QStringLiteral("Шрифт"),
        { { fontFamilyCombo, fontSizeSpin, fontGrowButton, fontShrinkButton },
            { boldButton, italicButton, underlineButton, strikeOutButton, subscriptButton,
                superscriptButton, highlightColorButton, textColorButton, clearFormatButton } });
    QWidget *paragraphGroup = ribbonMultiRowGroup(QStringLiteral("Абзац"),
        { { bulletListButton, numberedListButton, indentDecreaseButton, indentIncreaseButton },
            { alignLeftButton, alignCenterButton, alignRightButton, alignJustifyButton } });

    QWidget *page = ribbonPage({ fileGroup, toolGroup, editGroup, fontGroup, paragraphGroup });

    connectViewToolPair(page, hand, select);
    connect(view, &PdfView::editToolChanged, text, [text](PdfView::EditTool tool) {
        text->setChecked(tool == PdfView::EditTool::InsertText);
    });

    setFontControlsEnabled(false);
    return page;
}

void MainWindow::saveOrSaveAs()
{
    if (!currentDocument->isOpen())
        return;
    if (currentDocument->filePath().isEmpty())
        onSaveAs();
    else
        onSave();
}

void MainWindow::connectFontControls()
{
    // Every handler that formats returns while the controls are being
    // filled from the editor's format, so showing a format never applies it.
    const auto guarded = [this] { return view && !updatingFontControls; };
    connect(fontFamilyCombo, &QComboBox::currentTextChanged, this,
        [this, guarded](const QString &family) {
            if (guarded())
                view->setActiveTextFontFamily(family);
        });
    connect(fontSizeSpin, &QSpinBox::valueChanged, this, [this, guarded](int size) {
        if (guarded())
            view->setActiveTextFontSize(size);
    });
    connect(fontGrowButton, &QToolButton::clicked, this, [this] {
        if (view)
            fontSizeSpin->setValue(std::min(fontSizeSpin->maximum(), fontSizeSpin->value() + 1));
    });
    connect(fontShrinkButton, &QToolButton::clicked, this, [this] {
        if (view)
            fontSizeSpin->setValue(std::max(fontSizeSpin->minimum(), fontSizeSpin->value() - 1));
    });
    const auto styleButton = [this, guarded](QToolButton *button, void (PdfView::*apply)(bool)) {
        connect(button, &QToolButton::toggled, this, [this, guarded, apply](bool on) {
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
    connect(subscriptButton, &QToolButton::toggled, this, [this, guarded](bool on) {
        if (!guarded())
            return;
        if (on) {
            const QSignalBlocker blocker(superscriptButton);
            superscriptButton->setChecked(false);
        }
        view->setActiveTextSubscript(on);
    });
    connect(superscriptButton, &QToolButton::toggled, this, [this, guarded](bool on) {
        if (!guarded())
            return;
        if (on) {
            const QSignalBlocker blocker(subscriptButton);
            subscriptButton->setChecked(false);
        }
        view->setActiveTextSuperscript(on);
    });
    connect(highlightColorButton, &QToolButton::clicked, this, [this] {
        if (!view)
            return;
        const QColor color
            = prompts().color(this, QStringLiteral("Цвет выделения"), QColor(255, 230, 70));
        if (color.isValid())
            view->setActiveTextBackgroundColor(color);
    });
    connect(textColorButton, &QToolButton::clicked, this, [this] {
        if (!view)
            return;
        const QColor color = prompts().color(this, QStringLiteral("Цвет текста"), Qt::black);
        if (color.isValid())
            view->setActiveTextColor(color);
    });
    connect(clearFormatButton, &QToolButton::clicked, this, [this] {
        if (view)
            view->clearActiveTextFormatting();
    });
    connect(bulletListButton, &QToolButton::clicked, this, [this] {
        if (view)
            view->setActiveTextBulletedList();
    });
    connect(numberedListButton, &QToolButton::clicked, this, [this] {
        if (view)
            view->setActiveTextNumberedList();
    });
    connect(indentDecreaseButton, &QToolButton::clicked, this, [this] {
        if (view)
            view->adjustActiveTextIndent(-18);
    });
    connect(indentIncreaseButton, &QToolButton::clicked, this, [this] {
        if (view)
            view->adjustActiveTextIndent(18);
    });
    const auto alignButton = [this](QToolButton *button, Qt::Alignment alignment) {
        connect(button, &QToolButton::clicked, this, [this, alignment] {
            if (view)
                view->setActiveTextAlignment(alignment);
        });
    };
    alignButton(alignLeftButton, Qt::AlignLeft);
    alignButton(alignCenterButton, Qt::AlignHCenter);
    alignButton(alignRightButton, Qt::AlignRight);
    alignButton(alignJustifyButton, Qt::AlignJustify);

    // The reverse direction: the format at the editor's cursor.
    connect(view, &PdfView::activeTextFormatChanged, this, &MainWindow::onActiveTextFormatChanged);
    connect(view, &PdfView::activeTextEditorAvailable, this, &MainWindow::setFontControlsEnabled);
}

void MainWindow::onActiveTextFormatChanged(QString family, int size, bool bold, bool italic,
    bool underline, bool strikeOut, bool superscript, bool subscript, Qt::Alignment alignment)
{
    if (!fontFamilyCombo || !fontSizeSpin || !boldButton || !italicButton || !underlineButton
        || !strikeOutButton || !superscriptButton || !subscriptButton)
        return;
    updatingFontControls = true;
    std::vector<QSignalBlocker> blockers;
    blockers.reserve(12);
    for (QObject *control :
        std::initializer_list<QObject *> { fontFamilyCombo, fontSizeSpin, boldButton, italicButton,
            underlineButton, strikeOutButton, superscriptButton, subscriptButton, alignLeftButton,
            alignCenterButton, alignRightButton, alignJustifyButton }) {
        if (control)
            blockers.emplace_back(control);
    }
    if (!family.trimmed().isEmpty()) {
        if (fontFamilyCombo->findText(family, Qt::MatchExactly | Qt::MatchCaseSensitive) < 0)
            fontFamilyCombo->addItem(family);
        fontFamilyCombo->setCurrentText(family);
    }
    fontSizeSpin->setValue(std::clamp(size, fontSizeSpin->minimum(), fontSizeSpin->maximum()));
    boldButton->setChecked(bold);
    italicButton->setChecked(italic);
    underlineButton->setChecked(underline);
    strikeOutButton->setChecked(strikeOut);
    superscriptButton->setChecked(superscript);
    subscriptButton->setChecked(subscript);
    const int value = int(alignment);
    const std::pair<QToolButton *, int> marks[] = { { alignLeftButton, int(Qt::AlignLeft) },
        { alignCenterButton, int(Qt::AlignHCenter) }, { alignRightButton, int(Qt::AlignRight) },
        { alignJustifyButton, int(Qt::AlignJustify) } };
    for (const auto &[button, wanted] : marks) {
        if (button)
            button->setChecked(value == wanted);
    }
    setFontControlsEnabled(true);
    updatingFontControls = false;
}

QList<QWidget *> MainWindow::fontControls() const
{
    return { fontFamilyCombo, fontSizeSpin, boldButton, italicButton, underlineButton,
        strikeOutButton, superscriptButton, subscriptButton, fontGrowButton, fontShrinkButton,
        clearFormatButton, highlightColorButton, textColorButton, bulletListButton,
        numberedListButton, indentDecreaseButton, indentIncreaseButton, alignLeftButton,
        alignCenterButton, alignRightButton, alignJustifyButton };
}

void MainWindow::setFontControlsEnabled(bool enabled)
{
    for (QWidget *control : fontControls()) {
        if (control)
            control->setEnabled(enabled);
    }
}
