// The Insert page: pages from other files at a chosen position, the scanner,
// text, pictures and special characters, form fields and facsimiles.

#include "mainwindow/framestate.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"

#include "app/dialogkit.h"
#include "view/pdfview.h"

#include <QComboBox>
#include <QLabel>
#include <QToolButton>

// Builds the page's five groups. Apart from the position list and the text button, everything on
// it is a plain command button, and the chosen position reaches the import code only through
// importInsertionIndex.
QWidget *WindowChrome::buildImportTab()
{
    // Kept in m_widgets because importInsertionIndex reads the choice later, when pages are
    // actually inserted.
    m_widgets.importPositionCombo = new QComboBox;
    m_widgets.importPositionCombo->setObjectName(QStringLiteral("RibbonCombo"));
    m_widgets.importPositionCombo->setFixedWidth(200);
    // The order of these items is a contract with importInsertionIndex, which switches on the
    // item's index and not its text. Adding the first item also selects it, so the end of the
    // document is the default.
    m_widgets.importPositionCombo->addItems({ QStringLiteral("В конец документа"),
        QStringLiteral("После текущей страницы"), QStringLiteral("Перед текущей страницей") });
    QWidget *position = ribbonGroup(QStringLiteral("Позиция"),
        { label(QStringLiteral("Вставить:")), m_widgets.importPositionCombo });

    // The arguments are icon, caption and command name, in that order: the second button shows the
    // "open" icon but runs "import-pdf".
    QWidget *pages = ribbonGroup(QStringLiteral("Добавить страницы из"),
        { commandToolButton("import-file", "Любой файл", "import-file"),
            commandToolButton("open", "PDF", "import-pdf"),
            commandToolButton("image-import", "Изображение", "import-image"),
            commandToolButton("document-import", "Документ", "import-document"),
            commandToolButton("scanner", "Сканер", "scanner") });

    QToolButton *text
        = toolButton(QStringLiteral("edit-text"), QStringLiteral("Текст"), true, false);
    // A checkable ribbon button starts checked; this one shows the view's tool.
    text->setChecked(false);
    bindInsertTextButton(text);
    QWidget *objects = ribbonGroup(QStringLiteral("Объекты"),
        { text, commandToolButton("edit-image", "Картинка", "insert-image"),
            commandToolButton("special-symbol", "Символ", "special-characters") });

    // Form fields are commands this build lacks (unavailablecommands.cpp).
    QWidget *fields = ribbonGroup(QStringLiteral("Поля формы"),
        { commandToolButton("edit-text", "Текст", "form-text-field"),
            commandToolButton("form-checkbox", "Флажок", "form-checkbox"),
            commandToolButton("form-list", "Список", "form-list"),
            commandToolButton("form-date", "Дата", "form-date") });

    // The three buttons share one icon and differ in caption and command. The first runs the same
    // command as the facsimile button on the Home page.
    QWidget *facsimile = ribbonGroup(QStringLiteral("Факсимиле"),
        { commandToolButton("signature", "Вставить", "signature"),
            commandToolButton("signature", "Добавить", "facsimile-add"),
            commandToolButton("signature", "Изменить", "facsimile-edit") });

    return ribbonPage({ position, pages, objects, fields, facsimile });
}

// Translates the chosen position into a page index, with -1 standing for the end of the document.
// With currentPage at 4, "after" gives 5, "before" gives 4 and "to the end" gives -1.
int WindowChrome::importInsertionIndex() const
{
    // Without a view the current page counts as 0, so "after" gives 1 and "before" gives 0.
    const int current = view ? view->currentPage : 0;
    // If the page has not been built there is no list, and index 0 selects the end. A list with
    // nothing selected reports -1 and also falls to the default case.
    switch (m_widgets.importPositionCombo ? m_widgets.importPositionCombo->currentIndex() : 0) {
    case 1:
        return current + 1;
    case 2:
        return current;
    default:
        return -1;
    }
}
