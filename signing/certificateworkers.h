#pragma once
// The certificate-list and revocation workers: every contact with the
// certificate stores runs in a child process of the program, which answers
// with one JSON line.

#include <QByteArray>
#include <QString>

namespace CertificateWorkers {

// "--qorl-cert-list": prints the list object and gives the exit code (3
// when no certificate was found and a store could not be read, else 0).
int runCertificateListCli();

// The list object's line for the current stores (what the worker prints).
QByteArray certificateListLine(int *exitCode);

// "--qorl-cert-revocation-check ID": the check behind the worker's answer.
bool checkRevocation(const QString &id, QString *status);

} // namespace CertificateWorkers
