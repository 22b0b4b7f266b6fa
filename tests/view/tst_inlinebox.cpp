// The inline text-insertion box: where it opens and how large, what
// confirming and cancelling hand over, its keys, undo inside it, and the
// insert-text drag that opens it.

#include "tests/view/viewtestutil.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTextEdit>
#include <QtTest>

using namespace viewtest;

namespace {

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

} // namespace

class TestInlineBox : public QObject
{
    Q_OBJECT
private:
    std::shared_ptr<PdfDocument> m_doc;

    // Zoom 1 on a document of tall pages, scrolled to the top: page points
    // are viewport pixels plus the first page's offset.
    void show(PdfView &view, QSize size = QSize(800, 600))
    {
        prepare(view, size);
        view.setDocument(m_doc.get());
        view.setZoom(1);
        scrollTo(view, 0, 0);
        view.setEditMode(true);
        view.setEditTool(PdfView::EditTool::InsertText);
    }

private slots:
    void initTestCase() { m_doc = blankDocument(3, QSizeF(1000, 1400)); }

    void geometry_data()
    {
        QTest::addColumn<QSize>("viewport");
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QRect>("expected"); // relative to the page offset where it fits
        QTest::addColumn<bool>("pinned"); // expected is in viewport pixels
        // 220 wide at least, 70 plus the 28-pixel button row high.
        QTest::newRow("small rect") << QSize(800, 600) << QRectF(100, 100, 10, 10) << 1.0
                                    << QRect(100, 100, 220, 98) << false;
        QTest::newRow("zoomed") << QSize(800, 600) << QRectF(100, 100, 200, 50) << 2.0
                                << QRect(200, 200, 400, 128) << false;
        // Near the right and bottom edges the box moves back inside.
        QTest::newRow("right edge") << QSize(800, 600) << QRectF(750, 100, 10, 10) << 1.0
                                    << QRect(800 - 220 - 2, 100, 220, 98) << true;
        QTest::newRow("bottom edge") << QSize(800, 600) << QRectF(100, 580, 10, 10) << 1.0
                                     << QRect(100, 600 - 70 - 30, 220, 98) << true;
        // A viewport too small for the box pins it at (2, 2).
        QTest::newRow("tiny viewport")
            << QSize(200, 90) << QRectF(50, 50, 10, 10) << 1.0 << QRect(2, 2, 220, 98) << true;
    }

    void geometry()
    {
        QFETCH(QSize, viewport);
        QFETCH(QRectF, rect);
        QFETCH(double, zoom);
        QFETCH(QRect, expected);
        QFETCH(bool, pinned);
        PdfView view;
        show(view, viewport);
        view.setZoom(zoom);
        scrollTo(view, 0, 0);
        view.showInlineEditor(0, rect);
        QWidget *box = view.inlineEditorBox();
        QVERIFY(box);
        QCOMPARE(box->objectName(), QStringLiteral("InlineEditorFrame"));
        QCOMPARE(box->parentWidget(), view.viewport());
        const QPoint offset = view.pageOffset(0);
        QRect want = expected;
        if (!pinned)
            want.translate(offset);
        else if (QTest::currentDataTag() == QByteArray("right edge"))
            want.moveTop(expected.top() + offset.y());
        else if (QTest::currentDataTag() == QByteArray("bottom edge"))
            want.moveLeft(expected.left() + offset.x());
        QCOMPARE(box->geometry(), want);
        QVERIFY(box->findChild<QPushButton *>(QStringLiteral("InlineEditorConfirm")));
        QVERIFY(box->findChild<QPushButton *>(QStringLiteral("InlineEditorCancel")));
        QCOMPARE(view.inlineTextEditor()->objectName(), QStringLiteral("InlineTextEditor"));
    }

