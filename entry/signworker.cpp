// The program the signing side starts its workers from. Most of its starts
// are the status buttons' polls, every few seconds for as long as a
// document is open, and those are answered from file metadata alone: this
// program loads only the toolkit's core module for that answer. Every other
// request becomes, in the same process, the program that serves it (so the
// caller still sees one worker with its output lines and exit code): a full
// inspection the worker program with the PDF engine, the certificate and
// signing workers the certificate worker program with OpenSSL.

#include "platform/workerlife/workerlife.h"
#include "signing/signatureinspection.h"

#include <QCoreApplication>
#include <QStringList>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

const char kInspectSignature[] = "--qorl-inspect-signature";
const char *const kCertificateSwitches[]
    = { "--qorl-cert-revocation-check", "--qorl-cert-list", "--qorl-sign-file" };

// Runs the named program beside this one in this process; returns only
// when that is impossible.
int become(const char *name, char **argv)
{
    const std::string folder = WorkerLife::executableFolder();
    if (!folder.empty()) {
        std::string program = folder + '/' + name;
        argv[0] = program.data();
        execv(program.c_str(), argv);
    }
    std::fprintf(stderr, "qorl-signworker: %s beside it cannot be started\n", name);
    return 3;
}

int inspect(int argc, char **argv)
{
    {
        QCoreApplication app(argc, argv);
        const QStringList args = QCoreApplication::arguments();
        if (args.size() == 4) {
            WorkerLife::endWithParent();
            WorkerLife::noCoreFile();
            QByteArray fingerprint;
            if (SignatureInspection::answerUnchanged(args, &fingerprint))
                return 0;
        }
    }
    return become("qorl-worker", argv);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc >= 2 && std::strcmp(argv[1], kInspectSignature) == 0)
        return inspect(argc, argv);
    for (const char *name : kCertificateSwitches) {
        if (argc >= 2 && std::strcmp(argv[1], name) == 0)
            return become("qorl-certworker", argv);
    }
    std::fprintf(stderr,
        "qorl-signworker: the first argument must be a worker switch "
        "(--qorl-inspect-signature, --qorl-cert-revocation-check, --qorl-cert-list, "
        "--qorl-sign-file)\n");
    return 2;
}
