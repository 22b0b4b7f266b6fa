// The signature row of the real window, with the real inspection worker:
// where it sits, what it says for a signed and an unsigned tab, and how an
// edit and a save change it.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/savingpart.h"
#include "mainwindow/parts/signaturestatuspart.h"
#include "signing/signaturestatuswidget.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"

#include <QtTest>
#include <QtWidgets>

namespace {

const QString kChecking = QStringLiteral("Проверка подписи...");
const QString kConfirmed = QStringLiteral("Файл подписан: целостность подтверждена");
const QString kNotFound = QStringLiteral("Подпись не найдена");
const QString kEdited = QStringLiteral("Есть правки: подпись только файла на диске");

} // namespace

class TestSignatureRow : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
        // The program itself is the worker, as the start-up sets it.
        qApp->setProperty("qorlSignatureWorkerProgram",
            qEnvironmentVariable("QORL_BIN_DIR") + QStringLiteral("/qorl-worker"));
        QProcess made;
        made.start(QStringLiteral("python3"),
            { qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/signing/signedfiles.py"),
                m_dir.path() });
        QVERIFY(made.waitForFinished(60000));
        QCOMPARE(made.exitCode(), 0);
    }

    void init() { QSettings().clear(); }

    // The row sits right under the tab bar, follows the current tab, turns
    // to the edited caption at once on a block edit without starting a
    // check, and after saving speaks of the file on disk again.
    void rowFollowsTabsEditsAndSaves()
    {
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(windowtest::showActive(window));
        SignatureStatusWidget *button = window.signatureStatus()->button();
        QVERIFY(button);
        QVERIFY(!button->isVisible());

        const QString plain = m_dir.filePath(QStringLiteral("plain.pdf"));
        const QString signedCopy = m_dir.filePath(QStringLiteral("signed.pdf"));
        QVERIFY(QFile::copy(m_dir.filePath(QStringLiteral("once.pdf")), signedCopy));

        QVERIFY(window.openFile(signedCopy));
        QVERIFY(button->isVisible());
        QCOMPARE(button->text(), kChecking);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), kConfirmed, 20000);

        // Under the tab bar, in the same column, with nothing between them.
        QWidget *row = button->parentWidget();
        QVERIFY(window.documentTabs->isVisible());
        QCOMPARE(row->parentWidget(), window.documentTabs->parentWidget());
        QCOMPARE(row->y(), window.documentTabs->geometry().bottom() + 1);
        QVERIFY(window.view->y() >= row->geometry().bottom() + 1);
        // Right-aligned.
        QVERIFY(button->geometry().right() >= row->width() - 20);
        QVERIFY(button->geometry().left() > row->width() / 2);

        // Another tab: its own file's state.
        QVERIFY(window.openFile(plain));
        QCOMPARE(button->path(), plain);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), kNotFound, 20000);
        window.documentTabs->setCurrentIndex(0);
        QCOMPARE(button->path(), signedCopy);
        QTRY_COMPARE_WITH_TIMEOUT(button->text(), kConfirmed, 20000);

        // A block edit: the caption turns at once and no check starts for it.
        QTest::keyClick(&window, Qt::Key_F2);
        QVERIFY(window.loadNativeTextLayerForPage(0, true));
        QVERIFY(!window.view->ocrBlocks.empty());
        QTRY_VERIFY_WITH_TIMEOUT(!button->isChecking(), 20000);
        const int started = button->workersStarted();
        window.view->selectOcrBlock(0, false);
        window.view->deleteSelectedOcrBlocks();
        QVERIFY(window.saving()->currentHasUnsavedChanges());
        QCOMPARE(button->text(), kEdited);
        QVERIFY(window.windowTitle().contains(QStringLiteral(" *")));
        QVERIFY(!button->isChecking());
        QCOMPARE(button->workersStarted(), started);

        // Saved: the caption speaks of the rewritten file on disk, whose
        // signature dictionary now names bytes the file no longer holds.
        const int beforeSave = button->workersStarted();
        QVERIFY(window.saving()->saveCurrentDocument());
        QVERIFY(!window.saving()->currentHasUnsavedChanges());
        // The check is asked for at once, not at the next poll.
        QTRY_VERIFY_WITH_TIMEOUT(button->workersStarted() > beforeSave, 1000);
        QTRY_COMPARE_WITH_TIMEOUT(
            button->text(), QStringLiteral("Подпись найдена, не проверена"), 20000);
        // pdfsig agrees that the signature no longer holds.
        const testsupport::ToolResult judge = testsupport::run("pdfsig", { signedCopy });
        QVERIFY(!judge.out.contains("Signature is Valid"));
    }
};

QTEST_MAIN(TestSignatureRow)
#include "tst_signaturerow.moc"
