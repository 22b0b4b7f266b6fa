/*
 * Turns the certificates of the user's and the machine's stores into records that say whether each
 * can sign and, if not, why. availableCertificates runs appendStore once per store; that fills a
 * record through describeCertificate, applies the local checks and, in the mode "search", starts a
 * child process for the chain and revocation. A certificate travels between processes as the id
 * "store|thumbprint", which findCertificateById takes apart again and checkCertificateRevocation
 * uses to judge the chain. The worker runs are synchronous and one after another, so the calling
 * process blocks for their sum.
 */
#include "signing/signatureservice.h"

#include "platform/crypto/crypto.h"
#include "platform/workerlife/workerlife.h"
#include "signing/revocationpolicy.h"
#include "signing/workerprogram.h"

#include <QDir>
#include <QFileInfo>
#include <QObject>
#include <QProcess>

namespace SignatureService {

namespace {

// These three reasons are UTF-8 bytes, hence the fromUtf8 at their uses. They end up in
// unavailableReason as plain text.
const char kNoKey[] = "нет привязки к закрытому ключу или контейнеру";
const char kDates[] = "сертификат просрочен или ещё не начал действовать";
const char kUsage[] = "сертификат не предназначен для цифровой подписи";

// Both ends of the period count as valid, and a certificate with a missing or unreadable date is
// refused rather than taken as unlimited. The clock is read once, so both comparisons use the same
// moment.
bool datesValid(const Crypto::Certificate &c)
{
    const QDateTime now = QDateTime::currentDateTimeUtc();
    return c.notBefore.isValid() && c.notAfter.isValid() && c.notBefore <= now && now <= c.notAfter;
}

// A certificate that carries no key usage restriction may be used for signing; where one is
// present, it has to include the signing bit.
bool usageFits(const Crypto::Certificate &c)
{
    return !c.hasKeyUsage || c.signingKeyUsage;
}

// One revocation worker for one certificate; the enumeration waits for it.
RevocationPolicy::WorkerVerdict runRevocationWorker(const QString &id)
{
    // The fields not set below keep their defaults, and judgeWorker tells from them how far the
    // run got: not started, not finished in time, crashed, or ended with an exit code and output.
    RevocationPolicy::WorkerRun run;
    const int timeoutMs = RevocationPolicy::revocationTimeoutMs();
    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setProcessEnvironment(WorkerLife::childEnvironment());
    process.start(certificateWorkerProgram(),
        { QStringLiteral("--qorl-cert-revocation-check"), id }, QIODevice::ReadWrite);
    run.started = process.waitForStarted(5000);
    if (run.started) {
        // QProcess collects the child's output while it waits here, so a talkative worker does not
        // stall on a full pipe.
        run.finishedInTime = process.waitForFinished(timeoutMs);
        if (!run.finishedInTime) {
            // A hung worker, for example one stuck in a driver or on the network, is killed and
            // given a second to end. Its partial output is not read, so it cannot pass for a
            // verdict.
            process.kill();
            process.waitForFinished(1000);
        } else {
            run.crashed = process.exitStatus() == QProcess::CrashExit;
            run.exitCode = process.exitCode();
            run.standardOutput = process.readAllStandardOutput();
            run.standardError = process.readAllStandardError();
        }
    }
    return RevocationPolicy::judgeWorker(run, timeoutMs);
}

void appendStore(QList<SigningCertificate> *list, Crypto::StoreLocation location,
    bool revocationWanted, QString *error, QList<UnlistedCertificateFile> *unlisted)
{
    const Crypto::StoreContents contents = Crypto::readStore(location);
    const QString store = Crypto::storeName(location);
    // The first failure is kept: the caller clears the text once, and a failure of the second
    // store does not overwrite that of the first. A store with an error still contributes the
    // certificates it did yield.
    if (!contents.error.isEmpty() && error && error->isEmpty())
        *error = contents.error;
    if (unlisted) {
        for (const Crypto::UnlistedFile &file : contents.unlisted)
            unlisted->append({ file.storeName, file.path, file.reason });
    }
    // The cheap local checks come first and the first one that fails supplies the reason, so an
    // expired certificate without a key is reported as having no key. A worker is started just for
    // those that pass all three, which keeps a long list from costing one process per entry.
    for (const Crypto::Certificate &cert : contents.certificates) {
        SigningCertificate record = describeCertificate(cert, store);
        QString reason;
        QString status;
        bool checked = true;
        if (!record.hasPrivateKey)
            reason = QString::fromUtf8(kNoKey);
        else if (!record.validNow)
            reason = QString::fromUtf8(kDates);
        else if (!record.digitalSignatureAllowed)
            reason = QString::fromUtf8(kUsage);
        else if (revocationWanted) {
            const RevocationPolicy::WorkerVerdict verdict = runRevocationWorker(record.id);
            // Kept apart from the reason because the revoked flag below is matched on it. When no
            // worker ran it stays empty and the flag stays false.
            status = verdict.status;
            if (!verdict.passed) {
                checked = false;
                // A refused certificate needs a non-empty reason, since availability is derived
                // from the reason being empty. A silent failure therefore gets a general text.
                reason = status.isEmpty()
                    ? QStringLiteral("не удалось проверить цепочку доверия/отзыв")
                    : status;
            }
        }
        record.revocationChecked = checked && revocationWanted;
        // i18n-ignore: the word the revocation status is matched on, never shown
        record.revoked = status.contains(QStringLiteral("отозван"), Qt::CaseInsensitive);
        record.available = reason.isEmpty();
        record.unavailableReason = reason;
        record.validationStatus = record.available ? QString() : reason;
        list->append(record);
    }
}

} // namespace

// The switch has no default, so the compiler can warn about a new mode without a name; a number
// outside the enumeration gets the general word at the end.
QString modeDisplayName(SignatureMode mode)
{
    switch (mode) {
    case SignatureMode::DetachedCms:
        return QObject::tr("Отделённая CMS/CAdES-BES (*.sig)");
    case SignatureMode::AttachedCms:
        return QObject::tr("Присоединённая CMS/CAdES-BES (*.p7m)");
    case SignatureMode::CadesT:
        return QObject::tr("CAdES-T со штампом времени");
    case SignatureMode::StampedPdfDetached:
        return QObject::tr("PDF со штампом + отделённая подпись");
    case SignatureMode::EmbeddedPdf:
        return QObject::tr("PDF со встроенной подписью");
    }
    return QObject::tr("Подпись");
}

// For "/docs/act.v2.pdf" the attached mode gives "act.v2.p7m", the embedded one
// "act.v2.signed.pdf" and the others "act.v2.pdf.sig". The detached name keeps the full file name,
// extension included. A name such as ".pdf" has an empty base and becomes "document". Whether the
// path is already taken is not looked at here.
QString defaultOutputPath(const QString &inputPath, SignatureMode mode)
{
    const QFileInfo info(inputPath);
    QString folder = info.absolutePath();
    if (folder.isEmpty())
        folder = QDir::homePath();
    QString base = info.completeBaseName();
    if (base.isEmpty())
        base = QStringLiteral("document");
    const QDir dir(folder);
    switch (mode) {
    case SignatureMode::AttachedCms:
        return dir.filePath(base + QStringLiteral(".p7m"));
    case SignatureMode::EmbeddedPdf:
        return dir.filePath(base + QStringLiteral(".signed.pdf"));
    default:
        return dir.filePath(info.fileName() + QStringLiteral(".sig"));
    }
}

bool isNativeSigningAvailable()
{
    return true;
}

// An unknown identifier is returned unchanged, so the user sees the number instead of an empty
// field.
QString publicKeyAlgorithmName(const QString &oid)
{
    if (oid == QLatin1String("1.2.643.7.1.1.1.1"))
        return QStringLiteral("ГОСТ Р 34.10-2012 256");
    if (oid == QLatin1String("1.2.643.7.1.1.1.2"))
        return QStringLiteral("ГОСТ Р 34.10-2012 512");
    if (oid == QLatin1String("1.2.840.10045.2.1"))
        return QStringLiteral("ECDSA");
    if (oid == QLatin1String("1.2.643.2.2.19"))
        return QStringLiteral("ГОСТ Р 34.10-2001");
    if (oid == QLatin1String("1.2.840.113549.1.1.1"))
        return QStringLiteral("RSA");
    return oid;
}

SigningCertificate describeCertificate(const Crypto::Certificate &cert, const QString &storeName)
{
    SigningCertificate record;
    record.der = cert.der;
    record.thumbprint = cert.thumbprint;
    record.storeName = storeName;
    // findCertificateById splits the id at this bar, so neither part may contain one.
    record.id = storeName + QLatin1Char('|') + cert.thumbprint;
    record.subject = cert.subject;
    record.issuer = cert.issuer;
    record.serial = cert.serial;
    record.providerName = cert.providerName;
    record.containerName = cert.containerName;
    record.publicKeyAlgorithm = publicKeyAlgorithmName(cert.publicKeyAlgorithmOid);
    // The record holds local time for display, while validity is judged on the certificate's own
    // values. An absent date stays a null QDateTime.
    record.validFrom = cert.notBefore.isValid() ? cert.notBefore.toLocalTime() : QDateTime();
    record.validTo = cert.notAfter.isValid() ? cert.notAfter.toLocalTime() : QDateTime();
    // A provider name is taken as the sign of a private key; the key itself is not opened here.
    record.hasPrivateKey = !cert.providerName.isEmpty();
    record.privateKeyUsable = record.hasPrivateKey;
    record.validNow = datesValid(cert);
    record.digitalSignatureAllowed = usageFits(cert);
    return record;
}

QList<SigningCertificate> availableCertificates(
    QString *error, QList<UnlistedCertificateFile> *unlisted)
{
    if (error)
        error->clear();
    // Read once, so both stores are judged under the same mode.
    const bool revocationWanted = RevocationPolicy::mode() == QLatin1String("search");
    QList<SigningCertificate> list;
    appendStore(&list, Crypto::StoreLocation::CurrentUser, revocationWanted, error, unlisted);
    appendStore(&list, Crypto::StoreLocation::LocalMachine, revocationWanted, error, unlisted);
    return list;
}

bool findCertificateById(const QString &id, Crypto::Certificate *certificate)
{
    // Empty parts are kept so that a stray bar is noticed: "store||thumbprint" gives three parts
    // and is refused, not quietly repaired.
    const QStringList parts = id.split(QLatin1Char('|'), Qt::KeepEmptyParts);
    if (parts.size() != 2)
        return false;
    Crypto::StoreLocation location;
    if (!Crypto::storeFromName(parts.at(0), &location))
        return false;
    return Crypto::findInStore(location, parts.at(1), certificate);
}

bool checkCertificateRevocation(const QString &id, QString *status)
{
    Crypto::Certificate certificate;
    if (!findCertificateById(id, &certificate)) {
        if (status)
            *status = RevocationPolicy::notFoundText();
        return false;
    }
    Crypto::ChainOptions options;
    options.deadlineMs = RevocationPolicy::revocationCheckDeadlineMs();
    const Crypto::ChainResult result = Crypto::checkChain(certificate, options);
    // Without a built chain there are no chain errors to put into words, so the status comes from
    // the library's error text.
    if (!result.built) {
        if (status)
            *status = Crypto::lastError();
        return false;
    }
    if (status)
        *status = RevocationPolicy::chainStatusText(result.errors);
    // One error of any kind fails the certificate; the status text is set on success too.
    return result.errors == 0;
}

} // namespace SignatureService
