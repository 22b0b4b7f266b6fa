// Search over a document through the "Поиск и замена" window: the results
// table against pdftotext's count, stepping from the current page with
// wrap-around, a new list for changed options, showing hits without
// searching again, stopping a search, and the replace notice.

#include "tests/support/scriptedprompts.h"
#include "tests/view/viewtestutil.h"
#include "view/searchdialog.h"
#include "view/searchhits.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTableView>
#include <QtWidgets>

using viewtest::openFixture;
using viewtest::prepare;

namespace {

// "lorem" on each page of input-lorem50.pdf (one of them capitalised on
// pages with two or more), as the fixture writes it.
int loremOnPage(int page)
{
    return page % 5 == 4 ? 0 : 1 + page % 3;
}

int loremTotal()
{
    int n = 0;
    for (int page = 0; page < 50; ++page)
        n += loremOnPage(page);
    return n;
}

// Whether long documents are searched by page-search helper
// processes (two for the fifty pages) or page by page in this process.
void searchWithChildren(bool on)
{
    qApp->setProperty("qorlSearchWorkerProgram",
        on ? QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-pagesearch")) : QVariant());
}

struct Setup {
    std::shared_ptr<PdfDocument> doc = openFixture(QStringLiteral("input-lorem50.pdf"));
    PdfView view;
    SearchHits hits { &view };
    ScriptedPrompts prompts;
    QString status;
    SearchDialog *dialog = nullptr;

    Setup()
    {
        prepare(view, QSize(800, 700));
        view.setDocument(doc.get());
        QObject::connect(&hits, &SearchHits::statusChanged, &view,
            [this](const QString &text) { status = text; });
        dialog = new SearchDialog(
            &hits, [this]() -> Prompts & { return prompts; }, &view);
    }
    ~Setup() { delete dialog; }

    bool settled()
    {
        return QTest::qWaitFor([this] { return !hits.isSearching(); }, 30000);
    }
};

} // namespace

class TestSearch : public QObject
{
    Q_OBJECT
private slots:
    void cleanup() { searchWithChildren(false); }

