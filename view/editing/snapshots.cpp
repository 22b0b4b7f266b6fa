// Undo and redo of the block layer over whole-state snapshots: every change
// first pushes a copy of the whole layer; undo swaps the current state with
// the newest copy. At most a hundred snapshots are kept.

#include "view/pdfview.h"

#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>

// Leaves the layer itself untouched: live editor text is written only into the copied block, and
// only when asked for. Image blocks stay as copied, since they have no text to take from the
// editor.
PdfView::EditSnapshot PdfView::makeEditSnapshot(const QString &label, bool withEditorText) const
{
    EditSnapshot s;
    s.blocks = ocrBlocks;
    s.groupIds = ocrGroupIds;
    s.selectedBlocks = selectedOcrBlocks;
    s.label = label;
    s.blocksPage = ocrBlocksPage;
    s.activeBlock = activeOcrBlock;
    s.nextGroupId = nextOcrGroupId;
    s.dirty = ocrBlocksDirty;
    s.deletedBlocks = deletedOcrBlocks;
    if (!blockEditorFrame)
        return s;
    if (activeOcrBlock < 0)
        return s;
    if (QTextEdit *editor = activeBlockEditor()) {
        const QTextCursor cursor = editor->textCursor();
        s.cursorPosition = cursor.position();
        s.cursorAnchor = cursor.anchor();
    }
    if (withEditorText && activeOcrBlock < int(s.blocks.size())
        && !s.blocks[size_t(activeOcrBlock)].isImage)
        writeActiveEditorInto(s.blocks[size_t(activeOcrBlock)]);
    return s;
}

void PdfView::pushUndoSnapshot(const QString &label, bool withEditorText)
{
    if (restoringSnapshot)
        return;
    // Ends the running typing step, so the next edit in the editor takes a snapshot again. A
    // caller that starts such a step must set the flag after this call, not before.
    editorUndoCaptured = false;
    undoStack.push_back(makeEditSnapshot(label, withEditorText));
    if (undoStack.size() > size_t(kMaxUndoSnapshots))
        undoStack.erase(undoStack.begin());
    // The undone states followed from the state being changed now, so they can no longer be
    // redone.
    redoStack.clear();
    emitUndoRedoAvailability();
}

