// The page tools dialog driven through its prompts seam: extraction with
// its warnings and refusals, and a merge that closes the dialog and reports.

#include "import/pagetoolsdialog.h"
#include "import/pageimport.h"
#include "app/prompts.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPdfWriter>
#include <QPointer>
#include <QProcess>
#include <QScopeGuard>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QtTest>

namespace {

// Runs the page tools dialog without a user by answering each prompt from preset values and
// recording what was asked. A test sets the answers, clears the records it will compare, builds a
// dialog through the fixture's `dialog()` and calls `apply()`. It then judges the outcome by the
// recorded prompts, the status text, the files on disk and the page counts qpdf reports. The
// prompts object, status text and temporary directory are shared by all tests and data rows, so
// stale answers or reused file names would carry over from one to the next.
class AnsweringPrompts : public Prompts
{
public:
    QString saveAnswer;
    QStringList saveProposals;
    bool yesNoAnswer = false;
    QStringList shown; // "warning|title|text", "error|…", "yesNo|…"

    void warning(QWidget *, const QString &title, const QString &text) override
    {
        shown << "warning|" + title + "|" + text;
    }
    void error(QWidget *, const QString &title, const QString &text) override
    {
        shown << "error|" + title + "|" + text;
    }
    bool yesNo(QWidget *, const QString &title, const QString &text) override
    {
        shown << "yesNo|" + title + "|" + text;
        return yesNoAnswer;
    }
    // Rejected by default, so a nested dialog counts as cancelled unless a test says otherwise.
    int dialogResult = QDialog::Rejected;
    QStringList dialogsRun; // window titles
    // The dialog is never shown: its title is recorded and the preset result returned at once, so
    // a test needs no event loop to get past it.
    int runDialog(QDialog &dialog) override
    {
        dialogsRun << dialog.windowTitle();
        return dialogResult;
    }
    QStringList openAnswers;
    QStringList openFilters;
    // Shares its answers and filter record with the multiple chooser; `value(0)` gives an empty
    // string when no answer is set, where indexing would be out of range.
    QString openFileName(QWidget *, const QString &, const QString &, const QString &filter) override
    {
        openFilters << filter;
        return openAnswers.value(0);
    }
    QStringList openFileNames(QWidget *, const QString &, const QString &, const QString &filter) override
    {
        openFilters << filter;
        return openAnswers;
    }
    QString saveFileName(QWidget *, const QString &, const QString &dir, const QString &) override
    {
        saveProposals << dir;
        return saveAnswer;
    }
};

// Starting the painter already opens page one, so the loop adds only `pages - 1`: for 3 it runs
// with i = 1 and 2. The painter is declared after the writer and so destroyed first, which
// completes the file before the function returns.
void writePdf(const QString &path, int pages)
{
    QPdfWriter writer(path);
    QPainter painter(&writer);
    for (int i = 1; i < pages; ++i)
        writer.newPage();
}

// Counts pages with a separate tool, not with the code under test. Output that is not a number, as
// for a missing file, becomes 0 and fails any comparison with a positive count.
int qpdfPages(const QString &path)
{
    return testsupport::run("qpdf", {"--show-npages", path}).out.trimmed().toInt();
}

} // namespace

class PageToolsDialogTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_ten = m_dir.filePath("ten.pdf");
        writePdf(m_ten, 10);
    }
    void extraction_data();
    void extraction();
    void separateFilesAskOnceWhenTaken();
    void mergeClosesAndReports();
    void mergeTakesWorkbooksThroughThePreview_data();
    void mergeTakesWorkbooksThroughThePreview();
    void choosersOfferEveryImportableKind();

private:
    // Builds a dialog whose callbacks write into this fixture. It has no parent, so a test must
    // delete it when `apply()` leaves it open. A null document stands for a start with files
    // alone.
    PageToolsDialog *dialog(PdfDocument *document, const QStringList &files = {}, bool shell = false)
    {
        PageToolsDialog::Host host;
        host.prompts = &m_prompts;
        host.document = document;
        host.currentPage = [] { return 0; };
        host.showStatus = [this](const QString &text) { m_status = text; };
        host.pagesDeleted = [this] { ++m_deletions; };
        host.openFile = [this](const QString &path) { m_opened << path; return true; };
        host.insertFile = [this](const QString &path, int) { m_inserted << path; };
        return new PageToolsDialog(std::move(host), files, shell, nullptr);
    }

    QTemporaryDir m_dir;
    QString m_ten;
    AnsweringPrompts m_prompts;
    QString m_status;
    int m_deletions = 0;
    QStringList m_opened;
    QStringList m_inserted;
};

