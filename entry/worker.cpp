// The worker program: every worker switch of the editor, in a process that
// loads only what the workers use. The editor's executable loads the whole
// window's libraries before it reads its first argument, a cost each of the
// many short worker processes would pay again.

#include "app/startup.h"
#include "entry/workerentries.h"
#include "platform/sysmemory/sysmemory.h"

#include <QCoreApplication>
#include <cstdio>

int main(int argc, char **argv)
{
    SystemMemory::useFewAllocatorArenas();
    const Startup::WorkerEntries workers = programWorkers();
    if (const std::optional<int> code = Startup::runCoreWorker(argc, argv, workers))
        return *code;

    // The workers draw nothing on screen: a core application serves them all.
    QCoreApplication app(argc, argv);
    Startup::setUpCoreApplication(app);
    if (const std::optional<int> code
        = Startup::runApplicationWorker(QCoreApplication::arguments(), workers))
        return *code;
    std::fprintf(stderr,
        "qorl-worker: the first argument must be a worker switch "
        "(--qorl-ocr-page, --qorl-inspect-signature, --qorl-compression-estimate, "
        "--qorl-compression-fit, --qorl-cert-revocation-check, --qorl-cert-list, "
        "--qorl-sign-file)\n");
    return 2;
}
