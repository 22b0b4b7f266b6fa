// Pool threads rendering two documents while another thread reads page
// metrics: results stay right and a ThreadSanitizer build stays silent.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <thread>

using testsupport::fixture;

class TestConcurrency : public QObject
{
    Q_OBJECT
private slots:
    void renderWhileReadingMetrics()
    {
        auto a = std::make_shared<PdfDocument>();
        auto b = std::make_shared<PdfDocument>();
        QVERIFY(a->open(fixture("ten-pages.pdf")));
        QVERIFY(b->open(fixture("text.pdf")));
        const QImage referenceA = a->renderPage(3, 0.3, 0);
        const QImage referenceB = b->renderPage(1, 0.3, 0);

        // Plain threads stand in for the pool so a ThreadSanitizer build
        // sees every hand-over between them.
        std::atomic<bool> stop{false};
        std::atomic<int> metricReads{0};
        std::atomic<bool> readerGood{true};
        std::thread reader([&] {
            bool good = true;
            while (!stop.load()) {
                good = good && a->pageCount() == 10 && b->pageCount() == 3
                       && a->pageSize(3).width() > 0 && !a->filePath().isEmpty()
                       && a->lastError().isEmpty() && !a->isModified() && b->isOpen();
                (void)a->revision();
                ++metricReads;
            }
            readerGood = good;
        });

        std::atomic<int> mismatches{0};
        auto job = [&](int i) {
            if (i % 2 == 0) {
                if (a->renderPage(3, 0.3, 0) != referenceA)
                    ++mismatches;
            } else {
                const QImage layer = b->renderPageLayer(1, 0.3, 0, PdfRenderLayer::WithoutText, false);
                if (layer.isNull() || b->renderPage(1, 0.3, 0) != referenceB)
                    ++mismatches;
            }
        };
        std::vector<std::thread> workers;
        for (int t = 0; t < 6; ++t)
            workers.emplace_back([&, t] {
                for (int i = t; i < 24; i += 6)
                    job(i);
            });
        for (auto &w : workers)
            w.join();
        // A working copy taken and adopted while the reader runs.
        auto copy = a->workingCopy();
        QVERIFY(copy);
        QVERIFY(a->adoptWorkingCopy(*copy, std::nullopt));
        stop = true;
        reader.join();
        QVERIFY(readerGood.load());
        QCOMPARE(mismatches.load(), 0);
        QVERIFY(metricReads.load() > 0);
    }
};

QTEST_GUILESS_MAIN(TestConcurrency)
#include "tst_concurrency.moc"
