#include "signing/signaturejournal.h"

#include "app/appdata.h"
#include "pdf/atomicfile.h"
#include "signing/signatureservice.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QThread>

#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace SignatureJournal {

namespace {

// An exclusive lock on a lock file beside the journal, waited for up to a
// bound. Nothing is written into the lock file and it is never synced (a
// lock file of the toolkit's kind is, for every append).
class JournalLock
{
public:
    explicit JournalLock(const QString &path)
        : m_fd(::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600))
    {
    }
    ~JournalLock()
    {
        if (m_fd >= 0)
            ::close(m_fd); // releases the lock
    }
    JournalLock(const JournalLock &) = delete;
    JournalLock &operator=(const JournalLock &) = delete;

    bool acquire(int timeoutMs)
    {
        if (m_fd < 0)
            return false;
        QElapsedTimer waited;
        waited.start();
        int pauseMs = 1;
        for (;;) {
            if (::flock(m_fd, LOCK_EX | LOCK_NB) == 0)
                return true;
            if (errno != EWOULDBLOCK && errno != EINTR)
                return false;
            if (waited.elapsed() >= timeoutMs)
                return false;
            QThread::msleep(ulong(pauseMs));
            pauseMs = qMin(pauseMs * 2, 50);
        }
    }

private:
    int m_fd;
};

} // namespace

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
    if (result.ok)
        appendRecords({ record(request, result, certificate) }, path);
}

void appendRecords(const QList<QJsonObject> &added, const QString &path, Written *written)
{
    if (added.isEmpty())
        return;
    const QString file = path.isEmpty() ? journalPath() : path;
    if (!QDir().mkpath(QFileInfo(file).absolutePath()))
        return;
    // Another process of the program (a file-manager verb beside the
    // editor) may append at the same moment: one rewrite at a time. The
    // lock is the system's own on the lock file, so it ends with the
    // process that holds it and is never stale.
    JournalLock lock(file + QStringLiteral(".lock"));
    if (!lock.acquire(20000))
        return;

    // The records already there are kept byte for byte: only the new ones
    // are formatted, placed before the closing bracket, so an append costs
    // a read and a check of the journal, not its whole formatting again.
    QByteArray bytes;
    QFile current(file);
    if (written && written->version && fileVersion(file) == written->version) {
        // This writer's own last rewrite, untouched since: an array of
        // records that ends in "]\n".
        bytes = written->bytes.trimmed();
        bytes.chop(1);
        bytes = bytes.trimmed();
        bytes += ",\n";
    } else if (current.exists()) {
        if (!current.open(QIODevice::ReadOnly))
            return;
        bytes = current.readAll();
        current.close();
        const QJsonDocument document = QJsonDocument::fromJson(bytes);
        if (document.isArray()) {
            bytes = bytes.trimmed();
            bytes.chop(1); // the array's "]"
            bytes = bytes.trimmed();
            if (!document.array().isEmpty())
                bytes += ',';
            bytes += '\n';
        } else {
            // A damaged journal is kept for its owner, not overwritten.
            const QString aside = file + QStringLiteral(".bad-")
                + QString::number(QDateTime::currentMSecsSinceEpoch());
            if (!QFile::rename(file, aside))
                return;
            bytes.clear();
        }
    }
    QJsonArray records;
    for (const QJsonObject &one : added)
        records.append(one);
    QByteArray formatted = QJsonDocument(records).toJson(QJsonDocument::Indented);
    if (!bytes.isEmpty()) {
        // "[\n" + the records + "]\n": the records go after the old ones.
        formatted.remove(0, formatted.indexOf('\n') + 1);
        bytes += formatted;
    } else {
        bytes = formatted;
    }

    AtomicFile out(file);
    // Synced before it replaces the journal; the folder is left to the file
    // system, so a power loss at worst loses this newest record.
    out.setSyncFolder(false);
    QString error;
    if (!out.open(&error))
        return;
    const bool committed = out.device()->write(bytes) == bytes.size() && out.commit(&error);
    if (written) {
        written->version = committed ? fileVersion(file) : std::nullopt;
        written->bytes = committed ? bytes : QByteArray();
    }
}

} // namespace SignatureJournal
