#include "app/earlyopen.h"

#include "pdf/pdfdocument.h"

#include <QMutex>
#include <QThreadPool>

#include <future>
#include <vector>

namespace EarlyOpen {

namespace {

struct Pending {
    QString path;
    std::shared_ptr<PdfDocument> document;
    std::shared_future<bool> opened;
};

QMutex &mutex()
{
    static QMutex m;
    return m;
}

// The early open not yet claimed, and the claimed ones whose open the
// window's opener still has to wait for.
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

} // namespace

void start(const QString &absolutePath)
{
    Pending next;
    next.path = absolutePath;
    next.document = std::make_shared<PdfDocument>();
    const std::shared_ptr<PdfDocument> document = next.document;
    auto promise = std::make_shared<std::promise<bool>>();
    next.opened = promise->get_future().share();
    QThreadPool::globalInstance()->start([promise, document, absolutePath] {
        promise->set_value(document->open(absolutePath));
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
    claimed().push_back(std::move(early));
    early = Pending();
    return document;
}

bool waitForOpen(PdfDocument &document, bool *isEarly)
{
    std::shared_future<bool> opened;
    {
        QMutexLocker lock(&mutex());
        std::vector<Pending> &list = claimed();
        for (auto it = list.begin(); it != list.end(); ++it) {
            if (it->document.get() == &document) {
                opened = it->opened;
                list.erase(it);
                break;
            }
        }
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

void drop()
{
    Pending left;
    std::vector<Pending> waiting;
    {
        QMutexLocker lock(&mutex());
        left = std::move(unclaimed());
        unclaimed() = Pending();
        waiting.swap(claimed());
    }
    if (left.opened.valid())
        left.opened.wait();
    for (const Pending &p : waiting) {
        if (p.opened.valid())
            p.opened.wait();
    }
}

} // namespace EarlyOpen
