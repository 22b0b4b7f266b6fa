// The window's side of search: the Find command opens a new search window
// each time, a step writes its outcome on the status line, and another
// document forgets the hit list.

#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"
#include "view/searchdialog.h"
#include "view/searchhits.h"

#include <QtTest>
#include <QtWidgets>

class TestSearchWindow : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void findCommandAndStatus()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(
            !windowtest::showWithCopy(window, m_dir, "input-lorem50.pdf", "lorem.pdf").isEmpty());
        const QString other = testsupport::copyFixture("ten-pages.pdf", m_dir.filePath("ten.pdf"));

        QCOMPARE(window.searchAction->objectName(), QStringLiteral("search"));
        QCOMPARE(window.searchAction->shortcut(), QKeySequence(QKeySequence::Find));
        window.searchAction->trigger();
        window.searchAction->trigger();
        const QList<SearchDialog *> dialogs = window.findChildren<SearchDialog *>();
        QCOMPARE(dialogs.size(), 2);
        SearchDialog *dialog = dialogs.first();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Поиск и замена"));
        QVERIFY(dialog->isVisible());

        dialog->findCombo->setEditText(QStringLiteral("lorem"));
        dialog->findNextButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.search->isSearching(), 30000);
        QVERIFY(window.statusLabel->text().startsWith(
            QStringLiteral("«lorem» — стр. 1 (1/1), всего ")));
        QCOMPARE(window.search->lastSearchQuery, QStringLiteral("lorem"));

        // A new window offers the last query.
        window.showSearchDialog();
        SearchDialog *third = window.findChildren<SearchDialog *>().last();
        QCOMPARE(third->findCombo->currentText(), QStringLiteral("lorem"));

        // Closing the windows keeps the list; another document forgets it.
        for (SearchDialog *d : window.findChildren<SearchDialog *>())
            d->close();
        QTRY_COMPARE(window.findChildren<SearchDialog *>().size(), 0);
        QVERIFY(!window.search->searchResults.isEmpty());
        QVERIFY(window.openFile(other));
        QVERIFY(window.search->searchResults.isEmpty());
        QCOMPARE(window.search->searchIndex, -1);
        QCOMPARE(window.view->searchHighlightPage(), -1);
    }
};

QTEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
