/*
 * Does the work of the child processes that list certificates and check revocation, handing the
 * store access itself to SignatureService. For a listing, the service's certificates, unlisted
 * files and error text are packed into one JSON object, which is printed together with an exit
 * code.
 */
#include "signing/certificateworkers.h"

#include "platform/workerlife/workerlife.h"
#include "signing/signatureservice.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>

namespace CertificateWorkers {

QByteArray certificateListLine(int *exitCode)
{
    QString error;
    QList<UnlistedCertificateFile> unlisted;
    const QList<SigningCertificate> certificates
        = SignatureService::availableCertificates(&error, &unlisted);
    QJsonArray array;
    for (const SigningCertificate &certificate : certificates)
        array.append(certificate.toJson());
    QJsonArray files;
    for (const UnlistedCertificateFile &file : unlisted) {
        files.append(QJsonObject { { QStringLiteral("storeName"), file.storeName },
            { QStringLiteral("path"), file.path }, { QStringLiteral("reason"), file.reason } });
    }
    QJsonObject object;
    object.insert(QStringLiteral("ok"), error.isEmpty());
    object.insert(QStringLiteral("error"), error);
    object.insert(QStringLiteral("certificates"), array);
    object.insert(QStringLiteral("unlistedFiles"), files);
    // An error counts as failure only if nothing was found: two certificates plus one unreadable
    // store give exit code 0, with "ok" false and the error text still in the object.
    if (exitCode)
        *exitCode = certificates.isEmpty() && !error.isEmpty() ? 3 : 0;
    // Compact output escapes line breaks inside strings, so the final newline is the only one and
    // marks the end of the answer.
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

int runCertificateListCli()
{
    // A list worker killed at its time-out takes its revocation worker along.
    WorkerLife::endWithParent();
    // Set before the listing starts, so the code it calls, and any process that code starts, can
    // see it.
    qputenv("QORL_CERT_ENUM_WORKER", "1");
    int exitCode = 0;
    const QByteArray line = certificateListLine(&exitCode);
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
    return exitCode;
}

bool checkRevocation(const QString &id, QString *status)
{
    WorkerLife::endWithParent();
    return SignatureService::checkCertificateRevocation(id, status);
}

} // namespace CertificateWorkers
