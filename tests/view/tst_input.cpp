// Pointer and keys on the page view: the region drag and its menu, Escape,
// the page keys of the single-page mode and the zoom keys, hover that reads
// a page's text once, panning with the hand tool, and the insert-picture
// drag.

#include "tests/view/viewtestutil.h"

#include <QMenu>
#include <QSignalSpy>

using viewtest::blankDocument;
using viewtest::openFixture;
using viewtest::prepare;

namespace {

bool sendKey(PdfView &view, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier,
    const QString &text = QString())
{
    QKeyEvent event(QEvent::KeyPress, key, modifiers, text);
    QCoreApplication::sendEvent(&view, &event);
    return event.isAccepted();
}

// A right click: the menu opens on the press.
void rightClick(QWidget *viewport, QPoint at)
{
    QTest::mousePress(viewport, Qt::RightButton, Qt::NoModifier, at);
    QTest::mouseRelease(viewport, Qt::RightButton, Qt::NoModifier, at);
}

void drag(QWidget *viewport, QPoint from, QPoint to)
{
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

} // namespace

class TestInput : public QObject
{
    Q_OBJECT
private slots:
    void regionDragAndMenu()
    {
        auto doc = blankDocument(2);
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setZoom(1);
        const QPoint origin = view.pageOffset(0);
        QSignalSpy rects(&view, &PdfView::selectionRectReady);
        QSignalSpy ocr(&view, &PdfView::ocrRegionRequested);
        QSignalSpy tables(&view, &PdfView::tableRegionRequested);

        // From inside the page to beyond its right edge: clipped to the page.
        drag(view.viewport(), origin + QPoint(100, 100), origin + QPoint(612 + 40, 400));
        const QRectF expected(100, 100, 512, 300);
        QCOMPARE(rects.count(), 1);
        QCOMPARE(rects.first().at(1).toRectF(), expected);
        QVERIFY(view.regionShown());
        QCOMPARE(view.lastRegionRect(), expected);

        int menus = 0;
        QStringList entries;
        int choose = 0;
        view.contextMenuRunner = [&](QMenu &menu, const QPoint &) {
            ++menus;
            entries.clear();
            for (QAction *a : menu.actions())
                entries << a->text();
            return menu.actions().value(choose);
        };
        rightClick(view.viewport(), origin + QPoint(200, 200));
        QCOMPARE(menus, 1);
        QCOMPARE(entries,
            QStringList({ QStringLiteral("Распознать текст"), QStringLiteral("Копировать таблицу…"),
                QStringLiteral("Редактировать таблицу…") }));
        QCOMPARE(ocr.count(), 1);
        QCOMPARE(ocr.first().at(0).toInt(), 0);
        QCOMPARE(ocr.first().at(1).toRectF(), expected);

        choose = 2;
        rightClick(view.viewport(), origin + QPoint(200, 200));
        QCOMPARE(tables.count(), 1);
        QCOMPARE(tables.first().at(2).toBool(), true);

        // Outside the region a right click opens nothing.
        rightClick(view.viewport(), origin + QPoint(20, 20));
        QCOMPARE(menus, 2);

        QVERIFY(sendKey(view, Qt::Key_Escape));
        QVERIFY(!view.regionShown());
        QCOMPARE(view.lastRegionPage(), -1);
        // With nothing left to clear, Escape goes to the scroll area.
        QVERIFY(!sendKey(view, Qt::Key_Escape));
    }

