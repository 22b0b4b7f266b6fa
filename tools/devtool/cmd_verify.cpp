// Signature inspection: the report of one file, and the property rows of a
// certificate as the certificate dialog shows them.

#include "tools/devtool/devtool.h"

#include "platform/crypto/crypto.h"
#include "signing/signatureinspection.h"

#include <QFile>
#include <QJsonArray>

namespace {

// Two commands print what the signing code says about a file: one a signature report with the
// file's fingerprint, the other the property rows of a certificate. Each handler checks for
// exactly one argument, calls the inspection code and answers through devtool::ok or
// devtool::fail, whose result is the exit code. The Registrar constants at the end tie the
// handlers to their command names.
int inspect(const QStringList &args)
{
    if (args.size() != 1)
        return devtool::fail(QStringLiteral("usage: inspect FILE"));
    const SignatureInspection::Report report = SignatureInspection::inspectFile(args.at(0));
    QJsonObject fields = SignatureInspection::reportToJson(report);
    // The fingerprint is computed by a separate call on the path, not taken from the report.
    // insert replaces a field of the same name, so the report must not use this key for something
    // else.
    fields.insert(QStringLiteral("fingerprint"),
        QString::fromLatin1(SignatureInspection::fileFingerprint(args.at(0))));
    return devtool::ok(fields);
}

int certprops(const QStringList &args)
{
    if (args.size() != 1)
        return devtool::fail(QStringLiteral("usage: certprops FILE"));
    QFile file(args.at(0));
    if (!file.open(QIODevice::ReadOnly))
        return devtool::fail(QStringLiteral("cannot read %1").arg(args.at(0)));
    // PEM or DER, as the store reader takes them.
    Crypto::Certificate certificate;
    if (!Crypto::parseCertificate(file.readAll(), &certificate))
        return devtool::fail(Crypto::lastError());
    QJsonArray rows;
    // The properties are read from the parsed certificate's der, so PEM and DER input share this
    // path. Rows are pairs in an array because a JSON object would sort the names and drop
    // repeated ones.
    for (const auto &row : SignatureInspection::certificateProperties(certificate.der))
        rows.append(QJsonArray { row.first, row.second });
    return devtool::ok({ { QStringLiteral("rows"), rows } });
}

const devtool::Registrar registerInspect("inspect",
    "inspect FILE — the signature report of a file (detached .sig files beside it and "
    "embedded PDF signatures) and its fingerprint",
    inspect);

const devtool::Registrar registerCertprops("certprops",
    "certprops FILE — the property rows of a certificate (PEM or DER) as the certificate "
    "dialog lists them",
    certprops);

} // namespace
