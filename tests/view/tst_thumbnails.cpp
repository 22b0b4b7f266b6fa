// The page thumbnail panel on its own: labels and lazy rendering, stale
// renders of a previous document, the highlight, the context menu's
// requests, choosing an outside program, dropping a dragged page, and what
// renders again after the page list changes.

#include "tests/support/scriptedprompts.h"
#include "tests/support/xdgtestfolders.h"
#include "tests/view/viewtestutil.h"
#include "view/thumbnails.h"

#include <QMenu>
#include <QMimeData>
#include <QSignalSpy>
#include <QtWidgets>

using viewtest::blankDocument;
using viewtest::thumbnailsIdle;

namespace {

void show(PageThumbnailPanel &panel, QSize size)
{
    panel.resize(size);
    panel.show();
    QVERIFY(QTest::qWaitForWindowExposed(&panel));
}

// Pages told apart by their width: page i is 300 + 20 i points wide.
std::shared_ptr<PdfDocument> widthsDocument(int pages)
{
    QList<QSizeF> sizes;
    for (int i = 0; i < pages; ++i)
        sizes << QSizeF(300 + 20 * i, 800);
    return blankDocument(sizes);
}

QList<int> pagesOf(const PageThumbnailPanel &panel)
{
    QList<int> out;
    for (int row = 0; row < panel.count(); ++row)
        out << panel.item(row)->data(Qt::UserRole).toInt();
    return out;
}

// Rows on screen or one row off it: those the panel may render at any time.
QSet<int> nearlyVisibleRows(const PageThumbnailPanel &panel)
{
    const QRect area = panel.viewport()->rect().adjusted(0, -190, 0, 190);
    QSet<int> rows;
    for (int row = 0; row < panel.count(); ++row) {
        if (panel.visualItemRect(panel.item(row)).intersects(area))
            rows.insert(row);
    }
    return rows;
}

QStringList labelsOf(const PageThumbnailPanel &panel)
{
    QStringList out;
    for (int row = 0; row < panel.count(); ++row)
        out << panel.item(row)->text();
    return out;
}

} // namespace

