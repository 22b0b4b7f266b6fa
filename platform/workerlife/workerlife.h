#pragma once
// Ties a worker process's life to the process that started it: when the
// parent ends, however it ends, the worker is killed at once instead of
// running on alone.

#include "platform/workerlife/core/processlife.h"

#include <QProcessEnvironment>

namespace WorkerLife {

// This process's environment with its own id added for a worker it starts,
// so the worker can tell whether the parent that started it still lives.
// The worker takes the mark out again, so its own children never see it.
QProcessEnvironment childEnvironment();

} // namespace WorkerLife
