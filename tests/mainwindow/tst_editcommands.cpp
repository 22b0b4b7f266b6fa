// The edit commands in the real window: text typed into the inline box and
// saved into the file, a large picture pasted at its computed size and
// saved, copying a region and a page as pictures, pasting onto another page
// than the blocks page, the insert tools and their status texts.

#include "mainwindow/commandtable.h"
#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/editcommandspart.h"
#include "mainwindow/parts/textformatpart.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/editing/editcommands.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

using namespace testsupport;

namespace {

// Pictures pdfimages lists on a page (1-based) of a file.
int imagesOnPage(const QString &path, int page)
{
    const ToolResult r = run(
        "pdfimages", { "-list", "-f", QString::number(page), "-l", QString::number(page), path });
    // Two header lines, then one line per picture.
    const QList<QByteArray> lines = r.out.trimmed().split('\n');
    return std::max(0, int(lines.size()) - 2);
}

// Typing as a keyboard layout delivers it: one key press per character with
// its text (the test library's own clicks know only Latin letters).
void type(QWidget *widget, const QString &text)
{
    for (const QChar ch : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
        QApplication::sendEvent(widget, &release);
    }
}

// Moves the pointer away from the view, so pasted material goes to the
// centre of the current page's visible part.
void pointerAway()
{
    QCursor::setPos(-5000, -5000);
}

} // namespace

