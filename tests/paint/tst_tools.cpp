// The painting tools driven through the canvas with real mouse events:
// what each leaves in the layer, the selection, the view or the pending
// shape, and how many undo steps it records.

#include "paint/painttools.h"
#include "tests/paint/painttestutil.h"

#include <QtTest>
#include <QtWidgets>

using painttest::countPixels;
using painttest::Editor;
using painttest::samePixels;
using painttest::stored;

namespace {

// Gives the smallest rectangle holding the pixels whose stored value is not 0. A wholly clear
// image gives a null QRect, so comparing with QRect() means "nothing painted". An opaque layer
// gives its full size, so the check only tells something on layers that start clear.
QRect paintedBounds(const QImage &image)
{
    // Starts null: uniting a null rectangle with another returns the other, so the first painted
    // pixel sets the bounds without a special case.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (stored(image, QPoint(x, y)) != 0)
                r |= QRect(x, y, 1, 1);
    return r;
}

} // namespace

// Each test builds its own Editor, so undo steps count from zero and no tool setting carries over
// from one test to the next.
class TestTools : public QObject
{
    Q_OBJECT
private slots:
    // No tool size is set here, so the expected diameter of 8 is the size the Editor starts with;
    // boxTools relies on the same value for its outline width.
    void brushClickPaintsOneRoundDot()
    {
        Editor e;
        BrushTool brush;
        e.use(&brush);
        e.click(QPoint(50, 40));
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Кисть"));
        const QImage &image = e.layer().image;
        // A disc of diameter 8 centred on the pixel corner (50, 40).
        QCOMPARE(paintedBounds(image), QRect(46, 36, 8, 8));
        // The disc's area is about 50 pixels (3.14 x 4 x 4). Smoothed rim pixels are not fully
        // opaque and drop out of the count, so the check takes a range and not one figure.
        const int solid = countPixels(image, [](QRgb p) { return qAlpha(p) == 255; });
        QVERIFY2(solid >= 32 && solid <= 52, qPrintable(QString::number(solid)));
        // The point of this pixel nearest the centre is (47, 37), about 4.24 away and so outside
        // the radius of 4. A square dab would fill it.
        QCOMPARE(stored(image, QPoint(46, 36)) >> 24 < 128, true); // rounded corner
        QCOMPARE(stored(image, QPoint(49, 39)), qRgb(0, 0, 0));
        e.canvas->undo();
        QCOMPARE(paintedBounds(e.layer().image), QRect());
    }

