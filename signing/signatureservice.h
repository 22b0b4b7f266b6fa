#pragma once
// Labels and default names of the signing modes, and the signing
// certificates of the user's and the machine's personal stores with a
// verdict for each. The store functions run only inside worker processes.

#include "signing/signingrecords.h"

#include <QList>
#include <QString>

namespace Crypto {
struct Certificate;
}

// A store file that gave no certificate, kept for the signing dialog's
// diagnostics.
struct UnlistedCertificateFile {
    QString storeName;
    QString path;
    QString reason;
};

namespace SignatureService {

QString modeDisplayName(SignatureMode mode);
QString defaultOutputPath(const QString &inputPath, SignatureMode mode);
bool isNativeSigningAvailable();

// Every certificate of "CurrentUser\MY", then of "LocalMachine\MY", judged
// for signing; in the revocation mode "search" one revocation worker per
// usable certificate decides its chain and revocation. `error` (may be
// null) receives the first store that could not be read; `unlisted` (may
// be null) the files that gave no certificate.
QList<SigningCertificate> availableCertificates(
    QString *error, QList<UnlistedCertificateFile> *unlisted = nullptr);

// The chain and revocation verdict of the certificate with this id, and its
// status text.
bool checkCertificateRevocation(const QString &id, QString *status);

// The certificate with this id: exactly "store|thumbprint", the store name
// spelt exactly, the thumbprint in either case.
bool findCertificateById(const QString &id, Crypto::Certificate *certificate);

// The record fields of one certificate as the enumeration fills them,
// without revocation (the probe's view of a certificate file).
SigningCertificate describeCertificate(
    const Crypto::Certificate &certificate, const QString &storeName);

// Signs one file as the request says (mode within 0..4), inside the signing
// worker; the network steps share the worker's one deadline.
SignatureResult signFile(const SignatureRequest &request);

// The display name of a public key algorithm's object identifier.
QString publicKeyAlgorithmName(const QString &oid);

} // namespace SignatureService
