// The Home page: files, the view's tools and the edit-mode switch, undo and
// the clipboard, and the character and paragraph format of the text being
// edited (the text-format part's controls). The page only wires its controls
// to commands.

#include "mainwindow/windowchrome.h"
#include "mainwindow/framestate.h"
#include "mainwindow/ribbonkit.h"

#include "app/prompts.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QToolButton>

namespace {

// A Home icon button with its hint.
QToolButton *hinted(const QString &icon, const QString &caption, bool checkable,
    const QString &hint, const QKeySequence &keys)
{
    // iconOnlyButton puts the bare caption in the tool tip, so the hint has to be written
    // afterwards to replace it.
    QToolButton *button = iconOnlyButton(icon, caption, checkable);
    // This only writes the hint and its keys into the tool tip and status tip. Clicking is wired
    // separately, by the bindCommand call that follows in buildHomeTab.
    setShortcutHint(button, hint, keys);
    return button;
}

// Turns a literal such as "Ctrl+Alt+M" into one chord of three keys. A comma in the text would
// start a further chord. The bytes are read as Latin-1, so other characters must not be passed.
QKeySequence keys(const char *text)
{
    return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::NativeText);
}

} // namespace

// Builds the page from left to right: each button is created, hinted and tied to a command by
// name, then handed to its group. Buttons that other code must reach later are kept in m_widgets,
// and they have to be assigned before the group lists that read them. The order of creation is not
// the order on screen: the edit-mode button is made among the file buttons but leads the tool
// group.
QWidget *WindowChrome::buildHomeTab()
{
    // File.
    QToolButton *open = largeIconButton(QStringLiteral("open"), QStringLiteral("Открыть"), false);
    // hinted makes only small icon buttons, so the large button gets its hint directly. The
    // standard key resolves to the platform's own binding, for example Ctrl+O on Windows.
    setShortcutHint(open, QStringLiteral("Открыть"), QKeySequence(QKeySequence::Open));
    bindCommand(open, QStringLiteral("open"));
    QToolButton *editMode
        = largeIconButton(QStringLiteral("edit-mode"), QStringLiteral("Редактировать"), true);
    // Its icon, caption, hint and check mark follow the mode from here on
    // (updateEditModeUi).
    bindCommand(editMode, QStringLiteral("edit-mode"));
    // Kept so that updateEditModeUi can find the button after the page is built.
    m_widgets.editModeButton = editMode;
    m_widgets.saveButton = hinted(QStringLiteral("save"), QStringLiteral("Сохранить"), false,
        QStringLiteral("Сохранить"), QKeySequence(QKeySequence::Save));
    bindCommand(m_widgets.saveButton, QStringLiteral("save"));
    QToolButton *saveAs = hinted(QStringLiteral("save-as"), QStringLiteral("Сохранить как"), false,
        QStringLiteral("Сохранить как / Экспорт"), keys("Ctrl+Shift+S"));
    bindCommand(saveAs, QStringLiteral("save-as"));
    m_widgets.compressButton = hinted(QStringLiteral("compress-pdf"), QStringLiteral("Сжать PDF"), false,
        QStringLiteral("Сжать PDF"), keys("Ctrl+Alt+M"));
    bindCommand(m_widgets.compressButton, QStringLiteral("compress-pdf"));
    // The icon name and the command name are independent: this button borrows the page-insertion
    // icon but runs "import".
    QToolButton *import = hinted(QStringLiteral("insert-page"), QStringLiteral("Импорт"), false,
        QStringLiteral("Импорт"), keys("Ctrl+Alt+I"));
    bindCommand(import, QStringLiteral("import"));
    QToolButton *print = hinted(QStringLiteral("print"), QStringLiteral("Печать"), false,
        QStringLiteral("Печать"), QKeySequence(QKeySequence::Print));
    bindCommand(print, QStringLiteral("print"));
    // The large button leads, with two rows of small ones beside it: three buttons above, two
    // below.
    QWidget *fileGroup = ribbonLeadGroup(QStringLiteral("Файл"), open,
        { { m_widgets.saveButton, saveAs, m_widgets.compressButton }, { import, print } });

    // Tools: the pair of view tools follows the view's tool, so the insert
    // tools leave both unchecked.
    QToolButton *hand = hinted(QStringLiteral("hand"), QStringLiteral("Рука"), true,
        QStringLiteral("Рука"), keys("Ctrl+Alt+H"));
    // Neither this button nor the hand is bound to a command. Both are wired together by
    // connectViewToolPair once the page exists.
    QToolButton *select = hinted(QStringLiteral("select"), QStringLiteral("Выбор"), true,
        QStringLiteral("Выбор"), keys("Ctrl+Alt+V"));
    QToolButton *find = hinted(QStringLiteral("search"), QStringLiteral("Найти"), false,
        QStringLiteral("Найти"), QKeySequence(QKeySequence::Find));
    bindCommand(find, QStringLiteral("search"));
    m_widgets.ocrButton = hinted(QStringLiteral("ocr"), QStringLiteral("OCR"), false, QStringLiteral("OCR"),
        keys("Ctrl+Shift+O"));
    bindCommand(m_widgets.ocrButton, QStringLiteral("ocr"));
    QToolButton *sign = hinted(QStringLiteral("digital-signature"), QStringLiteral("Подписать"),
        false, QStringLiteral("Подписать файл электронной подписью"), keys("Ctrl+Alt+S"));
    bindCommand(sign, QStringLiteral("digital-signature"));
    QWidget *toolGroup = ribbonLeadGroup(
        QStringLiteral("Инструменты"), editMode, { { hand, select }, { find, m_widgets.ocrButton, sign } });

    // Edit.
    QToolButton *copy = hinted(QStringLiteral("copy"), QStringLiteral("Копия"), false,
        QStringLiteral("Копировать"), QKeySequence(QKeySequence::Copy));
    bindCommand(copy, QStringLiteral("copy"));
    m_widgets.undoButton = hinted(QStringLiteral("undo"), QStringLiteral("Назад"), false,
        QStringLiteral("Отменить"), QKeySequence(QKeySequence::Undo));
    m_widgets.redoButton = hinted(QStringLiteral("redo"), QStringLiteral("Вперёд"), false,
        QStringLiteral("Повторить"), QKeySequence(QKeySequence::Redo));
    // Their enabled state follows the view's history, not the command.
    bindCommand(m_widgets.undoButton, QStringLiteral("undo"), false);
    bindCommand(m_widgets.redoButton, QStringLiteral("redo"), false);
    // Both start disabled, so neither can be clicked before the view's history first sets their
    // state. The false passed to bindCommand above keeps the command from overriding that state.
    m_widgets.undoButton->setEnabled(false);
    m_widgets.redoButton->setEnabled(false);
    QToolButton *paste = hinted(QStringLiteral("paste"), QStringLiteral("Вставить"), false,
        QStringLiteral("Вставить изображение/содержимое"), QKeySequence(QKeySequence::Paste));
    bindCommand(paste, QStringLiteral("paste"));
    QToolButton *text = hinted(QStringLiteral("edit-text"), QStringLiteral("Текст"), false,
        QStringLiteral("Добавить текст"), keys("Ctrl+T"));
    text->setCheckable(true);
    // The Insert page wires its own text button through the same helper, so a change there affects
    // both pages. The button is checkable because it shows a tool that stays active, not a single
    // action.
    bindInsertTextButton(text);
    QToolButton *picture = hinted(QStringLiteral("edit-image"), QStringLiteral("Картинка"), false,
        QStringLiteral("Добавить изображение"), keys("Ctrl+Shift+I"));
    bindCommand(picture, QStringLiteral("insert-image"));
    QToolButton *facsimile = hinted(QStringLiteral("signature"), QStringLiteral("Факсимиле"), false,
        QStringLiteral("Вставить факсимиле"), keys("Ctrl+Shift+F"));
    // "signature" inserts a facsimile image and is a different command from "digital-signature" in
    // the tool group. Swapping the two names would still compile.
    bindCommand(facsimile, QStringLiteral("signature"));
    QWidget *editGroup = ribbonMultiRowGroup(QStringLiteral("Правка"),
        { { m_widgets.undoButton, m_widgets.redoButton, copy }, { paste, text, picture, facsimile } });


    // The text-format part supplies its groups ready-made, and their order in the list decides
    // their order here. value() gives a null pointer for a missing index where at() would assert.
    // Groups beyond the second are not placed on the page.
    const QList<QWidget *> format = m_hooks.textFormatGroups();
    QWidget *page = ribbonPage({ fileGroup, toolGroup, editGroup, format.value(0), format.value(1) });

    // The page is an argument here, so this call has to come after ribbonPage. It gives the two
    // view tools their behaviour, which no bindCommand call above does.
    connectViewToolPair(page, hand, select);

    return page;
}
