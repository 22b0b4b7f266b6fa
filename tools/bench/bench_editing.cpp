// The block editor's hot paths: one undo snapshot of a page of 300 blocks
// and 5,000 words (time and memory), the page's own text layer built as
// blocks (per page, beside pdftotext of the same pages), and committing one
// deleted block into a 1,000-page document and saving it, as a whole
// process beside `qpdf in out` and `mutool clean in out` of the same file;
// and the pause of an auto-save of that edit pending in the view.
// Usage: qorl-bench-editing [FILE.pdf] [rounds]   (without a file a 1,000-page
//        text document is generated with reportlab)
//        qorl-bench-editing --child FILE OUT       (our side of one round)

#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"
#include "tools/bench/generatedtext.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace {

// Resident memory of this process in kB.
qint64 residentKb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Our side of one round: what the window does for Ctrl+S after one block of
// page 1 was deleted (open, the page's blocks, the commit, the save).
int child(const QString &file, const QString &out)
{
    PdfDocument doc;
    if (!doc.open(file))
        return 1;
    std::vector<TextBlock> blocks = nativeTextBlocksForPage(doc, 0);
    if (blocks.empty())
        return 1;
    const std::vector<TextBlock> deleted { blocks.front() };
    blocks.erase(blocks.begin());
    if (!doc.overlayOcrText(0, blocks, false, deleted))
        return 1;
    return doc.save(out) ? 0 : 1;
}

// A page of `count` blocks of two lines with `words` words in all.
std::vector<TextBlock> syntheticPage(int count, int words)
{
    std::vector<TextBlock> blocks;
    const int lines = 2 * count;
    for (int b = 0; b < count; ++b) {
        TextBlock block;
        block.rect = block.originalRect = QRectF(40 + (b % 3) * 180, 20 + (b / 3) * 8, 170, 7);
        for (int l = 0; l < 2; ++l) {
            // The words spread over the lines, the first lines taking the rest.
            const int index = 2 * b + l;
            const int onLine = words / lines + (index < words % lines ? 1 : 0);
            TextBlock::Line line;
            line.rect = QRectF(block.rect.x(), block.rect.y() + l * 3.5, 170, 3.5);
            line.fontSize = 3;
            line.fontFamily = QStringLiteral("Helvetica");
            for (int w = 0; w < onLine; ++w) {
                const QString word = QStringLiteral("word%1").arg(w);
                line.words.push_back(
                    { word, QRectF(line.rect.x() + w * 12, line.rect.y(), 11, 3.5), 100 });
                line.text += (w ? QStringLiteral(" ") : QString()) + word;
            }
            block.text += (l ? QStringLiteral("\n") : QString()) + line.text;
            block.lines.push_back(std::move(line));
        }
        blocks.push_back(std::move(block));
    }
    return blocks;
}

void snapshotFigures()
{
    const std::vector<TextBlock> blocks = syntheticPage(300, 5000);
    size_t words = 0;
    for (const TextBlock &b : blocks)
        for (const TextBlock::Line &l : b.lines)
            words += l.words.size();
    PdfView view;
    view.setOcrBlocks(blocks, 0, false);
    const qint64 before = residentKb();
    std::vector<double> pushes;
    for (int i = 0; i < PdfView::kMaxUndoSnapshots; ++i) {
        QElapsedTimer t;
        t.start();
        view.pushUndoSnapshot(QStringLiteral("bench"), true);
        pushes.push_back(t.nsecsElapsed() / 1e6);
        // Each snapshot differs from the last, as after a real edit.
        view.ocrBlocks[size_t(i)].text += QStringLiteral("!");
    }
    const qint64 after = residentKb();
    QElapsedTimer t;
    t.start();
    view.undo();
    const double undoMs = t.nsecsElapsed() / 1e6;
    std::printf("snapshots: %zu blocks, %zu words\n", blocks.size(), words);
    std::printf("  push median %.3f ms, max %.3f ms; undo %.3f ms\n", bench::median(pushes),
        *std::max_element(pushes.begin(), pushes.end()), undoMs);
    std::printf("  memory of %d snapshots: %.1f MB (%.0f kB each)\n", PdfView::kMaxUndoSnapshots,
        (after - before) / 1024.0, double(after - before) / PdfView::kMaxUndoSnapshots);
}

void nativeLayerFigures(const QString &file, int pages)
{
    PdfDocument doc;
    if (!doc.open(file))
        return;
    pages = std::min(pages, doc.pageCount());
    std::vector<double> times;
    size_t blocks = 0;
    for (int p = 0; p < pages; ++p) {
        QElapsedTimer t;
        t.start();
        blocks += nativeTextBlocksForPage(doc, p).size();
        times.push_back(t.nsecsElapsed() / 1e6);
    }
    const double peer = bench::timePeer(QStringLiteral("pdftotext"),
        { QStringLiteral("-f"), QStringLiteral("1"), QStringLiteral("-l"), QString::number(pages),
            file, QStringLiteral("-") });
    std::printf("native text layer, first %d pages: median %.2f ms per page, max %.2f ms, %.1f "
                "blocks per page\n",
        pages, bench::median(times), *std::max_element(times.begin(), times.end()),
        double(blocks) / pages);
    if (peer > 0)
        std::printf("  pdftotext of the same pages (whole process): %.2f ms per page\n",
            peer * 1000 / pages);
}

