#pragma once
// Ties a worker process's life to the process that started it: when the
// parent ends, however it ends, the worker is killed at once instead of
// running on alone.

#include <QProcessEnvironment>

namespace WorkerLife {

// Call first thing in a worker. The kernel kills this process when the
// thread that started it ends; when the parent is already gone by the time
// the request is in place, the process kills itself the same way. A parent
// that started the worker with childEnvironment() is recognised even when
// it died before the worker got here.
void endWithParent();

// A worker that reads untrusted files may crash on one: it then ends
// without writing a core file (and without a crash report waiting for
// anyone) and leaves only its exit status to the parent.
void noCoreFile();

// This process's environment with its own id added for a worker it starts,
// so the worker can tell whether the parent that started it still lives.
// The worker takes the mark out again, so its own children never see it.
QProcessEnvironment childEnvironment();

} // namespace WorkerLife
