// Scanning: a scan of SANE's test device at 300 dpi over the largest area it
// offers (200 x 200 mm), whole processes, the scan probe beside scanimage
// with the same options (and the whole probe for comparison); all ten clean-up filters on a 600-dpi A4 colour page in
// this process (one core) beside unpaper and ImageMagick's
// -despeckle -deskew 40% -normalize on the same picture (whole processes,
// their decoding and encoding included, ImageMagick on one thread); and the CPU the scan panel's live
// picture takes over a span with a recorded camera at 30 frames a second.
// Usage: qorl-bench-scan [rounds] [live-seconds] [scan|filters|live]

#include "platform/camera/camera.h"
#include "scan/devicebackend.h"
#include "scan/postprocess.h"
#include "scan/scantab.h"
#include "tools/bench/peertiming.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <QTransform>
#include <cstdio>
#include <map>
#include <sys/resource.h>

namespace {

bool writeSaneConfig(const QString &dir)
{
    QFile dll(dir + QStringLiteral("/dll.conf"));
    QFile base(QStringLiteral("/etc/sane.d/test.conf"));
    if (!dll.open(QIODevice::WriteOnly) || !base.open(QIODevice::ReadOnly))
        return false;
    dll.write("test\n");
    const QByteArray conf = base.readAll() + "\ntest-picture \"Color pattern\"\nbr_x 200.0\nbr_y 200.0\n";
    QFile out(dir + QStringLiteral("/test.conf"));
    return out.open(QIODevice::WriteOnly) && out.write(conf) == conf.size();
}

// A 600-dpi A4 colour page of text-like rows, turned by 1.5 degrees, with specks.
QImage scannedPage()
{
    QImage page(4960, 7016, QImage::Format_RGB32);
    page.fill(qRgb(236, 232, 222));
    QPainter p(&page);
    for (int y = 600; y < 6400; y += 110)
        for (int x = 500; x < 4400; x += 260)
            p.fillRect(x, y, 200, 46, QColor(40, 40, 60));
    p.end();
    QImage turned = page.transformed(QTransform().rotate(1.5), Qt::SmoothTransformation)
                        .convertToFormat(QImage::Format_RGB32);
    for (int i = 0; i < 20000; ++i)
        turned.setPixel((i * 7919) % turned.width(), (i * 104729) % turned.height(), qRgb(0, 0, 0));
    return turned;
}

// Paired rounds as bench::runRounds runs them, each run timed here: SANE's
// test back-end at times never returns from sane_exit (in any front end,
// scanimage too), so a run that has not ended after half a minute is killed
// and run again, up to three times. Counts the killed runs by contender.
// The outputs of earlier runs are removed before each run (not timed): each
// tool writes a new file, never pays for emptying an earlier one.
std::map<QString, int> runScanRounds(std::vector<bench::Contender> &contenders, int rounds, const QStringList &outputs)
{
    std::map<QString, int> hung;
    bench::runRounds(contenders, rounds, [&hung, &outputs](const bench::Contender &c) {
        for (int attempt = 0; attempt < 3; ++attempt) {
            for (const QString &output : outputs)
                QFile::remove(output);
            QElapsedTimer t;
            t.start();
            QProcess p;
            p.setStandardOutputFile(QProcess::nullDevice());
            p.setStandardErrorFile(QProcess::nullDevice());
            p.start(c.program, c.args);
            if (!p.waitForStarted())
                return -1.0;
            if (p.waitForFinished(30000))
                return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0 ? t.elapsed() / 1000.0 : -1.0;
            p.kill();
            p.waitForFinished();
            ++hung[c.name];
        }
        return -1.0;
    });
    return hung;
}

double cpuSeconds()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_utime.tv_usec / 1e6 + u.ru_stime.tv_sec + u.ru_stime.tv_usec / 1e6;
}

}  // namespace

