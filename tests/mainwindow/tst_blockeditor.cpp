// The block editor in the real window: a click opens it over a block,
// typing goes into the block and is saved into the file, closing the editor
// writes it back, and a reopened file's block edits again.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/textformatpart.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/editing/editorframe.h"
#include "view/pdfview.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

using namespace testsupport;

namespace {

// The program's rich blocks stored in a file, read by an outside script.
QJsonArray storedBlocks(const QString &path)
{
    const QString script
        = qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/support/storedblocks.py";
    const ToolResult r = run("python3", { script, path });
    return QJsonDocument::fromJson(r.out).array();
}

// The font sizes (in pixels) a stored HTML names, in order.
QList<int> htmlFontSizes(const QString &html)
{
    QList<int> out;
    static const QRegularExpression size(QStringLiteral("font-size:(\\d+)px"));
    for (auto it = size.globalMatch(html); it.hasNext();)
        out << it.next().captured(1).toInt();
    return out;
}

// A block the user inserted (no lines of the page): `html` or plain text.
TextBlock insertedBlock(const QRectF &rect, const QString &text, const QString &html = {})
{
    TextBlock block;
    block.rect = rect;
    block.originalRect = QRectF(rect.topLeft(), QSizeF(0, 0));
    block.text = text;
    block.html = html;
    block.richEdited = !html.isEmpty();
    block.edited = true;
    block.page = 0;
    return block;
}

} // namespace