    void tableCountsEveryHit()
    {
        Setup s;
        QVERIFY(s.doc);
        s.dialog->findCombo->setEditText(QStringLiteral("lorem"));
        s.dialog->countButton->click();
        QVERIFY(s.settled());
        const QAbstractItemModel *table = s.dialog->resultsTable->model();
        QCOMPARE(table->rowCount(), loremTotal());
        QCOMPARE(table->columnCount(), 4);
        if (!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty()) {
            const QString text = testsupport::pdftotext(testsupport::fixture("input-lorem50.pdf"));
            QCOMPARE(
                table->rowCount(), int(text.count(QStringLiteral("lorem"), Qt::CaseInsensitive)));
        }
        // Counting does not move the view; rows run page by page.
        QCOMPARE(s.view.currentPage, 0);
        QCOMPARE(s.view.searchHighlightPage(), -1);
        QCOMPARE(s.status, QStringLiteral("Найдено вхождений «lorem»: %1").arg(loremTotal()));
        QCOMPARE(s.dialog->resultsLabel->text(),
            QStringLiteral("Найдено совпадений: %1").arg(loremTotal()));
        const auto cell = [table](int row, int column, int role = Qt::DisplayRole) {
            return table->index(row, column).data(role);
        };
        QCOMPARE(table->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Страница"));
        // Page 3 (index 2) holds three hits: rows 4 to 6 (after 1 + 2).
        QCOMPARE(cell(3, 0).toString(), QStringLiteral("4"));
        QCOMPARE(cell(3, 1).toString(), QStringLiteral("3"));
        QCOMPARE(cell(3, 2).toString(), QStringLiteral("1"));
        QCOMPARE(cell(5, 2).toString(), QStringLiteral("3"));
        QCOMPARE(cell(5, 3).toString(), QStringLiteral("lorem"));
        QCOMPARE(cell(5, 0, Qt::UserRole).toInt(), 5);
        QCOMPARE(cell(5, 3, Qt::UserRole).toInt(), 5);
        QVERIFY(!(table->flags(table->index(5, 1)) & Qt::ItemIsEditable));

        // A row shows its hit, without searching again.
        emit s.dialog->resultsTable->clicked(table->index(5, 0));
        QVERIFY(!s.hits.isSearching());
        QCOMPARE(s.view.currentPage, 2);
        QCOMPARE(s.view.searchHighlightPage(), 2);
        QCOMPARE(int(s.view.searchHighlightRects().size()), 3);
        QCOMPARE(s.view.currentSearchHighlight(), 2);
        QCOMPARE(s.status, QStringLiteral("«lorem» — стр. 3 (3/3), всего %1").arg(loremTotal()));
    }

    void stepsFromTheCurrentPageAndWraps_data()
    {
        QTest::addColumn<bool>("children");
        QTest::newRow("in this process") << false;
        QTest::newRow("in children") << true;
    }

    void stepsFromTheCurrentPageAndWraps()
    {
        QFETCH(bool, children);
        searchWithChildren(children);
        Setup s;
        s.view.setCurrentPage(9); // page 10 holds no hit
        s.dialog->findCombo->setEditText(QStringLiteral("lorem"));
        s.dialog->findNextButton->click();
        // The step returns at once and shows its hit while pages are searched.
        QVERIFY(s.hits.isSearching() || s.view.currentPage == 10);
        QVERIFY(s.settled());
        QCOMPARE(s.view.currentPage, 10);
        QCOMPARE(s.view.currentSearchHighlight(), 0);
        const int first = s.hits.searchIndex;
        QCOMPARE(s.hits.searchResults[first].page, 10);
        QCOMPARE(s.status,
            QStringLiteral("«lorem» — стр. 11 (1/%1), всего %2")
                .arg(loremOnPage(10))
                .arg(loremTotal()));
        QCOMPARE(s.dialog->findCombo->count(), 1);

        // Stepping a finished list searches nothing and wraps at the end.
        const int total = int(s.hits.searchResults.size());
        for (int i = first + 1; i < total; ++i) {
            s.dialog->findNextButton->click();
            QVERIFY(!s.hits.isSearching());
            QCOMPARE(s.hits.searchIndex, i);
        }
        s.dialog->findNextButton->click();
        QCOMPARE(s.hits.searchIndex, 0);
        QCOMPARE(s.view.currentPage, 0);
        // Backward from the first hit goes to the last.
        s.dialog->backwardBox->setChecked(true);
        s.dialog->findNextButton->click();
        QCOMPARE(s.hits.searchIndex, total - 1);
        QCOMPARE(s.view.currentPage, 48);
    }

    void backwardFirstStepAndNewOptions_data() { stepsFromTheCurrentPageAndWraps_data(); }

    void backwardFirstStepAndNewOptions()
    {
        QFETCH(bool, children);
        searchWithChildren(children);
        Setup s;
        s.view.setCurrentPage(9);
        s.hits.onFindNext(QStringLiteral("lorem"), false, false, false, true);
        QVERIFY(s.settled());
        // Backward: the last hit on or before page 10 (page 9 holds three).
        QCOMPARE(s.view.currentPage, 8);
        QCOMPARE(s.view.currentSearchHighlight(), 2);
        QCOMPARE(s.hits.searchResults[s.hits.searchIndex].page, 8);

        // Only the case option changes: a new list.
        s.hits.onFindNext(QStringLiteral("lorem"), true, false, false, false);
        QVERIFY(s.settled());
        int capitalised = 0;
        for (int page = 0; page < 50; ++page)
            capitalised += loremOnPage(page) >= 2 ? 1 : 0;
        QCOMPARE(int(s.hits.searchResults.size()), loremTotal() - capitalised);

        s.hits.onFindNext(QStringLiteral("nowhere-to-be-found"), false, false, false, false);
        QVERIFY(s.settled());
        QCOMPARE(s.status, QStringLiteral("«nowhere-to-be-found» — не найдено"));
        QVERIFY(s.hits.searchResults.isEmpty());
        QCOMPARE(s.view.searchHighlightPage(), -1);
    }

    // Stepping through a new query empties the table of the last one at
    // once; the step's outcome, "not found" too, shows in the window.
    void aNewQueryReplacesTheTableAndSaysWhatItFound()
    {
        Setup s;
        s.dialog->findCombo->setEditText(QStringLiteral("lorem"));
        s.dialog->countButton->click();
        QVERIFY(s.settled());
        QAbstractItemModel *table = s.dialog->resultsTable->model();
        QCOMPARE(table->rowCount(), loremTotal());

        // The same query keeps its table while it is stepped through.
        s.dialog->findNextButton->click();
        QCOMPARE(table->rowCount(), loremTotal());
        QCOMPARE(s.dialog->resultsLabel->text(),
            QStringLiteral("«lorem» — стр. 1 (1/1), всего %1").arg(loremTotal()));

        s.dialog->findCombo->setEditText(QStringLiteral("nowhere-to-be-found"));
        s.dialog->findNextButton->click();
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(s.settled());
        QCOMPARE(table->rowCount(), 0);
        QCOMPARE(
            s.dialog->resultsLabel->text(), QStringLiteral("«nowhere-to-be-found» — не найдено"));

        s.dialog->findCombo->setEditText(QStringLiteral("lorem"));
        s.dialog->countButton->click();
        QVERIFY(s.settled());
        s.dialog->findCombo->setEditText(QStringLiteral("dolor"));
        s.dialog->findNextButton->click();
        QCOMPARE(table->rowCount(), 0);
        QVERIFY(s.settled());
        QVERIFY2(s.dialog->resultsLabel->text().startsWith(QStringLiteral("«dolor» — стр. 1 (1/")),
            qPrintable(s.dialog->resultsLabel->text()));
    }

    void regexSearch()
    {
        Setup s;
        s.dialog->findCombo->setEditText(QStringLiteral("lo+rem\\b"));
        s.dialog->regexMode->setChecked(true);
        s.dialog->findAllButton->click();
        QVERIFY(s.settled());
        QCOMPARE(s.dialog->resultsTable->model()->rowCount(), loremTotal());
        // "Найти все" shows the first hit of the document.
        QCOMPARE(s.hits.searchIndex, 0);
        QCOMPARE(s.view.currentPage, 0);
        QCOMPARE(s.dialog->resultsTable->selectionModel()->selectedRows().size(), 1);
    }

    void searchCanBeStopped()
    {
        Setup s;
        QSignalSpy finished(&s.hits, &SearchHits::searchFinished);
        s.hits.onFindNext(QStringLiteral("lorem"), false, false, false, false);
        QVERIFY(s.hits.isSearching());
        s.dialog->stopButton->click();
        QVERIFY(!s.hits.isSearching());
        QCOMPARE(finished.count(), 1);
        QVERIFY(s.hits.searchResults.isEmpty());
        QCOMPARE(s.status, QStringLiteral("Поиск остановлен"));
        // The stopped walk delivers nothing later.
        QTest::qWait(200);
        QVERIFY(s.hits.searchResults.isEmpty());

        // A window closed while its table is being filled is left alone.
        s.dialog->findCombo->setEditText(QStringLiteral("lorem"));
        s.dialog->countButton->click();
        delete s.dialog;
        s.dialog = nullptr;
        QVERIFY(s.settled());
        QCOMPARE(int(s.hits.searchResults.size()), loremTotal());
    }

    void replaceIsRefusedWithANotice()
    {
        Setup s;
        s.dialog->replaceFindCombo->setEditText(QStringLiteral("lorem"));
        s.dialog->replaceWithCombo->setEditText(QStringLiteral("ipsum"));
        s.dialog->replaceAllButton->click();
        QCOMPARE(int(s.prompts.asked.size()), 1);
        QCOMPARE(s.prompts.asked[0].title, QStringLiteral("Замена"));
        QVERIFY(s.prompts.asked[0].text.startsWith(
            QStringLiteral("Замена «lorem» → «ipsum» в PDF-потоке не поддерживается.")));
        QVERIFY(!s.dialog->replaceInAllButton->isEnabled());
        QVERIFY(!s.dialog->findInAllButton->isEnabled());
    }

    void transparencySlider()
    {
        Setup s;
        s.dialog->opacitySlider->setValue(40);
        QCOMPARE(s.dialog->windowOpacity(), 0.6);
        QCOMPARE(s.dialog->opacityLabel->text(), QStringLiteral("40%"));
    }
};

QTEST_MAIN(TestSearch)
#include "tst_search.moc"
