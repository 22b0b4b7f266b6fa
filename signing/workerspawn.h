#pragma once
// Starts a worker from a large process cheaply and collects what it
// prints: posix_spawn (the kernel's vfork) copies none of this process's
// page tables, which for the window's process is most of the cost of a
// toolkit process start, and a batch starts one worker per file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <mutex>
#include <sys/types.h>

struct WorkerRun {
    bool started = false;
    bool crashed = false; // ended by a signal
    int exitCode = -1;
    QByteArray standardOutput;
    QByteArray standardError;
};

// This process's environment with `name` set to `value`, "NAME=value"
// each. Taken on the thread that may change the environment (under the
// toolkit's own lock), before the worker is started on another thread.
QList<QByteArray> workerEnvironment(const QString &name, const QString &value);

// Ends a worker that another thread waits for, when its owner goes away
// before the worker's answer (a window closed while it signs). Once the
// worker is reaped the handle no longer reaches its process id, which the
// system may then give to another process.
class WorkerStopper
{
public:
    void stop();

private:
    friend WorkerRun runWorkerToEnd(const QString &, const QStringList &,
        const QList<QByteArray> &, const std::function<void()> &,
        const std::shared_ptr<WorkerStopper> &);
    std::mutex m_mutex;
    pid_t m_pid = 0;
    bool m_stopped = false;
};

// Runs `program` with `arguments` (standard input empty, no descriptor of
// this process but its output pipes) in `environment` and waits for its
// end. `afterStart` (when set) runs on the calling thread once the worker
// has started, before its output is read. Blocks: call it off the thread
// that paints.
WorkerRun runWorkerToEnd(const QString &program, const QStringList &arguments,
    const QList<QByteArray> &environment, const std::function<void()> &afterStart = {},
    const std::shared_ptr<WorkerStopper> &stopper = {});
