// Whole-document text extraction and search through PdfDocument and, in the
// same run, pdftotext and pdftotext | grep on the same file; prints the times
// and our speed ratio to each peer (above 1 means we are faster).
// Usage: qorl-bench-text FILE.pdf [WORD] [rounds]

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>

namespace {

using bench::timePeer;

// pdftotext FILE - | grep -c -i WORD; the count of matching lines goes to *lines.
double timePeerSearch(const QString &file, const QString &word, int *lines)
{
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()
        || QStandardPaths::findExecutable(QStringLiteral("grep")).isEmpty())
        return -1;
    QElapsedTimer t;
    t.start();
    QProcess extract, grep;
    extract.setStandardOutputProcess(&grep);
    extract.start(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
    grep.start(QStringLiteral("grep"),
               {QStringLiteral("-c"), QStringLiteral("-i"), QStringLiteral("-F"), word});
    if (!extract.waitForFinished(-1) || !grep.waitForFinished(-1))
        return -1;
    const double seconds = t.elapsed() / 1000.0;
    *lines = grep.readAllStandardOutput().trimmed().toInt();
    return seconds;
}

void printRatio(const char *label, double ours, double peer)
{
    if (peer > 0)
        std::printf("  %-28s %8.3f s   ratio peer/qorl = %.2f\n", label, peer, peer / ours);
    else
        std::printf("  %-28s not available\n", label);
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qorl-bench-text FILE.pdf [WORD] [rounds]\n");
        return 2;
    }
    const QString file = args[1];
    const QString word = args.size() > 2 ? args[2] : QStringLiteral("color");
    const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 3;

    PdfDocument doc;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(doc.lastError()));
        return 1;
    }
    const int pages = doc.pageCount();

    QElapsedTimer t;
    qint64 characters = 0;
    t.start();
    for (int r = 0; r < rounds; ++r)
        characters = doc.extractAllTextAllPages().size();
    const double plain = t.elapsed() / 1000.0 / rounds;

    size_t blocks = 0;
    t.restart();
    for (int r = 0; r < rounds; ++r) {
        blocks = 0;
        for (int i = 0; i < pages; ++i)
            blocks += doc.extractText(i).size();
    }
    const double structured = t.elapsed() / 1000.0 / rounds;

    qsizetype hits = 0;
    t.restart();
    for (int r = 0; r < rounds; ++r) {
        hits = 0;
        for (int i = 0; i < pages; ++i)
            hits += doc.findText(i, word).size();
    }
    const double search = t.elapsed() / 1000.0 / rounds;

    PdfDocument::FindOptions regex;
    regex.useRegex = true;
    qsizetype regexHits = 0;
    t.restart();
    for (int r = 0; r < rounds; ++r) {
        regexHits = 0;
        for (int i = 0; i < pages; ++i)
            regexHits += doc.findTextWithOptions(i, QStringLiteral("\\d+"), regex).size();
    }
    const double regexSearch = t.elapsed() / 1000.0 / rounds;

    double rawPeer = 0, layoutPeer = 0, grepPeer = 0;
    int grepLines = 0;
    for (int r = 0; r < rounds; ++r) {
        rawPeer += timePeer(QStringLiteral("pdftotext"),
                            {QStringLiteral("-raw"), file, QStringLiteral("-")});
        layoutPeer += timePeer(QStringLiteral("pdftotext"), {file, QStringLiteral("-")});
        grepPeer += timePeerSearch(file, word, &grepLines);
    }
    rawPeer /= rounds;
    layoutPeer /= rounds;
    grepPeer /= rounds;

    std::printf("document: %s (%d pages, %d round(s))\n", qPrintable(file), pages, rounds);
    std::printf("plain text of all pages      %8.3f s  (%lld characters)\n", plain,
                static_cast<long long>(characters));
    printRatio("vs pdftotext -raw", plain, rawPeer);
    printRatio("vs pdftotext", plain, layoutPeer);
    std::printf("blocks of all pages          %8.3f s  (%zu blocks)\n", structured, blocks);
    printRatio("vs pdftotext -raw", structured, rawPeer);
    std::printf("search \"%s\" on all pages    %8.3f s  (%lld hits)\n", qPrintable(word), search,
                static_cast<long long>(hits));
    std::printf("  (grep found %d matching lines)\n", grepLines);
    printRatio("vs pdftotext | grep", search, grepPeer);
    std::printf("regex \\d+ on all pages       %8.3f s  (%lld hits)\n", regexSearch,
                static_cast<long long>(regexHits));
    printRatio("vs pdftotext | grep", regexSearch, grepPeer);
    return 0;
}
