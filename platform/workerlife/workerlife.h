#pragma once
// Ties a worker process's life to the process that started it: when the
// parent ends, however it ends, the worker is killed at once instead of
// running on alone.

namespace WorkerLife {

// Call first thing in a worker. The kernel kills this process when the
// thread that started it ends; when the parent is already gone by the time
// the request is in place, the process kills itself the same way.
void endWithParent();

} // namespace WorkerLife
