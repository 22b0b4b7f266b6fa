// Renders every page of a document at 150 dpi through PdfDocument and, in the
// same run, times pdftoppm and mutool on the same file; prints pages per
// second for each and our ratio to each (above 1 means we are faster).
// Usage: qorl-bench-render FILE.pdf [rounds]

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <cstdio>

using bench::timePeer;

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qorl-bench-render FILE.pdf [rounds]\n");
        return 2;
    }
    const QString file = args[1];
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 1;
    PdfDocument doc;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(doc.lastError()));
        return 1;
    }
    const int pages = doc.pageCount();
    const double scale = 150.0 / 72.0;

    QElapsedTimer t;
    t.start();
    for (int r = 0; r < rounds; ++r)
        for (int i = 0; i < pages; ++i)
            if (doc.renderPage(i, scale, 0).isNull())
                std::fprintf(stderr, "page %d failed\n", i + 1);
    const double ours = t.elapsed() / 1000.0 / rounds;

    QTemporaryDir dir;
    double poppler = 0, mupdf = 0;
    for (int r = 0; r < rounds; ++r) {
        // Raw pixel output keeps the peers' encoding cost as low as ours.
        poppler += timePeer(QStringLiteral("pdftoppm"),
                            {QStringLiteral("-r"), QStringLiteral("150"), file,
                             dir.filePath(QStringLiteral("p"))});
        mupdf += timePeer(QStringLiteral("mutool"),
                          {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-r"),
                           QStringLiteral("150"), QStringLiteral("-o"),
                           dir.filePath(QStringLiteral("m%d.pnm")), file});
    }
    poppler /= rounds;
    mupdf /= rounds;

    const auto rate = [pages](double s) { return s > 0 ? pages / s : 0.0; };
    std::printf("document: %s (%d pages, 150 dpi, %d round(s))\n", qPrintable(file), pages, rounds);
    std::printf("qorl     : %8.2f pages/s\n", rate(ours));
    if (poppler > 0)
        std::printf("pdftoppm : %8.2f pages/s   ratio qorl/pdftoppm = %.2f\n", rate(poppler),
                    rate(ours) / rate(poppler));
    else
        std::printf("pdftoppm : not available\n");
    if (mupdf > 0)
        std::printf("mutool   : %8.2f pages/s   ratio qorl/mutool = %.2f\n", rate(mupdf),
                    rate(ours) / rate(mupdf));
    else
        std::printf("mutool   : not available\n");
    return 0;
}
