// Pictures becoming PDF pages beside img2pdf: 100 camera-sized JPEGs, one
// conversion per file as the import command runs them, and a 500-page comic
// archive against img2pdf on the same pictures. Each contender is a whole
// process timed by /usr/bin/time (wall time and peak resident memory) in
// paired rounds whose order turns; then the output bytes and the mean SSIM
// of 150 dpi page renders against img2pdf's copy, which holds the source
// JPEGs untouched and so draws exactly the sources (compress_ssim.py,
// python3-skimage).
//
// qorl-bench-import [--rounds N] [--photos N] [--pages N] [--work FOLDER]
// The program runs itself as "--convert OUT_FOLDER FILE..." for our side.

#include "import/pageimport.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

// Our side as a process: each file converted on its own, the PDF copied out.
int convertFiles(const QStringList &args)
{
    // Needs the output folder and at least one picture. Any exit code but 0 makes timed() count
    // the whole run as failed.
    if (args.size() < 2)
        return 2;
    PageImport::allowLargePictures();
    const QDir out(args.front());
    for (int i = 1; i < args.size(); ++i) {
        const PageImport::Result result = PageImport::convert(args[i], {});
        // The number is the input's position, padded to three digits: the first file becomes
        // 000.pdf, the twelfth 011.pdf. joined() sorts by name, so up to 1000 inputs the padding
        // keeps the pages in input order.
        const QString target = out.filePath(QStringLiteral("%1.pdf").arg(i - 1, 3, 10, QLatin1Char('0')));
        // QFile::copy does not overwrite, so the folder must hold no PDFs from an earlier round;
        // benchCase empties it first. The first failure ends the process and leaves the remaining
        // files unconverted.
        if (!result.succeeded() || !QFile::copy(result.pdfPath, target)) {
            std::fprintf(stderr, "%s: %s\n", qPrintable(args[i]), qPrintable(result.error));
            return 1;
        }
    }
    return 0;
}

// The -1 values stand for "not measured"; benchCase tests seconds for it before it uses either
// field.
struct Run {
    double seconds = -1;
    qint64 peakKiB = -1;
};

// One whole run through /usr/bin/time; seconds -1 when it failed.
Run timed(const QString &program, const QStringList &args)
{
    Run run;
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("time"));
    QProcess p;
    // Normal output is dropped, while errors still reach the terminal.
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QStringLiteral("/usr/bin/time"),
        QStringList { QStringLiteral("-f"), QStringLiteral("%e %M"), QStringLiteral("-o"), report,
            program }
            + args);
    // /usr/bin/time passes on the exit code of the program it ran, so this catches a failing
    // converter as well as one that is not installed. There is no time limit.
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0)
        return run;
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return run;
    // Only the last line is read, since time can write a message ahead of it. "12.34 85000" gives
    // 12.34 seconds and 85000 KiB.
    const QList<QByteArray> fields = f.readAll().trimmed().split('\n').last().split(' ');
    if (fields.size() == 2) {
        run.seconds = fields[0].toDouble();
        run.peakKiB = fields[1].toLongLong();
    }
    return run;
}

// Sorts its own copy, so the caller's values stay in round order. Three values give the middle
// one, four give the mean of the second and third, and none give -1.
double median(std::vector<double> values)
{
    if (values.empty())
        return -1;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

qint64 bytesUnder(const QString &path)
{
    const QFileInfo info(path);
    // img2pdf leaves one file and our side a folder, so both kinds of path are taken. A path that
    // does not exist sums to 0.
    if (info.isFile())
        return info.size();
    qint64 total = 0;
    const QFileInfoList files = QDir(path).entryInfoList({ QStringLiteral("*.pdf") }, QDir::Files);
    for (const QFileInfo &file : files)
        total += file.size();
    return total;
}

// Our per-file PDFs joined into one (untimed), so the pages line up with
// img2pdf's single file.
QString joined(const QString &folder, const QString &target)
{
    QStringList parts;
    const QFileInfoList files
        = QDir(folder).entryInfoList({ QStringLiteral("*.pdf") }, QDir::Files, QDir::Name);
    // A single PDF, as the comic archive gives, is used where it lies and needs no qpdf.
    if (files.size() == 1)
        return files.front().filePath();
    for (const QFileInfo &file : files)
        parts << file.filePath();
    QProcess p;
    // qpdf starts from an empty document and appends all pages of each part in the order listed.
    p.start(QStringLiteral("qpdf"),
        QStringList { QStringLiteral("--empty"), QStringLiteral("--pages") } + parts
            + QStringList { QStringLiteral("--"), target });
    return p.waitForFinished(-1) && p.exitCode() == 0 ? target : QString();
}

// Returns -1 when the script fails or prints something other than one number. That is below the
// goal, so the caller reports it as missed.
double ssim(const QString &reference, const QString &copy)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(QORL_BENCH_SOURCE_DIR "/compress_ssim.py"), reference, copy,
            QStringLiteral("150"), QStringLiteral("8") });
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double value = p.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? value : -1;
}

