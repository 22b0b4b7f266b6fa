// Office documents and the page tools beside the tools a user would reach
// for instead:
//  - N DOCX files (two pages each, made by LibreOffice from generated HTML)
//    through the import road as the window runs it (the conversion, then the
//    pages inserted into an open document), beside the same
//    "soffice --headless --convert-to pdf" call with a fresh profile each.
//    Both sides start LibreOffice cold in an empty profile, as every import
//    does; per file the two runs alternate which goes first.
//    Goal: ours <= 1.10 x soffice + 0.5 s per file.
//  - The merge of ten 100-page PDFs through the page tools' merge beside
//    "qpdf --empty --pages ... -- out.pdf". Goal: within 1.5 x qpdf.
// Ours runs inside this process as it does inside the window (no process
// start); the peers run as whole processes.
//
// qorl-bench-office [--files N] [--rounds N] [--repeat N] [--work FOLDER]

#include "import/pageimport.h"
#include "import/pagetools.h"
#include "pdf/pdfdocument.h"
#include "tools/bench/peertiming.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QPainter>
#include <QPdfWriter>
#include <QProcess>
#include <QTemporaryDir>
#include <QUrl>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString profileArgument(const QString &folder)
{
    return QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(folder).toString();
}

bool runQuiet(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setStandardOutputFile(QProcess::nullDevice());
    p.setStandardErrorFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(-1) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Two pages of generated prose with a marker word, as HTML for LibreOffice
// to save as DOCX in one run.
bool makeDocx(const QString &folder, int count)
{
    QStringList sources;
    for (int i = 0; i < count; ++i) {
        QString body;
        for (int p = 0; p < 2; ++p) {
            if (p)
                body += QStringLiteral("<p style=\"page-break-before: always\"></p>");
            body += QStringLiteral("<h1>MARKER%1 page %2</h1>").arg(i).arg(p + 1);
            for (int k = 0; k < 12; ++k)
                body += QStringLiteral("<p>Paragraph %1 of the benchmark letter: the quick brown fox jumps "
                                       "over the lazy dog, again and again, until the line wraps.</p>")
                            .arg(k + 1);
        }
        const QString path = folder + QStringLiteral("/letter%1.html").arg(i, 2, 10, QLatin1Char('0'));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(QStringLiteral("<html><body>%1</body></html>").arg(body).toUtf8());
        sources << path;
    }
    return runQuiet(QStringLiteral("soffice"),
        QStringList { profileArgument(folder + QStringLiteral("/make-profile")), QStringLiteral("--headless"),
            QStringLiteral("--norestore"), QStringLiteral("--infilter=HTML (StarWriter)"),
            QStringLiteral("--convert-to"), QStringLiteral("docx"), QStringLiteral("--outdir"), folder }
            + sources);
}

// The import road for one file: converted, then inserted into an open
// one-page document. Seconds, -1 on failure.
double importOne(const QString &path, const QString &base)
{
    QElapsedTimer timer;
    timer.start();
    const PageImport::Result result = PageImport::convert(path, PageImport::Options());
    if (!result.succeeded()) {
        std::fprintf(stderr, "%s: %s\n", qPrintable(path), qPrintable(result.error));
        return -1;
    }
    PdfDocument document;
    if (!document.open(base) || !document.importPdfPages(result.pdfPath, -1, nullptr)
        || document.pageCount() < 3) {
        std::fprintf(stderr, "%s: not inserted\n", qPrintable(path));
        return -1;
    }
    return timer.elapsed() / 1000.0;
}

double sofficeOne(const QString &path, const QString &work, int index)
{
    const QString folder = work + QStringLiteral("/direct%1").arg(index);
    QDir(folder).removeRecursively();
    QElapsedTimer timer;
    timer.start();
    if (!runQuiet(QStringLiteral("soffice"),
            { profileArgument(folder + QStringLiteral("/profile")), QStringLiteral("--headless"),
                QStringLiteral("--norestore"), QStringLiteral("--convert-to"), QStringLiteral("pdf"),
                QStringLiteral("--outdir"), folder, path })
        || !QFileInfo::exists(folder + QLatin1Char('/') + QFileInfo(path).completeBaseName()
            + QStringLiteral(".pdf")))
        return -1;
    return timer.elapsed() / 1000.0;
}

bool writePdf(const QString &path, int pages, int serial)
{
    QPdfWriter writer(path);
    writer.setResolution(72);
    QPainter painter(&writer);
    if (!painter.isActive())
        return false;
    QFont font = painter.font();
    font.setPointSize(14);
    painter.setFont(font);
    for (int i = 0; i < pages; ++i) {
        if (i)
            writer.newPage();
        for (int line = 0; line < 40; ++line)
            painter.drawText(50, 60 + line * 18,
                QStringLiteral("Document %1, page %2, line %3: generated text for the merge.")
                    .arg(serial)
                    .arg(i + 1)
                    .arg(line + 1));
    }
    return painter.end();
}

int pagesOf(const QString &path)
{
    PdfDocument document;
    return document.open(path) ? document.pageCount() : -1;
}

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    PageImport::allowLargePictures();
    int files = 20;
    int rounds = 3;
    int repeat = 1;
    QString work;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == QLatin1String("--files"))
            files = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--rounds"))
            rounds = args[i + 1].toInt();
        else if (args[i] == QLatin1String("--repeat"))
            repeat = std::max(1, args[i + 1].toInt());
        else if (args[i] == QLatin1String("--work"))
            work = args[i + 1];
    }
    QTemporaryDir temporary;
    if (work.isEmpty())
        work = temporary.path();
    QDir().mkpath(work);
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty()) {
        std::printf("soffice is not installed: nothing to compare with\n");
        return 1;
    }

    // Conversion (--files 0: the merge alone).
    if (files > 0)
        std::printf("office: %d DOCX files of two pages, import road beside soffice --convert-to pdf\n", files);
    if (files > 0 && !makeDocx(work, files)) {
        std::printf("  could not make the DOCX files\n");
        return 1;
    }
    const QString base = work + QStringLiteral("/base.pdf");
    writePdf(base, 1, 0);
    std::vector<double> ours;
    std::vector<double> direct;
    std::vector<double> ratios;
    bool allWithin = true;
    for (int i = 0; i < files; ++i) {
        const QString docx = work + QStringLiteral("/letter%1.docx").arg(i, 2, 10, QLatin1Char('0'));
        // With --repeat N each side converts the file N times, the order
        // turning each time, and keeps its best run: one cold start of
        // LibreOffice varies by a fifth on a quiet machine, more under load.
        double a = -1;
        double b = -1;
        for (int k = 0; k < repeat; ++k) {
            double x = -1;
            double y = -1;
            if ((i + k) % 2) {
                y = sofficeOne(docx, work, i);
                x = importOne(docx, base);
            } else {
                x = importOne(docx, base);
                y = sofficeOne(docx, work, i);
            }
            if (x < 0 || y < 0) {
                a = b = -1;
                break;
            }
            a = a < 0 ? x : std::min(a, x);
            b = b < 0 ? y : std::min(b, y);
        }
        if (a < 0 || b < 0) {
            std::printf("  file %d failed (ours %.3f, soffice %.3f)\n", i, a, b);
            return 1;
        }
        ours.push_back(a);
        direct.push_back(b);
        ratios.push_back(a / b);
        const bool within = a <= 1.10 * b + 0.5;
        allWithin = allWithin && within;
        std::printf("  file %2d  ours %6.3f s  soffice %6.3f s%s\n", i, a, b, within ? "" : "  over the bound");
    }
    double oursTotal = 0;
    double directTotal = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
        oursTotal += ours[i];
        directTotal += direct[i];
    }
    if (files > 0) {
        std::printf("  import road  median %.3f s/file  total %.2f s\n", bench::median(ours), oursTotal);
        std::printf("  soffice      median %.3f s/file  total %.2f s\n", bench::median(direct), directTotal);
        std::printf("  ours/soffice median %.3f; overhead median %+.3f s/file\n", bench::median(ratios),
            bench::median(ours) - bench::median(direct));
        std::printf("  goal ours <= 1.10 x soffice + 0.5 s on every file: %s\n", allWithin ? "met" : "MISSED");
    }

    // Merge.
    std::printf("merge: ten 100-page PDFs, page tools beside qpdf --empty --pages (%d rounds)\n", rounds);
    QStringList parts;
    for (int i = 0; i < 10; ++i) {
        const QString path = work + QStringLiteral("/part%1.pdf").arg(i);
        if (!writePdf(path, 100, i + 1)) {
            std::printf("  could not write %s\n", qPrintable(path));
            return 1;
        }
        parts << path;
    }
    const QString mergedOurs = work + QStringLiteral("/merged-ours.pdf");
    const QString mergedQpdf = work + QStringLiteral("/merged-qpdf.pdf");
    std::vector<double> oursMerge;
    std::vector<double> qpdfMerge;
    std::vector<double> mergeRatios;
    for (int r = 0; r < rounds; ++r) {
        const auto runOurs = [&] {
            QFile::remove(mergedOurs);
            QElapsedTimer timer;
            timer.start();
            const PageTools::MergeOutcome outcome = PageTools::mergeFiles(
                parts, mergedOurs, PageTools::convertForMerge, std::make_shared<std::atomic<bool>>(false));
            return outcome.error.isEmpty() && outcome.failures.isEmpty() ? timer.elapsed() / 1000.0 : -1.0;
        };
        const auto runQpdf = [&] {
            QFile::remove(mergedQpdf);
            return bench::timePeer(QStringLiteral("qpdf"),
                QStringList { QStringLiteral("--empty"), QStringLiteral("--pages") } + parts
                    + QStringList { QStringLiteral("--"), mergedQpdf });
        };
        double a = -1;
        double b = -1;
        if (r % 2) {
            b = runQpdf();
            a = runOurs();
        } else {
            a = runOurs();
            b = runQpdf();
        }
        if (a < 0 || b < 0) {
            std::printf("  round %d failed (ours %.3f, qpdf %.3f)\n", r, a, b);
            return 1;
        }
        oursMerge.push_back(a);
        qpdfMerge.push_back(b);
        mergeRatios.push_back(a / b);
    }
    const int oursPages = pagesOf(mergedOurs);
    std::printf("  page tools   median %.3f s  (%d pages, %lld bytes)\n", bench::median(oursMerge), oursPages,
        QFileInfo(mergedOurs).size());
    std::printf("  qpdf         median %.3f s  (%d pages, %lld bytes)\n", bench::median(qpdfMerge),
        pagesOf(mergedQpdf), QFileInfo(mergedQpdf).size());
    const double mergeRatio = bench::median(mergeRatios);
    std::printf("  ours/qpdf paired median %.2f; goal <= 1.5: %s\n", mergeRatio,
        mergeRatio <= 1.5 && oursPages == 1000 ? "met" : "MISSED");
    return 0;
}
