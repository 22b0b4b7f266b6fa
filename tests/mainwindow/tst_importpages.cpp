// Files becoming pages in the window: the Insert tab's positions, several
// files of different kinds in order, cancelling the second of three files
// with a path handed over and a second import asked for meanwhile, Escape
// in the progress dialog, a new untitled tab when nothing is open, office
// files without a converter; and the page commands duplicate, clear and
// rotate, judged in the saved file by pdftotext and pdfinfo.

#include "import/pageimport.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/parts/importpart.h"
#include "mainwindow/parts/outlinepart.h"
#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/savingpart.h"
#include "mainwindow/windowchrome.h"
#include "mainwindow/windowcontext.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"

#include <QScopeGuard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTreeWidget>

namespace {

QString importFixture(const QString &name)
{
    return testsupport::fixture(QStringLiteral("import/") + name);
}

QSizeF pdfPageSize(const QString &pdf, int page)
{
    const testsupport::ToolResult info = testsupport::run(QStringLiteral("pdfinfo"),
        { "-f", QString::number(page), "-l", QString::number(page), pdf });
    const auto m = QRegularExpression(QStringLiteral("Page\\s+%1 size:\\s+([\\d.]+) x ([\\d.]+)").arg(page))
                       .match(QString::fromUtf8(info.out));
    return m.hasMatch() ? QSizeF(m.captured(1).toDouble(), m.captured(2).toDouble()) : QSizeF();
}

} // namespace