const char *verdict(bool met)
{
    return met ? "met" : "MISSED";
}

// `inputs` go to our converter as they are; `pictures` to img2pdf.
void benchCase(const QString &title, const QStringList &inputs, const QStringList &pictures,
    qint64 framePixels, int rounds)
{
    QTemporaryDir dir;
    const QString ours = dir.filePath(QStringLiteral("ours"));
    const QString peer = dir.filePath(QStringLiteral("img2pdf.pdf"));
    QDir().mkpath(ours);
    // Our side is this same executable started anew, so process start-up counts for both
    // contenders.
    const QString self = QCoreApplication::applicationFilePath();
    const QStringList ourArgs = QStringList { QStringLiteral("--convert"), ours } + inputs;
    const QStringList peerArgs = QStringList { QStringLiteral("-o"), peer } + pictures;

    std::vector<double> ourTimes, peerTimes, ratios;
    std::vector<double> ourPeaks, peerPeaks;
    for (int r = 0; r < rounds; ++r) {
        // Each round starts without earlier output, which also means the sizes read after the loop
        // are those of the last round.
        QDir(ours).removeRecursively();
        QDir().mkpath(ours);
        QFile::remove(peer);
        Run a, b;
        // Even rounds run our side first and odd rounds img2pdf, so neither always gains from
        // running second.
        if (r % 2 == 0) {
            a = timed(self, ourArgs);
            b = timed(QStringLiteral("img2pdf"), peerArgs);
        } else {
            b = timed(QStringLiteral("img2pdf"), peerArgs);
            a = timed(self, ourArgs);
        }
        // A failure on our side ends the case, but a failed img2pdf run only leaves that round out
        // of the comparison. The peer lists can therefore be shorter than ours.
        if (a.seconds < 0) {
            std::printf("%s: our conversion failed\n", qPrintable(title));
            return;
        }
        ourTimes.push_back(a.seconds);
        ourPeaks.push_back(double(a.peakKiB));
        if (b.seconds >= 0) {
            peerTimes.push_back(b.seconds);
            peerPeaks.push_back(double(b.peakKiB));
            // Dividing within a round lets a slow spell of the machine weigh on both sides: 6 s
            // against 4 s gives 1.5. The report has hundredths of a second, so a very short run
            // can read 0.00; the floor of 0.01 avoids dividing by it.
            ratios.push_back(a.seconds / std::max(b.seconds, 0.01));
        }
    }

    // Four bytes per pixel: 4000 x 3000 pixels are 45.8 MiB, so the limit checked below is 145.8
    // MiB. For the comic's 1400 x 2100 it is 111.2 MiB.
    const double frameMiB = framePixels * 4.0 / (1 << 20);
    const double ourPeakMiB = median(ourPeaks) / 1024.0;
    const qint64 ourBytes = bytesUnder(ours);
    std::printf("%s (%d rounds)\n", qPrintable(title), rounds);
    std::printf("  qorl      wall %8.2f s   peak %7.1f MiB   %11lld bytes\n", median(ourTimes),
        ourPeakMiB, static_cast<long long>(ourBytes));
    // Without a single successful img2pdf run our own figures still stand, but there is nothing to
    // compare or render against.
    if (peerTimes.empty()) {
        std::printf("  img2pdf   not available\n");
        return;
    }
    const qint64 peerBytes = bytesUnder(peer);
    std::printf("  img2pdf   wall %8.2f s   peak %7.1f MiB   %11lld bytes\n", median(peerTimes),
        median(peerPeaks) / 1024.0, static_cast<long long>(peerBytes));
    const double ratio = median(ratios);
    const double bytesRatio = peerBytes > 0 ? double(ourBytes) / double(peerBytes) : -1;
    // The join runs after all timing and writes outside the folder already measured, so it changes
    // neither times nor bytes.
    const double similarity = ssim(peer, joined(ours, dir.filePath(QStringLiteral("joined.pdf"))));
    std::printf("  time qorl/img2pdf %.2f (paired median; goal <= 2: %s)\n", ratio, verdict(ratio <= 2));
    std::printf("  peak %.1f MiB against one frame %.1f MiB + 100 MiB (%s)\n", ourPeakMiB, frameMiB,
        verdict(ourPeakMiB <= frameMiB + 100));
    std::printf("  bytes qorl/img2pdf %.2f%s\n", bytesRatio,
        bytesRatio > 1.5 ? " (above 1.5: the pictures are drawn and stored anew, not kept as they are)"
                         : "");
    std::printf("  SSIM of 150 dpi renders against the sources %.4f (goal >= 0.98: %s)\n", similarity,
        verdict(similarity >= 0.98));
}

