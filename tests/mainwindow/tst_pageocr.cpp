// Recognition of the current page and of a framed region into editable
// blocks, on a small scanned page judged by the tesseract command: the
// result in edit mode, a region replacing only the blocks it touches,
// cancelling, the question before typed text is replaced, the offer before
// inserting on a page without text, font matching before a recognised
// block's first edit, picture-block text and copying a page's text.
// Progress dialogs are run by the dialog kit's runner; questions are
// answered by scripted prompts.

#include "app/dialogkit.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/pageocrpart.h"
#include "ocr/ocrengine.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QClipboard>
#include <QProgressDialog>
#include <QPushButton>
#include <QTextEdit>
#include <QtTest>

namespace {

// The status after recognition, in the form Russian gives the count.
QString blocksOnPageOne(size_t count)
{
    // The last digit picks the word, except that 11 to 14 take the third form: 21 gives "блок", 3
    // gives "блока", while 11, 13 and 0 give "блоков".
    const size_t last = count % 10;
    const size_t lastTwo = count % 100;
    const char *word = last == 1 && lastTwo != 11                  ? "блок"
        : last >= 2 && last <= 4 && (lastTwo < 12 || lastTwo > 14) ? "блока"
                                                                   : "блоков";
    return QStringLiteral("Страница 1: %1 %2").arg(count).arg(QString::fromUtf8(word));
}

// Runs the commands' progress dialogs: waits for their job, or presses
// "Отмена" at once; records what it saw.
struct ProgressRunner {
    // Read afresh for each dialog, so one runner can cancel a first command and let the next one
    // finish.
    bool cancel = false;
    int dialogs = 0;
    QStringList titles;
    bool fontDialog = false;
    DialogRunner previous;

    // The installed lambda holds this object's address, so the runner has to stay in place for as
    // long as it is installed; the destructor puts the earlier runner back.
    ProgressRunner()
    {
        previous = setDialogRunner([this](QDialog &dialog) { run(dialog); });
    }
    ~ProgressRunner() { setDialogRunner(std::move(previous)); }

