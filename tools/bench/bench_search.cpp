// Search in the window, offscreen, on a generated 1,000-page text document
// (or a given file): a common word, a rare word and a regular expression,
// each stepped to its first hit from page 1 as the "Найти далее" button
// does, first in a freshly opened document (nothing of its text read yet:
// "first") and then once more with a new list ("again"). For each: the time
// until the whole hit list is known, the time until the first hit is shown,
// the longest time the GUI thread went without turning its event loop, the
// processor time of this process and of it with its page-search helpers, the
// first search once more without helpers (one process, as the peer), and the
// hit count; beside, with the processor time of all its processes,
// `pdftotext FILE - | grep -c` and `pdftotext FILE - | grep -o | wc -l` in
// the same run. Then the results table of the search window is filled with
// the finished list ("Подсчитать"): the GUI thread's time for it.
// Usage: qorl-bench-search [FILE.pdf COMMON RARE REGEX]

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/searchpart.h"
#include "pdf/pdfdocument.h"
#include "tools/bench/benchwindow.h"
#include "tools/bench/peertiming.h"
#include "view/pdfview.h"
#include "view/searchdialog.h"
#include "view/searchhits.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

namespace {

struct Query {
    const char *label;
    QString text;
    bool regex = false;
};

struct Outcome {
    double totalMs = -1;
    double firstHitMs = -1;
    double longestStallMs = 0;
    double callMs = 0;
    double tableMs = -1;
    double cpuMs = 0; // this process
    double allCpuMs = 0; // this process and its helpers
    int hits = 0;
};

// The processor time this process has used so far, every thread counted.
double processCpuMs()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3
        + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
}

// The processor time of this process and of all its children: those that
// ended (and were waited for) and those still running (the page-search
// helpers live on between searches).
double allProcessesCpuMs()
{
    rusage children {};
    getrusage(RUSAGE_CHILDREN, &children);
    double ms = processCpuMs()
        + (children.ru_utime.tv_sec + children.ru_stime.tv_sec) * 1e3
        + (children.ru_utime.tv_usec + children.ru_stime.tv_usec) / 1e3;
    const double tick = 1000.0 / double(sysconf(_SC_CLK_TCK));
    const QByteArray self = QByteArray::number(QCoreApplication::applicationPid());
    for (const QString &entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool numeric = false;
        entry.toInt(&numeric);
        if (!numeric)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // Fields after the command name (which may hold spaces): state is
        // field 3, the parent 4, utime 14 and stime 15.
        const QList<QByteArray> f = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 12 && f.at(1) == self)
            ms += (f.at(11).toDouble() + f.at(12).toDouble()) * tick;
    }
    return ms;
}

Outcome runQuery(MainWindow &window, const Query &query)
{
    SearchHits &search = *window.searchPart()->hits();
    search.reset();
    window.view->setCurrentPage(0);
    QCoreApplication::processEvents();

    Outcome outcome;
    QElapsedTimer clock;
    QElapsedTimer sinceTick;
    // A timer that wants to run every millisecond: the longest gap between
    // two of its turns is the longest the GUI thread was held.
    QTimer ticker;
    ticker.setInterval(1);
    ticker.setTimerType(Qt::PreciseTimer);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        outcome.longestStallMs = std::max(outcome.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
        sinceTick.restart();
    });
    const QMetaObject::Connection shown
        = QObject::connect(&search, &SearchHits::currentHitChanged, [&] {
              if (outcome.firstHitMs < 0)
                  outcome.firstHitMs = clock.nsecsElapsed() / 1e6;
          });
    QEventLoop loop;
    const QMetaObject::Connection finished
        = QObject::connect(&search, &SearchHits::searchFinished, &loop, &QEventLoop::quit);

    const double cpuBefore = processCpuMs();
    const double allCpuBefore = allProcessesCpuMs();
    ticker.start();
    sinceTick.start();
    clock.start();
    search.onFindNext(query.text, false, false, query.regex, false);
    outcome.callMs = clock.nsecsElapsed() / 1e6;
    if (search.isSearching())
        loop.exec();
    outcome.totalMs = clock.nsecsElapsed() / 1e6;
    outcome.cpuMs = processCpuMs() - cpuBefore;
    outcome.allCpuMs = allProcessesCpuMs() - allCpuBefore;
    outcome.longestStallMs = std::max(outcome.longestStallMs, sinceTick.nsecsElapsed() / 1e6);
    ticker.stop();
    QObject::disconnect(shown);
    QObject::disconnect(finished);
    outcome.hits = int(search.searchResults.size());
    return outcome;
}

