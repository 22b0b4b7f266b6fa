// Page lists, extraction (with deletion and one file per page) and the
// merge, judged with qpdf and pdftotext.

#include "import/pagetools.h"
#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QPdfWriter>
#include <QtTest>

using namespace PageTools;

namespace {

// A PDF whose page n carries the word PAGEnn.
void writeNumberedPdf(const QString &path, int pages, int first = 1)
{
    QPdfWriter writer(path);
    // At 72 dots per inch a painter unit is one point, so the word lands at the same place on each
    // page.
    writer.setResolution(72);
    // Declared after the writer and so destroyed before it, which ends the painting and completes
    // the file by the time the function returns.
    QPainter painter(&writer);
    for (int i = 0; i < pages; ++i) {
        // The writer opens with a page ready; calling newPage() for i = 0 would leave a blank one
        // in front.
        if (i > 0)
            writer.newPage();
        painter.setFont(QFont(QStringLiteral("DejaVu Sans"), 24));
        // With first = 21 and i = 2 this draws PAGE23. Two digits keep the words equally long.
        painter.drawText(72, 144, QStringLiteral("PAGE%1").arg(first + i, 2, 10, QLatin1Char('0')));
    }
}

int qpdfPages(const QString &path)
{
    // Output that is no number gives 0, so a failed run does not match an expected page count.
    return testsupport::run("qpdf", {"--show-npages", path}).out.trimmed().toInt();
}

// The PAGEnn words of a PDF in page order.
QStringList pageWords(const QString &path)
{
    QStringList words;
    // The pattern also splits at the form feeds that pdftotext puts between pages. PAGE07 becomes
    // "07", and other words are passed over.
    for (const QString &word : testsupport::pdftotext(path).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        if (word.startsWith("PAGE"))
            words << word.mid(4);
    return words;
}

} // namespace

class PageToolsTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Shared by several tests as input. They change the opened document and save under other
        // names, so this file must keep its ten pages.
        m_ten = m_dir.filePath("ten.pdf");
        writeNumberedPdf(m_ten, 10);
    }
    void pageList_data();
    void pageList();
    void extraction_data();
    void extraction();
    void everyPageWithDeleteIsRefused();
    void merge();
    void mergeCancelledWritesNothing();
    void proposedName();

private:
    QTemporaryDir m_dir;
    QString m_ten;
};

void PageToolsTest::pageList_data()
{
    // The text counts pages from 1 and the result from 0, here for a document of ten pages.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QList<int>>("pages");
    QTest::newRow("list and range") << "1, 3-5, 7" << QList<int>{0, 2, 3, 4, 6};
    // A falling range gives nothing: it is neither reversed nor an error.
    QTest::newRow("falling range") << "5-3" << QList<int>{};
    QTest::newRow("open start") << "-2" << QList<int>{0, 1};
    // The end is cut to the last page, 10, which is index 9.
    QTest::newRow("past the end") << "8-20" << QList<int>{7, 8, 9};
    // Repeats are kept, since an extract may hold a page twice. Code that deletes by this list has
    // to cope with them.
    QTest::newRow("twice") << "2,2" << QList<int>{1, 1};
    // Zero, 11, the word and the blank item are dropped without a message, and the valid 3 still
    // counts.
    QTest::newRow("out of range and words") << "0, 11, x, ,3" << QList<int>{2};
    // The first two numbers make the range 2-4; the rest of the item is ignored.
    QTest::newRow("double dash") << "2-4-9" << QList<int>{1, 2, 3};
}

void PageToolsTest::pageList()
{
    QFETCH(QString, text);
    QFETCH(QList<int>, pages);
    QCOMPARE(parsePageList(text, 10), pages);
}

void PageToolsTest::extraction_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("remove");
    QTest::addColumn<QStringList>("written");  // PAGEnn words of the extract
    QTest::addColumn<QStringList>("remaining"); // of the document afterwards
    const QStringList all = {"01", "02", "03", "04", "05", "06", "07", "08", "09", "10"};
    QTest::newRow("order kept") << "1, 3-5, 7" << false << QStringList{"01", "03", "04", "05", "07"} << all;
    // The extract holds page 2 twice, but one page leaves the document. Deleting index 1 a second
    // time would also take page 03.
    QTest::newRow("twice, deleted once") << "2,2" << true << QStringList{"02", "02"}
                                         << QStringList{"01", "03", "04", "05", "06", "07", "08", "09", "10"};
    // The extract follows the order of the list, not of the document.
    QTest::newRow("range deleted") << "9-10, 1" << true << QStringList{"09", "10", "01"}
                                   << QStringList{"02", "03", "04", "05", "06", "07", "08"};
}

