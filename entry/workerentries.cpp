/*
 * Gathers the entry functions of the workers into one table, which the editor and the worker
 * program each hand to Startup's core and application worker steps.
 */
#include "entry/workerentries.h"

#include "export/compressionworkers.h"
#include "ocr/ocrprocess.h"
#include "signing/certificateworkers.h"
#include "signing/filesigning.h"
#include "signing/signatureinspection.h"

// A subsystem that brings a worker sets its entry here.
Startup::WorkerEntries programWorkers()
{
    // Callers build this before any application object exists, so it only stores addresses.
    Startup::WorkerEntries workers;
    workers.ocrPage = &OcrProcess::runWorker;
    // entry/certworker.cpp sets this entry, checkCertificateRevocation and signFile in its own
    // table; a changed handler must change there too.
    workers.certificateList = &CertificateWorkers::runCertificateListCli;
    workers.checkCertificateRevocation = &CertificateWorkers::checkRevocation;
    workers.compressionEstimate = &compression::runEstimateCli;
    workers.compressionFit = &compression::runFitCli;
    workers.signFile = &FileSigning::runSignFileCli;
    workers.inspectSignature = &SignatureInspection::runWorker;
    return workers;
}