int main(int argc, char **argv)
{
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-bench-scan"));
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const int liveSeconds = argc > 2 ? std::max(1, atoi(argv[2])) : 60;
    // One part alone (scan, filters or live), or all three.
    const QString part = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    auto wanted = [&part](const char *name) { return part.isEmpty() || part == QLatin1String(name); };
    QTemporaryDir dir;
    if (!dir.isValid() || !writeSaneConfig(dir.path())) {
        std::fprintf(stderr, "cannot prepare the SANE configuration\n");
        return 1;
    }
    qputenv("SANE_CONFIG_DIR", dir.path().toLocal8Bit());
    const QString bin = QCoreApplication::applicationDirPath();

    if (wanted("scan")) {
        std::printf("Test-device scan, 300 dpi colour, 200 x 200 mm, %d rounds:\n", rounds);
        const QStringList ourOptions{QStringLiteral("test:0"), dir.filePath(QStringLiteral("ours.ppm")),
                                     QStringLiteral("--dpi"), QStringLiteral("300"), QStringLiteral("--mode"),
                                     QStringLiteral("0")};
        std::vector<bench::Contender> scan{
            {QStringLiteral("qorl"), bin + QStringLiteral("/qorl-devtool-scan"),
             QStringList{QStringLiteral("scan-image")} + ourOptions, {}, {}},
            {QStringLiteral("scanimage"), QStringLiteral("scanimage"),
             {QStringLiteral("-d"), QStringLiteral("test:0"), QStringLiteral("--resolution"), QStringLiteral("300"),
              QStringLiteral("--mode"), QStringLiteral("Color"), QStringLiteral("--format=pnm"), QStringLiteral("-o"),
              dir.filePath(QStringLiteral("theirs.pnm"))},
             {}, {}},
            // The whole probe, which links every library of the project and
            // starts a widget application before its command.
            {QStringLiteral("whole probe"), bin + QStringLiteral("/qorl-devtool"),
             QStringList{QStringLiteral("scan-image")} + ourOptions, {}, {}},
        };
        const std::map<QString, int> hung = runScanRounds(scan, rounds,
            {dir.filePath(QStringLiteral("ours.ppm")), dir.filePath(QStringLiteral("theirs.pnm"))});
        bench::printRounds(scan, 1, "scans");
        if (!scan[0].seconds.empty() && !scan[1].seconds.empty())
            std::printf("  qorl/scanimage %.2f (goal at most 1.2)\n", bench::median(scan[0].seconds)
                                                                      / bench::median(scan[1].seconds));
        for (const auto &[name, runs] : hung)
            std::printf("  %d run(s) of %s never ended (SANE's test back-end in sane_exit) and were run again\n", runs,
                        qPrintable(name));
        // The same scan through the back-end in this process, as the scan
        // panel's worker does it (the device opened and scanned, the library
        // loaded once): without the probe's own start, a program that links
        // every library of the project.
        {
            std::vector<double> inProcess;
            ScanParams params;
            params.dpi = 300;
            params.colorMode = 0;
            // The library is loaded once, as the panel keeps it.
            std::unique_ptr<ScanBackend> backend = createScanBackend();
            for (int r = 0; r < rounds; ++r) {
                QElapsedTimer t;
                t.start();
                if (!backend->openDevice(QStringLiteral("test:0")))
                    break;
                const QImage picture = backend->doScan(params);
                if (picture.isNull())
                    break;
                inProcess.push_back(t.elapsed() / 1000.0);
            }
            backend->cleanup();
            // Left loaded, as the probe leaves it: sane_exit at times never
            // returns in SANE's test back-end.
            (void)backend.release();
            if (!inProcess.empty() && !scan[1].seconds.empty())
                std::printf("  qorl in this process (open, scan) median %.3f s, /scanimage %.2f\n",
                            bench::median(inProcess), bench::median(inProcess) / bench::median(scan[1].seconds));
        }
    }

    if (wanted("filters")) {
        std::printf("All ten filters, 600-dpi A4 colour page (4960 x 7016 turned 1.5 degrees):\n");
        const QImage page = scannedPage();
        const QString pagePng = dir.filePath(QStringLiteral("page.png"));
        const QString pagePpm = dir.filePath(QStringLiteral("page.ppm"));
        page.save(pagePng);
        page.save(pagePpm);
        ScanParams all;
        all.noise_remove = all.skew = all.persp_corr = all.geom_corr = all.white_balance = all.auto_bright
            = all.auto_contrast = all.denoise = all.sharpen = all.text_enhance = true;
        std::vector<double> ours, oursCpu;
        for (int r = 0; r < rounds; ++r) {
            QElapsedTimer t;
            t.start();
            const double cpu0 = cpuSeconds();
            const QImage out = applyPostProcess(page, all);
            oursCpu.push_back(cpuSeconds() - cpu0);
            ours.push_back(t.elapsed() / 1000.0);
            if (out.isNull())
                return 1;
        }
        // CPU time beside the wall clock: on a busy machine the wall clock
        // measures the neighbours as much as the filters.
        std::printf("  qorl       median %8.3f s in this process, %.3f s CPU (goal at most 3 s)\n", bench::median(ours),
                    bench::median(oursCpu));
        std::vector<bench::Contender> peers{
            {QStringLiteral("unpaper"), QStringLiteral("unpaper"),
             {QStringLiteral("--overwrite"), pagePpm, dir.filePath(QStringLiteral("unpaper.ppm"))}, {}, {}},
            {QStringLiteral("magick"), QStringLiteral("convert"),
             {QStringLiteral("-limit"), QStringLiteral("thread"), QStringLiteral("1"), pagePng, QStringLiteral("-despeckle"), QStringLiteral("-deskew"), QStringLiteral("40%"),
              QStringLiteral("-normalize"), dir.filePath(QStringLiteral("magick.png"))},
             {}, {}},
        };
        bench::runRounds(peers, rounds);
        for (const bench::Contender &c : peers) {
            if (c.seconds.empty())
                std::printf("  %-10s not available\n", qPrintable(c.name));
            else
                std::printf("  %-10s median %8.3f s whole process   peer/qorl %.2f\n", qPrintable(c.name),
                            bench::median(c.seconds), bench::median(c.seconds) / bench::median(ours));
        }
    }

    if (wanted("live")) {
        std::printf("Live picture, recorded camera 640 x 480 at 30 frames/s, %d s:\n", liveSeconds);
        QTemporaryDir frames;
        for (int i = 0; i < 30; ++i) {
            QImage frame(640, 480, QImage::Format_RGB32);
            frame.fill(qRgb(8 * i, 120, 200 - 5 * i));
            frame.save(frames.filePath(QStringLiteral("f%1.png").arg(i)));
        }
        const QString folder = frames.path();
        setScanBackendFactory([folder] {
            CameraLayer layer;
            layer.list = [] { return QList<camera::CameraInfo>{{QStringLiteral("/rec/video0"), QStringLiteral("Rec")}}; };
            layer.heights = [](const QString &) { return QList<int>{480}; };
            layer.source = [folder](const QString &) { return camera::recordedSource(folder, 33); };
            return std::unique_ptr<ScanBackend>(new DeviceBackend(layer));
        });
        {
            ScanTab tab;
            tab.resize(1000, 640);
            tab.show();
            const double cpu0 = cpuSeconds();
            QElapsedTimer wall;
            wall.start();
            QTimer::singleShot(liveSeconds * 1000, &app, &QCoreApplication::quit);
            app.exec();
            const double cpu = cpuSeconds() - cpu0;
            std::printf("  qorl       %.1f%% of one core (%.2f s CPU over %.1f s)\n", 100.0 * cpu / (wall.elapsed() / 1000.0),
                        cpu, wall.elapsed() / 1000.0);
        }
        setScanBackendFactory({});
    }

    return 0;
}