void PageToolsTest::extraction()
{
    QFETCH(QString, text);
    QFETCH(bool, remove);
    QFETCH(QStringList, written);
    QFETCH(QStringList, remaining);
    PdfDocument document;
    QVERIFY(document.open(m_ten));
    const QList<int> pages = parsePageList(text, document.pageCount());
    // The row's name goes into the file name, so rows do not read each other's output.
    const QString out = m_dir.filePath(QStringLiteral("extract %1.pdf").arg(QTest::currentDataTag()));
    QString error;
    QVERIFY2(extractPages(document, pages, out, false, error), qPrintable(error));
    QCOMPARE(qpdfPages(out), int(written.size()));
    QCOMPARE(pageWords(out), written);
    // One file per distinct page, named after the chosen file.
    QVERIFY2(extractPages(document, pages, m_dir.filePath("each.pdf"), true, error), qPrintable(error));
    // The number is the page's position in the source, counted from 1 and padded to three digits.
    // For "9-10, 1" the first index is 8, which gives each_009.pdf.
    const QString firstPage = m_dir.filePath(QStringLiteral("each_%1.pdf").arg(pages.first() + 1, 3, 10, QLatin1Char('0')));
    QCOMPARE(qpdfPages(firstPage), 1);
    if (remove) {
        QVERIFY(!deletesEveryPage(pages, document.pageCount()));
        // Comes after both extractions, because the indices refer to the document before anything
        // is removed.
        QVERIFY(deletePages(document, pages));
        const QString after = m_dir.filePath(QStringLiteral("after %1.pdf").arg(QTest::currentDataTag()));
        QVERIFY(document.saveAs(after));
        QCOMPARE(pageWords(after), remaining);
    }

}

void PageToolsTest::everyPageWithDeleteIsRefused()
{
    QVERIFY(deletesEveryPage(parsePageList("1-10", 10), 10));
    // 10-1 is a falling range and adds nothing, but the other two ranges together cover all ten
    // pages.
    QVERIFY(deletesEveryPage(parsePageList("10-1, 1-5, 6-10", 10), 10));
    // Ten entries but nine distinct pages: the check must compare distinct pages and not the
    // length of the list.
    QVERIFY(!deletesEveryPage(parsePageList("1-9, 9", 10), 10));

    // A failed write names the file in our own words.
    PdfDocument document;
    QVERIFY(document.open(m_ten));
    QString error;
    // The parent folder does not exist, so writing must fail. The message is compared by its
    // beginning, leaving room for a reason after the path.
    const QString target = m_dir.filePath("no such folder/out.pdf");
    QVERIFY(!extractPages(document, {0}, target, false, error));
    QVERIFY2(error.startsWith(QStringLiteral("Не удалось сохранить извлечённые страницы: ") + target), qPrintable(error));
}

void PageToolsTest::merge()
{
    const QString three = m_dir.filePath("three.pdf");
    // Numbering from 21 here and from 31 below shows which file each merged page came from.
    writeNumberedPdf(three, 3, 21);
    const QString second = m_dir.filePath("two.pdf");
    writeNumberedPdf(second, 2, 31);
    const QString broken = m_dir.filePath("broken.pdf");
    QFile f(broken);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The header makes it look like a PDF, but no objects follow, so the fault appears when it is
    // opened. Closing the file writes the bytes out before the merge reads it.
    f.write("%PDF-1.4\nnot really\n");
    f.close();
    const QString out = m_dir.filePath("merged.pdf");
    QList<int> seen;
    const MergeOutcome outcome = mergeFiles({three, broken, second}, out, convertForMerge, nullptr,
        [&](int done, int) { seen << done; });
    // One broken file does not fail the merge: it is listed in failures under its name, and the
    // others give 3 + 2 = 5 pages.
    QCOMPARE(outcome.error, QString());
    QCOMPARE(outcome.pages, 5);
    QCOMPARE(outcome.failures.size(), 1);
    QVERIFY(outcome.failures.first().startsWith("broken.pdf: "));
    // Progress starts at 0 and advances after each file, the broken one included, so it still
    // reaches the total of 3.
    QCOMPARE(seen, (QList<int>{0, 1, 2, 3}));
    QCOMPARE(testsupport::run("qpdf", {"--check", out}).exitCode, 0);
    QCOMPARE(pageWords(out), (QStringList{"21", "22", "23", "31", "32"}));
}

void PageToolsTest::mergeCancelledWritesNothing()
{
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const QString out = m_dir.filePath("cancelled.pdf");
    int calls = 0;
    // Raises the flag while the second of three files is being converted, so one file is already
    // done. The merge must then stop without writing what it has.
    const Converter raiseOnSecond = [&](const QString &path, const std::shared_ptr<std::atomic<bool>> &flag) {
        if (++calls == 2)
            flag->store(true);
        return convertForMerge(path, flag);
    };
    const MergeOutcome outcome = mergeFiles({m_ten, m_ten, m_ten}, out, raiseOnSecond, cancel);
    QVERIFY(outcome.cancelled);
    QVERIFY(!QFileInfo::exists(out));
}

void PageToolsTest::proposedName()
{
    const QString first = m_dir.filePath("report.pdf");
    const QString proposed = proposedMergePath(first);
    QCOMPARE(QFileInfo(proposed).absolutePath(), m_dir.path());
    QVERIFY2(proposed.endsWith("report_merged.pdf"), qPrintable(proposed));
    // An empty file is enough to occupy the name; the next proposal must avoid it. Either number
    // is accepted, so the test does not fix where counting starts.
    QFile taken(proposed);
    QVERIFY(taken.open(QIODevice::WriteOnly));
    taken.close();
    QVERIFY2(proposedMergePath(first).endsWith("report_merged (1).pdf")
            || proposedMergePath(first).endsWith("report_merged (2).pdf"),
        qPrintable(proposedMergePath(first)));
    // Without a first file there is no folder or name to build on, so the home folder and a fixed
    // name are used.
    QCOMPARE(proposedMergePath(QString()), QDir::home().filePath("merged.pdf"));
}

// Drawing text with QFont needs a GUI application, which the guiless main would not provide.
QTEST_MAIN(PageToolsTest)
#include "tst_pagetools.moc"
