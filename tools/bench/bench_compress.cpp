// Size-reduced copies beside the usual peers: our picture-per-page copy at
// 150 dpi / quality 55 and our re-encoded copy, beside ghostscript's
// "/ebook" setting and qpdf's image optimisation. Bytes, wall time (whole
// processes in paired rounds), peak resident memory and the mean SSIM of
// 150 dpi renders against the source; then the size search over the fifteen
// presets against one full compression, both held to two processors.

#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

namespace {

// Resolves a tool beside the running benchmark, so the project's own programs come from the same
// directory as this one, while gs and qpdf are given as bare names and looked up on the PATH.
QString binPath(const QString &name)
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(name);
}

// Peak resident memory in KiB of one run, through /usr/bin/time; -1 unknown.
qint64 peakKiB(const QString &program, const QStringList &args)
{
    // Checked by full path because `time` is also a shell keyword; what is needed here is the
    // separate program, with its -f and -o options.
    if (!QFileInfo(QStringLiteral("/usr/bin/time")).isExecutable())
        return -1;
    QTemporaryDir dir;
    const QString report = dir.filePath(QStringLiteral("rss"));
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    // The figure goes to a file of its own through -o, so nothing the measured program prints can
    // mix with it. %M is the peak resident size in KiB.
    p.start(QStringLiteral("/usr/bin/time"),
            QStringList{QStringLiteral("-f"), QStringLiteral("%M"), QStringLiteral("-o"), report,
                        program} + args);
    // `time` passes on the exit status of the program it ran, so a failed run gives -1 rather than
    // the memory of an aborted attempt. There is no timeout, as a large file may take long.
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    QFile f(report);
    if (!f.open(QIODevice::ReadOnly))
        return -1;
    // Only the last line is read, since `time` can write a message about the command's exit ahead
    // of the formatted figure.
    return f.readAll().trimmed().split('\n').last().toLongLong();
}

// Has the Python script compare the two files and reads its standard output as a single number. A
// script that does not start, exits with an error or prints anything else gives -1.
double ssim(const QString &source, const QString &copy)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"),
            {QStringLiteral(QORL_BENCH_SOURCE_DIR "/compress_ssim.py"), source, copy});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    bool ok = false;
    const double value = p.readAllStandardOutput().trimmed().toDouble(&ok);
    return ok ? value : -1;
}

QString verdict(bool met)
{
    return met ? QStringLiteral("met") : QStringLiteral("MISSED");
}

// Times the four contenders, then measures what they wrote and judges our two copies against
// ghostscript's. The contenders, `outputs`, `bytes`, `seconds` and `scores` share one index: 0
// raster, 1 re-encoded, 2 ghostscript, 3 qpdf. The goals below use these numbers directly, so a
// contender added or moved must change them too.
void benchFile(const QString &pdf, int rounds)
{
    // The copies live only as long as this object, so sizes and SSIM have to be read before the
    // function returns.
    QTemporaryDir dir;
    const QString raster = dir.filePath(QStringLiteral("raster.pdf"));
    const QString reencoded = dir.filePath(QStringLiteral("reencoded.pdf"));
    const QString gs = dir.filePath(QStringLiteral("gs.pdf"));
    const QString qpdf = dir.filePath(QStringLiteral("qpdf.pdf"));
    const QString devtool = binPath(QStringLiteral("qorl-devtool"));
    std::vector<bench::Contender> contenders = {
        {QStringLiteral("qorl-raster"), devtool,
         {QStringLiteral("compress"), pdf, raster, QStringLiteral("--dpi"), QStringLiteral("150"),
          QStringLiteral("--quality"), QStringLiteral("55")}, {}, {}},
        {QStringLiteral("qorl-reenc"), devtool,
         {QStringLiteral("compress"), pdf, reencoded, QStringLiteral("--dpi"), QStringLiteral("150"),
          QStringLiteral("--quality"), QStringLiteral("55"), QStringLiteral("--reencode")}, {}, {}},
        {QStringLiteral("gs-ebook"), QStringLiteral("gs"),
         {QStringLiteral("-q"), QStringLiteral("-dBATCH"), QStringLiteral("-dNOPAUSE"),
          QStringLiteral("-dSAFER"), QStringLiteral("-sDEVICE=pdfwrite"),
          QStringLiteral("-dPDFSETTINGS=/ebook"), QStringLiteral("-sOutputFile=") + gs, pdf}, {}, {}},
        {QStringLiteral("qpdf"), QStringLiteral("qpdf"),
         {QStringLiteral("--recompress-flate"), QStringLiteral("--optimize-images"), pdf, qpdf}, {}, {}},
    };
    const QStringList outputs = {raster, reencoded, gs, qpdf};

    std::printf("\n%s (%lld bytes)\n", qPrintable(QFileInfo(pdf).fileName()),
                QFileInfo(pdf).size());
    bench::runRounds(contenders, rounds);
    bench::printRounds(contenders, 1, "runs");

    std::printf("  %-12s %12s %10s %10s %8s\n", "", "bytes", "median s", "peak MiB", "SSIM");
    // -1 marks a contender that was never timed; its entries stay that way and it gets no row in
    // the table.
    std::vector<qint64> bytes(contenders.size(), -1);
    std::vector<double> seconds(contenders.size(), -1), scores(contenders.size(), -1);
    for (size_t i = 0; i < contenders.size(); ++i) {
        const bench::Contender &c = contenders[i];
        if (c.seconds.empty())
            continue;
        // Size and SSIM are taken before peakKiB, which runs the same command once more and writes
        // to the same output path.
        bytes[i] = QFileInfo(outputs.at(int(i))).size();
        seconds[i] = bench::median(c.seconds);
        scores[i] = ssim(pdf, outputs.at(int(i)));
        const qint64 peak = peakKiB(c.program, c.args);
        std::printf("  %-12s %12lld %10.3f %10.1f %8.4f\n", qPrintable(c.name), bytes[i],
                    seconds[i], peak / 1024.0, scores[i]);
    }
    // Covers both an untimed ghostscript (-1) and one that left no file, for which QFileInfo
    // reports size 0. Past this point seconds[2] is set too, so the division below has a real time
    // under it.
    if (bytes[2] <= 0) {
        std::printf("  ghostscript not available: no goals judged\n");
        return;
    }
    // Only our two copies have goals; qpdf appears in the table for comparison.
    for (size_t i : {size_t(0), size_t(1)}) {
        if (bytes[i] <= 0)
            continue;
        // With ghostscript at 2.0 s and SSIM 0.9500, a copy meets the goals with up to 3.0 s and
        // an SSIM of at least 0.9300. An equal size counts as met.
        std::printf("  goals %-10s size %lld <= gs %lld: %s; SSIM %.4f >= gs %.4f - 0.02: %s; "
                    "time %.2f x gs <= 1.5: %s\n",
                    qPrintable(contenders[i].name), bytes[i], bytes[2],
                    qPrintable(verdict(bytes[i] <= bytes[2])), scores[i], scores[2],
                    qPrintable(verdict(scores[i] >= scores[2] - 0.02)), seconds[i] / seconds[2],
                    qPrintable(verdict(seconds[i] <= 1.5 * seconds[2])));
    }
}