void PageToolsDialogTest::extraction_data()
{
    QTest::addColumn<QString>("pages");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QString>("warning");  // empty: the pages are written
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("remaining");
    // Pages 1, 3, 4, 5 and 7: five written, and none leave the document.
    QTest::newRow("list and ranges") << "1, 3-5, 7" << false << "" << 5 << 10;
    QTest::newRow("falling range") << "5-3" << false << "Извлечение|Не указаны страницы" << 0 << 10;
    // A repeated page is written twice but can be removed only once, so 10 pages become 9.
    QTest::newRow("twice, deleted once") << "2,2" << true << "" << 2 << 9;
    QTest::newRow("every page deleted")
        << "1-10" << true << "Извлечение|Нельзя удалить все страницы" << 0 << 10;
}

void PageToolsDialogTest::extraction()
{
    QFETCH(QString, pages);
    QFETCH(bool, remove);
    QFETCH(QString, warning);
    QFETCH(int, written);
    QFETCH(int, remaining);
    PdfDocument document;
    QVERIFY(document.open(m_ten));
    m_prompts.shown.clear();
    m_prompts.saveProposals.clear();
    // The answer has no suffix, so the row also checks that ".pdf" is added. The row's tag in the
    // name keeps an earlier row's output from upsetting the check that nothing was written.
    m_prompts.saveAnswer = m_dir.filePath(QStringLiteral("extract-%1").arg(QTest::currentDataTag()));
    m_status.clear();
    PageToolsDialog *tools = dialog(&document);
    QSignalSpy finished(tools, &QDialog::finished);
    QCOMPARE(tools->pagesEdit()->text(), QStringLiteral("1-10"));
    tools->tabs()->setCurrentIndex(1);
    tools->pagesEdit()->setText(pages);
    tools->deleteAfterBox()->setChecked(remove);
    tools->apply();
    const QString out = m_prompts.saveAnswer + ".pdf";
    if (!warning.isEmpty()) {
        QCOMPARE(m_prompts.shown.size(), 1);
        // Only the title and the start of the text are fixed; the message may continue.
        QVERIFY2(m_prompts.shown.first().startsWith("warning|" + warning), qPrintable(m_prompts.shown.first()));
        QVERIFY(m_prompts.saveProposals.isEmpty()); // nothing asked, nothing written
        QVERIFY(!QFileInfo::exists(out));
        QCOMPARE(finished.size(), 0);
        delete tools;
    } else {
        QCOMPARE(finished.size(), 1);
        QCOMPARE(qpdfPages(out), written);
        QCOMPARE(m_status, QStringLiteral("Извлечено %1 стр. → %2").arg(written).arg(QFileInfo(out).fileName()));
    }
    // Checked for refused rows too: a warning must leave the open document at its full ten pages.
    QCOMPARE(document.pageCount(), remaining);
}

void PageToolsDialogTest::separateFilesAskOnceWhenTaken()
{
    PdfDocument document;
    QVERIFY(document.open(m_ten));
    const QString chosen = m_dir.filePath("single.pdf");
    QFile taken(m_dir.filePath("single_003.pdf"));
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.write("keep me");
    taken.close();

    // The refusal has to come first, because the accepted pass creates the very files whose
    // absence is checked and overwrites the one that must survive.
    for (const bool replace : {false, true}) {
        m_prompts.shown.clear();
        m_prompts.saveAnswer = chosen;
        m_prompts.yesNoAnswer = replace;
        PageToolsDialog *tools = dialog(&document);
        tools->tabs()->setCurrentIndex(1);
        tools->pagesEdit()->setText("2-4");
        tools->eachPageBox()->setChecked(true);
        tools->apply();
        QCOMPARE(m_prompts.shown.size(), 1);
        QVERIFY(m_prompts.shown.first().startsWith("yesNo|"));
        if (!replace) {
            QCOMPARE(testsupport::readAll(taken.fileName()), QByteArray("keep me"));
            // Page 2 comes before the taken page 3, so its absence shows that the question is
            // asked before the first file is written, not on reaching the clash.
            QVERIFY(!QFileInfo::exists(m_dir.filePath("single_002.pdf")));
            delete tools;
        }
    }
    for (const char *name : {"single_002.pdf", "single_003.pdf", "single_004.pdf"})
        QCOMPARE(qpdfPages(m_dir.filePath(name)), 1);
    // The chosen name only serves as the pattern for the numbered names; no file is written under
    // it.
    QVERIFY(!QFileInfo::exists(chosen));
}

