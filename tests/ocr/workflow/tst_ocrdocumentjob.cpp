// The page job runner: scheduling on its private pool, the order of its
// signals, progress that never goes back, pause, cancel, stop results and
// the worker count a run gets.

#include "ocr/workflow/ocrdocumentjob.h"

#include <QSemaphore>
#include <QtTest>
#include <stdexcept>

namespace {

// Everything a job said, in order, as short lines.
struct Recorder {
    QStringList events;
    QList<OcrPageResult> results;
    QList<int> stagePercents;
    int finishedCount = 0;

    // The lambdas hold a plain pointer to this recorder and are connected without a receiver, so
    // nothing disconnects them when the recorder goes away, and they run in the thread that emits.
    // The recorder must stay in place and outlive the job's signals, which is why tests that
    // destroy an unfinished job declare it outside the job's scope.
    void attach(OcrDocumentJob &job)
    {
        QObject::connect(&job, &OcrDocumentJob::pageReady, [this](const OcrPageResult &r) {
            results << r;
            events << QStringLiteral("page %1").arg(r.page);
        });
        QObject::connect(&job, &OcrDocumentJob::progress, [this](int c, int t, int a) {
            events << QStringLiteral("progress %1/%2/%3").arg(c).arg(t).arg(a);
        });
        QObject::connect(
            &job, &OcrDocumentJob::overallProgress, [this](int p, int c, int t, int a) {
                events << QStringLiteral("overall %1 %2/%3/%4").arg(p).arg(c).arg(t).arg(a);
            });
        QObject::connect(&job, &OcrDocumentJob::stageProgress,
            [this](int page, int percent, const QString &stage) {
                stagePercents << percent;
                events << QStringLiteral("stage %1 %2 %3").arg(page).arg(percent).arg(stage);
            });
        QObject::connect(&job, &OcrDocumentJob::finished, [this] {
            ++finishedCount;
            events << QStringLiteral("finished");
        });
    }
    QList<int> pages() const
    {
        QList<int> out;
        for (const OcrPageResult &r : results)
            out << r.page;
        return out;
    }
};

// Page functions that wait at a gate the test opens, counting how many run.
struct Gate {
    QSemaphore open;
    std::atomic<int> active { 0 };
    std::atomic<int> peak { 0 };
    std::atomic<int> startedPages { 0 };

    // Raises the counters before blocking, so a test that waits for active to reach a number knows
    // that many pages are held inside. The permits are used up, so release(n) lets n pages
    // through.
    void pass()
    {
        ++startedPages;
        const int now = ++active;
        int seen = peak.load();
        // Keeps the highest count without a lock. When another thread changed peak first, the
        // failed exchange loads the new value into seen and the loop decides again: with peak 1
        // and two threads holding 2 and 3, peak ends at 3 whichever writes first.
        while (now > seen && !peak.compare_exchange_weak(seen, now)) { }
        open.acquire();
        --active;
    }
};

OcrPageResult done(int status = OcrPageResult::Done)
{
    OcrPageResult r;
    r.status = status;
    return r;
}

} // namespace

class TestOcrDocumentJob : public QObject
{
    Q_OBJECT
private slots:
    // With no pages there is nothing to wait for, so the whole sequence has to be recorded by the
    // time start() returns, without a turn of the event loop. A later start() or cancel() must not
    // send a second finished.
    void noPagesFinishesInsideStart()
    {
        OcrDocumentJob job(0, 4,
            [](int, const std::atomic<bool> &, const PageProgressCallback &) { return done(); });
        Recorder rec;
        rec.attach(job);
        job.start();
        QCOMPARE(rec.events, QStringList({ "progress 0/0/0", "overall 0 0/0/0", "finished" }));
        job.start();
        job.cancel();
        QCOMPARE(rec.finishedCount, 1);
    }

    void neverStartedJobIsSilentAndSafeToDestroy()
    {
        Recorder rec;
        {
            OcrDocumentJob job(3, 2, [](int, const std::atomic<bool> &) { return done(); });
            rec.attach(job);
            job.setPaused(true);
            job.cancel();
        }
        QVERIFY(rec.events.isEmpty());
    }

