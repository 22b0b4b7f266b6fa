// Renders every page of a document, ours and the peers timed alike: each a
// whole process that opens the file and renders every page in colour at the
// same resolution on one thread, its pictures thrown away (ours in memory,
// mutool and pdftoppm to /dev/null as PNM). Paired rounds, medians.
// Usage: qorl-bench-render FILE.pdf [rounds] [dpi]
//        qorl-bench-render --child FILE.pdf dpi   (our side of one round)

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <cstdio>

namespace {

// Our whole work for one round: open, render every page, discard.
int child(const QString &file, double dpi)
{
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    const double scale = dpi / 72.0;
    for (int i = 0; i < doc.pageCount(); ++i)
        if (doc.renderPage(i, scale, 0).isNull())
            return 1;
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 4 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3].toDouble());
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qorl-bench-render FILE.pdf [rounds] [dpi]\n");
        return 2;
    }
    const QString file = QFileInfo(args[1]).absoluteFilePath();
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 5;
    const QString dpi = args.size() > 3 ? args[3] : QStringLiteral("150");
    PdfDocument doc;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(doc.lastError()));
        return 1;
    }
    const int pages = doc.pageCount();
    doc.close();

    std::vector<bench::Contender> contenders{
        {QStringLiteral("qorl"), QCoreApplication::applicationFilePath(),
         {QStringLiteral("--child"), file, dpi}, {}, {}},
        {QStringLiteral("mutool"), QStringLiteral("mutool"),
         {QStringLiteral("draw"), QStringLiteral("-q"), QStringLiteral("-c"), QStringLiteral("rgb"),
          QStringLiteral("-F"), QStringLiteral("pnm"), QStringLiteral("-o"),
          QStringLiteral("/dev/null"), QStringLiteral("-r"), dpi, file},
         {}, {}},
        // Without an output root pdftoppm writes its PPM pictures to standard
        // output, which goes to the null device.
        {QStringLiteral("pdftoppm"), QStringLiteral("pdftoppm"),
         {QStringLiteral("-r"), dpi, file}, {}, {}},
    };
    bench::runRounds(contenders, rounds);
    std::printf("document: %s (%d pages, %s dpi, RGB, one thread, %d paired round(s))\n",
                qPrintable(file), pages, qPrintable(dpi), rounds);
    bench::printRounds(contenders, pages, "pages");
    return 0;
}
