// The editor canvas driven by real mouse, wheel and key events offscreen:
// zoom about the pointer and its bounds, fitting, the selection, delete,
// crop, merge down and flatten, undo rules, the undo shortcut beside a line
// edit, and the merged picture the canvas keeps between repaints.

#include "paint/painttools.h"
#include "tests/paint/painttestutil.h"

#include <QtTest>
#include <QtWidgets>

#include <cmath>

using painttest::Editor;
using painttest::samePixels;
using painttest::stored;

namespace {

// A delta of 120 is one notch of an ordinary wheel; the pixel delta stays empty, as with a mouse.
// sendEvent() delivers at once, so the zoom has already changed when this returns.
void wheel(CanvasWidget *canvas, const QPoint &at, int delta)
{
    QWheelEvent event(QPointF(at), QPointF(canvas->mapToGlobal(at)), QPoint(), QPoint(0, delta),
        Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(canvas, &event);
}

} // namespace

class TestCanvas : public QObject
{
    Q_OBJECT
private slots:
    void wheelZoomKeepsThePixelUnderThePointer_data()
    {
        QTest::addColumn<QPoint>("imagePoint");
        QTest::addColumn<int>("delta");
        QTest::addColumn<int>("steps");
        QTest::newRow("up at the centre") << QPoint(100, 50) << 120 << 6;
        QTest::newRow("up near a corner") << QPoint(3, 96) << 120 << 10;
        QTest::newRow("down off-centre") << QPoint(170, 20) << -120 << 5;
        QTest::newRow("a zero delta zooms out") << QPoint(60, 40) << 0 << 3;
    }
    void wheelZoomKeepsThePixelUnderThePointer()
    {
        QFETCH(QPoint, imagePoint);
        QFETCH(int, delta);
        QFETCH(int, steps);
        Editor e;
        const QPoint pointer = e.at(imagePoint);
        double expected = 1.0;
        for (int i = 0; i < steps; ++i) {
            // Taken anew for each step, so the small shifts of earlier steps do not add up against
            // the limit.
            const QPointF anchor = e.canvas->widgetToImageF(QPointF(pointer));
            wheel(e.canvas.get(), pointer, delta);
            // A zero delta counts as down, as the last data row expects. Six notches up give 1.15
            // to the sixth power, about 2.31.
            expected *= delta > 0 ? 1.15 : 1 / 1.15;
            QVERIFY(qFuzzyCompare(e.canvas->zoom, expected));
            // The picture's corner lies on whole widget pixels (the offset is
            // truncated, the centring divided in integers), so a step may
            // move the anchor by up to one and a half screen pixels.
            const QPointF drift
                = (e.canvas->widgetToImageF(QPointF(pointer)) - anchor) * e.canvas->zoom;
            QVERIFY2(std::abs(drift.x()) < 1.5 && std::abs(drift.y()) < 1.5,
                qPrintable(QStringLiteral("step %1: %2, %3").arg(i).arg(drift.x()).arg(drift.y())));
        }
    }

    // From zoom 1, 22 notches down reach 0.05 and the other 8 change nothing, yet all 30 send
    // zoomChanged. From 0.05 up to 32 is a factor of 640, about 47 notches, so 60 are enough to
    // reach the upper bound.
    void wheelZoomStopsAtItsBounds()
    {
        Editor e;
        QSignalSpy zooms(e.canvas.get(), &CanvasWidget::zoomChanged);
        for (int i = 0; i < 30; ++i)
            wheel(e.canvas.get(), QPoint(200, 150), -120);
        QCOMPARE(e.canvas->zoom, 0.05);
        QCOMPARE(zooms.size(), 30);
        QCOMPARE(zooms.last().at(0).toDouble(), 0.05);
        for (int i = 0; i < 60; ++i)
            wheel(e.canvas.get(), QPoint(200, 150), 120);
        QCOMPARE(e.canvas->zoom, 32.0);
    }

