#pragma once
// The program every signing-side worker is started from: the application
// property "qorlSignatureWorkerProgram" (the start-up sets it to this
// executable; tests point it at the build or at stand-ins), else this
// executable.

#include <QString>

QString signatureWorkerProgram();

// The program the certificate list, the revocation check and file signing
// are started from. The signing worker program would only turn into the
// certificate worker program beside it, which costs it a start of the
// toolkit's core module for nothing: that one is started directly when it
// is there. Any other program (the editor itself, a stand-in) as above.
QString certificateWorkerProgram();

// The program a file is signed with in `mode`: the lean signing worker
// beside the certificate worker program when that is the one above and the
// request needs no network step (a detached or attached signature without
// revocation checked at signing; the lean worker hands anything else over
// all the same), else the same program as above.
QString fileSigningWorkerProgram(int mode);
