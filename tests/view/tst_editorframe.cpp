// The block editor frame: its geometry around a content rectangle, drags on
// its handles (with and without Shift) and its knob, hit tests on a turned
// frame, which presses reach the editor, and the chrome as it appears on
// screen for a text and a picture block.

#include "view/editing/editorframe.h"

#include <QSignalSpy>
#include <QtTest>

using Hit = BlockEditorFrame::Hit;
// QTest::addColumn<Hit> and QFETCH carry the handle in a QVariant, so the enum has to be a
// registered metatype. The macro belongs at global scope, which is why it stands before the
// anonymous namespace.
Q_DECLARE_METATYPE(Hit)

namespace {

// A viewport stand-in with a frame on it.
struct Stage {
    // Parent of the frame, so it deletes the frame when the Stage goes out of scope; no test may
    // delete the frame itself. The host starts out hidden, and tests that send mouse events or map
    // to the screen show it first.
    QWidget host;
    BlockEditorFrame *frame = nullptr;

    explicit Stage(const QRect &content, double angle = 0)
    {
        host.resize(500, 400);
        frame = new BlockEditorFrame(&host);
        frame->setRotationAngle(angle);
        frame->setContentScreenRect(content);
    }
};

// Whole-pixel centre from QRect's inclusive edges, truncated when the sum is odd: a 100 wide
// rectangle at x 100 runs from 100 to 199, and 299 / 2 gives 149.
QPoint centreOf(const QRect &r)
{
    return QPoint((r.left() + r.right()) / 2, (r.top() + r.bottom()) / 2);
}

// Counts pixels whose red, green and blue each lie within the tolerance, bounds included; one
// channel outside it rejects the pixel. Antialiased or blended pixels therefore drop out of the
// count, and callers compare against minimum counts instead of exact ones.
int countNear(const QImage &image, const QRect &area, const QColor &colour, int tolerance = 10)
{
    int n = 0;
    // pixelColor() needs coordinates inside the image. An area that misses the image leaves an
    // empty box, whose bottom lies above its top, so the loops do not run and the count is 0.
    const QRect box = area.intersected(image.rect());
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor p = image.pixelColor(x, y);
            n += std::abs(p.red() - colour.red()) <= tolerance
                && std::abs(p.green() - colour.green()) <= tolerance
                && std::abs(p.blue() - colour.blue()) <= tolerance;
        }
    return n;
}

} // namespace

// Each private slot is a separate test, and a slot ending in _data feeds rows to the one it is
// named after. The class has no fields: each test builds its own host and frame, so their order
// does not matter.
class TestEditorFrame : public QObject
{
    Q_OBJECT
private slots:
    void geometry()
    {
        Stage stage(QRect(100, 80, 100, 60));
        // Unturned, the frame adds 5 pixels at the left, right and bottom and 31 at the top: 100 -
        // 5 = 95, 80 - 31 = 49, 100 + 10 = 110 and 60 + 36 = 96. The content thus starts at (5,
        // 31) in the frame's own coordinates.
        QCOMPARE(stage.frame->geometry(), QRect(95, 49, 110, 96));
        QCOMPARE(stage.frame->contentScreenRect(), QRect(100, 80, 100, 60));
        QCOMPARE(stage.frame->contentRect(), QRect(5, 31, 100, 60));
        // A null rectangle as the override leaves the content rectangle derived from the frame's
        // geometry in force.
        stage.frame->setContentRectOverride(QRect());
        QCOMPARE(stage.frame->contentRect(), QRect(5, 31, 100, 60));

        // Turned, the frame holds the turned chrome: every corner of the
        // knob room and handle margin lies inside it.
        stage.frame->setRotationAngle(30);
        const QRect content(150, 150, 100, 60);
        stage.frame->setContentScreenRect(content);
        QCOMPARE(stage.frame->contentScreenRect(), content);
        const QPointF centre(200, 180);
        // These corners lie 8 pixels outside the content at the sides and bottom and 34 above it.
        // Turned by 30 degrees about (200, 180), the first, (142, 116), lands near (182, 96), well
        // above the content's top at 150.
        for (const QPointF corner :
            { QPointF(142, 116), QPointF(258, 116), QPointF(258, 218), QPointF(142, 218) }) {
            const QPointF turned = BlockEditorFrame::rotatePoint(corner, centre, 30);
            QVERIFY(stage.frame->geometry().contains(turned.toPoint()));
        }
        QCOMPARE(BlockEditorFrame::rotatePoint(QPointF(10, 0), QPointF(0, 0), 90).toPoint(),
            QPoint(0, 10)); // clockwise on screen
    }