    // The picture is fitted into the widget less 48 pixels in both directions, and the smaller
    // ratio wins: 648 by 748 leaves 600 by 700, and 700 / 3508 is below 600 / 2480. The result is
    // held between 0.05 and 32: 520 / 3, about 173, becomes 32, and 500 / 20000 = 0.025 becomes
    // 0.05.
    void fitToView_data()
    {
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QSize>("widget");
        QTest::addColumn<double>("zoom");
        QTest::newRow("exact with the margin") << QSize(900, 520) << QSize(948, 568) << 1.0;
        QTest::newRow("tall page") << QSize(2480, 3508) << QSize(648, 748) << 700.0 / 3508;
        QTest::newRow("tiny picture stops at 32") << QSize(4, 3) << QSize(948, 568) << 32.0;
        QTest::newRow("huge picture stops at 0.05") << QSize(20000, 10) << QSize(548, 300) << 0.05;
    }
    void fitToView()
    {
        QFETCH(QSize, picture);
        QFETCH(QSize, widget);
        QFETCH(double, zoom);
        Editor e(picture, widget);
        // Moves the picture away from the centre first, so the zero offset below shows a real
        // reset.
        e.canvas->adjustOffset(QPointF(13, -7));
        QSignalSpy zooms(e.canvas.get(), &CanvasWidget::zoomChanged);
        e.canvas->fitToView();
        QVERIFY(qFuzzyCompare(e.canvas->zoom, zoom));
        QCOMPARE(e.canvas->offset, QPointF(0, 0));
        QCOMPARE(zooms.size(), 1);
    }

    // Both end pixels belong to the selection, so 10 to 19 across is 10 wide and 10 to 14 down is
    // 5 high. Beyond the edge of the 200 by 100 picture it is cut: 190 to 230 leaves columns 190
    // to 199, again 10.
    void selectionIsClippedToThePicture_data()
    {
        QTest::addColumn<QPoint>("from");
        QTest::addColumn<QPoint>("to");
        QTest::addColumn<QRectF>("selected");
        QTest::newRow("inside") << QPoint(10, 10) << QPoint(19, 14) << QRectF(10, 10, 10, 5);
        QTest::newRow("dragged backwards")
            << QPoint(19, 14) << QPoint(10, 10) << QRectF(10, 10, 10, 5);
        QTest::newRow("partly outside")
            << QPoint(190, 90) << QPoint(230, 130) << QRectF(190, 90, 10, 10);
        QTest::newRow("wholly outside") << QPoint(210, 5) << QPoint(260, 40) << QRectF();
    }
    void selectionIsClippedToThePicture()
    {
        QFETCH(QPoint, from);
        QFETCH(QPoint, to);
        QFETCH(QRectF, selected);
        Editor e;
        SelectTool select;
        e.use(&select);
        e.drag(from, to);
        QCOMPARE(e.canvas->selection.boundingRect(), selected);
        QCOMPARE(e.canvas->selection.isEmpty(), selected.isEmpty());
        QCOMPARE(e.steps(), 0);
    }

