// The main window's document surface: opening files as tabs (and finding the
// tab of a file already open), the title and tab captions, saving, and the
// file-manager verbs' notices in a window that is never shown.

#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "import/pagetoolsdialog.h"
#include <QListWidget>
#include "mainwindow/parts/savingpart.h"

#include "app/dialogkit.h"
#include "export/compressiondialog.h"
#include "pdf/pdfdocument.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// Serves both as the application display name and as the expected title: alone when no document is
// open, and after "a.pdf — " once one is.
const QString kApp = QStringLiteral("КОРЛ PDF Редактор");

} // namespace

// Each test builds its own MainWindow, so tabs do not carry over between tests. What they do share
// is the temporary folder, the properties set on qApp and the stored settings; a test that changes
// one of these affects those after it unless it is put back.
class TestMainWindow : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // The contents always come from text.pdf; the name only chooses the file's name in the
    // temporary folder, and the full path is returned.
    QString copyOf(const QString &name)
    {
        return testsupport::copyFixture(QStringLiteral("text.pdf"), m_dir.filePath(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // A default-constructed QSettings finds its store through the organization and application
        // names, so both are set before the first window or QSettings exists.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        QGuiApplication::setApplicationDisplayName(kApp);
        // The titles, status texts and notices below are compared with Russian literals, so the
        // language is fixed before a window is built.
        qApp->setProperty("uiLanguage", "ru");
    }

    // Qt Test runs this before each test function and each data row. Several tests leave dialog
    // mode on when they end, and without this reset the next test's window would start in that
    // mode.
    void init() { qApp->setProperty("qorlShellDialogMode", false); }

    void opensTabsAndNamesThemInTheTitle()
    {
        MainWindow window;
        QCOMPARE(window.windowTitle(), kApp);
        // A window with no tabs still has a document object, just not an open one, so
        // currentDocument can be dereferenced here.
        QVERIFY(window.currentDocument && !window.currentDocument->isOpen());
        // The window is not shown in this test, so isVisible() would be false in any case;
        // isVisibleTo() tells whether the tab bar would appear together with the window.
        QVERIFY(!window.documentTabs->isVisibleTo(&window));
        QVERIFY(!window.openFile(QString()));

        const QString a = copyOf("a.pdf");
        const QString b = copyOf("b.pdf");
        QVERIFY(window.openFile(a));
        QCOMPARE(window.windowTitle(), "a.pdf — " + kApp);
        QCOMPARE(
            window.chrome().statusLabel->text(), QStringLiteral("Открыт: a.pdf · текстовый слой готов"));
        QVERIFY(window.documentTabs->isVisibleTo(&window));
        QCOMPARE(window.documentTabs->tabToolTip(0), a);

        QVERIFY(window.openFile(b));
        QCOMPARE(window.openDocuments.size(), size_t(2));
        QCOMPARE(window.activeDocumentIndex, 1);
        QCOMPARE(window.windowTitle(), "b.pdf — " + kApp);

        // Another spelling of an open file, and a link to it, find its tab.
        const QString old = QDir::currentPath();
        // The bare name "a.pdf" means the open file only while its folder is the current one. The
        // old folder is put back straight after the call, so later relative paths keep their
        // meaning.
        QDir::setCurrent(m_dir.path());
        QVERIFY(window.openFile("a.pdf"));
        QDir::setCurrent(old);
        QCOMPARE(window.openDocuments.size(), size_t(2));
        QCOMPARE(window.activeDocumentIndex, 0);
        // Creates a link that leads to b.pdf. The lookup must answer 1, the tab of the link's
        // target, and opening the link must switch to that tab instead of adding a third.
        QVERIFY(QFile::link(b, m_dir.filePath("link.pdf")));
        QCOMPARE(window.openDocumentIndexForPath(m_dir.filePath("link.pdf")), 1);
        QVERIFY(window.openFile(m_dir.filePath("link.pdf")));
        QCOMPARE(window.openDocuments.size(), size_t(2));
        QCOMPARE(window.activeDocumentIndex, 1);
        QCOMPARE(window.documentTabs->currentIndex(), 1);

        // A modified document shows it in the title and its tab.
        window.currentDocument->markModified(0);
        // The change was made on the document directly, so the captions are refreshed by hand
        // before they are compared.
        window.updateTitle();
        QCOMPARE(window.windowTitle(), "b.pdf * — " + kApp);
        QCOMPARE(window.documentTabs->tabText(1), QStringLiteral("b.pdf *"));
        QCOMPARE(window.documentTabs->tabText(0), QStringLiteral("a.pdf"));

        // Choosing a tab makes its document current.
        window.documentTabs->setCurrentIndex(0);
        // Changing the tab bar's index from code emits the same signal as a click, which is how
        // the window learns of the switch. The star stays with b.pdf, so this title has none.
        QCOMPARE(window.activeDocumentIndex, 0);
        QCOMPARE(window.windowTitle(), "a.pdf — " + kApp);
        QFile::remove(m_dir.filePath("link.pdf"));
    }

    void goneFileMatchesOnlyByItsAbsolutePath()
    {
        MainWindow window;
        const QString c = copyOf("c.pdf");
        QVERIFY(window.openFile(c));
        QVERIFY(QFile::remove(c));
        // A deleted file has no canonical path, as links cannot be resolved for it, so the match
        // has to come from the absolute path kept with the tab.
        QCOMPARE(window.openDocumentIndexForPath(c), 0);
        // Folding "./x/../c.pdf" to "c.pdf" is pure text work: the folder x does not exist and
        // need not.
        QCOMPARE(window.openDocumentIndexForPath(m_dir.filePath("./x/../c.pdf")), 0);
        // The comparison respects case, so "C.pdf" is another file and gives -1, the answer for no
        // tab.
        QCOMPARE(window.openDocumentIndexForPath(m_dir.filePath("C.pdf")), -1);
    }

    void failedOpenIsReported()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString bad = testsupport::fixture("not-a-pdf.pdf");
        QVERIFY(!window.openFile(bad));
        // One failure gives exactly one message, and it names the path. The failed file leaves
        // neither a tab nor a name in the title.
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Ошибка"));
        QVERIFY(prompts.asked[0].text.contains(bad));
        QVERIFY(window.openDocuments.empty());
        QCOMPARE(window.windowTitle(), kApp);
    }

    void busyWindowQueuesPathsOnce()
    {
        MainWindow window;
        // Setting the flag directly puts the window in the busy state without a real operation
        // running. openFile() then opens nothing and only queues the path, and the second request
        // for the same path adds no second entry.
        window.operationBusy = true;
        QVERIFY(window.isBusy());
        const QString a = copyOf("a.pdf");
        window.openFile(a);
        window.openFile(a);
        QCOMPARE(window.pendingOpenPaths, QStringList { a });
        QVERIFY(window.openDocuments.empty());
    }

    void saveAndSaveAs()
    {
        MainWindow window;
        const QString a = copyOf("save.pdf");
        QVERIFY(window.openFile(a));
        window.currentDocument->markModified(0);
        window.saving()->onSave();
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QCOMPARE(window.windowTitle(), "save.pdf — " + kApp);
        // qpdf --check exits with 0 only when it finds neither errors nor warnings, so the saved
        // file is judged by an outside reader.
        QCOMPARE(testsupport::run("qpdf", { "--check", a }).exitCode, 0);

        // The chooser's name without a suffix gets ".pdf".
        const QString target = m_dir.filePath("renamed");
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        prompts.answer(QString()); // cancelled: nothing happens
        window.saving()->onSaveAs();
        // Cancelling must leave the tab tied to its old path; otherwise the next plain save would
        // go elsewhere.
        QCOMPARE(window.openDocuments.front().path, a);
        prompts.answer(target);
        window.saving()->onSaveAs();
        QVERIFY(prompts.unanswered.isEmpty());
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("save"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Сохранить как"));
        QVERIFY(QFileInfo::exists(target + ".pdf"));
        QCOMPARE(window.openDocuments.front().path, target + ".pdf");
        QCOMPARE(window.windowTitle(), "renamed.pdf — " + kApp);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено как: renamed.pdf"));
    }

    // The reason a Save As failed is what the user can act on.
    void failedSaveAsShowsTheReason()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString a = copyOf("keep.pdf");
        QVERIFY(window.openFile(a));
        // The parent folders do not exist, so the write itself fails after the user has already
        // chosen a name.
        prompts.answer(m_dir.filePath("no/such/folder/x.pdf"));
        window.saving()->onSaveAs();
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("error"));
        // The message is the fixed first line followed by the document's own lastError(), so the
        // reason is read from the document and the whole text is compared with it.
        const QString reason = window.currentDocument->lastError();
        QVERIFY(!reason.isEmpty());
        QCOMPARE(prompts.asked.back().text, "Не удалось сохранить файл:\n" + reason);
        // Both the tab's path and the document's path must still be the old file, or a later save
        // would aim at the place that just failed.
        QCOMPARE(window.openDocuments.front().path, a);
        QCOMPARE(window.currentDocument->filePath(), a);
    }

    // Commands of subsystems the program does not have yet are there, and
    // none of them can be run.
    void unbuiltCommandsAreDisabled()
    {
        MainWindow window;
        QVERIFY(!window.commands().unavailable().isEmpty());
        for (QAction *action : window.commands().unavailable()) {
            QVERIFY(!action->isEnabled());
            QVERIFY(!action->text().isEmpty());
            // findChild() returns the first action with that name under the window. Getting this
            // very pointer back shows that the action belongs to the window and that no other
            // action found earlier has its name.
            QCOMPARE(window.findChild<QAction *>(action->objectName()), action);
        }
        QVERIFY(window.findChild<QAction *>("ocr"));
        QVERIFY(window.findChild<QAction *>("scanner"));
    }

    void dialogModeKeepsTheWindowHidden()
    {
        // The stored setting asks for a maximized start, which would show the window. Dialog mode
        // has to win over it; the second half repeats the start with the mode off, proving that
        // the setting really takes effect.
        QSettings().setValue("window/maximized", true);
        qApp->setProperty("qorlShellDialogMode", true);
        {
            MainWindow window;
            // Lets the event loop run for a moment, so a show that was only postponed by the
            // constructor would have happened before the check.
            QTest::qWait(50);
            QVERIFY(!window.isVisible());
        }
        qApp->setProperty("qorlShellDialogMode", false);
        {
            MainWindow window;
            QTRY_VERIFY(window.isMaximized());
        }
        // The setting outlives this test's windows, so it is removed to keep later windows from
        // starting maximized.
        QSettings().remove("window/maximized");
    }

    void shellNotices_data()
    {
        QTest::addColumn<QString>("verb");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("merge one")
            << "merge" << QStringList { "a.pdf" } << QStringLiteral("Объединение PDF")
            << QStringLiteral("Выберите минимум два поддерживаемых файла для объединения.");
        QTest::newRow("compress two")
            << "compress" << QStringList { "a.pdf", "b.pdf" } << QStringLiteral("Сжать PDF")
            << QStringLiteral("Для сжатия выберите один PDF-файл.");
        // No test creates missing.pdf, so the selection holds one path but no file whose contents
        // are a PDF.
        QTest::newRow("sign none")
            << "sign" << QStringList { "missing.pdf" } << QStringLiteral("Подписать PDF")
            << QStringLiteral("Среди выбранных файлов нет PDF по содержимому.");
    }

    void shellNotices()
    {
        QFETCH(QString, verb);
        QFETCH(QStringList, names);
        QFETCH(QString, title);
        QFETCH(QString, text);
        copyOf("a.pdf");
        copyOf("b.pdf");
        QStringList paths;
        for (const QString &n : names)
            paths << m_dir.filePath(n);

        // The mode is set before the window is constructed, since the constructor is where the
        // start-up showing is decided.
        qApp->setProperty("qorlShellDialogMode", true);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        // exit() has no effect before exec() has started. The zero timer delays the action until
        // the loop is running, so the action can end it; with the window as context, the timer
        // dies with the window.
        QTimer::singleShot(
            0, &window, [&window, verb, paths] { window.runShellAction(verb, paths, true); });
        // The notice ends the run with code 0, the window never shown.
        QCOMPARE(qApp->exec(), 0);
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].title, title);
        QCOMPARE(prompts.asked[0].text, text);
        QVERIFY(!window.isVisible());
    }

    void compressOpensItsFileInTheHiddenWindow()
    {
        qApp->setProperty("qorlShellDialogMode", true);
        {
            // A file that does not open: the window's own error, then the end.
            MainWindow window;
            ScriptedPrompts &prompts = installScriptedPrompts(window);
            const QString bad = m_dir.filePath("bad.pdf");
            QVERIFY(QFile::copy(testsupport::fixture("not-a-pdf.pdf"), bad));
            QTimer::singleShot(
                0, &window, [&window, bad] { window.runShellAction("compress", { bad }, true); });
            QCOMPARE(qApp->exec(), 0);
            QCOMPARE(prompts.asked.size(), size_t(1));
            QCOMPARE(prompts.asked[0].title, QStringLiteral("Ошибка"));
            QVERIFY(!window.currentDocument->isOpen());
        }
        {
            // The compression window alone, closed unsaved: the run ends and
            // the frame was never shown.
            MainWindow window;
            const QString a = copyOf("a.pdf");
            bool compressionWindow = false;
            // Takes over how dialogs are run: the dialog is noted by type and rejected at once
            // instead of waiting for a user. The lambda refers to a local variable, so the
            // previous runner is put back before this block ends.
            const DialogRunner previous = setDialogRunner([&](QDialog &dialog) {
                compressionWindow = qobject_cast<CompressionDialog *>(&dialog) != nullptr;
                dialog.reject();
            });
            QTimer::singleShot(
                0, &window, [&window, a] { window.runShellAction("compress", { a }, true); });
            QCOMPARE(qApp->exec(), 0);
            setDialogRunner(previous);
            QVERIFY(compressionWindow);
            QVERIFY(window.currentDocument->isOpen());
            QCOMPARE(window.currentDocument->filePath(), a);
            QVERIFY(!window.isVisible());
        }
    }

    void mergeVerbShowsOnlyThePageTools()
    {
        qApp->setProperty("qorlShellDialogMode", true);
        const QString a = copyOf("a.pdf");
        const QString b = copyOf("b.pdf");
        // The cancelled round comes first and the applied one second, each with a new window and
        // its own output name, so a file from one round cannot satisfy the check of the other.
        for (const bool apply : {false, true}) {
            MainWindow window;
            ScriptedPrompts &prompts = installScriptedPrompts(window);
            const QString out = m_dir.filePath(apply ? "joined.pdf" : "never.pdf");
            prompts.answer(out);
            QTimer::singleShot(0, &window, [&window, a, b] { window.runShellAction("merge", {a, b}, true); });
            // The dialog is the window's child; applying merges, "Отмена" ends the run.
            QTimer::singleShot(50, &window, [&window, apply] {
                // The action started at 0 ms has had time to open its dialog by now. If there is
                // none, the loop is ended with 7, so the comparison of exec() with 0 fails instead
                // of the test hanging.
                auto *tools = window.findChild<PageToolsDialog *>();
                if (!tools)
                    return QCoreApplication::exit(7);
                QCOMPARE(tools->mergeList()->count(), 2);
                apply ? tools->apply() : tools->reject();
            });
            QCOMPARE(qApp->exec(), 0);
            QVERIFY(!window.isVisible());
            // One comparison covers both rounds: the output must exist after applying and must not
            // after cancelling.
            QCOMPARE(QFileInfo::exists(out), apply);
            if (apply) {
                PdfDocument merged;
                QVERIFY(merged.open(out));
                PdfDocument first, second;
                QVERIFY(first.open(a) && second.open(b));
                QCOMPARE(merged.pageCount(), first.pageCount() + second.pageCount());
            }
        }
    }
};

QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
