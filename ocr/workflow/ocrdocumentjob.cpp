/*
 * Runs a page function over a range of page indexes on a private thread pool. schedule() hands out
 * pages while threads are free, and a watcher brings each result back to handleResult(), which
 * books it and calls schedule() again, so the run drives itself until nothing is running and no
 * page is left or a cancel came. The counters, the percents and the started, paused and done flags
 * are touched on the job's own thread without locks. The pool threads share just the atomic cancel
 * flag and send progress over as queued calls.
 */
#include "ocr/workflow/ocrdocumentjob.h"

#include "app/translation.h"
#include "platform/sysmemory/sysmemory.h"

#include <QFutureWatcher>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <exception>

namespace {

constexpr int kMaxWorkers = 32;
constexpr int kDefaultWorkerSetting = 8;
constexpr quint64 kMiB = 1024 * 1024;
// Memory set aside per worker. A worker measured at about 130 MiB on an
// A4 page and 260 MiB on the largest page the render zoom allows; the rest
// leaves room for the window's own page pictures and for unusual pages.
constexpr quint64 kWorkerAllowance = 1200 * kMiB;
constexpr quint64 kTwoWorkers = 2 * kWorkerAllowance;

const int kResultType = qRegisterMetaType<OcrPageResult>("OcrPageResult");

} // namespace

OcrDocumentJob::OcrDocumentJob(int pages, int workers, PageFunction function, QObject *parent)
    : QObject(parent)
    , pageFunction(std::move(function))
    , pageCount(std::max(pages, 0))
{
    Q_UNUSED(kResultType);
    pool.setMaxThreadCount(std::clamp(workers, 1, kMaxWorkers));
    pagePercents = QList<int>(pageCount, 0);
}

OcrDocumentJob::OcrDocumentJob(int pages, int workers, SimplePageFunction function, QObject *parent)
    : OcrDocumentJob(pages, workers,
        PageFunction([function = std::move(function)](int page, const std::atomic<bool> &cancel,
                         const PageProgressCallback &) { return function(page, cancel); }),
        parent)
{
}

OcrDocumentJob::~OcrDocumentJob()
{
    // The flag goes up before the wait, so tasks that have not begun return at once from runPage.
    // The wait comes before the members go, because the tasks use them through `this`.
    cancelled.exchange(true);
    pool.waitForDone();
}

void OcrDocumentJob::start()
{
    if (started)
        return;
    started = true;
    schedule();
}

void OcrDocumentJob::setPaused(bool pause)
{
    paused = pause;
    // Pages already running go on through a pause; on resuming, this call fills the free threads
    // again.
    if (started && !done)
        schedule();
}

void OcrDocumentJob::cancel()
{
    cancelled.exchange(true);
    // With no page running, for instance while paused, no result would arrive to end the job, so
    // this call does it.
    if (started && !done)
        schedule();
}

quint64 OcrDocumentJob::availableMemory()
{
    return SystemMemory::availableBytes();
}

int OcrDocumentJob::workerLimit(int pages, int setting, int idealThreads, quint64 availableBytes)
{
    int memory = kMaxWorkers;
    if (availableBytes == 0)
        memory = 2; // the memory could not be read: stay modest
    else if (availableBytes < kTwoWorkers)
        memory = 1;
    else if (availableBytes < kMaxWorkers * kWorkerAllowance + kWorkerAllowance)
        memory = int(availableBytes / kWorkerAllowance);
    const int configured = setting <= 0 ? kDefaultWorkerSetting : std::min(setting, kMaxWorkers);
    const int limit
        = std::min({ std::max(pages, 1), std::max(idealThreads - 1, 1), memory, configured });
    return std::max(1, limit);
}

void OcrDocumentJob::schedule()
{
    // Nothing is reported after the end, even when an owner's slot cancels
    // from inside the last result's delivery.
    if (done)
        return;
    while (
        !cancelled.load() && !paused && nextPage < pageCount && running < pool.maxThreadCount()) {
        const int page = nextPage++;
        ++running;
        startPage(page);
    }
    emit progress(completed, pageCount, running);
    emitOverall();
    // After a cancel the pages not handed out are dropped. A job without pages ends inside
    // start(), so finished must be connected before that call.
    if (running == 0 && (cancelled.load() || nextPage == pageCount)) {
        done = true;
        emit finished();
    }
}

void OcrDocumentJob::startPage(int page)
{
    auto *watcher = new QFutureWatcher<OcrPageResult>(this);
    // Connected before setFuture, so a page that ends at once is still noticed.
    connect(watcher, &QFutureWatcher<OcrPageResult>::finished, this,
        [this, watcher] { handleResult(watcher); });
    watcher->setFuture(QtConcurrent::run(&pool, [this, page] { return runPage(page); }));
}

OcrPageResult OcrDocumentJob::runPage(int page)
{
    OcrPageResult result;
    if (cancelled.load()) {
        result.status = OcrPageResult::Cancelled;
    } else {
        // Progress crosses to the job's thread as queued calls; the job
        // outlives them, since its destructor waits for this function.
        const PageProgressCallback relay = [this, page](int percent, const QString &stage) {
            QMetaObject::invokeMethod(
                this, [this, page, percent, stage] { acceptProgress(page, percent, stage); },
                Qt::QueuedConnection);
        };
        // An exception becomes an Error result that stops the job; otherwise it would be thrown
        // again from watcher->result() on the job's thread.
        try {
            result = pageFunction(page, cancelled, relay);
        } catch (const std::exception &e) {
            result = OcrPageResult();
            result.status = OcrPageResult::Error;
            result.message = QString::fromUtf8(e.what());
            result.stopJob = true;
        } catch (...) {
            result = OcrPageResult();
            result.status = OcrPageResult::Error;
            result.message = uiTranslate(QStringLiteral("Ошибка обработки страницы"));
            result.stopJob = true;
        }
    }
    result.page = page;
    return result;
}

void OcrDocumentJob::acceptProgress(int page, int percent, const QString &stage)
{
    // Queued reports can arrive after the page's result or after a cancel; they are dropped.
    if (done || cancelled.load() || pagePercents.at(page) == 100)
        return;
    const int old = pagePercents.at(page);
    // Only the result takes a page to 100, and a page never goes back.
    const int now = std::max(old, std::min(percent, 99));
    percentSum += now - old;
    pagePercents[page] = now;
    emit stageProgress(page, now, stage);
    emitOverall();
}

void OcrDocumentJob::handleResult(QFutureWatcher<OcrPageResult> *watcher)
{
    const OcrPageResult result = watcher->result();
    watcher->deleteLater();
    --running;
    ++completed;
    percentSum += 100 - pagePercents.at(result.page);
    pagePercents[result.page] = 100;
    // After a cancel a result is still delivered if it wrote a layer or asks for a stop. The flag
    // is set before pageReady, so a slot already sees isCancelled() as true.
    if (!cancelled.load() || result.layerWritten || result.stopJob) {
        if (result.stopJob)
            cancelled.exchange(true);
        emit pageReady(result);
    }
    schedule();
}

void OcrDocumentJob::emitOverall()
{
    // The mean over the pages, rounded down: 100, 100, 50 and 0 give 250 / 4 = 62.
    emit overallProgress(int(percentSum / std::max(pageCount, 1)), completed, pageCount, running);
}