    void angles()
    {
        Stage stage(QRect(100, 80, 100, 60));
        // Angles are kept above -180 and up to 180 inclusive. So 190 becomes 190 - 360 = -170, and
        // -180 is stored as 180, giving a half turn a single value. The editor inside has to
        // follow the same angle.
        stage.frame->setRotationAngle(190);
        QCOMPARE(stage.frame->currentRotationAngle(), -170.0);
        QCOMPARE(stage.frame->editor->currentRotationAngle(), -170.0);
        stage.frame->setRotationAngle(-180);
        QCOMPARE(stage.frame->currentRotationAngle(), 180.0);
        // A picture block is never turned in its editor.
        stage.frame->setImageMode(true);
        // The frame was at 180 degrees just before, so image mode has to reset the editor's angle
        // and not merely keep a zero.
        QCOMPARE(stage.frame->editor->currentRotationAngle(), 0.0);
        QVERIFY(stage.frame->editor->isHidden());
    }

    void drags_data()
    {
        QTest::addColumn<QRect>("start");
        QTest::addColumn<Hit>("handle");
        QTest::addColumn<QPoint>("delta");
        QTest::addColumn<bool>("shift");
        QTest::addColumn<QRect>("result");
        // The left edge follows the pointer from 100 to 180, which would leave 20 of the 100
        // pixels. The right edge then moves out from 199 to 229 to keep a width of 50; the dragged
        // edge is not stopped.
        QTest::newRow("left handle past the minimum") << QRect(100, 100, 100,
            60) << Hit::Left << QPoint(80, 0) << false << QRect(QPoint(180, 100), QPoint(229, 159));
        QTest::newRow("right handle") << QRect(100, 100, 100, 60) << Hit::Right << QPoint(30, 9)
                                      << false << QRect(100, 100, 130, 60);
        QTest::newRow("top handle") << QRect(100, 100, 100, 60) << Hit::Top << QPoint(5, -20)
                                    << false << QRect(100, 80, 100, 80);
        // The width grows from 200 to 300, so at 2:1 the height should be 150. The bottom is
        // placed 150 below the top edge, and since QRect's edges are inclusive the rectangle
        // covers 151 rows.
        QTest::newRow("shift on bottom-right keeps the ratio")
            << QRect(0, 0, 200, 100) << Hit::BottomRight << QPoint(100, 0) << true
            << QRect(QPoint(0, 0), QPoint(299, 150));
        // Same ratio, measured from the opposite corner: the right edge stays at 299 and the
        // bottom at 199, and the top becomes 199 - 150 = 49.
        QTest::newRow("shift on top-left anchors bottom-right")
            << QRect(100, 100, 200, 100) << Hit::TopLeft << QPoint(-100, 0) << true
            << QRect(QPoint(0, 49), QPoint(299, 199));
        // An edge handle uses one axis of the drag, so the 40 pixels sideways are dropped and
        // Shift does not widen the block to match its new height.
        QTest::newRow("shift on an edge moves that edge only") << QRect(100, 100, 200,
            100) << Hit::Bottom << QPoint(40, 30) << true << QRect(100, 100, 200, 130);
        QTest::newRow("corner without shift")
            << QRect(100, 100, 100, 60) << Hit::BottomLeft << QPoint(-10, 15) << false
            << QRect(90, 100, 110, 75);
        // The vertical counterpart of the left handle row: the top goes to 300, past the old
        // bottom at 159, and the bottom is pushed to 351, leaving 52 rows.
        QTest::newRow("top dragged below the bottom: the bottom gives way") << QRect(100, 100, 100,
            60) << Hit::Top << QPoint(0, 200) << false << QRect(QPoint(100, 300), QPoint(199, 351));
        QTest::newRow("move") << QRect(100, 100, 100, 60) << Hit::Move << QPoint(-7, 12) << false
                              << QRect(93, 112, 100, 60);
    }
    void drags()
    {
        QFETCH(QRect, start);
        QFETCH(Hit, handle);
        QFETCH(QPoint, delta);
        QFETCH(bool, shift);
        QFETCH(QRect, result);
        Stage stage(start);
        BlockEditorFrame &frame = *stage.frame;
        // The press is in the frame's coordinates. Move has no handle square of its own, so the
        // middle of the content stands for it.
        const QPoint press = handle == Hit::Move ? centreOf(frame.contentRect())
                                                 : centreOf(frame.handleRect(handle));
        QCOMPARE(frame.hitTest(press), handle);
        QSignalSpy rects(&frame, &BlockEditorFrame::rectChanged);
        QSignalSpy started(&frame, &BlockEditorFrame::interactionStarted);
        // An arbitrary start: resizing and moving depend on how far the global pointer travels
        // from the press, not on where it is.
        const QPoint global(1000, 1000);
        QVERIFY(frame.beginInteraction(press, global, true));
        QCOMPARE(started.count(), 1);
        QCOMPARE(frame.interaction, handle);
        // A single update has to emit rectChanged exactly once, and the signal's rectangle must
        // agree with the one the frame then reports.
        frame.updateInteraction(global + delta, shift ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(rects.count(), 1);
        QCOMPARE(rects.first().first().toRect(), result);
        QCOMPARE(frame.contentScreenRect(), result);
    }

    void rotationDrag()
    {
        Stage stage(QRect(150, 150, 100, 60));
        BlockEditorFrame &frame = *stage.frame;
        stage.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage.host));
        const QRect content = frame.contentScreenRect();
        const QPoint knob = centreOf(
            QRect(QPoint(centreOf(frame.contentRect()).x() - 9, frame.contentRect().top() - 27),
                QSize(18, 18)));
        QCOMPARE(frame.hitTest(knob), Hit::Rotate);
        QSignalSpy turns(&frame, &BlockEditorFrame::rotationChanged);
        // Taken once, before the drag, so both pointer positions refer to the same fixed point.
        // Going from 60 pixels straight above it to 60 pixels straight right is 90 degrees
        // clockwise, because y grows downwards.
        const QPoint centre = frame.mapToGlobal(centreOf(frame.contentRect()));
        const QPoint above = centre - QPoint(0, 60);
        QVERIFY(frame.beginInteraction(knob, above, false));
        // A quarter turn clockwise around the content's centre.
        frame.updateInteraction(centre + QPoint(60, 0), Qt::NoModifier);
        QCOMPARE(turns.count(), 1);
        // Half a degree of tolerance leaves room for the centre having been cut to whole pixels.
        QVERIFY(std::abs(turns.first().first().toDouble() - 90) < 0.5);
        // Turning must leave the unturned content rectangle as it was. While the drag is running
        // the editor's own painting is suppressed and the editor fills the whole frame.
        QCOMPARE(frame.contentScreenRect(), content);
        QVERIFY(frame.editor->isPaintingSuppressed());
        QCOMPARE(frame.editor->geometry(), frame.rect());
    }

    // Turned by 30 degrees, the top-left handle is found at the turned
    // corner, not where it would be unturned.
    void rotatedHitTest()
    {
        Stage stage(QRect(150, 150, 120, 70), 30);
        BlockEditorFrame &frame = *stage.frame;
        const QRect r = frame.contentRect();
        const QPoint c = centreOf(r);
        const QPoint unturned = centreOf(frame.handleRect(Hit::TopLeft));
        // Handle rectangles are given unturned, so the test turns the handle's centre about the
        // content's centre to find where it is on screen. The old position must no longer hit, or
        // the frame would be ignoring its angle.
        const QPoint turned = BlockEditorFrame::rotatePoint(unturned, c, 30).toPoint();
        QCOMPARE(frame.hitTest(turned), Hit::TopLeft);
        QVERIFY(frame.hitTest(unturned) != Hit::TopLeft);
        const QPoint knob
            = BlockEditorFrame::rotatePoint(QPoint(c.x(), r.top() - 18), c, 30).toPoint();
        QCOMPARE(frame.hitTest(knob), Hit::Rotate);
    }

    // Presses on the text reach the editor; a handle over the text starts a drag.
    void editorPresses()
    {
        Stage stage(QRect(100, 100, 200, 80));
        BlockEditorFrame &frame = *stage.frame;
        stage.host.show();
        frame.show();
        QVERIFY(QTest::qWaitForWindowExposed(&stage.host));
        frame.editor->setPlainText(QStringLiteral("Some words of text to click on"));
        QWidget *viewport = frame.editor->viewport();

        // The events go to the viewport, the child that receives mouse input in a text edit, so
        // the point has to be converted from frame coordinates.
        const QPoint text = viewport->mapFrom(&frame, centreOf(frame.contentRect()));
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, text);
        QCOMPARE(frame.interaction, Hit::None);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, text);

        // The left handle's right half lies over the editor.
        const QPoint handleInFrame = frame.handleRect(Hit::Left).topLeft() + QPoint(6, 4);
        QVERIFY(frame.editor->geometry().contains(handleInFrame));
        QSignalSpy finished(&frame, &BlockEditorFrame::interactionFinished);
        const QPoint handle = viewport->mapFrom(&frame, handleInFrame);
        // Although the viewport is the receiver, the frame has to claim this press and also see
        // the release, or the drag would never end.
        QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, handle);
        QCOMPARE(frame.interaction, Hit::Left);
        QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, handle);
        QCOMPARE(frame.interaction, Hit::None);
        QCOMPARE(finished.count(), 1);
    }

    void externalPresses()
    {
        Stage stage(QRect(100, 100, 200, 80));
        BlockEditorFrame &frame = *stage.frame;
        // The external calls take positions in the host's coordinates, hence the added
        // frame.pos(); contentScreenRect() is already in them.
        const QPoint handle = centreOf(frame.handleRect(Hit::BottomRight)) + frame.pos();
        const QPoint content = centreOf(frame.contentScreenRect());
        QVERIFY(frame.externalHandleAt(handle));
        QVERIFY(!frame.externalHandleAt(content));
        // The content area is the view's own press.
        QVERIFY(!frame.beginExternalInteraction(content, QPoint(0, 0)));
        QVERIFY(frame.beginExternalInteraction(handle, QPoint(0, 0)));
        QSignalSpy rects(&frame, &BlockEditorFrame::rectChanged);
        frame.updateExternalInteraction(QPoint(10, 20), Qt::NoModifier);
        QCOMPARE(rects.count(), 1);
        QCOMPARE(frame.contentScreenRect(), QRect(100, 100, 210, 100));
        QSignalSpy finished(&frame, &BlockEditorFrame::interactionFinished);
        frame.endExternalInteraction(handle);
        QCOMPARE(finished.count(), 1);
        QCOMPARE(frame.interaction, Hit::None);
        // Ending again with no drag running must not emit interactionFinished a second time.
        frame.endExternalInteraction(handle);
        QCOMPARE(finished.count(), 1);
    }

    // On screen: a text block's frame has the dashed accent outline, eight
    // white handles and the knob; a picture block's the red chrome only.
    void chromeOnScreen_data()
    {
        QTest::addColumn<bool>("picture");
        QTest::newRow("text block") << false;
        QTest::newRow("picture block") << true;
    }
    void chromeOnScreen()
    {
        QFETCH(bool, picture);
        QWidget host;
        host.resize(400, 300);
        QPalette palette = host.palette();
        // A mid grey differs from the red chrome and from the light handle middles by far more
        // than the tolerance, so bare background cannot pass for either.
        palette.setColor(QPalette::Window, QColor(128, 128, 128));
        host.setPalette(palette);
        host.setAutoFillBackground(true);
        auto *frame = new BlockEditorFrame(&host);
        frame->setImageMode(picture);
        frame->setContentScreenRect(QRect(100, 100, 160, 80));
        host.show();
        frame->show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        // The overlay may appear later than the frame, so this polls for it; the null check comes
        // first because the pointer may not be set yet.
        QTRY_VERIFY(frame->chromeOverlay && frame->chromeOverlay->isVisible());
        // Widget coordinates index this image directly, which holds when one widget pixel is one
        // image pixel.
        const QImage image = host.grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect c = frame->contentScreenRect();
        const QColor accent = BlockEditorFrame::kAccent;
        const QColor red(200, 50, 50);
        const QColor edge = picture ? red : accent;

        // Each handle: its border in the chrome colour and a light middle.
        const Hit handles[] = { Hit::TopLeft, Hit::Top, Hit::TopRight, Hit::Left, Hit::Right,
            Hit::BottomLeft, Hit::Bottom, Hit::BottomRight };
        for (Hit h : handles) {
            const QRect square = frame->handleRect(h).translated(frame->pos());
            QVERIFY2(countNear(image, square, edge) >= 20, qPrintable(QString::number(int(h))));
            const QColor middle = image.pixelColor(square.topLeft() + QPoint(3, 3));
            // Text handles must be nearly white; for a picture the green limit drops to 200, which
            // allows a reddish tint.
            QVERIFY(middle.red() > 240 && middle.green() > (picture ? 200 : 240));
        }
        // The knob's ring above the content.
        const QRect knob(c.center().x() - 7, c.top() - 25, 14, 14);
        QVERIFY(countNear(image, knob, edge) >= 12);
        // The top edge between the handles: dashed accent for text, nothing
        // for a picture.
        const QRect topEdge(c.left() + 12, c.top(), c.width() / 2 - 20, 1);
        const int dashes = countNear(image, topEdge, accent);
        if (picture) {
            QCOMPARE(dashes, 0);
            QCOMPARE(countNear(image, image.rect(), accent), 0);
        } else {
            QVERIFY(dashes >= topEdge.width() / 4);
            QVERIFY(dashes < topEdge.width()); // gaps: a dashed line
        }
    }
};

// Supplies main(), which creates the application object and runs the slots. The .moc include after
// it brings in the meta-object code that a Q_OBJECT class defined in a .cpp file needs.
QTEST_MAIN(TestEditorFrame)
#include "tst_editorframe.moc"
