// Outlines of the blocks of the other visible pages in edit mode: built in
// the background for every visible page but the blocks page, kept across a
// zoom and a scroll, built again only for a page whose content changed, and
// drawn in the colour of each kind of block.

#include "tests/view/viewtestutil.h"
#include "view/editing/nativetextlayer.h"

#include <QtTest>
#include <atomic>
#include <memory>

using namespace viewtest;

namespace {

// The window's provider, counting its calls per page.
struct CountingProvider {
    std::shared_ptr<std::atomic<int>> calls = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<QHash<int, int>> perPage = std::make_shared<QHash<int, int>>();
    std::shared_ptr<QMutex> lock = std::make_shared<QMutex>();

    std::function<std::vector<TextBlock>(PdfDocument &, int)> provider(
        std::function<std::vector<TextBlock>(PdfDocument &, int)> inner) const
    {
        auto c = calls;
        auto p = perPage;
        auto l = lock;
        return [c, p, l, inner](PdfDocument &doc, int page) {
            ++*c;
            {
                QMutexLocker locked(l.get());
                ++(*p)[page];
            }
            return inner(doc, page);
        };
    }
    int on(int page) const
    {
        QMutexLocker locked(lock.get());
        return perPage->value(page);
    }
};

bool outlined(const PdfView &view, int page)
{
    const QList<PdfView::EditableOutline> *o = view.editableOutlinesOf(page);
    return o && !o->isEmpty();
}

// Paints until no build runs any more (each paint asks for the next page).
bool outlinesSettled(PdfView &view, int timeoutMs = 20000)
{
    return QTest::qWaitFor(
        [&] {
            view.viewport()->repaint();
            return !view.editableOutlinesBuilding() && view.rendersRunning() == 0;
        },
        timeoutMs);
}

} // namespace

class TestOtherPageOutlines : public QObject
{
    Q_OBJECT
private slots:
    // Three pages on screen, the second the blocks page: the first and the
    // third get their outlines, one build after the other, and then the
    // idle view asks for nothing more, not after a zoom or a scroll either.
    void visiblePagesOtherThanTheBlocksPage()
    {
        auto doc = openFixture("edit-three.pdf");
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(500, 900));
        view.setDocument(doc.get());
        view.setZoom(0.3);
        scrollTo(view, 0, 0);
        QCOMPARE(view.visiblePages(), (QList<int> { 0, 1, 2 }));
        CountingProvider counting;
        view.editableOutlineProvider = counting.provider(nativeTextBlocksForPage);
        view.setEditMode(true);
        view.setOcrBlocks(nativeTextBlocksForPage(*doc, 1), 1, false);

        QVERIFY(outlinesSettled(view));
        QVERIFY(outlined(view, 0));
        QVERIFY(outlined(view, 2));
        QVERIFY(!view.editableOutlinesOf(1));
        QCOMPARE(counting.calls->load(), 2);
        // Each outline is a block of the page's own layer.
        QCOMPARE(view.editableOutlinesOf(0)->size(), int(nativeTextBlocksForPage(*doc, 0).size()));

        // Two seconds of an idle edit mode with repaints: no provider call.
        QElapsedTimer idle;
        idle.start();
        while (idle.elapsed() < 2000) {
            view.viewport()->repaint();
            QTest::qWait(100);
        }
        QCOMPARE(counting.calls->load(), 2);

        // Outlines are in page points: a zoom and a scroll keep them.
        view.setZoom(0.25);
        QVERIFY(outlinesSettled(view));
        scrollTo(view, 0, 200);
        scrollTo(view, 0, 0);
        QVERIFY(outlinesSettled(view));
        QCOMPARE(counting.calls->load(), 2);
        QVERIFY(outlined(view, 0));

        // Content of page 3 changes: only that page is built again.
        doc->markModified(2);
        view.invalidatePageCache();
        QVERIFY(outlinesSettled(view));
        QCOMPARE(counting.on(2), 2);
        QCOMPARE(counting.on(0), 1);
        QCOMPARE(counting.calls->load(), 3);

