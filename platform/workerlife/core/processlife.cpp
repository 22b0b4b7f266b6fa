#include "platform/workerlife/core/processlife.h"

#include <climits>
#include <cstdlib>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace WorkerLife {

extern const char kParentVariable[] = "QORL_WORKER_PARENT_PID";

void endWithParent()
{
    const pid_t parent = getppid();
    const char *mark = std::getenv(kParentVariable);
    char *end = nullptr;
    const long long started = mark ? std::strtoll(mark, &end, 10) : 0;
    const bool marked = mark && end && *end == '\0' && end != mark;
    unsetenv(kParentVariable);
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

std::string executableFolder()
{
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return {};
    const std::string whole(path, size_t(n));
    const size_t slash = whole.rfind('/');
    return slash == std::string::npos ? std::string() : whole.substr(0, slash);
}

} // namespace WorkerLife