    void deleteClearsTheSelectionOnTheActiveLayer()
    {
        // A white picture, because on a transparent one the cleared pixels could not be told from
        // the rest.
        Editor e(QSize(40, 30), QSize(200, 200), false);
        e.key(Qt::Key_Delete); // no selection: nothing
        QCOMPARE(e.steps(), 0);
        e.canvas->setSelection(QRect(5, 5, 10, 4));
        e.key(Qt::Key_Delete);
        QCOMPARE(e.steps(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Удаление выделения"));
        const QImage &picture = e.layer().image;
        // The selection covers columns 5 to 14 and rows 5 to 8, so 10 * 4 = 40 pixels become
        // transparent; (14, 8) is its last pixel and (15, 8) lies just outside.
        QCOMPARE(painttest::countPixels(picture, [](QRgb p) { return p == 0; }), 40);
        QCOMPARE(stored(picture, QPoint(14, 8)), 0u);
        QCOMPARE(stored(picture, QPoint(15, 8)), qRgb(255, 255, 255));
        e.canvas->undo();
        QCOMPARE(painttest::countPixels(e.layer().image, [](QRgb p) { return p == 0; }), 0);
        QVERIFY(e.canvas->selection.isEmpty());
    }

    void returnWithTheCropToolCropsEveryLayer()
    {
        Editor e(QSize(60, 40), QSize(300, 200), false);
        e.document->addLayer();
        // A marked pixel on the second layer shows that it is cut at the right place: (22, 11)
        // less the crop corner (20, 10) is (2, 1).
        e.layer(1).image.setPixel(22, 11, qRgb(9, 9, 9));
        e.canvas->setSelection(QRect(20, 10, 8, 6));
        BrushTool brush;
        e.use(&brush);
        e.key(Qt::Key_Return); // only the crop tool crops on Return
        QCOMPARE(e.document->size, QSize(60, 40));
        CropTool crop;
        e.use(&crop);
        QSignalSpy zooms(e.canvas.get(), &CanvasWidget::zoomChanged);
        e.key(Qt::Key_Return);
        QCOMPARE(e.document->size, QSize(8, 6));
        for (const auto &layer : e.document->layers)
            QCOMPARE(layer->image.size(), QSize(8, 6));
        QCOMPARE(stored(e.layer(1).image, QPoint(2, 1)), qRgb(9, 9, 9));
        QVERIFY(e.canvas->selection.isEmpty());
        QVERIFY(!zooms.isEmpty());
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Обрезка"));
        e.canvas->undo();
        QCOMPARE(e.document->size, QSize(60, 40));
        QCOMPARE(e.layer(0).image.size(), QSize(60, 40));
        QCOMPARE(stored(e.layer(1).image, QPoint(22, 11)), qRgb(9, 9, 9));
    }

    // Adding a layer directly to the document is not an undo step, so the stack stays empty until
    // a merge really happens. The bottom layer has none below it to merge into, and a single layer
    // is already flat.
    void mergeDownAtTheBottomAndFlattenOfOneLayerDoNothing()
    {
        Editor e;
        e.canvas->flattenAll();
        e.document->addLayer();
        e.document->activeIndex = 0;
        e.canvas->mergeDown();
        QCOMPARE(e.document->layers.size(), 2);
        QCOMPARE(e.steps(), 0);
        e.document->activeIndex = 1;
        e.canvas->mergeDown();
        QCOMPARE(e.document->layers.size(), 1);
        QCOMPARE(e.canvas->undoStack.undoText(), QStringLiteral("Объединить с нижним"));
        e.canvas->undo();
        QCOMPARE(e.document->layers.size(), 2);
    }

    void undoWaitsForTheMouseAndCommitsAPendingShape()
    {
        Editor e;
        BrushTool brush;
        e.use(&brush);
        e.click(QPoint(20, 20));
        QCOMPARE(e.steps(), 1);
        e.press(QPoint(50, 50));
        // Undo now would change the layer under an unfinished stroke, so the call is ignored, and
        // the release then adds the second step as usual.
        e.canvas->undo(); // a button is held
        QCOMPARE(e.steps(), 1);
        e.release(QPoint(50, 50));
        QCOMPARE(e.steps(), 2);

        RectTool rect;
        e.use(&rect);
        // A dragged shape stays pending, outside both the layer and the undo stack, until
        // something commits it.
        e.drag(QPoint(60, 20), QPoint(90, 40));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Rectangle));
        const QImage withoutShape = e.layer().image.copy();
        e.canvas->redo(); // nothing to redo, and a shape is pending
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::Rectangle));
        // undo() commits the pending shape as a step and takes that step back at once, so the
        // layer is as before and the shape waits under redo.
        e.canvas->undo();
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
        QVERIFY(samePixels(e.layer().image, withoutShape));
        QCOMPARE(e.canvas->undoStack.redoText(), QStringLiteral("Примитив"));
        e.canvas->redo();
        QVERIFY(!samePixels(e.layer().image, withoutShape));
        QCOMPARE(e.canvas->pending.kind, int(PendingShape::None));
    }

    void historyActionsFollowTheHistoryAndLeaveTextEditorsAlone()
    {
        QWidget host;
        auto *layout = new QVBoxLayout(&host);
        auto *canvas = new CanvasWidget;
        auto *line = new QLineEdit;
        layout->addWidget(canvas);
        layout->addWidget(line);
        Document document(QSize(50, 40));
        canvas->setDocument(&document);
        const QList<QAction *> actions = canvas->installHistoryActions(&host);
        QCOMPARE(actions.size(), 2);
        QAction *undo = actions[0];
        QAction *redo = actions[1];
        QCOMPARE(undo->objectName(), QStringLiteral("PaintUndo"));
        QCOMPARE(redo->objectName(), QStringLiteral("PaintRedo"));
        QVERIFY(redo->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Y"))));
        QVERIFY(redo->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))));
        // The platform's standard redo key can already be Ctrl+Shift+Z; listing it twice would
        // risk an ambiguous shortcut.
        QCOMPARE(redo->shortcuts().count(QKeySequence(QStringLiteral("Ctrl+Shift+Z"))), 1);
        QVERIFY(!undo->isEnabled());
        QVERIFY(!redo->isEnabled());

        host.resize(300, 300);
        host.show();
        // Keyboard focus and shortcuts need an active window, so the test waits for activation and
        // not just for exposure.
        host.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&host));
        BrushTool brush;
        canvas->tool = &brush;
        QTest::mouseClick(
            canvas, Qt::LeftButton, Qt::NoModifier, canvas->imageToWidget({ 10, 10 }));
        QVERIFY(undo->isEnabled());

        line->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), line);
        QTest::keyClicks(line, QStringLiteral("abc"));
        const QImage painted = document.layers[0]->image.copy();
        // With the line edit focused the action undoes the typing, "abc" as a whole, and leaves
        // the stroke on the canvas alone. The redo key then brings the text back.
        undo->trigger();
        QCOMPARE(line->text(), QString());
        QVERIFY(samePixels(document.layers[0]->image, painted));
        QTest::keyClick(line, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(line->text(), QStringLiteral("abc"));

        canvas->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), canvas);
        // With the canvas focused the same shortcut reaches the painting. There was one stroke, so
        // undo becomes disabled and redo enabled.
        QTest::keyClick(canvas, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!samePixels(document.layers[0]->image, painted));
        QVERIFY(!undo->isEnabled());
        QVERIFY(redo->isEnabled());
        QTest::keyClick(canvas, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(samePixels(document.layers[0]->image, painted));
    }

    // Large enough to be composed in bands on several threads.
    void keptPictureOfAPageEqualsTheMergedImage_data()
    {
        // An opaque, translucent or hidden bottom layer changes what the layers above are blended
        // onto, and with nothing visible the result must still match.
        QTest::addColumn<double>("bottomOpacity");
        QTest::addColumn<bool>("bottomVisible");
        QTest::addColumn<bool>("topVisible");
        QTest::newRow("opaque bottom") << 1.0 << true << true;
        QTest::newRow("translucent bottom") << 0.4 << true << true;
        QTest::newRow("hidden bottom") << 1.0 << false << true;
        QTest::newRow("nothing visible") << 1.0 << false << false;
    }
    void keptPictureOfAPageEqualsTheMergedImage()
    {
        QFETCH(double, bottomOpacity);
        QFETCH(bool, bottomVisible);
        QFETCH(bool, topVisible);
        Editor e(QSize(1500, 1100), QSize(400, 300), false);
        e.document->addLayer();
        e.document->addLayer();
        {
            QPainter painter(&e.document->layers[0]->image);
            // The gradient runs from corner to corner, so the rows differ and a band composed at
            // the wrong height would show.
            painter.fillRect(0, 0, 1500, 1100, QLinearGradient(0, 0, 1500, 1100));
        }
        QPainter(&e.document->layers[1]->image).fillRect(100, 50, 1200, 900, QColor(250, 0, 0, 90));
        QPainter(&e.document->layers[2]->image).fillRect(0, 500, 1500, 80, QColor(0, 0, 255));
        e.document->layers[1]->opacity = 0.7;
        e.document->layers[0]->opacity = bottomOpacity;
        e.document->layers[0]->visible = bottomVisible;
        e.document->layers[2]->visible = topVisible;
        QVERIFY(
            samePixels(e.canvas->mergedCache.picture(e.document.get()), e.document->mergedImage()));
    }

    // Whatever changes the layers (tools, undo, a visibility flag, a picture
    // replaced from outside), the canvas shows exactly the merged picture,
    // and a brush stroke recomposes only the rows it touched.
    void keptMergedPictureFollowsEveryChange()
    {
        Editor e(QSize(120, 90), QSize(400, 300), false);
        e.document->addLayer();
        e.document->addLayer();
        e.document->layers[1]->opacity = 0.6;
        e.document->layers[1]->image.fill(QColor(20, 140, 60));
        QPainter(&e.document->layers[2]->image).fillRect(30, 0, 20, 90, QColor(0, 0, 250, 200));
        // The middle layer is the one painted, so layers both below and above it take part in
        // every recomposition.
        e.document->activeIndex = 1;
        const auto shown = [&e] { return e.canvas->mergedCache.picture(e.document.get()); };
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        // The baseline is read after the first full composition; the brush stroke must leave this
        // count unchanged.
        const int full = e.canvas->mergedCache.fullComposes;

        BrushTool brush;
        e.use(&brush);
        e.canvas->setPrimaryColor(QColor(200, 30, 30));
        e.press(QPoint(10, 10));
        // The stroke ends at 10 + 9 * 8 = 82 across and 10 + 5 * 8 = 50 down, where the button is
        // released. Asking for the picture after each of the 8 moves makes the cache catch up each
        // time, hence at least 8 partial compositions.
        for (int i = 1; i <= 8; ++i) {
            e.move(QPoint(10 + 9 * i, 10 + 5 * i));
            QVERIFY(samePixels(shown(), e.document->mergedImage()));
        }
        e.release(QPoint(82, 50));
        QCOMPARE(e.canvas->mergedCache.fullComposes, full);
        QVERIFY(e.canvas->mergedCache.partialComposes >= 8);

        EraserTool eraser;
        e.use(&eraser);
        e.drag(QPoint(0, 60), QPoint(119, 62));
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        LineTool line;
        e.use(&line);
        // The line is still pending after the drag, so the kept picture must agree with the merged
        // image both before and after the shape is committed to the layer.
        e.drag(QPoint(5, 80), QPoint(100, 20));
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        e.canvas->commitPendingShape();
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        e.canvas->undo();
        e.canvas->undo();
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        e.canvas->redo();
        QVERIFY(samePixels(shown(), e.document->mergedImage()));

        // And that is what reaches the screen (zoom 1: no smoothing; the
        // white bottom layer makes every merged pixel opaque).
        const QImage screen = e.canvas->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QImage merged = e.document->mergedImage();
        // An opaque pixel has the same value premultiplied or not, so the screen's RGB32 pixels
        // compare directly with the stored ones.
        for (const QPoint &probe : { QPoint(40, 30), QPoint(10, 10), QPoint(119, 89) })
            QCOMPARE(screen.pixel(e.at(probe)), stored(merged, probe));
        // The 120 by 90 picture is centred in 400 by 300 and starts at about (140, 105), so (2, 2)
        // shows the canvas around it.
        QCOMPARE(screen.pixel(2, 2), qRgb(195, 207, 222));

        // Changes nobody announced.
        e.document->layers[2]->visible = false;
        // These edits go straight to the layers, with no tool or undo command to tell the canvas.
        // The kept picture therefore has to notice a changed flag, opacity, pixel or image by
        // itself when it is next asked for.
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        e.document->layers[2]->visible = true;
        e.document->layers[2]->opacity = 0.3;
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        e.document->layers[1]->image.setPixel(3, 3, qRgb(1, 2, 3));
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
        e.document->layers[0]->image
            = QImage(e.document->size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage starts with undefined pixels, so it is filled before anything is composed
        // from it.
        e.document->layers[0]->image.fill(Qt::transparent);
        QVERIFY(samePixels(shown(), e.document->mergedImage()));
    }
};

QTEST_MAIN(TestCanvas)
#include "tst_canvas.moc"
