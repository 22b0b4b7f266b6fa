// The Pages page: inserting, deleting, duplicating and clearing the current
// page, the page tools (insert, extract, merge), turning the page, and a few
// ways to move around.

#include "mainwindow/framestate.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"

#include "view/pdfview.h"

#include <QToolButton>

QWidget *WindowChrome::buildPageTab()
{
    m_widgets.insertPageButton = commandToolButton("insert-page", "Вставить", "insert-page");
    m_widgets.removePageButton = commandToolButton("remove-page", "Удалить", "remove-page");
    // Inserting from a file, extracting and merging share one dialog.
    QToolButton *pageTools = commandToolButton("page-tools", "Операции", "page-tools");
    pageTools->setToolTip(QStringLiteral("Операции со страницами"));
    QWidget *pages = ribbonGroup(QStringLiteral("Страницы"),
        { m_widgets.insertPageButton, m_widgets.removePageButton,
            commandToolButton("duplicate-page", "Дубль", "duplicate-page"),
            commandToolButton("clear-page", "Очистить", "clear-page"), pageTools });
    QWidget *rotation = ribbonGroup(QStringLiteral("Поворот"),
        { commandToolButton("rotate-left", "Влево", "rotate-left"),
            commandToolButton("rotate-right", "Вправо", "rotate-right") });
    QToolButton *fitWidth
        = toolButton(QStringLiteral("fit-width"), QStringLiteral("Ширина"), false, false);
    connect(fitWidth, &QToolButton::clicked, view, &PdfView::zoomFitWidth);
    QWidget *navigation = ribbonGroup(QStringLiteral("Навигация"),
        { commandToolButton("search", "Найти", "search"), fitWidth,
            toolButton(QStringLiteral("fullscreen"), QStringLiteral("Экран"), false, true) });
    return ribbonPage({ pages, rotation, navigation });
}
