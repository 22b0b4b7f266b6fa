// Auto-save in the real window with block edits pending: the file gets what
// a save would write while the view keeps its blocks, the open editor and
// the undo history; a later save or the close question still writes what
// the view shows; a refused commit or a failed write leaves the file as it
// was.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/atomicfile.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/ordinaryuser.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/editing/blocklayer.h"
#include "view/pdfview.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QtTest>
#include <QtWidgets>

#include <sys/stat.h>

using namespace testsupport;

namespace {

QByteArray sha256(const QString &path)
{
    return QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256);
}

// The layer as the user sees it: each block's text and place.
QStringList layerState(const PdfView &view)
{
    QStringList out;
    for (const TextBlock &b : view.ocrBlocks)
        out << QStringLiteral("%1 @ %2,%3").arg(b.text).arg(b.rect.x()).arg(b.rect.y());
    return out;
}

// The text pdftotext finds in a part of the first page (points, top-left).
QString textIn(const QString &path, const QRect &area)
{
    const ToolResult r = run("pdftotext",
        { "-f", "1", "-l", "1", "-x", QString::number(area.x()), "-y", QString::number(area.y()),
            "-W", QString::number(area.width()), "-H", QString::number(area.height()), path, "-" });
    return QString::fromUtf8(r.out);
}

bool isAutoSavedStatus(const QString &text)
{
    return QRegularExpression(QStringLiteral("^Автосохранено: \\d\\d:\\d\\d$"))
        .match(text)
        .hasMatch();
}

} // namespace

