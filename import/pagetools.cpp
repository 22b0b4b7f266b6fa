/*
 * Turns typed page lists into indices, extracts and deletes pages of a PdfDocument, and merges
 * several files into one PDF. Pages count from 1 in typed text and in file names, but from 0 in
 * the index lists. deletePages does not test whether a page would remain; deletesEveryPage answers
 * that beforehand. mergeFiles receives its converter as an argument, and convertForMerge, backed
 * by PageImport, has the matching shape.
 */
#include "import/pagetools.h"

#include "import/pageimport.h"

#include "import/officejob.h"
#include "import/officeselection.h"

#include "app/filenames.h"
#include "pdf/pdfdocument.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>

#include <algorithm>

namespace PageTools {

namespace {

// Zero doubles as "not a number": pages start at 1, so callers drop it as out of range.
int number(const QString &text)
{
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    return ok ? n : 0;
}

QList<int> distinctDescending(const QList<int> &pages)
{
    QList<int> distinct = QSet<int>(pages.begin(), pages.end()).values();
    std::sort(distinct.begin(), distinct.end(), std::greater<int>());
    return distinct;
}

} // namespace

// Typed order and duplicates are kept; unreadable or out-of-range pages are dropped silently.
QList<int> parsePageList(const QString &text, int pageCount)
{
    QList<int> pages;
    for (const QString &rawPart : text.trimmed().split(QLatin1Char(','))) {
        const QString part = rawPart.trimmed();
        if (part.isEmpty())
            continue;
        const int dash = part.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            const int index = number(part) - 1;
            if (index >= 0 && index < pageCount)
                pages << index;
            continue;
        }
        // With 10 pages, "2-4" gives 1, 2, 3 and "8-20" stops at 9. A missing start counts as 0,
        // so "-3" means the first three pages, while "5-" and "5-3" give nothing. In "2-4-9" the 9
        // is ignored.
        const int from = number(part.left(dash));
        const int to = number(part.mid(dash + 1).section(QLatin1Char('-'), 0, 0));
        for (int index = from - 1; index <= to - 1; ++index) {
            if (index >= pageCount)
                break;
            if (index >= 0)
                pages << index;
        }
    }
    return pages;
}

bool deletesEveryPage(const QList<int> &pages, int pageCount)
{
    // Duplicates must not count: {0, 0, 1} in a 3-page document covers only two pages.
    return pageCount > 0 && QSet<int>(pages.begin(), pages.end()).size() >= pageCount;
}

QString separatePagePath(const QString &chosen, int index)
{
    // Index 4 with report.v2.pdf gives report.v2_005.pdf; numbers above 999 simply take more
    // digits.
    const QFileInfo info(chosen);
    return info.absoluteDir().filePath(QStringLiteral("%1_%2.pdf")
                                           .arg(info.completeBaseName())
                                           .arg(index + 1, 3, 10, QLatin1Char('0')));
}

bool extractPages(PdfDocument &document, const QList<int> &pages, const QString &path,
    bool separately, QString &error)
{
    const auto failed = [&](const QString &target) {
        const QString reason = document.lastError();
        error = QStringLiteral("Не удалось сохранить извлечённые страницы: %1").arg(target);
        if (!reason.isEmpty())
            error += QLatin1Char('\n') + reason;
        return false;
    };
    if (!separately)
        return document.extractPageSubset(pages, path) || failed(path);
    // A repeated page would write the same file again, so repeats are dropped and first-seen order
    // is kept. The single-file branch passes the list on unchanged.
    QList<int> order;
    for (int index : pages)
        if (!order.contains(index))
            order << index;
    for (int index : order) {
        const QString target = separatePagePath(path, index);
        if (!document.extractPageSubset({index}, target))
            return failed(target);
    }
    return true;
}

bool deletePages(PdfDocument &document, const QList<int> &pages)
{
    // Highest index first, so a deletion does not shift those still waiting: with 1 and 4,
    // removing 1 first would turn 4 into 3. On failure, the higher pages are already gone.
    for (int index : distinctDescending(pages))
        if (!document.deletePage(index))
            return false;
    return true;
}

Converted convertForMerge(const QString &path, const std::shared_ptr<std::atomic<bool>> &cancel)
{
    // The same conversion the import uses: PDFs pass through, pictures and
    // comic archives are drawn, office and text documents go to the
    // converter.
    PageImport::Options options;
    options.cancel = cancel;
    const PageImport::Result result = PageImport::convert(path, options);
    Converted converted;
    converted.pdfPath = result.pdfPath;
    converted.error = result.error;
    converted.cancelled = result.cancelled || (cancel && cancel->load());
    converted.keep = result.tempDir;
    return converted;
}

MergeOutcome mergeFiles(const QStringList &files, const QString &output, const Converter &convert,
    const std::shared_ptr<std::atomic<bool>> &cancel, const std::function<void(int, int)> &progress)
{
    MergeOutcome outcome;
    const auto cancelled = [&] { return cancel && cancel->load(); };
    PdfDocument merged;
    if (!merged.createEmpty()) {
        outcome.error = merged.lastError();
        return outcome;
    }
    for (int i = 0; i < files.size(); ++i) {
        if (progress)
            progress(i, int(files.size()));
        const QString &file = files.at(i);
        if (file.isEmpty())
            continue;
        // Lives until the end of this pass, so the temporary folder held by its keep member still
        // exists while importPdfPages reads the PDF.
        const Converted converted = convert(file, cancel);
        if (converted.cancelled || cancelled()) {
            outcome.cancelled = true;
            return outcome;
        }
        const QString name = QFileInfo(file).fileName();
        if (converted.pdfPath.isEmpty() || !converted.error.isEmpty()) {
            outcome.failures << name + QStringLiteral(": ") + converted.error;
            continue;
        }
        // The merge is nobody's open document: its pages go straight in.
        if (!merged.importPdfPages(converted.pdfPath, -1, cancel, true)) {
            // Cancellation can also make the import return false, so it is tested before the file
            // is listed as a failure. Real failures are recorded and the loop goes on.
            if (cancelled()) {
                outcome.cancelled = true;
                return outcome;
            }
            outcome.failures << name + QStringLiteral(": ") + merged.lastError();
        }
    }
    if (progress)
        progress(int(files.size()), int(files.size()));
    outcome.pages = merged.pageCount();
    if (outcome.pages == 0) {
        outcome.error = QStringLiteral("Не удалось сформировать PDF.");
        return outcome;
    }
    // Last check before the output is written; a cancelled merge never reaches saveAs.
    if (cancelled()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (!merged.saveAs(output))
        outcome.error = merged.lastError();
    return outcome;
}

QString proposedMergePath(const QString &firstFile)
{
    if (firstFile.isEmpty())
        return QDir::home().filePath(QStringLiteral("merged.pdf"));
    const QString merged = QStringLiteral("merged");
    return uniqueSiblingPath(suggestedSiblingPdfPath(firstFile, merged, merged));
}

} // namespace PageTools
