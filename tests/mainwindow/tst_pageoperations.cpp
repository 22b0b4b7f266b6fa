// Page operations started from the thumbnails: reordering by a drop (and
// the saved file's page order), deleting and inserting, what renders again
// afterwards, pending block edits stopping every operation, and the entries
// this build does not have, with the desktop's PNG editors listed.

#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/navigationpart.h"
#include "mainwindow/parts/savingpart.h"
#include "mainwindow/windowcontext.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/xdgtestfolders.h"
#include "tests/view/viewtestutil.h"

namespace {

// Reads the page index each row carries in its user role, from the top row down. The indexes are
// zero-based while the labels count from 1, so a correctly renumbered list of five gives 0 to 4.
QList<int> storedPages(const PageThumbnailPanel &panel)
{
    QList<int> out;
    for (int row = 0; row < panel.count(); ++row)
        out << panel.item(row)->data(Qt::UserRole).toInt();
    return out;
}

} // namespace

// Each test function opens its own window on a copy of the same five-sheet file in the shared
// folder, under a file name no other function uses. The sheets carry the texts "Sheet 1" to "Sheet
// 5", which is how a page is recognised after it has moved.
class TestPageOperations : public QObject
{
    Q_OBJECT
private:
    // Lives as long as the test object and is deleted with it, so the saved copies can still be
    // read after a save.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    // Thumbnail 1 dropped behind thumbnail 3: the labels stay in row order,
    // each row stands for the page it shows, and the saved file has the new
    // order.
    void dragReorderIsSaved()
    {
        MainWindow window;
        const QString path = windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "drag.pdf");
        QVERIFY(!path.isEmpty());
        PageThumbnailPanel *panel = window.chrome().thumbnailPanel;
        QVERIFY(panel->isVisible());
        // The drop point is 4 pixels above the lower edge of the third row, in its lower half,
        // which places the page behind that row and not in front of it.
        const QRect third = panel->visualItemRect(panel->item(2));
        // The test owns the drag data and only lends it to the simulated drop, so it has to
        // outlive that call.
        std::unique_ptr<QMimeData> data(panel->pageDragData(0));
        viewtest::dragAndDrop(
            panel->viewport(), data.get(), QPoint(third.center().x(), third.bottom() - 4));

        // Labels and stored indexes would look the same if nothing had moved. The current page
        // below and the texts of the saved file are what prove the move.
        QCOMPARE(windowtest::thumbnailLabels(*panel),
            QStringList({ "Стр. 1", "Стр. 2", "Стр. 3", "Стр. 4", "Стр. 5" }));
        QCOMPARE(storedPages(*panel), QList<int>({ 0, 1, 2, 3, 4 }));
        // The page went from index 0 to index 2, and both the view and the highlight follow it
        // there.
        QCOMPARE(window.view->currentPage, 2);
        QCOMPARE(panel->highlightedPage(), 2);
        QVERIFY(window.windowTitle().startsWith("drag.pdf *"));

        // Measured again after the drop, because a rectangle taken earlier may no longer match the
        // rows.
        const QRect second = panel->visualItemRect(panel->item(1));
        QTest::mouseClick(panel->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(window.view->currentPage, 1);
        // The spin box counts from 1, so page index 1 shows as 2.
        QCOMPARE(window.navigation()->pageSpin()->value(), 2);

        window.saving()->onSave();
        // Sheet 1 lands third: taking it out leaves 2, 3, 4, 5, and it goes back in behind 3. The
        // loop counts pages from 1, hence the page - 1 into this list.
        const QStringList expected = { "Sheet 2", "Sheet 3", "Sheet 1", "Sheet 4", "Sheet 5" };
        for (int page = 1; page <= 5; ++page)
            QCOMPARE(windowtest::pageText(path, page), expected[page - 1]);
    }

