#pragma once
// Heavy steps of window commands run as tasks on the global thread pool
// while the window keeps painting: behind a modal progress dialog, or
// awaited in a nested event loop beside a dialog of the command's own; and
// letting go of a document off the GUI thread.

#include "app/dialogkit.h"
#include "pdf/pdfdocument.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressDialog>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <memory>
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

namespace backgroundprogress {

// Waits for a pool task in a nested event loop and takes its result.
template <typename T> T waitInEventLoop(QFuture<T> future)
{
    QFutureWatcher<T> watcher;
    QEventLoop loop;
    QObject::connect(&watcher, &QFutureWatcher<T>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(future);
    if (!future.isFinished())
        loop.exec();
    return future.result();
}

// A document let go of may hold the last reference: tearing the engine's
// document down is work for a pool thread, not the GUI thread.
inline void releaseInBackground(std::shared_ptr<PdfDocument> document)
{
    if (!document)
        return;
    QThreadPool::globalInstance()->start([held = std::move(document)]() mutable { held.reset(); });
}

} // namespace backgroundprogress
