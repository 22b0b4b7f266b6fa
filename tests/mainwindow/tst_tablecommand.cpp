// The table region command on real documents: a cell of a text table edited
// and saved (judged by pdftotext and qpdf), a scanned table read cell by cell
// with OCR, the manual grid of a page without rules, cancelling the cell OCR,
// a refused write, and the frames and states in which nothing happens.
// The editor and the progress dialogs are run by the dialog kit's runner;
// questions are answered by scripted prompts.

#include "app/dialogkit.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/tablecommandpart.h"
#include "pdf/pdfdocument.h"
#include "tables/tableeditordialog.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "tests/view/viewtestutil.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QJsonArray>
#include <QLabel>
#include <QProgressDialog>
#include <QPushButton>
#include <QScopeGuard>
#include <QTableWidget>
#include <QTextEdit>
#include <QtTest>

using namespace testsupport;

namespace {

// Read afresh on every call. A file that is missing or not valid JSON gives an empty object, so
// the mistake shows up later as zero values in the caller.
QJsonObject fixtureJson(const QString &name)
{
    return QJsonDocument::fromJson(readAll(fixture(name))).object();
}

// The area of the text table (page points, origin bottom-left) as the view
// frames it: origin top-left on a page `pageHeight` high.
QRectF framedTextTable(double pageHeight)
{
    // The array holds x, y, width and height, with y at the lower edge. The view's top edge is
    // therefore the page height minus the area's upper edge: on a page 842 high, y 500 and height
    // 200 give 842 - 700 = 142.
    const QJsonArray a = fixtureJson(QStringLiteral("tables-text.json"))["area"].toArray();
    const QRectF area(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());
    return QRectF(area.x(), pageHeight - (area.y() + area.height()), area.width(), area.height());
}

// Texts in cell order with one entry per anchor. Entries that are not anchors are skipped, so a
// position in this list is not an index into t.cells once the two diverge.
QStringList cellTexts(const TableData &t)
{
    QStringList out;
    for (int i = 0; i < t.cells.size(); ++i) {
        if (t.isAnchor(i))
            out << t.cells[i].text;
    }
    return out;
}

// Runs the dialogs the command opens: progress dialogs wait for their task
// (the cell OCR's may be cancelled), the editor is handed to `onEditor` and
// closed unless that accepted it. Records what ran.
struct CommandRunner {
    // Called while the editor is visible. If empty, or if it leaves the editor open, run() rejects
    // the dialog and the command sees a cancelled edit.
    std::function<void(TableEditorDialog &)> onEditor;
    bool cancelCellOcr = false;
    int editors = 0;
    int cellOcrDialogs = 0;
    bool editorEditable = false;
    bool editorHasApply = false;
    // Taken before onEditor runs, so it holds what the command offered and not what the callback
    // typed.
    TableData shownTable;
    DialogRunner previous;

    CommandRunner()
    {
        // The lambda keeps a pointer to this object, so the runner must stay where it was built.
        // Tests declare it after the window, which means the former runner is back before the
        // window is destroyed.
        previous = setDialogRunner([this](QDialog &dialog) { run(dialog); });
    }
    ~CommandRunner() { setDialogRunner(std::move(previous)); }

    void run(QDialog &dialog)
    {
        // The two kinds of progress dialog are told apart by their button: one without a push
        // button is simply waited for and not counted, one with a button is the cell OCR.
        if (auto *progress = qobject_cast<QProgressDialog *>(&dialog)) {
            // Finding the grid and writing the cells cannot be cancelled.
            if (!progress->findChild<QPushButton *>()) {
                progress->exec();
                return;
            }
            // Counted before the branch, so a cancelled OCR counts as well.
            ++cellOcrDialogs;
            if (cancelCellOcr) {
                // show() returns at once, unlike exec(), so the click below happens here and run()
                // returns without waiting for the task.
                progress->show();
                QPushButton *cancel = progress->findChild<QPushButton *>();
                // A failed check in this function or in an onEditor callback is recorded but
                // leaves only that function; the command and the test body carry on.
                QVERIFY(cancel);
                QCOMPARE(cancel->text(), QStringLiteral("Отмена"));
                cancel->click();
            } else {
                progress->exec();
            }
            return;
        }
        auto *editor = qobject_cast<TableEditorDialog *>(&dialog);
        // Any other dialog the command might open fails the test and is named by its class.
        QVERIFY2(editor, qPrintable(dialog.metaObject()->className()));
        ++editors;
        // Shown without exec(), so the callback can drive the widgets step by step in the same
        // call stack.
        editor->show();
        editorEditable = editor->editable;
        editorHasApply = editor->findChild<QPushButton *>("PrimaryDialogButton") != nullptr;
        shownTable = editor->table;
        if (onEditor)
            onEditor(*editor);
        // Accepting hides the editor, so an accepted result is left alone and only a still open
        // editor is rejected.
        if (editor->isVisible())
            editor->reject();
    }
};

// Letters and digits only, for comparing OCR with what was drawn.
QString squeezed(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.'))
            out += c;
    }
    return out;
}

} // namespace

