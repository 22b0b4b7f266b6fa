#pragma once
// Ties a worker process's life to the process that started it: when the
// parent ends, however it ends, the worker is killed at once instead of
// running on alone.

namespace WorkerLife {

// The environment variable in which a parent may name itself (its process
// id in decimal) for the workers it starts.
inline constexpr char kParentVariable[] = "QORL_WORKER_PARENT";

// Call first thing in a worker. The kernel kills this process when the
// thread that started it ends; when the parent is already gone by the time
// the request is in place, the process kills itself the same way. A parent
// named in kParentVariable is known even when it died before this call
// (the variable is then removed, so it does not reach this worker's own
// children).
void endWithParent();

} // namespace WorkerLife
