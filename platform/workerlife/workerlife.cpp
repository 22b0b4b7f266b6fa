#include "platform/workerlife/workerlife.h"

#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace WorkerLife {

namespace {

const char kParentVariable[] = "QORL_WORKER_PARENT_PID";

} // namespace

void endWithParent()
{
    const pid_t parent = getppid();
    bool marked = false;
    const qint64 started = qEnvironmentVariable(kParentVariable).toLongLong(&marked);
    qunsetenv(kParentVariable);
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    // The parent may have died before the request was in place; the process
    // has then been handed to another parent and no signal will come.
    if (getppid() != parent || (marked && started > 0 && getppid() != pid_t(started)))
        raise(SIGKILL);
}

void noCoreFile()
{
    struct rlimit none = { 0, 0 };
    setrlimit(RLIMIT_CORE, &none);
    // Not dumpable: a crash handler piped from core_pattern gets nothing
    // either, and no other process of the user may attach to read the file.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

QProcessEnvironment childEnvironment()
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QLatin1String(kParentVariable), QString::number(qint64(getpid())));
    return environment;
}

} // namespace WorkerLife