    void run(QDialog &dialog)
    {
        // A dialog of another kind fails the test here, before it is counted or executed.
        auto *progress = qobject_cast<QProgressDialog *>(&dialog);
        QVERIFY2(progress, dialog.metaObject()->className());
        ++dialogs;
        titles << progress->windowTitle();
        // Overwritten by each dialog, so it describes the last one only.
        fontDialog = progress->property("ocrFontProgress").toBool();
        QCOMPARE(progress->windowModality(), Qt::ApplicationModal);
        if (!cancel) {
            progress->exec();
            return;
        }
        // Shown without exec(), so no event loop runs here: the click cancels and control goes
        // straight back to the command that opened the dialog.
        progress->show();
        QPushButton *button = progress->findChild<QPushButton *>();
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Отмена"));
        button->click();
    }
};

// Strips everything but letters and digits from both ends and leaves the inside alone: for
// "(слово)," from stops at 1 and to at 6, giving "слово". A word of punctuation alone comes back
// empty, and callers drop it.
QString bare(const QString &word)
{
    qsizetype from = 0, to = word.size();
    while (from < to && !word.at(from).isLetterOrNumber())
        ++from;
    while (to > from && !word.at(to - 1).isLetterOrNumber())
        --to;
    return word.mid(from, to - from);
}

// Rows of a tesseract TSV file at one level (4 lines, 5 words).
QList<QStringList> tsvRows(const QString &name, const char *level)
{
    QList<QStringList> rows;
    for (const QByteArray &row : testsupport::readAll(testsupport::fixture(name)).split('\n')) {
        const QList<QByteArray> cells = row.split('\t');
        // Callers read cells up to index 11, so shorter rows, such as the empty one after the last
        // newline, must not get through. The level is compared as text.
        if (cells.size() >= 12 && cells.at(0) == level) {
            QStringList texts;
            for (const QByteArray &cell : cells)
                texts << QString::fromUtf8(cell).trimmed();
            rows << texts;
        }
    }
    return rows;
}

// The line boxes tesseract finds on the first scan page, in page points
// with the origin top-left (the scan is 300 dpi).
QList<QRectF> tesseractLines()
{
    QList<QRectF> lines;
    for (const QStringList &row : tsvRows(QStringLiteral("dococr-page-1.tsv"), "4")) {
        // Pixels to points: 72 / 300 = 0.24, so a box 500 pixels wide becomes 120 points. Cells 6
        // to 9 hold left, top, width and height.
        const double k = 72.0 / 300.0;
        lines << QRectF(row[6].toDouble() * k, row[7].toDouble() * k, row[8].toDouble() * k,
            row[9].toDouble() * k);
    }
    return lines;
}

// Flips a top-left rectangle into PDF space, where y grows upwards and names the lower edge. On a
// page 800 high, a box at y 10 and 20 high lands at 800 - 10 - 20 = 770. The size does not change.
QRectF toPdf(const QRectF &top, double pageHeight)
{
    return QRectF(top.x(), pageHeight - top.y() - top.height(), top.width(), top.height());
}

// Builds a block as if it had come from the page: rect and originalRect agree, and a single line
// covers the whole block.
TextBlock blockAt(const QRectF &pdfRect, const QString &text)
{
    TextBlock block;
    block.rect = block.originalRect = pdfRect;
    block.text = text;
    TextBlock::Line line;
    line.text = text;
    line.rect = pdfRect;
    block.lines.push_back(line);
    return block;
}

// Unlike blockAt(), leaves originalRect at its default, since this picture has no earlier place on
// the page.
TextBlock insertedPicture(const QRectF &pdfRect)
{
    TextBlock block;
    block.rect = pdfRect;
    block.isImage = true;
    block.image = QImage(16, 16, QImage::Format_ARGB32);
    block.image.fill(Qt::blue);
    return block;
}

// Keeps order and duplicates, which the word count in pageBecomesEditableBlocks() depends on.
// Picture blocks are passed over.
QStringList recognisedWords(const std::vector<TextBlock> &blocks)
{
    QStringList words;
    for (const TextBlock &block : blocks) {
        if (block.isImage)
            continue;
        for (const QString &word : block.text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
            if (!bare(word).isEmpty())
                words << bare(word);
    }
    return words;
}

// Exact match on the whole text; the first hit wins and -1 means there is none.
int indexOfText(const std::vector<TextBlock> &blocks, const QString &text)
{
    for (size_t i = 0; i < blocks.size(); ++i)
        if (blocks[i].text == text)
            return int(i);
    return -1;
}

// True while at least one line still waits for its font to be matched; a block without lines gives
// false.
bool hasLinesToMatch(const TextBlock &block)
{
    return std::any_of(block.lines.begin(), block.lines.end(),
        [](const TextBlock::Line &line) { return line.matchFonts; });
}

} // namespace

// Each test builds its own window on its own copy of a fixture. Between tests only the temporary
// directory, the copy counter and process-wide state such as settings and the clipboard are
// shared.
class TestPageOcr : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // Gives each copy a new name in the shared directory, so a window never opens a file that an
    // earlier test worked on.
    int m_copies = 0;

    // The window shown with a private copy of the scan; prompts scripted.
    ScriptedPrompts &openScan(MainWindow &window, const QString &fixture = "dococr-scan.pdf")
    {
        // Installed before the document is opened, so a question asked during opening would
        // already meet the scripted prompts.
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        const QString path = windowtest::showWithCopy(
            window, m_dir, fixture, QStringLiteral("copy-%1.pdf").arg(++m_copies));
        // QVERIFY returns without a value on failure, which this function's return type does not
        // allow; the lambda gives it a void body to leave.
        [&] { QVERIFY(!path.isEmpty()); }();
        return prompts;
    }

