// The page render cache: renders in flight, pages that cannot render, a
// document no shared_ptr holds, stale generations and eviction; the cache
// on its own too.

#include "tests/view/viewtestutil.h"
#include "view/rendercache.h"

#include <QPromise>

using viewtest::blankDocument;
using viewtest::prepare;
using viewtest::scrollTo;
using viewtest::settle;

class TestRenderCache : public QObject
{
    Q_OBJECT
private slots:
    // Without a view: at most three renders run, an invalidation drops the
    // pictures of those in flight, and a picture is found by its rotation.
    void cacheWorksWithoutAView()
    {
        auto doc = blankDocument(4);
        RenderCache cache;
        QSignalSpy ended(&cache, &RenderCache::renderEnded);
        for (int page = 0; page < 4; ++page)
            cache.request(doc.get(), page, 0.5, 0, PdfRenderLayer::AllContent, false);
        QCOMPARE(cache.running(), 3);
        QCOMPARE(cache.stats().startedPerPage.value(3), 0);
        cache.invalidate();
        QTRY_COMPARE(ended.size(), 3);
        QCOMPARE(cache.size(), 0);
        QCOMPARE(cache.running(), 0);

        cache.request(doc.get(), 3, 0.5, 90, PdfRenderLayer::AllContent, false);
        QTRY_COMPARE(ended.size(), 4);
        const QImage picture = cache.picture(3, 0.5, 90, PdfRenderLayer::AllContent, false);
        QVERIFY(!picture.isNull());
        QVERIFY(picture.width() > picture.height());
        QVERIFY(cache.picture(3, 0.5, 0, PdfRenderLayer::AllContent, false).isNull());
        QCOMPARE(cache.stats().failed, quint64(0));
    }

