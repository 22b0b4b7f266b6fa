#pragma once
// The picture editor's undo history: undo commands executed in order, like a
// QUndoStack, but bounded by the bytes of the pictures its steps keep alive.
// When a new step takes the total over the budget, the oldest steps are
// dropped first; the newest step is always kept, so the last change can be
// undone whatever its size.

#include <QObject>
#include <QSize>
#include <QString>

#include <memory>
#include <vector>

class QUndoCommand;

class PaintHistory : public QObject
{
    Q_OBJECT
public:
    // The budget for a picture of that size: 1 GiB, but at least room for
    // four whole layer pictures, so large pictures keep a few whole steps.
    static qint64 defaultByteBudget(const QSize &pictureSize);

    explicit PaintHistory(QObject *parent = nullptr);
    ~PaintHistory() override;

    // Takes ownership, drops the steps that could be redone, runs the
    // command's redo and trims the oldest steps to the budget. A step whose
    // redo could not get its memory is not kept: false, and failed().
    bool push(QUndoCommand *command);
    void undo();
    void redo();
    void clear();

    bool canUndo() const { return current > 0; }
    bool canRedo() const { return current < int(steps.size()); }
    int count() const { return int(steps.size()); }
    int index() const { return current; }
    const QUndoCommand *command(int index) const;
    QString undoText() const;
    QString redoText() const;

    void setByteBudget(qint64 bytes);
    qint64 byteBudget() const { return budget; }
    // Bytes of the distinct pictures the steps hold (shared copies counted once).
    qint64 bytesHeld() const;
    // Steps dropped to keep within the budget since the last clear.
    int droppedSteps() const { return dropped; }

signals:
    void indexChanged(int index);
    void canUndoChanged(bool canUndo);
    void canRedoChanged(bool canRedo);
    // An undo, redo or push could not get the memory it needed; the document
    // and the history are as they were before it.
    void failed();

private:
    void trimToBudget();
    void announce(int oldIndex, bool oldCanUndo, bool oldCanRedo);

    std::vector<std::unique_ptr<QUndoCommand>> steps;
    int current = 0;
    qint64 budget;
    int dropped = 0;
};
