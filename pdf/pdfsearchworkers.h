#pragma once
// Searching many pages of one document in child processes side by side:
// the small page-search helper program ("qorl-pagesearch
// --qorl-search-pages"). The engine serves one thread of a process at a
// time, and reading a page's text is most of a search, so a long document is
// searched by several children, each reading its own share of the pages
// from the same bytes the document was loaded from. Each child answers with
// the very rectangles the document's own search gives and with the page
// texts it read, which the document keeps for its next searches (or, asked
// for texts alone, with each page's text as reading gives it). A page no
// child answered is left to the caller, and so is every page a child still
// owed when it sent an answer that is out of bounds or makes no sense: a
// child is a separate program reading a file that may be hostile.

#include "pdf/pdfdocument.h"

#include <QList>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>

class PdfSearchWorkers
{
public:
    struct Settings {
        QString program; // the executable started with the page-search switch
        int processes = 2; // at most this many children
        int minPagesPerProcess = 25; // fewer pages are not worth a child
        // The children read a private copy of the document, a file with no
        // name; a larger document is searched by the caller, not copied each
        // time.
        qint64 maxCopyBytes = qint64(256) << 20;
        // A child may send this much per page of its share on average; a
        // child that sends more is stopped and its pages fall back.
        qint64 maxOutputPerPage = qint64(8) << 20;
        // A child must have answered its whole share within the base time
        // plus this much per page; otherwise it is stopped.
        int deadlineBaseMs = 20000;
        int deadlinePerPageMs = 500;
    };

    // How many children searching `pages` pages would start; 0 when the
    // caller should search them itself.
    static int processCount(const Settings &settings, int pages);

    // Searches `pages` of `document` (in that order of preference: the first
    // pages come first) and calls `found` on this thread for each page as its
    // answer arrives, in no particular order. Blocks the calling thread,
    // which must not be the GUI thread; `cancelled` is asked now and then and
    // stops the children. Answers for a document changed meanwhile are still
    // those of the state the search started from. `meanwhile` (may be empty)
    // runs on this thread exactly once: once the children are started, before
    // their answers are read (or, with no child, before this returns); the
    // caller's own share of the work goes there. Returns the pages
    // no child answered (none started, a child failed, or cancelled), for
    // the caller.
    static QList<int> search(const PdfDocument &document, const QList<int> &pages,
        const QString &text, const PdfDocument::FindOptions &options, const Settings &settings,
        const std::function<bool()> &cancelled,
        const std::function<void(int, const QList<QRectF> &)> &found,
        const std::function<void()> &meanwhile = {});

    // Reads the text of `pages` in children the same way, as reading gives
    // it (each page as extractAllText(page) does), and calls `read` on this
    // thread for each page as it arrives. The rest is as for search(): the
    // caller's own share goes in `meanwhile`, which should let this thread's
    // events run now and then (the children's answers wait for it), and the
    // pages no child answered are returned.
    static QList<int> readTexts(const PdfDocument &document, const QList<int> &pages,
        const Settings &settings, const std::function<bool()> &cancelled,
        const std::function<void(int, const QString &)> &read,
        const std::function<void()> &meanwhile = {});

    // Child side: the whole body of the helper program. Reads
    // its task from standard input and writes its answers to standard output.
    static int runWorker(const QStringList &arguments);

private:
    // The search proper; `meanwhile` runs once the children are started
    // (on no other path: search() runs it then).
    static QList<int> searchInChildren(const PdfDocument &document, const QList<int> &pages,
        const QString &text, const PdfDocument::FindOptions &options, const Settings &settings,
        const std::function<bool()> &cancelled,
        const std::function<void(int, const QList<QRectF> &)> &found,
        const std::function<void()> &meanwhile,
        const std::function<void(int, const QString &)> &textRead = {});
};
