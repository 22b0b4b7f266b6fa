// The document's hit list: the page walk on the pool, stepping with
// wrap-around, and showing a hit in the view.

#include "view/searchhits.h"

#include "app/translation.h"
#include "pdf/pdfsearchworkers.h"
#include "view/pdfview.h"

#include <QCoreApplication>
#include <QThread>

#include <QFutureWatcher>
#include <QPromise>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <vector>

namespace {
// Pages a walk searches in this process while its children start.
constexpr qsizetype kPagesSearchedFirst = 8;
} // namespace

// What the pool job hands over for one page. The page number travels with the rectangles because
// results may come in any order.
struct SearchHits::PageHits {
    int page = -1;
    QList<QRectF> rects;
};

// One search of every page, in the order a step wants its first hit: from
// the start page onwards in the step's direction, wrapping around.
struct SearchHits::Walk {
    QFutureWatcher<PageHits> *watcher = nullptr;
    const PdfDocument *document = nullptr;
    // The document's revision when the walk starts. It becomes the list's revision, so a change
    // made during the walk leaves the list stale.
    quint64 revision = 0;
    QString text;
    PdfDocument::FindOptions options;
    QString signature;
    bool backward = false;
    bool showFirst = false;
    int shownPage = -1; // the hit shown before the walk ended
    int shownIndex = -1;
    // Indexed by page number, not by place in `order`, so the final list runs in page order for a
    // backward walk too.
    std::vector<QList<QRectF>> pages;
    std::vector<int> order; // the pages in the order the step wants them
    std::vector<bool> done;
    size_t frontier = 0; // order[0 .. frontier) are all searched
    std::vector<bool> queuedSteps; // steps asked for while the walk ran (true: backward)
    // Called with the number of hits, or with -1 when the walk is cancelled. Entries may be empty
    // functions, so they are tested before the call.
    std::vector<std::function<void(int)>> waiters;
};

SearchHits::SearchHits(PdfView *v, QObject *parent)
    : QObject(parent)
    , view(v)
{
}

SearchHits::~SearchHits()
{
    // Disconnecting first keeps the cancelled job's signals from reaching a half-destroyed object.
    // The job itself works on its own copies and its share of the document, so it may end later
    // than this object.
    if (walk && walk->watcher) {
        walk->watcher->disconnect(this);
        walk->watcher->cancel();
    }
}

// Joins the text and the three options into one key for comparing queries. With U+001F written as
// |, a plain whole-word search for cat gives "cat|nocase|word|plain".
QString SearchHits::searchSignatureFor(const QString &text, const PdfDocument::FindOptions &options)
{
    const QChar separator(0x1F);
    return text + separator
        + (options.caseSensitive ? QStringLiteral("case") : QStringLiteral("nocase")) + separator
        + (options.wholeWord ? QStringLiteral("word") : QStringLiteral("any")) + separator
        + (options.useRegex ? QStringLiteral("regex") : QStringLiteral("plain"));
}

// Null unless the view shows an open document with at least one page. The clamp and the modulo in
// startWalk() rely on that page count being above zero.
PdfDocument *SearchHits::loadedDocument() const
{
    PdfDocument *document = view ? view->shownDocument() : nullptr;
    return document && document->isOpen() && document->pageCount() > 0 ? document : nullptr;
}

// The list can be reused only for the same query, the same document and an unchanged revision. A
// cleared signature matches no query, since searchSignatureFor() always adds its separators.
bool SearchHits::listIsCurrent(const QString &signature) const
{
    const PdfDocument *document = loadedDocument();
    return document && signature == searchSignature && document == listDocument
        && document->revision().document == listRevision;
}

void SearchHits::onFindNext(
    const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward)
{
    if (!loadedDocument() || text.isEmpty())
        return;
    lastSearchQuery = text;
    PdfDocument::FindOptions options;
    options.caseSensitive = caseSensitive;
    options.wholeWord = wholeWord;
    options.useRegex = regex;
    const QString signature = searchSignatureFor(text, options);
    if (walk && walk->signature == signature) {
        // The list is still growing: the step is taken once it is whole.
        walk->queuedSteps.push_back(backward);
        return;
    }
    // A current list without hits does not count here: it goes on to a new walk, which ends in the
    // "not found" message.
    if (!searchResults.isEmpty() && listIsCurrent(signature)) {
        step(backward);
        return;
    }
    startWalk(text, options, view->currentPage, backward, true);
}

