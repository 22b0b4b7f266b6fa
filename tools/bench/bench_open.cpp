// Opening a document, ours and pdfinfo timed alike: each a whole process
// that opens the file and reports its page count and first page size.
// Paired rounds, medians; then, in this process, the median time of open()
// alone and of reading every page's size after it.
// Usage: qorl-bench-open FILE.pdf [rounds]
//        qorl-bench-open --child FILE.pdf   (our side of one round)

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <cstdio>

namespace {

int child(const QString &file)
{
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    const QSizeF size = doc.pageSize(0);
    std::printf("Pages: %d\nPage size: %g x %g pts\n", doc.pageCount(), size.width(),
                size.height());
    return 0;
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == QLatin1String("--child"))
        return child(args[2]);
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qorl-bench-open FILE.pdf [rounds]\n");
        return 2;
    }
    const QString file = QFileInfo(args[1]).absoluteFilePath();
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 11;

    std::vector<double> opening, sizes;
    int pages = 0;
    for (int r = 0; r < rounds; ++r) {
        PdfDocument doc;
        QElapsedTimer t;
        t.start();
        if (!doc.open(file)) {
            std::fprintf(stderr, "cannot open: %s\n", qPrintable(doc.lastError()));
            return 1;
        }
        pages = doc.pageCount();
        doc.pageSize(0);
        opening.push_back(t.nsecsElapsed() / 1e9);
        t.restart();
        for (int i = 0; i < pages; ++i)
            doc.pageSize(i);
        sizes.push_back(t.nsecsElapsed() / 1e9);
    }

    std::vector<bench::Contender> contenders{
        {QStringLiteral("qorl"), QCoreApplication::applicationFilePath(),
         {QStringLiteral("--child"), file}, {}, {}},
        {QStringLiteral("pdfinfo"), QStringLiteral("pdfinfo"), {file}, {}, {}},
    };
    bench::runRounds(contenders, rounds);
    std::printf("document: %s (%d pages, %d paired round(s))\n", qPrintable(file), pages, rounds);
    std::printf("open, page count and first page size, whole process:\n");
    bench::printRounds(contenders, 1, "files");
    std::printf("in this process: open() %.4f s, then every page's size %.4f s (medians)\n",
                bench::median(opening), bench::median(sizes));
    return 0;
}
