// The window's side of search: the Find command opens a new search window
// each time, a step writes its outcome on the status line, and another
// document forgets the hit list.

#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/searchpart.h"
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

        QCOMPARE(window.commands().command("search")->objectName(), QStringLiteral("search"));
        // The standard Find key is one window shortcut, and it runs the command.
        QShortcut *findKey = nullptr;
        for (QShortcut *shortcut : window.findChildren<QShortcut *>()) {
            if (shortcut->keys().contains(QKeySequence(QKeySequence::Find))) {
                QVERIFY(!findKey);
                findKey = shortcut;
            }
        }
        QVERIFY(findKey);
        emit findKey->activated();
        window.commands().command("search")->trigger();
        const QList<SearchDialog *> dialogs = window.findChildren<SearchDialog *>();
        QCOMPARE(dialogs.size(), 2);
        SearchDialog *dialog = dialogs.first();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("Поиск и замена"));
        QVERIFY(dialog->isVisible());

        dialog->findCombo->setEditText(QStringLiteral("lorem"));
        dialog->findNextButton->click();
        QTRY_VERIFY_WITH_TIMEOUT(!window.searchPart()->hits()->isSearching(), 30000);
        QVERIFY(window.chrome().statusLabel->text().startsWith(
            QStringLiteral("«lorem» — стр. 1 (1/1), всего ")));
        QCOMPARE(window.searchPart()->hits()->lastSearchQuery, QStringLiteral("lorem"));

        // A new window offers the last query.
        window.searchPart()->showSearchDialog();
        SearchDialog *third = window.findChildren<SearchDialog *>().last();
        QCOMPARE(third->findCombo->currentText(), QStringLiteral("lorem"));

        // Closing the windows keeps the list; another document forgets it.
        for (SearchDialog *d : window.findChildren<SearchDialog *>())
            d->close();
        QTRY_COMPARE(window.findChildren<SearchDialog *>().size(), 0);
        QVERIFY(!window.searchPart()->hits()->searchResults.isEmpty());
        QVERIFY(window.openFile(other));
        QVERIFY(window.searchPart()->hits()->searchResults.isEmpty());
        QCOMPARE(window.searchPart()->hits()->searchIndex, -1);
        QCOMPARE(window.view->searchHighlightPage(), -1);
    }
};

QTEST_MAIN(TestSearchWindow)
#include "tst_searchwindow.moc"
