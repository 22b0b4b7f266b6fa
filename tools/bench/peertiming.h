#pragma once
// Timing of a peer program for the benchmarks that run one beside us.

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace bench {

// Seconds one run of the program took (its output discarded), -1 when it is
// missing or failed.
inline double timePeer(const QString &program, const QStringList &args)
{
    if (QStandardPaths::findExecutable(program).isEmpty())
        return -1;
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return t.elapsed() / 1000.0;
}

}  // namespace bench
