// Page navigation in the window: the page controls' states, the zoom box
// and its text, the outline tree and its entries, staying on a page whose
// block edits cannot be committed, and the layout commands.

#include "mainwindow/parts/navigationpart.h"
#include "mainwindow/parts/outlinepart.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/urlrecorder.h"

// Each test builds its own MainWindow and drives it by real mouse and key events or by calling a
// part's slot directly, then checks that the view, the page box and the side panels agree. The
// view and the thumbnails count pages from 0 while the page box counts from 1, so page index 4
// goes with box value 5 throughout.
class TestNavigation : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    // The order is first, previous, next, last. The expected flag lists in the tests are written
    // in this order, so changing it here breaks those comparisons.
    static QList<QAbstractButton *> pageButtons(const MainWindow &w)
    {
        return { w.navigation()->firstPageButton(), w.navigation()->prevPageButton(), w.navigation()->nextPageButton(), w.navigation()->lastPageButton() };
    }
    // Keeps the order of the buttons, so one comparison covers all four states at once.
    static QList<bool> enabled(const QList<QAbstractButton *> &buttons)
    {
        QList<bool> out;
        for (QAbstractButton *b : buttons)
            out << b->isEnabled();
        return out;
    }

private slots:
    void initTestCase()
    {
        // A failure here makes Qt Test skip every test function, since none of the document tests
        // could place its copy.
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void controlsWithoutADocument()
    {
        MainWindow window;
        // With no document the box shows 0, a value outside 1 to 5 or any real page, while its
        // maximum stays at 1; the range therefore has to reach down to 0.
        QCOMPARE(window.navigation()->pageSpin()->maximum(), 1);
        QCOMPARE(window.navigation()->pageSpin()->value(), 0);
        QCOMPARE(window.navigation()->pageTotalLabel()->text(), QStringLiteral(" / 0 "));
        QCOMPARE(window.navigation()->pageCountLabel()->text(), QStringLiteral("0 страниц"));
        QCOMPARE(enabled(pageButtons(window)), QList<bool>({ false, false, false, false }));
        QCOMPARE(window.chrome().thumbnailPanel->count(), 0);
    }

    void controlsFollowThePage()
    {
        MainWindow window;
        // An empty result means the setup failed. QVERIFY then leaves the test before the controls
        // are compared with a document that is not there.
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "nav.pdf").isEmpty());
        QCOMPARE(window.navigation()->pageSpin()->maximum(), 5);
        QCOMPARE(window.navigation()->pageSpin()->value(), 1);
        QCOMPARE(window.navigation()->pageTotalLabel()->text(), QStringLiteral(" / 5 "));
        QCOMPARE(window.navigation()->pageCountLabel()->text(), QStringLiteral("5 страниц"));
        QCOMPARE(enabled(pageButtons(window)), QList<bool>({ false, false, true, true }));

        QTest::mouseClick(window.navigation()->lastPageButton(), Qt::LeftButton);
        QCOMPARE(window.view->currentPage, 4);
        QCOMPARE(window.navigation()->pageSpin()->value(), 5);
        QCOMPARE(window.chrome().thumbnailPanel->highlightedPage(), 4);
        QCOMPARE(enabled(pageButtons(window)), QList<bool>({ true, true, false, false }));

        // The slot is called directly because the next button is disabled on the last page and a
        // click on it would be dropped. This way the slot's own limit is checked.
        window.navigation()->onNextPage(); // past the end: nothing
        QCOMPARE(window.view->currentPage, 4);
        // Setting the value by code has to turn the page just as a user's change does: box 3 gives
        // index 2, and one step back gives index 1 and box 2.
        window.navigation()->pageSpin()->setValue(3);
        QCOMPARE(window.view->currentPage, 2);
        QTest::mouseClick(window.navigation()->prevPageButton(), Qt::LeftButton);
        QCOMPARE(window.view->currentPage, 1);
        QCOMPARE(window.navigation()->pageSpin()->value(), 2);

        // A thumbnail picked by the user turns the view.
        const QRect fourth = window.chrome().thumbnailPanel->visualItemRect(window.chrome().thumbnailPanel->item(3));
        // The item's rectangle is in viewport coordinates, so the click must go to the viewport
        // and not to the panel itself. Row 3 is page index 3, shown as 4 in the box.
        QTest::mouseClick(window.chrome().thumbnailPanel->viewport(), Qt::LeftButton, {}, fourth.center());
        QCOMPARE(window.view->currentPage, 3);
        QCOMPARE(window.navigation()->pageSpin()->value(), 4);
    }

    // Typing in the zoom box zooms as the text grows and leaves the text
    // alone; a zoom from elsewhere rewrites it without feeding back.
    void zoomBox()
    {
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "zoom.pdf").isEmpty());
        QLineEdit *edit = window.navigation()->zoomCombo()->lineEdit();
        edit->setFocus();
        // Selecting everything makes the first key replace the old text; otherwise the typed
        // characters would be added to the zoom already shown.
        edit->selectAll();
        // The text passes through 1, 15, 150 and 150%, and the zoom may change at each step. If
        // such a change rewrote the box, the next key would land in altered text, which the
        // comparison below would catch.
        QTest::keyClicks(edit, "150%");
        QCOMPARE(edit->text(), QStringLiteral("150%"));
        QCOMPARE(window.view->zoom, 1.5);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Масштаб: 150%"));

        // The spy is attached only after the typing, so it counts just the changes caused by the
        // wheel. It must stay at 0 although the text becomes 165%: a signal here would send the
        // rewritten text back as a new zoom request.
        QSignalSpy typed(window.navigation()->zoomCombo(), &QComboBox::currentTextChanged);
        const QPointF centre = QRectF(window.view->viewport()->rect()).center();
        // An angle of 120 is one wheel notch, and Ctrl makes it a zoom instead of a scroll. One
        // notch up multiplies by 1.1, so 1.5 becomes 1.65.
        QWheelEvent wheel(centre, window.view->viewport()->mapToGlobal(centre), QPoint(),
            QPoint(0, 120), Qt::NoButton, Qt::ControlModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(window.view->viewport(), &wheel);
        // The zoom is a computed product and need not be the same double as the literal 1.65,
        // hence the tolerance.
        QVERIFY(qAbs(window.view->zoom - 1.65) < 1e-9);
        QCOMPARE(window.navigation()->zoomCombo()->currentText(), QStringLiteral("165%"));
        QCOMPARE(typed.count(), 0);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Масштаб: 165%"));
    }

    void zoomTexts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("zoom"); // 0: unchanged
        QTest::newRow("percent") << "125%" << 1.25;
        // A number without a sign is still read as a percentage: 80 gives 0.8, not a zoom of 80.
        QTest::newRow("bare number") << "80" << 0.8;
        QTest::newRow("letters") << "abc" << 0.0;
        QTest::newRow("zero") << "0%" << 0.0;
        QTest::newRow("negative") << "-50%" << 0.0;
        // 1000% would be 10.0 but is held at 8.0. Too large a value is limited, whereas zero and
        // negative ones are ignored.
        QTest::newRow("too large") << "1000%" << 8.0;
    }
    void zoomTexts()
    {
        QFETCH(QString, text);
        QFETCH(double, zoom);
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "zt.pdf").isEmpty());
        // The starting zoom of 0.5 is not the expected result of any row, so an ignored text and
        // an applied one cannot be confused.
        window.view->setZoom(0.5);
        window.navigation()->onZoomComboChanged(text);
        QCOMPARE(window.view->zoom, zoom > 0 ? zoom : 0.5);
        // 0.125 is 12.5 percent, which the status text must round up to 13 rather than cut to 12.
        // The slot is called on its own, so the view's zoom plays no part in this check.
        window.navigation()->onZoomChanged(0.125);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Масштаб: 13%"));
    }

    void outlineTree()
    {
        UrlRecorder recorder({ "https" });
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "outline-nested.pdf", "o.pdf").isEmpty());
        QTreeWidget *tree = window.outline()->tree();
        // The label is found through a dynamic property that holds a plain QObject pointer. The
        // cast gives null if the property is absent or holds something other than a widget, and
        // the next check stops the test then.
        auto *empty = qobject_cast<QWidget *>(tree->property("emptyLabel").value<QObject *>());
        QVERIFY(empty);
        // The outline sits on tab 1. A widget on a hidden tab reports itself as not visible, so
        // the tab has to be in front before any visibility check means something.
        window.navigation()->leftPanelTabs()->setCurrentIndex(1);
        QVERIFY(tree->isVisible() && !empty->isVisible());

        QStringList top;
        for (int i = 0; i < tree->topLevelItemCount(); ++i)
            top << tree->topLevelItem(i)->text(0);
        QCOMPARE(top, QStringList({ "Глава 1", "Глава 2", "Страница 5", "Сайт" }));
        QTreeWidgetItem *chapter = tree->topLevelItem(0);
        // Both levels must be open for the click further down: an item inside a collapsed parent
        // has no rectangle, so there would be no place to click.
        QVERIFY(chapter->isExpanded() && chapter->child(0)->isExpanded());
        QTreeWidgetItem *point = chapter->child(0)->child(0);
        QCOMPARE(point->text(0), QStringLiteral("Пункт 1.1.1"));
        QCOMPARE(tree->topLevelItem(2)->toolTip(0), QStringLiteral("Перейти на страницу 5"));
        QCOMPARE(
            tree->topLevelItem(3)->toolTip(0), QStringLiteral("https://example.org/navigation"));

        // One click follows an entry.
        QTest::mouseClick(
            tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(point).center());
        QCOMPARE(window.view->currentPage, 2);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
            tree->visualItemRect(tree->topLevelItem(2)).center());
        QCOMPARE(window.view->currentPage, 4);
        QCOMPARE(window.chrome().thumbnailPanel->highlightedPage(), 4);
        // A web address opens once, even for a double click (as a desktop
        // delivers it: a click, then the double click and its release).
        const QPoint web = tree->visualItemRect(tree->topLevelItem(3)).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, web);
        QTest::mouseDClick(tree->viewport(), Qt::LeftButton, {}, web);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, web);
        QCOMPARE(recorder.opened, QList<QUrl>({ QUrl("https://example.org/navigation") }));
        // Following the web entry must not turn the page, so the view is still at index 4 from the
        // entry clicked before it.
        QCOMPARE(window.view->currentPage, 4);

        // A document without an outline shows the empty text instead.
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "text.pdf", "plain.pdf").isEmpty());
        QVERIFY(!tree->isVisible() && empty->isVisible());
        QCOMPARE(
            qobject_cast<QLabel *>(empty)->text(), QStringLiteral("В документе нет оглавления"));
        // Going back to the first document must bring back its four entries and swap the empty
        // text for the tree again.
        window.activateDocument(0);
        QCOMPARE(tree->topLevelItemCount(), 4);
        QVERIFY(tree->isVisible() && !empty->isVisible());
    }

    // Entries leading to programs or other places follow the page links'
    // rule; entries without a title say where they lead.
    void outlineAddressesFollowTheLinkRule()
    {
        // Both schemes are recorded, so the empty list checked below shows that neither entry was
        // opened.
        UrlRecorder recorder({ "ftp", "file" });
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "text.pdf", "links.pdf").isEmpty());
        // The space in the name matters: the warning has to show the plain path, and an encoded
        // form with %20 would not contain this string. No file is created, as only the address is
        // examined.
        const QString program = m_dir.filePath("run me.sh");
        // Each entry gives title, page index, address and children, with -1 for no page. A null
        // parent puts them at the top level, and since text.pdf has no outline they become rows 0
        // and 1.
        window.outline()->appendItems({ { "Программа", -1, QUrl::fromLocalFile(program), {} },
                                      { "Архив", -1, QUrl("ftp://example.org/a.zip"), {} } },
            nullptr);
        window.outline()->onItemActivated(window.outline()->tree()->topLevelItem(0), 0);
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("warning"));
        QVERIFY(prompts.asked.back().text.contains(program));
        window.outline()->onItemActivated(window.outline()->tree()->topLevelItem(1), 0);
        // A local program is met with a warning, while the ftp address leads to a question. No
        // answer is scripted for it, and the address must then stay unopened.
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("question"));
        QVERIFY(prompts.asked.back().text.contains("ftp://example.org/a.zip"));
        QVERIFY(recorder.opened.isEmpty());

        // Untitled entries without a page are named by their address, or
        // plainly as untitled; never by a page number they do not have.
        window.outline()->appendItems({ { "", -1, QUrl("https://example.org/x"), {} },
                                      { "", -1, QUrl(), { { "Внутри", 1, QUrl(), {} } } } },
            nullptr);
        // The second call adds behind the first two entries, which is why the untitled ones are
        // found at rows 2 and 3.
        QCOMPARE(
            window.outline()->tree()->topLevelItem(2)->text(0), QStringLiteral("https://example.org/x"));
        QCOMPARE(window.outline()->tree()->topLevelItem(3)->text(0), QStringLiteral("Без названия"));
        QVERIFY(window.outline()->tree()->topLevelItem(3)->isExpanded());
    }

    // Block edits that cannot be committed keep the view, the thumbnails
    // and the page box on their page.
    void failedCommitKeepsTheEditedPage()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "edit.pdf").isEmpty());
        window.view->setCurrentPage(1);
        // The edits belong to page index 1, the one being shown, so the click on the next button
        // must first try to commit them and then give up the turn to index 2.
        windowtest::holdUncommittableEdits(window, 1);
        QTest::mouseClick(window.navigation()->nextPageButton(), Qt::LeftButton);
        QVERIFY(!prompts.asked.empty());
        QVERIFY(windowtest::isCommitWarning(prompts.asked.back().text));
        QCOMPARE(window.view->currentPage, 1);
        QCOMPARE(window.chrome().thumbnailPanel->highlightedPage(), 1);
        // The highlighted page and the list's current row are separate states. Both are checked,
        // because one could move to the refused page while the other stays.
        QCOMPARE(window.chrome().thumbnailPanel->currentRow(), 1);
        QCOMPARE(window.navigation()->pageSpin()->value(), 2);
        QVERIFY(window.view->ocrBlocksDirty);
        // The page itself may show again without losing the edits.
        window.view->setCurrentPage(1);
        QVERIFY(window.view->ocrBlocksDirty);
        QCOMPARE(window.view->ocrBlocksPage, 1);
        // The held edits are dropped while the window still exists, so its destruction does not
        // meet edits that cannot be committed.
        window.view->clearOcrBlocks();
    }

    void viewModesHideTheLeftPanel()
    {
        MainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.navigation()->leftPanel()->isVisible());
        window.navigation()->onViewModeSingle();
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::SinglePage);
        QVERIFY(!window.navigation()->leftPanel()->isVisible());
        // The panel is brought back first, since otherwise the last check would pass on a panel
        // that the single page mode had already hidden.
        window.navigation()->onToggleThumbnails();
        QVERIFY(window.navigation()->leftPanel()->isVisible());
        window.navigation()->onViewModeContinuous();
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::Continuous);
        QVERIFY(!window.navigation()->leftPanel()->isVisible());
    }
};

QTEST_MAIN(TestNavigation)
#include "tst_navigation.moc"
