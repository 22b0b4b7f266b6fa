// The certificate worker program: the certificate list, the revocation
// check and file signing, with the toolkit's core module and OpenSSL only
// (the network module is opened when a revocation answer or a time stamp
// is fetched). These start once per file of a signing batch and once per
// certificate of a list, and end quickly, so their start is much of their
// cost: none of the PDF engine, the pictures or the text shaping is loaded.

#include "app/startup.h"
#include "signing/certificateworkers.h"
#include "signing/filesigning.h"

#include <QCoreApplication>
#include <QVariant>
#include <cstdio>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    Startup::setUpCoreApplication(app);
    // The list's revocation checks start from this program directly.
    app.setProperty("qorlSignatureWorkerProgram", QCoreApplication::applicationFilePath());
    Startup::WorkerEntries workers;
    workers.certificateList = &CertificateWorkers::runCertificateListCli;
    workers.checkCertificateRevocation = &CertificateWorkers::checkRevocation;
    workers.signFile = &FileSigning::runSignFileCli;
    if (const std::optional<int> code
        = Startup::runApplicationWorker(QCoreApplication::arguments(), workers)) {
        // Everything the worker makes is written, synced and closed, and its
        // answer is printed: the end skips the teardown of the toolkit and of
        // OpenSSL, a good part of a short worker's run.
        std::fflush(stdout);
        std::fflush(stderr);
        _exit(*code);
    }
    std::fprintf(stderr,
        "qorl-certworker: the first argument must be a worker switch "
        "(--qorl-cert-revocation-check, --qorl-cert-list, --qorl-sign-file)\n");
    return 2;
}
