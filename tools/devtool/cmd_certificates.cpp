// Certificates: the record fields the enumeration gives for one file.

#include "tools/devtool/devtool.h"

#include "platform/crypto/crypto.h"
#include "signing/signatureservice.h"

#include <QFile>

namespace {

// Parses the file named on the command line and describes it with the SignatureService call that
// builds certificate records, then drops the fields one file cannot settle and adds two taken from
// the parse.
int cert(const QStringList &args)
{
    if (args.size() != 1)
        return devtool::fail(QStringLiteral("usage: cert FILE"));
    QFile file(args.at(0));
    if (!file.open(QIODevice::ReadOnly))
        return devtool::fail(QStringLiteral("cannot read %1").arg(args.at(0)));
    Crypto::Certificate certificate;
    if (!Crypto::parseCertificate(file.readAll(), &certificate))
        return devtool::fail(Crypto::lastError());
    // The certificate comes from the file alone; the store name is only an argument the
    // description call takes.
    const SigningCertificate record
        = SignatureService::describeCertificate(certificate, QStringLiteral("CurrentUser\\MY"));
    QJsonObject fields = record.toJson();
    // Which parts of the verdict the file alone decides.
    fields.remove(QStringLiteral("revocationChecked"));
    // Revocation, availability and the status go too, so the output depends on the certificate's
    // own bytes.
    fields.remove(QStringLiteral("revoked"));
    fields.remove(QStringLiteral("available"));
    fields.remove(QStringLiteral("unavailableReason"));
    fields.remove(QStringLiteral("validationStatus"));
    // Added after toJson() because insert replaces a value already held under the same key, so the
    // parsed value wins.
    fields.insert(QStringLiteral("hasKeyUsage"), certificate.hasKeyUsage);
    fields.insert(QStringLiteral("publicKeyAlgorithmOid"), certificate.publicKeyAlgorithmOid);
    return devtool::ok(fields);
}

const devtool::Registrar registerCert("cert",
    "cert FILE — the record fields of one certificate (PEM or DER) as the store listing gives "
    "them, without a key binding or revocation",
    cert);

} // namespace
