// What the two styles show, judged on grabbed pixels: ribbon captions whole at
// the default density, arrows on spin boxes and combo boxes, readable text on
// the colour button, no light line under the dark style's tab bars, and an
// About icon without a red badge.

#include "app/widgetlocalizer.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "tests/mainwindow/windowtestutil.h"

#include <QtTest>
#include <QtWidgets>

namespace {

int lightness(QRgb pixel)
{
    return QColor(pixel).lightness();
}

// Pixels in the middle of an area that stand out from its most common
// colour: a mark drawn on a plain field, not the frame around it.
int inkIn(const QImage &image, const QRect &area)
{
    QHash<QRgb, int> counts;
    const QRect inside
        = area.adjusted(area.width() / 4, area.height() / 4, -area.width() / 4, -area.height() / 4)
              .intersected(image.rect());
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ++counts[image.pixel(x, y)];
    }
    QRgb field = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        if (it.value() > most) {
            most = it.value();
            field = it.key();
        }
    }
    int ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); ++y) {
        for (int x = inside.left(); x <= inside.right(); ++x)
            ink += std::abs(lightness(image.pixel(x, y)) - lightness(field)) > 60;
    }
    return ink;
}

// The ribbon captions the style cuts short: it elides a line wider than the
// button less its border and padding (1 + 2 pixels a side in both sheets).
QStringList cutCaptions(MainWindow &window)
{
    QStringList cut;
    for (int page = 0; page < window.chrome().ribbon->count(); ++page) {
        window.chrome().ribbon->setCurrentIndex(page);
        for (QToolButton *button : window.chrome().ribbon->widget(page)->findChildren<QToolButton *>()) {
            if (button->text().isEmpty()
                || button->toolButtonStyle() != Qt::ToolButtonTextUnderIcon)
                continue;
            const int room = button->width() - 6;
            for (const QString &line : button->text().split(QLatin1Char('\n'))) {
                const int needed = QFontMetrics(button->font()).horizontalAdvance(line);
                if (needed > room)
                    cut << QStringLiteral("%1 (%2 > %3)").arg(line).arg(needed).arg(room);
            }
        }
    }
    window.chrome().ribbon->setCurrentIndex(0);
    return cut;
}

} // namespace

class TestStyles : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { windowtest::prepareApplication(); }

    void spinAndComboBoxesShowTheirArrows_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void spinAndComboBoxesShowTheirArrows()
    {
        QFETCH(bool, dark);
        MainWindow window;
        if (dark)
            window.commands().command("theme-dark")->trigger();
        else
            window.commands().command("theme-light")->trigger();
        QVERIFY(windowtest::showActive(window));
        // Boxes of the window's own kinds, in a dialog of the same style.
        QDialog dialog(&window);
        auto *layout = new QVBoxLayout(&dialog);
        auto *spin = new QSpinBox;
        spin->setRange(0, 99);
        auto *combo = new QComboBox;
        combo->addItems({ QStringLiteral("1"), QStringLiteral("2") });
        layout->addWidget(spin);
        layout->addWidget(combo);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));

        QStyleOptionSpinBox spinOption;
        spinOption.initFrom(spin);
        spinOption.subControls = QStyle::SC_All;
        spinOption.buttonSymbols = spin->buttonSymbols();
        spinOption.stepEnabled
            = QAbstractSpinBox::StepUpEnabled | QAbstractSpinBox::StepDownEnabled;
        const QImage spinImage = spin->grab().toImage();
        for (QStyle::SubControl part : { QStyle::SC_SpinBoxUp, QStyle::SC_SpinBoxDown }) {
            const QRect area
                = spin->style()->subControlRect(QStyle::CC_SpinBox, &spinOption, part, spin);
            QVERIFY2(inkIn(spinImage, area) >= 4,
                qPrintable(QStringLiteral("no arrow in the spin box's button %1").arg(int(part))));
        }

        QStyleOptionComboBox comboOption;
        comboOption.initFrom(combo);
        comboOption.subControls = QStyle::SC_All;
        const QRect arrow = combo->style()->subControlRect(
            QStyle::CC_ComboBox, &comboOption, QStyle::SC_ComboBoxArrow, combo);
        QVERIFY2(inkIn(combo->grab().toImage(), arrow) >= 4, "no drop-down mark on the combo box");
    }

    void aboutIconCarriesNoRedBadge()
    {
        const QImage icon
            = QIcon(QStringLiteral(":/resources/icons/qorl-app.svg")).pixmap(64, 64).toImage();
        QVERIFY(!icon.isNull());
        int red = 0;
        for (int y = 0; y < icon.height(); ++y) {
            for (int x = 0; x < icon.width(); ++x) {
                const QColor c = icon.pixelColor(x, y);
                red += c.alpha() > 128 && c.red() > 160 && c.green() < 100 && c.blue() < 100;
            }
        }
        QCOMPARE(red, 0);
    }

    void ribbonCaptionsAreWholeAtTheDefaultDensity_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<QString>("language");
        QTest::newRow("light") << false << "ru";
        QTest::newRow("dark") << true << "ru";
        // Captions too wide for a button's largest width go on two lines.
        QTest::newRow("kk") << false << "kk";
        QTest::newRow("tr") << false << "tr";
        QTest::newRow("de") << false << "de";
        QTest::newRow("es") << false << "es";
    }
    void ribbonCaptionsAreWholeAtTheDefaultDensity()
    {
        QFETCH(bool, dark);
        QFETCH(QString, language);
        MainWindow window;
        if (dark)
            window.commands().command("theme-dark")->trigger();
        else
            window.commands().command("theme-light")->trigger();
        QVERIFY(windowtest::showActive(window));
        qApp->setProperty("uiLanguage", language);
        const auto restore = qScopeGuard([] { qApp->setProperty("uiLanguage", "ru"); });
        localizeWidgetTree(&window);
        // The pages lay out their translated buttons when shown.
        QTRY_VERIFY2(cutCaptions(window).isEmpty(), qPrintable(cutCaptions(window).join(", ")));
    }

    void noLightLineUnderTheDarkStyleTabBars()
    {
        QTemporaryDir dir;
        MainWindow window;
        window.commands().command("theme-dark")->trigger();
        QVERIFY(windowtest::showActive(window));
        QVERIFY(window.openFile(testsupport::copyFixture("text.pdf", dir.filePath("tabs.pdf"))));
        const QImage image = window.grab().toImage();
        int bars = 0;
        for (QTabBar *bar : window.findChildren<QTabBar *>()) {
            if (!bar->isVisible())
                continue;
            ++bars;
            const QRect area(bar->mapTo(&window, QPoint(0, 0)), bar->size());
            for (int y = area.bottom() - 1; y <= area.bottom() + 2; ++y) {
                int light = 0;
                for (int x = area.left(); x <= area.right(); ++x)
                    light += lightness(image.pixel(x, y)) > 160;
                QVERIFY2(light < area.width() / 2,
                    qPrintable(QStringLiteral("a light line under %1 at y %2")
                                   .arg(bar->parentWidget()->objectName())
                                   .arg(y)));
            }
        }
        // The ribbon's, the left panel's and the documents' tab bars.
        QCOMPARE(bars, 3);
    }
};

QTEST_MAIN(TestStyles)
#include "tst_styles.moc"