// The search over fifteen presets against one full compression at its
// default preset, both on two processors.
void benchSearch(const QString &pdf, int rounds)
{
    // Without taskset both sides run unpinned, and the heading drops its note about two
    // processors.
    const bool pinned = !QStandardPaths::findExecutable(QStringLiteral("taskset")).isEmpty();
    const auto onTwo = [pinned](const QString &program, const QStringList &args) {
        return pinned ? bench::Contender{QString(), QStringLiteral("taskset"),
                                         QStringList{QStringLiteral("-c"), QStringLiteral("0,1"),
                                                     program} + args, {}, {}}
                      : bench::Contender{QString(), program, args, {}, {}};
    };
    QTemporaryDir dir;
    bench::Contender one = onTwo(binPath(QStringLiteral("qorl-devtool")),
                                 {QStringLiteral("compress"), pdf, dir.filePath(QStringLiteral("o.pdf"))});
    one.name = QStringLiteral("compress");
    // The last argument is half the source's size in bytes, by integer division: 3000001 gives
    // 1500000.
    bench::Contender search = onTwo(binPath(QStringLiteral("qorl-worker")),
                                    {QStringLiteral("--qorl-compression-fit"), pdf,
                                     QString::number(QFileInfo(pdf).size() / 2)});
    search.name = QStringLiteral("fit-15");
    std::vector<bench::Contender> contenders = {one, search};
    std::printf("\n%s: the size search beside one compression%s\n",
                qPrintable(QFileInfo(pdf).fileName()), pinned ? " (2 processors)" : "");
    bench::runRounds(contenders, rounds);
    bench::printRounds(contenders, 1, "runs");
    // The ratio is read from the second contender and printed as search over compression, so the
    // order of the two must stay. It is a median of per-round ratios, unlike benchFile's quotient
    // of medians.
    if (!contenders[0].seconds.empty() && !contenders[1].seconds.empty()) {
        const double ratio = bench::median(contenders[1].ratios);
        std::printf("  goal: search %.2f x one compression <= 3: %s\n", ratio,
                    qPrintable(verdict(ratio <= 3)));
    }
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList files;
    int rounds = 3;
    const QStringList args = app.arguments().mid(1);
    for (int i = 0; i < args.size(); ++i) {
        // --rounds counts as an option only when a value follows it. A value that is not a number
        // converts to 0 and is raised to 1.
        if (args.at(i) == QLatin1String("--rounds") && i + 1 < args.size())
            rounds = std::max(1, args.at(++i).toInt());
        else
            files << QFileInfo(args.at(i)).absoluteFilePath();
    }
    if (files.isEmpty()) {
        const QDir fixtures(QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("../fixtures")));
        for (const char *name : {"compress-scanned.pdf", "compress-text.pdf", "compress-photo.pdf"})
            files << fixtures.absoluteFilePath(QString::fromLatin1(name));
    }
    std::printf("qorl-bench-compress: %d rounds per contender\n", rounds);
    for (const QString &pdf : files) {
        // A missing file is reported here once and does not stop the others; the search loop below
        // passes over it silently.
        if (!QFileInfo::exists(pdf)) {
            std::printf("\n%s: missing (run ctest -R fixtures/make)\n", qPrintable(pdf));
            continue;
        }
        benchFile(pdf, rounds);
    }
    for (const QString &pdf : files) {
        if (QFileInfo::exists(pdf))
            benchSearch(pdf, rounds);
    }
    return 0;
}
