// Pending shapes on the canvas: committing by a click outside, cancelling
// with Escape, dragging handles (flip, proportions, rotation), grabbing a
// line, the rotation handle's place, the hover cursors, and restyling a
// pending text.

#include "paint/painttools.h"
#include "tests/paint/painttestutil.h"

#include <QtTest>
#include <QtWidgets>

using painttest::Editor;
using painttest::samePixels;
using painttest::stored;

namespace {

// A black, 3 wide rectangle in image pixels, turned by `angle` degrees. It goes straight to the
// canvas, without a tool or a drag.
PendingShape box(const QRectF &rect, double angle = 0)
{
    PendingShape shape;
    shape.kind = PendingShape::Rectangle;
    shape.rect = rect;
    shape.angle = angle;
    shape.color = QColor(0, 0, 0);
    shape.width = 3;
    return shape;
}

// The text tool's prompt answers `answer` at once.
void answerWith(TextTool &tool, const QString &answer)
{
    // The answer is captured by value because the prompt runs at a later click, when the argument
    // may be gone. Returning true accepts the text.
    tool.prompt = [answer](QWidget *, QString *text) {
        *text = answer;
        return true;
    };
}

// A move with no button held, which separates hovering from dragging. It is sent straight to the
// canvas and handled before the call returns, so the cursor can be checked on the next line.
void hover(CanvasWidget *canvas, const QPoint &at)
{
    QMouseEvent event(QEvent::MouseMove, QPointF(at), QPointF(canvas->mapToGlobal(at)),
        Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(canvas, &event);
}

} // namespace

// The tests drive the canvas through an Editor and watch three things: the pending shape, the
// layer's pixels and the number of undo steps. Handles go by number: 1 to 8 resize (1 top left, 2
// top middle, 5 right side, 8 bottom right), 9 rotates, 10 is the body, 11 and 12 are the ends of
// a line and 13 its body; 0 means nothing was hit.
class TestPendingShape : public QObject
{
    Q_OBJECT
private slots:
    void clickOutsideCommitsOneStep()
    {
        Editor e(QSize(300, 200), QSize(500, 400));
        RectTool rect;
        e.use(&rect);
        e.drag(QPoint(20, 20), QPoint(80, 60));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Rectangle));
        // The spy starts after the drag, so what it records comes from the commit.
        QSignalSpy history(e.canvas.get(), &CanvasWidget::historyChanged);
        e.click(QPoint(200, 150));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Примитив"));
        QVERIFY(!history.isEmpty());
        // The outline is in the layer, and the click started no new shape.
        QCOMPARE(qAlpha(stored(e.layer().image, QPoint(50, 20))), 255);
        // (50,20) lies on the top edge of the rectangle and (50,40) in its middle. The middle
        // stays clear because the tool draws an outline.
        QCOMPARE(stored(e.layer().image, QPoint(50, 40)), 0u);
        QVERIFY(!rect.active);
        // One undo takes the outline out again, so the shape was painted within the single step.
        e.canvas->undo();
        QCOMPARE(stored(e.layer().image, QPoint(50, 20)), 0u);
    }

    void escapeRestoresTheLayerExactly()
    {
        Editor e(QSize(300, 200), QSize(500, 400), false);
        BrushTool brush;
        e.use(&brush);
        e.click(QPoint(40, 40));
        // The brush dab gives the layer some content and one undo step, so the checks can tell a
        // restored layer from an empty one. copy() makes the snapshot independent of later
        // painting.
        const QImage before = e.layer().image.copy();
        TextTool text;
        answerWith(text, QStringLiteral("Образец"));
        e.use(&text);
        e.click(QPoint(30, 30));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Text));
        e.key(Qt::Key_Escape);
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
        QVERIFY(samePixels(e.layer().image, before));
        // The one step is the brush dab: a cancelled shape leaves nothing to undo.
        QCOMPARE(e.steps(), 1);
        // Return instead paints the text as its own step.
        e.click(QPoint(30, 30));
        e.key(Qt::Key_Return);
        QCOMPARE(e.steps(), 2);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Текст"));
        QVERIFY(!samePixels(e.layer().image, before));
    }

    // A larger size grows the pending text's box with it: painted, the
    // text reaches past its first box instead of being cut off there.
    void aLargerTextSizeGrowsItsBox()
    {
        Editor e(QSize(600, 300), QSize(700, 400), false);
        TextTool text;
        answerWith(text, QStringLiteral("Образец текста"));
        e.use(&text);
        e.click(QPoint(20, 20));
        // Kept by value, since the next line changes the pending rectangle.
        const QRectF first = e.canvas->pending.rect;
        e.canvas->setToolSize(30);
        const QRectF grown = e.canvas->pending.rect;
        QCOMPARE(grown.topLeft(), first.topLeft());
        // The space needed is measured separately, with the pending font and text. The 4096 square
        // is large enough for the text not to wrap.
        const QRect needed = QFontMetrics(e.canvas->pending.font)
                                 .boundingRect(QRect(0, 0, 4096, 4096), Qt::AlignLeft | Qt::AlignTop,
                                     e.canvas->pending.text);
        QVERIFY(grown.width() >= needed.width() && grown.height() >= needed.height());
        e.key(Qt::Key_Return);
        const QImage painted = e.layer().image;
        // Looks at the strip to the right of the first box, starting 2 pixels beyond it. Dark
        // pixels there show that the text was painted past the old edge; the next check does the
        // same for the strip below.
        QVERIFY(painttest::countPixels(painted.copy(QRectF(first.right() + 2, first.top(), grown.right() - first.right() - 2, grown.height()).toRect()),
                    [](QRgb v) { return qRed(v) < 128; })
            > 50);
        QVERIFY(painttest::countPixels(painted.copy(QRectF(first.left(), first.bottom() + 2, grown.width(), grown.bottom() - first.bottom() - 2).toRect()),
                    [](QRgb v) { return qRed(v) < 128; })
            > 50);
    }

    // The text size is meant for paper: a page picture at 300 dpi gets text
    // 300/96 times as many pixels as one at screen resolution.
    void theTextSizeFollowsThePictureResolution_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("pixels");
        QTest::newRow("96 dpi") << 96 << 16;
        // Size 8 gives 16 pixels at 96 dpi, and 16 * 300 / 96 = 50.
        QTest::newRow("300 dpi") << 300 << 50;
    }
    void theTextSizeFollowsThePictureResolution()
    {
        QFETCH(int, dpi);
        QFETCH(int, pixels);
        Editor e(QSize(600, 300), QSize(700, 400), false);
        // Set before the click, so the text is placed with the scale already in force.
        e.document->pixelsPerScreenPixel = dpi / 96.0;
        TextTool text;
        answerWith(text, QStringLiteral("Образец"));
        e.use(&text);
        e.click(QPoint(20, 20));
        // The tool size stays as the user sees it; the scale goes into the font's pixel size
        // alone.
        QCOMPARE(e.canvas->toolSize, 8);
        QCOMPARE(e.canvas->pending.font.pixelSize(), pixels);
    }

    void draggingAHandle_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("angle");
        QTest::addColumn<int>("handle");
        QTest::addColumn<QPoint>("by"); // pointer movement in image pixels
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QRectF>("result");
        QTest::addColumn<double>("angleAfter");
        const QRectF r(20, 20, 100, 50);
        // The left edge moves from 20 to 170, past the right edge at 120. The two swap, giving x
        // 120 and width 50 rather than a negative width.
        QTest::newRow("corner past the opposite edge flips")
            << r << 0.0 << 1 << QPoint(150, 0) << false << QRectF(120, 20, 50, 50) << 0.0;
        // The pointer asks for 200x60, ratios of 2 and 1.2. The smaller one applies to both sides:
        // 120x60.
        QTest::newRow("Ctrl keeps proportions, the smaller ratio wins")
            << r << 0.0 << 8 << QPoint(100, 10) << true << QRectF(20, 20, 120, 60) << 0.0;
        QTest::newRow("without Ctrl the corner follows")
            << r << 0.0 << 8 << QPoint(100, 10) << false << QRectF(20, 20, 200, 60) << 0.0;
        // The width doubles to 200, so the height doubles to 100. It grows evenly about the middle
        // at y 45, which puts the top at -5.
        QTest::newRow("Ctrl on a side handle stays centred")
            << r << 0.0 << 5 << QPoint(100, 0) << true << QRectF(20, -5, 200, 100) << 0.0;
        QTest::newRow("body moves")
            << r << 0.0 << 10 << QPoint(-15, 7) << false << QRectF(5, 27, 100, 50) << 0.0;
        // Turned by 90 degrees, the shape's own x axis points down the screen, so 30 pixels
        // downwards add 30 to the width. The stored rectangle is unrotated and keeps its corner at
        // (50,50).
        QTest::newRow("rotated a quarter: the side handle lengthens downwards")
            << QRectF(50, 50, 100, 50) << 90.0 << 5 << QPoint(0, 30) << false
            << QRectF(50, 50, 130, 50) << 90.0;
        // The handle starts at (70,0), 20 above the top edge, with the centre at (70,45). Moved to
        // (115,45) it is level with the centre on the right: a quarter turn clockwise.
        QTest::newRow("rotation handle turns about the centre")
            << r << 0.0 << 9 << QPoint(45, 45) << false << r << 90.0;
    }
    void draggingAHandle()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, angle);
        QFETCH(int, handle);
        QFETCH(QPoint, by);
        QFETCH(bool, ctrl);
        QFETCH(QRectF, result);
        QFETCH(double, angleAfter);
        Editor e(QSize(300, 200), QSize(600, 500));
        e.canvas->setPendingShape(box(rect, angle));
        const QList<QPointF> handles = e.canvas->pendingHandleWidgetPoints();
        // The handle points are widget positions, stored at the handle's number minus 1. The body
        // has no point of its own, so the centre of the rectangle is mapped to the widget instead.
        const QPoint grab = handle == PendingShapes::Body ? e.at(rect.center().toPoint())
                                                          : handles[handle - 1].toPoint();
        // Makes sure that the press below takes the intended handle, as a wrong grab would give a
        // misleading result.
        QCOMPARE(e.canvas->pendingHitTest(grab), handle);
        const Qt::KeyboardModifiers m = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        QTest::mousePress(e.canvas.get(), Qt::LeftButton, m, grab);
        // QTest::mouseMove() takes no modifiers, hence mouseEvent(). The move comes in two parts,
        // so the result must depend on the whole distance from the press and not add up wrongly.
        // `by` is in image pixels but is added to a widget position, which holds only while the
        // canvas is at zoom 1.
        QTest::mouseEvent(QTest::MouseMove, e.canvas.get(), Qt::NoButton, m, grab + by / 2);
        QTest::mouseEvent(QTest::MouseMove, e.canvas.get(), Qt::NoButton, m, grab + by);
        QTest::mouseRelease(e.canvas.get(), Qt::LeftButton, m, grab + by);
        const PendingShape &p = e.canvas->pending;
        QCOMPARE(p.kind, int(PendingShape::Rectangle));
        QVERIFY2(qAbs(p.rect.x() - result.x()) < 1e-6 && qAbs(p.rect.y() - result.y()) < 1e-6
                && qAbs(p.rect.width() - result.width()) < 1e-6
                && qAbs(p.rect.height() - result.height()) < 1e-6,
            qPrintable(QStringLiteral("%1 %2 %3 %4")
                           .arg(p.rect.x())
                           .arg(p.rect.y())
                           .arg(p.rect.width())
                           .arg(p.rect.height())));
        QVERIFY2(qAbs(p.angle - angleAfter) < 1e-6, qPrintable(QString::number(p.angle)));
        // The release ends the drag, and reshaping a pending shape adds no undo step, because
        // nothing is painted yet.
        QCOMPARE(e.canvas->dragHandle, 0);
        QCOMPARE(e.steps(), 0);
    }

    void rotationHandleSitsTwentyImagePixelsAbove()
    {
        Editor e(QSize(300, 200), QSize(800, 600));
        // At zoom 1 image and widget pixels are the same and the test could not tell them apart.
        // At zoom 2 the 20 image pixels must become 40 widget pixels.
        e.canvas->applyZoomAt(2.0, QPoint(400, 300));
        e.canvas->setPendingShape(box(QRectF(40, 60, 80, 30)));
        const QList<QPointF> h = e.canvas->pendingHandleWidgetPoints();
        QCOMPARE(h.size(), 9);
        // Index 8 is the rotation handle and index 1 the middle of the top edge, so the difference
        // is straight up.
        QCOMPARE(h[8] - h[1], QPointF(0, -40));
    }

    void lineIsGrabbedByItsEndsAndBody_data()
    {
        QTest::addColumn<QPoint>("offset"); // from the line's start, widget pixels
        QTest::addColumn<int>("hit");
        QTest::newRow("start") << QPoint(0, 0) << 11;
        // The reach of an end is a square, not a circle: this point is 9.9 pixels away and still
        // hits, while the one 8 pixels past the end, straight along the line, does not.
        QTest::newRow("start, 7 off both ways") << QPoint(-7, 7) << 11;
        QTest::newRow("end") << QPoint(100, 0) << 12;
        // Outside the end's square but within reach of the line itself, so it counts as the body.
        QTest::newRow("past the end, on the axis") << QPoint(108, 0) << 13;
        QTest::newRow("body, 9 off") << QPoint(50, 9) << 13;
        // Together with the row above, this fixes the limit of the body's reach: 9 pixels hit, 10
        // miss.
        QTest::newRow("body, 10 off") << QPoint(50, 10) << 0;
        QTest::newRow("far") << QPoint(50, 40) << 0;
    }
    void lineIsGrabbedByItsEndsAndBody()
    {
        QFETCH(QPoint, offset);
        QFETCH(int, hit);
        Editor e(QSize(300, 200), QSize(500, 400));
        LineTool line;
        e.use(&line);
        e.drag(QPoint(20, 50), QPoint(120, 50));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Line));
        const QPoint start = e.at(QPoint(20, 50));
        QCOMPARE(e.canvas->pendingHitTest(start + offset), hit);
        // The rows that hit the body go on to drag it; for the others the hit test was the whole
        // check.
        if (hit != PendingShapes::LineBody)
            return;
        QTest::mousePress(e.canvas.get(), Qt::LeftButton, {}, start + offset);
        QTest::mouseMove(e.canvas.get(), start + offset + QPoint(5, 20));
        QTest::mouseRelease(e.canvas.get(), Qt::LeftButton, {}, start + offset + QPoint(5, 20));
        // Both ends move by the same (5,20), so the line keeps its length and direction wherever
        // on its body it was grabbed.
        QCOMPARE(e.canvas->pending.p1, QPointF(25, 70));
        QCOMPARE(e.canvas->pending.p2, QPointF(125, 70));
        QCOMPARE(e.steps(), 0);
    }

    void hoverShowsWhatAPressWouldGrab()
    {
        Editor e(QSize(300, 200), QSize(500, 400));
        e.canvas->setPendingShape(box(QRectF(20, 20, 100, 50)));
        const QList<QPointF> h = e.canvas->pendingHandleWidgetPoints();
        // h[0] is the top left corner and h[4] the right side, so the cursor must change from the
        // diagonal arrow to the horizontal one. (70,45) further down is the centre, where a press
        // would move the shape.
        hover(e.canvas.get(), h[0].toPoint());
        QVERIFY(e.canvas->overrideCursorSet);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeFDiagCursor);
        hover(e.canvas.get(), h[4].toPoint());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeHorCursor);
        hover(e.canvas.get(), e.at(QPoint(70, 45)));
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::SizeAllCursor);
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(e.canvas.get(), &leave);
        QVERIFY(!e.canvas->overrideCursorSet);
        // Override cursors are kept by the application, not the widget. One left behind would stay
        // in force outside the canvas and in later tests.
        QVERIFY(!QGuiApplication::overrideCursor());
    }

    void pendingTextFollowsSizeAndFontButNotColour()
    {
        Editor e;
        TextTool text;
        answerWith(text, QStringLiteral("Aa"));
        e.use(&text);
        e.click(QPoint(20, 20));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Text));
        e.canvas->setToolSize(3);
        // Twice the tool size would be 6, so a lower limit of 8 applies here. Size 12 gives the
        // plain double, 24.
        QCOMPARE(e.canvas->pending.font.pixelSize(), 8);
        e.canvas->setToolSize(12);
        QCOMPARE(e.canvas->pending.font.pixelSize(), 24);
        e.canvas->setPendingTextBold(true);
        e.canvas->setPendingTextItalic(true);
        QCOMPARE(e.canvas->pending.font.weight(), QFont::Bold);
        QVERIFY(e.canvas->pending.font.italic());
        e.canvas->setPrimaryColor(QColor(255, 0, 0));
        // The colour set above differs from the text's black, so a pending text that took it over
        // would be noticed.
        QCOMPARE(e.canvas->pending.color, QColor(0, 0, 0));
        // A new document drops the shape without painting it.
        Document other(QSize(10, 10));
        e.canvas->setDocument(&other);
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
        // The editor's layer still belongs to its own document, so this checks that the dropped
        // text was not painted there on the way out.
        QCOMPARE(painttest::countPixels(e.layer().image, [](QRgb p) { return p != 0; }), 0);
        // `other` is declared after the editor and so destroyed before it. The canvas must let go
        // of it first, or it would be left pointing at a dead document.
        e.canvas->setDocument(nullptr);
    }
};

QTEST_MAIN(TestPendingShape)
#include "tst_pendingshape.moc"
