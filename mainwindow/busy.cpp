// The busy contract: a long command holds the window busy by a flag; paths
// asked to open meanwhile wait in `pendingOpenPaths` and open once the last
// flag is cleared.

#include "mainwindow/mainwindow.h"

#include <QTimer>

void MainWindow::beginBusySection(bool &flag)
{
    flag = true;
}

void MainWindow::endBusySection(bool &flag)
{
    flag = false;
    if (isBusy())
        return; // another long command still holds the queue
    const QStringList queued = std::exchange(pendingOpenPaths, QStringList());
    // One path per turn of the event loop: a path whose opening makes the
    // window busy again queues the ones after it anew, in the same order.
    for (const QString &path : queued)
        QTimer::singleShot(0, this, [this, path] { openFile(path); });
}
