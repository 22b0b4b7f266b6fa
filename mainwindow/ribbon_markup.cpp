// The Markup page: marks on selected text, notes and free text on pages, and
// the search, copy, protection and signing commands gathered beside them.
// The marks' commands come from the markup part.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include <QAction>
#include <QToolButton>

QWidget *MainWindow::buildCommentTab()
{
    const auto button = [this](const char *icon, const char *caption) {
        return toolButton(QString::fromLatin1(icon), QString::fromUtf8(caption), false, true);
    };
    QToolButton *note = commandToolButton("comment", "Заметка", "sticky-note");
    QToolButton *marker = commandToolButton("highlight", "Маркер", "mark-highlight");
    marker->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(marker, &QToolButton::customContextMenuRequested, this,
        [this] { command(QStringLiteral("markup-color"))->trigger(); });
    QToolButton *text = commandToolButton("edit-text", "Текст", "free-text");
    QWidget *annotations = ribbonGroup(QStringLiteral("Аннотации"), { note, marker, text });

    QToolButton *underline = commandToolButton("format-underline", "Подчерк.", "mark-underline");
    QToolButton *strikeOut = commandToolButton("format-strike", "Зачерк.", "mark-strike-out");
    // "Область", "Удалить", "Права", "Редакция" and "Проверить" have no
    // action.
    QWidget *marks = ribbonGroup(
        QStringLiteral("Разметка"), { underline, strikeOut, button("area-select", "Область") });

    QWidget *work = ribbonGroup(QStringLiteral("Работа"),
        { commandToolButton("search", "Найти", "search"),
            commandToolButton("copy", "Копия", "copy-selected-text"),
            button("delete", "Удалить") });

    QWidget *protection = ribbonGroup(QStringLiteral("Защита"),
        { commandToolButton("password", "Пароль", "password"), button("permissions", "Права"),
            button("redact", "Редакция"),
            commandToolButton("digital-signature", "Подпись", "digital-signature"),
            button("verify", "Проверить"),
            commandToolButton("properties", "Свойства", "properties") });

    return ribbonPage({ annotations, marks, work, protection });
}