class TestBlockEditor : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_copies = 0;

    QString copyOf(const QString &name)
    {
        return copyFixture(name, m_dir.filePath(QString::number(++m_copies) + "-" + name));
    }

    // A shown, active window with the file open and its first page's
    // blocks loaded in edit mode.
    void openForEditing(MainWindow &window, const QString &path)
    {
        window.resize(1200, 900);
        QVERIFY(windowtest::openForEditing(window, path));
    }

    // Clicks the middle of a block, as a user opens its editor.
    QTextEdit *clickBlock(PdfView *view, int index)
    {
        const QRect r = view->ocrBlockScreenRect(index);
        if (r.isEmpty())
            return nullptr;
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, r.center());
        return view->activeOcrBlock == index ? view->activeTextEditor() : nullptr;
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init() { QSettings().clear(); }

    // Activate the first block, type at the end of its first line, save:
    // the file holds the text, passes qpdf's check and edits again after
    // reopening.
    void typeSaveReopen()
    {
        const QString path = copyOf("edit-paragraphs.pdf");
        {
            MainWindow window;
            openForEditing(window, path);
            PdfView *view = window.view;
            const int alpha = windowtest::blockContaining(*view, "Alpha paragraph");
            QVERIFY(alpha >= 0);
            QTextEdit *editor = clickBlock(view, alpha);
            QVERIFY(editor);
            QVERIFY(editor->isVisible());
            QVERIFY(editor->hasFocus());
            QVERIFY(editor->toPlainText().contains("Alpha paragraph opens the page with words"));
            editor->moveCursor(QTextCursor::Start);
            editor->moveCursor(QTextCursor::EndOfLine);
            QTest::keyClicks(editor, " X");
            QVERIFY(view->ocrBlocks[size_t(alpha)].text.contains("with words X"));
            QVERIFY(view->ocrBlocksDirty);
            QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
            QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        }
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString text = pdftotext(path).simplified();
        QVERIFY2(text.contains("Alpha paragraph opens the page with words X"), qPrintable(text));
        QVERIFY(text.contains("Bravo paragraph stands in the middle"));

        MainWindow window;
        openForEditing(window, path);
        PdfView *view = window.view;
        // The first line was full: the typed word may open the second.
        const int alpha = windowtest::blockContaining(*view, "Alpha paragraph");
        QVERIFY(alpha >= 0);
        QTextEdit *editor = clickBlock(view, alpha);
        QVERIFY(editor);
        QVERIFY(editor->toPlainText().simplified().contains("with words X"));
    }

    // A word made bold with Ctrl+B is saved as the program's rich block:
    // its JSON copy holds the HTML, the page's text holds the words and the
    // file uses a bold face.
    void boldWordSaved()
    {
        const QString path = copyOf("edit-paragraphs.pdf");
        MainWindow window;
        openForEditing(window, path);
        PdfView *view = window.view;
        const int charlie = windowtest::blockContaining(*view, "Charlie paragraph");
        QTextEdit *editor = clickBlock(view, charlie);
        QVERIFY(editor);
        QTextCursor cursor = editor->document()->find(QStringLiteral("follows"));
        QVERIFY(cursor.hasSelection());
        editor->setTextCursor(cursor);
        QVERIFY(!window.textFormat()->boldButton->isChecked());
        QTest::keyClick(editor, Qt::Key_B, Qt::ControlModifier);
        QVERIFY(window.textFormat()->boldButton->isChecked());
        const TextBlock &block = view->ocrBlocks[size_t(charlie)];
        QVERIFY(block.richEdited);
        QVERIFY(block.html.contains("font-weight:700"));
        QVERIFY(view->ocrBlocksDirty);
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);

        const QJsonArray stored = storedBlocks(path);
        QCOMPARE(stored.size(), 1);
        const QJsonObject json = stored[0].toObject();
        QVERIFY(json["text"].toString().simplified().startsWith("Charlie paragraph follows"));
        QVERIFY(json["html"].toString().contains("font-weight:700"));
        QVERIFY(pdftotext(path).simplified().contains("Charlie paragraph follows below the"));
        QVERIFY(QString::fromUtf8(run("pdffonts", { path }).out).contains("Bold"));
    }

    // Keys of one kind typed within a second of each other are one undo
    // step; a longer pause starts another; Ctrl+Z in the editor steps the
    // view's history.
    void typingRuns()
    {
        MainWindow window;
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        const int delta = windowtest::blockContaining(*view, "Delta paragraph");
        QTextEdit *editor = clickBlock(view, delta);
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::End);
        const size_t before = view->undoStack.size();
        QTest::keyClicks(editor, "abc");
        QCOMPARE(view->undoStack.size(), before + 1);
        QVERIFY(view->ocrBlocks[size_t(delta)].text.endsWith("abc"));

        QTest::keyClick(editor, Qt::Key_Left);
        QTest::keyClick(editor, Qt::Key_End);
        QTest::keyClicks(editor, "d");
        QTest::qWait(1100);
        QTest::keyClicks(editor, "e");
        QCOMPARE(view->undoStack.size(), before + 3);
        QVERIFY(view->ocrBlocks[size_t(delta)].text.endsWith("abcde"));

        QTest::keyClick(editor, Qt::Key_Z, Qt::ControlModifier);
        QVERIFY(view->ocrBlocks[size_t(delta)].text.endsWith("abcd"));
        QTextEdit *reopened = view->activeTextEditor();
        QVERIFY(reopened);
        QVERIFY(reopened->toPlainText().endsWith("abcd"));
        QTest::keyClick(reopened, Qt::Key_Y, Qt::ControlModifier);
        QVERIFY(view->ocrBlocks[size_t(delta)].text.endsWith("abcde"));
    }

    // Zooming far out and back in with the editor open, and typing at each
    // zoom, saves every font size as it was.
    void zoomRoundTripKeepsSizes()
    {
        const QString path = copyOf("edit-paragraphs.pdf");
        MainWindow window;
        openForEditing(window, path);
        PdfView *view = window.view;
        view->setZoom(1.0);
        const QString html = QStringLiteral(
            "<p style=\"margin:0\"><span style=\"font-family:'Liberation Serif'; font-size:7px;\">"
            "small </span><span style=\"font-family:'Liberation Serif'; font-size:13px;\">body "
            "</span><span style=\"font-family:'Liberation Serif'; "
            "font-size:31px;\">Big</span></p>");
        view->setOcrBlocks(
            { insertedBlock(QRectF(72, 300, 400, 200), "small body Big", html) }, 0, true);
        const QList<int> sizes = htmlFontSizes(view->ocrBlocks[0].html);
        QCOMPARE(sizes, QList<int>({ 7, 13, 31 }));
        view->activateOcrBlock(0);
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        editor->moveCursor(QTextCursor::End);
        for (double zoom : { 0.1, 8.0, 1.0 }) {
            view->setZoom(zoom);
            QCOMPARE(view->activeOcrBlock, 0);
            QTest::keyClicks(editor, "g");
            QCOMPARE(htmlFontSizes(view->ocrBlocks[0].html), sizes);
        }
        QVERIFY(window.saving()->saveCurrentDocument());
        const QJsonArray stored = storedBlocks(path);
        QCOMPARE(stored.size(), 1);
        QVERIFY(stored[0].toObject()["text"].toString().endsWith("Bigggg"));
        QCOMPARE(htmlFontSizes(stored[0].toObject()["html"].toString()), sizes);
    }

    // The controls show the format at the cursor in points whatever the
    // zoom, a size chosen there reaches the text in pixels, and closing the
    // editor disables them.
    void formatControlsFollowCursor()
    {
        MainWindow window;
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        view->setZoom(2.0);
        const QString html
            = QStringLiteral("<p><span style=\"font-family:'Liberation Serif'; font-size:14px; "
                             "font-weight:700;\">Bold words</span> plain</p>");
        view->setOcrBlocks(
            { insertedBlock(QRectF(72, 500, 300, 60), "Bold words plain", html) }, 0, true);
        QVERIFY(!window.textFormat()->boldButton->isEnabled());
        view->activateOcrBlock(0);
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        QTextCursor cursor(editor->document());
        cursor.setPosition(2);
        editor->setTextCursor(cursor);
        QCOMPARE(window.textFormat()->fontFamilyCombo->currentText(), QStringLiteral("Liberation Serif"));
        QCOMPARE(window.textFormat()->fontSizeSpin->value(), 14);
        QVERIFY(window.textFormat()->boldButton->isChecked());
        QVERIFY(!window.textFormat()->italicButton->isChecked());
        QVERIFY(window.textFormat()->alignLeftButton->isChecked());
        // Filling the controls formatted nothing.
        QVERIFY(view->undoStack.empty());

        // 20 pt at zoom 2 is a 40 px font, reported back as 20.
        cursor.select(QTextCursor::WordUnderCursor);
        editor->setTextCursor(cursor);
        window.textFormat()->fontSizeSpin->setValue(20);
        QCOMPARE(editor->textCursor().charFormat().font().pixelSize(), 40);
        QCOMPARE(window.textFormat()->fontSizeSpin->value(), 20);
        QVERIFY(view->ocrBlocks[0].html.contains("font-size:20px"));
        QCOMPARE(view->undoStack.size(), size_t(1));

        QTest::keyClick(editor, Qt::Key_Escape);
        QVERIFY(!view->activeTextEditor());
        for (QWidget *control : { static_cast<QWidget *>(window.textFormat()->fontFamilyCombo),
                 static_cast<QWidget *>(window.textFormat()->fontSizeSpin),
                 static_cast<QWidget *>(window.textFormat()->boldButton),
                 static_cast<QWidget *>(window.textFormat()->alignJustifyButton) })
            QVERIFY(!control->isEnabled());
    }

    // The Home controls among themselves: superscript switches subscript
    // off without telling the editor, a cancelled colour changes nothing,
    // a chosen one colours the selection, a family the box lacks is added.
    void homeControls()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        const QString html = QStringLiteral(
            "<p><span style=\"font-family:'QORL Unlisted Family'; font-size:12px;\">Some "
            "words</span></p>");
        view->setOcrBlocks(
            { insertedBlock(QRectF(72, 500, 300, 60), "Some words", html) }, 0, true);
        view->activateOcrBlock(0);
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        QCOMPARE(window.textFormat()->fontFamilyCombo->currentText(), QStringLiteral("QORL Unlisted Family"));
        QVERIFY(window.textFormat()->fontFamilyCombo->findText("QORL Unlisted Family") >= 0);

        editor->selectAll();
        window.textFormat()->subscriptButton->click();
        QCOMPARE(
            editor->textCursor().charFormat().verticalAlignment(), QTextCharFormat::AlignSubScript);
        const size_t steps = view->undoStack.size();
        window.textFormat()->superscriptButton->click();
        QVERIFY(!window.textFormat()->subscriptButton->isChecked());
        QVERIFY(window.textFormat()->superscriptButton->isChecked());
        QCOMPARE(editor->textCursor().charFormat().verticalAlignment(),
            QTextCharFormat::AlignSuperScript);
        // One change reached the editor, not two.
        QCOMPARE(view->undoStack.size(), steps + 1);

        prompts.answer(QColor());
        window.textFormat()->textColorButton->click();
        QCOMPARE(view->undoStack.size(), steps + 1);
        prompts.answer(QColor(200, 10, 10));
        window.textFormat()->textColorButton->click();
        QCOMPARE(view->undoStack.size(), steps + 2);
        QCOMPARE(editor->textCursor().charFormat().foreground().color(), QColor(200, 10, 10));
        QVERIFY(view->ocrBlocks[0].html.contains("#c80a0a"));

        // The grow button stops at the box's maximum without a new size.
        window.textFormat()->fontSizeSpin->setValue(160);
        const size_t atMaximum = view->undoStack.size();
        window.textFormat()->fontGrowButton->click();
        QCOMPARE(window.textFormat()->fontSizeSpin->value(), 160);
        QCOMPARE(view->undoStack.size(), atMaximum);

        window.textFormat()->alignCenterButton->click();
        QVERIFY(window.textFormat()->alignCenterButton->isChecked());
        QVERIFY(!window.textFormat()->alignLeftButton->isChecked());
        QCOMPARE(editor->textCursor().blockFormat().alignment(), Qt::AlignHCenter);
    }

    // A paragraph gains height downwards as lines are added, its top edge
    // fixed, and keeps that height when text is deleted again.
    void paragraphGrowsDownwards()
    {
        MainWindow window;
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        const int alpha = windowtest::blockContaining(*view, "Alpha paragraph");
        QTextEdit *editor = clickBlock(view, alpha);
        QVERIFY(editor);
        QVERIFY(view->ocrBlocks[size_t(alpha)].paragraph);
        const QRectF before = view->ocrBlocks[size_t(alpha)].rect;
        const double top = before.y() + before.height();
        editor->moveCursor(QTextCursor::End);
        for (int i = 0; i < 3; ++i) {
            QTest::keyClick(editor, Qt::Key_Return);
            QTest::keyClicks(editor, "more");
        }
        QTRY_VERIFY(view->ocrBlocks[size_t(alpha)].rect.height() > before.height() + 20);
        const QRectF grown = view->ocrBlocks[size_t(alpha)].rect;
        QCOMPARE(grown.y() + grown.height(), top);
        for (int i = 0; i < 15; ++i)
            QTest::keyClick(editor, Qt::Key_Backspace);
        QTest::qWait(20);
        QCOMPARE(view->ocrBlocks[size_t(alpha)].rect, grown);
    }

    // A fill-in blank of underscores shows as underlined no-break spaces;
    // writing it back stores HTML and marks the block rich-edited; the saved
    // page has the underscores again.
    void fillInBlank()
    {
        const QString path = copyOf("edit-paragraphs.pdf");
        MainWindow window;
        openForEditing(window, path);
        PdfView *view = window.view;
        TextBlock block = insertedBlock(QRectF(72, 400, 300, 30), "Name: ____");
        block.richEdited = false;
        view->setOcrBlocks({ block }, 0, true);
        view->activateOcrBlock(0);
        QTextEdit *editor = view->activeTextEditor();
        QVERIFY(editor);
        const QString blank(4, QChar::Nbsp);
        QCOMPARE(editor->document()->toRawText(), "Name: " + blank);
        QTextCursor cursor(editor->document());
        cursor.setPosition(8); // inside the blank
        QVERIFY(cursor.charFormat().fontUnderline());
        cursor.setPosition(3);
        QVERIFY(!cursor.charFormat().fontUnderline());
        QVERIFY(!view->ocrBlocks[0].richEdited);
        view->deactivateOcrBlock();
        QVERIFY(view->ocrBlocks[0].richEdited);
        QVERIFY(view->ocrBlocks[0].html.contains("underline"));
        QVERIFY(window.saving()->saveCurrentDocument());
        const QString text = pdftotext(path).simplified();
        QVERIFY2(text.contains("Name: ____"), qPrintable(text));
    }

    // A blank in a paragraph of the page's own text opens as underlined
    // no-break spaces in the text's own format; saving gives the page its
    // underscores back, with typed words kept and nothing written twice.
    void paragraphBlank_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("inBlank");
        QTest::addColumn<QStringList>("saved");
        QTest::newRow("unchanged")
            << QString() << false << QStringList { "Name: ______ date of the visit" };
        QTest::newRow("typed at the end")
            << " ok" << false
            << QStringList { "Name: ______ date of the visit", "second line here ok" };
        QTest::newRow("typed in the blank")
            << "Ivan" << true << QStringList { "Name: ___Ivan___ date of the visit" };
    }
    void paragraphBlank()
    {
        QFETCH(QString, typed);
        QFETCH(bool, inBlank);
        QFETCH(QStringList, saved);
        const QString path = copyOf("edit-blank.pdf");
        MainWindow window;
        openForEditing(window, path);
        PdfView *view = window.view;
        const int index = windowtest::blockContaining(*view, "Name:");
        QVERIFY(index >= 0);
        QTextEdit *editor = clickBlock(view, index);
        QVERIFY(editor);
        QVERIFY(view->ocrBlocks[size_t(index)].paragraph);
        const QString raw = editor->document()->toRawText();
        const int start = int(raw.indexOf(QString(6, QChar::Nbsp)));
        QVERIFY2(start > 0 && !raw.contains('_'), qPrintable(raw));
        QCOMPARE(raw.left(start), QStringLiteral("Name: "));
        QTextCursor cursor(editor->document());
        cursor.setPosition(start + 3);
        const QTextCharFormat blank = cursor.charFormat();
        QVERIFY(blank.fontUnderline());
        cursor.setPosition(2);
        QVERIFY(!cursor.charFormat().fontUnderline());
        QFont label = cursor.charFormat().font();
        label.setUnderline(true);
        QCOMPARE(blank.font(), label);
        QCOMPARE(blank.foreground().color(), cursor.charFormat().foreground().color());

        if (typed.isEmpty()) {
            // The layer is committed with the block as it stands.
            view->markOcrBlocksDirty();
        } else {
            cursor.setPosition(inBlank ? start + 3 : editor->document()->characterCount() - 1);
            editor->setTextCursor(cursor);
            QTest::keyClicks(editor, typed);
        }
        QTest::keyClick(editor, Qt::Key_S, Qt::ControlModifier);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Сохранено"));
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString text = pdftotext(path).simplified();
        for (const QString &part : saved)
            QVERIFY2(text.contains(part), qPrintable(text));
        QCOMPARE(text.count("Name:"), 1);
        QCOMPARE(text.count("second line"), 1);
    }

    // Closing the editor writes it into its block and hides it; the format
    // controls follow the editor.
    void deactivateWritesBack()
    {
        MainWindow window;
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        const int bravo = windowtest::blockContaining(*view, "Bravo paragraph");
        QTextEdit *editor = clickBlock(view, bravo);
        QVERIFY(editor);
        QVERIFY(window.textFormat()->boldButton->isEnabled());
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "!");
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(view->activeOcrBlock, -1);
        QVERIFY(!view->activeTextEditor());
        QVERIFY(!editor->isVisible());
        QVERIFY(view->ocrBlocks[size_t(bravo)].text.endsWith("!"));
        QVERIFY(!window.textFormat()->boldButton->isEnabled());
        QVERIFY(!window.textFormat()->fontFamilyCombo->isEnabled());
    }
};

QTEST_MAIN(TestBlockEditor)
#include "tst_blockeditor.moc"
