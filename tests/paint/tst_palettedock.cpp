// The editor's colour panel: which colour the squares, the wheel, the
// brightness slider, the presets, the reset and the colour dialog change,
// and what each announces.

#include "app/dialogkit.h"
#include "paint/colorwidgets.h"
#include "paint/palettedock.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// A shown panel with spies on its three signals.
struct Panel {
    // The dock must stay declared before the spies: members are built in this order, and the spies
    // connect to it in their initialisers.
    PaletteDock dock;
    QSignalSpy primary { &dock, &PaletteDock::primaryColorChanged };
    QSignalSpy secondary { &dock, &PaletteDock::secondaryColorChanged };

    // Mouse positions are worked out from the wheel's real size, so the window has to be laid out
    // and exposed before a test computes one.
    Panel()
    {
        dock.resize(240, 420);
        dock.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dock));
    }
    ColorWheelWidget &wheel() { return *dock.wheel; }
    // The wheel's centre and radius in its own pixels.
    QPointF centre() const
    {
        return QPointF(dock.wheel->width() / 2.0, dock.wheel->height() / 2.0);
    }
    // The wheel is drawn with a margin of 2 pixels on each side. A 200x200 widget gives (200 - 4)
    // / 2 = 98.
    double radius() const
    {
        return (std::min(dock.wheel->width(), dock.wheel->height()) - 4) / 2.0;
    }
    // Turns an angle and a share of the radius into a widget position. Since y grows downwards, 90
    // degrees is below the centre. With centre (100,100) and radius 98, onWheel(0, 1.0) is
    // (198,100). A fraction above 1 lies outside the wheel. Rounding to whole pixels shifts the
    // picked saturation slightly.
    QPoint onWheel(double degrees, double fraction) const
    {
        const double a = degrees * M_PI / 180.0;
        return (centre() + QPointF(std::cos(a), std::sin(a)) * radius() * fraction).toPoint();
    }
    // Needs at least one recorded signal, because last() may not be called on an empty list.
    QColor lastPrimary() const { return primary.last().at(0).value<QColor>(); }
};

// Presets are found by their tooltip, which is the colour's name, so the spelling must match
// exactly, as in "#800080". Gives nullptr when no button has it.
QPushButton *presetButton(PaletteDock &dock, const QString &name)
{
    for (QPushButton *button : dock.findChildren<QPushButton *>()) {
        if (button->toolTip() == name)
            return button;
    }
    return nullptr;
}

} // namespace

// Each test builds its own Panel, so no colour or signal count carries over. The tests act through
// mouse events and slider changes, then compare the dock's fields, the copies held by the squares
// and the wheel, and the signals.
class TestPaletteDock : public QObject
{
    Q_OBJECT

private slots:
    void startsBlackOnWhite()
    {
        Panel p;
        QCOMPARE(p.dock.primaryColor, QColor(Qt::black));
        QCOMPARE(p.dock.secondaryColor, QColor(Qt::white));
        QVERIFY(p.dock.primaryActive && p.dock.swatches->primaryActive);
        // Black has value 0, yet the slider starts at 255. At 0 the first pick on the wheel would
        // come out black, whatever its hue.
        QCOMPARE(p.dock.valueSlider->value(), 255);
        QCOMPARE(p.dock.findChild<QSpinBox *>()->value(), 8);
        QCOMPARE(p.wheel().color, QColor(Qt::black));
        QCOMPARE(paintPresetColors().size(), 28);
        // The squares overlap at x 24 to 47 and y 21 to 40. The click points of the other tests
        // rely on this: (70,5) hits the secondary square alone, (30,30) hits both.
        QCOMPARE(p.dock.swatches->primaryRect(), QRect(0, 21, 48, 41));
        QCOMPARE(p.dock.swatches->secondaryRect(), QRect(24, 0, 48, 41));
        // The spies connect once the dock is built, so this covers resizing and showing it, not
        // its constructor.
        QVERIFY(p.primary.isEmpty() && p.secondary.isEmpty());

        // The active (primary) square has the blue outline.
        const QImage shown = p.dock.swatches->grab().toImage();
        // (0,40) lies on the left edge of the primary square and (71,10) on the right edge of the
        // secondary one.
        QCOMPARE(shown.pixelColor(0, 40), QColor(60, 120, 220));
        QCOMPARE(shown.pixelColor(71, 10), QColor(Qt::black));
    }