// Hands `done` the hit count by one of three ways: it joins a running walk of the same query,
// answers at once from a current list, or starts a walk that shows no hit.
void SearchHits::rebuildSearchResults(const QString &text, const PdfDocument::FindOptions &options,
    const std::function<void(int)> &done)
{
    const QString signature = searchSignatureFor(text, options);
    if (walk && walk->signature == signature) {
        walk->waiters.push_back(done);
        return;
    }
    // Forgets the position even when the list is reused, so the next step starts from the page in
    // view and not from the last hit.
    searchIndex = -1;
    if (listIsCurrent(signature)) {
        if (done)
            done(int(searchResults.size()));
        return;
    }
    if (!loadedDocument() || text.isEmpty()) {
        // Must come before the signature is set, because ending a walk clears it. The null
        // document set below keeps this empty list from passing as current.
        cancel();
        searchResults.clear();
        searchSignature = signature;
        listDocument = nullptr;
        if (done)
            done(0);
        return;
    }
    // The waiter can be added after the start, since results arrive later through the event loop.
    // No walk exists afterwards if the document could not be shared, and `done` then gets 0.
    startWalk(text, options, 0, false, false);
    if (walk)
        walk->waiters.push_back(done);
    else if (done)
        done(0);
}

void SearchHits::startWalk(const QString &text, const PdfDocument::FindOptions &options,
    int startPage, bool backward, bool showFirst)
{
    // Only one walk runs at a time: the earlier one is cancelled and its waiters get -1.
    if (walk)
        walkEnded(true);
    PdfDocument *document = loadedDocument();
    searchResults.clear();
    searchIndex = -1;
    searchSignature.clear();
    listDocument = nullptr;
    if (!document)
        return;
    // The walk keeps the document alive by its own share while the window
    // may switch or close it.
    std::shared_ptr<PdfDocument> shared = document->weak_from_this().lock();
    if (!shared) {
        qWarning("SearchHits: the shown document is not shared; it cannot be searched");
        return;
    }

    const int count = document->pageCount();
    const int start = std::clamp(startPage, 0, count - 1);
    std::vector<int> order;
    order.reserve(size_t(count));
    // With 5 pages and start 3, forward gives 3, 4, 0, 1, 2 and backward 3, 2, 1, 0, 4. Adding
    // count keeps the backward value from going negative, where % would give a negative page.
    for (int i = 0; i < count; ++i)
        order.push_back(backward ? (start - i + count) % count : (start + i) % count);

    walk = std::make_unique<Walk>();
    walk->document = document;
    walk->revision = document->revision().document;
    walk->text = text;
    walk->options = options;
    walk->signature = searchSignatureFor(text, options);
    walk->backward = backward;
    walk->showFirst = showFirst;
    walk->pages.resize(size_t(count));
    walk->order = order;
    walk->done.assign(size_t(count), false);

    // A long document is searched by child processes side by side when the
    // program has them; what they leave is searched here.
    PdfSearchWorkers::Settings workers;
    workers.program = qApp->property("qorlSearchWorkerProgram").toString();
    // Between one and six children: 16 hardware threads still give 6.
    workers.processes = std::clamp(QThread::idealThreadCount(), 1, 6);

    auto *watcher = new QFutureWatcher<PageHits>(this);
    walk->watcher = watcher;
    connect(
        watcher, &QFutureWatcherBase::resultsReadyAt, this, [this, watcher](int begin, int end) {
            // The watcher is compared for each result, so that nothing from an ended walk is
            // written into the pages of its successor.
            for (int i = begin; i < end && walk && walk->watcher == watcher; ++i) {
                const PageHits hits = watcher->resultAt(i);
                pageSearched(hits.page, hits.rects);
            }
        });
    connect(watcher, &QFutureWatcherBase::progressValueChanged, this,
        [this, count](int done) { emit searchProgress(done, count); });
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        if (walk && walk->watcher == watcher)
            walkEnded(false);
    });
    emit searchStarted();
    emit searchProgress(0, count);
    // The future is set only after the signals are connected, so no early result is missed. The
    // job captures copies and not `this`; its results come back through the watcher.
    watcher->setFuture(QtConcurrent::run(QThreadPool::globalInstance(),
        [shared, text, options, order, workers](QPromise<PageHits> &promise) {
            promise.setProgressRange(0, int(order.size()));
            int done = 0;
            const auto report = [&promise, &done](int page, const QList<QRectF> &rects) {
                promise.addResult(PageHits { page, rects });
                promise.setProgressValue(++done);
            };
            // Pages whose kept text rules the query out are answered at once.
            QList<int> rest;
            for (int page : order) {
                if (promise.isCanceled())
                    return;
                // A page that is ruled out is still reported, with no hits: the frontier passes
                // only pages marked done, so a silent page would hold back the first hit.
                if (shared->mayFindText(page, text, options))
                    rest.append(page);
                else
                    report(page, {});
            }
            const auto searchHere = [&](const QList<int> &pages) {
                for (int page : pages) {
                    if (promise.isCanceled())
                        return;
                    // The engine lock is let go between pages, so renders and
                    // the window's own calls get in. No yield here: on a busy
                    // machine it hands the processor to other programs for a
                    // whole slice at every page.
                    report(page, shared->findTextWithOptions(page, text, options));
                }
            };
            // The first pages are searched here while the children start: a
            // hit near the current page shows at once.
            const QList<int> head = rest.first(std::min(kPagesSearchedFirst, rest.size()));
            // With 100 pages left, 8 are searched here and 92 are offered to the children.
            if (PdfSearchWorkers::processCount(workers, int(rest.size() - head.size())) > 0)
                rest = PdfSearchWorkers::search(
                    *shared, rest.mid(head.size()), text, options, workers,
                    [&promise] { return promise.isCanceled(); }, report,
                    [&] { searchHere(head); });
            // Without child processes `rest` still includes the head and is searched whole;
            // otherwise it holds the pages that search() gave back.
            searchHere(rest);
        }));
}

