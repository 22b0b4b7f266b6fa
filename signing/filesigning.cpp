#include "signing/filesigning.h"

#include "pdf/atomicfile.h"
#include "platform/crypto/cmssigning.h"
#include "platform/crypto/crypto.h"
#include "platform/workerlife/workerlife.h"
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

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// What the worker keeps back from its bound to print its answer and end.
const qint64 kAnswerMarginMs = 1500;

qint64 remainingMs(qint64 deadlineEpochMs)
{
    return qMax<qint64>(0, deadlineEpochMs - QDateTime::currentMSecsSinceEpoch());
}

// Writes the stretches beside `path` and moves them into place once
// complete.
bool writeOutput(const QString &path, const QList<Crypto::Span> &spans, QString *error)
{
    AtomicFile file(path);
    // The data is synced before the rename; the folder is not (a signature
    // is made again in a moment, and the worker's answer waits on it).
    file.setSyncFolder(false);
    QString why;
    if (!file.open(&why)) {
        *error = why;
        return false;
    }
    for (const Crypto::Span &span : spans) {
        if (file.device()->write(span.data, span.size) != span.size) {
            *error = file.writeError();
            file.discard();
            return false;
        }
    }
    return file.commit(error);
}

Crypto::Span spanOf(const QByteArray &bytes)
{
    return { bytes.constData(), bytes.size() };
}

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