    // In edit mode a press on another page than the blocks page first asks
    // to go there; when the receiver keeps its page the press is swallowed.
    void editModePressAsksForItsPage()
    {
        auto doc = blankDocument(2);
        PdfView view;
        prepare(view, QSize(800, 1700)); // both pages in view: nothing scrolls
        view.setDocument(doc.get());
        view.setZoom(1);
        view.setEditMode(true);
        const QPoint origin = view.pageOffset(0);
        drag(view.viewport(), origin + QPoint(50, 50), origin + QPoint(250, 250));
        QVERIFY(view.regionShown());
        int menus = 0;
        view.contextMenuRunner = [&menus](QMenu &, const QPoint &) {
            ++menus;
            return static_cast<QAction *>(nullptr);
        };
        view.setCurrentPage(1);
        const QMetaObject::Connection keep
            = connect(&view, &PdfView::pageChanged, &view, [&view](int page) {
                  if (page != 1)
                      view.setCurrentPage(1);
              });
        rightClick(view.viewport(), origin + QPoint(100, 100));
        QCOMPARE(menus, 0);
        QCOMPARE(view.currentPage, 1);
        disconnect(keep);
        rightClick(view.viewport(), origin + QPoint(100, 100));
        QCOMPARE(menus, 1);
        QCOMPARE(view.currentPage, 0);
    }

