// The window-wide keyboard shortcuts: file commands, undo and redo by focus,
// the edit-mode switch and insert tools, the view's tools and zoom, and the
// text-format commands of the Home page.

#include "mainwindow/windowchrome.h"

#include "view/pdfview.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QTextEdit>
#include <QToolButton>

namespace {

QKeySequence nativeKeys(const char *text)
{
    return QKeySequence::fromString(QString::fromLatin1(text), QKeySequence::NativeText);
}

// The text field that has the keyboard focus, when it keeps its own undo
// history: a line edit (also the one inside an editable combo box), a plain
// text editor, or a rich text editor that is not part of the view (the view's
// editors share the view's history of block edits).
QWidget *focusedTextField(const PdfView *view)
{
    QWidget *focus = QApplication::focusWidget();
    if (auto *combo = qobject_cast<QComboBox *>(focus); combo && combo->lineEdit())
        return combo->lineEdit();
    if (qobject_cast<QLineEdit *>(focus) || qobject_cast<QPlainTextEdit *>(focus))
        return focus;
    if (qobject_cast<QTextEdit *>(focus) && !(view && view->isAncestorOf(focus)))
        return focus;
    return nullptr;
}

} // namespace

void WindowChrome::setupShortcuts()
{
    const auto add = [this](const QList<QKeySequence> &keys, auto &&run) {
        auto *shortcut
            = new QShortcut(keys.value(0), m_window, nullptr, nullptr, Qt::WindowShortcut);
        if (keys.size() > 1)
            shortcut->setKeys(keys);
        shortcut->setContext(Qt::WindowShortcut);
        connect(shortcut, &QShortcut::activated, this, std::forward<decltype(run)>(run));
        return shortcut;
    };
    const auto runCommand = [this](const char *name) {
        return [this, name] {
            if (QAction *action = command(QString::fromLatin1(name)))
                action->trigger();
        };
    };
    const auto setTool = [this](PdfView::EditTool tool) {
        return [this, tool] {
            if (view)
                view->setEditTool(tool);
        };
    };

    add({ QKeySequence(QKeySequence::Open) }, runCommand("open"));
    add({ QKeySequence(QKeySequence::Save) }, runCommand("save"));
    // Plain X11 sessions give the standard Save As key no binding at all.
    QList<QKeySequence> saveAsKeys = QKeySequence::keyBindings(QKeySequence::SaveAs);
    if (!saveAsKeys.contains(nativeKeys("Ctrl+Shift+S")))
        saveAsKeys << nativeKeys("Ctrl+Shift+S");
    add(saveAsKeys, runCommand("save-as"));
    add({ QKeySequence(QKeySequence::Print) }, runCommand("print"));
    add({ QKeySequence(QKeySequence::Find) }, runCommand("search"));
    add({ QKeySequence(QKeySequence::Paste) }, runCommand("paste"));
    connect(view, &PdfView::pasteRequested, this, runCommand("paste"));
    add({ QKeySequence(QKeySequence::Undo) }, [this] { undoByFocus(); });
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const char *extra : { "Ctrl+Shift+Z", "Ctrl+Y" }) {
        if (!redoKeys.contains(nativeKeys(extra)))
            redoKeys << nativeKeys(extra);
    }
    add(redoKeys, [this] { redoByFocus(); });
    add({ nativeKeys("Ctrl+Alt+I") }, runCommand("import"));
    // Not through the command: during a run the command is disabled, and the
    // key still brings the running dialog forward.
    add({ nativeKeys("Ctrl+Shift+O") }, [this] { m_hooks.showDocumentOcr(); });
    add({ nativeKeys("F2") }, runCommand("edit-mode"));
    add({ nativeKeys("Ctrl+T") }, runCommand("insert-text"));
    add({ nativeKeys("Ctrl+Shift+I") }, runCommand("insert-image"));
    add({ nativeKeys("Ctrl+Alt+H") }, setTool(PdfView::EditTool::Hand));
    add({ nativeKeys("Ctrl+Alt+V") }, setTool(PdfView::EditTool::Select));
    QShortcut *zoomIn = add({ QKeySequence(QKeySequence::ZoomIn) }, [this] { view->zoomIn(); });
    add({ QKeySequence(QKeySequence::ZoomOut) }, [this] { view->zoomOut(); });
    add({ nativeKeys("Ctrl+0") }, [this] { view->zoomFit(); });
    add({ nativeKeys("Ctrl+2") }, [this] { view->zoomFitWidth(); });
    // The text-format keys belong to the Home page's format controls.
    // The keys the Home page's hints name for these three commands.
    add({ nativeKeys("Ctrl+Alt+M") }, runCommand("compress-pdf"));
    add({ nativeKeys("Ctrl+Alt+S") }, runCommand("digital-signature"));
    add({ nativeKeys("Ctrl+Shift+F") }, runCommand("signature"));

    // Where + is a shifted =, Ctrl+Shift+= and Ctrl++ are one keystroke and
    // the platform reports the press as ambiguous to both shortcuts: it is
    // superscript while text is being edited and zoom in otherwise.
    connect(
        zoomIn, &QShortcut::activatedAmbiguously, this, [this] { m_hooks.superscriptOrZoomIn(); });
}

void WindowChrome::undoOrRedoByFocus(bool redo)
{
    QWidget *field = focusedTextField(view);
    if (auto *line = qobject_cast<QLineEdit *>(field))
        redo ? line->redo() : line->undo();
    else if (auto *plain = qobject_cast<QPlainTextEdit *>(field))
        redo ? plain->redo() : plain->undo();
    else if (auto *text = qobject_cast<QTextEdit *>(field))
        redo ? text->redo() : text->undo();
    else if (QAction *history = command(redo ? QStringLiteral("redo") : QStringLiteral("undo")))
        history->trigger();
}