    void coldCacheStartsThreeRenders()
    {
        auto doc = blankDocument(4);
        PdfView view;
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(0.25);
        QCOMPARE(view.visiblePages().size(), 4);
        view.viewport()->repaint();
        QCOMPARE(view.renderStats().started, quint64(3));
        QCOMPARE(view.rendersRunning(), 3);
        // The same page asked again while its render runs starts nothing.
        view.requestPageRender(0, view.zoom, 0, PdfRenderLayer::AllContent, false);
        QCOMPARE(view.renderStats().started, quint64(3));
        // The fourth page is asked for by the repaint after a completion.
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().started, quint64(4));
        QCOMPARE(view.cachedPictureCount(), 4);
    }

    // Many small pages on a tall window: the cache holds them all, so each
    // renders once and nothing is asked for while the window stays still.
    void everyVisiblePageRendersOnce()
    {
        auto doc = blankDocument(40);
        PdfView view;
        prepare(view, QSize(1600, 1000));
        view.setDocument(doc.get());
        view.setZoom(0.1);
        const QList<int> visible = view.visiblePages();
        QVERIFY(visible.size() > 10);
        QVERIFY(settle(view));
        // The pages on screen and those rendered ahead of them.
        const quint64 started = view.renderStats().started;
        QVERIFY(started >= quint64(visible.size()) && started <= quint64(visible.size() + 3));
        QTest::qWait(2000);
        view.viewport()->repaint();
        QCOMPARE(view.renderStats().started, started);
        for (int page : visible)
            QCOMPARE(view.renderStats().startedPerPage.value(page), 1);
    }

    // A picture too large to hold (a 14,400 pt page at zoom 8) fails once
    // and is not asked for again until the cache is invalidated.
    void failedRenderIsNotRetried()
    {
        auto doc = blankDocument({ QSizeF(14400, 14400) });
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setZoom(8);
        QVERIFY(settle(view));
        // At this zoom the page renders as tiles: each one on screen fails.
        const quint64 started = view.renderStats().started;
        QVERIFY(started >= 1);
        QCOMPARE(view.renderStats().failed, started);
        QTest::qWait(2000);
        view.viewport()->repaint();
        QCOMPARE(view.renderStats().started, started);
        view.invalidatePageCache();
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().started, 2 * started);
    }

    // A document not held by a shared_ptr cannot give the render task its
    // share: its pages stay white, without an exception and without asking
    // again on every paint.
    void unsharedDocumentStaysWhite()
    {
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        QVERIFY(doc.insertBlankPage(0, QSizeF(612, 792)));
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(&doc);
        for (int i = 0; i < 3; ++i)
            view.viewport()->repaint();
        QCOMPARE(view.renderStats().started, quint64(0));
        QCOMPARE(view.renderStats().failed, quint64(1));
        view.setDocument(nullptr);
    }

    void staleRendersAreDropped()
    {
        auto doc = blankDocument(3);
        PdfView view;
        prepare(view, QSize(800, 1300));
        view.setDocument(doc.get());
        view.setZoom(0.5);
        view.viewport()->repaint();
        QCOMPARE(view.rendersRunning(), 3);
        view.setZoom(0.6); // while the three renders run
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().started, quint64(6));
        QCOMPARE(view.cachedPictureCount(), 3);
        QCOMPARE(view.renderStats().failed, quint64(0));
    }

    // Least recently used leaves first: a page found again stays while
    // older ones are pushed out.
    void leastRecentlyUsedLeavesFirst()
    {
        auto doc = blankDocument(13);
        RenderCache cache;
        const auto show = [&](int page) {
            if (!cache.picture(page, 0.5, 0, PdfRenderLayer::AllContent, false).isNull())
                return;
            cache.request(doc.get(), page, 0.5, 0, PdfRenderLayer::AllContent, false);
            QTRY_VERIFY(cache.contains(page, 0.5, 0, PdfRenderLayer::AllContent, false));
        };
        for (int page = 0; page < 10; ++page)
            show(page);
        QCOMPARE(cache.size(), 10);
        show(0); // a hit: page 0 becomes the most recently used
        show(10); // pushes out page 1, the oldest now
        show(0);
        QCOMPARE(cache.stats().startedPerPage.value(0), 1);
        QVERIFY(!cache.contains(1, 0.5, 0, PdfRenderLayer::AllContent, false));
        show(1);
        QCOMPARE(cache.stats().startedPerPage.value(1), 2);
        QCOMPARE(cache.size(), 10);
    }

    // Once the pages on screen have their pictures, the next pages and the
    // one before render ahead: paging on shows the next page drawn at once.
    void pagesAheadRenderOnceTheScreenIsDrawn()
    {
        auto doc = blankDocument(20);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setViewMode(PdfView::ViewMode::SinglePage);
        view.setZoom(0.5);
        view.setCurrentPage(5);
        view.viewport()->repaint();
        QCOMPARE(view.renderStats().started, quint64(1)); // the page on screen first
        QVERIFY(settle(view));
        for (const int page : { 4, 6, 7 })
            QCOMPARE(view.renderStats().startedPerPage.value(page), 1);
        QCOMPARE(view.renderStats().started, quint64(4));

        // Page on: the next page is drawn in the first paint.
        const quint64 painted = view.renderStats().picturesPainted;
        view.setCurrentPage(6);
        view.viewport()->repaint();
        QCOMPARE(view.renderStats().picturesPainted, painted + 1);

        // The same while scrolling the continuous strip a screen at a time.
        view.setViewMode(PdfView::ViewMode::Continuous);
        QVERIFY(settle(view));
        for (int step = 0; step < 5; ++step) {
            QVERIFY(settle(view));
            const QList<int> before = view.visiblePages();
            const quint64 p = view.renderStats().picturesPainted;
            view.verticalScrollBar()->setValue(
                view.verticalScrollBar()->value() + view.viewport()->height());
            view.viewport()->repaint();
            const QList<int> shown = view.visiblePages();
            QVERIFY(shown.last() > before.last());
            QCOMPARE(view.renderStats().picturesPainted - p, quint64(shown.size()));
        }
    }

    // The start draws the first page before the window shows the document;
    // the view takes that drawing over only where it would ask for the same
    // picture, so the page is not drawn twice.
    void openingRenderIsTakenOverAtItsZoom_data()
    {
        QTest::addColumn<QSizeF>("pageSize");
        QTest::addColumn<int>("viewportWidth");
        QTest::addColumn<bool>("drawn");
        QTest::addColumn<bool>("taken");
        QTest::newRow("letter page, wide window") << QSizeF(612, 792) << 1000 << true << true;
        // A wide page fills the window's width: only the window knows that zoom.
        QTest::newRow("wide page") << QSizeF(1200, 800) << 1000 << false << false;
        // Too narrow a window for 100 %: the drawing is not the one shown.
        QTest::newRow("narrow window") << QSizeF(612, 792) << 400 << true << false;
    }

    void openingRenderIsTakenOverAtItsZoom()
    {
        QFETCH(QSizeF, pageSize);
        QFETCH(int, viewportWidth);
        QFETCH(bool, drawn);
        QFETCH(bool, taken);
        auto doc = blankDocument({ pageSize, pageSize });
        QVERIFY(doc);
        const QImage opening = PdfView::renderOpeningPicture(*doc, 0);
        QCOMPARE(!opening.isNull(), drawn);
        if (drawn)
            QCOMPARE(opening.size(), pageSize.toSize());

        PdfView view;
        prepare(view, QSize(viewportWidth, 900));
        view.setDocument(doc.get());
        QCOMPARE(view.adoptOpeningRender(0, QtFuture::makeReadyFuture(opening)), taken);
        QCOMPARE(view.renderStats().adopted, quint64(taken ? 1 : 0));
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().startedPerPage.value(0), 1);
        QCOMPARE(view.renderStats().failed, quint64(0));
        QVERIFY(!view.cachedPageLayer(0, PdfRenderLayer::AllContent, false).isNull());
        // Taken once: the same drawing again is refused.
        QVERIFY(!view.adoptOpeningRender(0, QtFuture::makeReadyFuture(opening)));
    }

    // A drawing still running holds the page's place: paints meanwhile start
    // no second render; one that ends without a picture leaves the page to
    // render as usual, not marked as a page that cannot be drawn.
    void pendingOpeningRenderHoldsThePage()
    {
        auto doc = blankDocument(1);
        PdfView view;
        prepare(view, QSize(1000, 900));
        view.setDocument(doc.get());
        QPromise<QImage> promise;
        promise.start();
        QVERIFY(view.adoptOpeningRender(0, promise.future()));
        view.viewport()->repaint();
        view.viewport()->repaint();
        QCOMPARE(view.renderStats().startedPerPage.value(0), 1);
        QCOMPARE(view.rendersRunning(), 1);
        promise.addResult(QImage());
        promise.finish();
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().failed, quint64(0));
        QCOMPARE(view.renderStats().startedPerPage.value(0), 2);
        QVERIFY(!view.cachedPageLayer(0, PdfRenderLayer::AllContent, false).isNull());
    }

    void invalidationRendersAgain()
    {
        auto doc = blankDocument(2);
        PdfView view;
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(0.5);
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().started, quint64(2));
        view.invalidatePageCache();
        QCOMPARE(view.cachedPictureCount(), 0);
        QVERIFY(settle(view));
        QCOMPARE(view.renderStats().started, quint64(4));
        QCOMPARE(view.pageRenderKey(0, 1.25, 90, PdfRenderLayer::AllContent, false).section(':', 1),
            QStringLiteral("0:1.2500:90:0:0"));
    }

    // Scrolling down a long document renders each page about once.
    void scrollingRendersEachPageOnce()
    {
        auto doc = blankDocument(60);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setZoom(0.5);
        for (int y = 0; y < view.contentHeight(); y += 150) {
            scrollTo(view, 0, y);
            QVERIFY(settle(view));
        }
        for (int page = 0; page < 60; ++page)
            QCOMPARE(view.renderStats().startedPerPage.value(page), 1);
    }
};

QTEST_MAIN(TestRenderCache)
#include "tst_rendercache.moc"
