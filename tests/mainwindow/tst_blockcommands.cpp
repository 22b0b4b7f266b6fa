// Block operations in the real window on real pages: merging and splitting
// into words with Ctrl+Z, sending three of five blocks to the back and
// cutting through the block menu, the window's block commands, the open
// editor keeping to its block while others are deleted or reordered, and
// edits that survive a merge or a split into the saved file.

#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/testsupport.h"
#include "view/editing/blocklayer.h"
#include "view/pdfview.h"

#include <QClipboard>
#include <QSettings>
#include <QtTest>
#include <QtWidgets>

using namespace testsupport;

namespace {

QStringList blockTexts(const PdfView &view)
{
    QStringList out;
    for (const TextBlock &b : view.ocrBlocks)
        out << b.text;
    return out;
}

const QStringList kNotes { "First note on the page", "Second note here", "Third note follows",
    "Fourth note below", "Fifth note closes" };

// The text pdftotext finds in a part of page 1 (points, top-left origin).
QString textIn(const QString &path, const QRect &area)
{
    const ToolResult r = run("pdftotext",
        { "-f", "1", "-l", "1", "-x", QString::number(area.x()), "-y", QString::number(area.y()),
            "-W", QString::number(area.width()), "-H", QString::number(area.height()), path, "-" });
    return QString::fromUtf8(r.out);
}

} // namespace

