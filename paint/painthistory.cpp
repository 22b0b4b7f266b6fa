/*
 * Keeps a linear list of undo commands with a position in it: steps before `current` are applied,
 * steps from `current` on can be redone. Each operation notes the old position and flags, runs the
 * command, checks whether it got its memory, and only then moves the position and lets announce()
 * signal what differs. Pushing a step or setting a budget also trims the oldest applied steps by
 * the bytes their pictures hold.
 */
#include "paint/painthistory.h"

#include "paint/paintcommands.h"

#include <QSet>
#include <QUndoCommand>

#include <algorithm>

namespace {

constexpr qint64 kDefaultBudget = qint64(1) << 30;

// False when the command is one of ours and could not get its memory.
bool succeeded(const QUndoCommand *command)
{
    const auto *raster = dynamic_cast<const RasterUndoCommand *>(command);
    return !raster || raster->lastApplySucceeded();
}

} // namespace

qint64 PaintHistory::defaultByteBudget(const QSize &pictureSize)
{
    // The sides are widened to 64 bits before multiplying, so large pictures do not overflow int.
    // At 8192 x 8192 one picture takes 256 MiB and four fill exactly the default 1 GiB; only
    // larger pictures raise the budget.
    const qint64 picture
        = qint64(std::max(0, pictureSize.width())) * qint64(std::max(0, pictureSize.height())) * 4;
    return std::max(kDefaultBudget, 4 * picture);
}

PaintHistory::PaintHistory(QObject *parent)
    : QObject(parent)
    , budget(kDefaultBudget)
{
}

PaintHistory::~PaintHistory() = default;

void PaintHistory::announce(int oldIndex, bool oldCanUndo, bool oldCanRedo)
{
    if (current != oldIndex)
        emit indexChanged(current);
    if (canUndo() != oldCanUndo)
        emit canUndoChanged(canUndo());
    if (canRedo() != oldCanRedo)
        emit canRedoChanged(canRedo());
}

bool PaintHistory::push(QUndoCommand *command)
{
    if (!command)
        return false;
    std::unique_ptr<QUndoCommand> owned(command);
    const int oldIndex = current;
    const bool oldUndo = canUndo(), oldRedo = canRedo();
    // This runs before the redoable steps are erased, so a failure leaves them in place. The
    // failed command is deleted on return, and the caller must not use its pointer again.
    owned->redo();
    if (!succeeded(owned.get())) {
        emit failed();
        return false;
    }
    steps.erase(steps.begin() + current, steps.end());
    steps.push_back(std::move(owned));
    current = int(steps.size());
    // Trimming can undo the advance: from index 3 a push leads to 4, and dropping one old step
    // gives 3 again, a case announce() alone would not report.
    trimToBudget();
    // A push always counts as a change of position, as with QUndoStack, even
    // when trimming brought the index back to where it was.
    if (current == oldIndex)
        emit indexChanged(current);
    announce(oldIndex, oldUndo, oldRedo);
    return true;
}

void PaintHistory::undo()
{
    if (!canUndo())
        return;
    const int oldIndex = current;
    const bool oldUndo = canUndo(), oldRedo = canRedo();
    QUndoCommand *step = steps[size_t(current - 1)].get();
    step->undo();
    if (!succeeded(step)) {
        emit failed();
        return;
    }
    --current;
    announce(oldIndex, oldUndo, oldRedo);
}

void PaintHistory::redo()
{
    if (!canRedo())
        return;
    const int oldIndex = current;
    const bool oldUndo = canUndo(), oldRedo = canRedo();
    QUndoCommand *step = steps[size_t(current)].get();
    step->redo();
    if (!succeeded(step)) {
        emit failed();
        return;
    }
    ++current;
    announce(oldIndex, oldUndo, oldRedo);
}

void PaintHistory::clear()
{
    const int oldIndex = current;
    const bool oldUndo = canUndo(), oldRedo = canRedo();
    steps.clear();
    current = 0;
    dropped = 0;
    announce(oldIndex, oldUndo, oldRedo);
}

const QUndoCommand *PaintHistory::command(int index) const
{
    return index >= 0 && index < count() ? steps[size_t(index)].get() : nullptr;
}

QString PaintHistory::undoText() const
{
    return canUndo() ? steps[size_t(current - 1)]->text() : QString();
}

QString PaintHistory::redoText() const
{
    return canRedo() ? steps[size_t(current)]->text() : QString();
}

void PaintHistory::setByteBudget(qint64 bytes)
{
    budget = std::max<qint64>(0, bytes);
    const int oldIndex = current;
    const bool oldUndo = canUndo(), oldRedo = canRedo();
    trimToBudget();
    announce(oldIndex, oldUndo, oldRedo);
}

qint64 PaintHistory::bytesHeld() const
{
    QSet<qint64> seen;
    qint64 total = 0;
    for (const auto &step : steps) {
        const auto *raster = dynamic_cast<const RasterUndoCommand *>(step.get());
        if (!raster)
            continue;
        for (const QImage &image : raster->heldImages()) {
            // Steps often share whole pictures, such as one step's result being the next step's
            // starting point. Equal cache keys mark such copies, so their bytes count once.
            if (image.isNull() || seen.contains(image.cacheKey()))
                continue;
            seen.insert(image.cacheKey());
            total += image.sizeInBytes();
        }
    }
    return total;
}

void PaintHistory::trimToBudget()
{
    // Only steps that can be undone are dropped, oldest first, and never the
    // newest one.
    while (current > 1 && bytesHeld() > budget) {
        // The total is worked out anew each round because a shared picture stops counting only
        // when its last holder is gone. Removing the front step shifts the others down by one,
        // hence the lower index.
        steps.erase(steps.begin());
        --current;
        ++dropped;
    }
}