// Stores one page's hits and moves the frontier. Needs a running walk, which the caller checks.
void SearchHits::pageSearched(int page, const QList<QRectF> &rects)
{
    if (page < 0 || size_t(page) >= walk->pages.size())
        return;
    walk->pages[size_t(page)] = rects;
    walk->done[size_t(page)] = true;
    // Pages may come in any order; the step lands on the first hit in its own
    // order, shown as soon as every page before it is searched, while the
    // rest of the document still is.
    while (walk->frontier < walk->order.size() && walk->done[size_t(walk->order[walk->frontier])]) {
        const int next = walk->order[walk->frontier++];
        const QList<QRectF> &hits = walk->pages[size_t(next)];
        if (walk->showFirst && walk->shownPage < 0 && !hits.isEmpty()) {
            // A backward step meets the page from its end, so it takes the last hit.
            const int k = walk->backward ? int(hits.size()) - 1 : 0;
            walk->shownPage = next;
            walk->shownIndex = k;
            // The -1 says that the total is not known yet.
            showHit(walk->text, next, hits, k, k + 1, -1);
        }
    }
}

// Ends the running walk, which must exist, and either drops its results or turns them into the
// list.
void SearchHits::walkEnded(bool cancelled)
{
    // Taken out of the member first, so that the signals and waiters called below find no walk
    // running and may start another.
    std::unique_ptr<Walk> ended = std::move(walk);
    ended->watcher->disconnect(this);
    ended->watcher->cancel();
    // Deleted later because this may run inside the watcher's own finished signal.
    ended->watcher->deleteLater();

    if (cancelled) {
        searchResults.clear();
        searchSignature.clear();
        searchIndex = -1;
        listDocument = nullptr;
        emit searchFinished();
        for (const auto &done : ended->waiters)
            if (done)
                done(-1);
        return;
    }

    searchResults.clear();
    int shownAt = -1;
    // Flattens the pages into one list ordered by page, then by hit; firstSearchResultFromPage()
    // and pageRects() depend on that order. On the way it finds the list position of the hit shown
    // early.
    for (size_t page = 0; page < ended->pages.size(); ++page) {
        const QList<QRectF> &rects = ended->pages[page];
        for (int k = 0; k < rects.size(); ++k) {
            if (int(page) == ended->shownPage && k == ended->shownIndex)
                shownAt = int(searchResults.size());
            searchResults.append({ int(page), k, rects[k] });
        }
    }
    searchSignature = ended->signature;
    searchIndex = -1;
    listDocument = ended->document;
    listRevision = ended->revision;
    listText = ended->text;
    listOptions = ended->options;
    const int count = int(searchResults.size());

    if (ended->showFirst) {
        if (count == 0) {
            view->clearSearchHighlights();
            // With the signature cleared, asking for the same text again searches again.
            searchSignature.clear();
            emit statusChanged(uiTranslate(QStringLiteral("«%1» — не найдено")).arg(ended->text));
        } else {
            // Continues from the hit already on screen, so the queued steps count from there.
            searchIndex = shownAt >= 0
                ? shownAt
                : firstSearchResultFromPage(view->currentPage, ended->backward);
            // With steps queued this hit is not activated, as each step below activates its own.
            // From index 3 of 10 hits, two queued forward steps end at 5.
            if (ended->queuedSteps.empty())
                activateSearchResult(searchIndex, ended->text, ended->options);
        }
    }
    for (bool backward : ended->queuedSteps)
        if (!searchResults.isEmpty())
            step(backward);
    emit searchFinished();
    for (const auto &done : ended->waiters)
        if (done)
            done(count);
}

