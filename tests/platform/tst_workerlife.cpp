// A worker that asked to end with its parent is killed when the parent dies.

#include "platform/workerlife/workerlife.h"

#include <QtTest>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// Forks a parent that forks the worker; the worker calls endWithParent,
// tells the parent it is ready and waits. The parent then exits. The
// orphaned worker comes back to this process (a subreaper), whose wait
// tells how it ended: 1000 + the signal, or its exit status.
int workerEnd()
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t parent = fork();
    if (parent == 0) {
        const pid_t worker = fork();
        if (worker == 0) {
            close(ready[0]);
            WorkerLife::endWithParent();
            char c = 'r';
            if (write(ready[1], &c, 1) != 1)
                _exit(3);
            for (int i = 0; i < 500; ++i)
                usleep(10000);
            _exit(8); // outlived its parent
        }
        char c = 0;
        close(ready[1]);
        if (read(ready[0], &c, 1) != 1)
            _exit(4);
        _exit(0);
    }
    close(ready[0]);
    close(ready[1]);
    int status = 0;
    waitpid(parent, &status, 0);
    if (wait(&status) <= 0)
        return -2;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

// The parent starts the worker with its mark and dies at once, before the
// worker asks to end with it (a worker's first moments, when it is still
// loading). Gives how the worker ended, as above.
int workerOfDeadParent(bool marked)
{
    int ready[2];
    if (pipe(ready) != 0)
        return -1;
    const pid_t parent = fork();
    if (parent == 0) {
        const QProcessEnvironment environment = WorkerLife::childEnvironment();
        const pid_t worker = fork();
        if (worker == 0) {
            close(ready[1]);
            const pid_t first = getppid();
            char c = 0;
            // Returns once the parent has closed its files, which it does
            // on its way out but before this process is handed on: wait
            // for the hand-over too, or a loaded machine may see it later.
            if (read(ready[0], &c, 1) != 0)
                _exit(5);
            for (int i = 0; i < 5000 && getppid() == first; ++i)
                usleep(1000);
            if (marked)
                qputenv("QORL_WORKER_PARENT_PID",
                    environment.value(QStringLiteral("QORL_WORKER_PARENT_PID")).toLatin1());
            WorkerLife::endWithParent();
            _exit(qEnvironmentVariableIsSet("QORL_WORKER_PARENT_PID") ? 6 : 7);
        }
        _exit(0);
    }
    close(ready[0]);
    close(ready[1]);
    int status = 0;
    waitpid(parent, &status, 0);
    if (wait(&status) <= 0)
        return -2;
    return WIFSIGNALED(status) ? 1000 + WTERMSIG(status) : WEXITSTATUS(status);
}

} // namespace

class TestWorkerLife : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0); }

    void workerDiesWithItsParent() { QCOMPARE(workerEnd(), 1000 + SIGKILL); }

    // A marked worker whose parent died before it asked ends too; without
    // the mark it cannot know, and the mark never reaches its own children.
    void workerOfParentThatDiedFirst()
    {
        QCOMPARE(workerOfDeadParent(true), 1000 + SIGKILL);
        QCOMPARE(workerOfDeadParent(false), 7);
    }
};

QTEST_GUILESS_MAIN(TestWorkerLife)
#include "tst_workerlife.moc"