    // The first line of the scan framed as the user frames a region, and
    // the last line, far enough below it.
    void framedLines(QRectF &first, QRectF &last)
    {
        const QList<QRectF> lines = tesseractLines();
        QVERIFY(lines.size() >= 3);
        // Three points of margin on each side, as a hand-drawn frame would not hug the letters.
        // The check below makes sure the widened frame still ends more than 2 points above the
        // second line, so only one line is framed.
        first = lines.first().adjusted(-3, -3, 3, 3);
        last = lines.last();
        QVERIFY(first.bottom() + 2 < lines.at(1).top());
    }

    // The state each page or region run must leave behind, whether it finished or was cancelled:
    // nothing busy, the command usable again, the progress bar hidden.
    void checkCommandEnded(MainWindow &window)
    {
        QVERIFY(!window.ocrBusy);
        QVERIFY(window.commands().command(QStringLiteral("ocr"))->isEnabled());
        QVERIFY(!window.chrome().progressBar->isVisible());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
        // Settings kept from an earlier run could otherwise change how the windows here behave.
        QSettings().clear();
    }

    // Runs after each test function. A cancelled command can return before its pool job has ended,
    // so wait up to 60 seconds to keep that job out of the next test.
    void cleanup() { QThreadPool::globalInstance()->waitForDone(60000); }

    void pageBecomesEditableBlocks()
    {
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window);
        QVERIFY(!window.records().editMode);
        ProgressRunner runner;
        // The dialog runner works inside this call, so the results can be checked as soon as
        // trigger() returns.
        window.commands().command(QStringLiteral("ocr-page"))->trigger();

        QCOMPARE(runner.dialogs, 1);
        QCOMPARE(runner.titles, QStringList { QStringLiteral("Распознавание текста") });
        QVERIFY(prompts.asked.empty());
        checkCommandEnded(window);
        const std::vector<TextBlock> &blocks = window.view->ocrBlocks;
        QVERIFY(!blocks.empty());
        // Page indexes count from 0; the status text shows the same page as 1.
        QCOMPARE(window.records().ocrPage, 0);
        QCOMPARE(window.view->ocrBlocksPage, 0);
        // Recognition alone does not count as a change to the page; an edit or an inserted picture
        // does.
        QVERIFY(!window.view->ocrBlocksDirty);
        QVERIFY(window.records().editMode);
        QVERIFY(window.view->isEditMode());
        QCOMPARE(
            window.chrome().statusLabel->text(), blocksOnPageOne(blocks.size()));
        QVERIFY2(window.pageOcr()->barLabel()->text().startsWith(QStringLiteral("Блоков: ")),
            qPrintable(window.pageOcr()->barLabel()->text()));
        QVERIFY(!window.pageOcr()->bar()->isVisible());
        // Fonts are matched only when a block is first opened.
        QVERIFY(std::any_of(blocks.begin(), blocks.end(), hasLinesToMatch));