    // Settings below 1 are raised to one worker and settings above 32 are cut to 32.
    void pagesRunAtMostWorkersAtOnce_data()
    {
        QTest::addColumn<int>("workers");
        QTest::addColumn<int>("atOnce");
        QTest::newRow("zero") << 0 << 1;
        QTest::newRow("negative") << -3 << 1;
        QTest::newRow("three") << 3 << 3;
        QTest::newRow("hundred") << 100 << 32;
    }

    void pagesRunAtMostWorkersAtOnce()
    {
        QFETCH(int, workers);
        QFETCH(int, atOnce);
        // Four pages more than can run together, so some are still waiting when the pool is full;
        // for the setting 100 that is 36 pages with 32 running.
        const int pages = atOnce + 4;
        Gate gate;
        OcrDocumentJob job(
            pages, workers, [&gate](int, const std::atomic<bool> &, const PageProgressCallback &) {
                gate.pass();
                return done();
            });
        Recorder rec;
        rec.attach(job);
        job.start();
        job.start(); // a second start starts nothing more
        QTRY_COMPARE(gate.active.load(), atOnce);
        // Pages are started only as workers become free, never queued ahead.
        QCOMPARE(rec.events.last(), QStringLiteral("overall 0 0/%1/%2").arg(pages).arg(atOnce));
        gate.open.release(pages);
        QTRY_COMPARE(rec.finishedCount, 1);
        QCOMPARE(gate.peak.load(), atOnce);
        QCOMPARE(gate.startedPages.load(), pages);
        QCOMPARE(rec.results.size(), pages);
        QCOMPARE(rec.events.last(), QStringLiteral("finished"));
    }

    // Overall percent is the finished pages plus the running page's share, over the page count,
    // rounded down: page 0 at 99 gives 99 / 2 = 49, page 1 at 60 gives (100 + 60) / 2 = 80 and
    // page 1 at 99 gives 99, so 100 appears only with the last result.
    void onePageSignalOrderAndProgress()
    {
        // Reports above 99 stop at 99 until the result; a lower report keeps
        // the higher value but still tells its stage.
        OcrDocumentJob job(
            2, 1, [](int page, const std::atomic<bool> &, const PageProgressCallback &progress) {
                progress(60, QStringLiteral("a"));
                progress(40, QStringLiteral("b"));
                progress(150, QStringLiteral("c"));
                OcrPageResult r = done();
                r.page = 77; // the job puts its own index in
                r.message = QString::number(page);
                return r;
            });
        Recorder rec;
        rec.attach(job);
        job.start();
        QTRY_COMPARE(rec.finishedCount, 1);
        // One worker makes the full list predictable: a page's result comes before the counts that
        // include it, and the next page's reports follow them. In "progress 1/2/1" the active
        // count already includes page 1, started before the counts were sent.
        QCOMPARE(rec.events,
            QStringList({ "progress 0/2/1", "overall 0 0/2/1", "stage 0 60 a", "overall 30 0/2/1",
                "stage 0 60 b", "overall 30 0/2/1", "stage 0 99 c", "overall 49 0/2/1", "page 0",
                "progress 1/2/1", "overall 50 1/2/1", "stage 1 60 a", "overall 80 1/2/1",
                "stage 1 60 b", "overall 80 1/2/1", "stage 1 99 c", "overall 99 1/2/1", "page 1",
                "progress 2/2/0", "overall 100 2/2/0", "finished" }));
        QCOMPARE(rec.pages(), QList<int>({ 0, 1 }));
        QCOMPARE(rec.results.at(1).message, QStringLiteral("1"));
    }

    void exceptionStopsTheJob_data()
    {
        QTest::addColumn<bool>("standard");
        QTest::addColumn<QString>("message");
        QTest::newRow("std::exception") << true << QStringLiteral("страница 1 сломалась");
        QTest::newRow("anything else") << false << QStringLiteral("Ошибка обработки страницы");
    }

