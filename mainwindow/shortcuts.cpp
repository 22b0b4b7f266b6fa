// The window's keyboard shortcuts, window-wide (they work wherever the focus
// is inside the main window, not in its modeless dialogs).

#include "mainwindow/mainwindow.h"

#include "pdf/pdfdocument.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QKeySequence>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>

namespace {

// Undo or redo of the editor that has the focus: a field of the window
// undoes its own typing; text editors inside the view and everything else
// go to the view's block history.
void undoOrRedo(PdfView *view, bool redo)
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        redo ? line->redo() : line->undo();
        return;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        redo ? plain->redo() : plain->undo();
        return;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus); text && !view->isAncestorOf(text)) {
        redo ? text->redo() : text->undo();
        return;
    }
    redo ? view->redo() : view->undo();
}

} // namespace

void MainWindow::setupShortcuts()
{
    const auto add = [this](const QList<QKeySequence> &keys, auto handler) {
        auto *shortcut = new QShortcut(this);
        shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, handler);
    };
    add({ QKeySequence(QKeySequence::Save) }, [this] {
        if (!currentDocument->isOpen())
            return;
        if (currentDocument->filePath().isEmpty())
            onSaveAs();
        else
            onSave();
    });
    add({ QKeySequence(QKeySequence::Undo) }, [this] { undoOrRedo(view, false); });
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QString &extra : { QStringLiteral("Ctrl+Shift+Z"), QStringLiteral("Ctrl+Y") }) {
        const QKeySequence key(extra, QKeySequence::NativeText);
        if (!redoKeys.contains(key))
            redoKeys.append(key);
    }
    add(redoKeys, [this] { undoOrRedo(view, true); });
    add({ QKeySequence(QStringLiteral("F2"), QKeySequence::NativeText) },
        [this] { onToggleEditMode(); });
}