class TestBlockCommands : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_copies = 0;

    QString copyOf(const QString &name)
    {
        return copyFixture(name, m_dir.filePath(QString::number(++m_copies) + "-" + name));
    }

    // A shown, active window with the first page's blocks loaded in edit
    // mode, the page scrolled to its top.
    void openForEditing(MainWindow &window, const QString &path)
    {
        QVERIFY(windowtest::openForEditing(window, path));
        window.view->setCurrentPage(0);
        window.view->verticalScrollBar()->setValue(
            window.view->pageOffset(0).y() + window.view->verticalScrollBar()->value() - 10);
    }

    QPoint blockCentre(PdfView *view, int index)
    {
        const QPoint centre = view->ocrBlockScreenRect(index).center();
        if (!view->viewport()->rect().contains(centre))
            qWarning("block %d is off screen", index);
        return centre;
    }

    // Right-clicks a block and picks the entry with that object name.
    void chooseFromBlockMenu(PdfView *view, int index, const QString &entry)
    {
        bool found = false;
        view->contextMenuRunner = [&](QMenu &menu, const QPoint &) -> QAction * {
            for (QAction *a : menu.findChildren<QAction *>())
                if (a->objectName() == entry) {
                    found = a->isEnabled();
                    return a;
                }
            return nullptr;
        };
        const QPoint at = blockCentre(view, index);
        QTest::mousePress(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        QTest::mouseRelease(view->viewport(), Qt::RightButton, Qt::NoModifier, at);
        view->contextMenuRunner = nullptr;
        QVERIFY2(found, qPrintable(entry));
    }

    void click(PdfView *view, int index, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTest::mouseClick(view->viewport(), Qt::LeftButton, modifiers, blockCentre(view, index));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init() { QSettings().clear(); }

    // Two paragraphs merged: one block with their texts joined by a line
    // feed; Ctrl+Z brings the two back. Splitting a paragraph into words
    // gives one block per word in reading order; Ctrl+Z brings the
    // paragraph back, and the split saved leaves every line on the page.
    void groupAndUngroupWithUndo()
    {
        MainWindow window;
        const QString path = copyOf("edit-paragraphs.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        const QStringList before = blockTexts(*view);
        QCOMPARE(before.size(), 4);

        click(view, 0);
        click(view, 1, Qt::ControlModifier);
        chooseFromBlockMenu(view, 1, PdfView::BlockGroupCommand);
        QCOMPARE(blockTexts(*view),
            (QStringList { before[0] + "\n" + before[1], before[2], before[3] }));
        QCOMPARE(view->selectedOcrBlocks, QSet<int> { 0 });
        QCOMPARE(view->activeOcrBlock, 0);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blockTexts(*view), before);

        view->clearOcrBlockSelection();
        chooseFromBlockMenu(view, 0, PdfView::BlockUngroupCommand);
        const QStringList words = before[0].split(QRegularExpression("\\s+"));
        QCOMPARE(blockTexts(*view).mid(0, words.size()), words);
        QCOMPARE(view->ocrBlocks.size(), size_t(words.size() + 3));
        // Each word's block lies on its own line, left to right.
        QVERIFY(view->ocrBlocks[1].rect.x() > view->ocrBlocks[0].rect.x());
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blockTexts(*view), before);

        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        window.saving()->onSave();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        const QString text = windowtest::pageText(path, 1);
        for (const QString &paragraph : before)
            for (const QString &line : paragraph.split('\n'))
                QVERIFY2(text.count(line) == 1, qPrintable(line + " in: " + text));
    }

    // Three of five blocks sent to the back through the block menu: they
    // come first in their old order and stay selected at positions 0 to 2,
    // as one undo step; the saved page keeps every note once.
    void sendThreeOfFiveToBack()
    {
        MainWindow window;
        const QString path = copyOf("edit-five.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        QCOMPARE(blockTexts(*view), kNotes);

        click(view, 1);
        click(view, 3, Qt::ControlModifier);
        click(view, 4, Qt::ControlModifier);
        const size_t steps = view->undoStack.size();
        chooseFromBlockMenu(view, 3, PdfView::BlockToBackCommand);
        QCOMPARE(blockTexts(*view),
            (QStringList { kNotes[1], kNotes[3], kNotes[4], kNotes[0], kNotes[2] }));
        QCOMPARE(view->selectedOcrBlocks, (QSet<int> { 0, 1, 2 }));
        QCOMPARE(view->undoStack.size(), steps + 1);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blockTexts(*view), kNotes);
        QCOMPARE(view->selectedOcrBlocks, (QSet<int> { 1, 3, 4 }));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);

        window.saving()->onSave();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString text = windowtest::pageText(path, 1);
        for (const QString &note : kNotes)
            QVERIFY2(text.count(note) == 1, qPrintable(note));
    }

    // Merging the first and third notes spans the second, which is not part
    // of the merge: saved, the second note is still on the page, once.
    void mergeAroundAnotherBlockKeepsIt()
    {
        MainWindow window;
        const QString path = copyOf("edit-five.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        QCOMPARE(blockTexts(*view), kNotes);
        click(view, 0);
        click(view, 2, Qt::ControlModifier);
        chooseFromBlockMenu(view, 2, PdfView::BlockGroupCommand);
        QVERIFY(view->ocrBlocks[0].rect.intersects(view->ocrBlocks[1].rect));
        // The merged block is typed in, so the save writes it back.
        view->activateOcrBlock(0);
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        QTextCursor cursor(editor->document());
        cursor.movePosition(QTextCursor::End);
        cursor.insertText(QStringLiteral(" X"));
        view->deactivateOcrBlock();
        QVERIFY2(view->ocrBlocks[0].text.endsWith(QStringLiteral(" X")),
            qPrintable(view->ocrBlocks[0].text));
        window.saving()->onSave();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        const QString text = windowtest::pageText(path, 1);
        for (const QString &note : kNotes)
            QVERIFY2(text.count(note) == 1, qPrintable(note + " in: " + text));
    }

    // "Вырезать" leaves the selected texts, joined by a line feed, on the
    // clipboard and removes the blocks in one undo step; saved, the texts
    // are gone from the page. The window's own commands do the same.
    void cutThroughTheMenuAndTheCommands()
    {
        MainWindow window;
        const QString path = copyOf("edit-five.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;

        click(view, 0);
        click(view, 2, Qt::ControlModifier);
        chooseFromBlockMenu(view, 2, PdfView::BlockCutCommand);
        QCOMPARE(QGuiApplication::clipboard()->text(), kNotes[0] + "\n" + kNotes[2]);
        QCOMPARE(blockTexts(*view), (QStringList { kNotes[1], kNotes[3], kNotes[4] }));
        QCOMPARE(view->undoStack.size(), size_t(1));
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(blockTexts(*view), kNotes);
        QTest::keyClick(&window, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);

        // The named commands act on the selection of edit mode.
        view->selectOcrBlock(0, false);
        window.commands().command("bring-to-front")->trigger();
        QCOMPARE(blockTexts(*view), (QStringList { kNotes[3], kNotes[4], kNotes[1] }));
        view->selectOcrBlock(0, false);
        window.commands().command("delete-blocks")->trigger();
        QCOMPARE(blockTexts(*view), (QStringList { kNotes[4], kNotes[1] }));
        QVERIFY(!window.commands().unavailable().contains(window.commands().command("group-blocks")));

        window.saving()->onSave();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        const QString text = windowtest::pageText(path, 1);
        for (int i : { 0, 2, 3 })
            QVERIFY2(!text.contains(kNotes[i]), qPrintable(kNotes[i]));
        QVERIFY(text.contains(kNotes[1]) && text.contains(kNotes[4]));
    }

    // With a block's editor open and typed into, deleting a block before it
    // keeps the editor on its own block, and sending another block to the
    // back closes it: the typed text stays in its block, in the view and in
    // the saved file.
    void openEditorFollowsItsBlock()
    {
        MainWindow window;
        const QString path = copyOf("edit-five.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        click(view, 2);
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, " typed");
        // A copy of the block being edited holds what its editor shows.
        QCOMPARE(view->selectedOcrBlocks, QSet<int> { 2 });
        view->copySelectedOcrBlocksToClipboard();
        QCOMPARE(QGuiApplication::clipboard()->text().simplified(), kNotes[2] + " typed");

        chooseFromBlockMenu(view, 0, PdfView::BlockDeleteCommand);
        QCOMPARE(view->activeOcrBlock, 1);
        QCOMPARE(view->activeTextEditor(), editor);
        QTest::keyClicks(editor, " more");
        chooseFromBlockMenu(view, 3, PdfView::BlockToBackCommand);
        QCOMPARE(view->activeOcrBlock, -1);
        const QStringList texts = blockTexts(*view);
        QCOMPARE(texts.size(), 4);
        QCOMPARE(texts[0], kNotes[4]);
        QCOMPARE(texts[1], kNotes[1]);
        QCOMPARE(texts[2].simplified(), kNotes[2] + " typed more");
        QCOMPARE(texts[3], kNotes[3]);

        window.saving()->onSave();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        const QString text = windowtest::pageText(path, 1).simplified();
        QVERIFY2(text.count("typed more") == 1, qPrintable(text));
        QVERIFY(text.contains(kNotes[2] + " typed more"));
        QVERIFY(!text.contains(kNotes[0]));
    }

    // A paragraph moved 250 points to the right and then split into words
    // shows at its new place only in the saved page, not at the old one.
    // Merged with another instead, it is written once: the merged block as
    // its editor lays it out, nothing left behind at the old place.
    void moveSurvivesMergeAndSplit_data()
    {
        QTest::addColumn<bool>("merge");
        QTest::newRow("merged") << true;
        QTest::newRow("split into words") << false;
    }
    void moveSurvivesMergeAndSplit()
    {
        QFETCH(bool, merge);
        MainWindow window;
        const QString path = copyOf("edit-paragraphs.pdf");
        openForEditing(window, path);
        PdfView *view = window.view;
        TextBlock &bravo = view->ocrBlocks[1];
        QVERIFY(bravo.text.startsWith("Bravo"));
        bravo.rect.translate(250, 0);
        translateTextBlockGeometry(bravo, QPointF(250, 0));
        view->markOcrBlocksDirty();

        view->selectOcrBlock(1, false);
        if (merge) {
            view->selectOcrBlock(0, true);
            view->groupSelectedOcrBlocks();
            QCOMPARE(view->ocrBlocks.size(), size_t(3));
        } else {
            view->ungroupSelectedOcrBlocksToWords();
            QVERIFY(view->ocrBlocks.size() > 4);
        }
        window.saving()->onSave();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        const QString page = windowtest::pageText(path, 1);
        QVERIFY2(page.count("Bravo") == 1 && page.count("Alpha") == 1, qPrintable(page));
        QVERIFY(page.contains("Charlie") && page.contains("Delta"));
        if (merge)
            return;
        const QString left = textIn(path, QRect(0, 0, 310, 842));
        const QString right = textIn(path, QRect(310, 0, 285, 842));
        QVERIFY2(!left.contains("Bravo"), qPrintable(left));
        QVERIFY2(right.contains("Bravo"), qPrintable(right));
    }
};

QTEST_MAIN(TestBlockCommands)
#include "tst_blockcommands.moc"
