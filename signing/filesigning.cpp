/*
 * Signs one file and carries the request and answer between the window and its worker process.
 * Every mode but the embedded PDF one goes straight to the signing core; a PDF is read whole into
 * memory, extended, signed around a gap, filled and written. The store lookup, chain check and
 * time stamp reach the core as hooks. In the worker, runSignFileCli reads a JSON request, calls
 * signFile and prints one JSON line. One deadline, fixed before the signing starts, bounds the
 * chain check and the time stamp together, so neither gets a fresh allowance.
 */
#include "signing/filesigning.h"

#include "platform/crypto/cmssigning.h"
#include "platform/crypto/core/cryptocore.h"
#include "platform/crypto/crypto.h"
#include "platform/workerlife/workerlife.h"
#include "signing/core/signcore.h"
#include "signing/pdfsignatureshell.h"
#include "signing/revocationpolicy.h"
#include "signing/signatureservice.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSaveFile>

#include <climits>
#include <cstdio>

namespace FileSigning {

namespace {

// The messages here are Cyrillic literals, so they must be read as UTF-8; a Latin-1 conversion
// would garble them.
QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// What the worker keeps back from its bound to print its answer and end.
const qint64 kAnswerMarginMs = 1500;

// Never negative: a deadline already passed gives 0, so callers can use the value as a timeout
// directly.
qint64 remainingMs(qint64 deadlineEpochMs)
{
    return qMax<qint64>(0, deadlineEpochMs - QDateTime::currentMSecsSinceEpoch());
}

// Paths cross to the core in Qt's file name encoding, not plainly as UTF-8, so that the core opens
// the same file QFile would. The overload below is the way back.
std::string pathOf(const QString &path)
{
    return QFile::encodeName(path).toStdString();
}

QString pathOf(const std::string &path)
{
    return QFile::decodeName(QByteArray::fromStdString(path));
}

// Writes the stretches beside `path` and moves them into place once
// complete (one data sync, no folder sync: a signature is made again in a
// moment, and the worker's answer waits on it).
bool writeOutput(const QString &path, const QList<Crypto::Span> &spans, QString *error)
{
    // The parts only point at the caller's bytes, which must stay alive and unchanged until the
    // write returns. On failure `error` is set without a null check, so it has to be given.
    std::vector<CryptoCore::Span> parts;
    for (const Crypto::Span &span : spans)
        parts.push_back({ span.data, span.size });
    std::string why;
    if (CryptoCore::writeAtomically(pathOf(path), parts, &why))
        return true;
    *error = QString::fromStdString(why);
    return false;
}

// A view, not a copy: it is good only while `bytes` lives and is not modified, since a change may
// move the buffer.
Crypto::Span spanOf(const QByteArray &bytes)
{
    return { bytes.constData(), bytes.size() };
}

// Turns a failed stamp into the text the user sees. `boundMs` is the configured limit and serves
// only the timeout message; the wait itself is bounded by the deadline given to the request, which
// may leave less time than that.
QString timeStampText(const Crypto::TimeStampResult &stamp, const QString &address, int boundMs)
{
    switch (stamp.failure) {
    case Crypto::TimeStampFailure::None:
        return {};
    case Crypto::TimeStampFailure::BadAddress:
        return text("Некорректный адрес TSA-сервера: %1").arg(address);
    case Crypto::TimeStampFailure::Unreachable:
        return text("TSA-сервер недоступен: %1").arg(stamp.detail);
    case Crypto::TimeStampFailure::TimedOut:
        return text("TSA-сервер не ответил за %1").arg(RevocationPolicy::timeoutText(boundMs));
    case Crypto::TimeStampFailure::Refused:
        return text("TSA-сервер отказал в штампе времени: %1").arg(stamp.detail);
    case Crypto::TimeStampFailure::Garbage:
        return text("Ответ TSA-сервера не является штампом времени.");
    case Crypto::TimeStampFailure::Mismatch:
        return text("Штамп времени TSA-сервера выдан не для этой подписи.");
    case Crypto::TimeStampFailure::BadToken:
        return text("Штамп времени TSA-сервера не прошёл проверку: %1").arg(stamp.detail);
    }
    return {};
}

// Copies the request field by field for the core: paths through pathOf, all other text as UTF-8. A
// field added to SignatureRequest stays unknown to the core until it is added here too.
SignCore::Request coreRequest(const SignatureRequest &request)
{
    SignCore::Request core;
    core.inputPath = pathOf(request.inputPath);
    core.outputPath = pathOf(request.outputPath);
    core.certificateId = request.certificateId.toStdString();
    core.mode = request.mode;
    core.tsaUrl = request.tsaUrl.toStdString();
    core.certificatePath = pathOf(request.certificatePath);
    core.privateKeyPath = pathOf(request.privateKeyPath);
    core.keyPassword = request.keyPassword.toStdString();
    core.pkcs12Path = pathOf(request.pkcs12Path);
    core.pkcs12Password = request.pkcs12Password.toStdString();
    return core;
}

// The opposite of coreRequest, for the answer. The hash stays 32 raw bytes here and becomes hex
// only in resultToJson; the time arrives as milliseconds since the epoch.
SignatureResult resultOf(const SignCore::Result &core)
{
    SignatureResult result;
    result.ok = core.ok;
    result.error = QString::fromStdString(core.error);
    result.outputPath = pathOf(core.outputPath);
    result.outputSize = core.outputSize;
    result.documentSha256 = QByteArray::fromStdString(core.documentSha256);
    result.signer = QString::fromStdString(core.signer);
    result.signedAt = QDateTime::fromMSecsSinceEpoch(core.signedAtMs);
    result.mode = core.mode;
    return result;
}

// The steps of the core's signing that this worker takes itself: the store
// lookup, the chain and revocation check, and the time stamp (mode 2).
SignCore::Hooks hooksFor(const SignatureRequest &request, qint64 deadlineEpochMs)
{
    // The lambdas capture by value, so the hooks stay usable after `request` is gone. A hook that
    // does not apply is left empty, which tells the core to skip that step.
    SignCore::Hooks hooks;
    hooks.find = [](const std::string &id, CryptoCore::Certificate *certificate) {
        Crypto::Certificate found;
        if (!SignatureService::findCertificateById(QString::fromStdString(id), &found))
            return false;
        *certificate = Crypto::toCore(found);
        return true;
    };
    if (RevocationPolicy::mode() == QLatin1String("sign")) {
        hooks.checkChain
            = [deadlineEpochMs](const CryptoCore::Certificate &certificate, std::string *status) {
                  Crypto::ChainOptions options;
                  // The time left is measured when the hook runs, not when it is made, so whatever
                  // the signing has used up by then is taken off. The option is an int, hence the
                  // cut to INT_MAX.
                  options.deadlineMs = int(qMin<qint64>(remainingMs(deadlineEpochMs), INT_MAX));
                  const Crypto::ChainResult chain
                      = Crypto::checkChain(Crypto::fromCore(certificate), options);
                  // A chain that could not be built has no error flags worth reading, so its text
                  // comes from the library's last error; a built one is described by its flags.
                  const QString text = chain.built ? RevocationPolicy::chainStatusText(chain.errors)
                                                   : Crypto::lastError();
                  *status = text.toStdString();
                  // Both parts are needed: a chain that was never built may well carry no error
                  // flags, and must not pass for a sound one.
                  return chain.built && chain.errors == 0;
              };
    }
    // Decided by the mode of the request given here. For an embedded PDF the nested request has
    // the detached mode, so no stamp is asked for even if an address is set.
    if (request.mode == int(SignatureMode::CadesT)) {
        const QString address = request.tsaUrl.trimmed();
        const int boundMs = RevocationPolicy::signTimeoutMs();
        hooks.timeStamp = [address, deadlineEpochMs, boundMs](
                              const std::string &value, std::string *token, std::string *error) {
            const Crypto::TimeStampResult stamp = Crypto::requestTimeStamp(
                address, QByteArray::fromStdString(value), deadlineEpochMs);
            if (stamp.failure != Crypto::TimeStampFailure::None) {
                *error = timeStampText(stamp, address, boundMs).toStdString();
                return false;
            }
            *token = stamp.token.toStdString();
            return true;
        };
    }
    return hooks;
}

} // namespace

// With a bound of 20000 ms the work may run 18500 ms from now. A bound under 1500 ms puts the
// deadline in the past, and remainingMs then gives 0.
qint64 workerDeadline()
{
    return QDateTime::currentMSecsSinceEpoch() + RevocationPolicy::signTimeoutMs()
        - kAnswerMarginMs;
}

SignatureResult signFile(const SignatureRequest &request, qint64 deadlineEpochMs)
{
    SignatureResult result;
    result.mode = request.mode;
    result.outputPath = request.outputPath;
    result.signedAt = QDateTime::currentDateTime();
    // Returns a copy of the shared result, so a hash set before the call survives into the
    // failure. The mode, output path and start time are filled in already.
    auto fail = [&result](const QString &message) {
        result.ok = false;
        result.error = message;
        result.outputSize = 0;
        return result;
    };

    if (request.mode != int(SignatureMode::EmbeddedPdf))
        return resultOf(
            SignCore::signDetached(coreRequest(request), hooksFor(request, deadlineEpochMs)));

    QFile input(request.inputPath);
    const QFileInfo inputInfo(request.inputPath);
    // Checked before reading, so that an oversized file is not loaded first. The check after
    // readAll covers what this one can't: an input that is no regular file, or one that grew in
    // between.
    if (inputInfo.isFile() && inputInfo.size() > qint64(INT_MAX))
        return fail(text("Файл слишком большой для текущего режима подписи в памяти."));
    if (!input.open(QIODevice::ReadOnly))
        return fail(text("Не удалось открыть исходный файл: %1").arg(input.errorString()));

    const QByteArray bytes = input.readAll();
    input.close();
    if (bytes.size() > qint64(INT_MAX))
        return fail(text("Файл слишком большой для текущего режима подписи в памяти."));
    // A refusal names the input's hash; a success the signed file's.
    auto refuse = [&](const QString &message) {
        result.documentSha256 = Crypto::sha256({ spanOf(bytes) });
        return fail(message);
    };
    // Goes by the last suffix of the name, in any case: "a.PDF" passes, "a.pdf.sig" does not. It
    // comes after the reading so that the refusal can name the input's hash.
    if (inputInfo.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return refuse(text("Встроенная подпись доступна только для PDF."));
    Crypto::Certificate certificate;
    QString name;
    // A miss is not an error yet: the shell is prepared with an empty name, and signContent, given
    // no certificate, does its own lookup and reports the failure.
    const bool found = SignatureService::findCertificateById(request.certificateId, &certificate);
    if (found)
        name = certificate.subject;
    PdfSignatureShell shell;
    QString error;
    // The time written into the PDF is the same `signedAt` the answer carries, taken once at the
    // start.
    if (!PdfSignatureWriter::prepare(bytes, name, result.signedAt, &shell, &error))
        return refuse(error);

    // The core makes only the CMS; placing it in the PDF is done here. A detached one is wanted
    // because the signed bytes are the PDF around it.
    SignatureRequest nested = request;
    nested.mode = int(SignatureMode::DetachedCms);
    // The byte range: everything but the bracketed digits, which lie in the
    // update. The signed file's hash runs along over the bytes before them.
    const Crypto::Span lineFeed { "\n", shell.lineFeed ? 1 : 0 };
    // Both are positions inside the update: `a` is the opening bracket, `c` the first byte after
    // the closing one. With the update at 1000, the digits at 1201 and 8192 of them, a = 200 and c
    // = 8394, so the digits are bytes 201 to 8392 and the brackets 200 and 8393 are left out as
    // well.
    const qint64 a = shell.contentsOffset - 1 - shell.updateOffset();
    const qint64 c = shell.contentsOffset + shell.contentsLength + 1 - shell.updateOffset();
    const QList<Crypto::Span> before { spanOf(shell.input), lineFeed,
        { shell.update.constData(), a } };
    const Crypto::Span after { shell.update.constData() + c, shell.update.size() - c };
    Crypto::Sha256 whole;
    // Must run once per signature: each run adds the leading bytes to `whole` again, and a second
    // one would spoil the file's hash. The bytes after the gap are signed but not hashed here,
    // because the digits before them are not known yet.
    const Crypto::ContentFeed feed = [&](const Crypto::ContentWriter &write, QString *) {
        for (const Crypto::Span &span : before) {
            for (qint64 at = 0; at < span.size;) {
                // At most 1 MiB at a time, so the hash and the signature take turns over the same
                // small piece instead of each passing over the whole file.
                const qint64 n = qMin<qint64>(span.size - at, 1 << 20);
                whole.add(span.data + at, n);
                if (!write(span.data + at, n))
                    return false;
                at += n;
            }
        }
        return write(after.data, after.size);
    };
    const CryptoCore::ContentFeed coreFeed = Crypto::toCoreFeed(feed);
    std::string signature;
    // The certificate was looked up for the signer's name: the signature
    // takes that one instead of reading the store again.
    const CryptoCore::Certificate coreCertificate = Crypto::toCore(certificate);
    // The content hash is not asked for: it would cover the file without the gap, while the answer
    // names the hash of the finished file.
    const SignCore::Result nestedResult = SignCore::signContent(coreRequest(nested), coreFeed,
        hooksFor(nested, deadlineEpochMs), &signature, nullptr, found ? &coreCertificate : nullptr);
    if (!nestedResult.ok)
        return refuse(QString::fromStdString(nestedResult.error));
    result.signer = QString::fromStdString(nestedResult.signer);
    const QByteArray cms = QByteArray::fromStdString(signature);
    // Puts the signature into the gap. No byte outside it may change, or the signature would no
    // longer match. `before` and `after` point into the old buffer and are not used past this
    // call; the write below takes a new span.
    if (!PdfSignatureWriter::fill(&shell, cms, &error))
        return refuse(error);
    if (!writeOutput(
            request.outputPath, { spanOf(shell.input), lineFeed, spanOf(shell.update) }, &error))
        return refuse(text("Не удалось записать PDF со встроенной подписью: %1").arg(error));
    // Completes the hash from the opening bracket on, now with the real digits. Together with the
    // bytes added by the feed this covers each byte of the output once, so it has to follow fill.
    whole.add(shell.update.constData() + a, shell.update.size() - a);
    result.ok = true;
    result.outputSize = QFileInfo(request.outputPath).size();
    result.documentSha256 = whole.result();
    return result;
}

// The key names are shared with requestFromJson and the core's reader, so a rename has to be made
// in all of them. Both passwords go in as they are, so whatever holds this JSON must be readable
// by its owner alone.
QJsonObject requestToJson(const SignatureRequest &request)
{
    return QJsonObject {
        { QStringLiteral("inputPath"), request.inputPath },
        { QStringLiteral("outputPath"), request.outputPath },
        { QStringLiteral("certificateId"), request.certificateId },
        { QStringLiteral("mode"), request.mode },
        { QStringLiteral("tsaUrl"), request.tsaUrl },
        { QStringLiteral("certificatePath"), request.certificatePath },
        { QStringLiteral("privateKeyPath"), request.privateKeyPath },
        { QStringLiteral("keyPassword"), request.keyPassword },
        { QStringLiteral("pkcs12Path"), request.pkcs12Path },
        { QStringLiteral("pkcs12Password"), request.pkcs12Password },
    };
}

SignatureRequest requestFromJson(const QJsonObject &object)
{
    // A key that is missing or holds something other than a string gives an empty string, not an
    // error; the signing then judges the empty value.
    auto string = [&object](const char *key) {
        const QJsonValue value = object.value(QLatin1String(key));
        return value.isString() ? value.toString() : QString();
    };
    SignatureRequest request;
    request.inputPath = string("inputPath");
    request.outputPath = string("outputPath");
    request.certificateId = string("certificateId");
    request.tsaUrl = string("tsaUrl");
    request.certificatePath = string("certificatePath");
    request.privateKeyPath = string("privateKeyPath");
    request.keyPassword = string("keyPassword");
    request.pkcs12Path = string("pkcs12Path");
    request.pkcs12Password = string("pkcs12Password");
    const QJsonValue mode = object.value(QStringLiteral("mode"));
    // Only a whole number from 0 to 4 is taken. 2.5, 7, -1 and the string "2" all end as mode 0.
    int value = 0;
    if (mode.isDouble()) {
        const double number = mode.toDouble();
        if (number == double(qint64(number)) && number >= 0 && number <= 4)
            value = int(number);
    }
    request.mode = value;
    return request;
}

// The size is written as a decimal string because a JSON number is a double, exact only up to
// 2^53. The time is cut to whole seconds, and an invalid one becomes an empty string.
QJsonObject resultToJson(const SignatureResult &result)
{
    return QJsonObject {
        { QStringLiteral("ok"), result.ok },
        { QStringLiteral("error"), result.error },
        { QStringLiteral("outputPath"), result.outputPath },
        { QStringLiteral("outputSize"), QString::number(result.ok ? result.outputSize : 0) },
        { QStringLiteral("documentSha256"), QString::fromLatin1(result.documentSha256.toHex()) },
        { QStringLiteral("signer"), result.signer },
        { QStringLiteral("signedAt"),
            result.signedAt.isValid() ? result.signedAt.toString(Qt::ISODate) : QString() },
        { QStringLiteral("mode"), result.mode },
    };
}

// Missing keys give defaults, so the two-key answer of an early failure reads well: an absent "ok"
// counts as failure, the hash is empty and the time invalid. The size must be a string; a JSON
// number there would read as 0.
SignatureResult resultFromJson(const QJsonObject &object)
{
    SignatureResult result;
    result.ok = object.value(QStringLiteral("ok")).toBool();
    result.error = object.value(QStringLiteral("error")).toString();
    result.outputPath = object.value(QStringLiteral("outputPath")).toString();
    result.outputSize = object.value(QStringLiteral("outputSize")).toString().toLongLong();
    result.documentSha256
        = QByteArray::fromHex(object.value(QStringLiteral("documentSha256")).toString().toLatin1());
    result.signer = object.value(QStringLiteral("signer")).toString();
    result.signedAt
        = QDateTime::fromString(object.value(QStringLiteral("signedAt")).toString(), Qt::ISODate);
    result.mode = object.value(QStringLiteral("mode")).toInt();
    return result;
}

bool writeRequestFile(const SignatureRequest &request, const QString &path, QString *error)
{
    const QByteArray json = QJsonDocument(requestToJson(request)).toJson(QJsonDocument::Compact);
    {
        // A new request (the run's own folder holds none yet) is read by the
        // worker at once and removed after it: it is written straight, only
        // its owner may read it from the start, and it is never synced to
        // the disk. One that is there already is replaced whole, as below.
        QFile fresh(path);
        // NewOnly makes the open fail when the file exists, which leads to the replacing path
        // below. Any other failure to open goes there too and is reported from there.
        if (fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            // The flush is part of the test: write may only have filled QFile's buffer, and a full
            // disk would show up no earlier than here.
            if (fresh.write(json) == json.size() && fresh.flush())
                return true;
            // Taken before the close, which may reset it. The partial file is then removed so that
            // no worker reads half a request.
            const QString why = fresh.errorString();
            fresh.close();
            QFile::remove(path);
            if (error)
                *error = text("Не удалось подготовить параметры подписи: %1").arg(why);
            return false;
        }
    }
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = text("Не удалось подготовить параметры подписи: %1").arg(file.errorString());
        return false;
    }
    // Only its owner reads a request.
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The result needs no check here: QSaveFile remembers a failed write, and commit then returns
    // false and leaves the old file as it was.
    file.write(json);
    if (!file.commit()) {
        if (error)
            *error = text("Не удалось подготовить параметры подписи: %1").arg(file.errorString());
        return false;
    }
    return true;
}

namespace {

// Compact JSON escapes line breaks inside strings, so the answer is always one line. Stdout to a
// pipe is buffered in blocks, hence the flush: the reader gets the line at once, not when the
// process ends.
void printLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

// For failures before there is a request to sign. The answer holds just "ok" and "error", and the
// code is handed back as the exit code.
int earlyFailure(int code, const QString &message)
{
    printLine(
        QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), message } });
    return code;
}

} // namespace

