#pragma once
// Runs one page function per page index on a private pool of 1 to 32
// threads, with pause and cancel; relays the functions' progress to the
// job's own thread and reports each page's result there with signals. The
// job knows nothing of OCR: the page function decides what a page means.

#include "ocr/workflow/ocrpageresult.h"

#include <QList>
#include <QObject>
#include <QThreadPool>
#include <atomic>
#include <functional>

template <typename T> class QFutureWatcher;

// Reports a page's progress (0..100) and stage text; callable from the
// page function's thread any number of times.
using PageProgressCallback = std::function<void(int percent, const QString &stage)>;

class OcrDocumentJob : public QObject
{
    Q_OBJECT

public:
    using PageFunction = std::function<OcrPageResult(
        int page, const std::atomic<bool> &cancel, const PageProgressCallback &progress)>;
    using SimplePageFunction
        = std::function<OcrPageResult(int page, const std::atomic<bool> &cancel)>;

    // Negative `pages` count as none; `workers` is clamped to 1..32.
    OcrDocumentJob(int pages, int workers, PageFunction function, QObject *parent = nullptr);
    OcrDocumentJob(int pages, int workers, SimplePageFunction function, QObject *parent = nullptr);
    // Cancels and waits, without a time limit, until every running page
    // function has returned; results not yet handled are not delivered.
    ~OcrDocumentJob() override;

    // Call on the job's thread. A second start does nothing.
    void start();
    void setPaused(bool paused);
    void cancel();
    // The job was cancelled (by its owner, a stop result or destruction).
    bool isCancelled() const { return cancelled.load(); }
    // No new pages start.
    bool isPaused() const { return paused; }

    // Free physical memory in bytes as the system reports it; 0 when unknown.
    static quint64 availableMemory();

    // How many workers a run of `pages` pages gets: bounded by the pages,
    // the processors (one left for the window), one worker per 1200 MiB of
    // free memory and the setting (0 or less: 8), never above 32.
    static int workerLimit(int pages, int setting, int idealThreads, quint64 availableBytes);

signals:
    void pageReady(const OcrPageResult &result);
    void progress(int completed, int total, int active);
    void stageProgress(int page, int percent, const QString &stage);
    void overallProgress(int percent, int completed, int total, int active);
    void finished();

private:
    void schedule();
    void startPage(int page);
    OcrPageResult runPage(int page);
    void acceptProgress(int page, int percent, const QString &stage);
    void handleResult(QFutureWatcher<OcrPageResult> *watcher);
    void emitOverall();

    QThreadPool pool;
    PageFunction pageFunction;
    QList<int> pagePercents;
    qint64 percentSum = 0;
    std::atomic<bool> cancelled { false };
    int pageCount = 0;
    int nextPage = 0;
    int running = 0;
    int completed = 0;
    bool started = false;
    bool done = false;
    bool paused = false;
};
