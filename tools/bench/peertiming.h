#pragma once
// Timing for the benchmarks that run a peer beside us: every contender runs
// as a whole process from the same starting point (start, open, work, exit,
// output discarded), in paired rounds whose order turns each round, and the
// medians are compared.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

namespace bench {

// Seconds one run of the program took (its output discarded), -1 when it is
// missing or failed.
inline double timePeer(const QString &program, const QStringList &args)
{
    if (QStandardPaths::findExecutable(program).isEmpty() && !QFileInfo(program).isExecutable())
        return -1;
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return -1;
    return t.elapsed() / 1000.0;
}

inline double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

// One contender: a name and the command that does the whole work.
struct Contender {
    QString name;
    QString program;
    QStringList args;
    std::vector<double> seconds;  // one per round; empty when it could not run
    std::vector<double> ratios;   // per round: this one's time / the first contender's
};

// Runs every contender once per round, the order turned each round so none
// always runs first; a contender that fails once is dropped. `timeOnce`
// times one run (seconds, negative when it failed); by default timePeer.
inline void runRounds(std::vector<Contender> &contenders, int rounds,
    const std::function<double(const Contender &)> &timeOnce = {})
{
    std::vector<bool> failed(contenders.size(), false);
    for (int r = 0; r < rounds; ++r) {
        std::vector<double> times(contenders.size(), -1);
        for (size_t k = 0; k < contenders.size(); ++k) {
            const size_t i = (k + size_t(r)) % contenders.size();
            if (!failed[i])
                times[i] = timeOnce ? timeOnce(contenders[i])
                                    : timePeer(contenders[i].program, contenders[i].args);
            failed[i] = failed[i] || times[i] < 0;
        }
        for (size_t i = 0; i < contenders.size(); ++i) {
            if (failed[i])
                continue;
            contenders[i].seconds.push_back(times[i]);
            if (!failed[0])
                contenders[i].ratios.push_back(times[i] / times[0]);
        }
    }
    for (size_t i = 0; i < contenders.size(); ++i) {
        if (failed[i]) {
            contenders[i].seconds.clear();
            contenders[i].ratios.clear();
        }
    }
}

// Prints each contender's median time and, beside the first (ours), the
// median of the paired ratios (above 1: the peer is slower than we are).
inline void printRounds(const std::vector<Contender> &contenders, int units, const char *unit)
{
    for (const Contender &c : contenders) {
        if (c.seconds.empty()) {
            std::printf("  %-10s not available\n", qPrintable(c.name));
            continue;
        }
        const double s = median(c.seconds);
        std::printf("  %-10s median %8.3f s  %9.2f %s/s", qPrintable(c.name), s,
                    s > 0 ? units / s : 0.0, unit);
        if (&c != &contenders.front() && !c.ratios.empty())
            std::printf("   peer/qorl %.2f (paired median)", median(c.ratios));
        std::printf("\n");
        std::printf("  %-10s %s %s\n", "", qPrintable(c.program), qPrintable(c.args.join(' ')));
    }
}

}  // namespace bench