    void wheelAndSliderComposeTheActiveColour()
    {
        Panel p;
        // The right edge of the wheel is pure red at the slider's brightness.
        QTest::mouseClick(&p.wheel(), Qt::LeftButton, Qt::NoModifier, p.onWheel(0, 1.0));
        // A click is a press and a release, and the two together announce the colour once.
        QCOMPARE(p.primary.size(), 1);
        QCOMPARE(p.lastPrimary().name(), QStringLiteral("#ff0000"));
        QCOMPARE(p.dock.swatches->primaryColor.name(), QStringLiteral("#ff0000"));

        // Brightness 0 gives black, and back to 255 red again: the colour
        // keeps its hue and saturation at value 0.
        p.dock.valueSlider->setValue(0);
        QCOMPARE(p.lastPrimary().name(), QStringLiteral("#000000"));
        p.dock.valueSlider->setValue(255);
        QCOMPARE(p.lastPrimary().name(), QStringLiteral("#ff0000"));

        // A drag that leaves the wheel keeps picking at full saturation.
        QTest::mousePress(&p.wheel(), Qt::LeftButton, Qt::NoModifier, p.onWheel(90, 0.3));
        // 0.3 * 255 is cut to 76. The tolerance of 2 absorbs the rounding of the click to a whole
        // pixel.
        QVERIFY(std::abs(p.lastPrimary().hsvSaturation() - int(0.3 * 255)) <= 2);
        // At 1.6 radii the direction still gives the hue, 90, while the saturation is capped at
        // 255.
        QTest::mouseMove(&p.wheel(), p.onWheel(90, 1.6));
        QCOMPARE(p.lastPrimary().hsvSaturation(), 255);
        QCOMPARE(p.lastPrimary().hsvHue(), 90);
        QTest::mouseRelease(&p.wheel(), Qt::LeftButton, Qt::NoModifier, p.onWheel(90, 1.6));
        QVERIFY(p.secondary.isEmpty());
    }

