// The Markup page: marks on selected text, notes and free text on pages, and
// the search, copy, protection and signing commands gathered beside them.
// The commands of the marks live in markup.cpp.

#include "mainwindow/mainwindow.h"
#include "mainwindow/ribbonkit.h"

#include <QToolButton>

QWidget *MainWindow::buildCommentTab()
{
    const auto button = [this](const char *icon, const char *caption) {
        return toolButton(QString::fromLatin1(icon), QString::fromUtf8(caption), false, true);
    };
    QToolButton *note = button("comment", "Заметка");
    connect(note, &QToolButton::clicked, this, &MainWindow::addStickyNote);
    QToolButton *marker = button("highlight", "Маркер");
    connect(marker, &QToolButton::clicked, this, [this] { markSelection(0); });
    marker->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(
        marker, &QToolButton::customContextMenuRequested, this, [this] { chooseMarkupColor(); });
    QToolButton *text = button("edit-text", "Текст");
    connect(text, &QToolButton::clicked, this, &MainWindow::showTextAnnotationDialog);
    QWidget *annotations = ribbonGroup(QStringLiteral("Аннотации"), { note, marker, text });

    QToolButton *underline = button("format-underline", "Подчерк.");
    connect(underline, &QToolButton::clicked, this, [this] { markSelection(1); });
    QToolButton *strikeOut = button("format-strike", "Зачерк.");
    connect(strikeOut, &QToolButton::clicked, this, [this] { markSelection(2); });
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
