// Files becoming pages in the window: the Insert tab's position, several
// files of different kinds in order, cancelling the second of three files
// with a path handed over meanwhile, a new untitled tab when nothing is
// open, office files without a converter; and the page commands duplicate,
// clear and rotate, judged in the saved file by pdftotext and pdfinfo.

#include "mainwindow/commandtable.h"
#include "mainwindow/parts/importpart.h"
#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/savingpart.h"
#include "mainwindow/windowchrome.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"

#include <QComboBox>
#include <QRegularExpression>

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
                    window.importPart()->cancelImport();
                }
            });
        window.importPart()->importFilesAsPages(
            { importFixture("dpi300.png"), importFixture("slow.cbz"), importFixture("nodpi.png") },
            -1);
        QCOMPARE(started, QList<int>({ 1, 2 }));
        QCOMPARE(window.tabCount(), 1);
        QCOMPARE(window.tabDocument(0)->pageCount(), 6);
        QVERIFY(window.chrome().statusLabel->text().endsWith(QStringLiteral(". Импорт остановлен.")));
        QTRY_COMPARE(window.tabCount(), 2);
        QCOMPARE(window.tabDocument(1)->pageCount(), 2);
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
        QCOMPARE(window.tabCount(), 0);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Импортировано страниц: 0"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Ошибки импорта"));
        QVERIFY(prompts.asked.back().text.startsWith(QStringLiteral("noise.png: ")));

        window.importPart()->importFilesAsPages(
            { importFixture("dpi300.png"), importFixture("three.tiff") }, -1);
        QCOMPARE(window.tabCount(), 1);
        QVERIFY(window.tabPath(0).isEmpty());
        QVERIFY(window.hasDocument());
        QCOMPARE(window.currentDocument->pageCount(), 4);
        QCOMPARE(window.view->currentPage, 0);
        QVERIFY(!window.isBusy());
    }

    // Office files no converter takes are named first: alone, only a
    // notice; beside a picture, skipping them imports the picture.
    void officeFilesWithoutAConverter()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(!openFive(window, QStringLiteral("office.pdf")).isEmpty());
        window.importPart()->importFilesAsPages({ importFixture("notes.docx") }, -1);
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("warning"));
        QVERIFY(prompts.asked.back().text.endsWith(QStringLiteral("notes.docx")));
        QCOMPARE(window.currentDocument->pageCount(), 5);

        prompts.answer(true);
        window.importPart()->importFilesAsPages(
            { importFixture("notes.docx"), importFixture("dpi300.png") }, -1);
        QCOMPARE(window.currentDocument->pageCount(), 6);
        QVERIFY(!window.isBusy());
    }

    // Duplicating page 2 of 5 puts the copy at page 3 and shows it; nothing
    // is left in the temporary folder.
    void duplicateLeavesNoTemporaryFile()
    {
        QTemporaryDir temp;
        const QByteArray oldTemp = qgetenv("TMPDIR");
        qputenv("TMPDIR", temp.path().toUtf8());
        MainWindow window;
        installScriptedPrompts(window);
        const QString path = openFive(window, QStringLiteral("dup.pdf"));
        QVERIFY(!path.isEmpty());
        window.view->setCurrentPage(1);
        window.commands().command("duplicate-page")->trigger();
        qputenv("TMPDIR", oldTemp);
        QCOMPARE(window.currentDocument->pageCount(), 6);
        QCOMPARE(window.view->currentPage, 2);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Страница 2 дублирована"));
        QVERIFY(QDir(temp.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).isEmpty());
        window.saving()->onSave();
        QCOMPARE(windowtest::pageText(path, 3), QStringLiteral("P2"));
        QCOMPARE(windowtest::pageText(path, 4), QStringLiteral("P3"));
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

        window.setEditMode(true);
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
