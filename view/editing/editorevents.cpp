// The view watching the block editor and the inline box: their edits go
// back into the block as they happen, typing is grouped into undo steps by
// runs of the same kind of key, undo and redo keys reach the view's own
// history, pasting a picture (or pasting with the pointer away from the
// editor) becomes a new block, and the block editor has its own menu.

#include "view/editing/editordocument.h"
#include "view/editing/editorframe.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>

namespace {

// What a key press does to the text, for grouping typing into undo steps.
enum TypingKind { OtherKey = 0, Typing = 1, Backspace = 2, Delete = 3, Structural = 4 };

// Measured from the previous key press, not from the start of the run: steady typing with
// half-second gaps stays one run however long it lasts.
constexpr qint64 kTypingRunGapMs = 1000;

// The clipboard may offer no data at all, hence the null check.
bool clipboardHoldsPicture()
{
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    return data && data->hasImage();
}

// The platform's redo key differs between systems, so both common combinations are accepted beside
// it.
bool isRedoKey(const QKeyEvent *key)
{
    const QKeyCombination combo = key->keyCombination();
    return key->matches(QKeySequence::Redo)
        || combo == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)
        || combo == QKeyCombination(Qt::ControlModifier, Qt::Key_Y);
}

bool isExactlyCtrlShiftZ(const QKeyEvent *key)
{
    return key->keyCombination()
        == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z);
}

// Sorts a key by its likely effect on the text. Paste and cut are tested first because their usual
// keys hold Ctrl, which the chord test would turn into OtherKey.
int typingKind(const QKeyEvent *key)
{
    if (key->matches(QKeySequence::Paste) || key->matches(QKeySequence::Cut))
        return Structural;
    // Shift is left out, as it is part of typing capitals.
    const Qt::KeyboardModifiers chord
        = key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (chord)
        return OtherKey;
    switch (key->key()) {
    case Qt::Key_Backspace:
        return Backspace;
    case Qt::Key_Delete:
        return Delete;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return Structural;
    default:
        break;
    }
    const QString text = key->text();
    // Tab and Escape do carry text, but not a printable character, so they end up as OtherKey like
    // the arrow keys.
    if (!text.isEmpty() && text.front().isPrint())
        return Typing;
    return OtherKey;
}

// Undoes the scrolling QTextEdit does to follow its cursor, which would shift the text against the
// block drawn in the view.
void scrollToTop(QTextEdit *editor)
{
    editor->horizontalScrollBar()->setValue(0);
    editor->verticalScrollBar()->setValue(0);
}

} // namespace

// Can be called again for the same editor: old filters and connections are taken off first, so a
// signal does not run its handler twice.
void PdfView::connectActiveTextEditorSignals(QTextEdit *editor)
{
    if (!editor)
        return;
    editor->removeEventFilter(this);
    editor->viewport()->removeEventFilter(this);
    editor->installEventFilter(this);
    // Keys arrive at the editor but mouse events at its viewport, so both need the filter.
    editor->viewport()->installEventFilter(this);
    // Drops every connection from this editor to the view, also those made elsewhere; any further
    // ones must be made after this call.
    disconnect(editor, nullptr, this, nullptr);

    const auto history = [this] { emitUndoRedoAvailability(); };
    connect(editor, &QTextEdit::undoAvailable, this, history);
    connect(editor, &QTextEdit::redoAvailable, this, history);
    const auto formatMoved = [this] {
        emitActiveTextFormat();
        viewport()->update();
    };
    connect(editor, &QTextEdit::currentCharFormatChanged, this, formatMoved);
    connect(editor, &QTextEdit::selectionChanged, this, formatMoved);
    connect(editor, &QTextEdit::cursorPositionChanged, this, [this, editor] {
        scrollToTop(editor);
        emitActiveTextFormat();
        viewport()->update();
    });
    // The editor is passed along so that the handler can tell a late signal of a former editor
    // from one of the active editor.
    connect(editor, &QTextEdit::textChanged, this,
        [this, editor] { onActiveEditorTextChanged(editor); });
}

