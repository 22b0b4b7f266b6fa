// The block editor in the real window: a click opens it over a block,
// typing goes into the block and is saved into the file, closing the editor
// writes it back, and a reopened file's block edits again.

#include "mainwindow/mainwindow.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/testsupport.h"
#include "view/editing/editorframe.h"
#include "view/pdfview.h"

#include <QSettings>
#include <QtTest>
#include <QtWidgets>

using namespace testsupport;

namespace {

int blockContaining(const PdfView &view, const QString &text)
{
    for (int i = 0; i < int(view.ocrBlocks.size()); ++i)
        if (view.ocrBlocks[size_t(i)].text.contains(text))
            return i;
    return -1;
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
        QVERIFY(windowtest::showActive(window));
        QVERIFY(window.openFile(path));
        QTest::keyClick(&window, Qt::Key_F2);
        QVERIFY(window.editMode);
        QVERIFY(window.loadNativeTextLayerForPage(0, true));
        QCOMPARE(window.view->ocrBlocksPage, 0);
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
            const int alpha = blockContaining(*view, "Alpha paragraph");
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
            QCOMPARE(window.statusLabel->text(), QStringLiteral("Сохранено"));
        }
        QCOMPARE(run("qpdf", { "--check", path }).exitCode, 0);
        const QString text = pdftotext(path).simplified();
        QVERIFY2(text.contains("Alpha paragraph opens the page with words X"), qPrintable(text));
        QVERIFY(text.contains("Bravo paragraph stands in the middle"));

        MainWindow window;
        openForEditing(window, path);
        PdfView *view = window.view;
        const int alpha = blockContaining(*view, "words X");
        QVERIFY(alpha >= 0);
        QTextEdit *editor = clickBlock(view, alpha);
        QVERIFY(editor);
        QVERIFY(editor->toPlainText().simplified().contains("with words X"));
    }

    // Closing the editor writes it into its block and hides it; the format
    // controls follow the editor.
    void deactivateWritesBack()
    {
        MainWindow window;
        openForEditing(window, copyOf("edit-paragraphs.pdf"));
        PdfView *view = window.view;
        const int bravo = blockContaining(*view, "Bravo paragraph");
        QTextEdit *editor = clickBlock(view, bravo);
        QVERIFY(editor);
        QVERIFY(window.boldButton->isEnabled());
        editor->moveCursor(QTextCursor::End);
        QTest::keyClicks(editor, "!");
        QTest::keyClick(editor, Qt::Key_Escape);
        QCOMPARE(view->activeOcrBlock, -1);
        QVERIFY(!view->activeTextEditor());
        QVERIFY(!editor->isVisible());
        QVERIFY(view->ocrBlocks[size_t(bravo)].text.endsWith("!"));
        QVERIFY(!window.boldButton->isEnabled());
        QVERIFY(!window.fontFamilyCombo->isEnabled());
    }
};

QTEST_MAIN(TestBlockEditor)
#include "tst_blockeditor.moc"