    // The menu's delete asks first, like the ribbon's: "No" leaves every
    // page in the document and in the saved file, "Yes" deletes the page.
    void deleteFromTheMenuAsksFirst_data()
    {
        QTest::addColumn<bool>("yes");
        // The page texts expected in the file. The length of the list also serves as the expected
        // page count, 5 for "no" and 4 for "yes".
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("no") << false
                            << QStringList(
                                   { "Sheet 1", "Sheet 2", "Sheet 3", "Sheet 4", "Sheet 5" });
        QTest::newRow("yes") << true << QStringList({ "Sheet 1", "Sheet 3", "Sheet 4", "Sheet 5" });
    }
    void deleteFromTheMenuAsksFirst()
    {
        QFETCH(bool, yes);
        QFETCH(QStringList, saved);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = windowtest::showWithCopy(window, m_dir, "five-sheets.pdf",
            QStringLiteral("ask-%1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(!path.isEmpty());
        PageThumbnailPanel *panel = window.chrome().thumbnailPanel;
        QVERIFY(viewtest::thumbnailsIdle(*panel));

        // The answer has to be in place before the trigger, since the question comes up inside
        // that call.
        prompts.answer(yes);
        // The menu is built for row 1, so the question below names page 2.
        std::unique_ptr<QMenu> menu(panel->createContextMenu(1));
        menu->findChild<QAction *>(PageThumbnailPanel::DeletePageCommand)->trigger();
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("question"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Удаление страницы"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Удалить страницу 2?"));
        QCOMPARE(window.currentDocument->pageCount(), saved.size());
        QCOMPARE(panel->count(), saved.size());
        // A declined question must not even mark the document as changed.
        QCOMPARE(window.currentDocument->isModified(), yes);

        // In the "no" row there is nothing new to write, and saving must still report success.
        QVERIFY(window.saving()->saveCurrentDocument());
        // Counts the pages with an outside tool, so the check on the file doesn't rest on the
        // application's own reading of it.
        const testsupport::ToolResult info = testsupport::run("qpdf", { "--show-npages", path });
        QCOMPARE(QString::fromUtf8(info.out).trimmed().toInt(), saved.size());
        for (int page = 1; page <= saved.size(); ++page)
            QCOMPARE(windowtest::pageText(path, page), saved[page - 1]);
    }

    // Deleting and inserting from the menu keep the zoom, show the page at
    // the place of the change, and render only the new page.
    void deleteAndInsertFromTheMenu()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "ops.pdf").isEmpty());
        PageThumbnailPanel *panel = window.chrome().thumbnailPanel;
        QVERIFY(viewtest::thumbnailsIdle(*panel));
        window.view->setZoom(0.7);
        // Marks where the render history stands once the first thumbnails are done. Later checks
        // look only at what was added after this point.
        const qsizetype renders = panel->renderHistory().size();

        prompts.answer(true);
        std::unique_ptr<QMenu> menu(panel->createContextMenu(1));
        menu->findChild<QAction *>(PageThumbnailPanel::DeletePageCommand)->trigger();
        QCOMPARE(window.currentDocument->pageCount(), 4);
        // Index 1 now holds the former third page, which moved up into the gap.
        QCOMPARE(window.view->currentPage, 1);
        QCOMPARE(window.navigation()->pageTotalLabel()->text(), QStringLiteral(" / 4 "));
        QCOMPARE(windowtest::thumbnailLabels(*panel).last(), QStringLiteral("Стр. 4"));
        // Wait first: a render still under way might not be in the history yet, and the comparison
        // would pass too early.
        QVERIFY(viewtest::thumbnailsIdle(*panel));
        QCOMPARE(panel->renderHistory().size(), renders);

        menu.reset(panel->createContextMenu(0));
        menu->findChild<QAction *>(PageThumbnailPanel::InsertAfterCommand)->trigger();
        QCOMPARE(window.currentDocument->pageCount(), 5);
        QCOMPARE(window.currentDocument->pageSize(1), QSizeF(595, 842));
        QCOMPARE(window.view->currentPage, 1);
        QVERIFY(viewtest::thumbnailsIdle(*panel));
        // Skips the renders made before the deletion. What remains is one render, for the inserted
        // page at index 1; the pages that shifted are not drawn again.
        QCOMPARE(panel->renderHistory().mid(renders), QList<int>({ 1 }));
        QCOMPARE(storedPages(*panel), QList<int>({ 0, 1, 2, 3, 4 }));
        QCOMPARE(window.view->zoom, 0.7);
        // Still the one question from the deletion: inserting asks nothing.
        QCOMPARE(prompts.asked.size(), size_t(1));

        // The ribbon's command asks the same question about the current
        // page; the only page is never deleted, and nothing is asked then.
        window.pageOperations()->onDeleteCurrentPage();
        // No new answer was given for this call and the page stays, so the earlier "yes" counted
        // for one question only.
        QCOMPARE(prompts.asked.back().text, QStringLiteral("Удалить страницу 2?"));
        QCOMPARE(window.currentDocument->pageCount(), 5);
        prompts.answer(true);
        window.pageOperations()->onDeleteCurrentPage();
        QCOMPARE(window.currentDocument->pageCount(), 4);
        QCOMPARE(window.navigation()->pageSpin()->value(), 2);
        // deletePage() needs no answer: three calls take the document from 4 pages to 1.
        for (int i = 0; i < 3; ++i)
            window.pageOperations()->deletePage(0);
        QCOMPARE(window.currentDocument->pageCount(), 1);
        // Taken after the loop, so the comparison below covers just the two refused requests.
        const size_t asked = prompts.asked.size();
        window.pageOperations()->onDeletePageRequested(0);
        window.pageOperations()->onDeleteCurrentPage();
        QCOMPARE(window.currentDocument->pageCount(), 1);
        QCOMPARE(prompts.asked.size(), asked);
        menu.reset(panel->createContextMenu(0));
        QVERIFY(!menu->findChild<QAction *>(PageThumbnailPanel::DeletePageCommand)->isEnabled());
    }

    // Block edits that cannot be committed stop every page operation: the
    // pages, the edits and the thumbnails stay as they were.
    void pendingEditsStopPageOperations_data()
    {
        QTest::addColumn<QString>("operation");
        QTest::newRow("delete") << "delete";
        QTest::newRow("insert") << "insert";
        QTest::newRow("move") << "move";
        QTest::newRow("drop") << "drop";
        QTest::newRow("insert blank") << "blank";
        QTest::newRow("duplicate") << "duplicate";
        QTest::newRow("rotate in edit mode") << "rotate";
        QTest::newRow("clear, after its question") << "clear";
    }
    void pendingEditsStopPageOperations()
    {
        QFETCH(QString, operation);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "held.pdf");
        QVERIFY(!path.isEmpty());
        if (operation == "rotate")
            window.context().setEditMode(true);
        windowtest::holdUncommittableEdits(window, 0);
        PageThumbnailPanel *panel = window.chrome().thumbnailPanel;
        // Kept to notice a rotation of the first page that got through in spite of the held edits.
        const QSizeF firstSize = window.currentDocument->pageSize(0);
        if (operation == "delete")
            window.pageOperations()->deletePage(1);
        else if (operation == "insert")
            window.pageOperations()->onInsertPageRequested(1);
        else if (operation == "move")
            window.pageOperations()->onMovePageRequested(0, 3);
        else if (operation == "blank")
            window.pageOperations()->onInsertBlankPage();
        else if (operation == "duplicate")
            window.pageOperations()->onDuplicatePage();
        else if (operation == "rotate")
            window.pageOperations()->onRotateCW();
        else if (operation == "clear") {
            // Clearing puts its own question before it tries to commit. Without a "yes" here the
            // commit warning would never be reached.
            prompts.answer(true);
            window.pageOperations()->onClearPage();
        }
        else {
            // The last branch serves the "drop" row, and would also take any operation name not
            // listed above.
            const QRect target = panel->visualItemRect(panel->item(3));
            std::unique_ptr<QMimeData> data(panel->pageDragData(0));
            viewtest::dragAndDrop(panel->viewport(), data.get(), target.center());
        }
        // Takes the clear question off the front of the list, so the checks below find the commit
        // warning alone for every operation.
        if (operation == "clear") {
            QCOMPARE(prompts.asked.front().kind, QStringLiteral("yesNo"));
            prompts.asked.erase(prompts.asked.begin());
        }
        QCOMPARE(prompts.asked.size(), size_t(1));
        QVERIFY(windowtest::isCommitWarning(prompts.asked[0].text));
        QCOMPARE(window.currentDocument->pageSize(0), firstSize);
        // The edits are still unsaved and still belong to page 0, neither dropped nor carried to
        // another page.
        QVERIFY(window.view->ocrBlocksDirty);
        QCOMPARE(window.view->ocrBlocksPage, 0);
        QCOMPARE(window.currentDocument->pageCount(), 5);
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(panel->count(), 5);
        // The held edits are dropped before saving, so the file shows the document alone. "Sheet
        // 1" on its first page means that page was neither moved nor cleared.
        window.view->clearOcrBlocks();
        window.saving()->onSave();
        QCOMPARE(windowtest::pageText(path, 1), QStringLiteral("Sheet 1"));
    }

    // Every entry of the menu is there, import included; the picture entries
    // list the desktop's PNG editors, each once, sorted by name.
    void unavailableEntriesAndTheEditorList()
    {
        // Declared before the window, so the editors are in place when the menu is built and the
        // folders are destroyed only after the window.
        XdgTestFolders xdg;
        xdg.writePngEditors();

        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(window, m_dir, "five-sheets.pdf", "menu.pdf").isEmpty());
        std::unique_ptr<QMenu> menu(window.chrome().thumbnailPanel->createContextMenu(2));
        QVERIFY(menu);
        // Maps an entry's object name to whether it must be enabled. The order of the entries is
        // not checked, as a hash keeps none.
        const QHash<QString, bool> expected = {
            { PageThumbnailPanel::EditImageCommand, true },
            { PageThumbnailPanel::EditImageInMenu, true },
            { PageThumbnailPanel::InsertBeforeCommand, true },
            { PageThumbnailPanel::InsertAfterCommand, true },
            { PageThumbnailPanel::ImportBeforeCommand, true },
            { PageThumbnailPanel::ImportAfterCommand, true },
            { PageThumbnailPanel::DeletePageCommand, true },
        };
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            QAction *action = nullptr;
            for (QAction *a : menu->actions())
                if (a->objectName() == it.key())
                    action = a;
            QVERIFY2(action, qPrintable(it.key()));
            QCOMPARE(action->isEnabled(), it.value());
        }

        // The submenu and its entry in the parent menu share this name. The loop above finds the
        // entry among the actions, while the QMenu type here picks the submenu itself.
        auto *sub = menu->findChild<QMenu *>(PageThumbnailPanel::EditImageInMenu);
        // Sent by hand because the submenu is never opened here, so whatever is tied to its
        // opening still runs.
        emit sub->aboutToShow();
        QStringList listed;
        for (QAction *action : sub->actions()) {
            if (action->isSeparator())
                continue;
            listed << action->text();
            QVERIFY(action->isEnabled());
        }
        // Only the editors are sorted. The entry for choosing a program stays last, although its
        // first letter comes before that of "Кисть".
        QCOMPARE(listed, QStringList({ "Paint", "Кисть", "Выбрать программу..." }));
    }
};

// Supplies main() with the application object the widgets need. The include below it brings in the
// moc code, which a Q_OBJECT class defined in a source file needs to link.
QTEST_MAIN(TestPageOperations)
#include "tst_pageoperations.moc"
