// Page layout of the view: offsets and content size, the initial and
// clamped zoom, Ctrl+wheel zoom about the pointer, view rotation in every
// mapping, the current page and the prefix sums behind finding pages.

#include "tests/view/viewtestutil.h"
#include "view/pagegeometry.h"

#include <QRandomGenerator>
#include <QSignalSpy>
#include <QWheelEvent>

using viewtest::blankDocument;
using viewtest::prepare;
using viewtest::scrollTo;

namespace {

void sendWheel(PdfView &view, QPointF pos, QPoint angle, Qt::KeyboardModifiers modifiers)
{
    QWheelEvent event(pos, view.viewport()->mapToGlobal(pos), QPoint(), angle, Qt::NoButton,
        modifiers, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(view.viewport(), &event);
}

} // namespace

class TestPageLayout : public QObject
{
    Q_OBJECT
private slots:
    void offsetsAndContentSize_data()
    {
        QTest::addColumn<int>("viewportWidth");
        QTest::addColumn<int>("x");
        QTest::addColumn<int>("horizontalRange");
        QTest::newRow("centred") << 1000 << 194 << 0;
        // Less than 20 pixels to spare: the page sits at the margin.
        QTest::newRow("narrow") << 630 << 10 << 2;
    }
    void offsetsAndContentSize()
    {
        QFETCH(int, viewportWidth);
        QFETCH(int, x);
        QFETCH(int, horizontalRange);
        auto doc = blankDocument(3);
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(viewportWidth, 800));
        view.setDocument(doc.get());
        view.setZoom(1.0);
        QCOMPARE(view.pageOffset(0), QPoint(x, 10));
        QCOMPARE(view.pageOffset(1), QPoint(x, 812));
        QCOMPARE(view.pageOffset(2), QPoint(x, 1614));
        QCOMPARE(view.contentHeight(), 2416);
        QCOMPARE(view.verticalScrollBar()->maximum(), 2416 - 800);
        QCOMPARE(view.horizontalScrollBar()->maximum(), horizontalRange);

        // A single-page layout holds the current page alone.
        view.setViewMode(PdfView::ViewMode::SinglePage);
        view.setCurrentPage(2);
        QCOMPARE(view.pageOffset(2).y(), 10);
        QCOMPARE(view.contentHeight(), 812);
    }

    // Fit width with the view's own scroll bars: the page and its right
    // border show whole, and no horizontal scroll bar appears, also when the
    // vertical bar comes up only because of the new zoom.
    void fitWidthShowsTheWholeWidth_data()
    {
        QTest::addColumn<QList<QSizeF>>("pages");
        QTest::addColumn<int>("turn");
        QTest::addColumn<bool>("verticalBar");
        const QSizeF portrait(612, 792);
        QTest::newRow("portrait pages") << QList<QSizeF> { portrait, portrait } << 0 << true;
        QTest::newRow("one landscape page") << QList<QSizeF> { QSizeF(792, 612) } << 0 << true;
        QTest::newRow("turned page") << QList<QSizeF> { portrait } << 90 << true;
        QTest::newRow("short strip, no bar") << QList<QSizeF> { QSizeF(600, 100) } << 0 << false;
    }
    void fitWidthShowsTheWholeWidth()
    {
        QFETCH(QList<QSizeF>, pages);
        QFETCH(int, turn);
        QFETCH(bool, verticalBar);
        auto doc = blankDocument(pages);
        QVERIFY(doc);
        PdfView view;
        view.resize(800, 600);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setDocument(doc.get());
        view.setZoom(0.5);
        QTRY_VERIFY(!view.verticalScrollBar()->isVisible());
        if (turn)
            view.rotateCurrentPageView(turn);
        view.zoomFitWidth();
        QTRY_COMPARE(view.verticalScrollBar()->isVisible(), verticalBar);
        QCoreApplication::processEvents();
        QVERIFY(!view.horizontalScrollBar()->isVisible());
        QCOMPARE(view.horizontalScrollBar()->maximum(), 0);

        // The page's border and its shadow lie inside the viewport, and the
        // page takes the width between the margins to within a pixel.
        const QRect page(view.pageOffset(0), view.pageDisplaySize(0));
        const int viewportWidth = view.viewport()->width();
        QVERIFY2(page.right() + 1 + 4 <= viewportWidth,
            qPrintable(QStringLiteral("page right %1, viewport %2").arg(page.right()).arg(viewportWidth)));
        QVERIFY(page.width() >= viewportWidth - 2 * PageGeometry::kMargin - 1);

        // What the user sees: the page's right edge drawn (grey border, or
        // the blue frame of the current page), darker than the canvas.
        QVERIFY(viewtest::settle(view));
        const QImage shot = view.viewport()->grab().toImage();
        const QColor border = shot.pixelColor(page.right() + 1, page.top() + page.height() / 4);
        QVERIFY2(border.red() < 200, qPrintable(border.name()));
        QCOMPARE(shot.pixelColor(page.right() - 2, page.top() + page.height() / 4), QColor(Qt::white));
    }

