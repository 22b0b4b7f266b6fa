#include "platform/workerlife/workerlife.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace WorkerLife {

void endWithParent()
{
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    // The parent may have died before the request was in place; the process
    // has then been handed to another parent and no signal will come.
    if (getppid() != parent)
        raise(SIGKILL);
}

} // namespace WorkerLife