class TestEditCommands : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    int m_copies = 0;

    QString copyOf(const QString &name)
    {
        return copyFixture(name, m_dir.filePath(QString::number(++m_copies) + "-" + name));
    }

    void open(MainWindow &window, const QString &path)
    {
        QVERIFY(windowtest::showActive(window));
        QVERIFY(window.openFile(path));
        window.view->setZoom(1);
        window.view->setCurrentPage(0);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void init()
    {
        QSettings().clear();
        QGuiApplication::clipboard()->clear();
        pointerAway();
    }

    // Insert-text tool, a 200 × 50 point rectangle, typed Russian text,
    // confirm, save: the page's text holds it in an embedded font.
    void typedTextReachesTheFile()
    {
        MainWindow window;
        const QString path = copyOf("edit-paragraphs.pdf");
        open(window, path);
        window.commands().command("insert-text")->trigger();
        QVERIFY(window.records().editMode);
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::InsertText);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral(
                "Нарисуйте область для текста. Инструмент остаётся активным; Escape — завершить."));

        PdfView *view = window.view;
        const QPoint from = view->viewportPointForPageTopPoint(0, QPointF(100, 500));
        const QPoint to = view->viewportPointForPageTopPoint(0, QPointF(300, 550));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        QVERIFY(view->inlineEditorOpen());
        type(view->inlineTextEditor(), QStringLiteral("Привет мир"));
        view->inlineEditorBox()->findChild<QPushButton *>("InlineEditorConfirm")->click();
        QVERIFY(!view->inlineEditorOpen());
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Текст вставлен на стр. 1"));
        QCOMPARE(view->currentEditTool(), PdfView::EditTool::InsertText);
        const TextBlock &block = view->ocrBlocks.back();
        QCOMPARE(block.text, QStringLiteral("Привет мир"));
        QVERIFY(std::abs(block.rect.width() - 200) <= 1.5);
        QVERIFY(std::abs(block.rect.height() - 50) <= 1.5);
        QVERIFY(window.windowTitle().contains('*'));

        QVERIFY(window.saving()->saveCurrentDocument());
        QVERIFY(windowtest::pageText(path, 1).contains(QStringLiteral("Привет мир")));
        const ToolResult fonts = run("pdffonts", { "-f", "1", "-l", "1", path });
        QCOMPARE(fonts.exitCode, 0);
        bool embedded = false;
        for (const QByteArray &line : fonts.out.split('\n').mid(2)) {
            const QList<QByteArray> columns = line.simplified().split(' ');
            // name type encoding emb sub uni object ID
            if (columns.size() >= 7 && columns.at(columns.size() - 5) == "yes")
                embedded = true;
        }
        QVERIFY2(embedded, fonts.out.constData());

        // The insert-text command is a toggle that leaves edit mode on.
        window.commands().command("insert-text")->trigger();
        QCOMPARE(view->currentEditTool(), PdfView::EditTool::Select);
        QVERIFY(window.records().editMode);
    }

    // A 4000 × 3000 photo on the clipboard becomes a block of 70 % of the
    // page's width at the photo's proportions, and one picture in the file.
    void pastedPictureReachesTheFile()
    {
        MainWindow window;
        const QString path = copyOf("edit-paragraphs.pdf");
        open(window, path);
        QCOMPARE(imagesOnPage(path, 1), 0);
        QImage photo(4000, 3000, QImage::Format_RGB32);
        photo.fill(QColor(30, 140, 90));
        QGuiApplication::clipboard()->setImage(photo);

        window.commands().command("paste")->trigger();
        QVERIFY(window.records().editMode);
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::Select);
        QCOMPARE(window.view->ocrBlocksPage, 0);
        const TextBlock &block = window.view->ocrBlocks.back();
        QVERIFY(block.isImage);
        const QSizeF page = window.currentDocument->pageSize(0);
        const QSizeF expected = EditCommandGeometry::pastedPictureSize(QSize(4000, 3000), page);
        QVERIFY(std::abs(block.rect.width() - 0.7 * page.width()) < 1e-6);
        QVERIFY(std::abs(block.rect.width() - expected.width()) < 1e-6);
        QVERIFY(std::abs(block.rect.height() - expected.height()) < 1e-6);
        QVERIFY(block.rect.left() >= 0 && block.rect.right() <= page.width() + 1e-6);
        QVERIFY(block.rect.top() >= 0 && block.rect.bottom() <= page.height() + 1e-6);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Вставлено на стр. 1"));
        QCOMPARE(window.records().selectionPage, -1);

        QVERIFY(window.saving()->saveCurrentDocument());
        QCOMPARE(imagesOnPage(path, 1), 1);
    }

    // Text on the clipboard pastes as a 300 × 100 block in the Home page's
    // style; an empty clipboard only says so.
    void pastedTextAndEmptyClipboard()
    {
        MainWindow window;
        open(window, copyOf("edit-paragraphs.pdf"));
        window.commands().command("paste")->trigger();
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Буфер обмена не содержит изображения или текста"));
        QVERIFY(!window.records().editMode);

        // The controls show the new block once it is open: read them before.
        window.textFormat()->fontSizeSpin->setValue(17);
        const QString family = window.textFormat()->fontFamilyCombo->currentText().trimmed();
        QGuiApplication::clipboard()->setText(QStringLiteral(" вставка \n"));
        window.commands().command("paste")->trigger();
        const TextBlock &block = window.view->ocrBlocks.back();
        QCOMPARE(block.text, QStringLiteral(" вставка \n"));
        QCOMPARE(block.rect.size(), QSizeF(300, 100));
        QCOMPARE(block.fontFamily, family.isEmpty() ? QStringLiteral("Times New Roman") : family);
        QCOMPARE(block.fontSize, 17.0f);
    }

    // Pasting onto another page than the blocks page (the pointer is over
    // it) commits the old page's edits first and loads the new page's own
    // blocks.
    void pasteOntoAnotherPage()
    {
        MainWindow window;
        const QString path = copyOf("edit-three.pdf");
        open(window, path);
        PdfView *view = window.view;
        view->setZoom(0.3);
        window.commands().command("insert-text")->trigger();
        QCOMPARE(view->ocrBlocksPage, 0);
        view->appendEditableTextBlock(0, QRectF(100, 100, 200, 40), QStringLiteral("первая"),
            QStringLiteral("DejaVu Sans"), 12, Qt::black);
        QVERIFY(view->ocrBlocksDirty);

        QVERIFY(view->visiblePages().contains(1));
        const QPoint onPage2 = view->viewportPointForPageTopPoint(1, QPointF(100, 100));
        QCursor::setPos(view->viewport()->mapToGlobal(onPage2));
        QGuiApplication::clipboard()->setText(QStringLiteral("вторая"));
        window.commands().command("paste")->trigger();
        QCOMPARE(view->ocrBlocksPage, 1);
        QVERIFY(view->ocrBlocks.size() > 1); // the page's own blocks and the new one
        QCOMPARE(view->ocrBlocks.back().text, QStringLiteral("вторая"));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Вставлено на стр. 2"));
        // The first page's edit is in the document already.
        QVERIFY(window.currentDocument->isModified());

        // Text confirmed for a third page takes the same road: the second
        // page's pasted block is committed, not left behind in the layer.
        window.editCommands()->onTextInserted(2, QRectF(100, 300, 200, 40), QStringLiteral("третья"));
        QCOMPARE(view->ocrBlocksPage, 2);
        QCOMPARE(view->ocrBlocks.back().text, QStringLiteral("третья"));
        QVERIFY(window.saving()->saveCurrentDocument());
        QVERIFY(windowtest::pageText(path, 1).contains(QStringLiteral("первая")));
        QVERIFY(windowtest::pageText(path, 2).contains(QStringLiteral("вторая")));
        QVERIFY(windowtest::pageText(path, 3).contains(QStringLiteral("третья")));
    }

    // Copy: selected text as text; a remembered region at 2 pixels per
    // point; no region (or one of zero width) the page at 1.5.
    void copyingPictures()
    {
        MainWindow window;
        open(window, copyOf("edit-three.pdf"));
        QClipboard *clipboard = QGuiApplication::clipboard();

        window.records().selectionPage = 1;
        window.records().selectionRect = QRectF(50, 60, 100, 50);
        window.commands().command("copy")->trigger();
        QCOMPARE(clipboard->image().size(), QSize(200, 100));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Страница 2 скопирована в буфер"));
        const QImage page2 = window.currentDocument->renderPage(1, 2, 0);
        QCOMPARE(clipboard->image().convertToFormat(QImage::Format_RGB32),
            page2.copy(100, 120, 200, 100).convertToFormat(QImage::Format_RGB32));

        window.records().selectionRect = QRectF(50, 60, 0, 50);
        window.commands().command("copy")->trigger();
        QCOMPARE(clipboard->image().size(), window.currentDocument->renderPage(1, 1.5, 0).size());

        window.records().selectionPage = -1;
        window.records().selectionRect = QRectF();
        window.view->setCurrentPage(2);
        window.commands().command("copy")->trigger();
        QCOMPARE(clipboard->image().size(), window.currentDocument->renderPage(2, 1.5, 0).size());
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Страница 3 скопирована в буфер"));
    }

    void selectedTextStatus()
    {
        MainWindow window;
        open(window, copyOf("edit-paragraphs.pdf"));
        const QString text = QString(60, QChar(u'а')) + QStringLiteral("б");
        emit window.view->textSelected(text);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Скопировано: %1...").arg(QString(60, QChar(u'а'))));
        window.commands().command("copy-selected-text")->trigger();
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Нет выделенного текста"));
    }

    // The insert-picture tool asks for a file for the drawn rectangle,
    // reports a file it cannot read, and stays armed.
    void insertingPictures()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        open(window, copyOf("edit-paragraphs.pdf"));
        const QString png = m_dir.filePath("stamp.png");
        QImage stamp(40, 20, QImage::Format_RGB32);
        stamp.fill(Qt::blue);
        QVERIFY(stamp.save(png));
        const QString broken = m_dir.filePath("broken.png");
        {
            QFile f(broken);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("not a picture");
        }

        window.commands().command("insert-image")->trigger();
        QCOMPARE(window.view->currentEditTool(), PdfView::EditTool::InsertImage);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Нарисуйте область для изображения на странице"));
        prompts.answer(png).answer(broken);
        PdfView *view = window.view;
        const size_t before = view->ocrBlocks.size();
        const QPoint from = view->viewportPointForPageTopPoint(0, QPointF(100, 500));
        const QPoint to = view->viewportPointForPageTopPoint(0, QPointF(300, 550));
        QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view->viewport(), to);
        QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
        QCOMPARE(view->ocrBlocks.size(), before + 1);
        QVERIFY(view->ocrBlocks.back().isImage);
        QCOMPARE(window.chrome().statusLabel->text(),
            QStringLiteral("Изображение добавлено как объект на стр. 1"));
        QCOMPARE(view->currentEditTool(), PdfView::EditTool::InsertImage);

        window.editCommands()->onImageRectReady(0, QRectF(10, 10, 50, 50));
        QCOMPARE(view->ocrBlocks.size(), before + 1);
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Ошибка"));
        QCOMPARE(
            prompts.asked.back().text, QStringLiteral("Не удалось загрузить:\n%1").arg(broken));
        QCOMPARE(view->currentEditTool(), PdfView::EditTool::InsertImage);
    }
};

QTEST_MAIN(TestEditCommands)
#include "tst_editcommands.moc"
