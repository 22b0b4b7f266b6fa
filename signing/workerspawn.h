#pragma once
// Starts a worker from a large process cheaply and collects what it
// prints: posix_spawn (the kernel's vfork) copies none of this process's
// page tables, which for the window's process is most of the cost of a
// toolkit process start, and a batch starts one worker per file.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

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

// Runs `program` with `arguments` (standard input empty, no descriptor of
// this process but its output pipes) in `environment` and waits for its
// end. Blocks: call it off the thread that paints.
WorkerRun runWorkerToEnd(
    const QString &program, const QStringList &arguments, const QList<QByteArray> &environment);
