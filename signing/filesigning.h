#pragma once
// Signing one file as a request says, inside the signing worker: detached
// or attached CMS (CAdES-BES), CAdES-T with a checked time stamp, and the
// PDF with an embedded signature. The worker entry, its answer line and the
// request file the window writes for it.

#include "signing/signingrecords.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

namespace FileSigning {

// Signs `request` (mode already within 0..4). Every network step (the
// revocation check, the time-stamp server) ends by `deadlineEpochMs`; an
// output appears only when complete.
SignatureResult signFile(const SignatureRequest &request, qint64 deadlineEpochMs);

// The worker's one deadline for a run started now: "signing/signTimeoutSec"
// clamped, less the time the worker needs to answer.
qint64 workerDeadline();

// "--qorl-sign-file REQUEST": prints the answer line, gives the exit code.
int runSignFileCli(const QStringList &args);

// The request file's object and its reading (mode clamped to 0..4).
QJsonObject requestToJson(const SignatureRequest &request);
SignatureRequest requestFromJson(const QJsonObject &object);
// The answer line's object.
QJsonObject resultToJson(const SignatureResult &result);
SignatureResult resultFromJson(const QJsonObject &object);

// The window's request writer: compact JSON; false with the user's text.
bool writeRequestFile(const SignatureRequest &request, const QString &path, QString *error);

} // namespace FileSigning