// Without force, a run of typing in one block makes a single undo step: the first change pushes a
// snapshot and later ones return early until the flag is reset or another block is active. With
// force, each call pushes its own step, including the live text.
void PdfView::captureActiveEditorUndoIfNeeded(const QString &label, bool force)
{
    if (restoringSnapshot || loadingBlockEditor || activeOcrBlock < 0
        || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    if (force) {
        pushUndoSnapshot(label, true);
        editorUndoCaptured = true;
        editorTypingKind = 0;
        editorUndoBlock = activeOcrBlock;
        return;
    }
    if (editorUndoCaptured && editorUndoBlock == activeOcrBlock)
        return;
    // The editor already shows the change; the block still holds the state
    // before it, which is what this step must return to.
    pushUndoSnapshot(label, false);
    editorUndoCaptured = true;
    editorUndoBlock = activeOcrBlock;
}

// Keeps one snapshot for a whole interaction with a block, however many times this is called,
// until the flag is reset.
void PdfView::captureBlockInteractionUndoIfNeeded(const QString &label)
{
    if (restoringSnapshot || blockInteractionUndoCaptured)
        return;
    if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    pushUndoSnapshot(label, true);
    blockInteractionUndoCaptured = true;
}

void PdfView::restoreEditSnapshot(const EditSnapshot &snapshot)
{
    ++ocrBlockGeneration;
    // Set before the block is deactivated, so that a snapshot requested during the restore is
    // dropped; pushing one would clear the redo stack in the middle of a step.
    restoringSnapshot = true;
    deactivateOcrBlock();
    ocrBlocks = snapshot.blocks;
    ocrGroupIds = snapshot.groupIds;
    // Group ids run parallel to the blocks; if the sizes differ, all blocks become ungrouped.
    if (ocrGroupIds.size() != ocrBlocks.size())
        ocrGroupIds.assign(ocrBlocks.size(), 0);
    selectedOcrBlocks.clear();
    for (int index : snapshot.selectedBlocks)
        if (index >= 0 && index < int(ocrBlocks.size()))
            selectedOcrBlocks.insert(index);
    deletedOcrBlocks = snapshot.deletedBlocks;
    ocrBlocksPage = snapshot.blocksPage;
    // Group 0 means no group, so new ids start at 1.
    nextOcrGroupId = snapshot.nextGroupId > 0 ? snapshot.nextGroupId : 1;
    editorUndoBlock = -1;
    ocrBlocksDirty = snapshot.dirty;
    editorUndoCaptured = false;
    blockInteractionUndoCaptured = false;

    if (editMode && snapshot.activeBlock >= 0 && snapshot.activeBlock < int(ocrBlocks.size())) {
        activateOcrBlock(snapshot.activeBlock);
        QTextEdit *editor = activeBlockEditor();
        if (editor && !ocrBlocks[size_t(snapshot.activeBlock)].isImage
            && snapshot.cursorPosition >= 0) {
            // characterCount() includes the final paragraph separator: "abc" counts 4, so the last
            // cursor position is 3. Setting the anchor first and then moving with KeepAnchor
            // restores the selection with its direction.
            const int last = std::max(editor->document()->characterCount() - 1, 0);
            QTextCursor cursor(editor->document());
            cursor.setPosition(std::clamp(snapshot.cursorAnchor, 0, last));
            cursor.setPosition(
                std::clamp(snapshot.cursorPosition, 0, last), QTextCursor::KeepAnchor);
            editor->setTextCursor(cursor);
        }
    } else {
        activeOcrBlock = -1;
        emit activeTextEditorAvailable(false);
    }
    restoringSnapshot = false;
    viewport()->update();
}

// Needs a non-empty `from`; undo and redo check this first. With A and B on the undo stack and C
// on screen, undo leaves A there, puts C on the redo stack and shows B. The current state is
// copied before the restore overwrites it, and pushed directly because pushUndoSnapshot would
// clear the redo stack.
void PdfView::stepHistory(
    std::vector<EditSnapshot> &from, std::vector<EditSnapshot> &to, const QString &currentLabel)
{
    EditSnapshot current = makeEditSnapshot(currentLabel, true);
    EditSnapshot target = std::move(from.back());
    from.pop_back();
    to.push_back(std::move(current));
    restoreEditSnapshot(target);
    emitUndoRedoAvailability();
    emit ocrBlocksEdited();
}

void PdfView::undo()
{
    if (QTextEdit *inline_ = visibleInlineEditor()) {
        inline_->undo();
        return;
    }
    if (canUndo())
        stepHistory(undoStack, redoStack, QStringLiteral("Повторить")); // i18n-ignore: undo label
}

void PdfView::redo()
{
    if (QTextEdit *inline_ = visibleInlineEditor()) {
        inline_->redo();
        return;
    }
    // Redo never trims: together the stacks hold what undo held at most.
    if (canRedo())
        stepHistory(redoStack, undoStack, QStringLiteral("Отменить")); // i18n-ignore: undo label
}

bool PdfView::canUndo() const
{
    // While the inline box is visible its own document answers, matching where undo() acts, so
    // availability must be emitted again when the box opens or closes.
    if (QTextEdit *inline_ = visibleInlineEditor())
        return inline_->document()->isUndoAvailable();
    return !undoStack.empty();
}

bool PdfView::canRedo() const
{
    if (QTextEdit *inline_ = visibleInlineEditor())
        return inline_->document()->isRedoAvailable();
    return !redoStack.empty();
}

void PdfView::clearUndoHistory()
{
    undoStack.clear();
    redoStack.clear();
    // With the flags left set, the next edit of the same block would push no snapshot and could
    // not be undone.
    editorUndoBlock = -1;
    editorUndoCaptured = false;
    blockInteractionUndoCaptured = false;
    emitUndoRedoAvailability();
}

void PdfView::emitUndoRedoAvailability()
{
    emit undoRedoAvailabilityChanged(canUndo(), canRedo());
}
