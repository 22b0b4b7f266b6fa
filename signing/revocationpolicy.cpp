/*
 * Reads the signing settings and turns the results of chain checks and revocation workers into
 * verdicts and texts for the user. The settings are read anew on every call, so a change takes
 * effect without a restart. Time-outs all pass through one clamping function, and the worker's own
 * deadline is derived from the time its caller waits.
 */
#include "signing/revocationpolicy.h"

#include "platform/crypto/crypto.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QStringList>

namespace RevocationPolicy {

QString mode()
{
    QSettings settings;
    const QString value
        = settings.value(QStringLiteral("signing/revocationMode"), QStringLiteral("sign"))
              .toString();
    if (value == QLatin1String("search") || value == QLatin1String("sign")
        || value == QLatin1String("never"))
        return value;
    return QStringLiteral("sign");
}

// The value is held in 64 bits until it is clamped, so a huge setting ends at the maximum instead
// of wrapping. The largest bound used here, 3600 s, is 3600000 ms and fits an int.
int clampedTimeoutMs(const QString &key, int defaultSec, int minimumSec, int maximumSec)
{
    QSettings settings;
    bool ok = false;
    qint64 seconds = settings.value(key, defaultSec).toLongLong(&ok);
    if (!ok)
        seconds = defaultSec;
    if (seconds > maximumSec)
        seconds = maximumSec;
    if (seconds < minimumSec)
        seconds = minimumSec;
    return int(seconds * 1000);
}

int revocationTimeoutMs()
{
    return clampedTimeoutMs(QStringLiteral("signing/revocationTimeoutSec"), 90, 20, 600);
}

// The shortest wait allowed is 20 s, and 20000 - 5000 is exactly 15000, so every permitted setting
// gives 15 s. Lowering that minimum would make the subtraction count.
int revocationCheckDeadlineMs()
{
    // Fetches that have not answered in 15 s will not; the margin leaves the
    // worker time to start, answer and end.
    return qMin(revocationTimeoutMs() - 5000, 15000);
}

int signTimeoutMs()
{
    return clampedTimeoutMs(QStringLiteral("signing/signTimeoutSec"), 600, 30, 3600);
}

// Fractions are cut off, not rounded: 59999 ms reads as 59 seconds and 150000 ms as 2 minutes.
// Anything below two seconds, zero included, reads as 1.
QString timeoutText(int ms)
{
    if (ms <= 1999)
        return QStringLiteral("%1 сек.").arg(1);
    if (ms <= 59999)
        return QStringLiteral("%1 сек.").arg(ms / 1000);
    return QStringLiteral("%1 мин.").arg(ms < 120000 ? 1 : ms / 60000);
}

QString successText()
{
    return QStringLiteral("ключ доступен, цепочка доверия и отзыв проверены");
}

QString notFoundText()
{
    return QStringLiteral("сертификат не найден в хранилище Windows");
}

QString chainStatusText(quint32 errorBits)
{
    if (errorBits == 0)
        return successText();
    // The order of the rows is the order of the texts in the joined message.
    static const struct {
        quint32 bit;
        const char *text;
    } kTexts[] = {
        { Crypto::Revoked, "сертификат отозван" },
        { Crypto::RevocationUnknown, "не удалось проверить отзыв на портале УЦ/CRL/OCSP" },
        { Crypto::OfflineRevocation, "портал УЦ/CRL/OCSP недоступен" },
        { Crypto::NotTimeValid, "срок действия сертификата/цепочки истёк" },
        { Crypto::PartialChain, "не построена цепочка доверия" },
        { Crypto::UntrustedRoot, "корневой сертификат не доверенный" },
        { Crypto::NotSignatureValid, "подпись сертификата/цепочки некорректна" },
        { Crypto::NotValidForUsage, "сертификат не предназначен для подписи" },
    };
    QStringList parts;
    for (const auto &entry : kTexts) {
        if (errorBits & entry.bit)
            parts.append(QString::fromUtf8(entry.text));
    }
    // Reached only when no bit is known; unknown bits that come along with known ones are not
    // shown.
    if (parts.isEmpty())
        return QStringLiteral("ошибка проверки цепочки 0x%1")
            .arg(errorBits, 8, 16, QLatin1Char('0'));
    return parts.join(QStringLiteral("; "));
}

// The checks follow the life of the process, since the output and exit code mean something only
// after a start and a normal end in time. `passed` stays false on every path but the JSON answer.
WorkerVerdict judgeWorker(const WorkerRun &run, int timeoutMs)
{
    WorkerVerdict verdict;
    if (!run.started) {
        verdict.status = QStringLiteral("не удалось запустить изолированную проверку отзыва");
        return verdict;
    }
    if (!run.finishedInTime) {
        verdict.status
            = QStringLiteral("проверка отзыва не ответила за %1").arg(timeoutText(timeoutMs));
        return verdict;
    }
    if (run.crashed) {
        verdict.status = QStringLiteral("криптопровайдер аварийно завершил проверку отзыва");
        return verdict;
    }
    const QByteArray out = run.standardOutput.trimmed();
    const QJsonDocument document = QJsonDocument::fromJson(out);
    if (document.isObject()) {
        const QJsonObject object = document.object();
        verdict.status = object.value(QStringLiteral("status")).toVariant().toString();
        // Both signs are needed: a worker that says "ok" but ends with another exit code has not
        // passed.
        verdict.passed = object.value(QStringLiteral("ok")).toBool() && run.exitCode == 0;
        return verdict;
    }
    // Without a JSON object the best text at hand is shown: the error output, then the plain
    // output, then a fixed sentence.
    verdict.status = QString::fromUtf8(run.standardError.trimmed());
    if (verdict.status.isEmpty())
        verdict.status = QString::fromUtf8(out);
    if (verdict.status.isEmpty())
        verdict.status = QStringLiteral("изолированная проверка вернула некорректный ответ");
    return verdict;
}

} // namespace RevocationPolicy