// The first `count` pictures of a folder the inputs script filled.
QStringList filesIn(const QString &folder, int count)
{
    QStringList out;
    const QFileInfoList files
        = QDir(folder).entryInfoList({ QStringLiteral("*.jpg") }, QDir::Files, QDir::Name);
    // A folder with fewer pictures gives a shorter list; the case titles use the list's length,
    // not the number asked for.
    for (const QFileInfo &file : files.mid(0, count))
        out << file.filePath();
    return out;
}

int valueAfter(const QStringList &args, const QString &name, int fallback)
{
    // A name that is missing or stands last gives the fallback. Text that is not a number becomes
    // 0, which main raises to 1, so "--rounds x" runs one round.
    const int at = int(args.indexOf(name));
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char **argv)
{
    // The picture reader and PDF writer need a GUI application, not a screen.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Must be settled before anything else: this is the child that timed() starts, and going on
    // would make it prepare inputs and run the benchmark again.
    if (!args.isEmpty() && args.front() == QLatin1String("--convert"))
        return convertFiles(args.mid(1));

    const int rounds = std::max(1, valueAfter(args, QStringLiteral("--rounds"), 3));
    const int photos = std::max(1, valueAfter(args, QStringLiteral("--photos"), 100));
    const int pages = std::max(1, valueAfter(args, QStringLiteral("--pages"), 500));
    // Used only without --work and deleted when main ends. Pictures in a folder given with --work
    // stay there for later runs.
    QTemporaryDir scratch;
    const int workAt = int(args.indexOf(QStringLiteral("--work")));
    const QString work = workAt >= 0 && workAt + 1 < args.size() ? args[workAt + 1] : scratch.path();

    QElapsedTimer made;
    made.start();
    QProcess inputs;
    inputs.setProcessChannelMode(QProcess::ForwardedChannels);
    inputs.start(QStringLiteral("/usr/bin/python3"),
        { QStringLiteral(QORL_BENCH_SOURCE_DIR "/import_inputs.py"), work, QString::number(photos),
            QString::number(pages) });
    if (!inputs.waitForFinished(-1) || inputs.exitCode() != 0) {
        std::fprintf(stderr, "the inputs could not be made (python3 with numpy and PIL)\n");
        return 1;
    }
    std::printf("inputs in %s (%.0f s to make or find)\n\n", qPrintable(work), made.elapsed() / 1000.0);

    const QStringList photoFiles = filesIn(work + QStringLiteral("/photos"), photos);
    const QStringList comicFiles = filesIn(work + QStringLiteral("/comic"), pages);
    benchCase(QStringLiteral("%1 JPEGs of 12 MP, one conversion each").arg(photoFiles.size()),
        photoFiles, photoFiles, 4000LL * 3000, rounds);
    std::printf("\n");
    // Our side gets the one archive, whose name carries the page count as in comic-500.cbz, while
    // img2pdf gets the loose pictures.
    benchCase(QStringLiteral("comic archive of %1 JPEG pages").arg(comicFiles.size()),
        { work + QStringLiteral("/comic-%1.cbz").arg(pages) }, comicFiles, 1400LL * 2100, rounds);
    return 0;
}