    void pressOutsideRegionClearsIt()
    {
        auto doc = blankDocument(1);
        PdfView view;
        prepare(view, QSize(800, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        const QPoint origin = view.pageOffset(0);
        drag(view.viewport(), origin + QPoint(50, 50), origin + QPoint(150, 150));
        QVERIFY(view.regionShown());
        QTest::mousePress(
            view.viewport(), Qt::LeftButton, Qt::NoModifier, origin + QPoint(300, 300));
        QVERIFY(!view.regionShown());
        QTest::mouseRelease(
            view.viewport(), Qt::LeftButton, Qt::NoModifier, origin + QPoint(300, 300));
    }

    void singlePageKeys()
    {
        auto doc = blankDocument(5);
        PdfView view;
        prepare(view, QSize(700, 500));
        view.setDocument(doc.get());
        view.setViewMode(PdfView::ViewMode::SinglePage);
        QSignalSpy pages(&view, &PdfView::pageChanged);
        QVERIFY(sendKey(view, Qt::Key_PageDown));
        QCOMPARE(view.currentPage, 1);
        QVERIFY(sendKey(view, Qt::Key_Right));
        QCOMPARE(view.currentPage, 2);
        QVERIFY(sendKey(view, Qt::Key_End));
        QCOMPARE(view.currentPage, 4);
        // Past the last page nothing moves, and the key is still taken.
        QVERIFY(sendKey(view, Qt::Key_PageDown));
        QCOMPARE(view.currentPage, 4);
        QVERIFY(sendKey(view, Qt::Key_Up));
        QCOMPARE(view.currentPage, 3);
        QVERIFY(sendKey(view, Qt::Key_Home));
        QCOMPARE(view.currentPage, 0);
        QCOMPARE(pages.last().first().toInt(), 0);

        // In continuous mode the scroll area takes the page keys.
        view.setViewMode(PdfView::ViewMode::Continuous);
        const int before = view.verticalScrollBar()->value();
        sendKey(view, Qt::Key_PageDown);
        QVERIFY(view.verticalScrollBar()->value() > before);
    }

    void zoomKeys()
    {
        auto doc = blankDocument(2);
        PdfView view;
        prepare(view, QSize(700, 500));
        view.setDocument(doc.get());
        view.setZoom(1);
        // Without Ctrl the zoom keys are swallowed, not passed on.
        QVERIFY(sendKey(view, Qt::Key_Plus, Qt::ShiftModifier, QStringLiteral("+")));
        QVERIFY(sendKey(view, Qt::Key_Minus));
        QVERIFY(sendKey(view, Qt::Key_0));
        QCOMPARE(view.zoom, 1.0);
        QVERIFY(sendKey(view, Qt::Key_Equal, Qt::ControlModifier));
        QCOMPARE(view.zoom, 1.25);
        QVERIFY(sendKey(view, Qt::Key_Minus, Qt::ControlModifier));
        QCOMPARE(view.zoom, 1.0);
    }

    // Hovering asks on every move whether text lies under the pointer: the
    // page's text is read once, and again only when the page changes.
    void hoverReadsPageTextOnce()
    {
        auto doc = openFixture(QStringLiteral("input-dense.pdf"));
        QVERIFY(doc);
        PdfView view;
        prepare(view, QSize(900, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        const QPoint origin = view.pageOffset(0);
        for (int i = 0; i < 200; ++i)
            QTest::mouseMove(
                view.viewport(), origin + QPoint(40 + (i * 37) % 500, 20 + (i * 13) % 780));
        QVERIFY(view.pageTextExtractions() <= 1);
        // Over a line of the page the pointer is the text cursor.
        QTest::mouseMove(view.viewport(), origin + QPoint(60, 842 - 815 - 2));
        QCOMPARE(view.viewport()->cursor().shape(), Qt::IBeamCursor);
        QCOMPARE(view.pageTextExtractions(), quint64(1));

        doc->markModified(0);
        QTest::mouseMove(view.viewport(), origin + QPoint(61, 842 - 815 - 2));
        QCOMPARE(view.pageTextExtractions(), quint64(2));
    }

    void handToolPans()
    {
        auto doc = blankDocument(3);
        PdfView view;
        prepare(view, QSize(700, 500));
        view.setDocument(doc.get());
        view.setZoom(1);
        view.setEditTool(PdfView::EditTool::Hand);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::OpenHandCursor);
        QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 300));
        QTest::mouseMove(view.viewport(), QPoint(300, 180));
        QCOMPARE(view.verticalScrollBar()->value(), 120);
        QCOMPARE(view.viewport()->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(300, 180));
        QCOMPARE(view.viewport()->cursor().shape(), Qt::OpenHandCursor);
        QVERIFY(!view.regionShown());
    }

    void insertPictureDragReturnsToSelect()
    {
        auto doc = blankDocument(1);
        PdfView view;
        prepare(view, QSize(800, 900));
        view.setDocument(doc.get());
        view.setZoom(1);
        view.setEditMode(true);
        view.setEditTool(PdfView::EditTool::InsertImage);
        QSignalSpy tools(&view, &PdfView::editToolChanged);
        PdfView::EditTool toolWhenAsked = PdfView::EditTool::InsertImage;
        QRectF asked;
        connect(&view, &PdfView::imageRectReady, &view, [&](int, QRectF rect) {
            toolWhenAsked = view.currentEditTool();
            asked = rect;
        });
        const QPoint origin = view.pageOffset(0);
        drag(view.viewport(), origin + QPoint(10, 20), origin + QPoint(110, 70));
        QCOMPARE(toolWhenAsked, PdfView::EditTool::Select);
        QCOMPARE(asked, QRectF(10, 20, 100, 50));
        QCOMPARE(tools.count(), 1);
        QVERIFY(!view.regionShown());

        // Leaving edit mode goes back to the select tool too.
        view.setEditTool(PdfView::EditTool::InsertText);
        view.setEditMode(false);
        QCOMPARE(view.currentEditTool(), PdfView::EditTool::Select);
    }

    void pastePositionFollowsThePointer()
    {
        auto doc = blankDocument(2);
        PdfView view;
        prepare(view, QSize(800, 600));
        view.setDocument(doc.get());
        view.setZoom(1);
        int page = -1;
        QPointF point;
        const QPoint origin = view.pageOffset(0);
        QCursor::setPos(view.viewport()->mapToGlobal(origin + QPoint(30, 40)));
        QVERIFY(view.pastePosition(page, point));
        QCOMPARE(page, 0);
        QCOMPARE(point, QPointF(30, 40));
        // Outside the view: the middle of the current page's visible part.
        QCursor::setPos(view.viewport()->mapToGlobal(QPoint(-500, -500)));
        QVERIFY(view.pastePosition(page, point));
        QCOMPARE(page, 0);
        const QRect shown
            = QRect(origin, view.pageDisplaySize(0)).intersected(view.viewport()->rect());
        QCOMPARE(point,
            view.viewToPage(
                0, QPoint((shown.left() + shown.right()) / 2, (shown.top() + shown.bottom()) / 2)));
        PdfView empty;
        QVERIFY(!empty.pastePosition(page, point));
    }
};

QTEST_MAIN(TestInput)
#include "tst_input.moc"
