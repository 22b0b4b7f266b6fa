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

// The parent names itself and exits at once; the worker asks to end with it
// only after it was handed to this process. 1000 + the signal, or its exit
// status.
int lateWorkerEnd(bool named)
{
    const pid_t parent = fork();
    if (parent == 0) {
        const pid_t self = getpid();
        const pid_t worker = fork();
        if (worker == 0) {
            if (named)
                setenv(WorkerLife::kParentVariable, QByteArray::number(self).constData(), 1);
            for (int i = 0; i < 500 && getppid() == self; ++i)
                usleep(10000);
            WorkerLife::endWithParent();
            _exit(getenv(WorkerLife::kParentVariable) ? 9 : 8);
        }
        _exit(0);
    }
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

    // A worker whose parent died while it was still starting: with the
    // parent named it ends; unnamed, nothing tells it.
    void workerStartedTooLate()
    {
        QCOMPARE(lateWorkerEnd(true), 1000 + SIGKILL);
        QCOMPARE(lateWorkerEnd(false), 8);
    }
};

QTEST_GUILESS_MAIN(TestWorkerLife)
#include "tst_workerlife.moc"
