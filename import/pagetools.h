#pragma once
// The work behind the page tools dialog: reading a page list such as
// "1, 3-5, 7", writing chosen pages into new PDFs, and merging files of
// every importable kind into one new PDF on a worker thread.

#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class PdfDocument;

namespace PageTools {

// 0-based page indexes in the order typed, duplicates kept: numbers and
// ranges separated by commas; pages outside the document are skipped, a
// range stops at the last page and "b-a" with b > a gives nothing.
QList<int> parsePageList(const QString &text, int pageCount);

// The distinct pages of the list, deleted from last to first, would leave
// the document without pages.
bool deletesEveryPage(const QList<int> &pages, int pageCount);

// Where "every page in a file of its own" writes page `index`:
// "name_NNN.pdf" beside `chosen`, NNN the page number with three digits.
QString separatePagePath(const QString &chosen, int index);

// Writes the pages in list order into `path`, or with `separately` each
// distinct page into its separatePagePath. False with `error` set.
bool extractPages(PdfDocument &document, const QList<int> &pages, const QString &path,
    bool separately, QString &error);

// Deletes the distinct pages of the list, highest first.
bool deletePages(PdfDocument &document, const QList<int> &pages);

// One file turned into a PDF for the merge; `keep` holds whatever must live
// while the PDF is read (a temporary folder).
struct Converted {
    QString pdfPath;
    QString error;
    bool cancelled = false;
    std::shared_ptr<void> keep;
};
using Converter = std::function<Converted(const QString &path,
    const std::shared_ptr<std::atomic<bool>> &cancel)>;

// A file of any kind the import takes, as a PDF: PDFs pass through,
// pictures and comic archives are drawn, office, text, HTML and Markdown
// documents go to the office converter.
Converted convertForMerge(const QString &path, const std::shared_ptr<std::atomic<bool>> &cancel);

struct MergeOutcome {
    int pages = 0;
    // "name: reason" for each file that could not be added.
    QStringList failures;
    // The merge as a whole failed (nothing written): the reason.
    QString error;
    bool cancelled = false;
};

// Converts and appends each file in order, then writes `output`. Runs on a
// worker thread; `progress` hears (files done, file count). A raised cancel
// flag ends it with nothing written.
MergeOutcome mergeFiles(const QStringList &files, const QString &output, const Converter &convert,
    const std::shared_ptr<std::atomic<bool>> &cancel,
    const std::function<void(int, int)> &progress = {});

// The proposed name of a merge: "<first>_<merged word>.pdf" beside the first
// file, numbered when taken; "merged.pdf" in the home folder without one.
QString proposedMergePath(const QString &firstFile);

} // namespace PageTools