class TestTableCommand : public QObject
{
    Q_OBJECT
private:
    // One directory for the whole run, removed with the test object. Working on copies keeps saves
    // away from the fixtures.
    QTemporaryDir m_dir;

    // Opens a copy of a fixture in the window.
    void open(MainWindow &window, const QString &fixtureName)
    {
        const QString path = copyFixture(fixtureName, m_dir.filePath(fixtureName));
        QVERIFY(!path.isEmpty());
        QVERIFY(window.openFile(path));
        QVERIFY(window.currentDocument->isOpen());
    }

private slots:
    // Runs once before the first test. The language has to be set before a window is built,
    // because the tests compare Russian texts literally.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        qApp->setProperty("uiLanguage", "ru");
    }

    // Runs after each test and each data row, when the test's window is already gone. Waiting up
    // to 60 seconds keeps work left on the global thread pool from running into the next test.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(60000); }

    // Asked from the view's region menu ("Редактировать таблицу…"), as the
    // user does: the window answers the view's request.
    void editedCellIsWrittenIntoThePage()
    {
        MainWindow window;
        QVERIFY(!windowtest::showWithCopy(
            window, m_dir, QStringLiteral("tables-text.pdf"), QStringLiteral("shown.pdf"))
                .isEmpty());
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const double pageHeight = window.currentDocument->pageSize(0).height();
        PageThumbnailPanel *panel = window.chrome().thumbnailPanel;
        // The first thumbnails must be finished before the history is measured, otherwise their
        // renders would be counted as caused by the edit.
        QVERIFY(viewtest::thumbnailsIdle(*panel));
        const qsizetype renders = panel->renderHistory().size();
        // A remembered region is planted here so that its reset to -1 after the edit can be
        // observed.
        window.records().selectionPage = 0;
        window.records().selectionRect = QRectF(10, 10, 50, 50);

        CommandRunner runner;
        runner.onEditor = [](TableEditorDialog &editor) {
            // This is a position among the anchors, which the loop below turns back into a cell
            // index. If cells 0, 2 and 3 are anchors, position 1 means cell 2.
            const int index
                = int(cellTexts(editor.table).indexOf(QStringLiteral("Toner cartridges")));
            QVERIFY(index >= 0);
            int anchor = -1;
            for (int i = 0, n = 0; i < editor.table.cells.size(); ++i) {
                // The short circuit makes n advance on anchors only, so it counts anchors and not
                // cells.
                if (editor.table.isAnchor(i) && n++ == index)
                    anchor = i;
            }
            // Cells are stored row by row: with 3 columns, cell 7 is row 2, column 1, both counted
            // from zero.
            editor.cellTable->setCurrentCell(
                anchor / editor.table.columns, anchor % editor.table.columns);
            // Selecting everything makes the typed text replace the old one instead of being
            // inserted into it.
            editor.textEdit->selectAll();
            QTest::keyClicks(editor.textEdit, QStringLiteral("Ink refills"));
            editor.findChild<QPushButton *>("PrimaryDialogButton")->click();
        };
        // Answers are queued beforehand, since the question comes up while the emit below is still
        // running.
        prompts.answer(true); // replace the cell's content
        // The checks that follow rely on the whole command, editor and write included, having
        // finished when the emit returns.
        emit window.view->tableRegionRequested(0, framedTextTable(pageHeight), true);

        QCOMPARE(runner.editors, 1);
        QCOMPARE(runner.cellOcrDialogs, 0); // the page's own text filled the cells
        QVERIFY2(prompts.unanswered.isEmpty(), qPrintable(prompts.unanswered.join('\n')));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Таблица изменена. Сохраните PDF, чтобы записать результат."));
        QVERIFY(window.currentDocument->isModified());
        QVERIFY(window.windowTitle().contains(QLatin1Char('*')));
        QVERIFY(!window.operationBusy);
        // The old content's thumbnail and remembered region are gone.
        QCOMPARE(window.records().selectionPage, -1);
        QVERIFY(viewtest::thumbnailsIdle(*panel));
        // Only renders after the baseline are compared: page 0 must be redrawn exactly once and no
        // other page at all.
        QCOMPARE(panel->renderHistory().mid(renders), QList<int>({ 0 }));

        const QString saved = m_dir.filePath(QStringLiteral("edited.pdf"));
        QVERIFY2(
            window.currentDocument->save(saved), qPrintable(window.currentDocument->lastError()));
        const ToolResult check = run(QStringLiteral("qpdf"), { QStringLiteral("--check"), saved });
        // qpdf also exits with a nonzero code for mere warnings, so the saved file must pass
        // without them.
        QVERIFY2(check.exitCode == 0, check.out.constData());
        const ToolResult text = run(
            QStringLiteral("pdftotext"), { QStringLiteral("-layout"), saved, QStringLiteral("-") });
        QCOMPARE(text.exitCode, 0);
        const QString layout = QString::fromUtf8(text.out);
        QVERIFY2(layout.contains(QStringLiteral("Ink refills")), qPrintable(layout));
        // Text extraction would still find the old words if the new text were only painted over
        // them, so this proves they were removed from the content.
        QVERIFY(!layout.contains(QStringLiteral("Toner")));
        // Neighbouring Latin, Cyrillic and numeric texts must survive the rewrite of one cell.
        for (const QString &other : { QStringLiteral("Quarterly delivery summary"),
                 QStringLiteral("Copy paper A4"), QStringLiteral("1250"), QStringLiteral("Склад 3"),
                 QStringLiteral("Staples"), QStringLiteral("-12,5") })
            QVERIFY2(layout.contains(other), qPrintable(other));
    }

    void scannedTableIsReadCellByCell()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-scan.pdf"));
        const QSizeF page = window.currentDocument->pageSize(0);

        CommandRunner runner;
        // "Копировать таблицу…" of the view's region menu.
        emit window.view->tableRegionRequested(0, QRectF(QPointF(0, 0), page), false);

        QCOMPARE(runner.cellOcrDialogs, 1);
        QCOMPARE(runner.editors, 1);
        QVERIFY(!runner.editorEditable);
        // A grid found in the scan leads straight to OCR and the editor, without a single
        // question.
        QVERIFY(prompts.asked.empty());
        QCOMPARE(runner.shownTable.rows, 4);
        QCOMPARE(runner.shownTable.columns, 3);
        QStringList drawn;
        // The expected words come from the JSON of the skewed fixture, listed row by row in the
        // same order as the cells.
        for (const QJsonValue &row :
            fixtureJson(QStringLiteral("tables-skew.json"))["words"].toArray()) {
            for (const QJsonValue &word : row.toArray())
                drawn << word.toString();
        }
        const QStringList read = cellTexts(runner.shownTable);
        // Must hold before the loop, which indexes both lists by the length of one.
        QCOMPARE(read.size(), drawn.size());
        int equal = 0;
        for (int i = 0; i < drawn.size(); ++i)
            equal += squeezed(read[i]) == squeezed(drawn[i]);
        // At least nine tenths must match, in whole numbers: of 12 cells 11 are enough (110 >=
        // 108), 10 are not (100 < 108).
        QVERIFY2(equal * 10 >= drawn.size() * 9, qPrintable(read.join(" | ")));
    }

    void ruleFreePictureGivesTheManualGridInCopyMode()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-norules.pdf"));
        const QSizeF page = window.currentDocument->pageSize(0);
        const auto revision = window.currentDocument->revision().document;

        CommandRunner runner;
        // Rows, then columns. The notice shown first takes no answer, so two answers serve three
        // prompts.
        prompts.answer(2).answer(2);
        window.tableCommand()->onTableRegion(0, QRectF(QPointF(0, 0), page), true);

        QCOMPARE(prompts.asked.at(0).kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked.at(0).title, QStringLiteral("Сетка таблицы"));
        QCOMPARE(prompts.asked.at(1).text, QStringLiteral("Число строк:"));
        QCOMPARE(prompts.asked.at(2).text, QStringLiteral("Число столбцов:"));
        QCOMPARE(prompts.integerRanges, (QList<QPair<int, int>> { { 1, 100 }, { 1, 40 } }));
        QCOMPARE(runner.editors, 1);
        // Editing was requested with true, yet a grid entered by hand may only be copied: the
        // editor is read-only and has no apply button.
        QVERIFY(!runner.editorEditable);
        QVERIFY(!runner.editorHasApply);
        QCOMPARE(runner.shownTable.rows, 2);
        QCOMPARE(runner.shownTable.columns, 2);
        QVERIFY(!runner.shownTable.detected);
        // No page text: the cells were read by OCR.
        QCOMPARE(runner.cellOcrDialogs, 1);
        // In a 2 by 2 grid, cells 0 and 3 are the top left and bottom right corners, so both rows
        // and both columns are covered.
        QCOMPARE(squeezed(runner.shownTable.cells[0].text), QStringLiteral("North"));
        QCOMPARE(squeezed(runner.shownTable.cells[3].text), QStringLiteral("845"));
        QCOMPARE(window.currentDocument->revision().document, revision);
    }

    void manualGridColumnsAreBoundedByRows_data()
    {
        QTest::addColumn<int>("rows");
        QTest::addColumn<int>("maxColumns");
        // The rows match min(40, 400 / rows): 7 rows would allow 57 columns and are held at 40, 20
        // rows give 20, 100 rows give 4.
        QTest::newRow("7 rows") << 7 << 40;
        QTest::newRow("20 rows") << 20 << 20;
        QTest::newRow("100 rows") << 100 << 4;
    }

    void manualGridColumnsAreBoundedByRows()
    {
        QFETCH(int, rows);
        QFETCH(int, maxColumns);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-norules.pdf"));
        CommandRunner runner;
        prompts.answer(rows); // the columns question is cancelled
        window.tableCommand()->onTableRegion(0, QRectF(0, 0, 200, 100), true);
        // The range of the second question is recorded even though it gets no answer, which is
        // what lets a cancelled prompt be checked here.
        QCOMPARE(prompts.integerRanges.size(), 2);
        QCOMPARE(prompts.integerRanges[1], qMakePair(1, maxColumns));
        QCOMPARE(runner.editors, 0);
        QVERIFY(!window.operationBusy);
    }

    void cancellingCellOcrEndsAtOnce()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-scan.pdf"));
        const QSizeF page = window.currentDocument->pageSize(0);
        // The whole revision is kept, because both its document and its pages part must stay
        // unchanged after a cancel.
        const auto revision = window.currentDocument->revision();

        CommandRunner runner;
        runner.cancelCellOcr = true;
        window.tableCommand()->onTableRegion(0, QRectF(QPointF(0, 0), page), true);

        QCOMPARE(runner.cellOcrDialogs, 1);
        QCOMPARE(runner.editors, 0);
        QVERIFY(prompts.asked.empty());
        // The busy flag must be released on the cancel path too, or the window would stay blocked
        // for later commands.
        QVERIFY(!window.operationBusy);
        QCOMPARE(window.currentDocument->revision().document, revision.document);
        QCOMPARE(window.currentDocument->revision().pages, revision.pages);
        QVERIFY(!window.currentDocument->isModified());
    }

    void refusedWriteLeavesTheDocument()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-link.pdf"));
        const double pageHeight = window.currentDocument->pageSize(0).height();
        const auto revision = window.currentDocument->revision().document;

        CommandRunner runner;
        runner.onEditor = [](TableEditorDialog &editor) {
            // The linked cell: "Toner cartridges", row 4, column 1.
            editor.cellTable->setCurrentCell(3, 0);
            QCOMPARE(editor.textEdit->toPlainText(), QStringLiteral("Toner cartridges"));
            // Nothing is selected here, so the mark is added to the existing text; the smallest
            // change is enough to make the command attempt a write.
            QTest::keyClicks(editor.textEdit, QStringLiteral("!"));
            editor.findChild<QPushButton *>("PrimaryDialogButton")->click();
        };
        prompts.answer(true);
        // The frame comes from the JSON of tables-text.pdf, so this test depends on the linked
        // table lying at the same place on its page.
        window.tableCommand()->onTableRegion(0, framedTextTable(pageHeight), true);

        QCOMPARE(runner.editors, 1);
        // The confirmation is asked first and answered with yes, so the refusal is the last
        // prompt.
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("warning"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Таблица не изменена"));
        QCOMPARE(prompts.asked.back().text,
            QStringLiteral("В ячейке есть аннотация или ссылка. Изменения не применены."));
        QCOMPARE(window.currentDocument->revision().document, revision);
        QVERIFY(!window.currentDocument->isModified());
        QVERIFY(!window.operationBusy);
    }

    void framesAndStatesThatDoNothing_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("page");
        QTest::addColumn<QString>("state");
        QTest::addColumn<QString>("notice"); // empty: nothing is said
        // Just too low for a table. The next row shows that the size is judged after clipping to
        // the page: 106 wide from x = -100 leaves 6.
        QTest::newRow("7.9 pt high") << QRectF(72, 80, 400, 7.9) << 0 << QString() << QString();
        QTest::newRow("clipped to 6 pt")
            << QRectF(-100, 0, 106, 300) << 0 << QString() << QString();
        // Page indexes start at zero, so 1 is past the only page of the fixture.
        QTest::newRow("page outside") << QRectF(72, 80, 400, 200) << 1 << QString() << QString();
        QTest::newRow("window busy") << QRectF(72, 80, 400, 200) << 0 << "busy" << QString();
        QTest::newRow("OCR running") << QRectF(72, 80, 400, 200) << 0 << "ocr" << QString();
        QTest::newRow("unsaved block edits")
            << QRectF(72, 80, 400, 200) << 0 << "dirty"
            << QStringLiteral(
                   "Сначала сохраните текущие изменения документа, затем выделите таблицу "
                   "рамкой вместе с её внешними границами.");
    }

    void framesAndStatesThatDoNothing()
    {
        QFETCH(QRectF, rect);
        QFETCH(int, page);
        QFETCH(QString, state);
        QFETCH(QString, notice);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-text.pdf"));
        // The flags are set directly and only after the file is open, so that opening itself is
        // not affected by them.
        window.operationBusy = state == "busy";
        window.ocrBusy = state == "ocr";
        window.view->ocrBlocksDirty = state == "dirty";
        // Declared after the window, so the flags are cleared before it is destroyed, also when a
        // failed check returns early.
        const auto reset = qScopeGuard(
            [&] { window.operationBusy = window.ocrBusy = window.view->ocrBlocksDirty = false; });
        CommandRunner runner;
        window.tableCommand()->onTableRegion(page, rect, true);
        QCOMPARE(runner.editors + runner.cellOcrDialogs, 0);
        if (notice.isEmpty()) {
            QVERIFY(prompts.asked.empty());
        } else {
            QCOMPARE(prompts.asked.size(), size_t(1));
            QCOMPARE(prompts.asked[0].title, QStringLiteral("Таблица"));
            QCOMPARE(prompts.asked[0].text, notice);
        }
        // The command must neither clear a busy flag that was set before it nor leave one of its
        // own behind.
        QCOMPARE(window.operationBusy, state == "busy");
    }

    void regionThatCannotBeRenderedIsReported()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-strip.pdf"));
        CommandRunner runner;
        // At 12 points the frame is high enough to be accepted, unlike the 7.9 point one that is
        // silently ignored, so the failed rendering has to be reported.
        window.tableCommand()->onTableRegion(0, QRectF(0, 0, 500, 12), true);
        QCOMPARE(runner.editors + runner.cellOcrDialogs, 0);
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("warning"));
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Ошибка"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Не удалось отрисовать страницу."));
        QVERIFY(!window.operationBusy);
    }

    void regionPastThePageEdgeIsClipped()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, QStringLiteral("tables-text.pdf"));
        const QSizeF page = window.currentDocument->pageSize(0);
        CommandRunner runner;
        // Answers that are not needed simply stay queued; this test does not check for leftovers.
        prompts.answer(2).answer(2); // for a manual grid, should the wide frame hide the rules
        // The frame reaches 100 pt past the right and bottom edges.
        const QRectF framed = framedTextTable(page.height());
        window.tableCommand()->onTableRegion(
            0, QRectF(framed.topLeft(), QPointF(page.width() + 100, page.height() + 100)), false);
        QCOMPARE(runner.editors, 1);
        // The table's area is in page coordinates with the origin at the bottom left, while the
        // frame counts from the top.
        const QRectF &area = runner.shownTable.area;
        QCOMPARE(area.right(), page.width());
        // Zero is the bottom edge of the page, where the frame's 100 points of overhang were cut
        // off.
        QCOMPARE(area.y(), 0.0);
        // top() is the smaller y, so adding the height gives the upper edge on the page: a frame
        // starting at 142 on a page 842 high must end up at 700.
        QCOMPARE(area.top() + area.height(), page.height() - framed.y());
    }
};

// Creates the QApplication the widgets need and runs the private slots as tests. The moc include
// below is required because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestTableCommand)
#include "tst_tablecommand.moc"
