#pragma once
// The program every signing-side worker is started from: the application
// property "qorlSignatureWorkerProgram" (the start-up sets it to this
// executable; tests point it at the build or at stand-ins), else this
// executable.

#include <QString>

QString signatureWorkerProgram();
