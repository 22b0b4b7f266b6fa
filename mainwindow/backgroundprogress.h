#pragma once
// One heavy step of a window command run as a task on the global thread
// pool while a modal progress dialog holds the window, so the window keeps
// painting and the user sees that something is happening.

#include "app/dialogkit.h"

#include <QFutureWatcher>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <optional>
#include <utility>

class QCloseEvent;

// A busy progress for a step that cannot stop halfway (writing into the
// document): no cancel button, and neither Escape nor a close request
// dismisses it; only the finished task closes it.
class UninterruptibleProgress : public QProgressDialog
{
public:
    explicit UninterruptibleProgress(QWidget *parent, const QString &label = QString());
    void reject() override { }

protected:
    void closeEvent(QCloseEvent *event) override;
};

namespace backgroundprogress {

template <class Task>
auto run(QProgressDialog &progress, Task task, bool waitWhenCancelled)
    -> std::optional<decltype(task())>
{
    using Result = decltype(task());
    QFutureWatcher<Result> watcher;
    QObject::connect(&watcher, &QFutureWatcherBase::finished, &progress, &QDialog::accept);
    watcher.setFuture(QtConcurrent::run(QThreadPool::globalInstance(), std::move(task)));
    runAppDialog(progress);
    if (progress.result() != QDialog::Accepted && !waitWhenCancelled)
        return std::nullopt;
    watcher.waitForFinished();
    return watcher.result();
}

} // namespace backgroundprogress

// Runs `task` behind `progress`; nothing once the user cancels. The task
// keeps its own copies and runs on by itself, and its result is dropped.
template <class Task>
auto runUntilCancelled(QProgressDialog &progress, Task task) -> std::optional<decltype(task())>
{
    return backgroundprogress::run(progress, std::move(task), false);
}

// Runs `task` behind `progress` and always waits for its result.
template <class Task> auto runToEnd(UninterruptibleProgress &progress, Task task)
{
    return *backgroundprogress::run(progress, std::move(task), true);
}
