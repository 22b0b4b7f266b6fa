// The languages a recognition really starts with: a blank setting becomes
// the default, and the document dialog names what runs and says why.

#include "ocr/ocrlanguages.h"
#include "ocr/workflow/ocrprogressdialog.h"
#include "tests/support/testsupport.h"

#include <QLabel>
#include <QListWidget>
#include <QSettings>
#include <QtTest>

class TestOcrLanguages : public QObject
{
    Q_OBJECT

private slots:
    // QSettings without arguments takes its place from these two names, so they must be set before
    // the first test runs; they keep the test's values apart from the application's own settings.
    void initTestCase()
    {
        QCoreApplication::setOrganizationName(QStringLiteral("qorl-test"));
        QCoreApplication::setApplicationName(QStringLiteral("tst_ocrlanguages"));
    }

    void effective_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("used");
        QTest::addColumn<bool>("fellBack");
        QTest::newRow("empty") << QString() << "rus+eng" << true;
        QTest::newRow("blank") << " \t"
                               << "rus+eng" << true;
        QTest::newRow("joins only") << "+ +"
                                    << "rus+eng" << true;
        QTest::newRow("one") << "eng"
                             << "eng" << false;
        // Blanks are dropped and empty parts between joins are skipped, while the order of the
        // codes stays: eng, an empty part and rus give eng+rus.
        QTest::newRow("blanks around codes") << " eng + +rus "
                                             << "eng+rus" << false;
    }

    void effective()
    {
        QFETCH(QString, stored);
        QFETCH(QString, used);
        QFETCH(bool, fellBack);
        const OcrLanguages::Choice choice = OcrLanguages::effective(stored);
        QCOMPARE(choice.languages, used);
        QCOMPARE(choice.fellBack, fellBack);
    }

    // A key stored as an empty string falls back and says so, whereas a missing key leaves
    // fellBack false. The stored value is removed before the first check, because a failed
    // QCOMPARE returns at once and would leave it behind for later tests.
    void presentButEmptySettingFallsBack()
    {
        QSettings().setValue(QStringLiteral("ocr/languages"), QString());
        const OcrLanguages::Choice choice = OcrLanguages::fromSettings();
        QSettings().remove(QStringLiteral("ocr/languages"));
        QCOMPARE(choice.languages, QStringLiteral("rus+eng"));
        QVERIFY(choice.fellBack);
        QVERIFY(!OcrLanguages::fromSettings().fellBack);
    }

    void documentDialogSaysTheDefaultIsUsed_data()
    {
        QTest::addColumn<QString>("setting");
        QTest::addColumn<bool>("notice");
        QTest::newRow("blank") << "" << true;
        QTest::newRow("both") << "rus+eng" << false;
    }

    void documentDialogSaysTheDefaultIsUsed()
    {
        QFETCH(QString, setting);
        QFETCH(bool, notice);
        QWidget host;
        bool running = false;
        OcrProgressDialog::Subject subject;
        subject.loaded = true;
        subject.filePath = QStringLiteral("/tmp/scan.pdf");
        subject.pageCount = 3;
        subject.languages = setting;
        OcrProgressDialog dialog(&host, [&running] { return running; }, subject);
        QVERIFY(dialog.findChild<QLabel *>("DialogSubtitle")
                    ->text()
                    .endsWith(QStringLiteral("русский + английский")));
        // One comparison covers both rows: the first log line must be the notice for the blank
        // setting, and must be something else when the setting itself names both languages.
        QCOMPARE(dialog.logList()->item(0)->text() == OcrLanguages::fallbackNotice(), notice);
    }
};

QTEST_MAIN(TestOcrLanguages)
#include "tst_ocrlanguages.moc"