void PageToolsDialogTest::mergeClosesAndReports()
{
    const QString three = m_dir.filePath("report.pdf");
    writePdf(three, 3);
    const QString two = m_dir.filePath("two.pdf");
    writePdf(two, 2);
    m_prompts.shown.clear();
    m_prompts.saveProposals.clear();
    m_prompts.saveAnswer = m_dir.filePath("together");
    m_opened.clear();
    // From the file manager: the files given, the merge tab current, the
    // same file once.
    PageToolsDialog *tools = dialog(nullptr, {three, two, three}, true);
    QCOMPARE(tools->tabs()->currentIndex(), 2);
    QCOMPARE(tools->mergeList()->count(), 2);
    QVERIFY(tools->openResultBox());
    QSignalSpy finished(tools, &QDialog::finished);
    tools->apply();
    // The merge finishes through the event loop, so the test waits for the signal instead of
    // checking right after `apply()`.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
    // The proposed name is built from the first file in the list.
    QCOMPARE(m_prompts.saveProposals, QStringList{m_dir.filePath("report_merged.pdf")});
    const QString out = m_dir.filePath("together.pdf");
    // 3 + 2 pages; had the repeated file been kept, there would be 8.
    QCOMPARE(qpdfPages(out), 5);
    QCOMPARE(testsupport::run("qpdf", {"--check", out}).exitCode, 0);
    QCOMPARE(m_status, QStringLiteral("Объединено 5 стр. → together.pdf"));
    QVERIFY(m_opened.isEmpty()); // the check box was left unchecked
}

void PageToolsDialogTest::mergeTakesWorkbooksThroughThePreview_data()
{
    QTest::addColumn<bool>("accept");
    QTest::newRow("accepted") << true;
    QTest::newRow("preview closed") << false;
}