    void initialZoom_data()
    {
        QTest::addColumn<double>("pageWidth");
        QTest::addColumn<int>("viewportWidth");
        QTest::addColumn<double>("zoom");
        QTest::newRow("wide page fits") << 1000.0 << 1220 << 1.2;
        QTest::newRow("narrow page at 1") << 600.0 << 1220 << 1.0;
        QTest::newRow("narrow viewport") << 600.0 << 420 << 400.0 / 600.0;
        QTest::newRow("tiny page not above 1") << 50.0 << 1220 << 1.0;
        QTest::newRow("huge page at least 0.1") << 14400.0 << 1220 << 0.1;
    }
    void initialZoom()
    {
        QFETCH(double, pageWidth);
        QFETCH(int, viewportWidth);
        QFETCH(double, zoom);
        auto doc = blankDocument({ QSizeF(pageWidth, 700) });
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(viewportWidth, 600));
        QSignalSpy zoomed(&view, &PdfView::zoomChanged);
        view.setDocument(doc.get());
        QVERIFY(qAbs(view.zoom - zoom) < 1e-9);
        QCOMPARE(zoomed.count(), 1);
        view.setDocument(nullptr);
        QCOMPARE(view.zoom, 1.0);
        QCOMPARE(zoomed.last().at(0).toDouble(), 1.0);
        QCOMPARE(view.cachedPictureCount(), 0);
    }

    void zoomIsClamped()
    {
        auto doc = blankDocument(2);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        QSignalSpy zoomed(&view, &PdfView::zoomChanged);
        view.setZoom(20);
        QCOMPARE(view.zoom, 8.0);
        view.setZoom(0);
        QCOMPARE(view.zoom, 0.1);
        view.setZoom(0.1 + 1e-7);
        QCOMPARE(zoomed.count(), 2);
        QCOMPARE(view.pageDisplaySize(0), QSize(61, 79));
    }

    void wheelZoomKeepsThePointUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("angle");
        QTest::addColumn<double>("zoom");
        QTest::newRow("notch up") << QPoint(0, 120) << 1.1;
        QTest::newRow("notch down") << QPoint(0, -120) << 0.9090909090909091;
        QTest::newRow("sideways wheel zooms out") << QPoint(120, 0) << 0.9090909090909091;
    }
    void wheelZoomKeepsThePointUnderThePointer()
    {
        QFETCH(QPoint, angle);
        QFETCH(double, zoom);
        auto doc = blankDocument(6);
        PdfView view;
        // Pages wider than the viewport, scrolled well down the strip, so
        // both scroll bars are free and the gaps above the pointer count.
        prepare(view, QSize(500, 400));
        view.setDocument(doc.get());
        view.setZoom(1.0);
        scrollTo(view, 40, 2500);
        const QPointF pointer(300, 250);
        const int page = view.pageAtPoint(pointer.toPoint());
        QCOMPARE(page, 3);
        const QPointF under = view.viewToPage(page, pointer.toPoint());

        sendWheel(view, pointer, angle, Qt::ControlModifier);
        QCOMPARE(view.zoom, zoom);
        const QPoint after = view.viewportPointForPageTopPoint(page, under);
        QVERIFY2(qAbs(after.x() - pointer.x()) <= 1 && qAbs(after.y() - pointer.y()) <= 1,
            qPrintable(QStringLiteral("moved to %1,%2").arg(after.x()).arg(after.y())));

        // Without Control the wheel scrolls and leaves the zoom alone.
        const int before = view.verticalScrollBar()->value();
        sendWheel(view, pointer, QPoint(0, -120), Qt::NoModifier);
        QCOMPARE(view.zoom, zoom);
        QVERIFY(view.verticalScrollBar()->value() > before);
    }

    // A page turned in the view maps a click to the page point the same spot
    // has on the unturned page turned by hand (here by QTransform).
    void turnedPageMapsLikeAPageTurnedByHand_data()
    {
        QTest::addColumn<int>("turn");
        QTest::newRow("90") << 90;
        QTest::newRow("180") << 180;
        QTest::newRow("270") << 270;
        QTest::newRow("-90") << -90;
    }
    void turnedPageMapsLikeAPageTurnedByHand()
    {
        QFETCH(int, turn);
        const QSizeF pageSize(400, 600);
        auto doc = blankDocument({ pageSize });
        PdfView view;
        prepare(view, QSize(1000, 900));
        view.setDocument(doc.get());
        view.setZoom(1.25);
        view.rotateCurrentPageView(turn);
        const double z = view.zoom;
        QCOMPARE(view.pageDisplaySize(0), turn % 180 == 0 ? QSize(500, 750) : QSize(750, 500));

        QTransform byHand;
        byHand.rotate(turn);
        const QRectF turnedPage = byHand.mapRect(QRectF(QPointF(0, 0), pageSize * z));
        const QPoint origin = view.pageOffset(0);
        const QList<QPointF> points { QPointF(30, 50), QPointF(350, 80), QPointF(200, 590) };
        for (const QPointF &p : points) {
            const QPointF shown = byHand.map(p * z) - turnedPage.topLeft() + QPointF(origin);
            const QPointF found = view.viewToPage(0, shown.toPoint());
            QVERIFY2((found - p).manhattanLength() <= 2.0 / z,
                qPrintable(QStringLiteral("%1,%2 -> %3,%4")
                               .arg(p.x())
                               .arg(p.y())
                               .arg(found.x())
                               .arg(found.y())));
            QVERIFY(
                (QPointF(view.viewportPointForPageTopPoint(0, p)) - shown).manhattanLength() <= 2);
        }

        // A rectangle in PDF points lands on the same spot, and the way back
        // from the screen gives it again.
        const QRectF pdfRect(40, 100, 120, 60); // origin bottom-left
        const QRectF pageTop(40, pageSize.height() - 160, 120, 60);
        const QRectF expected = byHand.mapRect(QRectF(pageTop.topLeft() * z, pageTop.size() * z))
                                    .translated(QPointF(origin) - turnedPage.topLeft());
        const QRectF screen = view.pdfRectToScreenRect(0, pdfRect);
        QVERIFY(qAbs(screen.x() - expected.x()) < 0.01 && qAbs(screen.y() - expected.y()) < 0.01);
        QVERIFY(qAbs(screen.width() - expected.width()) < 0.01);
        QVERIFY(qAbs(screen.height() - expected.height()) < 0.01);
        view.ocrBlocksPage = 0;
        const QRectF back = view.screenContentRectToPdf(screen.toRect());
        QVERIFY(qAbs(back.x() - pdfRect.x()) < 2 && qAbs(back.y() - pdfRect.y()) < 2);
        QVERIFY(qAbs(back.width() - pdfRect.width()) < 2);
        const QPointF pdfPoint
            = view.selectionPdfPointForViewportPoint(0, screen.center().toPoint());
        QVERIFY(pdfRect.adjusted(-1, -1, 1, 1).contains(pdfPoint));
    }

    void rotationEntries()
    {
        auto doc = blankDocument(9);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        for (int i = 0; i < 4; ++i)
            view.rotateCurrentPageView(90);
        QVERIFY(view.viewPageRotations().isEmpty());
        view.rotateCurrentPageView(-90);
        QCOMPARE(view.viewPageRotations().value(0), 270);
        view.rotateCurrentPageView(-90);

        // Rotations follow their pages when pages are inserted before them.
        const QList<QPair<int, int>> turns { { 1, 90 }, { 2, 180 }, { 5, 270 } };
        view.rotateCurrentPageView(180); // page 0 back to none
        for (const auto &t : turns) {
            view.setCurrentPage(t.first);
            view.rotateCurrentPageView(t.second);
        }
        view.setCurrentPage(2);
        QSignalSpy pages(&view, &PdfView::pageChanged);
        view.pagesInserted(2, 3);
        QCOMPARE(view.viewPageRotations(), (QHash<int, int> { { 1, 90 }, { 5, 180 }, { 8, 270 } }));
        QCOMPARE(view.currentPage, 5);
        QCOMPARE(pages.count(), 0);
        view.pagesInserted(8, 3); // more pages than the document has after the point
        QCOMPARE(view.currentPage, 5);
    }

    void currentPage()
    {
        auto doc = blankDocument(4);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        QSignalSpy pages(&view, &PdfView::pageChanged);
        view.setCurrentPage(-1);
        view.setCurrentPage(4);
        QCOMPARE(pages.count(), 0);
        view.setCurrentPage(2);
        view.setCurrentPage(2);
        QCOMPARE(pages.count(), 2);
        QCOMPARE(view.currentPage, 2);
        QVERIFY(view.visiblePages().contains(2));

        // Small pages: scrolling page 4 into view shows page 3 as fully, and
        // a tie of the viewport's pages would go to page 3; page 4 stays.
        auto small = blankDocument(6);
        view.setDocument(small.get());
        view.setZoom(0.3);
        view.setCurrentPage(4);
        QCOMPARE(view.currentPage, 4);
        QCOMPARE(pages.last().at(0).toInt(), 4);
        view.setDocument(doc.get());
        view.setCurrentPage(2);

        // Single-page mode: every point belongs to the current page.
        view.setViewMode(PdfView::ViewMode::SinglePage);
        QCOMPARE(view.pageAtPoint(QPoint(2, 590)), 2);
        view.setViewMode(PdfView::ViewMode::Continuous);
        QCOMPARE(view.pageAtPoint(QPoint(2, 2)), -1);
    }

    void scrollingAPageIntoView_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<int>("startScroll");
        QTest::addColumn<int>("page");
        QTest::addColumn<int>("topInViewport");
        // A page that fits ends 10 pixels above the viewport's bottom.
        QTest::newRow("small page below") << 0.3 << 0 << 4 << 353;
        // A taller page starts 10 pixels below the viewport's top, so its
        // beginning is what shows.
        QTest::newRow("tall page below") << 1.0 << 0 << 2 << 10;
        QTest::newRow("page above") << 1.0 << 3000 << 1 << 10;
    }
    void scrollingAPageIntoView()
    {
        QFETCH(double, zoom);
        QFETCH(int, startScroll);
        QFETCH(int, page);
        QFETCH(int, topInViewport);
        auto doc = blankDocument(6);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setZoom(zoom);
        scrollTo(view, 0, startScroll);
        view.setCurrentPage(page);
        QCOMPARE(view.pageOffset(page).y() - view.verticalScrollBar()->value(), topInViewport);
        QCOMPARE(view.currentPage, page);
    }

    void horizontallyScrolledPageIsFound()
    {
        auto doc = blankDocument({ QSizeF(612, 792), QSizeF(2000, 400) });
        PdfView view;
        prepare(view, QSize(600, 600));
        view.setDocument(doc.get());
        view.setZoom(1.0);
        scrollTo(view, 1300, 700);
        QCOMPARE(view.pageAtPoint(QPoint(550, 300)), 1);
        QCOMPARE(view.pageAtPoint(QPoint(550, 60)), -1); // right of the narrow page
    }

    // The pages found through the prefix sums are those a walk over every
    // page finds, for pages of mixed sizes and every scroll position.
    void prefixSumsAgreeWithAWalk()
    {
        QList<QSizeF> sizes;
        QRandomGenerator random(7);
        for (int i = 0; i < 300; ++i)
            sizes << QSizeF(200 + random.bounded(700), 150 + random.bounded(900));
        auto doc = blankDocument(sizes);
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(700, 500));
        view.setDocument(doc.get());
        view.setZoom(0.37);
        view.setCurrentPage(10);
        view.rotateCurrentPageView(90);
        const int vh = view.viewport()->height();
        for (int wanted = 0; wanted < view.contentHeight(); wanted += 977) {
            scrollTo(view, 0, wanted);
            const int y = view.verticalScrollBar()->value();
            QList<int> walked;
            int top = 10;
            for (int i = 0; i < sizes.size(); ++i) {
                const QSize size = view.pageDisplaySize(i);
                QCOMPARE(view.pageOffset(i).y(), top);
                if (top - y + size.height() >= 0 && top - y <= vh)
                    walked << i;
                const QPoint probe(view.pageOffset(i).x() + 1, top - y + 1);
                if (probe.y() >= 0 && probe.y() < vh)
                    QCOMPARE(view.pageAtPoint(probe), i);
                top += size.height() + 10;
            }
            QCOMPARE(view.visiblePages(), walked);
        }
    }

    void geometryBisection()
    {
        PageGeometry g;
        g.assign({ QSize(10, 100), QSize(10, 0), QSize(10, 50) });
        QCOMPARE(g.top(0), 10);
        QCOMPARE(g.top(1), 120);
        QCOMPARE(g.top(2), 130);
        QCOMPARE(g.stripHeight(), 190);
        QCOMPARE(g.firstPageReaching(0), 0);
        QCOMPARE(g.firstPageReaching(110), 0);
        QCOMPARE(g.firstPageReaching(111), 1);
        QCOMPARE(g.firstPageReaching(121), 2);
        QCOMPARE(g.firstPageReaching(181), 3);
        g.clear();
        QCOMPARE(g.firstPageReaching(0), 0);
        QCOMPARE(g.stripHeight(), 10);
    }
};

QTEST_MAIN(TestPageLayout)
#include "tst_pagelayout.moc"