// Brings the block up to date after a change: undo request first, then layout, released line ends,
// and the write into the block. The block still holds its old text until applyEditedTextDocument
// runs, so the undo request has to stay ahead of it.
void PdfView::onActiveEditorTextChanged(QTextEdit *sender)
{
    // The flag is raised further down while this method changes the document itself; without it
    // those changes could lead back in here.
    if (loadingBlockEditor || activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    QTextEdit *editor = activeBlockEditor();
    if (!editor || sender != editor)
        return;
    captureActiveEditorUndoIfNeeded(
        QStringLiteral("Редактирование текста"), false); // i18n-ignore: undo label

    const bool fixed = activeBlockUsesFixedLineLayout();
    TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
    loadingBlockEditor = true;
    {
        // Layout and format changes also count as text changes for QTextEdit, so its signals are
        // held back meanwhile.
        const QSignalBlocker blocker(editor);
        editor->setLineWrapMode(fixed ? QTextEdit::NoWrap : QTextEdit::WidgetWidth);
        QTextOption option = editor->document()->defaultTextOption();
        option.setWrapMode(fixed ? QTextOption::NoWrap : QTextOption::WrapAtWordBoundaryOrAnywhere);
        editor->document()->setDefaultTextOption(option);
        // Paragraph blocks are left out because normalizing would wipe the margins and line
        // heights they carry.
        if (!fixed && !block.paragraph)
            normalizeEditorTextLayout(editor);
    }
    if (block.paragraph) {
        const QSignalBlocker blocker(editor);
        // Comes before the write, so the stored HTML already has spaces where the breaks were.
        releaseLineEndsFromCursor(editor);
    }
    // A block already rich is forced, so its HTML keeps up with its text.
    applyEditedTextDocument(block, editor, block.richEdited, zoom);
    loadingBlockEditor = false;
    scrollToTop(editor);
    markOcrBlocksDirty();
    viewport()->update();
    if (!fixed) {
        // After the editor has finished with the change.
        QTimer::singleShot(0, this, [this] { fitActiveTextBlockToContent(); });
    }
}

// ---- Event filter -------------------------------------------------------------

bool PdfView::eventFilter(QObject *watched, QEvent *event)
{
    // An editor frame counts only while a block is active; otherwise its events go on to the
    // inline box test or the base class.
    QTextEdit *blockEditor
        = blockEditorFrame && activeOcrBlock >= 0 ? blockEditorFrame->editor : nullptr;
    if (blockEditor && (watched == blockEditor || watched == blockEditor->viewport()))
        return filterBlockEditorEvent(blockEditor, watched, event);
    QTextEdit *inlineEditor = visibleInlineEditor();
    if (inlineEditor && watched == inlineEditor)
        return filterInlineEditorEvent(inlineEditor, event);
    return QAbstractScrollArea::eventFilter(watched, event);
}

bool PdfView::pasteGoesIntoEditor(QTextEdit *editor) const
{
    // Text goes into the editor only while the pointer is over it; a picture,
    // or a paste aimed elsewhere, becomes a block of its own.
    if (clipboardHoldsPicture())
        return false;
    // A key event carries no pointer position, so the current one is asked for.
    const QPoint local = editor->viewport()->mapFromGlobal(QCursor::pos());
    return editor->viewport()->rect().contains(local);
}

// Qt first offers a key as ShortcutOverride; accepting it keeps a window shortcut from taking the
// key, and the KeyPress follows. The actions run on the press alone, so each happens once per
// press.
bool PdfView::filterBlockEditorEvent(QTextEdit *editor, QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::FocusOut:
    case QEvent::InputMethod:
        // A click, a loss of focus or input method text ends the typing run, so the next change
        // asks for an undo step of its own.
        editorUndoCaptured = false;
        editorTypingKind = OtherKey;
        break;
    case QEvent::ShortcutOverride:
    case QEvent::KeyPress: {
        auto *key = static_cast<QKeyEvent *>(event);
        const bool press = event->type() == QEvent::KeyPress;
        if (key->matches(QKeySequence::Paste) && !pasteGoesIntoEditor(editor)) {
            event->accept();
            if (press)
                emit pasteRequested();
            return true;
        }
        // Undo and redo go to the view's history and are consumed here, so the editor's own undo
        // stack is not stepped as well.
        if (isRedoKey(key)) {
            event->accept();
            if (press)
                redo();
            return true;
        }
        if (key->matches(QKeySequence::Undo)) {
            event->accept();
            if (press)
                undo();
            return true;
        }
        // A break typed into a paragraph is a paragraph break: its forced
        // line breaks stand for the page's line ends, stored as spaces.
        if (press && (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter)
            && (key->modifiers() & Qt::ShiftModifier) && activeOcrBlock >= 0
            && activeOcrBlock < int(ocrBlocks.size())
            && ocrBlocks[size_t(activeOcrBlock)].paragraph) {
            // This path returns before the common call below, so the key is classified here, ahead
            // of the change, to get its undo step.
            classifyEditorKey(editor, key);
            QTextCursor cursor = editor->textCursor();
            cursor.insertBlock();
            // textCursor gives a copy; setting it back moves the visible cursor into the new
            // paragraph.
            editor->setTextCursor(cursor);
            return true;
        }
        // Runs before the editor handles the key, while its document is still unchanged.
        if (press)
            classifyEditorKey(editor, key);
        break;
    }
    case QEvent::ContextMenu:
        showBlockEditorContextMenu(editor, static_cast<QContextMenuEvent *>(event)->globalPos());
        return true;
    default:
        break;
    }
    return QAbstractScrollArea::eventFilter(watched, event);
}

