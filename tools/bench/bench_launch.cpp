// Launch to first page: each viewer is started as a whole process on a
// private X server of its own and timed until its first page is visibly
// drawn on that server's framebuffer. Ours runs with the splash pauses off
// and with the default pauses; the peers are whichever of mupdf, qpdfview,
// zathura, okular and evince are installed. Also gives each one's resident
// memory (its whole process tree) at the moment the page appeared.
//
// How "visibly drawn" is judged: the X server keeps its screen in a
// memory-mapped file (Xvfb -fbdir), polled every millisecond. After the
// screen has settled (nothing changed for a while), the dark pixels of the
// settled screen are the page's ink plus the window's own lettering. The
// first page counts as drawn at the first moment that 90 % of those dark
// pixels were on screen: window chrome drawn before the page, a splash, or
// an empty page frame all stay far below that.
//
// Usage: qorl-bench-launch [--rounds N] [--ours PATH] [--baseline PATH] [--only a,b] FILE.pdf …
// "qt-floor" is the toolkit's own floor (launch_floor.cpp): a Qt widgets
// window that shows page 1 drawn by our PDF library and nothing else;
// "qt-window" the same page in a bare raster window without widgets.
// --baseline adds another build of ours ("qorl-base", splash pauses off) to
// the same rounds, for before-and-after figures on a loaded machine.
// QORL_BENCH_DEBUG=1 prints every run's frames (time, dark pixels of the
// settled screen present) on standard error.

#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kScreenW = 1280;
constexpr int kScreenH = 1024;
constexpr qint64 kSettleMs = 2000; // no change this long: the screen has settled
constexpr qint64 kGiveUpMs = 20000;
constexpr double kInkShare = 0.90;

