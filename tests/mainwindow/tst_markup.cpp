// Marks on the remembered selection, the marker colour, sticky notes and the
// text-annotation dialog, judged on the saved files by qpdf, pdftoppm and
// pdftotext.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/markuppart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QtTest>
#include <QtWidgets>

namespace {

// A part of a saved page as pdftoppm draws it (page points, origin top-left).
QImage crop(const QString &pdf, int page, const QRectF &rect, int dpi = 144)
{
    const double scale = dpi / 72.0;
    const QString out = pdf + QStringLiteral(".crop");
    const auto result = testsupport::run("pdftoppm",
        { "-f", QString::number(page + 1), "-l", QString::number(page + 1), "-r",
            QString::number(dpi), "-x", QString::number(qRound(rect.x() * scale)), "-y",
            QString::number(qRound(rect.y() * scale)), "-W",
            QString::number(qRound(rect.width() * scale)), "-H",
            QString::number(qRound(rect.height() * scale)), "-png", "-singlefile", pdf, out });
    if (result.exitCode != 0)
        return QImage();
    return QImage(out + ".png").convertToFormat(QImage::Format_RGB32);
}

bool isTinted(QRgb pixel, const QColor &tint)
{
    // A mark multiplies or covers what lies below; on white it shows in the
    // channels the tint lacks.
    const QColor c(pixel);
    if (tint == QColor(Qt::blue))
        return c.blue() > 150 && c.red() < 120 && c.green() < 120;
    return c.red() > 170 && c.green() > 170 && c.blue() < c.red() - 60;
}

double tintedShare(const QImage &image, const QColor &tint = QColor(Qt::yellow))
{
    if (image.isNull())
        return -1;
    int tinted = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            tinted += isTinted(image.pixel(x, y), tint);
    }
    return double(tinted) / (image.width() * image.height());
}

// Rows (top to bottom) mostly covered by the tint.
QList<int> tintedRows(const QImage &image, const QColor &tint)
{
    QList<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int tinted = 0;
        for (int x = 0; x < image.width(); ++x)
            tinted += isTinted(image.pixel(x, y), tint);
        if (tinted > image.width() * 0.6)
            rows << y;
    }
    return rows;
}