    // An exception becomes an Error result for its page with stopJob set. For a std::exception
    // what() supplies the message; a thrown int has no text, so the job's fixed message is used.
    void exceptionStopsTheJob()
    {
        QFETCH(bool, standard);
        QFETCH(QString, message);
        std::atomic<int> calls { 0 };
        OcrDocumentJob job(3, 1, [&](int page, const std::atomic<bool> &) {
            ++calls;
            if (page == 1) {
                if (standard)
                    throw std::runtime_error("страница 1 сломалась");
                throw 42;
            }
            OcrPageResult r = done();
            TextBlock b;
            b.text = QStringLiteral("x");
            r.blocks.push_back(b);
            return r;
        });
        Recorder rec;
        rec.attach(job);
        job.start();
        QTRY_COMPARE(rec.finishedCount, 1);
        QCOMPARE(calls.load(), 2);
        QCOMPARE(rec.pages(), QList<int>({ 0, 1 }));
        const OcrPageResult &failed = rec.results.at(1);
        QCOMPARE(failed.status, int(OcrPageResult::Error));
        QVERIFY(failed.stopJob);
        QVERIFY(failed.blocks.empty());
        QCOMPARE(failed.message, message);
        QVERIFY(rec.events.contains(QStringLiteral("progress 2/3/0")));
        QCOMPARE(rec.events.last(), QStringLiteral("finished"));
    }

    // A page function can end the job without throwing. The result that asks for the stop is still
    // delivered, and pages 1 to 3 bring no result.
    void stopResultFromThePageFunctionEndsTheJob()
    {
        OcrDocumentJob job(4, 1, [](int page, const std::atomic<bool> &) {
            OcrPageResult r = done(page == 0 ? OcrPageResult::Error : OcrPageResult::Done);
            r.stopJob = page == 0;
            return r;
        });
        Recorder rec;
        rec.attach(job);
        job.start();
        QTRY_COMPARE(rec.finishedCount, 1);
        QCOMPARE(rec.pages(), QList<int>({ 0 }));
    }

    // Holds pages 0 and 1 at the gate while the job is cancelled. Both then return Done, yet only
    // page 1 is delivered, because its layerWritten is set: a layer already written has to be
    // reported, while other results are dropped.
    void cancelDeliversOnlyWrittenLayers()
    {
        Gate gate;
        OcrDocumentJob job(4, 2,
            [&gate](
                int page, const std::atomic<bool> &cancel, const PageProgressCallback &progress) {
                gate.pass();
                progress(50, QStringLiteral("after cancel"));
                OcrPageResult r = done();
                r.layerWritten = page == 1;
                r.message = cancel.load() ? QStringLiteral("saw cancel") : QString();
                return r;
            });
        Recorder rec;
        rec.attach(job);
        job.start();
        QTRY_COMPARE(gate.active.load(), 2);
        job.cancel();
        QCOMPARE(rec.finishedCount, 0);
        gate.open.release(2);
        QTRY_COMPARE(rec.finishedCount, 1);
        QCOMPARE(rec.pages(), QList<int>({ 1 }));
        QCOMPARE(rec.results.first().message, QStringLiteral("saw cancel"));
        // Both pages reported 50 percent after the cancel, and neither report may come through.
        QVERIFY(rec.stagePercents.isEmpty());
        QCOMPARE(gate.startedPages.load(), 2);
        // Both results were handled before the end; pages never started are
        // not reported.
        QCOMPARE(rec.events.mid(rec.events.size() - 3),
            QStringList({ "progress 2/4/0", "overall 50 2/4/0", "finished" }));
    }

    void pauseLetsTheRunningPageEndAndResumeStartsAtOnce()
    {
        Gate gate;
        OcrDocumentJob job(
            3, 1, [&gate](int, const std::atomic<bool> &, const PageProgressCallback &) {
                gate.pass();
                return done();
            });
        Recorder rec;
        rec.attach(job);
        job.start();
        QTRY_COMPARE(gate.active.load(), 1);
        // Pausing does not touch the page held at the gate; it keeps the next one from starting
        // when this one ends.
        job.setPaused(true);
        gate.open.release(1);
        QTRY_COMPARE(rec.results.size(), 1);
        QCOMPARE(rec.events.last(), QStringLiteral("overall 33 1/3/0"));
        QCoreApplication::processEvents();
        QCOMPARE(gate.startedPages.load(), 1);
        QCOMPARE(rec.finishedCount, 0);

        job.setPaused(false);
        // The next page is started inside the call, before any event turns.
        QCOMPARE(rec.events.last(), QStringLiteral("overall 33 1/3/1"));
        gate.open.release(2);
        QTRY_COMPARE(rec.finishedCount, 1);
        QCOMPARE(rec.pages(), QList<int>({ 0, 1, 2 }));
    }