// Decides whether a key opens a new undo step. Typing "ab" quickly: "a" follows another kind, so
// the flag is cleared and a step requested; "b" continues the run and asks for none while the flag
// is set. A backspace after it changes the kind and opens the next step.
void PdfView::classifyEditorKey(QTextEdit *editor, QKeyEvent *key)
{
    const int kind = typingKind(key);
    const QTextCursor cursor = editor->textCursor();
    bool capture = false;
    if (kind == Structural) {
        editorUndoCaptured = false;
        // Paste with nothing usable and cut without a selection change nothing, so they must not
        // leave an empty undo step.
        if (key->matches(QKeySequence::Paste))
            capture = editor->canPaste();
        else if (key->matches(QKeySequence::Cut))
            capture = cursor.hasSelection();
        else
            capture = true;
    } else if (kind == OtherKey) {
        editorUndoCaptured = false;
    } else {
        // A selection breaks the run, because typing over it removes text that deserves its own
        // step.
        const bool continues = kind == editorTypingKind && !cursor.hasSelection()
            && editorTypingTimer.isValid() && editorTypingTimer.elapsed() <= kTypingRunGapMs;
        if (!continues)
            editorUndoCaptured = false;
        // Backspace at the start and Delete at the end change nothing.
        const bool inert = !cursor.hasSelection()
            && ((kind == Backspace && cursor.atStart()) || (kind == Delete && cursor.atEnd()));
        capture = !inert;
    }
    if (capture && !editorUndoCaptured)
        captureActiveEditorUndoIfNeeded(
            QStringLiteral("Редактирование текста"), true); // i18n-ignore: undo label
    // Stored for OtherKey too, so moving the cursor with an arrow key between two letters
    // separates them into two runs.
    editorTypingKind = kind;
    editorTypingTimer.restart();
}

void PdfView::showBlockEditorContextMenu(QTextEdit *editor, const QPoint &globalPos)
{
    QMenu menu;
    // The part after the tab is just shown in the shortcut column; the keys themselves are handled
    // by the event filter.
    QAction *undoAction
        = menu.addAction(QStringLiteral("Отменить") + QLatin1Char('\t') + QStringLiteral("Ctrl+Z"));
    undoAction->setEnabled(canUndo());
    connect(undoAction, &QAction::triggered, this, &PdfView::undo);
    QAction *redoAction = menu.addAction(
        QStringLiteral("Повторить") + QLatin1Char('\t') + QStringLiteral("Ctrl+Shift+Z"));
    redoAction->setEnabled(canRedo());
    connect(redoAction, &QAction::triggered, this, &PdfView::redo);
    menu.addSeparator();
    const bool selection = editor->textCursor().hasSelection();
    QAction *cut = menu.addAction(QStringLiteral("Вырезать"));
    cut->setEnabled(selection);
    connect(cut, &QAction::triggered, editor, &QTextEdit::cut);
    QAction *copy = menu.addAction(QStringLiteral("Копировать"));
    copy->setEnabled(selection);
    connect(copy, &QAction::triggered, editor, &QTextEdit::copy);
    QAction *paste = menu.addAction(QStringLiteral("Вставить"));
    paste->setEnabled(editor->canPaste());
    // Goes straight to the editor, without the pointer test that a pasting key passes through.
    connect(paste, &QAction::triggered, editor, &QTextEdit::paste);
    QAction *all = menu.addAction(QStringLiteral("Выделить всё"));
    connect(all, &QAction::triggered, editor, &QTextEdit::selectAll);
    // Reset before the menu opens, so a cut or paste chosen there does not merge into the typing
    // before it.
    editorUndoCaptured = false;
    editorTypingKind = OtherKey;
    runContextMenu(menu, globalPos);
}

// The inline box writes back on commit, not with each key, and it keeps the editor's own redo
// instead of the view's history.
bool PdfView::filterInlineEditorEvent(QTextEdit *editor, QEvent *event)
{
    if (event->type() != QEvent::ShortcutOverride && event->type() != QEvent::KeyPress)
        return QAbstractScrollArea::eventFilter(editor, event);
    auto *key = static_cast<QKeyEvent *>(event);
    const bool press = event->type() == QEvent::KeyPress;
    if (key->matches(QKeySequence::Paste)) {
        if (pasteGoesIntoEditor(editor)) {
            if (press) {
                editor->paste();
                return true;
            }
            event->accept();
            return true;
        }
        event->accept();
        if (press) {
            // The typed text is committed before the paste is announced, so the box is settled
            // when the new content arrives.
            commitInlineEditor();
            emit pasteRequested();
        }
        return true;
    }
    if (isExactlyCtrlShiftZ(key)) {
        event->accept();
        if (press)
            editor->redo();
        return true;
    }
    if (press && key->key() == Qt::Key_Escape) {
        // Closes the box without calling commitInlineEditor.
        hideInlineEditor();
        return true;
    }
    // Plain Return is left to the editor as a line break; with Ctrl it finishes the box. Enter on
    // the keypad is a different key code and does not match.
    if (press && key->key() == Qt::Key_Return && (key->modifiers() & Qt::ControlModifier)) {
        commitInlineEditor();
        return true;
    }
    return QAbstractScrollArea::eventFilter(editor, event);
}
