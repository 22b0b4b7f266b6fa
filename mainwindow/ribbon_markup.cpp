// The Markup page: marks on selected text, notes and free text on pages, and
// the search, copy, protection and signing commands gathered beside them.
// The marks' commands come from the markup part.

#include "mainwindow/ribbonkit.h"
#include "mainwindow/windowchrome.h"

#include <QAction>
#include <QToolButton>

QWidget *WindowChrome::buildCommentTab()
{
    QToolButton *note = commandToolButton("comment", "Заметка", "sticky-note");
    QToolButton *marker = commandToolButton("highlight", "Маркер", "mark-highlight");
    marker->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(marker, &QToolButton::customContextMenuRequested, this,
        [this] { command(QStringLiteral("markup-color"))->trigger(); });
    QToolButton *text = commandToolButton("edit-text", "Текст", "free-text");
    QWidget *annotations = ribbonGroup(QStringLiteral("Аннотации"), { note, marker, text });

    QToolButton *underline = commandToolButton("format-underline", "Подчерк.", "mark-underline");
    QToolButton *strikeOut = commandToolButton("format-strike", "Зачерк.", "mark-strike-out");
    // "Область", "Удалить", "Права", "Редакция" and "Проверить" name commands
    // this build lacks (unavailablecommands.cpp): their buttons stay disabled.
    QWidget *marks = ribbonGroup(QStringLiteral("Разметка"),
        { underline, strikeOut, commandToolButton("area-select", "Область", "markup-area") });

    QWidget *work = ribbonGroup(QStringLiteral("Работа"),
        { commandToolButton("search", "Найти", "search"),
            commandToolButton("copy", "Копия", "copy-selected-text"),
            commandToolButton("delete", "Удалить", "markup-delete") });

    QWidget *protection = ribbonGroup(QStringLiteral("Защита"),
        { commandToolButton("password", "Пароль", "password"),
            commandToolButton("permissions", "Права", "permissions"),
            commandToolButton("redact", "Редакция", "redact"),
            commandToolButton("digital-signature", "Подпись", "digital-signature"),
            commandToolButton("verify", "Проверить", "verify-signatures"),
            commandToolButton("properties", "Свойства", "properties") });

    return ribbonPage({ annotations, marks, work, protection });
}
