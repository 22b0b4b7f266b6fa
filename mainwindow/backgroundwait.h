#pragma once
// Waiting for pool work without blocking the window, and letting go of a
// document off the GUI thread.

#include "pdf/pdfdocument.h"

#include <QEventLoop>
#include <QFuture>
#include <QFutureWatcher>
#include <QThreadPool>
#include <memory>

namespace mainwindowwait {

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

} // namespace mainwindowwait