    // The button travels as an int and is cast back in the test. The last column is the number of
    // rows the stroke fills completely: 10 follows the tool size, while the pencil stays at 1
    // whatever the size.
    void freehandStrokes_data()
    {
        QTest::addColumn<QString>("tool");
        QTest::addColumn<int>("button");
        QTest::addColumn<QString>("stepText");
        QTest::addColumn<QRgb>("onTheStroke");
        QTest::addColumn<int>("strokeRows");
        QTest::newRow("brush") << "brush" << int(Qt::LeftButton) << "Кисть" << qRgb(0, 0, 0) << 10;
        // Erased pixels must be fully clear, stored as 0, and not painted over in some background
        // colour.
        QTest::newRow("eraser") << "eraser" << int(Qt::LeftButton) << "Ластик" << QRgb(0) << 10;
        QTest::newRow("pencil, left: primary, one pixel")
            << "pencil" << int(Qt::LeftButton) << "Карандаш" << qRgb(0, 0, 0) << 1;
        QTest::newRow("pencil, right: secondary")
            << "pencil" << int(Qt::RightButton) << "Карандаш" << qRgb(255, 0, 0) << 1;
    }
    void freehandStrokes()
    {
        QFETCH(QString, tool);
        QFETCH(int, button);
        QFETCH(QString, stepText);
        QFETCH(QRgb, onTheStroke);
        QFETCH(int, strokeRows);
        // The eraser row needs a layer that starts opaque: on a clear one all 100 rows at x = 80
        // would already equal 0 and the count of 10 would mean nothing.
        Editor e(QSize(200, 100), QSize(400, 300), false);
        e.canvas->setSecondaryColor(QColor(255, 0, 0));
        e.canvas->setToolSize(10);
        BrushTool brush;
        EraserTool eraser;
        PencilTool pencil;
        Tool *t = tool == "brush" ? static_cast<Tool *>(&brush)
            : tool == "eraser"    ? static_cast<Tool *>(&eraser)
                                  : static_cast<Tool *>(&pencil);
        e.use(t);
        const auto b = Qt::MouseButton(button);
        // The probe column x = 80 lies between the two moves, at 60 and 120, so it is painted only
        // if the tool joins the reported points instead of stamping a dab at each.
        e.press(QPoint(20, 50), b);
        e.move(QPoint(60, 50));
        e.move(QPoint(120, 50));
        e.release(QPoint(120, 50), b);
        // Press, two moves and release together make one undo step.
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), stepText);
        const QImage &image = e.layer().image;
        QCOMPARE(stored(image, QPoint(80, 50)), onTheStroke);
        // Rows the stroke covers fully at x = 80.
        int rows = 0;
        // Only exact matches count, so half-covered edge rows are left out. A stroke 10 wide about
        // y = 50 spans 45 to 55, which is rows 45 to 54.
        for (int y = 0; y < image.height(); ++y)
            rows += stored(image, QPoint(80, y)) == onTheStroke ? 1 : 0;
        QCOMPARE(rows, strokeRows);
    }

    // The release point decides the end. From (0, 0) to (100, 30) is 104.4 long at 16.7 degrees;
    // turned to 15 degrees at the same length it ends at (100.8, 27.0), rounded to (101, 27).
    void lineWithCtrlSnapsTo15Degrees()
    {
        Editor e;
        LineTool line;
        e.use(&line);
        e.press(QPoint(0, 0));
        e.move(QPoint(60, 20), Qt::ControlModifier);
        e.release(QPoint(100, 30), Qt::LeftButton, Qt::ControlModifier);
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Line));
        QCOMPARE(e.canvas->pending.p1, QPointF(0, 0));
        QCOMPARE(e.canvas->pending.p2, QPointF(101, 27));
        QCOMPARE(e.steps(), 0);
        // The layer waits untouched until the shape is committed.
        QCOMPARE(paintedBounds(e.layer().image), QRect());
        // Direct calls for the edge cases: a vertical line is already on a multiple of 15 degrees,
        // two equal points have no direction and come back unchanged, and a line about 2 degrees
        // off the horizontal is flattened to the left.
        QCOMPARE(angleSnap(QPoint(10, 10), QPoint(10, 60)), QPoint(10, 60));
        QCOMPARE(angleSnap(QPoint(10, 10), QPoint(10, 10)), QPoint(10, 10));
        QCOMPARE(angleSnap(QPoint(0, 0), QPoint(-50, -2)), QPoint(-50, 0));
    }

    // Every drag starts at (10, 10). A null box means that no shape may be left pending.
    void boxTools_data()
    {
        QTest::addColumn<bool>("ellipse");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<bool>("ctrl");
        QTest::addColumn<QRectF>("box");
        QTest::newRow("rectangle") << false << QPoint(50, 20) << false << QRectF(10, 10, 40, 10);
        // The drag is 40 by 10 and the square takes the shorter side, 10.
        QTest::newRow("square with Ctrl")
            << false << QPoint(50, 20) << true << QRectF(10, 10, 10, 10);
        // The drag goes 8 left and 40 up. The side is 8 and the square grows towards the pointer,
        // so its top left corner is (2, 2), not the press point.
        QTest::newRow("square up and left")
            << false << QPoint(2, -30) << true << QRectF(2, 2, 8, 8);
        QTest::newRow("ellipse") << true << QPoint(30, 45) << false << QRectF(10, 10, 20, 35);
        QTest::newRow("release on the press point") << false << QPoint(10, 10) << false << QRectF();
        // A box 50 wide and 0 high counts as empty, just like a release on the press point.
        QTest::newRow("flat box") << true << QPoint(60, 10) << false << QRectF();
    }
    void boxTools()
    {
        QFETCH(bool, ellipse);
        QFETCH(QPoint, to);
        QFETCH(bool, ctrl);
        QFETCH(QRectF, box);
        Editor e;
        RectTool rect;
        EllipseTool oval;
        // One arm has to be cast to Tool *, because the conditional operator finds no common type
        // for pointers to two sibling classes.
        e.use(ellipse ? static_cast<Tool *>(&oval) : &rect);
        const Qt::KeyboardModifiers m = ctrl ? Qt::ControlModifier : Qt::NoModifier;
        e.press(QPoint(10, 10));
        e.move(to, m);
        // During the drag the shape is drawn into the layer image itself. Rows that expect no
        // shape pass here whatever the preview shows.
        QVERIFY(paintedBounds(e.layer().image).isValid() || box.isNull()); // the preview
        e.release(to, Qt::LeftButton, m);
        // Release takes the preview out again; from then on the shape exists only in the canvas's
        // pending record.
        QCOMPARE(paintedBounds(e.layer().image), QRect()); // the layer is back
        if (box.isNull()) {
            QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
            return;
        }
        QCOMPARE(
            e.canvas->pending.kind, int(ellipse ? PendingShape::Ellipse : PendingShape::Rectangle));
        QCOMPARE(e.canvas->pending.rect, box);
        QCOMPARE(e.canvas->pending.width, 8);
    }

    // The diagonal takes 20 of the 400 pixels and leaves two triangles of 190. The pixels beside
    // it on either side meet only at corners, so a fill that also stepped diagonally would leak
    // across and reach 380.
    void fillKeepsToItsAreaAndSkipsNoOps()
    {
        Editor e(QSize(20, 20), QSize(200, 200), false);
        // A diagonal of black pixels: four-neighbour filling must not cross it.
        for (int i = 0; i < 20; ++i)
            e.layer().image.setPixel(i, i, qRgb(0, 0, 0));
        FillTool fill;
        e.use(&fill);
        e.canvas->setPrimaryColor(QColor(0, 0, 0));
        // The click lands on the black diagonal while the primary colour is black, so there is
        // nothing to change and no undo step may appear.
        e.click(QPoint(4, 4)); // already the primary colour
        QCOMPARE(e.steps(), 0);
        e.canvas->setPrimaryColor(QColor(255, 0, 0));
        e.click(QPoint(15, 2));
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Заливка"));
        const QImage &image = e.layer().image;
        QCOMPARE(countPixels(image, [](QRgb p) { return p == qRgb(255, 0, 0); }), 190);
        // (2, 15) lies in the other triangle and must stay white; (19, 0) is the far corner of the
        // clicked one and must be reached.
        QCOMPARE(stored(image, QPoint(2, 15)), qRgb(255, 255, 255));
        QCOMPARE(stored(image, QPoint(19, 0)), qRgb(255, 0, 0));
        e.click(QPoint(15, 2)); // now the same colour: nothing
        e.click(QPoint(25, 2)); // outside the picture: nothing
        QCOMPARE(e.steps(), 1);
    }

    // The tool size sets the tolerance. The rows fit twice the size, held to 255: 8 gives 16, 0
    // asks for the exact colour, 200 takes in the blue surroundings as well.
    void wandSelectsTheRegionsBoundingBox_data()
    {
        QTest::addColumn<int>("size");
        QTest::addColumn<QRectF>("selected");
        QTest::newRow("size 8: tolerance 16") << 8 << QRectF(5, 5, 16, 11);
        QTest::newRow("size 0: exact colour, enclosed pixels still inside")
            << 0 << QRectF(5, 5, 16, 10);
        QTest::newRow("size 200: tolerance 255, everything") << 200 << QRectF(0, 0, 40, 30);
    }
    void wandSelectsTheRegionsBoundingBox()
    {
        QFETCH(int, size);
        QFETCH(QRectF, selected);
        Editor e(QSize(40, 30), QSize(300, 200), false);
        QImage &image = e.layer().image;
        image.fill(QColor(0, 0, 255));
        // The temporary painter ends with this statement, so drawing is finished before setPixel
        // touches the same image.
        QPainter(&image).fillRect(QRect(5, 5, 16, 11), QColor(250, 250, 250));
        image.setPixel(10, 10, qRgb(0, 0, 0)); // enclosed, another colour
        // The bottom row of the rectangle, y = 15, differs from the seed by 14 in red and 10 in
        // green. Tolerance 16 takes it in for a height of 11; an exact match stops above it at 10.
        for (int x = 5; x < 21; ++x)
            image.setPixel(x, 15, qRgb(236, 240, 250)); // within 16 of the seed
        WandTool wand;
        e.use(&wand);
        e.canvas->setToolSize(size);
        e.click(QPoint(6, 6));
        QCOMPARE(e.canvas->selection.boundingRect(), selected);
        QCOMPARE(e.steps(), 0);
    }

    // The expected colour is the stored channels made opaque. Dividing by the alpha of 128 would
    // give about (199, 100, 0) instead.
    void eyedropperGivesAnOpaqueColour()
    {
        Editor e;
        e.layer().image.setPixel(30, 30, qRgba(100, 50, 0, 128)); // stored, premultiplied
        EyedropperTool dropper;
        e.use(&dropper);
        QSignalSpy picked(e.canvas.get(), &CanvasWidget::colorPicked);
        e.click(QPoint(30, 30));
        QCOMPARE(picked.size(), 1);
        QCOMPARE(picked[0][0].value<QColor>(), QColor(100, 50, 0));
        // The right button sets the secondary colour on both the canvas and the tool, and does not
        // emit colorPicked, so the spy still holds one entry.
        e.click(QPoint(30, 30), Qt::RightButton);
        QCOMPARE(picked.size(), 1);
        QCOMPARE(e.canvas->secondaryColor, QColor(100, 50, 0));
        QCOMPARE(dropper.secondary, QColor(100, 50, 0));
        e.click(QPoint(250, 30)); // outside
        QCOMPARE(picked.size(), 1);
    }

    // A click without a drag counts as a box of one pixel, for the crop tool and the select tool
    // alike.
    void clickWithTheCropToolCropsToOnePixel()
    {
        Editor e(QSize(30, 20), QSize(200, 200), false);
        e.layer().image.setPixel(7, 8, qRgb(1, 2, 3));
        CropTool crop;
        e.use(&crop);
        e.click(QPoint(7, 8));
        QCOMPARE(e.document->size, QSize(1, 1));
        QCOMPARE(stored(e.layer().image, QPoint(0, 0)), qRgb(1, 2, 3));
        QCOMPARE(e.steps(), 1);
        e.canvas->undo();
        // The document size and the layer image are separate values, and undo has to bring both
        // back together.
        QCOMPARE(e.document->size, QSize(30, 20));
        QCOMPARE(e.layer().image.size(), QSize(30, 20));

        SelectTool select;
        e.use(&select);
        e.click(QPoint(3, 4));
        QCOMPARE(e.canvas->selection.boundingRect(), QRectF(3, 4, 1, 1));
        QCOMPARE(e.document->size, QSize(30, 20));
    }

    void lassoNeedsThreePoints()
    {
        Editor e;
        LassoTool lasso;
        e.use(&lasso);
        // A selection is put in place first, so the check after the two-point stroke shows that a
        // failed lasso clears the old selection rather than keeping it.
        e.canvas->setSelection(QRect(0, 0, 10, 10));
        e.press(QPoint(10, 10));
        e.move(QPoint(40, 10));
        e.release(QPoint(40, 10));
        QVERIFY(e.canvas->selection.isEmpty());
        // The corners are (10, 10), (50, 10) and (50, 40). Both probe points lie within the
        // bounding box, but (15, 35) is on the far side of the slanted edge, so the selection must
        // be the triangle and not its box.
        e.press(QPoint(10, 10));
        e.move(QPoint(50, 10));
        e.move(QPoint(50, 40));
        e.release(QPoint(50, 40));
        QCOMPARE(e.canvas->selection.boundingRect(), QRectF(10, 10, 40, 30));
        QVERIFY(e.canvas->selection.contains(QPointF(45, 15)));
        QVERIFY(!e.canvas->selection.contains(QPointF(15, 35)));
    }

    // Moving right by 30 clears columns 0 to 29 and pushes the last 30 off the layer. Moving back
    // does not recover them: columns 70 to 99 stay clear, 30 x 20 = 600 pixels.
    void movingOutAndBackLosesTheCutColumns()
    {
        Editor e(QSize(100, 20), QSize(300, 200), false);
        MoveTool move;
        e.use(&move);
        e.drag(QPoint(50, 10), QPoint(80, 10));
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Перемещение"));
        QCOMPARE(stored(e.layer().image, QPoint(29, 5)), 0u);
        QCOMPARE(stored(e.layer().image, QPoint(30, 5)), qRgb(255, 255, 255));
        e.drag(QPoint(80, 10), QPoint(50, 10));
        QCOMPARE(e.steps(), 2);
        QCOMPARE(countPixels(e.layer().image, [](QRgb p) { return p == 0; }), 30 * 20);
        QCOMPARE(stored(e.layer().image, QPoint(69, 5)), qRgb(255, 255, 255));
        QCOMPARE(stored(e.layer().image, QPoint(70, 5)), 0u);
        // A drag that ends where it began changes nothing.
        e.press(QPoint(20, 10));
        // The layer is carried 40 to the right on the way. Since the release is back at the press
        // point, the columns pushed out meanwhile must return and no step is recorded.
        e.move(QPoint(60, 10));
        e.release(QPoint(20, 10));
        QCOMPARE(e.steps(), 2);
        QCOMPARE(stored(e.layer().image, QPoint(0, 5)), qRgb(255, 255, 255));
    }

    void textToolLeavesAPendingText()
    {
        Editor e;
        TextTool text;
        QString answer;
        // Stands in for the text dialog, which would wait for a user. It captures answer by
        // reference, so assigning answer later changes what the next click receives.
        text.prompt = [&answer](QWidget *, QString *t) {
            *t = answer;
            return true;
        };
        text.bold = true;
        e.use(&text);
        e.click(QPoint(30, 20)); // empty answer: nothing
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
        answer = QStringLiteral("Подпись");
        // A size of 3 would make unreadable text; the font is expected at 8 pixels, so small sizes
        // are raised.
        e.canvas->setToolSize(3);
        e.click(QPoint(30, 20));
        const PendingShape &p = e.canvas->pending;
        QCOMPARE(p.kind, int(PendingShape::Text));
        QCOMPARE(p.text, answer);
        QCOMPARE(p.font.pixelSize(), 8);
        QCOMPARE(p.font.weight(), QFont::Bold);
        QCOMPARE(p.rect.topLeft(), QPointF(30, 20));
        // Loose limits, because the measured text size depends on the fonts installed.
        QVERIFY(p.rect.width() > 10 && p.rect.height() >= 10);
        // The snapshot equals the layer, so the text has not been drawn into it yet.
        QVERIFY(samePixels(p.snapshot, e.layer().image));
        QCOMPARE(e.steps(), 0);
    }

    // The drag sets only where the blend runs, from x = 50 to 150. Beyond its ends the pure
    // colours continue to the layer's edges, and y has no influence on a horizontal drag. Halfway,
    // at x = 100, red and blue are both near 127.
    void gradientCoversTheLayer()
    {
        Editor e;
        GradientTool gradient;
        e.use(&gradient);
        e.canvas->setPrimaryColor(QColor(255, 0, 0));
        e.canvas->setSecondaryColor(QColor(0, 0, 255));
        e.drag(QPoint(50, 50), QPoint(150, 50));
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Градиент"));
        QCOMPARE(stored(e.layer().image, QPoint(10, 90)), qRgb(255, 0, 0));
        QCOMPARE(stored(e.layer().image, QPoint(199, 0)), qRgb(0, 0, 255));
        const QRgb middle = stored(e.layer().image, QPoint(100, 10));
        QVERIFY(qRed(middle) > 100 && qBlue(middle) > 100);
    }

    void zoomAndHandChangeOnlyTheView()
    {
        Editor e;
        ZoomTool zoom;
        e.use(&zoom);
        e.click(QPoint(40, 40));
        QCOMPARE(e.canvas->zoom, 1.5);
        e.click(QPoint(40, 40), Qt::RightButton);
        QVERIFY(qFuzzyCompare(e.canvas->zoom, 1.0));
        HandTool hand;
        e.use(&hand);
        // Taken after the zoom clicks, which may themselves have shifted the view.
        const QPointF offset = e.canvas->offset;
        const QPoint start = e.at(QPoint(100, 50));
        // The drag is sent in widget pixels: panning moves the picture under the pointer, so a
        // picture coordinate would not name a fixed place. The offset must follow the pointer one
        // to one.
        QTest::mousePress(e.canvas.get(), Qt::LeftButton, {}, start);
        QCOMPARE(e.canvas->cursor().shape(), Qt::ClosedHandCursor);
        QTest::mouseMove(e.canvas.get(), start + QPoint(25, -10));
        QTest::mouseRelease(e.canvas.get(), Qt::LeftButton, {}, start + QPoint(25, -10));
        QCOMPARE(e.canvas->offset, offset + QPointF(25, -10));
        QCOMPARE(e.canvas->cursor().shape(), Qt::OpenHandCursor);
        QCOMPARE(e.steps(), 0);
    }
};

// The class is declared in a source file, so the moc output has to be included at the end of that
// same file.
QTEST_MAIN(TestTools)
#include "tst_tools.moc"