    // The trimmed text goes out with the drawn rectangle, never the box's;
    // blank text goes nowhere. Either way the box closes.
    void confirming()
    {
        PdfView view;
        show(view);
        QSignalSpy inserted(&view, &PdfView::textInserted);
        const QRectF drawn(40, 60, 12, 8);
        view.showInlineEditor(1, drawn);
        view.inlineTextEditor()->setPlainText(QStringLiteral("  две\nстроки \n"));
        view.inlineEditorBox()->findChild<QPushButton *>("InlineEditorConfirm")->click();
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][0].toInt(), 1);
        QCOMPARE(inserted[0][1].toRectF(), drawn);
        QCOMPARE(inserted[0][2].toString(), QStringLiteral("две\nстроки"));
        QVERIFY(!view.inlineEditorOpen());
        QCOMPARE(view.currentEditTool(), PdfView::EditTool::InsertText);

        view.showInlineEditor(0, drawn);
        view.inlineTextEditor()->setPlainText(QStringLiteral("   \n "));
        view.commitInlineEditor();
        QCOMPARE(inserted.count(), 1);
        QVERIFY(!view.inlineEditorOpen());
        view.commitInlineEditor(); // nothing open: nothing happens
        QCOMPARE(inserted.count(), 1);
    }

    void keys_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("inserted");
        QTest::newRow("Ctrl+Return confirms")
            << int(Qt::Key_Return) << int(Qt::ControlModifier) << false << 1;
        QTest::newRow("Escape drops") << int(Qt::Key_Escape) << int(Qt::NoModifier) << false << 0;
        QTest::newRow("Return is a line break")
            << int(Qt::Key_Return) << int(Qt::NoModifier) << true << 0;
        QTest::newRow("keypad Enter is a line break")
            << int(Qt::Key_Enter) << int(Qt::ControlModifier | Qt::KeypadModifier) << true << 0;
    }

    void keys()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, open);
        QFETCH(int, inserted);
        PdfView view;
        show(view);
        QSignalSpy spy(&view, &PdfView::textInserted);
        view.showInlineEditor(0, QRectF(10, 10, 100, 40));
        QTextEdit *editor = view.inlineTextEditor();
        type(editor, QStringLiteral("Привет"));
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(view.inlineEditorOpen(), open);
        QCOMPARE(spy.count(), inserted);
        if (inserted)
            QCOMPARE(spy[0][2].toString(), QStringLiteral("Привет"));
        if (open && key == Qt::Key_Return)
            QCOMPARE(editor->toPlainText(), QStringLiteral("Привет\n"));
    }

    // While the box is open, undo and redo act inside it and the block
    // history stays as it was; closing it gives the history back.
    void undoInsideTheBox()
    {
        PdfView view;
        show(view);
        view.setOcrBlocks({}, 0, false);
        view.appendEditableTextBlock(0, QRectF(10, 10, 100, 40), QStringLiteral("block"),
            QStringLiteral("Arial"), 12, Qt::black);
        QCOMPARE(int(view.undoStack.size()), 1);
        view.showInlineEditor(0, QRectF(200, 200, 100, 40));
        QSignalSpy availability(&view, &PdfView::undoRedoAvailabilityChanged);
        QVERIFY(!view.canUndo());
        QTest::keyClicks(view.inlineTextEditor(), QStringLiteral("abc"));
        QVERIFY(view.canUndo());
        QVERIFY(!availability.isEmpty());
        view.undo();
        QCOMPARE(view.inlineTextEditor()->toPlainText(), QString());
        QCOMPARE(int(view.undoStack.size()), 1);
        QCOMPARE(int(view.ocrBlocks.size()), 1);
        // Ctrl+Shift+Z redoes in the box.
        QTest::keyClick(
            view.inlineTextEditor(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(view.inlineTextEditor()->toPlainText(), QStringLiteral("abc"));
        view.hideInlineEditor();
        QVERIFY(view.canUndo());
        QCOMPARE(availability.last()[0].toBool(), true);
    }

    // Changing the tool or leaving edit mode closes the box; a new box
    // replaces the open one.
    void closingWithTheMode()
    {
        PdfView view;
        show(view);
        view.showInlineEditor(0, QRectF(10, 10, 100, 40));
        QPointer<QWidget> first = view.inlineEditorBox();
        view.showInlineEditor(0, QRectF(50, 50, 100, 40));
        QVERIFY(view.inlineEditorBox() != first);
        QTRY_VERIFY(first.isNull());
        QCOMPARE(view.viewport()->findChildren<QFrame *>("InlineEditorFrame").size(), 1);
        view.setEditTool(PdfView::EditTool::InsertText);
        QVERIFY(!view.inlineEditorOpen());
        view.showInlineEditor(0, QRectF(10, 10, 100, 40));
        view.setEditMode(false);
        QVERIFY(!view.inlineEditorOpen());
    }

    // A drag with the insert-text tool opens the box over the drawn
    // rectangle; a scroll keeps it there. A press with the box open hands
    // its text over and starts the next rectangle.
    void dragOpensTheBox()
    {
        PdfView view;
        show(view);
        QSignalSpy inserted(&view, &PdfView::textInserted);
        const QPoint from = view.viewportPointForPageTopPoint(0, QPointF(100, 120));
        const QPoint to = view.viewportPointForPageTopPoint(0, QPointF(300, 170));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, from);
        QTest::mouseMove(view.viewport(), to);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, to);
        QVERIFY(view.inlineEditorOpen());
        const auto closeTo = [](QPoint a, QPoint b) { return (a - b).manhattanLength() <= 2; };
        QVERIFY(closeTo(view.inlineEditorBox()->geometry().topLeft(), from));

        scrollTo(view, 0, 30);
        QVERIFY(closeTo(view.inlineEditorBox()->geometry().topLeft(), from - QPoint(0, 30)));
        scrollTo(view, 0, 0);

        QTest::keyClicks(view.inlineTextEditor(), QStringLiteral("first"));
        const QPoint next = view.viewportPointForPageTopPoint(0, QPointF(100, 400));
        QTest::mousePress(view.viewport(), Qt::LeftButton, {}, next);
        QCOMPARE(inserted.count(), 1);
        QCOMPARE(inserted[0][2].toString(), QStringLiteral("first"));
        const QRectF drawn = inserted[0][1].toRectF();
        QVERIFY(std::abs(drawn.x() - 100) <= 1 && std::abs(drawn.y() - 120) <= 1);
        QVERIFY(std::abs(drawn.width() - 200) <= 1 && std::abs(drawn.height() - 50) <= 1);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, next);
    }
};

QTEST_MAIN(TestInlineBox)
#include "tst_inlinebox.moc"