class TestImportPages : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

    QString openFive(MainWindow &window, const QString &name)
    {
        return windowtest::showWithCopy(window, m_dir, QStringLiteral("import/five.pdf"), name);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    // "After the current page" on page 2: a PDF, a picture and a 3-picture
    // archive land in that order between P2 and P3, the first imported page
    // is shown, and the saved file holds them.
    void filesLandAfterTheCurrentPage()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = openFive(window, QStringLiteral("after.pdf"));
        QVERIFY(!path.isEmpty());
        window.view->setCurrentPage(1);
        window.chrome().importPositionCombo->setCurrentIndex(1);
        prompts.answer(QStringList { importFixture("two.pdf"), importFixture("dpi300.png"),
            importFixture("three.cbz") });
        window.commands().command("import-file")->trigger();

        QCOMPARE(window.currentDocument->pageCount(), 11);
        QCOMPARE(window.view->currentPage, 2);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Импортировано страниц: 6"));
        QVERIFY(prompts.unanswered.isEmpty());
        window.saving()->onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        const QStringList expected
            = { "P1", "P2", "A1", "A2", "", "", "", "", "P3", "P4", "P5" };
        for (int page = 1; page <= 11; ++page)
            QCOMPARE(windowtest::pageText(path, page), expected[page - 1]);
    }

    // Each choice of the Insert tab's combo box on a page of five: where
    // the picture's 72 x 36 pt page lands and which page is shown after.
    void insertPositions_data()
    {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("current");
        QTest::addColumn<int>("landsAt");

        QTest::newRow("to the end") << 0 << 1 << 5;
        QTest::newRow("after the current page") << 1 << 1 << 2;
        QTest::newRow("after the last page appends") << 1 << 4 << 5;
        QTest::newRow("before the current page") << 2 << 3 << 3;
        QTest::newRow("before the first page") << 2 << 0 << 0;
    }

    void insertPositions()
    {
        QFETCH(int, choice);
        QFETCH(int, current);
        QFETCH(int, landsAt);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!openFive(window, QStringLiteral("position.pdf")).isEmpty());
        window.view->setCurrentPage(current);
        window.chrome().importPositionCombo->setCurrentIndex(choice);
        prompts.answer(QStringList { importFixture("dpi300.png") });
        window.commands().command("import-image")->trigger();
        QCOMPARE(window.currentDocument->pageCount(), 6);
        QCOMPARE(window.currentDocument->pageSize(landsAt).toSize(), QSize(72, 36));
        QCOMPARE(window.view->currentPage, landsAt);
    }

    // Cancel during the second of three files: the first file's pages stay,
    // the second adds none, the third is skipped; a path handed over
    // meanwhile opens once the import has ended.
    void cancelStopsTheRun()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(!openFive(window, QStringLiteral("cancel.pdf")).isEmpty());
        const QString later
            = testsupport::copyFixture(QStringLiteral("import/two.pdf"), m_dir.filePath("later.pdf"));
        QList<int> started;
        connect(window.importPart(), &ImportPart::fileStarted, &window,
            [&](int number, int, const QString &) {
                started << number;
                if (number == 2) {
                    QVERIFY(window.openFile(later)); // only queued while busy
                    // A second import asked for meanwhile does nothing.
                    window.importPart()->importFilesAsPages({ importFixture("dpi300.png") }, 0);
                    window.importPart()->cancelImport();
                }
            });
        window.importPart()->importFilesAsPages(
            { importFixture("dpi300.png"), importFixture("slow.cbz"), importFixture("nodpi.png") },
            -1);
        QCOMPARE(started, QList<int>({ 1, 2 }));
        QCOMPARE(window.context().tabCount(), 1);
        QCOMPARE(window.context().tabDocument(0)->pageCount(), 6);
        QVERIFY(window.chrome().statusLabel->text().endsWith(QStringLiteral(". Импорт остановлен.")));
        QTRY_COMPARE(window.context().tabCount(), 2);
        QCOMPARE(window.context().tabDocument(1)->pageCount(), 2);
    }

    // Pages imported before the page of an outline entry: the entry still
    // leads to that page, now further on.
    void outlineFollowsImportedPages()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(!windowtest::showWithCopy(window, m_dir, QStringLiteral("outline-nested.pdf"),
            QStringLiteral("outline.pdf"))
                     .isEmpty());
        QTreeWidgetItem *chapter = window.outline()->tree()->topLevelItem(1);
        QVERIFY(chapter);
        QCOMPARE(chapter->text(0), QStringLiteral("Глава 2"));
        window.importPart()->importFilesAsPages({ importFixture("two.pdf") }, 0);
        QCOMPARE(window.currentDocument->pageCount(), 7);
        chapter = window.outline()->tree()->topLevelItem(1);
        window.outline()->onItemActivated(chapter, 0);
        QCOMPARE(window.view->currentPage, 5);
    }

    // Escape in the progress dialog is its Cancel: the label says so, the
    // button is disabled and the dialog stays until the file's task ends;
    // the archive adds nothing and the picture after it is skipped.
    void escapeCancelsTheProgressDialog()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(!openFive(window, QStringLiteral("escape.pdf")).isEmpty());
        bool pressed = false;
        connect(window.importPart(), &ImportPart::fileStarted, &window,
            [&](int number, int, const QString &) {
                QDialog *dialog = window.importPart()->progressDialog();
                QVERIFY(dialog);
                QCOMPARE(number, 1);
                QTest::keyClick(dialog, Qt::Key_Escape);
                pressed = true;
                QVERIFY(dialog->isVisible());
                const QLabel *caption
                    = dialog->findChild<QLabel *>(QStringLiteral("DialogSubtitle"));
                QVERIFY(caption);
                QCOMPARE(caption->text(), QStringLiteral("Отмена импорта…"));
                const QPushButton *cancel = dialog->findChild<QPushButton *>();
                QVERIFY(cancel);
                QVERIFY(!cancel->isEnabled());
            });
        window.importPart()->importFilesAsPages(
            { importFixture("slow.cbz"), importFixture("dpi300.png") }, -1);
        QVERIFY(pressed);
        QVERIFY(!window.importPart()->progressDialog());
        QCOMPARE(window.currentDocument->pageCount(), 5);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Импортировано страниц: 0. Импорт остановлен."));
        QVERIFY(!window.isBusy());
    }

    // Nothing open: pictures make a new tab without a path showing its
    // first page; when every file fails no tab is added and the reason is
    // shown.
    void newUntitledTabWhenNothingIsOpen()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.show();
        window.importPart()->importFilesAsPages({ importFixture("noise.png") }, -1);
        QCOMPARE(window.context().tabCount(), 0);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Импортировано страниц: 0"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Ошибки импорта"));
        QVERIFY(prompts.asked.back().text.startsWith(QStringLiteral("noise.png: ")));

        window.importPart()->importFilesAsPages(
            { importFixture("dpi300.png"), importFixture("three.tiff") }, -1);
        QCOMPARE(window.context().tabCount(), 1);
        QVERIFY(window.context().tabPath(0).isEmpty());
        QVERIFY(window.context().hasDocument());
        QCOMPARE(window.currentDocument->pageCount(), 4);
        QCOMPARE(window.view->currentPage, 0);
        QVERIFY(!window.isBusy());
    }

    // Office files no converter takes are named first: alone, only a
    // notice; beside a picture, skipping them imports the picture.
    void officeFilesWithoutAConverter()
    {
        // A converter this machine may have is out of reach.
        qputenv("QORL_LIBREOFFICE", "/nonexistent/soffice");
        const auto converterBack = qScopeGuard([] { qunsetenv("QORL_LIBREOFFICE"); });
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!openFive(window, QStringLiteral("office.pdf")).isEmpty());
        const QString status = window.chrome().statusLabel->text();
        window.importPart()->importFilesAsPages({ importFixture("notes.docx") }, -1);
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("warning"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Импорт: офисный пакет не найден"));
        QVERIFY(prompts.asked.back().text.startsWith(PageImport::missingOfficeMessage()));
        QVERIFY(prompts.asked.back().text.endsWith(QStringLiteral("notes.docx")));
        QVERIFY(prompts.questionButtons.isEmpty()); // nothing else to go on with
        QCOMPARE(window.currentDocument->pageCount(), 5);
        QCOMPARE(window.chrome().statusLabel->text(), status);

        // Beside a picture: "Отмена" imports nothing, skipping imports the
        // picture alone.
        const QStringList mixed { importFixture("notes.docx"), importFixture("dpi300.png") };
        window.importPart()->importFilesAsPages(mixed, -1);
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("question"));
        QCOMPARE(prompts.questionButtons.back(),
            QStringList({ QStringLiteral("Пропустить и продолжить"), QStringLiteral("Отмена") }));
        QCOMPARE(window.currentDocument->pageCount(), 5);
        QCOMPARE(window.chrome().statusLabel->text(), status);

        prompts.answer(true);
        window.importPart()->importFilesAsPages(mixed, -1);
        QCOMPARE(window.currentDocument->pageCount(), 6);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Импортировано страниц: 1"));
        QVERIFY(!window.isBusy());
    }

    // A workbook with no converter is not named as missing: it is asked
    // about, previewed through the window's dialog seam, and its pages
    // (three of the 120-row sheet) come in before the picture after it.
    // Declining either step stops the run and imports nothing.
    void workbookWithoutAConverter_data()
    {
        QTest::addColumn<bool>("usePreview");
        QTest::addColumn<bool>("accept");
        QTest::addColumn<int>("pages");
        QTest::addColumn<QString>("status");
        QTest::newRow("imported") << true << true << 9 << QStringLiteral("Импортировано страниц: 4");
        QTest::newRow("preview closed")
            << true << false << 5 << QStringLiteral("Импортировано страниц: 0. Импорт остановлен.");
        QTest::newRow("question declined")
            << false << false << 5 << QStringLiteral("Импортировано страниц: 0. Импорт остановлен.");
    }
    void workbookWithoutAConverter()
    {
        QFETCH(bool, usePreview);
        QFETCH(bool, accept);
        QFETCH(int, pages);
        QFETCH(QString, status);
        qputenv("QORL_LIBREOFFICE", "/nonexistent/soffice");
        const auto converterBack = qScopeGuard([] { qunsetenv("QORL_LIBREOFFICE"); });
        const QString books = m_dir.filePath(QStringLiteral("books"));
        if (!QFileInfo::exists(books + QStringLiteral("/long.xlsx"))) {
            QVERIFY(QDir().mkpath(books));
            QCOMPARE(QProcess::execute(QStringLiteral("python3"),
                         { qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/import/make_workbooks.py", books }),
                0);
        }
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        prompts.answer(usePreview);
        prompts.dialogs = [accept](QDialog &) {
            return accept ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        const QString path = openFive(window, QStringLiteral("book.pdf"));
        QVERIFY(!path.isEmpty());
        window.importPart()->importFilesAsPages(
            { books + QStringLiteral("/long.xlsx"), importFixture("dpi300.png") }, -1);

        QStringList kinds;
        for (const ScriptedPrompts::Asked &asked : prompts.asked)
            kinds << asked.kind + QStringLiteral(": ") + asked.title;
        QStringList expected { QStringLiteral("question: Импорт Excel") };
        if (usePreview)
            expected << QStringLiteral("dialog: Импорт Excel: long.xlsx");
        QCOMPARE(kinds, expected);
        QCOMPARE(window.currentDocument->pageCount(), pages);
        QCOMPARE(window.chrome().statusLabel->text(), status);
        if (pages > 5) {
            QCOMPARE(window.view->currentPage, 5);
            window.saving()->onSave();
            QCOMPARE(pdfPageSize(path, 6), QSizeF(595, 842));
        }
        QVERIFY(!window.isBusy());
    }

    // Duplicating page 2 of 5 puts the copy at page 3 and shows it, the last
    // page's copy becomes the new last page; nothing is left in the
    // temporary folder.
    void duplicateLeavesNoTemporaryFile_data()
    {
        QTest::addColumn<int>("page");
        QTest::newRow("page 2 of 5") << 1;
        QTest::newRow("the last page") << 4;
    }

    void duplicateLeavesNoTemporaryFile()
    {
        QFETCH(int, page);
        QTemporaryDir temp;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        MainWindow window;
        installScriptedPrompts(window);
        const QString path = openFive(window, QStringLiteral("dup.pdf"));
        QVERIFY(!path.isEmpty());
        window.view->setCurrentPage(page);
        window.commands().command("duplicate-page")->trigger();
        qputenv("TMPDIR", oldTemp);
        QCOMPARE(window.currentDocument->pageCount(), 6);
        QCOMPARE(window.view->currentPage, page + 1);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Страница %1 дублирована").arg(page + 1));
        QVERIFY(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        window.saving()->onSave();
        const QStringList expected = { "P1", "P2", "P3", "P4", "P5" };
        for (int n = 1; n <= 6; ++n)
            QCOMPARE(windowtest::pageText(path, n), expected[n <= page + 1 ? n - 1 : n - 2]);
    }

    // Clearing asks first; "Yes" keeps the count and the page's size.
    void clearKeepsCountAndSize()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = openFive(window, QStringLiteral("clear.pdf"));
        QVERIFY(!path.isEmpty());
        window.view->setCurrentPage(3);
        window.commands().command("clear-page")->trigger(); // unanswered: No
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("yesNo"));
        QVERIFY(!window.currentDocument->isModified());
        prompts.answer(true);
        window.commands().command("clear-page")->trigger();
        QCOMPARE(window.currentDocument->pageCount(), 5);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Страница 4 очищена"));
        window.saving()->onSave();
        QCOMPARE(windowtest::pageText(path, 4), QString());
        QCOMPARE(windowtest::pageText(path, 5), QStringLiteral("P5"));
        QCOMPARE(pdfPageSize(path, 4), QSizeF(595, 842));
    }

    // Outside edit mode rotation turns the view only: the document stays
    // unmodified and its file untouched. In edit mode a pending block edit
    // is written before the page turns.
    void rotation()
    {
        MainWindow window;
        installScriptedPrompts(window);
        const QString path = openFive(window, QStringLiteral("rotate.pdf"));
        QVERIFY(!path.isEmpty());
        const QByteArray before = testsupport::readAll(path);
        window.commands().command("rotate-right")->trigger();
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(testsupport::readAll(path), before);

        window.context().setEditMode(true);
        TextBlock edit;
        edit.rect = edit.originalRect = QRectF(100, 300, 300, 40);
        edit.text = QStringLiteral("Written first");
        edit.edited = true;
        window.view->setOcrBlocks({ edit }, 0, true);
        window.commands().command("rotate-left")->trigger();
        QVERIFY(window.currentDocument->isModified());
        QCOMPARE(window.currentDocument->pageSize(0).toSize(), QSize(842, 595));
        window.view->clearOcrBlocks();
        window.saving()->onSave();
        QVERIFY(windowtest::pageText(path, 1).contains(QStringLiteral("Written first")));
        QVERIFY(testsupport::run("pdfinfo", { path }).out.contains("Page rot:"));
    }
};

QTEST_MAIN(TestImportPages)
#include "tst_importpages.moc"