class TestAutoSave : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_copies = 0;

    QString copyOf(const QString &name)
    {
        return copyFixture(name, m_dir.filePath(QString::number(++m_copies) + "-" + name));
    }

    static void enableAutoSave(MainWindow &window)
    {
        QSettings().setValue("doc/autoSave", true);
        window.saving()->setupAutoSaveTimer();
        QVERIFY(window.saving()->autoSaveTimer()->isActive());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init() { QSettings().clear(); }

    // Typing in an open editor, then the timer's tick: the file holds the
    // typed text, the editor stays open with its text and cursor, Ctrl+Z
    // and Ctrl+Y step the same history, and Ctrl+S writes the same page.
    void typingSurvivesTheTick()
    {
        const QString path = copyOf("edit-paragraphs.pdf");
        MainWindow window;
        installScriptedPrompts(window);
        window.resize(1200, 900);
        QVERIFY(windowtest::openForEditing(window, path));
        PdfView *view = window.view;
        const int alpha = windowtest::blockContaining(*view, "Alpha paragraph");
        QVERIFY(alpha >= 0);
        const QRect r = view->ocrBlockScreenRect(alpha);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::Start);
        editor->moveCursor(QTextCursor::EndOfLine);
        QTest::keyClicks(editor, " X");
        QVERIFY(view->ocrBlocksDirty);
        const QString typed = editor->toPlainText();
        const int cursor = editor->textCursor().position();
        const size_t undoSteps = view->undoStack.size();
        QVERIFY(undoSteps > 0);
        const QStringList layer = layerState(*view);

        enableAutoSave(window);
        window.saving()->autoSaveIfNeeded();
        QVERIFY(isAutoSavedStatus(window.chrome().statusLabel->text()));

        QCOMPARE(view->activeTextEditor(), editor);
        QCOMPARE(view->activeOcrBlock, alpha);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->toPlainText(), typed);
        QCOMPARE(editor->textCursor().position(), cursor);
        QCOMPARE(view->undoStack.size(), undoSteps);
        QCOMPARE(layerState(*view), layer);
        QVERIFY(view->ocrBlocksDirty);
        QCOMPARE(view->ocrBlocksPage, 0);
        QVERIFY(window.windowTitle().contains(" *"));

        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString autoSaved = windowtest::pageText(path, 1).simplified();
        QVERIFY2(autoSaved.contains("Alpha paragraph opens the page with words X"),
            qPrintable(autoSaved));

        // Undo reaches back past the tick; the editor takes typing again.
        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(!view->ocrBlocks[size_t(alpha)].text.contains("with words X"));
        QTextEdit *reopened = view->activeTextEditor();
        QVERIFY(reopened);
        QTest::keyClick(reopened, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(view->ocrBlocks[size_t(alpha)].text.contains("with words X"));
        reopened = view->activeTextEditor();
        QVERIFY(reopened);
        QTest::keyClicks(reopened, "Y");
        QVERIFY(view->ocrBlocks[size_t(alpha)].text.contains("with words XY"));
        QTest::keyClick(reopened, Qt::Key_Backspace);

        // Ctrl+S commits as ever: the page reads as the auto-saved one did.
        QTest::keyClick(reopened, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QCOMPARE(view->ocrBlocksPage, -1);
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        QCOMPARE(windowtest::pageText(path, 1).simplified(), autoSaved);
    }

    // A block deleted or moved, each one undo step, then a tick: the file
    // has the change, the view still has it uncommitted with its step.
    // Undone after the tick, the document counts as unsaved (the file has
    // what the view no longer shows) and closing asks; redone and saved,
    // the file reads as the auto-saved one.
    void blockChangeSurvivesTheTick_data()
    {
        QTest::addColumn<bool>("move");
        QTest::newRow("deleted") << false;
        QTest::newRow("moved") << true;
    }
    void blockChangeSurvivesTheTick()
    {
        QFETCH(bool, move);
        const QString path = copyOf("edit-paragraphs.pdf");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(windowtest::openForEditing(window, path));
        PdfView *view = window.view;
        const QStringList loaded = layerState(*view);
        const int bravo = windowtest::blockContaining(*view, "Bravo paragraph");
        QVERIFY(bravo >= 0);
        if (move) {
            view->pushUndoSnapshot(QStringLiteral("move"), true);
            TextBlock &block = view->ocrBlocks[size_t(bravo)];
            block.rect.translate(250, 0);
            translateTextBlockGeometry(block, QPointF(250, 0));
            view->markOcrBlocksDirty();
        } else {
            view->selectOcrBlock(bravo, false);
            view->deleteSelectedOcrBlocks();
        }
        QCOMPARE(view->undoStack.size(), size_t(1));
        QVERIFY(!window.currentDocument->isModified());
        const QStringList edited = layerState(*view);

        // The real timer, fired soon.
        enableAutoSave(window);
        window.saving()->autoSaveTimer()->start(10);
        QTRY_VERIFY(isAutoSavedStatus(window.chrome().statusLabel->text()));
        window.saving()->autoSaveTimer()->stop();
        QVERIFY(prompts.asked.empty());
        QCOMPARE(layerState(*view), edited);
        QVERIFY(view->ocrBlocksDirty);
        QCOMPARE(view->undoStack.size(), size_t(1));
        QVERIFY(window.windowTitle().contains(" *"));

        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString autoSaved = windowtest::pageText(path, 1);
        QCOMPARE(autoSaved.count("Alpha paragraph"), 1);
        QCOMPARE(autoSaved.count("Bravo paragraph"), move ? 1 : 0);
        if (move) {
            QVERIFY(!textIn(path, QRect(0, 0, 310, 842)).contains("Bravo"));
            QVERIFY(textIn(path, QRect(310, 0, 285, 842)).contains("Bravo"));
        }

        // Undone to the loaded state: still unsaved.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(layerState(*view), loaded);
        QVERIFY(!view->ocrBlocksDirty);
        QVERIFY(window.windowTitle().contains(" *"));
        prompts.answer(2);
        QVERIFY(!window.saving()->confirmSave());
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("unsaved"));

        // Redone and saved: the page the tick wrote.
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(layerState(*view), edited);
        QTest::keyClick(&window, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(!window.windowTitle().contains(" *"));
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        QCOMPARE(windowtest::pageText(path, 1), autoSaved);
    }

    // Undone after the tick and the close question answered "save": the
    // file goes back to what the view shows.
    void undoneAfterTickSavedOnClose()
    {
        const QString path = copyOf("edit-paragraphs.pdf");
        const QString original = windowtest::pageText(path, 1);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(windowtest::openForEditing(window, path));
        PdfView *view = window.view;
        view->selectOcrBlock(windowtest::blockContaining(*view, "Delta paragraph"), false);
        view->deleteSelectedOcrBlocks();
        enableAutoSave(window);
        window.saving()->autoSaveIfNeeded();
        QVERIFY(!windowtest::pageText(path, 1).contains("Delta paragraph"));
        view->undo();
        QVERIFY(!view->ocrBlocksDirty);

        prompts.answer(0);
        QVERIFY(window.closeDocumentAt(0));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("unsaved"));
        QCOMPARE(windowtest::pageText(path, 1), original);
    }

    // A commit the core refuses on the copy, and a write into a folder
    // without rights: the reason on the status line, told once, the file
    // unchanged to the byte with nothing left beside it, the view as it
    // was. The next tick that works writes the edits.
    void failureLeavesFileAlone_data()
    {
        QTest::addColumn<bool>("refusedCommit");
        QTest::newRow("refused commit") << true;
        QTest::newRow("read-only folder") << false;
    }
    void failureLeavesFileAlone()
    {
        QFETCH(bool, refusedCommit);
        QTemporaryDir dir;
        const QString folder = dir.filePath("docs");
        QVERIFY(QDir(dir.path()).mkdir("docs"));
        const QString path = copyFixture(refusedCommit ? "five-sheets.pdf" : "edit-paragraphs.pdf",
            folder + "/doc.pdf");
        QVERIFY(!path.isEmpty());
        QVERIFY(giveToOrdinaryUser(dir.path()) && giveToOrdinaryUser(folder)
            && giveToOrdinaryUser(path));
        const QByteArray original = sha256(path);

        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(windowtest::showActive(window) && window.openFile(path));
        PdfView *view = window.view;
        if (refusedCommit) {
            windowtest::holdUncommittableEdits(window, 0);
        } else {
            QTest::keyClick(&window, Qt::Key_F2);
            QVERIFY(window.loadNativeTextLayerForPage(0, false));
            view->selectOcrBlock(0, false);
            view->deleteSelectedOcrBlocks();
            QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
        }
        const QStringList layer = layerState(*view);
        const size_t undoSteps = view->undoStack.size();
        enableAutoSave(window);
        {
            AsOrdinaryUser user;
            window.saving()->autoSaveIfNeeded();
            window.saving()->autoSaveIfNeeded();
        }
        const QString status = window.chrome().statusLabel->text();
        QVERIFY2(status.startsWith(QStringLiteral("Автосохранение не удалось: ")
                     + (refusedCommit ? QStringLiteral("Не удалось применить текстовые правки.")
                                      : path + ": " + AtomicFile::systemError(EACCES))),
            qPrintable(status));
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked.back().text, status);
        QCOMPARE(sha256(path), original);
        QCOMPARE(QDir(folder).entryList(QDir::Files | QDir::Hidden), QStringList { "doc.pdf" });
        QCOMPARE(layerState(*view), layer);
        QCOMPARE(view->undoStack.size(), undoSteps);
        QVERIFY(view->ocrBlocksDirty);
        QVERIFY(window.windowTitle().contains(" *"));
        if (refusedCommit)
            return;

        QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
        window.saving()->autoSaveIfNeeded();
        QVERIFY(isAutoSavedStatus(window.chrome().statusLabel->text()));
        QVERIFY(!windowtest::pageText(path, 1).contains("Alpha paragraph"));
        QVERIFY(view->ocrBlocksDirty);
    }
};

QTEST_MAIN(TestAutoSave)
#include "tst_autosave.moc"
