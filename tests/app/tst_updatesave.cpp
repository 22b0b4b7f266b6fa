// Saving every open document before an update installer runs, with real
// documents and the program's own question and notice dialogs.

#include "app/updatesave.h"
#include "pdf/pdfdocument.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

using testsupport::fixture;

namespace {

// Gives an open document with an unsaved change: a copy of the fixture whose first page has been
// turned by 90 degrees. Returns null if opening or rotating fails, so callers check the pointer
// first.
std::shared_ptr<PdfDocument> modifiedCopy(const QString &path)
{
    // QFile::copy() does not overwrite. The rows of savesEveryDocument() reuse the same names, and
    // without this a later row would open the file saved by the one before.
    QFile::remove(path);
    QFile::copy(fixture("text.pdf"), path);
    // The copy takes over the permissions of the fixture, and a read-only source tree would make
    // the later save fail.
    QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    auto doc = std::make_shared<PdfDocument>();
    if (!doc->open(path) || !doc->rotatePage(0, 90))
        return nullptr;
    return doc;
}

} // namespace

// The tests play the main window: hooks report the state of the documents and do the saving, while
// ScriptedPrompts hands out queued answers and records what was asked.
class TestUpdateSave : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    // Only serves as the parent handed to the prompts and is never shown.
    QWidget m_window;

