#pragma once
// The journal of successful signings: "signature-journal.json" in the
// user's data folder, one JSON array with a record per signed file, oldest
// first. Written only by appending, never shown by the program.

#include "app/fileversion.h"
#include "signing/signingrecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>

#include <optional>

namespace SignatureJournal {

// The journal file in the user's data folder.
QString journalPath();

// The record of one signing, every key present.
QJsonObject record(const SignatureRequest &request, const SignatureResult &result,
    const SigningCertificate &certificate);

// Appends the record of a successful signing; a failed one leaves no trace
// (not even the folder). The rewrite goes through a complete new file under
// a lock shared by every process of the program; a journal that is not a
// JSON array is first set aside as "<name>.bad-<milliseconds>". Failures
// are dropped: signing is never affected. `path` empty: journalPath().
void append(const SignatureRequest &request, const SignatureResult &result,
    const SigningCertificate &certificate, const QString &path = QString());

// What one writer knows of the journal it wrote last: the bytes and the
// file's version just after its rewrite.
struct Written {
    QByteArray bytes;
    std::optional<FileVersion> version;
};

// Appends `records` (built by record()) in one rewrite, as append() does.
// With `written`, a journal still of the identity this writer left is taken
// from there instead of being read and checked again, and `written` is
// brought up to date; any other rewrite (another process) changes the
// version, and that journal is read as always.
void appendRecords(const QList<QJsonObject> &records, const QString &path = QString(),
    Written *written = nullptr);

} // namespace SignatureJournal
