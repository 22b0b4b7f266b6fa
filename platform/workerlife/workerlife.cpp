#include "platform/workerlife/workerlife.h"

#include <cerrno>
#include <cstdlib>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace WorkerLife {

namespace {

// The parent the starter named, or 0.
pid_t namedParent()
{
    const char *text = std::getenv(kParentVariable);
    if (!text || !*text)
        return 0;
    char *end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    unsetenv(kParentVariable);
    if (errno != 0 || *end != '\0' || value <= 1)
        return 0;
    return pid_t(value);
}

} // namespace

void endWithParent()
{
    const pid_t named = namedParent();
    const pid_t parent = getppid();
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
        return;
    // The parent may have died before the request was in place; the process
    // has then been handed to another parent and no signal will come. A
    // worker still starting up when its parent died learns it only from the
    // parent's name.
    if (getppid() != parent || (named != 0 && getppid() != named))
        raise(SIGKILL);
}

} // namespace WorkerLife