    // start() under pause announces the counts but starts no page, so no result will arrive to
    // bring about the end. cancel() therefore has to send finished itself, inside the call.
    void cancelWhilePausedFinishesOnceNothingRuns()
    {
        OcrDocumentJob job(3, 1, [](int, const std::atomic<bool> &) { return done(); });
        Recorder rec;
        rec.attach(job);
        job.setPaused(true);
        job.start();
        QCOMPARE(rec.events, QStringList({ "progress 0/3/0", "overall 0 0/3/0" }));
        job.cancel();
        QCOMPARE(rec.finishedCount, 1);
        QVERIFY(rec.results.isEmpty());
    }

    // The destructor has to raise the cancel flag and then wait for the pool, since running pages
    // still use the flag they were given.
    void destroyingARunningJobCancelsAndWaits()
    {
        std::atomic<int> returned { 0 };
        std::atomic<int> entered { 0 };
        Recorder rec;
        {
            OcrDocumentJob job(5, 2, [&](int, const std::atomic<bool> &cancel) {
                ++entered;
                while (!cancel.load())
                    QThread::msleep(5);
                ++returned;
                return done();
            });
            rec.attach(job);
            job.start();
            QTRY_COMPARE(entered.load(), 2);
        }
        QCOMPARE(returned.load(), 2);
        // Results that workers posted while the job was being destroyed would be delivered here if
        // they were still queued.
        QCoreApplication::processEvents();
        QVERIFY(rec.results.isEmpty());
        QCOMPARE(rec.finishedCount, 0);
    }

    // The rows fit the smallest of several limits, held between 1 and 32: the page count, the
    // setting, one less than the processors, and memory at 1200 MiB per worker rounded down. So 16
    // GiB allows 13 workers, but 8 processors leave 7; 2400 MiB less one byte allows 1. Unknown
    // memory, given as 0, allows 2. A setting of 0 adds no limit of its own in these rows, and -1
    // counts as 8.
    void workerLimit_data()
    {
        QTest::addColumn<int>("pages");
        QTest::addColumn<int>("setting");
        QTest::addColumn<int>("ideal");
        QTest::addColumn<quint64>("available");
        QTest::addColumn<int>("workers");
        const quint64 GiB = quint64(1) << 30;
        const quint64 MiB = quint64(1) << 20;
        QTest::newRow("ten pages, 16 GiB") << 10 << 0 << 8 << 16 * GiB << 7;
        QTest::newRow("three pages") << 3 << 0 << 8 << 16 * GiB << 3;
        QTest::newRow("1 GiB free") << 10 << 0 << 8 << GiB << 1;
        QTest::newRow("memory unknown") << 10 << 0 << 8 << quint64(0) << 2;
        QTest::newRow("one processor") << 10 << 0 << 1 << 16 * GiB << 1;
        QTest::newRow("no pages") << 0 << 0 << 8 << 16 * GiB << 1;
        QTest::newRow("everything large") << 40 << 50 << 64 << 64 * GiB << 32;
        QTest::newRow("setting 3") << 40 << 3 << 64 << 64 * GiB << 3;
        QTest::newRow("default setting is 8") << 40 << -1 << 64 << 64 * GiB << 8;
        QTest::newRow("just under two workers") << 10 << 0 << 8 << 2400 * MiB - 1 << 1;
        QTest::newRow("two workers") << 10 << 0 << 8 << 2400 * MiB << 2;
        QTest::newRow("memory for 32") << 40 << 32 << 64 << 33 * 1200 * MiB << 32;
        QTest::newRow("just below the cap") << 40 << 32 << 64 << 33 * 1200 * MiB - 1 << 32;
        QTest::newRow("memory for 5") << 40 << 32 << 64 << 6 * 1200 * MiB - 1 << 5;
    }

    void workerLimit()
    {
        QFETCH(int, pages);
        QFETCH(int, setting);
        QFETCH(int, ideal);
        QFETCH(quint64, available);
        QFETCH(int, workers);
        QCOMPARE(OcrDocumentJob::workerLimit(pages, setting, ideal, available), workers);
    }

    void availableMemoryIsReported()
    {
        // This machine's figure: present and within the physical memory.
        const quint64 free = OcrDocumentJob::availableMemory();
        QVERIFY(free > 0);
        // The shift binds tighter than the comparison, so the bound is 2^50 bytes, or 1 PiB. A
        // failure value of -1 turned unsigned would exceed it.
        QVERIFY(free < quint64(1) << 50);
    }
};

QTEST_GUILESS_MAIN(TestOcrDocumentJob)
#include "tst_ocrdocumentjob.moc"
