#pragma once
// The signing side's policy on chains and revocation: the revocation mode,
// the time-outs, and the texts that tell the user what a check found.

#include <QByteArray>
#include <QString>

namespace RevocationPolicy {

// "signing/revocationMode": "sign", "search" or "never" exactly; anything
// else counts as "sign".
QString mode();

// An integer setting in seconds, the default when unset or not a number,
// kept within [minimum, maximum]; in milliseconds.
int clampedTimeoutMs(const QString &key, int defaultSec, int minimumSec, int maximumSec);

// How long the enumeration waits for one revocation worker.
int revocationTimeoutMs();
// How long one revocation check may take in all: below the waiting time,
// so that the worker answers "unreachable" before it is killed.
int revocationCheckDeadlineMs();
// How long signing waits for the time-stamped signature script.
int signTimeoutMs();

// "%1 сек." or "%1 мин." for a time-out.
QString timeoutText(int ms);

// The status text of a chain check: the success text for 0, the texts of
// the known bits joined by "; ", or the chain error text with the whole
// status in hexadecimal when no known bit is set.
QString chainStatusText(quint32 errorBits);

QString successText(); // "ключ доступен, цепочка доверия и отзыв проверены"
QString notFoundText(); // "сертификат не найден в хранилище Windows"

// What the enumeration makes of one revocation worker's run.
struct WorkerRun {
    bool started = false;
    bool finishedInTime = false;
    bool crashed = false;
    int exitCode = 0;
    QByteArray standardOutput;
    QByteArray standardError;
};
struct WorkerVerdict {
    bool passed = false;
    QString status;
};
WorkerVerdict judgeWorker(const WorkerRun &run, int timeoutMs);

} // namespace RevocationPolicy
