// Office conversion and page tools commands: which converter a file would
// go to, one office or text file through the office job, text prepared as
// the converter's HTML, and the page tools' extraction and merge, so that
// outside tools can judge what each wrote.

#include "tools/devtool/devtool.h"

#include "import/officejob.h"
#include "import/officeselection.h"
#include "import/officetext.h"
#include "import/pageimport.h"
#include "import/pagetools.h"
#include "pdf/pdfdocument.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

using namespace devtool;

namespace {

// Each command here is a thin front for one PageImport or PageTools routine: it checks the
// arguments, runs the routine, turns its error text into a failure and prints the paths or counts
// that came out. The office commands look up, run or feed the converter, and the page commands
// take pages out of a PDF or join files into one. They share no state, so each can be run alone.
Registrar officeWhich("office-which", "FILE... (the converter each file would go to)",
    [](const QStringList &a) {
        if (a.isEmpty())
            return fail(QStringLiteral("office-which: FILE..."));
        QJsonArray files;
        for (const QString &path : a) {
            // Only asks about the file and converts nothing. The two converter paths below concern
            // the machine, so they are printed once and not for each file.
            files.append(QJsonObject { { "file", path },
                { "provider", PageImport::officeProvider(path) },
                { "needsConverter", PageImport::requiresOffice(path) },
                { "passwordProtected", PageImport::passwordProtected(path) } });
        }
        return ok({ { "libreoffice", PageImport::officeExecutable() },
            { "documentBuilder", PageImport::documentBuilderExecutable() }, { "files", files } });
    });

Registrar officeConvert("office-convert",
    "FILE OUT.pdf [TIMEOUT_MS] (one file through the office job)", [](const QStringList &a) {
        if (a.size() < 2)
            return fail(QStringLiteral("office-convert: FILE OUT.pdf [TIMEOUT_MS]"));
        // Without TIMEOUT_MS the job keeps its default time limit; otherwise the number is parsed
        // straight into it.
        PageImport::OfficeJob job;
        if (a.size() > 2 && !parseInt(a[2], &job.timeoutMs))
            return 1;
        // The folder is deleted with everything in it when the handler returns, so the PDF has to
        // be copied out before then.
        QTemporaryDir folder;
        if (!folder.isValid())
            return fail(folder.errorString());
        QElapsedTimer timer;
        timer.start();
        const PageImport::OfficeOutcome outcome = PageImport::officePdf(a[0], folder.path(), job);
        // Taken before the outcome is looked at, so the time covers the conversion and not the
        // copy.
        const qint64 ms = timer.elapsed();
        // Tested before the general error, so that a machine without a converter gets the message
        // meant for that case.
        if (outcome.missingConverter)
            return fail(PageImport::missingOfficeMessage());
        if (!outcome.error.isEmpty())
            return fail(outcome.error);
        // QFile::copy does not overwrite, so an old output has to go first. The result is not
        // checked because the file may simply not exist; one that could not be removed makes the
        // copy fail.
        QFile::remove(a[1]);
        if (!QFile::copy(outcome.pdfPath, a[1]))
            return fail(QStringLiteral("cannot write %1").arg(a[1]));
        return ok({ { "pdf", a[1] }, { "ms", double(ms) } });
    });

Registrar officePrepare("office-prepare",
    "SOURCE OUT.html (text, HTML or Markdown as the converter's HTML)", [](const QStringList &a) {
        if (a.size() < 2)
            return fail(QStringLiteral("office-prepare: SOURCE OUT.html"));
        QString error;
        if (!PageImport::prepareText(a[0], a[1], error))
            return fail(error);
        return ok({ { "html", a[1] } });
    });

Registrar pagesExtract("pages-extract",
    "DOC PAGES OUT.pdf [--separately] (the page tools' extraction, e.g. PAGES \"1, 3-5, 7\")",
    [](const QStringList &a) {
        if (a.size() < 3)
            return fail(QStringLiteral("pages-extract: DOC PAGES OUT.pdf [--separately]"));
        int code = 0;
        const auto document = openOrFail(a[0], &code);
        if (!document)
            return code;
        // The page count is passed along with the list text. The indexes that come back count from
        // 0, and an empty list is an error, not a request for all pages.
        const QList<int> pages = PageTools::parsePageList(a[1], document->pageCount());
        if (pages.isEmpty())
            return fail(QStringLiteral("no pages in \"%1\"").arg(a[1]));
        // The option is looked for only after the three operands, so a file of that name is not
        // mistaken for it. Other extra words are ignored.
        const bool separately = a.mid(3).contains(QStringLiteral("--separately"));
        QString error;
        if (!PageTools::extractPages(*document, pages, a[2], separately, error))
            return fail(error);
        QJsonArray numbers;
        QJsonArray written;
        for (int index : pages) {
            // Back to page numbers as typed: index 2 is printed as 3.
            numbers.append(index + 1);
            // extractPages hands back no file names, so the path of each page is worked out again
            // here from OUT and the page index.
            if (separately)
                written.append(PageTools::separatePagePath(a[2], index));
        }
        if (!separately)
            written.append(a[2]);
        return ok({ { "pages", numbers }, { "files", written } });
    });

Registrar pagesMerge("pages-merge", "OUT.pdf FILE... (the page tools' merge of files of any kind)",
    [](const QStringList &a) {
        if (a.size() < 2)
            return fail(QStringLiteral("pages-merge: OUT.pdf FILE..."));
        PageImport::allowLargePictures();
        // mergeFiles takes a shared cancel flag. Nothing here sets it, so the merge is never
        // cancelled from this command.
        const auto cancel = std::make_shared<std::atomic<bool>>(false);
        const PageTools::MergeOutcome outcome
            = PageTools::mergeFiles(a.mid(1), a[0], PageTools::convertForMerge, cancel);
        // An error fails the whole command, while entries in failures are only listed beside the
        // page count of a merge that went through.
        if (!outcome.error.isEmpty())
            return fail(outcome.error);
        return ok({ { "pdf", a[0] }, { "pages", outcome.pages },
            { "failures", QJsonArray::fromStringList(outcome.failures) } });
    });

} // namespace