private slots:
    // Nothing is unsaved here, which alone would let the update go on, so the refusal shows that a
    // busy window takes precedence.
    void busyWindowRefuses()
    {
        UpdateSaveHooks hooks;
        hooks.isBusy = [] { return true; };
        hooks.hasUnsavedDocuments = [] { return false; };
        ScriptedPrompts prompts;
        QVERIFY(!prepareDocumentsForUpdate(&m_window, prompts, hooks));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Обновление"));
        QCOMPARE(prompts.asked[0].text,
            QStringLiteral("Дождитесь завершения текущей обработки документа."));
    }

    // Most hooks stay unset, isBusy among them, so a missing hook has to be accepted and must not
    // count as busy.
    void nothingUnsavedAsksNothing()
    {
        UpdateSaveHooks hooks;
        hooks.hasUnsavedDocuments = [] { return false; };
        ScriptedPrompts prompts;
        QVERIFY(prepareDocumentsForUpdate(&m_window, prompts, hooks));
        QVERIFY(prompts.asked.empty());
    }

    void declinedQuestion()
    {
        auto doc = modifiedCopy(m_dir.filePath("declined.pdf"));
        QVERIFY(doc);
        bool saved = false;
        UpdateSaveHooks hooks;
        hooks.hasUnsavedDocuments = [doc] { return doc->isModified(); };
        hooks.currentNeedsSave = [doc] { return doc->isModified(); };
        hooks.currentHasPath = [] { return true; };
        // Only raises a flag, so an unwanted call is noticed without writing a file.
        hooks.saveCurrent = [&saved] { saved = true; };
        ScriptedPrompts prompts;
        // The queued answer to the question: no.
        prompts.answer(false);
        QVERIFY(!prepareDocumentsForUpdate(&m_window, prompts, hooks));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Сохранение перед обновлением"));
        QCOMPARE(prompts.asked[0].text,
            QString(
                "Перед установкой необходимо сохранить изменения во всех открытых "
                "документах.\nЗатем Windows Installer закроет программу и установит обновление."));
        QVERIFY(!saved);
        QVERIFY(doc->isModified());
    }

    // The rows differ in what the save dialog returns for the document that has no path yet.
    void savesEveryDocument_data()
    {
        QTest::addColumn<QString>("chosenName");
        QTest::addColumn<bool>("result");
        // A null string stands for a dialog closed without a choice.
        QTest::newRow("save dialog cancelled") << QString() << false;
        QTest::newRow("name without extension") << "chosen" << true;
        QTest::newRow("upper-case extension") << "CHOSEN.PDF" << true;
    }

    void savesEveryDocument()
    {
        QFETCH(QString, chosenName);
        QFETCH(bool, result);
        auto current = modifiedCopy(m_dir.filePath("current.pdf"));
        auto untitled = modifiedCopy(m_dir.filePath("untitled-source.pdf"));
        QVERIFY(current && untitled);
        // Joining an empty name to the folder would give the path of the folder itself, not a
        // cancelled dialog, so this case is kept apart.
        const QString chosen = chosenName.isEmpty() ? QString() : m_dir.filePath(chosenName);
        QString newPath;
        int refreshed = 0;

        UpdateSaveHooks hooks;
        // The hooks look at the live documents, so their answers change as soon as a document has
        // been saved.
        hooks.hasUnsavedDocuments = [&] { return current->isModified() || untitled->isModified(); };
        hooks.currentNeedsSave = [&] { return current->isModified(); };
        hooks.currentHasPath = [] { return true; };
        hooks.saveCurrent = [&] { current->save(current->filePath()); };
        // The entry holds the document, its path and a callback for a new path. The empty path is
        // what makes the save dialog necessary.
        hooks.otherModifiedDocuments = [&] {
            return QList<UpdateSaveHooks::OtherDocument> { { untitled, QString(),
                [&newPath](const QString &p) { newPath = p; } } };
        };
        hooks.refresh = [&] { ++refreshed; };

        ScriptedPrompts prompts;
        // Answers are used up in the order of the prompts: yes to the question, then the name for
        // the save dialog.
        prompts.answer(true).answer(chosen);
        QCOMPARE(prepareDocumentsForUpdate(&m_window, prompts, hooks), result);
        QCOMPARE(prompts.asked.size(), size_t(2));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("question"));
        QCOMPARE(prompts.asked[1].kind, QStringLiteral("save"));
        QCOMPARE(prompts.asked[1].title, QStringLiteral("Сохранение перед обновлением"));
        QVERIFY(prompts.unanswered.isEmpty());
        QVERIFY(!current->isModified()); // the current document is saved either way
        // qpdf exits with 0 only if it finds neither errors nor warnings, so this judges the saved
        // file independently of the program.
        QCOMPARE(
            testsupport::run("qpdf", { "--check", m_dir.filePath("current.pdf") }).exitCode, 0);
        // Cancelling the dialog stops the update but does not undo the save already made. The
        // other document stays modified, and neither the path callback nor the refresh is called.
        if (!result) {
            QVERIFY(untitled->isModified());
            QVERIFY(newPath.isEmpty());
            QCOMPARE(refreshed, 0);
            return;
        }
        // The extension is added unless it is there in some letter case: "chosen" becomes
        // "chosen.pdf", while "CHOSEN.PDF" stays as it is.
        const QString expected
            = chosen.endsWith(".pdf", Qt::CaseInsensitive) ? chosen : chosen + ".pdf";
        QCOMPARE(newPath, QFileInfo(expected).absoluteFilePath());
        QVERIFY(!untitled->isModified());
        QCOMPARE(testsupport::run("qpdf", { "--check", expected }).exitCode, 0);
        // Once for the whole run, although two documents were saved.
        QCOMPARE(refreshed, 1);
    }

    void failedSaveIsReported()
    {
        auto other = modifiedCopy(m_dir.filePath("other.pdf"));
        QVERIFY(other);
        UpdateSaveHooks hooks;
        hooks.hasUnsavedDocuments = [&] { return other->isModified(); };
        // The path lies in a folder that does not exist, so the save fails whatever rights the
        // user has. As the path is not empty, no save dialog comes up, and the two prompts are the
        // question and the error.
        hooks.otherModifiedDocuments = [&] {
            return QList<UpdateSaveHooks::OtherDocument> { { other,
                m_dir.filePath("no-such-folder/other.pdf"), nullptr } };
        };
        ScriptedPrompts prompts;
        prompts.answer(true);
        QVERIFY(!prepareDocumentsForUpdate(&m_window, prompts, hooks));
        QCOMPARE(prompts.asked.size(), size_t(2));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Сохранение перед обновлением"));
        QCOMPARE(prompts.asked[1].title, QStringLiteral("Ошибка сохранения"));
        // The notice carries the document's own error text unchanged.
        QCOMPARE(prompts.asked[1].text, other->lastError());
        QVERIFY(!other->lastError().isEmpty());
        // The change must survive a failed save, so that the user can try again.
        QVERIFY(other->isModified());
    }
};

// The tests create a widget, so they need a full QApplication.
QTEST_MAIN(TestUpdateSave)
#include "tst_updatesave.moc"