class TestThumbnails : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase() { qApp->setProperty("uiLanguage", QStringLiteral("ru")); }

    void threePagesLabelledAndRendered()
    {
        auto doc = viewtest::openFixture(QStringLiteral("text.pdf"));
        QVERIFY(doc);
        PageThumbnailPanel panel;
        show(panel, QSize(248, 700));
        panel.setDocument(doc.get());
        QCOMPARE(labelsOf(panel), QStringList({ "Стр. 1", "Стр. 2", "Стр. 3" }));
        QCOMPARE(pagesOf(panel), QList<int>({ 0, 1, 2 }));
        QCOMPARE(panel.currentRow(), 0);
        QCOMPARE(panel.highlightedPage(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(
            panel.hasThumbnail(0) && panel.hasThumbnail(1) && panel.hasThumbnail(2), 3000);
        for (int i = 0; i < 3; ++i) {
            QVERIFY(!panel.thumbnail(i).isNull());
            // About 108 points wide for an A4 page at the thumbnail scale.
            QVERIFY(qAbs(panel.thumbnail(i).width() - 0.18 * doc->pageSize(i).width()) <= 1);
        }
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory(), QList<int>({ 0, 1, 2 }));
    }

    // A long document renders its first twelve pages and what is on screen;
    // scrolling brings the rest in as it shows.
    void longDocumentRendersLazily()
    {
        auto doc = blankDocument(100);
        PageThumbnailPanel panel;
        show(panel, QSize(248, 600));
        panel.setDocument(doc.get());
        QVERIFY(thumbnailsIdle(panel));
        QSet<int> rendered(panel.renderHistory().cbegin(), panel.renderHistory().cend());
        QCOMPARE(rendered.size(), panel.renderHistory().size()); // each once
        for (int page = 0; page < 12; ++page)
            QVERIFY(rendered.contains(page));
        QVERIFY2(rendered.size() <= 12, qPrintable(QString::number(rendered.size())));

        panel.scrollToBottom();
        QTRY_VERIFY_WITH_TIMEOUT(panel.hasThumbnail(99), 10000);
        QVERIFY(thumbnailsIdle(panel));
        rendered = QSet<int>(panel.renderHistory().cbegin(), panel.renderHistory().cend());
        QVERIFY2(rendered.size() <= 12 + 8, qPrintable(QString::number(rendered.size())));
        QVERIFY(!panel.hasThumbnail(50));
    }

    // Paging through a long document keeps pictures and icons within the
    // byte budget: the least recently shown leave (never the highlighted
    // page), their rows show the blank icon, and they render again when
    // they come back into view.
    void thumbnailsStayWithinTheBudget()
    {
        auto doc = blankDocument(80);
        PageThumbnailPanel panel;
        show(panel, QSize(248, 600));
        panel.setDocument(doc.get());
        QVERIFY(thumbnailsIdle(panel));
        QVERIFY(panel.keptCount() >= 12);
        const qint64 each = panel.keptBytes() / panel.keptCount();
        QVERIFY(each > 0);
        const qint64 budget = 10 * each;
        panel.setByteBudget(budget);
        QVERIFY(panel.keptBytes() <= budget);

        QScrollBar *bar = panel.verticalScrollBar();
        while (bar->value() < bar->maximum()) {
            bar->setValue(bar->value() + panel.viewport()->height() / 2);
            QVERIFY(thumbnailsIdle(panel));
            QVERIFY2(panel.keptBytes() <= budget, qPrintable(QString::number(panel.keptBytes())));
            QVERIFY(panel.hasThumbnail(0)); // highlighted
            for (const int row : nearlyVisibleRows(panel))
                QVERIFY2(panel.hasThumbnail(row), qPrintable(QString::number(row)));
        }
        QVERIFY(panel.hasThumbnail(79));
        QVERIFY(!panel.hasThumbnail(20));
        const QImage icon = panel.item(20)->icon().pixmap(120, 160).toImage();
        QCOMPARE(icon.pixelColor(60, 80).alpha(), 0); // no page drawn

        panel.scrollToTop();
        QTRY_VERIFY_WITH_TIMEOUT(panel.hasThumbnail(3), 10000);
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory().count(3), 2);
        QVERIFY(panel.keptBytes() <= budget);
    }

    // A render of the previous document that arrives after a new one was
    // bound is dropped, and the new document's first page renders.
    void renderOfPreviousDocumentIsDropped()
    {
        auto portrait = blankDocument(3, QSizeF(400, 800));
        auto landscape = blankDocument(1, QSizeF(800, 400));
        PageThumbnailPanel panel;
        panel.setDocument(portrait.get());
        QVERIFY(panel.isRendering());
        panel.setDocument(landscape.get());
        QTRY_VERIFY_WITH_TIMEOUT(panel.hasThumbnail(0), 10000);
        QVERIFY(thumbnailsIdle(panel));
        const QImage first = panel.thumbnail(0);
        QVERIFY(first.width() > first.height());
        QCOMPARE(panel.count(), 1);
    }

    // Renders of a document given up (for another or for none) that have
    // not started never do: the document is let go at once, and the next
    // one's pages are the next to render.
    void waitingRendersOfADocumentGivenUp_data()
    {
        QTest::addColumn<bool>("another");
        QTest::newRow("another document") << true;
        QTest::newRow("closed") << false;
    }
    void waitingRendersOfADocumentGivenUp()
    {
        QFETCH(bool, another);
        QSemaphore gate;
        PageThumbnailPanel::renderThread()->start([&gate] { gate.acquire(); });
        auto open = qScopeGuard([&gate] { gate.release(); });
        auto portrait = blankDocument(3, QSizeF(400, 800));
        const std::weak_ptr<PdfDocument> givenUp = portrait;
        auto landscape = blankDocument(1, QSizeF(800, 400));
        PageThumbnailPanel panel;
        panel.setDocument(portrait.get());
        QCOMPARE(panel.renderHistory(), QList<int>({ 0, 1, 2 }));
        panel.setDocument(another ? landscape.get() : nullptr);
        portrait.reset();
        QVERIFY(givenUp.expired());

        open.dismiss();
        gate.release();
        QVERIFY(thumbnailsIdle(panel));
        const QList<int> history = another ? QList<int>({ 0, 1, 2, 0 }) : QList<int>({ 0, 1, 2 });
        QCOMPARE(panel.renderHistory(), history);
        QCOMPARE(panel.count(), another ? 1 : 0);
        if (another)
            QVERIFY(panel.thumbnail(0).width() > panel.thumbnail(0).height());
    }

    // A page whose content changes while its thumbnail renders renders
    // again; the picture of the old content is not kept.
    void pageChangedWhileRendering()
    {
        auto doc = blankDocument(1, QSizeF(400, 800));
        PageThumbnailPanel panel;
        panel.setDocument(doc.get());
        QVERIFY(panel.isRendering());
        // The render ends on its thread; its result waits in the event queue.
        QVERIFY(PageThumbnailPanel::renderThread()->waitForDone(20000));
        QVERIFY(doc->rotatePage(0, 90));
        panel.refreshPage(0);
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory(), QList<int>({ 0, 0 }));
        QVERIFY(panel.thumbnail(0).width() > panel.thumbnail(0).height());

        QVERIFY(doc->rotatePage(0, 90));
        panel.refresh();
        QVERIFY(panel.isRendering());
        QVERIFY(PageThumbnailPanel::renderThread()->waitForDone(20000));
        QVERIFY(doc->rotatePage(0, 90));
        panel.refresh();
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory().size(), 4);
        QVERIFY(panel.thumbnail(0).width() > panel.thumbnail(0).height());
    }

    // Renders asked for before the page list changed are dropped when they
    // arrive; a change to a page while they were out marks none of the
    // renders of the new numbering, so each of those is kept at once.
    void pageChangedAroundAMoveWhileRendering_data()
    {
        // refresh() after the move, else refreshPage(1) before it
        QTest::addColumn<bool>("wholeDocument");
        QTest::addColumn<QList<int>>("history");
        // Page 1 changed while rendering: its render is dropped with the
        // old numbering, and the new page 1 renders once.
        QTest::newRow("page, then moved") << false << QList<int>({ 0, 1, 1, 0 });
        // Everything changed after the move: the new page 1, out already,
        // renders again; page 0, still waiting to start, does not.
        QTest::newRow("moved, then all") << true << QList<int>({ 0, 1, 1, 0, 1 });
    }
    void pageChangedAroundAMoveWhileRendering()
    {
        QFETCH(bool, wholeDocument);
        QFETCH(QList<int>, history);
        auto doc = widthsDocument(2);
        PageThumbnailPanel panel;
        show(panel, QSize(248, 700));
        // No event is handled until the end: every render stays out.
        panel.setDocument(doc.get());
        QCOMPARE(panel.renderHistory(), QList<int>({ 0, 1 }));
        if (!wholeDocument)
            panel.refreshPage(1);
        QVERIFY(doc->movePage(0, 1));
        panel.pageMoved(0, 1);
        if (wholeDocument)
            panel.refresh();
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory(), history);
        // Page i is 300 + 20 i points wide, and they swapped places.
        QCOMPARE(panel.thumbnail(0).width(), qRound(0.18 * 320));
        QCOMPARE(panel.thumbnail(1).width(), qRound(0.18 * 300));
    }

    void onlyTheUserSelectsPages()
    {
        auto doc = blankDocument(4);
        PageThumbnailPanel panel;
        show(panel, QSize(300, 700));
        panel.setDocument(doc.get());
        QSignalSpy selected(&panel, &PageThumbnailPanel::pageSelected);
        panel.setCurrentPage(2);
        QCOMPARE(panel.currentRow(), 2);
        QCOMPARE(panel.highlightedPage(), 2);
        panel.setCurrentPage(9); // out of range: nothing
        QCOMPARE(panel.highlightedPage(), 2);
        QCOMPARE(selected.count(), 0);

        const QRect second = panel.visualItemRect(panel.item(1));
        QVERIFY(second.isValid());
        QTest::mouseClick(panel.viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(selected.count(), 1);
        QCOMPARE(selected.first().first().toInt(), 1);
    }

    void menuEntriesRequest_data()
    {
        QTest::addColumn<QString>("entry");
        QTest::addColumn<QString>("signal");
        QTest::addColumn<int>("argument");
        QTest::newRow("edit") << PageThumbnailPanel::EditImageCommand << "edit" << 1;
        QTest::newRow("insert before") << PageThumbnailPanel::InsertBeforeCommand << "insert" << 1;
        QTest::newRow("insert after") << PageThumbnailPanel::InsertAfterCommand << "insert" << 2;
        QTest::newRow("import before") << PageThumbnailPanel::ImportBeforeCommand << "import" << 1;
        QTest::newRow("import after") << PageThumbnailPanel::ImportAfterCommand << "import" << 2;
        QTest::newRow("delete") << PageThumbnailPanel::DeletePageCommand << "delete" << 1;
    }
    void menuEntriesRequest()
    {
        QFETCH(QString, entry);
        QFETCH(QString, signal);
        QFETCH(int, argument);
        auto doc = blankDocument(3);
        PageThumbnailPanel panel;
        panel.setDocument(doc.get());
        QSignalSpy edit(&panel, &PageThumbnailPanel::editPageImageRequested);
        QSignalSpy insert(&panel, &PageThumbnailPanel::insertPageRequested);
        QSignalSpy import(&panel, &PageThumbnailPanel::importPageRequested);
        QSignalSpy remove(&panel, &PageThumbnailPanel::deletePageRequested);
        const QHash<QString, QSignalSpy *> spies = { { "edit", &edit }, { "insert", &insert },
            { "import", &import }, { "delete", &remove } };

        std::unique_ptr<QMenu> menu(panel.createContextMenu(1));
        QVERIFY(menu);
        QAction *action = menu->findChild<QAction *>(entry);
        QVERIFY(action && action->isEnabled());
        action->trigger();
        for (auto it = spies.cbegin(); it != spies.cend(); ++it)
            QCOMPARE(it.value()->count(), it.key() == signal ? 1 : 0);
        QCOMPARE(spies.value(signal)->first().first().toInt(), argument);
        QVERIFY(!panel.createContextMenu(3));
    }

    void oneLastPageCannotBeDeleted()
    {
        auto doc = blankDocument(1);
        PageThumbnailPanel panel;
        panel.setDocument(doc.get());
        std::unique_ptr<QMenu> menu(panel.createContextMenu(0));
        QVERIFY(!menu->findChild<QAction *>(PageThumbnailPanel::DeletePageCommand)->isEnabled());
    }

    // "Choose program": cancelling sends nothing, a file that is not a
    // program is refused with the reason, a program is taken to run
    // directly.
    void choosingAProgram()
    {
        XdgTestFolders xdg;
        const QString program = xdg.write(QStringLiteral("my tools/paint it"), "#!/bin/sh\n", true);
        const QString text = xdg.write(QStringLiteral("notes.txt"), "text");
        auto doc = blankDocument(2);
        PageThumbnailPanel panel;
        ScriptedPrompts prompts;
        panel.prompts = [&prompts] { return &prompts; };
        panel.setDocument(doc.get());
        QSignalSpy chosen(&panel, &PageThumbnailPanel::editPageImageExternallyRequested);

        std::unique_ptr<QMenu> menu(panel.createContextMenu(1));
        auto *sub = menu->findChild<QMenu *>(PageThumbnailPanel::EditImageInMenu);
        QVERIFY(sub);
        emit sub->aboutToShow();
        const QList<QAction *> entries = sub->actions();
        QCOMPARE(entries.first()->text(), QStringLiteral("Приложения для PNG не найдены"));
        QVERIFY(!entries.first()->isEnabled());
        QAction *choose = entries.last();
        QCOMPARE(choose->text(), QStringLiteral("Выбрать программу..."));

        choose->trigger(); // no answer: cancelled
        prompts.answer(text);
        choose->trigger();
        prompts.answer(program);
        choose->trigger();
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().at(0).toInt(), 1);
        const auto app = chosen.first().at(1).value<ImageEditorApplication>();
        QCOMPARE(app.path, program);
        QCOMPARE(app.displayName, QStringLiteral("paint it"));
        QVERIFY(app.runDirectly);
        QCOMPARE(prompts.asked.size(), size_t(4));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Выберите графический редактор"));
        QCOMPARE(prompts.asked[2].kind, QStringLiteral("warning"));
        QCOMPARE(prompts.asked[2].text, QStringLiteral("Выбранный файл не является программой."));
    }

    // A drop asks for a move to the row the dragged page lands on; the
    // items themselves wait for the document to change.
    void droppingAPage_data()
    {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("onto"); // row under the drop
        QTest::addColumn<bool>("lowerHalf");
        QTest::addColumn<int>("to"); // -1: no request
        QTest::newRow("first behind third") << 0 << 2 << true << 2;
        QTest::newRow("first before third") << 0 << 2 << false << 1;
        QTest::newRow("last before first") << 3 << 0 << false << 0;
        QTest::newRow("onto itself") << 1 << 1 << true << -1;
        QTest::newRow("just behind itself") << 1 << 2 << false << -1;
    }
    void droppingAPage()
    {
        QFETCH(int, from);
        QFETCH(int, onto);
        QFETCH(bool, lowerHalf);
        QFETCH(int, to);
        auto doc = blankDocument(4);
        PageThumbnailPanel panel;
        show(panel, QSize(248, 900)); // one column
        panel.setDocument(doc.get());
        QSignalSpy moved(&panel, &PageThumbnailPanel::movePageRequested);
        const QRect rect = panel.visualItemRect(panel.item(onto));
        const QPoint at(rect.center().x(), lowerHalf ? rect.bottom() - 5 : rect.top() + 5);

        std::unique_ptr<QMimeData> data(panel.pageDragData(from));
        viewtest::dragAndDrop(panel.viewport(), data.get(), at);
        QCOMPARE(moved.count(), to < 0 ? 0 : 1);
        if (to >= 0)
            QCOMPARE(moved.first(), QList<QVariant>({ from, to }));
        QCOMPARE(pagesOf(panel), QList<int>({ 0, 1, 2, 3 }));

        // What another panel or program drags in is not ours.
        PageThumbnailPanel other;
        other.setDocument(doc.get());
        std::unique_ptr<QMimeData> foreign(other.pageDragData(0));
        viewtest::dragAndDrop(panel.viewport(), foreign.get(), at);
        QCOMPARE(moved.count(), to < 0 ? 0 : 1);
    }

    // After a page moves, is inserted or removed, each kept thumbnail
    // follows its page and only new pages render; a refresh renders only
    // what is on screen.
    void pageListChangesKeepThumbnails()
    {
        auto doc = widthsDocument(30);
        PageThumbnailPanel panel;
        show(panel, QSize(248, 600));
        panel.setDocument(doc.get());
        QVERIFY(thumbnailsIdle(panel));
        const QImage first = panel.thumbnail(0);
        const QImage second = panel.thumbnail(1);
        QVERIFY(!first.isNull() && first.width() < second.width());
        qsizetype renders = panel.renderHistory().size();

        // The highlight follows the moved page to the end of the list, whose
        // rows render as they come into view; nothing else renders.
        QVERIFY(doc->movePage(0, 29));
        panel.pageMoved(0, 29);
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.highlightedPage(), 29);
        const QSet<int> onScreen = nearlyVisibleRows(panel);
        QVERIFY(onScreen.contains(29) && !onScreen.contains(0));
        for (const int page : panel.renderHistory().mid(renders))
            QVERIFY2(onScreen.contains(page) && page != 29, qPrintable(QString::number(page)));
        QCOMPARE(panel.thumbnail(29), first);
        QCOMPARE(panel.thumbnail(0), second);
        QCOMPARE(labelsOf(panel).first(), QStringLiteral("Стр. 1"));
        QCOMPARE(labelsOf(panel).last(), QStringLiteral("Стр. 30"));
        QCOMPARE(pagesOf(panel).last(), 29);

        panel.setCurrentPage(0);
        QVERIFY(thumbnailsIdle(panel));
        renders = panel.renderHistory().size();
        QVERIFY(doc->insertBlankPage(1, QSizeF(900, 400)));
        panel.pagesInserted(1, 1);
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory().mid(renders), QList<int>({ 1 }));
        QCOMPARE(panel.count(), 31);
        QVERIFY(panel.thumbnail(1).width() > panel.thumbnail(1).height());
        QCOMPARE(panel.thumbnail(0), second);
        renders = panel.renderHistory().size();

        QVERIFY(doc->deletePage(0));
        panel.pagesRemoved(0, 1);
        QVERIFY(thumbnailsIdle(panel));
        QCOMPARE(panel.renderHistory().size(), renders);
        QCOMPARE(panel.count(), 30);
        QCOMPARE(labelsOf(panel).last(), QStringLiteral("Стр. 30"));
        QVERIFY(panel.thumbnail(0).width() > panel.thumbnail(0).height());

        panel.refresh();
        QVERIFY(thumbnailsIdle(panel));
        const qsizetype again = panel.renderHistory().size() - renders;
        QVERIFY2(again > 0 && again <= 8, qPrintable(QString::number(again)));
    }
};

QTEST_MAIN(TestThumbnails)
#include "tst_thumbnails.moc"
