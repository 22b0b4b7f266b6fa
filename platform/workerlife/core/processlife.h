#pragma once
// The parts of a worker process's life that need no toolkit (the whole of it,
// with the environment for a worker's own children, is workerlife.h).

#include <string>

namespace WorkerLife {

// The variable through which a worker learns the id of the process that
// started it (childEnvironment()).
extern const char kParentVariable[];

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

// The folder of this executable, from the kernel's own account; empty when
// unknown. Workers start their companions from it.
std::string executableFolder();

} // namespace WorkerLife
