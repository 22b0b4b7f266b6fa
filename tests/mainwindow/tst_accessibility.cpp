// What assistive tools see of the window: every button has a name to read
// out, in the interface language, and the view's layout buttons act when
// toggled through their accessible action.

#include "app/widgetlocalizer.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/navigationpart.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QtTest>
#include <QtWidgets>

namespace {

// Goes through Qt's accessibility layer instead of reading the widget's own property, so the
// result is what a screen reader would be given, with any fallback Qt applies. A widget without an
// interface gives an empty string, which unnamedButtons counts as having no name.
QString accessibleName(QWidget *widget)
{
    QAccessibleInterface *face = QAccessible::queryAccessibleInterface(widget);
    return face ? face->text(QAccessible::Name) : QString();
}

// Buttons in the window's chrome whose accessible name is empty, each as
// its icon name, object name or class.
QStringList unnamedButtons(QWidget *root)
{
    QStringList unnamed;
    // The search is recursive and doesn't look at visibility, so buttons on hidden ribbon pages
    // and closed panels are checked too.
    for (QAbstractButton *button : root->findChildren<QAbstractButton *>()) {
        // Trimming makes a name of nothing but spaces count as missing.
        if (!accessibleName(button).trimmed().isEmpty())
            continue;
        QString what = button->property("iconName").toString();
        if (what.isEmpty())
            what = button->objectName();
        if (what.isEmpty())
            what = QString::fromLatin1(button->metaObject()->className());
        // An icon or class name may fit several buttons, so the nearest ancestor with an object
        // name is added to tell them apart. With no such ancestor the entry ends after " in ".
        QWidget *owner = button->parentWidget();
        while (owner && owner->objectName().isEmpty())
            owner = owner->parentWidget();
        unnamed << what + QStringLiteral(" in ") + (owner ? owner->objectName() : QString());
    }
    return unnamed;
}

} // namespace

// Each test builds its own window. The temporary folder is shared, so the fixture copies take
// different names, a.pdf and b.pdf.
class TestAccessibility : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        windowtest::prepareApplication();
        // A failure here stops QtTest from running the tests, which need the folder for their
        // copies.
        QVERIFY(m_dir.isValid());
    }

    void everyButtonHasAName()
    {
        MainWindow window;
        QVERIFY(windowtest::showActive(window));
        QVERIFY(window.openFile(testsupport::copyFixture("text.pdf", m_dir.filePath("a.pdf"))));
        const QStringList unnamed = unnamedButtons(&window);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral("\n"))));

        // The two view tools are read out by their captions, in the chosen
        // language.
        QToolButton *select = windowtest::buttonWithIcon(window.chrome().floatingBar, "select");
        QToolButton *hand = windowtest::buttonWithIcon(window.chrome().ribbon->widget(0), "hand");
        QVERIFY(select && hand);
        QCOMPARE(accessibleName(select), QStringLiteral("Выбор"));
        QCOMPARE(accessibleName(hand), QStringLiteral("Рука"));
        // The language is set before the tree is walked again. The button pointers found earlier
        // are read once more, so the existing buttons must be renamed in place.
        qApp->setProperty("uiLanguage", "en");
        localizeWidgetTree(&window);
        QCOMPARE(accessibleName(select), QStringLiteral("Select"));
        QCOMPARE(accessibleName(hand), QStringLiteral("Hand"));
        // Switching back checks that English captions can be turned into Russian again. The
        // property belongs to the application and outlives this window, so it also leaves Russian
        // set for the next test.
        qApp->setProperty("uiLanguage", "ru");
        localizeWidgetTree(&window);
        QCOMPARE(accessibleName(select), QStringLiteral("Выбор"));
    }

    void layoutButtonsActWhenToggledByAssistiveTools()
    {
        MainWindow window;
        QVERIFY(windowtest::showActive(window));
        QVERIFY(window.openFile(testsupport::copyFixture("text.pdf", m_dir.filePath("b.pdf"))));
        QWidget *viewPage = window.chrome().ribbon->widget(4);
        QToolButton *single = windowtest::buttonWithIcon(viewPage, "single-page");
        QToolButton *strip = windowtest::buttonWithIcon(viewPage, "continuous-view");
        QToolButton *thumbnails = windowtest::buttonWithIcon(viewPage, "thumbnails");
        QVERIFY(single && strip && thumbnails);
        // A null button has no interface and fails the first check, so callers may pass a lookup
        // result directly.
        const auto toggle = [](QToolButton *button) {
            QAccessibleInterface *face = QAccessible::queryAccessibleInterface(button);
            QVERIFY(face && face->actionInterface());
            // doAction returns nothing, so support for the action is checked by name first.
            QVERIFY(face->actionInterface()->actionNames().contains(
                QAccessibleActionInterface::toggleAction()));
            face->actionInterface()->doAction(QAccessibleActionInterface::toggleAction());
        };

        toggle(single);
        QVERIFY(single->isChecked());
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::SinglePage);
        QVERIFY(!window.navigation()->leftPanel()->isVisible());
        // Thumbnails and the plain strip both give Continuous mode; only the left panel's
        // visibility tells them apart.
        toggle(thumbnails);
        QVERIFY(thumbnails->isChecked() && !single->isChecked());
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::Continuous);
        QVERIFY(window.navigation()->leftPanel()->isVisible());
        toggle(strip);
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::Continuous);
        QVERIFY(!window.navigation()->leftPanel()->isVisible());

        // The view tools too, on the ribbon and on the floating bar.
        toggle(windowtest::buttonWithIcon(window.chrome().ribbon->widget(0), "hand"));
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::Hand);
        QToolButton *barSelect = windowtest::buttonWithIcon(window.chrome().floatingBar, "select");
        toggle(barSelect);
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::Select);
        QVERIFY(barSelect->isChecked());
        QVERIFY(!windowtest::buttonWithIcon(window.chrome().floatingBar, "hand")->isChecked());

        // The text insertion tool, on both pages that carry it; a click still
        // runs the command once.
        for (int page : { 0, 1 }) {
            QToolButton *text = windowtest::buttonWithIcon(window.chrome().ribbon->widget(page), "edit-text");
            QVERIFY(text);
            toggle(text);
            // After an accessible toggle the tool is polled while events run, as the change may
            // not be immediate; after a click it is compared at once.
            QTRY_COMPARE(window.view->currentEditTool(), PdfView::EditTool::InsertText);
            QVERIFY(text->isChecked());
            toggle(text);
            QTRY_VERIFY(window.view->currentEditTool() != PdfView::EditTool::InsertText);
            QVERIFY(!text->isChecked());
            text->click();
            QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::InsertText);
            // Lets queued work run before the second comparison. If the click had also queued the
            // command, that second run would switch InsertText off again.
            QCoreApplication::processEvents();
            QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::InsertText);
            QVERIFY(text->isChecked());
            text->click();
            // The same guard for switching off: a second run would bring InsertText back. Ending
            // with the tool off also gives the next ribbon page the same start.
            QCoreApplication::processEvents();
            QVERIFY(window.view->currentEditTool() != PdfView::EditTool::InsertText);
            QVERIFY(!text->isChecked());
        }
    }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
