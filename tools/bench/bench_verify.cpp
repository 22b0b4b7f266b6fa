// Signature inspection beside the peers doing the same integrity check, each
// a whole process started afresh, its wall time and peak memory taken from
// wait4:
//   - the full check of a PDF signed by `pdfsig -add-signature` (1, 100 and
//     400 MB) beside `pdfsig -nocert`;
//   - a detached DER signature (1 and 100 MB) beside
//     `openssl cms -verify -binary -noverify`;
//   - the unchanged answer (the fingerprint of the last check given back)
//     beside `pdfsig -v`, both a bare process start;
//   - polling: the CPU time of the window (offscreen) and of its workers
//     while one signed document stays open, beside a loop running
//     `pdfsig -nocert` on it every 3 s for as long.
// Files are made in a temporary folder at run time.
// Usage: qorl-bench-verify [rounds=3] [poll seconds=60]

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char **environ;

#ifndef QORL_SOURCE_DIR
#define QORL_SOURCE_DIR "."
#endif

namespace {

struct Usage {
    bool ok = false;
    double wall = 0; // s
    double cpu = 0; // s, user + system
    long peakKb = 0;
};

// One run of a program, its output thrown away.
Usage runChild(const QString &program, const QStringList &args)
{
    Usage usage;
    QList<QByteArray> storage { QFile::encodeName(program) };
    for (const QString &arg : args)
        storage << QFile::encodeName(arg);
    std::vector<char *> argv;
    for (QByteArray &item : storage)
        argv.push_back(item.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    QElapsedTimer timer;
    timer.start();
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0)
        return usage;
    int status = 0;
    rusage ru {};
    while (wait4(pid, &status, 0, &ru) < 0 && errno == EINTR) {
    }
    usage.wall = timer.nsecsElapsed() / 1e9;
    usage.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec / 1e6 + ru.ru_stime.tv_sec
        + ru.ru_stime.tv_usec / 1e6;
    usage.peakKb = ru.ru_maxrss;
    usage.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return usage;
}

bool runQuiet(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "%s %s failed: %s\n", qPrintable(program), qPrintable(args.join(' ')),
            p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

// A one-page PDF of about `megabytes` MB (an incompressible stream), written
// piece by piece so a large one does not sit in memory here.
bool writePdf(const QString &path, int megabytes)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    const qint64 length = qint64(megabytes) * 1024 * 1024;
    const QList<QByteArray> heads { "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] /Resources << /XObject << /D 4 0 R "
        ">> >> >>" };
    QByteArray out = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    QList<qint64> offsets;
    for (int i = 0; i < heads.size(); ++i) {
        offsets << out.size();
        out += QByteArray::number(i + 1) + " 0 obj\n" + heads.at(i) + "\nendobj\n";
    }
    offsets << out.size();
    out += "4 0 obj\n<< /Type /XObject /Subtype /Form /BBox [0 0 1 1] /Length "
        + QByteArray::number(length) + " >>\nstream\n";
    qint64 written = out.size();
    if (file.write(out) != out.size())
        return false;
    QRandomGenerator generator(42);
    QByteArray chunk(4 * 1024 * 1024, Qt::Uninitialized);
    for (qint64 left = length; left > 0;) {
        generator.fillRange(reinterpret_cast<quint32 *>(chunk.data()), chunk.size() / 4);
        const qint64 n = std::min<qint64>(left, chunk.size());
        if (file.write(chunk.constData(), n) != n)
            return false;
        left -= n;
        written += n;
    }
    out = "\nendstream\nendobj\n";
    offsets << written + out.size();
    out += "5 0 obj\n<< /Title (Bench) >>\nendobj\n";
    const qint64 xref = written + out.size();
    out += "xref\n0 6\n0000000000 65535 f \n";
    for (const qint64 offset : offsets)
        out += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    out += "trailer\n<< /Size 6 /Root 1 0 R /Info 5 0 R >>\nstartxref\n"
        + QByteArray::number(xref) + "\n%%EOF\n";
    return file.write(out) == out.size();
}

double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

struct Contender {
    Contender(const QString &n, const QString &p, const QStringList &a)
        : name(n)
        , program(p)
        , args(a)
    {
    }
    QString name;
    QString program;
    QStringList args;
    std::vector<double> wall;
    long peakKb = 0;
    bool failed = false;
};

// Every contender once per round, the order turned each round.
void runRounds(std::vector<Contender> &contenders, int rounds)
{
    for (int r = 0; r < rounds; ++r) {
        for (size_t k = 0; k < contenders.size(); ++k) {
            Contender &c = contenders[(k + size_t(r)) % contenders.size()];
            if (c.failed)
                continue;
            const Usage u = runChild(c.program, c.args);
            if (!u.ok) {
                c.failed = true;
                continue;
            }
            c.wall.push_back(u.wall);
            c.peakKb = std::max(c.peakKb, u.peakKb);
        }
    }
}

// Ours first; the peer's line gives ours/peer (below 1: we are faster).
void printRounds(const char *title, const std::vector<Contender> &contenders, qint64 fileBytes)
{
    std::printf("%s\n", title);
    const double ours = contenders.front().failed ? -1 : median(contenders.front().wall);
    for (const Contender &c : contenders) {
        if (c.failed || c.wall.empty()) {
            std::printf("  %-8s failed or not available\n", qPrintable(c.name));
            continue;
        }
        const double m = median(c.wall);
        std::printf("  %-8s median %8.3f s  peak %8.1f MB", qPrintable(c.name), m,
            c.peakKb / 1024.0);
        if (fileBytes > 0)
            std::printf(" (%.2f× file)", c.peakKb * 1024.0 / double(fileBytes));
        if (&c != &contenders.front() && ours > 0)
            std::printf("   ours/peer %.2f", ours / m);
        std::printf("\n");
    }
}

// CPU seconds of a process (children false) or of its children it has
// reaped (true).
double processCpu(qint64 pid, bool children)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    // After the name: state is field 3, utime 14 … cstime 17.
    if (fields.size() < 15)
        return -1;
    const double ticks = double(sysconf(_SC_CLK_TCK));
    double sum = 0;
    for (int i = children ? 13 : 11; i <= (children ? 14 : 12); ++i)
        sum += fields.at(i).toDouble();
    return sum / ticks;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    const int pollSeconds = argc > 2 ? std::max(6, atoi(argv[2])) : 60;
    const QString self = QCoreApplication::applicationDirPath() + QStringLiteral("/qorl-quillop");
    // The worker program the window starts its inspections from (a full
    // check goes on in the worker program with the PDF engine).
    const QString worker = QCoreApplication::applicationDirPath() + QStringLiteral("/qorl-signworker");
    if (!QFileInfo(self).isExecutable() || !QFileInfo(worker).isExecutable()) {
        std::fprintf(stderr, "qorl-quillop or qorl-signworker not found beside this program\n");
        return 1;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // The program and its workers keep their settings in here.
    qputenv("HOME", QFile::encodeName(dir.filePath(QStringLiteral("home"))));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home/config"))));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home/cache"))));
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("home/data"))));
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QDir().mkpath(dir.filePath(QStringLiteral("home/config")));

    // A signer in an NSS database (and as PEM for openssl), made by the tests' script.
    const QString keys = dir.filePath(QStringLiteral("keys"));
    if (!runQuiet(QStringLiteral("python3"),
            { QStringLiteral(QORL_SOURCE_DIR "/tests/signing/signedfiles.py"), keys }))
        return 1;
    const auto key = [&keys](const char *name) { return keys + QLatin1Char('/') + QLatin1String(name); };
    std::printf("qorl-bench-verify: %d rounds, medians of wall time; peak = largest resident "
                "set of one run\n\n",
        rounds);

    QString pollFile;
    for (const int megabytes : { 1, 100, 400 }) {
        const QString plain = dir.filePath(QStringLiteral("plain%1.pdf").arg(megabytes));
        const QString signedPdf = dir.filePath(QStringLiteral("signed%1.pdf").arg(megabytes));
        if (!writePdf(plain, megabytes)
            || !runQuiet(QStringLiteral("pdfsig"),
                { QStringLiteral("-nssdir"), QStringLiteral("sql:") + key("nss"),
                    QStringLiteral("-nick"), QStringLiteral("signer"),
                    QStringLiteral("-add-signature"), QStringLiteral("-new-signature-field-name"),
                    QStringLiteral("Bench"), plain, signedPdf }))
            return 1;
        if (megabytes == 1)
            pollFile = signedPdf;
        const qint64 bytes = QFileInfo(signedPdf).size();
        // Sanity: both sides agree that it holds.
        QByteArray answer;
        runQuiet(worker, { QStringLiteral("--qorl-inspect-signature"), signedPdf }, &answer);
        const QJsonObject result = QJsonDocument::fromJson(answer.trimmed().split('\n').last()).object();
        const QJsonArray entries = result.value(QStringLiteral("report")).toObject()
                                       .value(QStringLiteral("entries")).toArray();
        if (entries.size() != 1 || entries.at(0).toObject().value(QStringLiteral("state")).toInt(-1) != 0)
            std::printf("  (warning: our verdict is not state 0: %s)\n", answer.constData());

        std::vector<Contender> full {
            { QStringLiteral("qorl"), worker, { QStringLiteral("--qorl-inspect-signature"), signedPdf } },
            { QStringLiteral("pdfsig"), QStringLiteral("pdfsig"), { QStringLiteral("-nocert"), signedPdf } },
        };
        runRounds(full, rounds);
        const QByteArray title = QStringLiteral("Full check, embedded signature, %1 MB (%2 bytes)")
                                     .arg(megabytes).arg(bytes).toUtf8();
        printRounds(title.constData(), full, bytes);

        if (megabytes == 400) {
            QFile::remove(plain);
            QFile::remove(signedPdf);
            continue;
        }
        // The detached signature of the unsigned file, beside it as name.pdf.sig.
        const QString sig = plain + QStringLiteral(".sig");
        if (!runQuiet(QStringLiteral("openssl"),
                { QStringLiteral("cms"), QStringLiteral("-sign"), QStringLiteral("-binary"),
                    QStringLiteral("-in"), plain, QStringLiteral("-signer"), key("signer.pem"),
                    QStringLiteral("-inkey"), key("signer.key"), QStringLiteral("-outform"),
                    QStringLiteral("DER"), QStringLiteral("-out"), sig }))
            return 1;
        std::vector<Contender> detached {
            { QStringLiteral("qorl"), worker, { QStringLiteral("--qorl-inspect-signature"), plain } },
            { QStringLiteral("openssl"), QStringLiteral("openssl"),
                { QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                    QStringLiteral("-noverify"), QStringLiteral("-inform"), QStringLiteral("DER"),
                    QStringLiteral("-in"), sig, QStringLiteral("-content"), plain,
                    QStringLiteral("-out"), QStringLiteral("/dev/null") } },
        };
        runRounds(detached, rounds);
        const QByteArray detachedTitle
            = QStringLiteral("Full check, detached DER signature of a %1 MB PDF (the PDF opened too)")
                  .arg(megabytes).toUtf8();
        printRounds(detachedTitle.constData(), detached, QFileInfo(plain).size());
        QFile::remove(sig);
    }

    // The unchanged answer: the fingerprint of a finished check given back.
    {
        QByteArray answer;
        runQuiet(worker, { QStringLiteral("--qorl-inspect-signature"), pollFile }, &answer);
        const QString fingerprint = QJsonDocument::fromJson(answer.trimmed().split('\n').last())
                                        .object().value(QStringLiteral("fingerprint")).toString();
        std::vector<Contender> unchanged {
            { QStringLiteral("qorl"), worker,
                { QStringLiteral("--qorl-inspect-signature"), pollFile, fingerprint } },
            { QStringLiteral("pdfsig"), QStringLiteral("pdfsig"), { QStringLiteral("-v") } },
        };
        runRounds(unchanged, std::max(rounds, 10));
        printRounds("Unchanged answer (1 MB signed PDF) beside a bare pdfsig -v", unchanged, 0);
    }

    // Polling: the window with the signed document open, measured after it has
    // settled, beside pdfsig -nocert on the same file every 3 s.
    {
        std::printf("Polling over %d s, one 1 MB signed PDF\n", pollSeconds);
        QProcess window;
        window.setProgram(self);
        window.setArguments({ pollFile });
        window.setStandardOutputFile(QProcess::nullDevice());
        window.setStandardErrorFile(QProcess::nullDevice());
        window.start();
        if (!window.waitForStarted()) {
            std::printf("  qorl     could not start the window\n");
            return 1;
        }
        const qint64 pid = window.processId();
        QThread::sleep(8); // opening, first paint, the first full check
        const double before = processCpu(pid, false);
        const double workersBefore = processCpu(pid, true);
        QElapsedTimer timer;
        timer.start();
        QThread::msleep(qint64(pollSeconds) * 1000);
        const double windowCpu = processCpu(pid, false) - before;
        const double workersCpu = processCpu(pid, true) - workersBefore;
        const double total = windowCpu + workersCpu;
        const double seconds = timer.elapsed() / 1000.0;
        window.terminate();
        if (!window.waitForFinished(10000)) {
            window.kill();
            window.waitForFinished(5000);
        }
        double loopCpu = 0;
        int loops = 0;
        timer.restart();
        while (timer.elapsed() < qint64(pollSeconds) * 1000) {
            const qint64 start = timer.elapsed();
            const Usage u = runChild(QStringLiteral("pdfsig"), { QStringLiteral("-nocert"), pollFile });
            loopCpu += u.cpu;
            ++loops;
            const qint64 next = start + 3000;
            if (next > timer.elapsed())
                QThread::msleep(quint64(next - timer.elapsed()));
        }
        std::printf("  qorl     window + workers %7.3f s CPU in %.1f s (%.2f%% of one core; "
                    "window %.3f s, workers %.3f s)\n",
            total, seconds, 100.0 * total / seconds, windowCpu, workersCpu);
        std::printf("  pdfsig   loop of %d runs   %7.3f s CPU in %.1f s (%.2f%% of one core)"
                    "   ours/peer %.2f\n",
            loops, loopCpu, timer.elapsed() / 1000.0, 100.0 * loopCpu / (timer.elapsed() / 1000.0),
            loopCpu > 0 ? total / loopCpu : 0.0);
    }
    return 0;
}