// With no converter a workbook in the list is previewed before the merge
// runs; its three pages land between the PDFs around it. Closing the
// preview writes nothing and leaves the dialog open.
void PageToolsDialogTest::mergeTakesWorkbooksThroughThePreview()
{
    QFETCH(bool, accept);
    // Points the converter at a path that does not exist, which forces the preview route even on a
    // machine with an office suite. The guard clears the variable even when a failed check returns
    // early.
    qputenv("QORL_LIBREOFFICE", "/nonexistent/soffice");
    const auto converterBack = qScopeGuard([] { qunsetenv("QORL_LIBREOFFICE"); });
    const QString books = m_dir.filePath("books");
    // Both data rows share the directory, so the script runs for the first and the second finds
    // the workbook already there.
    if (!QFileInfo::exists(books + "/long.xlsx")) {
        QVERIFY(QDir().mkpath(books));
        QCOMPARE(QProcess::execute("python3",
                     {qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/import/make_workbooks.py", books}),
            0);
    }
    const QString three = m_dir.filePath("before.pdf");
    writePdf(three, 3);
    const QString two = m_dir.filePath("after.pdf");
    writePdf(two, 2);
    const QString name = accept ? "with-sheets" : "no-sheets";
    m_prompts.shown.clear();
    m_prompts.dialogsRun.clear();
    m_prompts.dialogResult = accept ? QDialog::Accepted : QDialog::Rejected;
    m_prompts.saveAnswer = m_dir.filePath(name);
    m_status.clear();

    // The dialog deletes itself once a merge succeeds.
    const QPointer<PageToolsDialog> tools = dialog(nullptr, {three, books + "/long.xlsx", two});
    // Reads the pointer when the test ends: null if the dialog has deleted itself, which makes the
    // delete do nothing, otherwise the dialog still open after a closed preview or a failed check.
    const auto cleanUp = qScopeGuard([&tools] { delete tools.data(); });
    QSignalSpy finished(tools.data(), &QDialog::finished);
    QSignalSpy ended(tools.data(), &PageToolsDialog::mergeEnded);
    tools->apply();
    QCOMPARE(m_prompts.dialogsRun, QStringList{QStringLiteral("Импорт Excel: long.xlsx")});
    const QString out = m_dir.filePath(name + ".pdf");
    if (!accept) {
        // No end signal either: closing the preview stops the work before a merge has begun.
        QCOMPARE(ended.size(), 0);
        QCOMPARE(finished.size(), 0);
        QVERIFY(!QFile::exists(out));
        QVERIFY(m_prompts.shown.isEmpty());
        return;
    }
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 30000);
    QVERIFY2(m_prompts.shown.isEmpty(), qPrintable(m_prompts.shown.join('\n')));
    QCOMPARE(qpdfPages(out), 8);
    QCOMPARE(testsupport::run("qpdf", {"--check", out}).exitCode, 0);
    QCOMPARE(m_status, QStringLiteral("Объединено 8 стр. → %1.pdf").arg(name));
    // The sheets sit between the two PDFs, on A4 at 150 ppi.
    QStringList sheetPages;
    const QStringList lines
        = QString::fromUtf8(testsupport::run("pdfimages", {"-list", out}).out).split('\n', Qt::SkipEmptyParts);
    // The first two lines of the listing are headings. Of the columns, 0 is the page, 3 and 4 the
    // width and height in pixels, and 12 the horizontal ppi. A4 of 595 × 842 points at 150 ppi
    // gives 1239 × 1754 once fractions are dropped. The PDFs around the sheets are blank and add
    // no pictures, and the first has three pages, so the sheets must be 4 to 6.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(' ');
        if (f.size() > 13 && f[3] == "1239" && f[4] == "1754" && f[12] == "150")
            sheetPages << f[0];
    }
    QCOMPARE(sheetPages, QStringList({"4", "5", "6"}));
}

void PageToolsDialogTest::choosersOfferEveryImportableKind()
{
    // The merge converts office, text and picture files as the import does,
    // so both choosers offer what the import offers.
    const QString letter = m_dir.filePath("letter.docx");
    const QString picture = m_dir.filePath("picture.png");
    // Empty files are enough, as `apply()` is not called and nothing gets converted.
    for (const QString &path : {letter, picture}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
    }
    PdfDocument document;
    QVERIFY(document.open(m_ten));
    m_prompts.openFilters.clear();
    m_prompts.openAnswers = {letter, picture};
    PageToolsDialog *tools = dialog(&document);
    // Finds a button by its visible text. The cast on the last return gives the lambda one return
    // type; a bare `nullptr` would not compile beside the pointer returned above.
    const auto button = [tools](const QString &text) {
        for (QPushButton *candidate : tools->findChildren<QPushButton *>())
            if (candidate->text() == text)
                return candidate;
        return static_cast<QPushButton *>(nullptr);
    };
    QVERIFY(button("Обзор...") && button("Добавить PDF"));
    button("Обзор...")->click();
    QCOMPARE(tools->insertPathEdit()->text(), letter);
    button("Добавить PDF")->click();
    // Two equal entries: each chooser asked once, with the import's own filter.
    QCOMPARE(m_prompts.openFilters, QStringList(2, PageImport::fileFilter()));
    QVERIFY(PageImport::fileFilter().contains("*.docx") && PageImport::fileFilter().contains("*.md"));
    // After the open document: the office file and the picture, in order.
    QCOMPARE(tools->mergeList()->count(), 3);
    QCOMPARE(tools->mergeList()->item(1)->data(Qt::UserRole).toString(), letter);
    QCOMPARE(tools->mergeList()->item(2)->data(Qt::UserRole).toString(), picture);
    delete tools;
}

QTEST_MAIN(PageToolsDialogTest)
#include "tst_pagetoolsdialog.moc"
