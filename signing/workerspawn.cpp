/*
 * Starts a child process with both outputs on pipes, reads them to their end and turns its exit
 * state into a WorkerRun. The calling thread blocks throughout, while another thread may end the
 * child through the shared WorkerStopper. The stopper's mutex guards the process id and the stop
 * flag: the id is published right after the spawn and cleared before the child is reaped. A run
 * that could not start, or was stopped beforehand, comes back with `started` false.
 */
#include "signing/workerspawn.h"

#include <QFile>
#include <QProcessEnvironment>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Entries of -1 are skipped and closed ones become -1, so a pair that was never opened, or only
// partly set up, can be passed.
void closeBoth(int fds[2])
{
    for (int i = 0; i < 2; ++i) {
        if (fds[i] >= 0)
            ::close(fds[i]);
        fds[i] = -1;
    }
}

// Reads both pipes until each is at its end.
void drain(int out, int err, QByteArray *outBytes, QByteArray *errBytes)
{
    // Both pipes are watched together: read one after the other, a worker that fills the second
    // would block on it while this side still waits for the first to end.
    struct pollfd fds[2] = { { out, POLLIN, 0 }, { err, POLLIN, 0 } };
    int open = 2;
    char buffer[65536];
    while (open > 0) {
        if (::poll(fds, 2, -1) < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        for (int i = 0; i < 2; ++i) {
            // A pipe whose writer has gone may report POLLHUP without POLLIN, and the read that
            // follows is what finds the end.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR)))
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                // poll ignores negative descriptors, so the ended pipe drops out while the other
                // is still read. The descriptor itself stays open for the caller to close.
                fds[i].fd = -1;
                --open;
                continue;
            }
            (i == 0 ? outBytes : errBytes)->append(buffer, qsizetype(n));
        }
    }
}

} // namespace

QList<QByteArray> workerEnvironment(const QString &name, const QString &value)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(name, value);
    QList<QByteArray> variables;
    for (const QString &variable : environment.toStringList())
        variables.append(variable.toLocal8Bit());
    return variables;
}

void WorkerStopper::stop()
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    // Set even when no worker is running yet, so a run that starts later with this stopper returns
    // before spawning.
    m_stopped = true;
    if (m_pid > 0)
        ::kill(m_pid, SIGKILL);
}

WorkerRun runWorkerToEnd(const QString &program, const QStringList &arguments,
    const QList<QByteArray> &environment, const std::function<void()> &afterStart,
    const std::shared_ptr<WorkerStopper> &stopper)
{
    WorkerRun run;
    const QByteArray path = QFile::encodeName(program);
    QList<QByteArray> encoded { path };
    for (const QString &argument : arguments)
        encoded.append(QFile::encodeName(argument));
    // These pointers lead into the byte arrays of `encoded`, which must stay unchanged until the
    // spawn is done.
    std::vector<char *> argv;
    for (QByteArray &argument : encoded)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    QList<QByteArray> variables = environment; // execve takes them writable
    std::vector<char *> envp;
    for (QByteArray &variable : variables)
        envp.push_back(variable.data());
    envp.push_back(nullptr);

    int out[2] = { -1, -1 };
    int err[2] = { -1, -1 };
    if (::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        closeBoth(out);
        closeBoth(err);
        return run;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    // Only what the worker is meant to have: a descriptor this process
    // opened without close-on-exec stays here.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A child inherits the signal mask and ignored signals across exec. The empty mask and the
    // default SIGPIPE give the worker a normal start whatever this process has set.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    pid_t pid = -1;
    // Held from the check of the flag until the id is stored. Without that, a stop falling in
    // between would find no id and the worker would run on.
    std::unique_lock<std::mutex> stopLock;
    if (stopper) {
        stopLock = std::unique_lock<std::mutex>(stopper->m_mutex);
        if (stopper->m_stopped) {
            stopLock.unlock();
            posix_spawn_file_actions_destroy(&actions);
            posix_spawnattr_destroy(&attributes);
            closeBoth(out);
            closeBoth(err);
            return run;
        }
    }
    // A bare name without a slash is searched for in PATH; anything else is taken as a path.
    const int rc = path.contains('/')
        ? posix_spawn(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data())
        : posix_spawnp(&pid, path.constData(), &actions, &attributes, argv.data(), envp.data());
    if (stopper && rc == 0)
        stopper->m_pid = pid;
    if (stopLock.owns_lock())
        stopLock.unlock();
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0) {
        ::close(out[0]);
        ::close(err[0]);
        return run;
    }
    run.started = true;
    if (afterStart)
        afterStart();
    // Ends only when no process holds a write end any more, which is why this process closed its
    // own copies above.
    drain(out[0], err[0], &run.standardOutput, &run.standardError);
    ::close(out[0]);
    ::close(err[0]);
    int status = 0;
    // Until it is reaped the worker's id is still its own, so a stop may
    // reach it; afterwards the stopper forgets it.
    siginfo_t ended {};
    while (::waitid(P_PID, id_t(pid), &ended, WEXITED | WNOWAIT) < 0 && errno == EINTR) { }
    if (stopper) {
        const std::lock_guard<std::mutex> lock(stopper->m_mutex);
        stopper->m_pid = 0;
    }
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
    // A worker killed by stop() shows up here as `crashed` with exit code -1.
    run.crashed = WIFSIGNALED(status);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}