pid_t spawn(const QStringList &command, const QMap<QString, QString> &env, int keepFd = -1)
{
    std::vector<QByteArray> storage;
    for (const QString &part : command)
        storage.push_back(part.toLocal8Bit());
    std::vector<char *> argv;
    for (QByteArray &s : storage)
        argv.push_back(s.data());
    argv.push_back(nullptr);
    std::vector<QByteArray> envStorage;
    for (auto it = env.begin(); it != env.end(); ++it)
        envStorage.push_back((it.key() + QLatin1Char('=') + it.value()).toLocal8Bit());
    std::vector<char *> envp;
    for (QByteArray &s : envStorage)
        envp.push_back(s.data());
    envp.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        // Its own process group, so the whole tree is ended together.
        setpgid(0, 0);
        const int devnull = open("/dev/null", O_RDWR);
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
        for (int fd = 3; fd < 1024; ++fd) {
            if (fd != keepFd)
                close(fd);
        }
        execvpe(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    if (pid > 0)
        setpgid(pid, pid);
    return pid;
}

void endGroup(pid_t pid)
{
    if (pid <= 0)
        return;
    kill(-pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            kill(-pid, SIGKILL); // leftovers of the group
            return;
        }
        usleep(10000);
    }
    kill(-pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Resident memory of the process and all its descendants, in KiB.
qint64 treeRssKiB(pid_t root)
{
    std::map<pid_t, pid_t> parent;
    std::map<pid_t, qint64> rss;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString &e : entries) {
        bool ok = false;
        const pid_t pid = pid_t(e.toInt(&ok));
        if (!ok)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        const QList<QByteArray> lines = status.readAll().split('\n');
        for (const QByteArray &line : lines) {
            if (line.startsWith("PPid:"))
                parent[pid] = pid_t(line.mid(5).trimmed().toInt());
            else if (line.startsWith("VmRSS:"))
                rss[pid] = line.mid(6).trimmed().split(' ').value(0).toLongLong();
        }
    }
    qint64 total = 0;
    for (const auto &[pid, kib] : rss) {
        for (pid_t p = pid; p > 1; p = parent.count(p) ? parent[p] : 0) {
            if (p == root) {
                total += kib;
                break;
            }
        }
    }
    return total;
}

// The screen file Xvfb writes with -fbdir: an XWD header, a colour map and
// then the pixels, 32 bits each.
struct Framebuffer {
    const uchar *pixels = nullptr;
    int bytesPerLine = 0;
    void *map = nullptr;
    size_t size = 0;

    bool open(const QString &path)
    {
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        if (fd < 0)
            return false;
        struct stat st {};
        fstat(fd, &st);
        size = size_t(st.st_size);
        map = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        if (map == MAP_FAILED) {
            map = nullptr;
            return false;
        }
        const auto *h = static_cast<const uchar *>(map);
        auto field = [h](int i, bool big) {
            const uchar *p = h + 4 * i;
            return big ? quint32(p[0]) << 24 | quint32(p[1]) << 16 | quint32(p[2]) << 8 | p[3]
                       : quint32(p[3]) << 24 | quint32(p[2]) << 16 | quint32(p[1]) << 8 | p[0];
        };
        const bool big = field(1, true) == 7; // XWD file version
        const quint32 headerSize = field(0, big);
        bytesPerLine = int(field(12, big));
        const quint32 colours = field(19, big);
        if (field(11, big) != 32 || bytesPerLine < kScreenW * 4)
            return false;
        pixels = h + headerSize + colours * 12;
        return pixels + size_t(bytesPerLine) * kScreenH <= h + size;
    }
    ~Framebuffer()
    {
        if (map)
            munmap(map, size);
    }
};

// One bit per pixel: dark (luma below a half) or not.
using DarkMask = std::vector<quint64>;

DarkMask darkMask(const Framebuffer &fb)
{
    DarkMask mask(size_t(kScreenW) * kScreenH / 64, 0);
    for (int y = 0; y < kScreenH; ++y) {
        const uchar *row = fb.pixels + size_t(y) * size_t(fb.bytesPerLine);
        for (int x = 0; x < kScreenW; ++x) {
            const uchar *p = row + 4 * x; // B, G, R, unused
            const int luma = (p[2] * 299 + p[1] * 587 + p[0] * 114) / 1000;
            if (luma < 128) {
                const size_t i = size_t(y) * kScreenW + size_t(x);
                mask[i / 64] |= quint64(1) << (i % 64);
            }
        }
    }
    return mask;
}

struct Frame {
    qint64 ms;
    DarkMask dark;
    qint64 rssKiB;
};

struct Run {
    double firstPageMs = -1;
    double rssMiB = -1;
};

// The root window of the server is black (-br): every pixel dark. Only the
// viewer's windows make pixels light, so a frame's dark pixels that are not
// inside any light area are background, not ink. Keeping only the dark
// pixels with a light pixel nearby on both sides in the same row drops the
// background and wide dark panels alike.
void dropBackground(DarkMask &mask)
{
    DarkMask out(mask.size(), 0);
    auto dark = [&mask](size_t i) { return (mask[i / 64] >> (i % 64)) & 1; };
    for (int y = 0; y < kScreenH; ++y) {
        int lastLight = -100000;
        std::vector<int> nextLight(size_t(kScreenW) + 1, 100000);
        for (int x = kScreenW - 1; x >= 0; --x) {
            const size_t i = size_t(y) * kScreenW + size_t(x);
            nextLight[size_t(x)] = dark(i) ? nextLight[size_t(x) + 1] : x;
        }
        for (int x = 0; x < kScreenW; ++x) {
            const size_t i = size_t(y) * kScreenW + size_t(x);
            if (!dark(i)) {
                lastLight = x;
                continue;
            }
            if (x - lastLight <= 24 && nextLight[size_t(x)] - x <= 24)
                out[i / 64] |= quint64(1) << (i % 64);
        }
    }
    mask.swap(out);
}

qint64 countBits(const DarkMask &m)
{
    qint64 n = 0;
    for (quint64 w : m)
        n += __builtin_popcountll(w);
    return n;
}

qint64 countCommon(const DarkMask &a, const DarkMask &b)
{
    qint64 n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        n += __builtin_popcountll(a[i] & b[i]);
    return n;
}

struct Viewer {
    Viewer(QString n, QStringList c, QMap<QString, QString> e = {})
        : name(std::move(n))
        , command(std::move(c))
        , extraEnv(std::move(e))
    {
    }
    QString name;
    QStringList command; // the file is appended
    QMap<QString, QString> extraEnv;
    QString home; // a private HOME kept for all of this viewer's runs
    std::vector<double> ms;
    std::vector<double> rssMiB;
    bool failed = false;
};

Run launchOnce(const Viewer &viewer, const QString &file)
{
    Run result;
    QTemporaryDir fbdir;
    QMap<QString, QString> baseEnv;
    baseEnv[QStringLiteral("PATH")] = qEnvironmentVariable("PATH");
    // The server picks a free display itself and writes its number here.
    int fds[2];
    if (pipe(fds) != 0)
        return result;
    const pid_t xvfb = spawn({ QStringLiteral("Xvfb"), QStringLiteral("-displayfd"),
                                 QString::number(fds[1]), QStringLiteral("-screen"),
                                 QStringLiteral("0"),
                                 QStringLiteral("%1x%2x24").arg(kScreenW).arg(kScreenH),
                                 QStringLiteral("-fbdir"), fbdir.path(), QStringLiteral("-nolisten"),
                                 QStringLiteral("tcp"), QStringLiteral("-br"), QStringLiteral("-noreset") },
        baseEnv, fds[1]);
    close(fds[1]);
    QByteArray number;
    char c = 0;
    while (read(fds[0], &c, 1) == 1 && c != '\n')
        number += c;
    close(fds[0]);
    const QString displayName = QStringLiteral(":") + QString::fromLatin1(number);
    Framebuffer fb;
    if (number.isEmpty() || !fb.open(fbdir.filePath(QStringLiteral("Xvfb_screen0")))) {
        std::fprintf(stderr, "no X server\n");
        endGroup(xvfb);
        return result;
    }

    // No session bus: the viewers meet the machine as a plain X session
    // without one, where anything that starts a bus pays for it.
    QMap<QString, QString> env = baseEnv;
    env[QStringLiteral("DISPLAY")] = displayName;
    env[QStringLiteral("HOME")] = viewer.home;
    env[QStringLiteral("XDG_CONFIG_HOME")] = viewer.home + QStringLiteral("/.config");
    env[QStringLiteral("XDG_CACHE_HOME")] = viewer.home + QStringLiteral("/.cache");
    env[QStringLiteral("XDG_DATA_HOME")] = viewer.home + QStringLiteral("/.local/share");
    env[QStringLiteral("XDG_RUNTIME_DIR")] = viewer.home + QStringLiteral("/run");
    env[QStringLiteral("LANG")] = QStringLiteral("C.UTF-8");
    for (auto it = viewer.extraEnv.begin(); it != viewer.extraEnv.end(); ++it)
        env[it.key()] = it.value();
    QDir().mkpath(viewer.home + QStringLiteral("/run"));
    QFile::setPermissions(viewer.home + QStringLiteral("/run"),
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);

    std::vector<Frame> frames;
    std::vector<uchar> last(size_t(fb.bytesPerLine) * kScreenH);
    std::memcpy(last.data(), fb.pixels, last.size());

    QElapsedTimer clock;
    clock.start();
    const pid_t viewerPid = spawn(viewer.command + QStringList { file }, env);
    qint64 lastChange = 0;
    while (clock.elapsed() < kGiveUpMs) {
        QThread::usleep(1000);
        if (std::memcmp(last.data(), fb.pixels, last.size()) != 0) {
            const qint64 now = clock.elapsed();
            std::memcpy(last.data(), fb.pixels, last.size());
            frames.push_back({ now, darkMask(fb), treeRssKiB(viewerPid) });
            lastChange = now;
        } else if (!frames.empty() && clock.elapsed() - lastChange > kSettleMs) {
            break;
        }
        if (waitpid(viewerPid, nullptr, WNOHANG) == viewerPid)
            break; // it ended on its own: a failure
    }
    const bool alive = kill(viewerPid, 0) == 0;
    endGroup(viewerPid);
    endGroup(xvfb);
    const bool debug = qEnvironmentVariableIsSet("QORL_BENCH_DEBUG");
    if (debug)
        std::fprintf(stderr, "%s: alive %d, %zu frames\n", qPrintable(viewer.name), alive,
            frames.size());
    if (!alive || frames.empty())
        return result;

    for (Frame &f : frames)
        dropBackground(f.dark);
    const DarkMask &settled = frames.back().dark;
    const qint64 ink = countBits(settled);
    if (debug) {
        for (const Frame &f : frames)
            std::fprintf(stderr, "  %5lld ms: %lld of %lld\n", f.ms, countCommon(f.dark, settled), ink);
    }
    if (ink == 0)
        return result;
    for (const Frame &f : frames) {
        if (double(countCommon(f.dark, settled)) >= kInkShare * double(ink)) {
            result.firstPageMs = double(f.ms);
            result.rssMiB = double(f.rssKiB) / 1024.0;
            break;
        }
    }
    return result;
}

QString findOurs(const QString &given)
{
    if (!given.isEmpty())
        return given;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorl-quillop"));
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    int rounds = 7;
    QString ours;
    QString baseline;
    QStringList only;
    QStringList files;
    for (int i = 0; i < args.size(); ++i) {
        if (args[i] == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = qMax(1, args[++i].toInt());
        else if (args[i] == QLatin1String("--ours") && i + 1 < args.size())
            ours = args[++i];
        else if (args[i] == QLatin1String("--baseline") && i + 1 < args.size())
            baseline = QFileInfo(args[++i]).absoluteFilePath();
        else if (args[i] == QLatin1String("--only") && i + 1 < args.size())
            only = args[++i].split(QLatin1Char(','));
        else
            files << QFileInfo(args[i]).absoluteFilePath();
    }
    if (files.isEmpty()) {
        std::fprintf(stderr,
            "usage: qorl-bench-launch [--rounds N] [--ours PATH] [--baseline PATH] [--only a,b] "
            "FILE.pdf …\n");
        return 2;
    }
    if (QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty()) {
        std::fprintf(stderr, "Xvfb is not installed\n");
        return 2;
    }

    QTemporaryDir homes;
    const QString program = findOurs(ours);
    std::vector<Viewer> viewers;
    viewers.push_back({ QStringLiteral("qorl"), { program },
        { { QStringLiteral("QORL_PRELOADER_STEP_MS"), QStringLiteral("0") },
            { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } });
    viewers.push_back({ QStringLiteral("qorl+splash"), { program },
        { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } });
    if (!baseline.isEmpty()) {
        viewers.push_back({ QStringLiteral("qorl-base"), { baseline },
            { { QStringLiteral("QORL_PRELOADER_STEP_MS"), QStringLiteral("0") },
                { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } });
        viewers.push_back({ QStringLiteral("qorl-base+splash"), { baseline },
            { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } });
    }
    // What the toolkit alone costs: a widgets window that shows page 1 and
    // nothing else (launch_floor.cpp), built beside this benchmark.
    const QString floor
        = QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorl-bench-launch-floor"));
    if (QFileInfo(floor).isExecutable()) {
        viewers.push_back({ QStringLiteral("qt-floor"), { floor },
            { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } });
        // Less still: no widgets, one window painting the page's picture.
        viewers.push_back({ QStringLiteral("qt-window"), { floor, QStringLiteral("--window") },
            { { QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb") } } });
    }
    struct Peer {
        const char *name;
        QStringList command;
    };
    const Peer peers[] = {
        { "mupdf", { QStringLiteral("mupdf") } },
        { "qpdfview", { QStringLiteral("qpdfview") } },
        { "zathura", { QStringLiteral("zathura") } },
        { "okular", { QStringLiteral("okular") } },
        { "evince", { QStringLiteral("evince") } },
    };
    for (const Peer &p : peers) {
        if (!QStandardPaths::findExecutable(p.command.first()).isEmpty())
            viewers.emplace_back(QLatin1String(p.name), p.command);
        else
            std::printf("  %-12s not installed\n", p.name);
    }
    if (!only.isEmpty()) {
        viewers.erase(std::remove_if(viewers.begin(), viewers.end(),
                          [&](const Viewer &v) { return !only.contains(v.name); }),
            viewers.end());
    }
    for (size_t i = 0; i < viewers.size(); ++i) {
        viewers[i].home = homes.filePath(QStringLiteral("home%1").arg(i));
        QDir().mkpath(viewers[i].home);
    }

    for (const QString &file : files) {
        std::printf("%s (first page visibly drawn, medians of %d, whole process)\n",
            qPrintable(QFileInfo(file).fileName()), rounds);
        std::fflush(stdout);
        for (Viewer &v : viewers) {
            v.ms.clear();
            v.rssMiB.clear();
            v.failed = false;
            // One unmeasured start warms the page cache and the viewer's
            // own first-start files.
            launchOnce(v, file);
        }
        for (int r = 0; r < rounds; ++r) {
            for (size_t k = 0; k < viewers.size(); ++k) {
                Viewer &v = viewers[(k + size_t(r)) % viewers.size()];
                if (v.failed)
                    continue;
                const Run run = launchOnce(v, file);
                if (run.firstPageMs < 0) {
                    v.failed = true;
                    continue;
                }
                v.ms.push_back(run.firstPageMs);
                v.rssMiB.push_back(run.rssMiB);
            }
        }
        const double base = viewers.empty() || viewers.front().failed
            ? -1
            : bench::median(viewers.front().ms);
        double qpdfviewRss = -1;
        for (const Viewer &v : viewers) {
            if (v.name == QLatin1String("qpdfview") && !v.failed)
                qpdfviewRss = bench::median(v.rssMiB);
        }
        for (const Viewer &v : viewers) {
            if (v.failed) {
                std::printf("  %-12s did not show its first page\n", qPrintable(v.name));
                continue;
            }
            const double ms = bench::median(v.ms);
            const double rss = bench::median(v.rssMiB);
            std::printf("  %-12s %7.0f ms  qorl/this %5.2f  rss %6.1f MiB", qPrintable(v.name), ms,
                base > 0 ? base / ms : 0.0, rss);
            if (qpdfviewRss > 0)
                std::printf("  rss/qpdfview %4.2f", rss / qpdfviewRss);
            std::printf("\n");
        }
        std::fflush(stdout);
    }
    return 0;
}