// Stops the walk at the user's side with a status message; reset() does the same silently and also
// drops a finished list.
void SearchHits::cancel()
{
    if (!walk)
        return;
    walkEnded(true);
    emit statusChanged(uiTranslate(QStringLiteral("Поиск остановлен")));
}

void SearchHits::reset()
{
    if (walk)
        walkEnded(true);
    searchResults.clear();
    searchSignature.clear();
    searchIndex = -1;
    listDocument = nullptr;
}

// Finds where stepping starts. With hits on pages 2, 5, 5, page 3 gives index 1 forward and 0
// backward. Page 6 forward wraps to 0, and page 1 backward wraps to 2. An empty list gives -1.
int SearchHits::firstSearchResultFromPage(int page, bool backward) const
{
    if (searchResults.isEmpty())
        return -1;
    if (!backward) {
        for (int i = 0; i < searchResults.size(); ++i)
            if (searchResults[i].page >= page)
                return i;
        return 0;
    }
    for (int i = int(searchResults.size()) - 1; i >= 0; --i)
        if (searchResults[i].page <= page)
            return i;
    return int(searchResults.size()) - 1;
}

void SearchHits::step(bool backward)
{
    const int count = int(searchResults.size());
    int index = -1;
    // Without a valid position the page in view decides; otherwise the step moves by one and
    // wraps, so with 3 hits forward from 2 goes to 0.
    if (searchIndex < 0 || searchIndex >= count)
        index = firstSearchResultFromPage(view->currentPage, backward);
    else if (!backward)
        index = searchIndex + 1 >= count ? 0 : searchIndex + 1;
    else
        index = searchIndex == 0 ? count - 1 : searchIndex - 1;
    searchIndex = index;
    // Reached only with an empty list.
    if (index < 0) {
        view->clearSearchHighlights();
        searchResults.clear();
        searchSignature.clear();
        emit statusChanged(uiTranslate(QStringLiteral("«%1» — не найдено")).arg(listText));
        return;
    }
    activateSearchResult(index, listText, listOptions);
}

// Collects the hits on the page of `index`, which must be valid, by widening to both sides. For
// hits on pages 2, 5, 5, 5 and index 2 it returns entries 1 to 3 and sets `first` to 1.
QList<QRectF> SearchHits::pageRects(int index, int *first) const
{
    const int page = searchResults[index].page;
    int begin = index;
    while (begin > 0 && searchResults[begin - 1].page == page)
        --begin;
    int end = index + 1;
    while (end < searchResults.size() && searchResults[end].page == page)
        ++end;
    QList<QRectF> rects;
    rects.reserve(end - begin);
    for (int i = begin; i < end; ++i)
        rects.append(searchResults[i].rect);
    *first = begin;
    return rects;
}

void SearchHits::activateSearchResult(
    int index, const QString &text, const PdfDocument::FindOptions &)
{
    if (!loadedDocument() || index < 0 || index >= searchResults.size()) {
        view->clearSearchHighlights();
        return;
    }
    // The hits of the page come from the list: showing one searches nothing.
    int first = 0;
    const QList<QRectF> rects = pageRects(index, &first);
    const int k = std::clamp(searchResults[index].index, 0, int(rects.size()) - 1);
    // The hit's number on its page, from 1: index 2 with first 1 gives 2.
    const int n = index - first + 1;
    // Set before showHit(), which announces this index to the listeners.
    searchIndex = index;
    showHit(
        text, searchResults[index].page, rects, k, n > 0 ? n : k + 1, int(searchResults.size()));
}

// Turns to the page, highlights all its hits with `k` emphasised, and reports the position. A
// negative `total` selects the message for a search still running. Pages count from 0 here and
// from 1 in the message.
void SearchHits::showHit(
    const QString &query, int page, const QList<QRectF> &rects, int k, int n, int total)
{
    view->setCurrentPage(page);
    view->setSearchHighlights(page, rects, k);
    if (total >= 0)
        emit statusChanged(uiTranslate(QStringLiteral("«%1» — стр. %2 (%3/%4), всего %5"))
                               .arg(query)
                               .arg(page + 1)
                               .arg(n)
                               .arg(rects.size())
                               .arg(total));
    else
        emit statusChanged(
            uiTranslate(QStringLiteral("«%1» — стр. %2 (%3/%4), поиск продолжается…"))
                .arg(query)
                .arg(page + 1)
                .arg(n)
                .arg(rects.size()));
    // Still -1 for a hit shown during the walk, because the list has no rows yet.
    emit currentHitChanged(searchIndex);
}