        // Leaving edit mode asks for nothing.
        view.setEditMode(false);
        doc->markModified(0);
        view.invalidatePageCache();
        QVERIFY(outlinesSettled(view));
        QCOMPARE(counting.calls->load(), 3);
    }

    // A page that changes while its build runs is built again before its
    // outlines are trusted; a new document drops a build in flight.
    void changesWhileBuilding()
    {
        auto doc = openFixture("edit-three.pdf");
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(500, 300));
        view.setDocument(doc.get());
        view.setZoom(0.3);
        scrollTo(view, 0, 0);
        QCOMPARE(view.visiblePages().value(0), 0);
        QSemaphore started, release;
        CountingProvider counting;
        view.editableOutlineProvider
            = counting.provider([&](PdfDocument &d, int page) -> std::vector<TextBlock> {
                  started.release();
                  release.acquire();
                  return nativeTextBlocksForPage(d, page);
              });
        view.setEditMode(true);
        view.viewport()->repaint();
        QVERIFY(view.editableOutlinesBuilding());
        QVERIFY(started.tryAcquire(1, 10000));
        doc->markModified(0);
        view.invalidatePageCache();
        release.release(100); // this build and the later ones go on
        // The result is kept for now, but its revision is checked before
        // the next paint trusts it: the page is built again.
        QVERIFY(outlinesSettled(view));
        QCOMPARE(counting.on(0), 2);
        QVERIFY(outlined(view, 0));

        // Without a provider nothing is ever asked for.
        PdfView bare;
        prepare(bare, QSize(500, 300));
        bare.setDocument(doc.get());
        bare.setEditMode(true);
        bare.viewport()->repaint();
        QVERIFY(!bare.editableOutlinesBuilding());
        QVERIFY(!bare.editableOutlinesOf(0));
    }

    // Blue for text, green for a table, dashed red for a picture; a block
    // turned by 0.05 degree is drawn straight, one turned by 90 degrees is
    // drawn turned about its centre.
    void coloursByKind()
    {
        auto doc = blankDocument(2, QSizeF(400, 400));
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(500, 500));
        view.setDocument(doc.get());
        view.setZoom(1);
        scrollTo(view, 0, 0);
        view.editableOutlineProvider = [](PdfDocument &, int) {
            TextBlock text;
            text.rect = QRectF(20, 300, 100, 50);
            text.rotation = 0.05;
            TextBlock table;
            table.isTable = true;
            table.rect = QRectF(20, 200, 100, 50);
            TextBlock picture;
            picture.isImage = true;
            picture.rect = QRectF(20, 100, 100, 50);
            TextBlock turned;
            turned.rect = QRectF(200, 250, 120, 20);
            turned.rotation = 90;
            return std::vector<TextBlock> { text, table, picture, turned };
        };
        view.setEditMode(true);
        view.setOcrBlocks({}, 1, false);
        QVERIFY(outlinesSettled(view));
        QVERIFY(outlined(view, 0));
        const QImage shot = view.viewport()->grab().toImage();
        const auto dominant = [&](const QRectF &pdf) {
            // The middle of the left edge: solid lines and the first dash.
            const QRectF r = view.pdfRectToScreenRect(0, pdf);
            const QColor c = shot.pixelColor(QPoint(int(r.left()), int(r.top()) + 2));
            if (c.blue() > c.red() + 40 && c.blue() > c.green() + 40)
                return 'b';
            if (c.green() > c.red() + 40 && c.green() > c.blue() + 20)
                return 'g';
            if (c.red() > c.green() + 40 && c.red() > c.blue() + 40)
                return 'r';
            return '?';
        };
        QCOMPARE(dominant(QRectF(20, 300, 100, 50)), 'b');
        QCOMPARE(dominant(QRectF(20, 200, 100, 50)), 'g');
        QCOMPARE(dominant(QRectF(20, 100, 100, 50)), 'r');

        // Turned a quarter: the outline stands upright about the same centre,
        // so its top edge crosses the centre's column 60 points above it and
        // nothing is drawn where the unturned left edge would be.
        const QRectF turned = view.pdfRectToScreenRect(0, QRectF(200, 250, 120, 20));
        const auto blueNear = [&](QPointF at) {
            for (int dx = -2; dx <= 2; ++dx)
                for (int dy = -2; dy <= 2; ++dy) {
                    const QColor c = shot.pixelColor(at.toPoint() + QPoint(dx, dy));
                    if (c.blue() > c.red() + 40 && c.blue() > c.green() + 40)
                        return true;
                }
            return false;
        };
        const QPointF centre = turned.center();
        QVERIFY(blueNear(QPointF(centre.x(), centre.y() - turned.width() / 2)));
        QVERIFY(!blueNear(QPointF(turned.left(), centre.y())));
    }
};

QTEST_MAIN(TestOtherPageOutlines)
#include "tst_otherpageoutlines.moc"