    void squaresChooseTheEditedColour()
    {
        Panel p;
        QTest::mouseClick(p.dock.swatches, Qt::LeftButton, Qt::NoModifier, QPoint(70, 5));
        QVERIFY(!p.dock.primaryActive && !p.dock.swatches->primaryActive);
        // Choosing a square loads its colour into the wheel and the slider, but changes no colour
        // and so sends no signal.
        QCOMPARE(p.wheel().color, QColor(Qt::white));
        QCOMPARE(p.dock.valueSlider->value(), 255);
        QVERIFY(p.primary.isEmpty() && p.secondary.isEmpty());

        // Opposite red, at 180 degrees, lies cyan. The pick must reach the secondary colour and
        // leave the black primary alone.
        QTest::mouseClick(&p.wheel(), Qt::LeftButton, Qt::NoModifier, p.onWheel(180, 1.0));
        QCOMPARE(p.secondary.size(), 1);
        QCOMPARE(p.dock.secondaryColor.name(), QStringLiteral("#00ffff"));
        QCOMPARE(p.dock.primaryColor, QColor(Qt::black));

        // A preset always sets the primary colour and makes it the edited one.
        presetButton(p.dock, QStringLiteral("#800080"))->click();
        QCOMPARE(p.lastPrimary().name(), QStringLiteral("#800080"));
        QVERIFY(p.dock.primaryActive && p.dock.swatches->primaryActive);
        // The slider follows the colour's HSV value, its largest component: 0x80 is 128.
        QCOMPARE(p.dock.valueSlider->value(), 128);
        // Still the one signal from the wheel click above; the preset added none.
        QCOMPARE(p.secondary.size(), 1);

        // In the overlap the primary square wins.
        QTest::mouseClick(p.dock.swatches, Qt::LeftButton, Qt::NoModifier, QPoint(70, 5));
        QTest::mouseClick(p.dock.swatches, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
        QVERIFY(p.dock.primaryActive);
    }

    void eyedropperAndResetSetColours()
    {
        Panel p;
        // The secondary square is made active first, so the check below proves that
        // externalSetPrimary() switches back to the primary.
        QTest::mouseClick(p.dock.swatches, Qt::LeftButton, Qt::NoModifier, QPoint(70, 5));
        p.dock.externalSetPrimary(QColor(0, 0, 128));
        QVERIFY(p.primary.isEmpty()); // the canvas already has it
        QVERIFY(p.dock.primaryActive);
        QCOMPARE(p.dock.swatches->primaryColor, QColor(0, 0, 128));
        QCOMPARE(p.wheel().color, QColor(0, 0, 128));
        QCOMPARE(p.dock.valueSlider->value(), 128);

        // Two separate spies could not show which signal came first, so both slots write to one
        // list.
        QList<QString> order;
        connect(&p.dock, &PaletteDock::primaryColorChanged, this,
            [&](const QColor &c) { order << QStringLiteral("primary ") + c.name(); });
        connect(&p.dock, &PaletteDock::secondaryColorChanged, this,
            [&](const QColor &c) { order << QStringLiteral("secondary ") + c.name(); });
        p.dock.findChildren<QPushButton *>().first()->click(); // "↺", the first button
        QCOMPARE(order, (QList<QString> { "primary #000000", "secondary #ffffff" }));
        // After a reset the slider follows black down to 0, unlike in a new panel, where it stands
        // at 255.
        QCOMPARE(p.dock.valueSlider->value(), 0);
        QVERIFY(p.dock.primaryActive);
    }

    void colourDialogEditsOneColour_data()
    {
        QTest::addColumn<bool>("accept");
        QTest::newRow("cancelled") << false;
        QTest::newRow("chosen") << true;
    }
    void colourDialogEditsOneColour()
    {
        QFETCH(bool, accept);
        Panel p;
        QString title;
        QColor initial;
        // The runner answers the dialog in place of a user. It is called while the double click is
        // being handled, so title and initial are filled in once mouseDClick() returns.
        const DialogRunner previous = setDialogRunner([&](QDialog &dialog) {
            title = dialog.windowTitle();
            auto *colours = qobject_cast<QColorDialog *>(&dialog);
            QVERIFY(colours);
            initial = colours->currentColor();
            if (!accept) {
                dialog.reject();
                return;
            }
            colours->setCurrentColor(QColor(10, 200, 30));
            dialog.accept();
        });
        QTest::mouseDClick(p.dock.swatches, Qt::LeftButton, Qt::NoModifier, QPoint(70, 5));
        // The old runner goes back before the checks. A failed check leaves the function, and the
        // lambda would stay installed with references to locals that are gone.
        setDialogRunner(previous);

        QCOMPARE(title, QStringLiteral("Дополнительный цвет"));
        // The dialog opens with the colour of the square that was clicked, not with the black
        // primary.
        QCOMPARE(initial, QColor(Qt::white));
        QVERIFY(p.primary.isEmpty());
        // Cancelling must leave no trace: no signal and the old colour.
        if (!accept) {
            QVERIFY(p.secondary.isEmpty());
            QCOMPARE(p.dock.secondaryColor, QColor(Qt::white));
            return;
        }
        QCOMPARE(p.secondary.size(), 1);
        QCOMPARE(p.dock.secondaryColor, QColor(10, 200, 30));
        QCOMPARE(p.dock.swatches->secondaryColor, QColor(10, 200, 30));
    }

    void resizingRebuildsTheWheel()
    {
        Panel p;
        // grab() paints the widget at once, so the wheel picture is read after a paint at the
        // current size.
        p.wheel().grab();
        const int before = p.wheel().wheelImage.width();
        p.dock.resize(320, 520);
        // The layout may pass the new size on later, through the event loop, hence the waiting
        // check. The 4 is the wheel's margin: beyond it the widget has outgrown its old picture.
        QTRY_VERIFY(p.wheel().width() > before + 4);
        p.wheel().grab();
        QCOMPARE(p.wheel().wheelImage.width(), std::min(p.wheel().width(), p.wheel().height()) - 4);
    }
};

QTEST_MAIN(TestPaletteDock)
#include "tst_palettedock.moc"