// Exit codes: 0 signed, 2 no request path, 3 request unreadable, 4 not a JSON object, 5 signing
// failed. In each case one answer line is printed first, so the reader finds the reason there.
int runSignFileCli(const QStringList &args)
{
    WorkerLife::endWithParent();
    // Taken before the request is read, so that reading and parsing count against the bound as
    // well.
    const qint64 deadline = workerDeadline();
    qputenv("QORL_SIGN_WORKER", "1");
    // The program's name and the switch come first; the request path is the third argument.
    if (args.size() < 3)
        return earlyFailure(2, QStringLiteral("Usage: --qorl-sign-file <request-json>"));
    QFile file(args.at(2));
    if (!file.open(QIODevice::ReadOnly))
        return earlyFailure(
            3, text("Не удалось открыть параметры подписи: %1").arg(file.errorString()));
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return earlyFailure(4, text("Некорректные параметры подписи."));
    const SignatureResult result = signFile(requestFromJson(document.object()), deadline);
    printLine(resultToJson(result));
    return result.ok ? 0 : 5;
}

} // namespace FileSigning

// Signs in the calling process, with no request file or answer line. It blocks until done and
// keeps the worker's deadline, answer margin included.
SignatureResult SignatureService::signFile(const SignatureRequest &request)
{
    return FileSigning::signFile(request, FileSigning::workerDeadline());
}