QDialog *annotationDialog(MainWindow &window)
{
    for (QDialog *dialog : window.findChildren<QDialog *>()) {
        if (dialog->windowTitle() == QStringLiteral("Текстовая аннотация") && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

QPushButton *dialogPushButton(QDialog *dialog, const char *objectName)
{
    return dialog->findChild<QPushButton *>(QString::fromLatin1(objectName));
}

// Selects a rectangle of a page (page points) as a user does: a drag with
// the select tool over the shown page.
void dragOver(MainWindow &window, int page, const QRectF &rect)
{
    QWidget *viewport = window.view->viewport();
    const QPoint from = window.view->viewportPointForPageTopPoint(page, rect.topLeft());
    const QPoint to = window.view->viewportPointForPageTopPoint(page, rect.bottomRight());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// The first text line of the text fixture's first page, in page points.
const QRectF kFirstLine(72, 86, 200, 20);

} // namespace

class TestMarkup : public QObject
{
    Q_OBJECT
private:
    QTemporaryDir m_dir;
    QString copyOf(const char *fixture, const QString &name)
    {
        return testsupport::copyFixture(fixture, m_dir.filePath(name));
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        windowtest::prepareApplication();
    }

    void nothingWithoutADocument()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.markupPart()->markSelection(0);
        window.markupPart()->addStickyNote();
        window.markupPart()->showTextAnnotationDialog();
        QVERIFY(prompts.asked.empty());
        QVERIFY(!annotationDialog(window));
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Готово"));
    }

    void marksNeedASelection()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(window.openFile(copyOf("text.pdf", "none.pdf")));
        for (int kind : { 0, 1, 2 })
            window.markupPart()->markSelection(kind);
        QCOMPARE(prompts.asked.size(), size_t(3));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Выделите текст для разметки"));
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Выделите текст для разметки"));
        QVERIFY(!window.currentDocument->isModified());
    }

    void highlightTintsTheLine()
    {
        const QString path = copyOf("text.pdf", "highlight.pdf");
        QCOMPARE(tintedShare(crop(path, 0, kFirstLine)), 0.0);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(path));
        dragOver(window, 0, kFirstLine);
        QCOMPARE(window.selectionPage, 0);
        QVERIFY(qAbs(window.selectionRect.top() - kFirstLine.top()) < 2);
        window.markupPart()->markSelection(0);
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Маркер добавлен на стр. 1"));
        QVERIFY(window.currentDocument->isModified());
        QVERIFY(window.windowTitle().startsWith("highlight.pdf *"));
        // The mark took the selection: a second click asks for a new one.
        QCOMPARE(window.selectionPage, -1);
        window.markupPart()->markSelection(0);
        QCOMPARE(prompts.asked.size(), size_t(1));

        window.onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        QVERIFY(tintedShare(crop(path, 0, kFirstLine)) > 0.5);
        // The text stays readable under it.
        QVERIFY(testsupport::pdftotext(path).contains("The quick brown fox"));
        // Nothing outside the selection.
        QCOMPARE(tintedShare(crop(path, 0, QRectF(72, 120, 200, 20))), 0.0);
    }

    void underlineAndStrikeOutAreLines_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("from"); // share of the height where the line may lie
        QTest::addColumn<double>("to");
        QTest::newRow("underline") << 1 << 0.8 << 1.0;
        QTest::newRow("strike-out") << 2 << 0.35 << 0.7;
    }

    void underlineAndStrikeOutAreLines()
    {
        QFETCH(int, kind);
        QFETCH(double, from);
        QFETCH(double, to);
        const QString path = copyOf("text.pdf", QString("line-%1.pdf").arg(kind));
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(window.openFile(path));
        emit window.view->selectionRectReady(0, kFirstLine);
        window.markupPart()->markSelection(kind);
        QVERIFY(window.currentDocument->isModified());
        window.onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);

        const QImage image = crop(path, 0, kFirstLine);
        const QList<int> rows = tintedRows(image, Qt::yellow);
        QVERIFY2(!rows.isEmpty() && rows.size() <= image.height() / 8,
            qPrintable(QString::number(rows.size())));
        for (int row : rows) {
            QVERIFY2(row >= image.height() * from && row <= image.height() * to,
                qPrintable(QString::number(row)));
        }
    }

    void markerColourAppliesToEveryKind()
    {
        const QString path = copyOf("text.pdf", "blue.pdf");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        // Chosen before any document is open; cancelling keeps it.
        prompts.answer(QColor(Qt::blue));
        window.markupPart()->chooseMarkupColor();
        QCOMPARE(prompts.asked.back().kind, QStringLiteral("color"));
        QCOMPARE(prompts.asked.back().title, QStringLiteral("Цвет маркера"));
        window.markupPart()->chooseMarkupColor();
        QCOMPARE(MarkupPart::markupColor(), QColor(Qt::blue));

        QVERIFY(window.openFile(path));
        emit window.view->selectionRectReady(0, kFirstLine);
        window.markupPart()->markSelection(1);
        window.onSave();
        QVERIFY(!tintedRows(crop(path, 0, kFirstLine), Qt::blue).isEmpty());

        // The right button of "Маркер" asks for the colour too.
        QToolButton *marker = windowtest::buttonWithIcon(window.ribbon->widget(3), "highlight");
        QVERIFY(marker);
        QCOMPARE(marker->contextMenuPolicy(), Qt::CustomContextMenu);
        prompts.answer(QColor(Qt::yellow));
        emit marker->customContextMenuRequested(QPoint(2, 2));
        QCOMPARE(MarkupPart::markupColor(), QColor(Qt::yellow));
    }

    void highlightShowsOnAScan()
    {
        const QString path = copyOf("scan.pdf", "scan-mark.pdf");
        const QRectF line(60, 118, 320, 34);
        const double before = tintedShare(crop(path, 0, line));
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(window.openFile(path));
        emit window.view->selectionRectReady(0, line);
        window.markupPart()->markSelection(0);
        window.onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        QVERIFY2(tintedShare(crop(path, 0, line)) > before + 0.5,
            qPrintable(QString::number(tintedShare(crop(path, 0, line)))));
    }

    void stickyNoteIsATextAnnotation()
    {
        const QString path = copyOf("text.pdf", "note.pdf");
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(window.openFile(path));
        // Cancelled, then empty: nothing changes.
        window.markupPart()->addStickyNote();
        prompts.answer(QStringLiteral("   "));
        window.markupPart()->addStickyNote();
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(prompts.asked[0].title, QStringLiteral("Добавить заметку"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Текст заметки:"));

        prompts.answer(QStringLiteral("Проверить цифры"));
        window.markupPart()->addStickyNote();
        QVERIFY(window.currentDocument->isModified());
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Заметка добавлена на стр. 1"));
        window.onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        const QList<QJsonObject> notes = testsupport::pageAnnotations(path, 0);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].value("/Subtype").toString(), QStringLiteral("/Text"));
        QCOMPARE(notes[0].value("/Contents").toString(), QStringLiteral("u:Проверить цифры"));
        QCOMPARE(notes[0].value("/T").toString(), QStringLiteral("u:User"));
    }

    void textAnnotationAtTheMiddleOfThePage()
    {
        const QString path = copyOf("text.pdf", "free.pdf");
        MainWindow window;
        QVERIFY(window.openFile(path));
        window.markupPart()->showTextAnnotationDialog();
        QDialog *dialog = annotationDialog(window);
        QVERIFY(dialog);
        QCOMPARE(dialog->size(), QSize(460, 320));
        QVERIFY(!dialog->isModal());
        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("  Middle note  ");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        QTRY_VERIFY(!annotationDialog(window));
        QCOMPARE(window.statusLabel->text(), QStringLiteral("Текст добавлен на стр. 1"));
        window.onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        // 40 points from the middle of the page down, starting at x 119.
        const auto inBox = testsupport::run("pdftotext",
            { "-f", "1", "-l", "1", "-x", "110", "-y", "440", "-W", "380", "-H", "30", path, "-" });
        QVERIFY2(inBox.out.contains("Middle note"), inBox.out.constData());
    }

    void textAnnotationKeepsItsDocument()
    {
        const QString a = copyOf("text.pdf", "keep-a.pdf");
        const QString b = copyOf("text.pdf", "keep-b.pdf");
        MainWindow window;
        QVERIFY(window.openFile(a));
        QVERIFY(window.openFile(b));
        window.activateDocument(0);
        window.markupPart()->showTextAnnotationDialog();
        QDialog *dialog = annotationDialog(window);
        QVERIFY(dialog);
        window.activateDocument(1);
        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("Into A");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        QVERIFY(window.openDocuments[0].document->isModified());
        QVERIFY(!window.openDocuments[1].document->isModified());
        QCOMPARE(window.documentTabs->tabText(0), QStringLiteral("keep-a.pdf *"));
        QVERIFY(window.openDocuments[0].document->save(a));
        QVERIFY(testsupport::pdftotext(a).contains("Into A"));
        QVERIFY(!testsupport::pdftotext(b).contains("Into A"));
    }

    void textAnnotationRefusesAClosedDocument()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(window.openFile(copyOf("text.pdf", "gone.pdf")));
        window.markupPart()->showTextAnnotationDialog();
        QDialog *dialog = annotationDialog(window);
        QVERIFY(dialog);
        QVERIFY(window.closeDocumentAt(0));
        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("Lost?");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        QCOMPARE(prompts.asked.size(), size_t(1));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("warning"));
        // The dialog stays with the text, so the user can take it elsewhere.
        QCOMPARE(annotationDialog(window), dialog);
        QCOMPARE(dialog->findChild<QTextEdit *>("DialogLineEdit")->toPlainText(),
            QStringLiteral("Lost?"));
        dialog->close();
    }

    void blankTextOnlyCloses()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(window.openFile(copyOf("text.pdf", "blank.pdf")));
        emit window.view->selectionRectReady(0, kFirstLine);
        window.markupPart()->showTextAnnotationDialog();
        QDialog *dialog = annotationDialog(window);
        QVERIFY(dialog);
        // The colour button shows the colour chosen.
        prompts.answer(QColor(Qt::red));
        QPushButton *colour = nullptr;
        for (QPushButton *button : dialog->findChildren<QPushButton *>("SecondaryDialogButton")) {
            if (button->text() == QStringLiteral("Цвет..."))
                colour = button;
        }
        QVERIFY(colour);
        // Its caption stays readable on the colour: enough pixels far from
        // the button's fill, which is the colour itself.
        const auto check = [colour](const QColor &fill) {
            const QImage image = colour->grab().toImage();
            const QColor shown = image.pixelColor(6, image.height() / 2);
            QCOMPARE(shown.name(), fill.name());
            int ink = 0;
            for (int y = 3; y < image.height() - 3; ++y) {
                for (int x = 3; x < image.width() - 3; ++x)
                    ink += std::abs(image.pixelColor(x, y).lightness() - shown.lightness()) > 100;
            }
            QVERIFY2(ink > 15, qPrintable(QString::number(ink)));
        };
        check(Qt::black);
        colour->click();
        check(Qt::red);

        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("   \n ");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        QTRY_VERIFY(!annotationDialog(window));
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(window.selectionPage, 0);
    }
};

QTEST_MAIN(TestMarkup)
#include "tst_markup.moc"
