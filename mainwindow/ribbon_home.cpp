// The Home page: files, the view's tools and the edit-mode switch, undo and
// the clipboard, and the character and paragraph format of the text being
// edited. The page only wires its controls to commands.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>

#include <algorithm>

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
    // What the controls do among themselves. Sending the format to the
    // active text editor (and the two colour choosers, whose only use is
    // that editor) joins here once block editing formats text; until then no
    // editor is ever active and the controls stay disabled.
    connect(fontGrowButton, &QToolButton::clicked, this, [this] {
        if (view)
            fontSizeSpin->setValue(std::min(fontSizeSpin->maximum(), fontSizeSpin->value() + 1));
    });
    connect(fontShrinkButton, &QToolButton::clicked, this, [this] {
        if (view)
            fontSizeSpin->setValue(std::max(fontSizeSpin->minimum(), fontSizeSpin->value() - 1));
    });
    // Superscript and subscript exclude each other without telling the
    // editor about the one switched off.
    connect(subscriptButton, &QToolButton::toggled, this, [this](bool on) {
        if (!view || updatingFontControls)
            return;
        if (on) {
            const QSignalBlocker blocker(superscriptButton);
            superscriptButton->setChecked(false);
        }
    });
    connect(superscriptButton, &QToolButton::toggled, this, [this](bool on) {
        if (!view || updatingFontControls)
            return;
        if (on) {
            const QSignalBlocker blocker(subscriptButton);
            subscriptButton->setChecked(false);
        }
    });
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