// The GUI thread's time to fill the window's results table from the list
// the last step left (counting searches nothing again), until the table has
// been laid out and painted.
double tableFillMs(MainWindow &window, const Query &query, int hits)
{
    SearchDialog *dialog = window.searchPart()->showSearchDialog();
    QCoreApplication::processEvents();
    dialog->findCombo->setEditText(query.text);
    (query.regex ? dialog->regexMode : dialog->normalMode)->setChecked(true);
    QElapsedTimer clock;
    clock.start();
    dialog->countButton->click();
    QCoreApplication::processEvents();
    const double ms = clock.nsecsElapsed() / 1e6;
    const bool filled = dialog->resultsTable->model()->rowCount() == hits;
    dialog->close();
    QCoreApplication::processEvents();
    return filled ? ms : -1;
}

QString shellQuoted(const QString &text)
{
    QString quoted = text;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// What the shell pipeline prints (trimmed), or empty when it fails.
QString pipelineOutput(const QString &command)
{
    QProcess p;
    p.start(QStringLiteral("sh"), { QStringLiteral("-c"), command });
    if (!p.waitForFinished(-1))
        return {};
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("qorl-bench"));
    QCoreApplication::setApplicationName(QStringLiteral("qorl-bench-search"));
    app.setProperty("qorlShellDialogMode", true); // no update check, no stored window state

    // Long documents are searched by the page-search helpers beside the program.
    const QString program = QDir(QCoreApplication::applicationDirPath())
                                .filePath(QStringLiteral("qorl-pagesearch"));
    if (QFileInfo(program).isExecutable() && !qEnvironmentVariableIsSet("QORL_BENCH_NO_WORKERS"))
        app.setProperty("qorlSearchWorkerProgram", program);
    std::printf("page-search children: %s\n",
        app.property("qorlSearchWorkerProgram").toString().isEmpty() ? "none" : "yes");

    QTemporaryDir dir;
    QString file = app.arguments().value(1);
    QList<Query> queries = {
        { "common word", QStringLiteral("dolor") },
        { "rare word", QStringLiteral("777") },
        { "regex", QStringLiteral("magna\\s+ali[a-z]+"), true },
    };
    if (!file.isEmpty() && app.arguments().size() >= 5) {
        queries[0].text = app.arguments().at(2);
        queries[1].text = app.arguments().at(3);
        queries[2].text = app.arguments().at(4);
    }
    file = bench::documentOrGenerated(file, dir);
    if (file.isEmpty())
        return 1;

    MainWindow window;
    bench::showBenchWindow(window);
    // The engine loads its fonts once per process: a search of a document
    // opened and closed again before the measured ones.
    if (!window.openFile(file))
        return 1;
    runQuery(window, queries[0]);
    const int pages = window.currentDocument->pageCount();
    std::printf("document: %s (%d pages), window 1500x920, offscreen\n", qPrintable(file), pages);
    std::printf("%-12s %-20s %-6s %9s %9s %9s %9s %9s %9s %9s %7s | %9s %9s %7s %7s %7s\n",
        "query", "text", "run", "total ms", "cpu ms", "all cpu", "first ms", "stall ms", "call ms",
        "table ms", "hits", "peer ms", "peer cpu", "ratio", "lines", "grep -o");
    const QString helpers = app.property("qorlSearchWorkerProgram").toString();

    const bool havePeer = !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
    for (const Query &query : queries) {
        // A freshly opened document for the first search of each query.
        window.closeDocumentAt(0);
        QCoreApplication::processEvents();
        if (!window.openFile(file))
            return 1;
        const Outcome first = runQuery(window, query);
        Outcome again = runQuery(window, query);
        again.tableMs = tableFillMs(window, query, again.hits);
        // The same first search in this process alone, without helpers.
        Outcome single;
        if (!helpers.isEmpty()) {
            app.setProperty("qorlSearchWorkerProgram", QString());
            window.closeDocumentAt(0);
            QCoreApplication::processEvents();
            if (!window.openFile(file))
                return 1;
            single = runQuery(window, query);
            app.setProperty("qorlSearchWorkerProgram", helpers);
        }

        double peerMs = -1;
        double peerCpuMs = -1;
        QString lines, occurrences;
        if (havePeer) {
            const QString grep
                = query.regex ? QStringLiteral("grep -E -i") : QStringLiteral("grep -i");
            const QString pattern = shellQuoted(query.text);
            const QString source = QStringLiteral("pdftotext %1 - | ").arg(shellQuoted(file));
            std::vector<double> times;
            std::vector<double> cpu;
            for (int i = 0; i < 3; ++i) {
                // The pipeline's processes are waited for: their processor
                // time is in this process's children's account.
                rusage before {};
                getrusage(RUSAGE_CHILDREN, &before);
                times.push_back(bench::timePeer(QStringLiteral("sh"),
                    { QStringLiteral("-c"),
                        source + QStringLiteral("%1 -c %2; true").arg(grep, pattern) }));
                rusage after {};
                getrusage(RUSAGE_CHILDREN, &after);
                const auto ms = [](const rusage &u) {
                    return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3
                        + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
                };
                cpu.push_back(ms(after) - ms(before));
            }
            std::sort(times.begin(), times.end());
            peerMs = times[1] < 0 ? -1 : times[1] * 1000;
            peerCpuMs = bench::median(cpu);
            lines = pipelineOutput(source + QStringLiteral("%1 -c %2").arg(grep, pattern));
            occurrences
                = pipelineOutput(source + QStringLiteral("%1 -o %2 | wc -l").arg(grep, pattern));
        }
        std::vector<std::pair<const char *, Outcome>> rows { { "first", first }, { "again", again } };
        if (single.totalMs >= 0)
            rows.push_back({ "single", single });
        for (const auto &[run, ours] : rows)
            std::printf("%-12s %-20s %-6s %9.1f %9.1f %9.1f %9.1f %9.1f %9.2f %9.1f %7d | %9.1f "
                        "%9.1f %7.2f %7s %7s\n",
                query.label, qPrintable(query.text), run, ours.totalMs, ours.cpuMs, ours.allCpuMs,
                ours.firstHitMs, ours.longestStallMs, ours.callMs, ours.tableMs, ours.hits, peerMs,
                peerCpuMs, peerMs > 0 ? ours.totalMs / peerMs : 0.0, qPrintable(lines),
                qPrintable(occurrences));
        std::fflush(stdout);
    }
    std::printf("run: first = the first search of a freshly opened document, again = the same\n"
                "query searched once more (a new list; the page texts read are kept), single =\n"
                "the first search again in this process alone, without page-search helpers;\n"
                "total: until the whole hit list is known; cpu: processor time of every thread\n"
                "of this process meanwhile; all cpu: the same with the helpers' time; peer cpu:\n"
                "the pipeline's processes together; first: until the first hit is shown;\n"
                "stall: longest gap between turns of the GUI event loop; call: the step's own\n"
                "time on the GUI thread; table: filling the window's results table from the\n"
                "list (a GUI stall, -1 when the rows do not match the hits); peer: pdftotext | "
                "grep -c (median of 3); ratio:\n"
                "ours/peer (goal < 1); lines: grep -c; grep -o: occurrences. Goal: stall and\n"
                "table < 100 ms.\n");
    return 0;
}
