// The canvas's history and whole-picture operations: recording changes,
// undo and redo with their actions, delete, crop, merge down and flatten.

#include "paint/canvaswidget.h"

#include "app/translation.h"
#include "paint/document.h"
#include "paint/paintcommands.h"
#include "paint/rasterutil.h"

#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace {

// Runs the undo or redo of a text editor that has the focus; false when the
// focus is elsewhere.
bool textEditorHistory(bool undo)
{
    // Without a focus widget the casts all give null and the result is false. An editor with
    // nothing left to undo still counts as handled, so the key does not reach the picture.
    QWidget *focus = QApplication::focusWidget();
    if (auto *line = qobject_cast<QLineEdit *>(focus)) {
        undo ? line->undo() : line->redo();
        return true;
    }
    if (auto *text = qobject_cast<QTextEdit *>(focus)) {
        undo ? text->undo() : text->redo();
        return true;
    }
    if (auto *plain = qobject_cast<QPlainTextEdit *>(focus)) {
        undo ? plain->undo() : plain->redo();
        return true;
    }
    return false;
}

} // namespace

// Connected to the history's indexChanged in the constructor. The zoom is sent out again with its
// value unchanged, so listeners must not take the signal as proof of a new zoom.
void CanvasWidget::onHistoryIndexChanged()
{
    update();
    emit zoomChanged(zoom);
    emit historyChanged();
}

void CanvasWidget::reportFailure(const QString &message)
{
    // Stored before the signal goes out, so a slot that reads lastError finds this message and not
    // the one before.
    lastError = uiTranslate(message);
    qWarning("Picture editor: an operation could not get the memory it needed");
    emit operationFailed(lastError);
}

void CanvasWidget::reportOutOfMemory()
{
    reportFailure(QStringLiteral("Недостаточно памяти: изменение не выполнено."));
}

// Call before painting on the active layer. QImage shares pixels, so the snapshot costs no copy
// until the layer is made writable. False means do not paint: silently when there is no layer
// picture, with a report when memory ran out, the snapshot then being emptied.
bool CanvasWidget::beginLayerEdit(QImage *snapshot)
{
    Layer *layer = document ? document->activeLayer() : nullptr;
    if (!layer || layer->image.isNull())
        return false;
    *snapshot = layer->image;
    if (RasterUtil::makeWritable(layer->image))
        return true;
    *snapshot = QImage();
    reportOutOfMemory();
    return false;
}

bool CanvasWidget::pushStep(QUndoCommand *command)
{
    return undoStack.push(command);
}

void CanvasWidget::commitLayerSnapshot(const QImage &before, const QString &text)
{
    Layer *layer = document ? document->activeLayer() : nullptr;
    if (!layer)
        return;
    // The step is limited to the area that differs, and an edit that altered no pixel leaves no
    // step in the history.
    const QRect changed = RasterUtil::changedRect(before, layer->image);
    if (changed.isEmpty())
        return;
    auto *step
        = new PaintCommand(document, document->activeIndex, before, layer->image, changed, text);
    if (!step->holdsData()) {
        // Older steps would restore their areas around a change they do not
        // know of, so they go too.
        delete step;
        undoStack.clear();
        reportFailure(QStringLiteral("Недостаточно памяти для истории отмены: изменение сохранено, "
                                     "но отменить его нельзя."));
        return;
    }
    pushStep(step);
}

void CanvasWidget::undo()
{
    // A held button can mean a stroke is under way, and the picture must not change beneath it.
    if (heldButtons != Qt::NoButton)
        return;
    // A pending shape becomes a step of its own first: with 3 steps done, the commit makes 4 and
    // the undo returns to 3, with the shape left to redo.
    commitPendingShape();
    if (!undoStack.canUndo())
        return;
    clearSelection();
    update();
    undoStack.undo();
}

void CanvasWidget::redo()
{
    // Unlike undo, a pending shape blocks this instead of being committed, since the commit would
    // push a new step just where the old ones were to be redone.
    if (heldButtons != Qt::NoButton || pending.kind != PendingShape::None || !undoStack.canRedo())
        return;
    clearSelection();
    update();
    undoStack.redo();
}