// Modes 0 to 3: the certificate checks, then the CMS (with its time stamp
// in mode 2) over the content as the feed gives it. The embedded PDF
// signature signs its byte ranges through this same path as mode 0.
SignatureResult signContent(const SignatureRequest &request, const Crypto::ContentFeed &content,
    qint64 deadlineEpochMs, QByteArray *cms, QByteArray *contentSha256,
    const Crypto::Certificate *found = nullptr)
{
    SignatureResult result;
    result.mode = request.mode;
    result.outputPath = request.outputPath;
    result.signedAt = QDateTime::currentDateTime();
    auto fail = [&result](const QString &message) {
        result.ok = false;
        result.error = message;
        return result;
    };

    Crypto::Certificate certificate;
    if (found)
        certificate = *found;
    else if (!SignatureService::findCertificateById(request.certificateId, &certificate))
        return fail(text("Не удалось найти выбранный сертификат в хранилище Windows."));
    const QString password
        = request.pkcs12Path.isEmpty() ? request.keyPassword : request.pkcs12Password;
    if (!Crypto::probePrivateKey(certificate, password))
        return fail(text("Закрытый ключ сертификата недоступен: %1").arg(Crypto::lastError()));
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!certificate.notBefore.isValid() || !certificate.notAfter.isValid()
        || now < certificate.notBefore || now > certificate.notAfter)
        return fail(text("Сертификат просрочен или ещё не начал действовать."));
    if (certificate.hasKeyUsage && !certificate.signingKeyUsage)
        return fail(text("Сертификат не предназначен для цифровой подписи."));
    if (RevocationPolicy::mode() == QLatin1String("sign")) {
        Crypto::ChainOptions options;
        options.deadlineMs = int(qMin<qint64>(remainingMs(deadlineEpochMs), INT_MAX));
        const Crypto::ChainResult chain = Crypto::checkChain(certificate, options);
        const QString status
            = chain.built ? RevocationPolicy::chainStatusText(chain.errors) : Crypto::lastError();
        if (!chain.built || chain.errors != 0)
            return fail(text("Сертификат не прошёл проверку доверия/отзыва: %1").arg(status));
    }
    result.signer = certificate.subject;

    Crypto::CmsOptions options;
    options.detached = request.mode != int(SignatureMode::AttachedCms);
    options.password = password;
    QString stampError;
    if (request.mode == int(SignatureMode::CadesT)) {
        const QString address = request.tsaUrl.trimmed();
        const int boundMs = RevocationPolicy::signTimeoutMs();
        options.timeStamp = [address, deadlineEpochMs, boundMs, &stampError](
                                const QByteArray &value, QByteArray *token, QString *error) {
            const Crypto::TimeStampResult stamp
                = Crypto::requestTimeStamp(address, value, deadlineEpochMs);
            if (stamp.failure != Crypto::TimeStampFailure::None) {
                stampError = timeStampText(stamp, address, boundMs);
                *error = stampError;
                return false;
            }
            *token = stamp.token;
            return true;
        };
    }
    QString error;
    if (!Crypto::signCms(certificate, content, options, cms, contentSha256, &error))
        return fail(
            stampError.isEmpty() ? text("Не удалось создать подпись: %1").arg(error) : stampError);
    result.ok = true;
    return result;
}

} // namespace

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
    auto fail = [&result](const QString &message) {
        result.ok = false;
        result.error = message;
        result.outputSize = 0;
        return result;
    };

    // A blank time-stamp address is refused before anything else is done.
    if (request.mode == int(SignatureMode::CadesT) && request.tsaUrl.trimmed().isEmpty())
        return fail(text("Для CAdES-T укажите адрес TSA-сервера в окне подписи."));

    QFile input(request.inputPath);
    const QFileInfo inputInfo(request.inputPath);
    if (inputInfo.isFile() && inputInfo.size() > qint64(INT_MAX))
        return fail(text("Файл слишком большой для текущего режима подписи в памяти."));
    if (!input.open(QIODevice::ReadOnly))
        return fail(text("Не удалось открыть исходный файл: %1").arg(input.errorString()));

    if (request.mode != int(SignatureMode::EmbeddedPdf)) {
        // Read in pieces straight into the signature: the file is never
        // held whole, and its hash is the digest the signature signs.
        const Crypto::ContentFeed feed = [&input](
                                             const Crypto::ContentWriter &write, QString *error) {
            QByteArray chunk(1 << 20, Qt::Uninitialized);
            qint64 total = 0;
            for (;;) {
                const qint64 n = input.read(chunk.data(), chunk.size());
                if (n < 0 || total + n > qint64(INT_MAX)) {
                    *error = n < 0
                        ? text("Не удалось открыть исходный файл: %1").arg(input.errorString())
                        : text("Файл слишком большой для текущего режима подписи в памяти.");
                    return false;
                }
                if (n == 0)
                    return true;
                total += n;
                if (!write(chunk.constData(), n))
                    return false;
            }
        };
        QByteArray cms;
        QByteArray digest;
        SignatureResult signedResult = signContent(request, feed, deadlineEpochMs, &cms, &digest);
        signedResult.documentSha256 = digest;
        if (!signedResult.ok)
            return signedResult;
        QString error;
        if (!writeOutput(request.outputPath, { spanOf(cms) }, &error)) {
            signedResult.ok = false;
            signedResult.error = text("Не удалось записать подпись: %1").arg(error);
            return signedResult;
        }
        signedResult.outputSize = QFileInfo(request.outputPath).size();
        return signedResult;
    }

    const QByteArray bytes = input.readAll();
    input.close();
    if (bytes.size() > qint64(INT_MAX))
        return fail(text("Файл слишком большой для текущего режима подписи в памяти."));
    // A refusal names the input's hash; a success the signed file's.
    auto refuse = [&](const QString &message) {
        result.documentSha256 = Crypto::sha256({ spanOf(bytes) });
        return fail(message);
    };
    if (inputInfo.suffix().compare(QLatin1String("pdf"), Qt::CaseInsensitive) != 0)
        return refuse(text("Встроенная подпись доступна только для PDF."));
    Crypto::Certificate certificate;
    QString name;
    const bool found = SignatureService::findCertificateById(request.certificateId, &certificate);
    if (found)
        name = certificate.subject;
    PdfSignatureShell shell;
    QString error;
    if (!PdfSignatureWriter::prepare(bytes, name, result.signedAt, &shell, &error))
        return refuse(error);

    SignatureRequest nested = request;
    nested.mode = int(SignatureMode::DetachedCms);
    // The byte range: everything but the bracketed digits, which lie in the
    // update. The signed file's hash runs along over the bytes before them.
    const Crypto::Span lineFeed { "\n", shell.lineFeed ? 1 : 0 };
    const qint64 a = shell.contentsOffset - 1 - shell.updateOffset();
    const qint64 c = shell.contentsOffset + shell.contentsLength + 1 - shell.updateOffset();
    const QList<Crypto::Span> before { spanOf(shell.input), lineFeed,
        { shell.update.constData(), a } };
    const Crypto::Span after { shell.update.constData() + c, shell.update.size() - c };
    Crypto::Sha256 whole;
    const Crypto::ContentFeed feed = [&](const Crypto::ContentWriter &write, QString *) {
        for (const Crypto::Span &span : before) {
            for (qint64 at = 0; at < span.size;) {
                const qint64 n = qMin<qint64>(span.size - at, 1 << 20);
                whole.add(span.data + at, n);
                if (!write(span.data + at, n))
                    return false;
                at += n;
            }
        }
        return write(after.data, after.size);
    };
    QByteArray cms;
    // The certificate was looked up for the signer's name: the signature
    // takes that one instead of reading the store again.
    const SignatureResult nestedResult
        = signContent(nested, feed, deadlineEpochMs, &cms, nullptr, found ? &certificate : nullptr);
    if (!nestedResult.ok)
        return refuse(nestedResult.error);
    result.signer = nestedResult.signer;
    if (!PdfSignatureWriter::fill(&shell, cms, &error))
        return refuse(error);
    if (!writeOutput(
            request.outputPath, { spanOf(shell.input), lineFeed, spanOf(shell.update) }, &error))
        return refuse(text("Не удалось записать PDF со встроенной подписью: %1").arg(error));
    whole.add(shell.update.constData() + a, shell.update.size() - a);
    result.ok = true;
    result.outputSize = QFileInfo(request.outputPath).size();
    result.documentSha256 = whole.result();
    return result;
}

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
    int value = 0;
    if (mode.isDouble()) {
        const double number = mode.toDouble();
        if (number == double(qint64(number)) && number >= 0 && number <= 4)
            value = int(number);
    }
    request.mode = value;
    return request;
}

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
        if (fresh.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
            if (fresh.write(json) == json.size() && fresh.flush())
                return true;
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
    file.write(json);
    if (!file.commit()) {
        if (error)
            *error = text("Не удалось подготовить параметры подписи: %1").arg(file.errorString());
        return false;
    }
    return true;
}

namespace {

void printLine(const QJsonObject &object)
{
    const QByteArray line = QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

int earlyFailure(int code, const QString &message)
{
    printLine(
        QJsonObject { { QStringLiteral("ok"), false }, { QStringLiteral("error"), message } });
    return code;
}

} // namespace

int runSignFileCli(const QStringList &args)
{
    WorkerLife::endWithParent();
    const qint64 deadline = workerDeadline();
    qputenv("QORL_SIGN_WORKER", "1");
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

SignatureResult SignatureService::signFile(const SignatureRequest &request)
{
    return FileSigning::signFile(request, FileSigning::workerDeadline());
}
