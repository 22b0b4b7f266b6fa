#include "signing/signaturejournal.h"

#include "app/appdata.h"
#include "pdf/atomicfile.h"
#include "signing/signatureservice.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLockFile>

namespace SignatureJournal {

QString journalPath()
{
    return QDir(appDataDirectory()).filePath(QStringLiteral("signature-journal.json"));
}

QJsonObject record(const SignatureRequest &request, const SignatureResult &result,
    const SigningCertificate &certificate)
{
    const QFileInfo input(request.inputPath);
    return QJsonObject {
        { QStringLiteral("fileName"), input.fileName() },
        { QStringLiteral("filePath"), input.absoluteFilePath() },
        { QStringLiteral("signaturePath"),
            result.outputPath.isEmpty() ? QString()
                                        : QFileInfo(result.outputPath).absoluteFilePath() },
        { QStringLiteral("sha256"), QString::fromLatin1(result.documentSha256.toHex()) },
        { QStringLiteral("mode"),
            SignatureService::modeDisplayName(static_cast<SignatureMode>(request.mode)) },
        { QStringLiteral("signer"), result.signer },
        { QStringLiteral("certificateSubject"), certificate.subject },
        { QStringLiteral("certificateIssuer"), certificate.issuer },
        { QStringLiteral("certificateThumbprint"), certificate.thumbprint },
        { QStringLiteral("certificateProvider"), certificate.providerName },
        { QStringLiteral("signedAt"),
            result.signedAt.isValid() ? result.signedAt.toString(Qt::ISODate) : QString() },
        { QStringLiteral("signatureSize"), QString::number(result.outputSize) },
    };
}

void append(const SignatureRequest &request, const SignatureResult &result,
    const SigningCertificate &certificate, const QString &path)
{
    if (!result.ok)
        return;
    const QString file = path.isEmpty() ? journalPath() : path;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    // Another process of the program (a file-manager verb beside the
    // editor) may append at the same moment: one rewrite at a time.
    QLockFile lock(file + QStringLiteral(".lock"));
    lock.setStaleLockTime(30000);
    if (!lock.tryLock(20000))
        return;

    QJsonArray records;
    QFile current(file);
    if (current.exists()) {
        if (current.open(QIODevice::ReadOnly)) {
            const QJsonDocument document = QJsonDocument::fromJson(current.readAll());
            current.close();
            if (document.isArray()) {
                records = document.array();
            } else {
                // A damaged journal is kept for its owner, not overwritten.
                const QString aside = file + QStringLiteral(".bad-")
                    + QString::number(QDateTime::currentMSecsSinceEpoch());
                if (!QFile::rename(file, aside))
                    return;
            }
        } else {
            return;
        }
    }
    records.append(record(request, result, certificate));

    AtomicFile out(file);
    QString error;
    if (!out.open(&error))
        return;
    out.device()->write(QJsonDocument(records).toJson(QJsonDocument::Indented));
    out.commit(&error);
}

} // namespace SignatureJournal