        QStringList expected;
        for (const QStringList &row : tsvRows(QStringLiteral("dococr-page-1.tsv"), "5"))
            if (!bare(row[11]).isEmpty())
                expected << bare(row[11]);
        QVERIFY(expected.size() >= 10);
        QStringList ours = recognisedWords(blocks);
        int found = 0;
        // Each hit is removed from our list, so repeated words must be found as many times as
        // tesseract reports them: a word expected twice but present once counts once.
        for (const QString &word : expected) {
            const qsizetype at = ours.indexOf(word);
            if (at >= 0) {
                ++found;
                ours.removeAt(at);
            }
        }
        // At least 95 percent in whole numbers, without rounding: of 40 expected words 38 pass
        // (3800 >= 3800) and 37 do not (3700).
        QVERIFY2(found * 100 >= expected.size() * 95,
            qPrintable(QStringLiteral("%1 of %2: %3")
                           .arg(found)
                           .arg(expected.size())
                           .arg(recognisedWords(blocks).join(' '))));
    }

    // Asked from the view's region menu: only the blocks that touch the
    // region give way; text edited elsewhere and an inserted picture stay.
    void regionReplacesOnlyTheBlocksItTouches()
    {
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window);
        QRectF region, lastLine;
        framedLines(region, lastLine);
        const double pageHeight = window.currentDocument->pageSize(0).height();
        TextBlock edited = blockAt(toPdf(lastLine, pageHeight), QStringLiteral("Правленый текст"));
        edited.edited = true;
        const TextBlock picture = insertedPicture(QRectF(290, 4, 30, 12));
        // Order matters here: index 0 lies inside the region and must go, index 1 is the edited
        // block opened below, and index 2 is the picture. Block rectangles are in PDF space, while
        // the region itself stays top-left.
        window.view->setOcrBlocks(
            { blockAt(toPdf(region.adjusted(2, 2, -2, -2), pageHeight), QStringLiteral("старое")),
                edited, picture },
            0, true);
        window.records().selectionPage = 0; // a region framed earlier is replaced by the request
        window.records().editMode = true;
        window.view->setEditMode(true);
        // The edited block is open with text typed into its editor.
        window.view->activateOcrBlock(1);
        QTextEdit *editor = window.view->activeTextEditor();
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, QStringLiteral(" X"));
        // Taken by value with the open editor's text included, because the recognition below
        // replaces the list it came from.
        const TextBlock typed = window.view->ocrBlocksWithEdits()[1];
        QVERIFY(typed.text.endsWith(QStringLiteral(" X")));

        ProgressRunner runner;
        // Sent as the view's signal, not as a direct call, so the connection to the recognition
        // code is tested too.
        emit window.view->ocrRegionRequested(0, region);

        QCOMPARE(runner.dialogs, 1);
        QVERIFY(prompts.asked.empty());
        checkCommandEnded(window);
        const std::vector<TextBlock> &blocks = window.view->ocrBlocks;
        QCOMPARE(indexOfText(blocks, QStringLiteral("старое")), -1);
        // Looked up by text, since the new blocks may shift the kept one to another index.
        const int kept = indexOfText(blocks, typed.text);
        QVERIFY(kept >= 0);
        QCOMPARE(blocks[size_t(kept)].rect, typed.rect);
        QVERIFY(blocks[size_t(kept)].edited);
        // The region in PDF space, with one point of slack for rounding of the recognised boxes.
        const QRectF allowed = toPdf(region, pageHeight).adjusted(-1, -1, 1, 1);
        int pictures = 0;
        QStringList words;
        for (const TextBlock &block : blocks) {
            if (block.isImage) {
                ++pictures;
                QCOMPARE(block.rect, picture.rect);
                continue;
            }
            // The kept block lies on the last line, outside the region, so the bounds check must
            // not see it.
            if (block.text == typed.text)
                continue;
            QVERIFY2(allowed.contains(block.rect),
                qPrintable(QStringLiteral("%1,%2 %3x%4")
                               .arg(block.rect.x())
                               .arg(block.rect.y())
                               .arg(block.rect.width())
                               .arg(block.rect.height())));
            for (const TextBlock::Line &line : block.lines)
                QVERIFY(allowed.contains(line.rect));
            words << recognisedWords({ block });
        }
        QCOMPARE(pictures, 1);
        // The first word has to come from the framed line; the second would show that text from
        // outside the frame had been taken in.
        QVERIFY2(words.contains(QStringLiteral("поставке")), qPrintable(words.join(' ')));
        QVERIFY(!words.contains(QStringLiteral("contract")));
        // The inserted picture is not in the page yet.
        QVERIFY(window.view->ocrBlocksDirty);
        // A finished run drops the framed region; a cancelled one keeps it, as
        // cancelLeavesBlocksAndAnotherRunStarts() checks.
        QCOMPARE(window.records().selectionPage, -1);
        QCOMPARE(
            window.chrome().statusLabel->text(), blocksOnPageOne(blocks.size()));
    }

    void cancelLeavesBlocksAndAnotherRunStarts()
    {
        MainWindow window;
        openScan(window);
        QRectF region, lastLine;
        framedLines(region, lastLine);
        const double pageHeight = window.currentDocument->pageSize(0).height();
        // The old block fills the whole region, so a finished run would have replaced it; finding
        // it afterwards shows that the cancel changed nothing.
        window.view->setOcrBlocks(
            { blockAt(toPdf(region, pageHeight), QStringLiteral("старое")) }, 0, false);
        window.records().ocrPage = 0;
        window.records().editMode = true;
        window.view->setEditMode(true);

        ProgressRunner runner;
        runner.cancel = true;
        window.pageOcr()->onRunOcrRegion(0, region);
        QCOMPARE(runner.dialogs, 1);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Распознавание отменено; прежние изменения сохранены"));
        checkCommandEnded(window);
        QCOMPARE(window.view->ocrBlocks.size(), size_t(1));
        QCOMPARE(window.view->ocrBlocks.front().text, QStringLiteral("старое"));
        QVERIFY(!window.view->ocrBlocksDirty);
        QCOMPARE(window.records().selectionPage, 0); // the region is still there to retry

        runner.cancel = false;
        // A busy flag left over from the cancelled run would refuse this one, so the second dialog
        // also proves that the cancel cleaned up. The whole page is read now, so the old block
        // goes.
        window.pageOcr()->runOcrPage(true);
        QCOMPARE(runner.dialogs, 2);
        checkCommandEnded(window);
        QCOMPARE(indexOfText(window.view->ocrBlocks, QStringLiteral("старое")), -1);
        QVERIFY(!window.view->ocrBlocks.empty());
    }

    // Typed text is never replaced by a whole-page run without asking.
    void wholePageAsksBeforeReplacingEdits()
    {
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window);
        TextBlock typed = blockAt(QRectF(30, 60, 200, 20), QStringLiteral("Набранный текст"));
        typed.edited = true;
        window.view->setOcrBlocks({ typed }, 0, true);

        ProgressRunner runner;
        // Answers are queued before the command, because the question is asked and answered inside
        // the call.
        prompts.answer(false);
        window.pageOcr()->onRunOcr();
        // No dialog at all: the question comes before any recognition starts, so a refusal costs
        // nothing and leaves the blocks and their dirty mark alone.
        QCOMPARE(runner.dialogs, 0);
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked.front().title, QStringLiteral("Распознавание"));
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Распознавание отменено; прежние изменения сохранены"));
        checkCommandEnded(window);
        QCOMPARE(window.view->ocrBlocks.size(), size_t(1));
        QVERIFY(window.view->ocrBlocksDirty);

        prompts.answer(true);
        window.pageOcr()->onRunOcr();
        QCOMPARE(runner.dialogs, 1);
        QVERIFY(prompts.unanswered.isEmpty());
        QCOMPARE(indexOfText(window.view->ocrBlocks, typed.text), -1);
        QVERIFY(!window.view->ocrBlocks.empty());
    }

    // Supplies the rows for ensureOcrReady(), which Qt Test runs once per row. An answer of 0
    // declines the offer and 1 accepts it.
    void ensureOcrReady_data()
    {
        QTest::addColumn<QString>("fixture");
        QTest::addColumn<int>("answer"); // -1: no question expected
        QTest::addColumn<bool>("recognised");
        QTest::newRow("scan, skipped") << "dococr-scan.pdf" << 0 << false;
        QTest::newRow("scan, recognised") << "dococr-scan.pdf" << 1 << true;
        QTest::newRow("own text") << "dococr-text.pdf" << -1 << false;
    }

    void ensureOcrReady()
    {
        QFETCH(QString, fixture);
        QFETCH(int, answer);
        QFETCH(bool, recognised);
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window, fixture);
        if (answer >= 0)
            prompts.answer(answer == 1);
        ProgressRunner runner;
        // True in all three rows, even after the offer is declined: declining skips recognition
        // but does not stop the insertion that follows.
        QVERIFY(window.pageOcr()->ensureOcrReady());
        QVERIFY(prompts.unanswered.isEmpty());
        QCOMPARE(runner.dialogs, recognised ? 1 : 0);
        if (answer < 0) {
            QVERIFY(prompts.asked.empty());
            QVERIFY(!window.view->ocrBlocks.empty()); // the page's own text layer
            return;
        }
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked.front().kind, QStringLiteral("question"));
        QCOMPARE(prompts.asked.front().title, QStringLiteral("Распознавание"));
        QVERIFY(prompts.asked.front().text.startsWith(
            QStringLiteral("Распознать текст и объекты на странице?")));
        // Declining leaves the page without blocks and outside edit mode; accepting gives both.
        QCOMPARE(window.view->ocrBlocks.empty(), !recognised);
        QCOMPARE(window.records().editMode, recognised);
    }

    void fontsAreMatchedBeforeTheFirstEdit()
    {
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window);
        QRectF region, lastLine;
        framedLines(region, lastLine);
        ProgressRunner runner;
        window.pageOcr()->onRunOcrRegion(0, region);
        // A reference to the view's own list, so the checks below see its current state; the copy
        // in recognised keeps the text from before matching.
        const std::vector<TextBlock> &blocks = window.view->ocrBlocks;
        const auto due = std::find_if(blocks.begin(), blocks.end(), hasLinesToMatch);
        QVERIFY(due != blocks.end());
        const int index = int(due - blocks.begin());
        const TextBlock recognised = *due;

        // Cancelled: the block stays closed and as it was.
        runner.cancel = true;
        window.view->activateOcrBlock(index);
        // The first dialog was the recognition itself, the second is the font matching.
        QCOMPARE(runner.dialogs, 2);
        QVERIFY(runner.fontDialog);
        QCOMPARE(runner.titles.last(), QStringLiteral("Подготовка редактирования"));
        QCOMPARE(window.view->activeOcrBlock, -1);
        // The lines keep their mark, so the next attempt to open the block starts the matching
        // again.
        QVERIFY(hasLinesToMatch(blocks[size_t(index)]));
        QVERIFY(prompts.asked.empty());
        QVERIFY(!window.ocrBusy);

        // Opened: every line has the family of its scan, the text stays.
        runner.cancel = false;
        window.view->activateOcrBlock(index);
        QCOMPARE(runner.dialogs, 3);
        QVERIFY(!window.ocrBusy);
        QCOMPARE(window.view->activeOcrBlock, index);
        const TextBlock &block = blocks[size_t(index)];
        QVERIFY(!hasLinesToMatch(block));
        for (const TextBlock::Line &line : block.lines)
            QVERIFY2(!line.fontFamily.isEmpty(), qPrintable(line.text));
        QCOMPARE(block.text, recognised.text);
        // Opened again: matched once is enough.
        window.view->deactivateOcrBlock();
        window.view->activateOcrBlock(index);
        // Still 3: with no marked line left, opening the block starts no job.
        QCOMPARE(runner.dialogs, 3);
        QCOMPARE(window.view->activeOcrBlock, index);
    }

    // Refused at once, without a dialog: a busy window, a stale page.
    void fontMatchingRefused()
    {
        MainWindow window;
        openScan(window);
        ProgressRunner runner;
        TextBlock block;
        block.lines.resize(1);
        // Without a marked line there would be nothing to match, and a refusal would prove little.
        block.lines.front().matchFonts = true;
        // One flag at a time, to show that either of them alone is enough to refuse.
        for (bool *flag : { &window.operationBusy, &window.ocrBusy }) {
            *flag = true;
            QVERIFY(!window.pageOcr()->matchOcrBlockFonts(block));
            *flag = false;
        }
        // Indexes end at pageCount() - 1, so this is the first page past the end; -1 below tests
        // the other side.
        block.page = window.currentDocument->pageCount();
        QVERIFY(!window.pageOcr()->matchOcrBlockFonts(block));
        block.page = -1;
        QVERIFY(!window.pageOcr()->matchOcrBlockFonts(block));
        QCOMPARE(runner.dialogs, 0);
        QVERIFY(hasLinesToMatch(block));
    }

    // The text read inside a picture block's rectangle replaces the text of
    // the block being edited.
    void pictureBlockTextGoesIntoTheEditor()
    {
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window);
        QRectF region, lastLine;
        framedLines(region, lastLine);
        const double pageHeight = window.currentDocument->pageSize(0).height();
        window.view->setOcrBlocks(
            { blockAt(QRectF(20, 10, 200, 20), QStringLiteral("прежний")) }, 0, false);
        window.records().ocrPage = 0;
        window.records().editMode = true;
        window.view->setEditMode(true);
        // The recognised text goes to the block that is open, so one has to be active before the
        // picture is.
        window.view->activateOcrBlock(0);
        QCOMPARE(window.view->activeOcrBlock, 0);

        ProgressRunner runner;
        // This signal carries a rectangle in PDF space, whereas ocrRegionRequested takes one
        // measured from the top-left.
        emit window.view->imageBlockActivated(0, toPdf(region, pageHeight));
        QCOMPARE(runner.dialogs, 1);
        QVERIFY(prompts.asked.empty());
        QVERIFY(!window.ocrBusy);
        // The new text sits in the open editor, so it is read through ocrBlocksWithEdits().
        const QString text = window.view->ocrBlocksWithEdits().front().text;
        QVERIFY2(text.contains(QStringLiteral("поставке")), qPrintable(text));
        QCOMPARE(text, text.trimmed());
        QCOMPARE(
            window.chrome().statusLabel->text(), QStringLiteral("OCR блока: %1 символов").arg(text.size()));
    }

    void copyPageText()
    {
        MainWindow window;
        openScan(window, QStringLiteral("dococr-mixed.pdf"));
        // A marker: if it is still there after the refused copy, the clipboard was not touched.
        QGuiApplication::clipboard()->setText(QStringLiteral("прежнее"));
        window.pageOcr()->onCopyOcrText(); // a scan: no text of its own
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Нет текста для копирования"));
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("прежнее"));

        // The second page has live text, and the copy follows the view's current page.
        window.view->setCurrentPage(1);
        window.pageOcr()->onCopyOcrText();
        const QString text = window.currentDocument->extractAllText(1);
        QVERIFY(text.contains(QStringLiteral("Живой текст страницы")));
        QCOMPARE(QGuiApplication::clipboard()->text(), text);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Текст страницы скопирован (%1 символов)").arg(text.size()));
    }

    void nothingHappensWhenNotPossible()
    {
        // Declared outside the inner scope so that it counts dialogs for both windows; the total
        // is checked once at the end.
        ProgressRunner runner;
        {
            MainWindow window; // no document
            installScriptedPrompts(window);
            window.pageOcr()->runOcrPage(false);
            window.pageOcr()->onRunOcrRegion(0, QRectF(10, 10, 100, 100));
            QVERIFY(!window.pageOcr()->ensureOcrReady());
            TextBlock block;
            QVERIFY(!window.pageOcr()->matchOcrBlockFonts(block));
            window.pageOcr()->onImageBlockActivated(0, QRectF(10, 10, 100, 100));
        }
        MainWindow window;
        ScriptedPrompts &prompts = openScan(window);
        // Recognition of this page and of the whole document each block a new run on their own.
        for (bool *flag : { &window.ocrBusy, &window.documentOcrRunning }) {
            *flag = true;
            window.pageOcr()->runOcrPage(false);
            *flag = false;
        }
        window.ocrBusy = true;
        window.pageOcr()->onImageBlockActivated(0, QRectF(10, 10, 100, 100));
        window.ocrBusy = false;
        QCOMPARE(runner.dialogs, 0);
        QVERIFY(prompts.asked.empty());
        // Still empty, so none of the refused calls left blocks behind.
        QVERIFY(window.view->ocrBlocks.empty());
    }
};

// Supplies main() with an application object. The moc include after it is needed because the
// Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPageOcr)
#include "tst_pageocr.moc"
