// Whole-document text and search, ours and the peers timed alike (each a
// whole process: open, work, output discarded; paired rounds, medians):
// plain text of every page against pdftotext, a word searched on every page
// against pdftotext | grep -o, whose hit count is compared with ours hit for
// hit. Then, in this process, renders of another document while a slow
// regular-expression search runs: they must not wait for the expression.
// Usage: qorl-bench-text FILE.pdf [WORD] [rounds] [REGEX]
//        qorl-bench-text --child text|find|regex FILE.pdf [WORD]

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <atomic>
#include <cstdio>
#include <thread>

namespace {

qsizetype searchAllPages(const PdfDocument &doc, const QString &word, bool regex,
                         int pages = -1)
{
    PdfDocument::FindOptions options;
    options.useRegex = regex;
    qsizetype hits = 0;
    const int count = pages < 0 ? doc.pageCount() : std::min(pages, doc.pageCount());
    for (int i = 0; i < count; ++i)
        hits += doc.findTextWithOptions(i, word, options).size();
    return hits;
}

// Our whole work for one round of one task; prints what it found.
int child(const QString &task, const QString &file, const QString &word)
{
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    if (task == QLatin1String("text")) {
        std::printf("%lld\n", static_cast<long long>(doc.extractAllTextAllPages().size()));
        return 0;
    }
    std::printf("%lld\n", static_cast<long long>(
                              searchAllPages(doc, word, task == QLatin1String("regex"))));
    return 0;
}

// The peer's hits: pdftotext FILE - | grep -o -i -F WORD, one line per hit.
const char *kGrepHits = "pdftotext \"$1\" - | grep -o -i -F -- \"$2\" | wc -l";

long long peerHits(const QString &file, const QString &word)
{
    QProcess p;
    p.start(QStringLiteral("sh"), {QStringLiteral("-c"), QString::fromLatin1(kGrepHits),
                                   QStringLiteral("sh"), file, word});
    if (!p.waitForFinished(-1) || p.exitCode() != 0)
        return -1;
    return p.readAllStandardOutput().trimmed().toLongLong();
}

// Render latency of a second document, alone and while a regular-expression
// search runs over the first pages of the first: with the engine lock held
// for the match the renders wait for it.
constexpr int kRegexPages = 30;

void rendersBesideRegex(const QString &file, const QString &pattern)
{
    PdfDocument searched, rendered;
    if (!searched.open(file) || !rendered.open(file))
        return;
    const auto renderOnce = [&rendered] {
        QElapsedTimer t;
        t.start();
        rendered.renderPage(0, 0.5, 0);
        return t.nsecsElapsed() / 1e6;
    };
    std::vector<double> alone;
    for (int i = 0; i < 20; ++i)
        alone.push_back(renderOnce());

    std::atomic<bool> done{false};
    double searchSeconds = 0;
    qsizetype hits = 0;
    std::thread search([&] {
        QElapsedTimer t;
        t.start();
        hits = searchAllPages(searched, pattern, true, kRegexPages);
        searchSeconds = t.elapsed() / 1000.0;
        done = true;
    });
    std::vector<double> beside;
    while (!done.load())
        beside.push_back(renderOnce());
    search.join();
    std::printf("renders of another document while regex \"%s\" runs on %d pages (%.3f s, "
                "%lld hits):\n",
                qPrintable(pattern), std::min(kRegexPages, searched.pageCount()), searchSeconds,
                static_cast<long long>(hits));
    std::printf("  alone   median %7.2f ms  max %7.2f ms\n", bench::median(alone),
                *std::max_element(alone.begin(), alone.end()));
    if (!beside.empty())
        std::printf("  beside  median %7.2f ms  max %7.2f ms  (%zu renders)\n",
                    bench::median(beside), *std::max_element(beside.begin(), beside.end()),
                    beside.size());
}

}  // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() >= 4 && args[1] == QLatin1String("--child"))
        return child(args[2], args[3], args.value(4));
    if (args.size() < 2) {
        std::fprintf(stderr, "usage: qorl-bench-text FILE.pdf [WORD] [rounds] [REGEX]\n");
        return 2;
    }
    const QString file = QFileInfo(args[1]).absoluteFilePath();
    const QString word = args.size() > 2 ? args[2] : QStringLiteral("color");
    const int rounds = args.size() > 3 ? std::max(1, args[3].toInt()) : 5;
    const QString pattern = args.size() > 4 ? args[4] : QStringLiteral("(\\w+\\s?)*$");

    PdfDocument doc;
    if (!doc.open(file)) {
        std::fprintf(stderr, "cannot open: %s\n", qPrintable(doc.lastError()));
        return 1;
    }
    const int pages = doc.pageCount();
    const qsizetype hits = searchAllPages(doc, word, false);
    doc.close();
    const QString self = QCoreApplication::applicationFilePath();
    std::printf("document: %s (%d pages, %d paired round(s))\n", qPrintable(file), pages, rounds);

    std::vector<bench::Contender> text{
        {QStringLiteral("qorl"), self, {QStringLiteral("--child"), QStringLiteral("text"), file},
         {}, {}},
        {QStringLiteral("pdftotext"), QStringLiteral("pdftotext"), {file, QStringLiteral("-")},
         {}, {}},
    };
    bench::runRounds(text, rounds);
    std::printf("plain text of every page:\n");
    bench::printRounds(text, pages, "pages");

    std::vector<bench::Contender> search{
        {QStringLiteral("qorl"), self,
         {QStringLiteral("--child"), QStringLiteral("find"), file, word}, {}, {}},
        {QStringLiteral("grep"), QStringLiteral("sh"),
         {QStringLiteral("-c"), QString::fromLatin1(kGrepHits), QStringLiteral("sh"), file, word},
         {}, {}},
    };
    bench::runRounds(search, rounds);
    std::printf("search \"%s\" on every page:\n", qPrintable(word));
    bench::printRounds(search, pages, "pages");
    const long long grepHits = peerHits(file, word);
    std::printf("  hits: qorl %lld, pdftotext | grep -o -i %lld\n", static_cast<long long>(hits),
                grepHits);

    rendersBesideRegex(file, pattern);
    return 0;
}