QList<QAction *> CanvasWidget::installHistoryActions(QWidget *host)
{
    auto *undoAct = new QAction(QStringLiteral("Отменить"), host);
    undoAct->setObjectName(QStringLiteral("PaintUndo"));
    undoAct->setShortcuts(QKeySequence::Undo);
    auto *redoAct = new QAction(QStringLiteral("Повторить"), host);
    redoAct->setObjectName(QStringLiteral("PaintRedo"));
    QList<QKeySequence> redoKeys = QKeySequence::keyBindings(QKeySequence::Redo);
    for (const QKeySequence &extra :
        { QKeySequence(QStringLiteral("Ctrl+Shift+Z")), QKeySequence(QStringLiteral("Ctrl+Y")) }) {
        // The platform's own keys may already include these two, so each is added only when
        // missing.
        if (!redoKeys.contains(extra))
            redoKeys.append(extra);
    }
    redoAct->setShortcuts(redoKeys);
    for (QAction *action : { undoAct, redoAct }) {
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        host->addAction(action);
    }
    // The shortcut also fires while an editor inside the host has the focus, so the editor gets
    // the first chance.
    connect(undoAct, &QAction::triggered, this, [this] {
        if (!textEditorHistory(true))
            undo();
    });
    connect(redoAct, &QAction::triggered, this, [this] {
        if (!textEditorHistory(false))
            redo();
    });
    undoAction = undoAct;
    redoAction = redoAct;
    // Installing a second time adds no second connection; the members then point to the newest
    // pair of actions.
    connect(this, &CanvasWidget::historyChanged, this, &CanvasWidget::updateHistoryActions,
        Qt::UniqueConnection);
    updateHistoryActions();
    return { undoAct, redoAct };
}

// Follows the conditions in undo() and redo() apart from held buttons: a pending shape enables
// undo even with an empty history, and disables redo.
void CanvasWidget::updateHistoryActions()
{
    const bool shapePending = pending.kind != PendingShape::None;
    if (undoAction)
        undoAction->setEnabled(shapePending || undoStack.canUndo());
    if (redoAction)
        redoAction->setEnabled(!shapePending && undoStack.canRedo());
}

void CanvasWidget::deleteSelection()
{
    if (!document || selection.isEmpty())
        return;
    // Must come before the snapshot, because committing replaces the layer's picture and makes a
    // step of its own.
    commitPendingShape();
    Layer *layer = document->activeLayer();
    QImage before;
    if (!layer || !beginLayerEdit(&before))
        return;
    {
        QPainter painter(&layer->image);
        // Clear mode ignores the brush colour, so the black below leaves no trace. The block ends
        // the painter before the pictures are compared.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.fillPath(selection, Qt::black);
    }
    commitLayerSnapshot(before, uiTranslate(QStringLiteral("Удаление выделения")));
    update();
}

void CanvasWidget::cropToSelection()
{
    if (!document || selection.isEmpty())
        return;
    commitPendingShape();
    // A free-form selection crops to its bounding box, rounded to whole pixels. A box 50 wide
    // starting at x = 10 on a picture 40 wide leaves 30.
    const QRect r
        = selection.boundingRect().toRect().intersected(QRect(QPoint(0, 0), document->size));
    if (r.isEmpty())
        return;
    QList<QImage> pictures;
    for (const auto &layer : document->layers)
        pictures.append(layer->image);
    if (!pushStep(new CropCommand(document, document->size, pictures, r)))
        return;
    // The selection is in the coordinates of the uncropped picture, so it cannot outlive the crop.
    clearSelection();
    update();
    offset = QPointF(0, 0);
    emit zoomChanged(zoom);
    update();
}

// Shared by merge down and flatten; the caller has checked the document. The maker returns null
// both when there is nothing to do and when memory ran out, and only the flag tells these apart.
void CanvasWidget::pushLayerListStep(MergeCommand *(*make)(Document *, bool *))
{
    commitPendingShape();
    bool outOfMemory = false;
    MergeCommand *step = make(document, &outOfMemory);
    if (!step) {
        if (outOfMemory)
            reportOutOfMemory();
        return;
    }
    pushStep(step);
    emit zoomChanged(zoom);
    update();
}

void CanvasWidget::mergeDown()
{
    if (document)
        pushLayerListStep(mergeDownCommand);
}

void CanvasWidget::flattenAll()
{
    if (document && document->layers.size() > 1)
        pushLayerListStep(flattenCommand);
}
