// Stamps: the stamped copy of a 10- and a 1,000-page document beside qpdf
// laying the same picture (made a one-page PDF by img2pdf) over the chosen
// page, compared two ways: each side a whole process (ours this program's
// --child, the peer the qpdf command), and each side a call inside this
// process (ours as the window makes it, the peer qpdf's library running the
// same command line through QPDFJob); then, in this process, the six built-in
// designs rendered at 1180 x 490 and the list of designs with 50 saved ones.
// Usage: qorl-bench-stamp [rounds]
//        qorl-bench-stamp --child IN.pdf OUT.pdf PAGE   (our side of one round)
//        qorl-bench-stamp --profile PAGES ROUNDS [cold]   (only our in-process copy, for
//                          perf; with "cold" the design changes every copy)

// qpdf without its old pointer type: its calls give std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4

#include "pdf/pdfdocument.h"
#include "stamps/stampedcopy.h"
#include "stamps/stamprendering.h"
#include "stamps/stamptemplatestore.h"
#include "tools/bench/peertiming.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QPainter>
#include <QTemporaryDir>
#include <cstdio>
#include <exception>
#include <functional>

#include <qpdf/QPDFJob.hh>

namespace {

StampCertificate benchCertificate()
{
    StampCertificate c;
    c.subject = QStringLiteral("CN=Bench Signer, O=Bench, C=RU");
    c.issuer = QStringLiteral("CN=Bench CA");
    c.serial = QStringLiteral("01:02:03");
    c.publicKeyAlgorithm = QStringLiteral("RSA");
    c.validFrom = QDateTime::currentDateTime().addYears(-1);
    c.validTo = QDateTime::currentDateTime().addYears(1);
    return c;
}

// Our side of one round, as a signing run makes it: the source's hash taken
// while the copy is made. `round` joins the hash, so that every copy shows
// another one, as copies of different documents do (the copy reuses what
// it packed of a stamp for the rows that did not change).
int child(const QString &in, const QString &out, int page, int round = 0,
    const QString &design = QString())
{
    SignatureStampOptions options;
    options.page = page;
    if (!design.isEmpty())
        options.templateId = design;
    QString error;
    const auto hash = [&](QString *why) {
        QFile source(in);
        if (!source.open(QIODevice::ReadOnly)) {
            *why = source.errorString();
            return QByteArray();
        }
        QCryptographicHash sha(QCryptographicHash::Sha256);
        sha.addData(&source);
        sha.addData(QByteArray::number(round));
        return sha.result();
    };
    if (!createStampedPdfCopyHashingSource(in, out, benchCertificate(), hash,
            QDateTime::currentDateTime(), options, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    return 0;
}

// qpdf's overlay run by its library with the command line of the qpdf
// program: the peer's work without its process start.
bool qpdfOverlay(const QStringList &arguments)
{
    std::vector<QByteArray> bytes { QByteArrayLiteral("qpdf") };
    for (const QString &argument : arguments)
        bytes.push_back(QFile::encodeName(argument));
    std::vector<const char *> argv;
    for (const QByteArray &b : bytes)
        argv.push_back(b.constData());
    argv.push_back(nullptr);
    try {
        QPDFJob job;
        job.initializeFromArgv(argv.data());
        job.run();
        return job.getExitCode() == 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "qpdf: %s\n", e.what());
        return false;
    }
}

bool makeDocument(const QString &path, int pages)
{
    PdfDocument doc;
    if (!doc.createEmpty())
        return false;
    for (int i = 0; i < pages; ++i) {
        if (!doc.insertBlankPage(i, QSizeF(595.28, 841.89)))
            return false;
    }
    return doc.saveAs(path);
}

double medianRun(int rounds, const std::function<void()> &work)
{
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        QElapsedTimer t;
        t.start();
        work();
        times.push_back(t.nsecsElapsed() / 1e9);
    }
    return bench::median(times);
}

}  // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QGuiApplication::setOrganizationName(QStringLiteral("qorl"));
    QGuiApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    const QStringList args = app.arguments();
    if (args.size() == 5 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3], args[4].toInt());
    const int rounds = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;

    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    // Every run, the profiling one too, lists and saves designs in its own
    // data folder, never in the user's.
    qputenv("XDG_DATA_HOME", QFile::encodeName(dir.filePath(QStringLiteral("data"))));
    if ((args.size() == 4 || args.size() == 5) && args[1] == QLatin1String("--profile")) {
        const bool cold = args.size() == 5 && args[4] == QLatin1String("cold");
        static const QString designs[] = {QStringLiteral("builtin-classic"),
            QStringLiteral("builtin-modern"), QStringLiteral("builtin-mono")};
        // Our in-process copy alone, round after round, for a profiler.
        const int pages = std::max(1, args[2].toInt());
        const QString in = dir.filePath(QStringLiteral("doc.pdf"));
        const QString out = dir.filePath(QStringLiteral("out.pdf"));
        if (!makeDocument(in, pages))
            return 1;
        std::vector<double> times;
        for (int r = 0; r <= std::max(1, args[3].toInt()); ++r) {
            QFile::remove(out);
            QElapsedTimer t;
            t.start();
            if (child(in, out, pages - 1, r, cold ? designs[r % 3] : QString()) != 0)
                return 1;
            if (r > 0)
                times.push_back(t.nsecsElapsed() / 1e9);
        }
        std::printf("%d pages in process: median %.3f ms over %d rounds\n", pages,
            bench::median(times) * 1000, int(times.size()));
        return 0;
    }
    // The peer's picture: the default design as stamped, on white (img2pdf
    // takes no transparency), in a one-page PDF the size of the box.
    const QImage stamp = SignatureStamps::renderSignatureStampTemplate(
        SignatureStamps::defaultSignatureStampTemplate(),
        stampPlaceholderValues(benchCertificate(), QByteArray(32, '\x5a'), QDateTime::currentDateTime()),
        SignatureStamps::referenceSize());
    QImage flat(stamp.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    {
        QPainter p(&flat);
        p.drawImage(0, 0, stamp);
    }
    const QString stampPng = dir.filePath(QStringLiteral("stamp.png"));
    const QString stampPdf = dir.filePath(QStringLiteral("stamp.pdf"));
    flat.save(stampPng, "PNG");
    const bool havePeer = bench::timePeer(QStringLiteral("img2pdf"),
                              {stampPng, QStringLiteral("--pagesize"), QStringLiteral("82mmx34mm"),
                                  QStringLiteral("-o"), stampPdf})
        >= 0;
    if (!havePeer)
        std::printf("img2pdf is missing or failed: the overlay peer is left out\n");

    // Fifty saved designs: the copies below with a saved one fetch it
    // among them, as a signing run with the user's own design does. Their
    // files are dated an hour back, as designs saved before a run are (the
    // files of a design saved in the last seconds are read again at every
    // fetch).
    for (int i = 0; i < 50; ++i) {
        SignatureStampTemplate t = SignatureStamps::defaultSignatureStampTemplate();
        t.name = QStringLiteral("Design %1").arg(i);
        if (!saveSignatureStampTemplate(t)) {
            std::fprintf(stderr, "cannot save design %d\n", i);
            return 1;
        }
    }
    const QDir savedFolder(signatureStampTemplatesDir());
    for (const QString &name : savedFolder.entryList(QDir::Files)) {
        QFile file(savedFolder.filePath(name));
        if (!file.open(QIODevice::ReadWrite)
            || !file.setFileTime(QDateTime::currentDateTimeUtc().addSecs(-3600),
                QFileDevice::FileModificationTime)) {
            std::fprintf(stderr, "cannot date %s back\n", qPrintable(name));
            return 1;
        }
    }

    std::printf("Stamped copy, last page (%d rounds)\n", rounds);
    for (int pages : {10, 1000}) {
        const QString in = dir.filePath(QStringLiteral("doc-%1.pdf").arg(pages));
        if (!makeDocument(in, pages)) {
            std::fprintf(stderr, "cannot make the %d-page document\n", pages);
            return 1;
        }
        const QString ours = dir.filePath(QStringLiteral("ours.pdf"));
        const QString peers = dir.filePath(QStringLiteral("peer.pdf"));
        const QStringList overlay { in, QStringLiteral("--overlay"), stampPdf,
            QStringLiteral("--to=%1").arg(pages), QStringLiteral("--"), peers };
        std::vector<bench::Contender> contenders;
        contenders.push_back({QStringLiteral("qorl"), app.applicationFilePath(),
            {QStringLiteral("--child"), in, ours, QString::number(pages - 1)}, {}, {}});
        if (havePeer)
            contenders.push_back({QStringLiteral("qpdf"), QStringLiteral("qpdf"), overlay, {}, {}});
        // Each round writes a new file, as a signing run does (its copy
        // takes a free name): the outputs of the round before are removed
        // before the clock starts.
        const auto fresh = [&] {
            QFile::remove(ours);
            QFile::remove(peers);
        };
        bench::runRounds(contenders, rounds, [&](const bench::Contender &c) {
            fresh();
            return bench::timePeer(c.program, c.args);
        });
        std::printf(" %d pages, each side a whole process\n", pages);
        bench::printRounds(contenders, 1, "copies");

        // The window makes the copy in its running process: the same work
        // without starting a process, beside qpdf's library doing the peer's
        // work in this process too. One untimed run of each first, so both
        // are warm (fonts, the library's code) as in a running window.
        int round = 0;
        const auto inside = [&](const bench::Contender &c) {
            fresh();
            QElapsedTimer t;
            t.start();
            const bool ok = c.name == QLatin1String("qorl")
                ? child(in, ours, pages - 1, ++round) == 0
                : qpdfOverlay(overlay);
            return ok ? t.nsecsElapsed() / 1e9 : -1.0;
        };
        std::vector<bench::Contender> calls;
        calls.push_back({QStringLiteral("qorl"), QStringLiteral("createStampedPdfCopy"),
            {in, ours, QStringLiteral("page"), QString::number(pages - 1)}, {}, {}});
        if (havePeer)
            calls.push_back({QStringLiteral("qpdf"), QStringLiteral("QPDFJob"), overlay, {}, {}});
        for (const bench::Contender &c : calls)
            inside(c);
        bench::runRounds(calls, rounds, inside);
        std::printf(" %d pages, each side a call in this process (libqpdf for the peer)\n", pages);
        bench::printRounds(calls, 1, "copies");

        // Our side keeps the last stamp drawn and packed, as a batch does,
        // while the peer is handed its stamp made once before the clock
        // starts. The same pair again with our design changing every copy,
        // so that nothing drawn or packed before is of use; and with the
        // user's own design, one of the fifty saved, fetched for every copy
        // as a signing run does.
        const auto pairWithDesign = [&](const std::function<QString()> &design) {
            std::vector<bench::Contender> pair = calls;
            for (bench::Contender &c : pair) {
                c.seconds.clear();
                c.ratios.clear();
            }
            bench::runRounds(pair, rounds, [&](const bench::Contender &c) {
                if (c.name != QLatin1String("qorl"))
                    return inside(c);
                fresh();
                QElapsedTimer t;
                t.start();
                ++round;
                const bool ok = child(in, ours, pages - 1, round, design()) == 0;
                return ok ? t.nsecsElapsed() / 1e9 : -1.0;
            });
            return pair;
        };
        static const QString designs[] = {QStringLiteral("builtin-classic"),
            QStringLiteral("builtin-modern"), QStringLiteral("builtin-mono")};
        const std::vector<bench::Contender> cold
            = pairWithDesign([&] { return designs[round % 3]; });
        std::printf(" %d pages, in this process, our design changing every copy (nothing kept)\n",
            pages);
        bench::printRounds(cold, 1, "copies");

        const QString savedDesign = QStringLiteral("design-49");
        child(in, ours, pages - 1, ++round, savedDesign);
        const std::vector<bench::Contender> saved = pairWithDesign([&] { return savedDesign; });
        std::printf(" %d pages, in this process, a saved design among 50\n", pages);
        bench::printRounds(saved, 1, "copies");
        const auto ratio = [](const std::vector<bench::Contender> &pair) {
            return pair.size() > 1 && !pair[1].ratios.empty() ? 1 / bench::median(pair[1].ratios)
                                                              : -1.0;
        };
        if (havePeer && !contenders[0].ratios.empty() && contenders.size() > 1
            && !contenders[1].ratios.empty() && calls.size() > 1 && !calls[1].ratios.empty())
            std::printf("  qorl/qpdf: whole process %.2f, in process %.2f, in process with nothing "
                        "kept %.2f, in process with a saved design %.2f (paired medians; goal at "
                        "most 1.5)\n",
                1 / bench::median(contenders[1].ratios), ratio(calls), ratio(cold), ratio(saved));
    }

    std::printf("Built-in designs rendered at 1180 x 490 (median of %d)\n", rounds);
    const QHash<QString, QString> values = SignatureStamps::sampleStampValues();
    for (const SignatureStampTemplate &t : SignatureStamps::builtInSignatureStampTemplates()) {
        const double s = medianRun(rounds, [&] {
            SignatureStamps::renderSignatureStampTemplate(t, values, SignatureStamps::referenceSize());
        });
        std::printf("  %-22s %8.2f ms\n", qPrintable(t.id), s * 1000);
    }
    std::printf("  %-22s %8.2f ms\n", "making the six",
        medianRun(rounds, [] { SignatureStamps::builtInSignatureStampTemplates(); }) * 1000);

    int listed = 0;
    const double listing = medianRun(rounds, [&] { listed = int(loadSignatureStampTemplates().size()); });
    std::printf("Listing with 50 saved designs (%d in all): median %.2f ms\n", listed, listing * 1000);
    const double fetch = medianRun(rounds, [] { loadSignatureStampTemplate(QStringLiteral("design-49")); });
    std::printf("Fetching one saved design by id: median %.2f ms\n", fetch * 1000);
    return 0;
}