// Auto-save with a deleted block pending, as the window does it: a working
// copy of the open document, the commit into the copy, the copy saved over
// the file; beside Ctrl+S (the commit into the document and its save). All
// of it runs on the GUI thread, so these are the pause the user sees.
void autoSaveFigures(const QString &file, const QString &out, int rounds)
{
    QFile::remove(out);
    if (!QFile::copy(file, out))
        return;
    std::vector<double> copies, commits, saves, totals, direct;
    for (int round = 0; round < rounds; ++round) {
        PdfDocument doc;
        if (!doc.open(out))
            return;
        std::vector<TextBlock> blocks = nativeTextBlocksForPage(doc, 0);
        if (blocks.empty())
            return;
        const std::vector<TextBlock> deleted { blocks.front() };
        blocks.erase(blocks.begin());
        QElapsedTimer t;
        t.start();
        const std::shared_ptr<PdfDocument> copy = doc.workingCopy();
        const double copied = t.nsecsElapsed() / 1e6;
        if (!copy || !copy->overlayOcrText(0, blocks, false, deleted))
            return;
        const double committed = t.nsecsElapsed() / 1e6;
        if (!copy->save(out))
            return;
        const double saved = t.nsecsElapsed() / 1e6;
        copies.push_back(copied);
        commits.push_back(committed - copied);
        saves.push_back(saved - committed);
        totals.push_back(saved);
        t.restart();
        if (!doc.overlayOcrText(0, blocks, false, deleted) || !doc.save(out))
            return;
        direct.push_back(t.nsecsElapsed() / 1e6);
    }
    PdfDocument doc;
    const int pages = doc.open(file) ? doc.pageCount() : 0;
    std::printf("auto-save with a deleted block pending (%d pages, %d rounds, medians):\n", pages,
        rounds);
    std::printf("  working copy %.0f ms + commit %.0f ms + save %.0f ms = %.0f ms (max %.0f ms)\n",
        bench::median(copies), bench::median(commits), bench::median(saves),
        bench::median(totals), *std::max_element(totals.begin(), totals.end()));
    std::printf("  Ctrl+S of the same edit (commit and save in place): %.0f ms; ratio %.2f\n",
        bench::median(direct), bench::median(totals) / bench::median(direct));
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc == 4 && qstrcmp(argv[1], "--child") == 0) {
        // Our side of a round starts no more than the commit needs.
        QGuiApplication app(argc, argv);
        const QStringList args = app.arguments();
        return child(args[2], args[3]);
    }
    QApplication app(argc, argv);
    const QStringList args = app.arguments();

    QTemporaryDir dir;
    QString file = args.size() > 1 ? QFileInfo(args[1]).absoluteFilePath() : QString();
    const int rounds = args.size() > 2 ? std::max(1, args[2].toInt()) : 11;
    if (file.isEmpty()) {
        file = dir.filePath(QStringLiteral("long.pdf"));
        std::printf("generating a 1,000-page document...\n");
        if (!bench::generateTextDocument(file, 1000, true)) {
            std::fprintf(stderr, "cannot generate the document (python3 with reportlab)\n");
            return 1;
        }
    }

    snapshotFigures();
    nativeLayerFigures(file, 50);

    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    autoSaveFigures(file, out, std::min(rounds, 5));
    std::vector<bench::Contender> contenders {
        { QStringLiteral("qorl"), QCoreApplication::applicationFilePath(),
            { QStringLiteral("--child"), file, out }, {}, {} },
        { QStringLiteral("qpdf"), QStringLiteral("qpdf"), { file, out }, {}, {} },
        { QStringLiteral("mutool"), QStringLiteral("mutool"),
            { QStringLiteral("clean"), file, out }, {}, {} },
    };
    bench::runRounds(contenders, rounds);
    PdfDocument doc;
    const int pages = doc.open(file) ? doc.pageCount() : 0;
    std::printf("one deleted block committed and the document saved, whole process "
                "(%d pages, %d paired rounds):\n",
        pages, rounds);
    bench::printRounds(contenders, 1, "files");
    if (!contenders[0].seconds.empty() && !contenders[1].ratios.empty()) {
        const double ratio = 1.0 / bench::median(contenders[1].ratios);
        std::printf("goal: within 1.5x of qpdf: qorl/qpdf %.2f -> %s\n", ratio,
            ratio <= 1.5 ? "met" : "NOT met");
    }
    return 0;
}
