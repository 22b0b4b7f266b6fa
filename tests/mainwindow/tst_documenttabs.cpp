// Document tabs: what a new tab shows, each tab keeping its page, zoom and
// mode, finding the tab of a file written another way, closing tabs, the
// error for a file that does not open, and the recent-files list.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

#include <sys/stat.h>

namespace {

// Tab captions from left to right, so one comparison checks both names and order.
QStringList tabTexts(const MainWindow &window)
{
    QStringList out;
    for (int i = 0; i < window.documentTabs->count(); ++i)
        out << window.documentTabs->tabText(i);
    return out;
}

} // namespace

// Each test builds its own window, but the temporary folder and the stored settings are shared by
// the whole class. init() empties the settings between tests; the folder stays until the object is
// destroyed.
class TestDocumentTabs : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString copyOf(const QString &fixture, const QString &name)
    {
        return testsupport::copyFixture(fixture, m_dir.filePath(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A default-constructed QSettings finds its storage by these two names, so they are set
        // before init() first uses it.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        QGuiApplication::setApplicationDisplayName(QStringLiteral("КОРЛ PDF Редактор"));
        // The expected captions and messages below are Russian and depend on this.
        qApp->setProperty("uiLanguage", "ru");
    }

    // Runs before each test and also before each data row, so the recent-files list starts empty
    // every time.
    void init() { QSettings().clear(); }

    void eachTabKeepsItsPageZoomAndMode()
    {
        MainWindow window;
        window.show();
        const QString a = copyOf("ten-pages.pdf", "a.pdf");
        const QString b = copyOf("text.pdf", "b.pdf");
        QVERIFY(window.openFile(a));
        QCOMPARE(window.view->shownDocument(), window.currentDocument);
        // All three values differ from what a new tab starts with, so a tab that lost its state
        // would show up below.
        window.view->setZoom(1.5);
        window.view->setCurrentPage(3);
        window.view->setViewMode(PdfView::ViewMode::SinglePage);

        // A new tab starts at zoom 1, continuous, on its first page, whatever
        // the tab before showed.
        QVERIFY(window.openFile(b));
        QCOMPARE(tabTexts(window), (QStringList { "a.pdf", "b.pdf" }));
        QCOMPARE(window.view->zoom, 1.0);
        QCOMPARE(window.view->currentPage, 0);
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::Continuous);
        QVERIFY(!window.view->isEditMode());
        // Gives the second tab a page of its own, neither its first page nor the other tab's page
        // 3, for the check after switching back.
        window.view->setCurrentPage(2);

        // This switch goes through the tab bar and the later one through activateDocument(); both
        // have to restore the view.
        window.documentTabs->setCurrentIndex(0);
        QCOMPARE(window.activeDocumentIndex, 0);
        QCOMPARE(window.view->shownDocument(), window.openDocuments[0].document.get());
        QCOMPARE(window.view->currentPage, 3);
        QCOMPARE(window.view->zoom, 1.5);
        QCOMPARE(window.view->viewMode, PdfView::ViewMode::SinglePage);

        window.activateDocument(1);
        QCOMPARE(window.view->currentPage, 2);
        QCOMPARE(window.view->zoom, 1.0);
    }

    void anotherSpellingActivatesTheOpenTab()
    {
        MainWindow window;
        const QString a = copyOf("text.pdf", "a.pdf");
        const QString b = copyOf("ten-pages.pdf", "b.pdf");
        QVERIFY(window.openFile(a));
        QVERIFY(window.openFile(b));
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        // No folder x is created here, so the path has to be reduced to a.pdf as text before it
        // can match the open tab.
        QVERIFY(window.openFile(QStringLiteral("x/../a.pdf")));
        // Restored before the remaining checks, since a failed comparison leaves the function at
        // once and the working folder belongs to the whole process.
        QDir::setCurrent(old);
        // Still two documents: the call succeeded by switching to the first tab, not by adding a
        // third.
        QCOMPARE(window.openDocuments.size(), size_t(2));
        QCOMPARE(window.activeDocumentIndex, 0);
        // Documents keep the absolute path they were opened by.
        QCOMPARE(window.currentDocument->filePath(), a);
        QVERIFY(QFileInfo(window.openDocuments[1].document->filePath()).isAbsolute());
    }

    // A document opened by a relative path is saved to the same file after
    // the working folder changed.
    void relativePathSavesToTheSameFile()
    {
        MainWindow window;
        const QString a = copyOf("text.pdf", "rel.pdf");
        const QString old = QDir::currentPath();
        QDir::setCurrent(m_dir.path());
        QVERIFY(window.openFile(QStringLiteral("rel.pdf")));
        // A save that used the relative name again would now land in the system's temporary
        // folder, where the check below looks for a stray file.
        QDir::setCurrent(QDir::tempPath());
        // Without a change the save would have nothing to write and the test would prove nothing.
        window.currentDocument->markModified(0);
        window.saving()->onSave();
        QDir::setCurrent(old);
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(!QFileInfo::exists(QDir(QDir::tempPath()).filePath("rel.pdf")));
        QCOMPARE(window.currentDocument->filePath(), a);
    }

    // Ctrl+S with nothing changed leaves the file alone; a damaged file is
    // announced when it opens and is written over only after a "Yes".
    void saveWritesOnlyWhatChanged()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString healthy = copyOf("text.pdf", "unchanged.pdf");
        // A file replaced by a new one gets another inode number even when its bytes are the same,
        // which comparing contents would miss.
        const auto inode = [](const QString &path) {
            struct stat st {
            };
            ::stat(QFile::encodeName(path).constData(), &st);
            return st.st_ino;
        };
        const auto before = inode(healthy);
        QVERIFY(window.openFile(healthy));
        // Having nothing to write still counts as a successful save.
        QVERIFY(window.saving()->saveCurrentDocument());
        QCOMPARE(inode(healthy), before);
        QVERIFY(prompts.asked.empty());

        const QString damaged = copyOf("damaged-no-pages.pdf", "damaged.pdf");
        const QByteArray original = testsupport::readAll(damaged);
        QVERIFY(window.openFile(damaged));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("warning"));
        QVERIFY(prompts.asked[0].text.contains("damaged.pdf"));
        window.saving()->onSave();
        QCOMPARE(testsupport::readAll(damaged), original);  // unchanged: nothing to write
        // Gives the save something to write without editing a page, so that the question about
        // overwriting comes up.
        window.currentDocument->markDiffersFromFile();
        // Answers are queued before the call that asks, because the prompt is answered while that
        // call is still running.
        prompts.answer(false);
        QVERIFY(!window.saving()->saveCurrentDocument());
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("yesNo"));
        QCOMPARE(testsupport::readAll(damaged), original);
        // After a "No" the document stays modified, so the same save can be tried again with a
        // "Yes".
        QVERIFY(window.currentDocument->isModified());
        prompts.answer(true);
        QVERIFY(window.saving()->saveCurrentDocument());
        QVERIFY(testsupport::readAll(damaged) != original);
        QVERIFY(!window.currentDocument->isModified());
    }

    void fileThatDoesNotOpen_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::newRow("truncated") << "truncated.pdf";
        QTest::newRow("not a pdf") << "not-a-pdf.pdf";
        QTest::newRow("empty") << "empty.pdf";
    }
    void fileThatDoesNotOpen()
    {
        QFETCH(QString, fixture);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString a = copyOf("text.pdf", "ok.pdf");
        QVERIFY(window.openFile(a));
        const QString bad = copyOf(fixture, "bad-" + fixture);
        QVERIFY(!window.openFile(bad));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Ошибка"));
        // Only the start is compared: the message may go on after the path.
        QVERIFY(prompts.asked[0].text.startsWith("Не удалось открыть файл:\n" + bad));
        QCOMPARE(window.openDocuments.size(), size_t(1));
        QCOMPARE(window.activeDocumentIndex, 0);
        // Only the good file is remembered; a failed opening must not enter the list.
        QCOMPARE(QSettings().value("recentFiles").toStringList(), QStringList { a });
        QVERIFY(!window.isBusy());
    }

    void closingTabs()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString a = copyOf("text.pdf", "a.pdf");
        const QString b = copyOf("ten-pages.pdf", "b.pdf");
        const QString c = copyOf("text.pdf", "c.pdf");
        QVERIFY(window.openFile(a) && window.openFile(b) && window.openFile(c));

        // The active middle tab: the one to its right takes its place.
        window.activateDocument(1);
        // With a, b and c open, closing index 1 moves c from 2 to 1, so the active index keeps its
        // value while the document changes.
        QVERIFY(window.closeDocumentAt(1));
        QCOMPARE(tabTexts(window), (QStringList { "a.pdf", "c.pdf" }));
        QCOMPARE(window.activeDocumentIndex, 1);
        QCOMPARE(window.windowTitle(), "c.pdf — " + QGuiApplication::applicationDisplayName());

        // An inactive tab before the active one.
        QVERIFY(window.closeDocumentAt(0));
        // The reverse case: the document stays the same and its index drops from 1 to 0.
        QCOMPARE(window.activeDocumentIndex, 0);
        QCOMPARE(window.currentDocument->filePath(), c);
        // The tabs are now c and a, with a active at index 1. Closing it leaves no tab to its
        // right, so c at index 0 takes over.
        QVERIFY(window.openFile(a));
        // The active last tab: the new last tab becomes current.
        QVERIFY(window.closeDocumentAt(1));
        QCOMPARE(window.currentDocument->filePath(), c);
        // An index past the end is refused and closes nothing.
        QVERIFY(!window.closeDocumentAt(5));

        // A modified active tab asks; cancel keeps it.
        window.currentDocument->markModified(0);
        // No answer is queued for this question, and the tab stays open.
        QVERIFY(!window.closeDocumentAt(0));
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("unsaved"));
        prompts.answer(1); // don't save
        QVERIFY(window.closeDocumentAt(0));
        QVERIFY(window.openDocuments.empty());
        // The window is never shown in this test, so isVisible() would be false in any case;
        // isVisibleTo() tells whether the tab bar itself was hidden.
        QVERIFY(!window.documentTabs->isVisibleTo(&window));
        QCOMPARE(window.view->shownDocument(), nullptr);
        QCOMPARE(window.windowTitle(), QGuiApplication::applicationDisplayName());
    }

    // Closing a modified background tab whose file cannot be written keeps
    // the tab and shows the document's own reason.
    void backgroundTabThatCannotBeSavedStays()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        // A separate folder, because it is deleted below while the shared one is still needed by
        // other tests.
        QTemporaryDir sub;
        const QString a = QDir(sub.path()).filePath("a.pdf");
        QVERIFY(QFile::copy(testsupport::fixture("text.pdf"), a));
        const QString b = copyOf("ten-pages.pdf", "b.pdf");
        // The file opened last is the active one, which leaves a.pdf in the background at index 0.
        QVERIFY(window.openFile(a) && window.openFile(b));
        window.openDocuments[0].document->markModified(0);
        // Its folder is gone (a removed drive, say): nothing can be written there.
        QVERIFY(QDir(sub.path()).removeRecursively());
        prompts.answer(0); // save
        QVERIFY(!window.closeDocumentAt(0));
        QCOMPARE(window.openDocuments.size(), size_t(2));
        // The failed close must not bring the background tab to the front either.
        QCOMPARE(window.activeDocumentIndex, 1);
        const QString reason = window.openDocuments[0].document->lastError();
        // An empty reason would let the message comparison below pass without telling the user
        // anything.
        QVERIFY(!reason.isEmpty());
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("error"));
        QCOMPARE(prompts.asked.back().text, "Не удалось сохранить файл:\n" + reason);
    }

    void recentFiles()
    {
        MainWindow window;
        QStringList paths;
        for (int i = 0; i < 10; ++i)
            paths << copyOf("text.pdf", QStringLiteral("r%1.pdf").arg(i));
        for (const QString &p : paths)
            QVERIFY(window.openFile(p));
        // Tab 2 holds r2.pdf, as the files were opened in order. It is closed so that the next
        // call really opens the file instead of switching to its tab.
        window.closeDocumentAt(2);
        QVERIFY(window.openFile(paths[2])); // again: moves to the front
        QStringList recent = QSettings().value("recentFiles").toStringList();
        // Ten files were opened but eight are kept: r9 down to r2 at first, then r2, r9, r8 and so
        // on to r3 once r2 is opened again.
        QCOMPARE(recent.size(), 8);
        QCOMPARE(recent.first(), paths[2]);
        QCOMPARE(recent.mid(1, 2), (QStringList { paths[9], paths[8] }));
        // removeDuplicates() returns how many entries it removed, so 0 means no path is listed
        // twice.
        QCOMPARE(recent.removeDuplicates(), 0);

        QSettings().setValue("doc/rememberRecent", false);
        // A made-up entry shows both possible mistakes: adding the new file, or emptying the list
        // when remembering is off.
        QSettings().setValue("recentFiles", QStringList { "kept" });
        QVERIFY(window.openFile(copyOf("text.pdf", "unremembered.pdf")));
        QCOMPARE(QSettings().value("recentFiles").toStringList(), QStringList { "kept" });
    }
};

QTEST_MAIN(TestDocumentTabs)
#include "tst_documenttabs.moc"
