/*
 * Moves one document through three shared places under one mutex. A start queues a pool task and
 * leaves its entry unclaimed; a claim with the same path moves the entry to the claimed list and,
 * when a first page was asked for, copies it to the first-page list. The open's result and the
 * picture are then collected separately, found by the document's address and removed as they are
 * taken. Dropping empties all three places and waits for the tasks outside the lock.
 */
#include "app/earlyopen.h"

#include "pdf/pdfdocument.h"

#include <QMutex>
#include <QPromise>
#include <QThreadPool>

#include <future>
#include <vector>

namespace EarlyOpen {

namespace {

// Copies share the same document and the same two results, so one entry can sit in two lists at
// once.
struct Pending {
    QString path;
    std::shared_ptr<PdfDocument> document;
    std::shared_future<bool> opened;
    QFuture<QImage> firstPage;
};

// One lock for the slot and both lists. The accessors below and take() do not lock, so a caller
// must hold it while using them.
QMutex &mutex()
{
    static QMutex m;
    return m;
}

// The early open not yet claimed, the claimed ones whose open the window's
// opener still has to wait for, and the first pages not yet taken.
Pending &unclaimed()
{
    static Pending p;
    return p;
}

std::vector<Pending> &claimed()
{
    static std::vector<Pending> list;
    return list;
}

std::vector<Pending> &firstPages()
{
    static std::vector<Pending> list;
    return list;
}

// Removes the entry of `document` from `list`; an empty entry when none.
Pending take(std::vector<Pending> &list, const PdfDocument &document)
{
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->document.get() == &document) {
            Pending found = std::move(*it);
            list.erase(it);
            return found;
        }
    }
    return {};
}

} // namespace

void start(const QString &absolutePath, PageRender firstPage)
{
    Pending next;
    next.path = absolutePath;
    next.document = std::make_shared<PdfDocument>();
    const std::shared_ptr<PdfDocument> document = next.document;
    auto promise = std::make_shared<std::promise<bool>>();
    next.opened = promise->get_future().share();
    std::shared_ptr<QPromise<QImage>> picture;
    if (firstPage) {
        picture = std::make_shared<QPromise<QImage>>();
        next.firstPage = picture->future();
        picture->start();
    }
    // The task holds its own share of everything it uses, so claiming or replacing the entry while
    // it runs does not end the document's life.
    QThreadPool::globalInstance()->start(
        [promise, picture, document, absolutePath, firstPage = std::move(firstPage)] {
            const bool opened = document->open(absolutePath);
            // The window may take the document over now; the page follows.
            promise->set_value(opened);
            if (!picture)
                return;
            picture->addResult(
                opened && document->pageCount() > 0 ? firstPage(*document, 0) : QImage());
            picture->finish();
        });
    QMutexLocker lock(&mutex());
    unclaimed() = std::move(next);
}

std::shared_ptr<PdfDocument> claim(const QString &absolutePath)
{
    QMutexLocker lock(&mutex());
    Pending &early = unclaimed();
    if (!early.document || early.path != absolutePath)
        return std::make_shared<PdfDocument>();
    std::shared_ptr<PdfDocument> document = early.document;
    // The copy comes before the move below, which empties the entry.
    if (early.firstPage.isValid())
        firstPages().push_back(early);
    claimed().push_back(std::move(early));
    early = Pending();
    return document;
}

// Only the lookup runs under the lock: holding it during get() would stall claim() on the GUI
// thread until the open ends. The entry is gone afterwards, so a second call for the same document
// reports it as not early.
bool waitForOpen(PdfDocument &document, bool *isEarly)
{
    std::shared_future<bool> opened;
    {
        QMutexLocker lock(&mutex());
        opened = take(claimed(), document).opened;
    }
    *isEarly = opened.valid();
    return opened.valid() && opened.get();
}

std::function<bool(PdfDocument &, const QString &)> opener(
    std::function<bool(PdfDocument &, const QString &)> fallback)
{
    return [fallback = std::move(fallback)](PdfDocument &document, const QString &path) {
        bool early = false;
        const bool opened = waitForOpen(document, &early);
        return early ? opened : fallback(document, path);
    };
}

bool takeEndedOpen(PdfDocument &document, bool *opened)
{
    QMutexLocker lock(&mutex());
    for (auto it = claimed().begin(); it != claimed().end(); ++it) {
        if (it->document.get() != &document)
            continue;
        // A zero wait only asks whether the result is there; an open still running keeps its entry
        // for waitForOpen().
        if (it->opened.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
            return false;
        *opened = it->opened.get();
        claimed().erase(it);
        return true;
    }
    return false;
}

QFuture<QImage> takeFirstPage(PdfDocument &document)
{
    QMutexLocker lock(&mutex());
    return take(firstPages(), document).firstPage;
}

void drop()
{
    Pending left;
    std::vector<Pending> waiting;
    std::vector<Pending> pages;
    {
        QMutexLocker lock(&mutex());
        left = std::move(unclaimed());
        unclaimed() = Pending();
        waiting.swap(claimed());
        pages.swap(firstPages());
    }
    // Every task ends while the engine is still there, the drawing of a
    // first page no window took among them.
    waiting.push_back(std::move(left));
    // A claimed document can stand in both lists; waiting for it twice does no harm.
    waiting.insert(waiting.end(), pages.begin(), pages.end());
    for (Pending &p : waiting) {
        if (p.opened.valid())
            p.opened.wait();
        if (p.firstPage.isValid())
            p.firstPage.waitForFinished();
    }
}

} // namespace EarlyOpen
