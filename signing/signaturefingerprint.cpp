// The inspection worker's file facts: which detached signatures lie beside a
// file, the fingerprint of them all and the "unchanged" answer. Kept apart
// from the checks so that a program answering an unchanged file links
// neither the PDF engine nor the signature verifier.

#include "signing/signatureinspection.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <cstdio>

namespace {

// An invalid time, such as that of a file that is not there, gives "0".
QString msText(const QDateTime &time)
{
    return QString::number(time.isValid() ? time.toMSecsSinceEpoch() : 0);
}

} // namespace

// For "report.pdf" the candidates are "report.pdf.sig" and "report.sig", in that order, and only
// existing files are returned.
QStringList SignatureInspection::detachedCandidates(const QString &path)
{
    const QFileInfo info(path);
    const QString own = info.absoluteFilePath();
    QStringList taken;
    for (const QString &name : { info.fileName(), info.completeBaseName() }) {
        // A name such as ".profile" has an empty base name, which would otherwise give a bare
        // ".sig".
        if (name.isEmpty())
            continue;
        const QString candidate = info.absoluteDir().absoluteFilePath(name + QStringLiteral(".sig"));
        // For "report.sig" the second candidate is the file itself, which is not its own
        // signature.
        if (candidate.compare(own, Qt::CaseInsensitive) == 0)
            continue;
        // A file without an extension yields the same name twice.
        bool repeated = false;
        for (const QString &earlier : taken)
            repeated = repeated || candidate.compare(earlier, Qt::CaseInsensitive) == 0;
        if (repeated)
            continue;
        const QFileInfo candidateInfo(candidate);
        if (candidateInfo.exists() && candidateInfo.isFile())
            taken << candidate;
    }
    return taken;
}

// Covers path, existence, readability, size and times, not the contents, so it stays cheap for
// large files. A signature file that appears or vanishes changes the list and with it the hash.
QByteArray SignatureInspection::fileFingerprint(const QString &path)
{
    QJsonArray files;
    const QStringList listed = QStringList { path } + detachedCandidates(path);
    for (const QString &name : listed) {
        const QFileInfo info(name);
        const bool exists = info.exists();
        files.append(QJsonArray { name, exists, exists && info.isReadable(),
            QString::number(exists ? info.size() : 0), msText(info.lastModified()),
            msText(info.fileTime(QFileDevice::FileMetadataChangeTime)) });
    }
    const QByteArray text = QJsonDocument(files).toJson(QJsonDocument::Compact);
    return QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex();
}

// Needs at least three arguments, which runWorker has checked. The fingerprint is set even when
// the answer is false, because the caller compares it again after the check.
bool SignatureInspection::answerUnchanged(const QStringList &arguments, QByteArray *fingerprint)
{
    *fingerprint = fileFingerprint(arguments.at(2));
    // The fourth argument is the fingerprint of an earlier run; without it the file counts as
    // changed.
    if (arguments.size() != 4 || arguments.at(3).toLatin1() != *fingerprint)
        return false;
    writeWorkerMessage({ { QStringLiteral("type"), QStringLiteral("unchanged") },
        { QStringLiteral("fingerprint"), QString::fromLatin1(*fingerprint) } });
    return true;
}

// Compact JSON holds no raw line breaks, so the line feed marks the end of a message. Flushing
// lets the reader see each message at once, even while a long check goes on.
void SignatureInspection::writeWorkerMessage(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}
