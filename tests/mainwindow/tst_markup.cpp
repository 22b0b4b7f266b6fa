// Marks on the remembered selection, the marker colour, sticky notes and the
// text-annotation dialog, judged on the saved files by qpdf, pdftoppm and
// pdftotext.

#include "mainwindow/mainwindow.h"
#include "mainwindow/parts/markuppart.h"
#include "mainwindow/parts/savingpart.h"
#include "pdf/pdfdocument.h"
#include "tests/mainwindow/windowtestutil.h"
#include "tests/support/scriptedprompts.h"
#include "tests/support/testsupport.h"
#include "view/pdfview.h"

#include <QXmlStreamReader>
#include <QtTest>
#include <QtWidgets>

namespace {

// A part of a saved page as pdftoppm draws it (page points, origin top-left).
QImage crop(const QString &pdf, int page, const QRectF &rect, int dpi = 144)
{
    // PDF points are 1/72 inch, so 144 dpi gives 2 pixels per point. The rectangle (72, 86, 200,
    // 20) becomes an offset of 144, 172 and a size of 400 by 40 pixels.
    const double scale = dpi / 72.0;
    // With -singlefile pdftoppm adds only ".png" to this prefix and no page number, so the image
    // for "x.pdf" is "x.pdf.crop.png".
    const QString out = pdf + QStringLiteral(".crop");
    // Pages are counted from 0 here but from 1 by pdftoppm, hence page + 1 for both the first and
    // the last page.
    const auto result = testsupport::run("pdftoppm",
        { "-f", QString::number(page + 1), "-l", QString::number(page + 1), "-r",
            QString::number(dpi), "-x", QString::number(qRound(rect.x() * scale)), "-y",
            QString::number(qRound(rect.y() * scale)), "-W",
            QString::number(qRound(rect.width() * scale)), "-H",
            QString::number(qRound(rect.height() * scale)), "-png", "-singlefile", pdf, out });
    // A null image carries the failure on: tintedShare() turns it into -1 and tintedRows() into an
    // empty list.
    if (result.exitCode != 0)
        return QImage();
    return QImage(out + ".png").convertToFormat(QImage::Format_RGB32);
}

// Only two tints are told apart: pure blue has its own test, and any other colour passed in is
// judged as yellow.
bool isTinted(QRgb pixel, const QColor &tint)
{
    // A mark multiplies or covers what lies below; on white it shows in the
    // channels the tint lacks.
    const QColor c(pixel);
    if (tint == QColor(Qt::blue))
        return c.blue() > 150 && c.red() < 120 && c.green() < 120;
    // Yellow (255, 255, 0) passes, as 0 is below 255 - 60. White fails because its blue is as high
    // as its red, and black ink fails on red and green, so letters under a mark do not count as
    // tinted.
    return c.red() > 170 && c.green() > 170 && c.blue() < c.red() - 60;
}

double tintedShare(const QImage &image, const QColor &tint = QColor(Qt::yellow))
{
    // -1 lies outside the range of a real share, 0 to 1, so a failed rendering cannot pass as "no
    // tint" (0.0) or reach a lower bound such as 0.6.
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
        // More than 60 percent rather than the full width, as a mark may be shorter than the crop
        // or be broken by ink. In a crop 400 pixels wide a row needs more than 240 tinted pixels.
        if (tinted > image.width() * 0.6)
            rows << y;
    }
    return rows;
}

QDialog *annotationDialog(MainWindow &window)
{
    // A closed dialog can remain a child of the window until it is deleted, so the title alone is
    // not enough: only a visible one counts, and null means that none is open.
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
    // A scroll area receives its mouse events on the viewport, so the events are sent there and
    // the points are in its coordinates. The window has to be shown and laid out first, or the
    // points would not match the page.
    QWidget *viewport = window.view->viewport();
    const QPoint from = window.view->viewportPointForPageTopPoint(page, rect.topLeft());
    const QPoint to = window.view->viewportPointForPageTopPoint(page, rect.bottomRight());
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // A stop halfway makes the gesture a real drag with movement between press and release, not a
    // jump.
    QTest::mouseMove(viewport, (from + to) / 2);
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
}

// A printed line as poppler sees it: its box (page points, origin top-left)
// and its words.
struct PrintedLine {
    QRectF box;
    QString text;
};

// Reads the first page only. pdftotext writes nested elements with boxes in page points to
// standard output, and the reader turns each "line" element into an entry and adds the words that
// follow to it.
QList<PrintedLine> popplerLines(const QString &pdf)
{
    const auto result
        = testsupport::run("pdftotext", { "-bbox-layout", "-f", "1", "-l", "1", pdf, "-" });
    QList<PrintedLine> lines;
    QXmlStreamReader xml(result.out);
    while (!xml.atEnd()) {
        xml.readNext();
        if (!xml.isStartElement())
            continue;
        // The attributes belong to the element the reader stands on, so this must be called before
        // the reader moves on. A missing attribute reads as 0.
        const auto number = [&xml](const char *name) {
            return xml.attributes().value(QLatin1String(name)).toDouble();
        };
        if (xml.name() == QLatin1String("line")) {
            // A line's element opens before those of its words, so the entry is added with empty
            // text and the words are joined to the last entry with single spaces.
            lines.append({ QRectF(QPointF(number("xMin"), number("yMin")),
                               QPointF(number("xMax"), number("yMax"))),
                QString() });
        } else if (xml.name() == QLatin1String("word") && !lines.isEmpty()) {
            QString &text = lines.last().text;
            text += (text.isEmpty() ? "" : " ") + xml.readElementText();
        }
    }
    return lines;
}

// The rectangles filled in pure yellow on the first page of a file, read
// from its content with pikepdf (page points, origin top-left).
QList<QRectF> yellowMarks(const QString &pdf)
{
    // Follows the drawing operators with the current matrix and fill colour, both saved by q and
    // restored by Q. Path points go through the matrix as they are added, and a yellow fill
    // records the bounding box of each subpath. Tops are measured downwards: on a page 792 high, a
    // box from y 680 to 700 gets top 92 and height 20. Only colours set with rg are followed, only
    // a curve's end points count, and forms and annotations are not entered.
    static const char *script = R"(
import json, sys, pikepdf
pdf = pikepdf.open(sys.argv[1])
page = pdf.pages[0]
height = float(page.mediabox[3]) - float(page.mediabox[1])
ctm, stack, fill, subpaths, out = [1, 0, 0, 1, 0, 0], [], None, [], []
def at(x, y):
    a, b, c, d, e, f = ctm
    return (a * x + c * y + e, b * x + d * y + f)
def nums(operands):
    return [float(x) for x in operands]
for operands, op in pikepdf.parse_content_stream(page):
    op = str(op)
    if op == 'q':
        stack.append((list(ctm), fill))
    elif op == 'Q' and stack:
        ctm, fill = stack.pop()
    elif op == 'cm':
        a, b, c, d, e, f = nums(operands)
        A, B, C, D, E, F = ctm
        ctm = [a*A + b*C, a*B + b*D, c*A + d*C, c*B + d*D, e*A + f*C + E, e*B + f*D + F]
    elif op == 'rg':
        fill = [round(x, 3) for x in nums(operands)]
    elif op == 're':
        x, y, w, h = nums(operands)
        subpaths.append([at(x, y), at(x + w, y), at(x, y + h), at(x + w, y + h)])
    elif op == 'm':
        subpaths.append([at(*nums(operands))])
    elif op in ('l', 'c', 'v', 'y') and subpaths:
        v = nums(operands)
        subpaths[-1].append(at(v[-2], v[-1]))
    elif op in ('f', 'F', 'f*', 'B', 'B*', 'b', 'b*', 'S', 's', 'n'):
        if op[0] in 'fFBb' and fill == [1.0, 1.0, 0.0]:
            for points in subpaths:
                xs = [p[0] for p in points]
                ys = [p[1] for p in points]
                out.append([min(xs), height - max(ys), max(xs) - min(xs), max(ys) - min(ys)])
        subpaths = []
print(json.dumps(out))
)";
    // With -c the script's first argument is the PDF's path. It answers with a JSON array of [x,
    // y, width, height], one entry for each filled subpath.
    const auto result = testsupport::run("/usr/bin/python3", { "-c", script, pdf });
    QList<QRectF> marks;
    for (const QJsonValue &v : QJsonDocument::fromJson(result.out).array()) {
        const QJsonArray r = v.toArray();
        marks << QRectF(r[0].toDouble(), r[1].toDouble(), r[2].toDouble(), r[3].toDouble());
    }
    // The drawing order in the file is free, so the marks are sorted from top to bottom; a caller
    // can then compare mark i with printed line i.
    std::sort(marks.begin(), marks.end(),
        [](const QRectF &a, const QRectF &b) { return a.top() < b.top(); });
    return marks;
}

// The first text line of the text fixture's first page, in page points.
const QRectF kFirstLine(72, 86, 200, 20);

} // namespace

// Most tests follow one path: copy a fixture, select by a drag or by emitting the view's signal,
// call the markup part, save, then inspect the file with outside tools. Saving rewrites the file,
// so each case works on a copy with a name of its own.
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
        // Without a document the three actions return silently: no prompt, no dialog, and the
        // status line still has its initial text.
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Готово"));
    }

    void marksNeedASelection()
    {
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        QVERIFY(window.openFile(copyOf("text.pdf", "none.pdf")));
        // Kind 0 is the highlight, 1 the underline and 2 the strike-out. Each refused call asks
        // once, so three calls leave three prompts.
        for (int kind : { 0, 1, 2 })
            window.markupPart()->markSelection(kind);
        QCOMPARE(prompts.asked.size(), size_t(3));
        QCOMPARE(prompts.asked[0].kind, QStringLiteral("info"));
        QCOMPARE(prompts.asked[0].text, QStringLiteral("Выделите текст для разметки"));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Выделите текст для разметки"));
        QVERIFY(!window.currentDocument->isModified());

        // A region of blank page beside the text holds nothing to mark.
        emit window.view->selectionRectReady(0, QRectF(72, 600, 400, 100));
        // The emitted signal takes the place of a drag, so the window need not be shown. A
        // selection does exist this time, but it covers no text and is refused with the same
        // message as a missing one.
        window.markupPart()->markSelection(0);
        QCOMPARE(prompts.asked.size(), size_t(4));
        QCOMPARE(prompts.asked[3].text, QStringLiteral("Выделите текст для разметки"));
        QVERIFY(!window.currentDocument->isModified());
    }

    void highlightTintsTheLine()
    {
        const QString path = copyOf("text.pdf", "highlight.pdf");
        // Taken before the mark is made: the line has no yellow of its own, so tint found later
        // comes from the mark.
        QCOMPARE(tintedShare(crop(path, 0, kFirstLine)), 0.0);
        MainWindow window;
        ScriptedPrompts &prompts = installScriptedPrompts(window);
        window.show();
        // The drag needs real viewport positions, so the window must be on screen before the page
        // points are converted.
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(path));
        dragOver(window, 0, kFirstLine);
        QCOMPARE(window.records().selectionPage, 0);
        // The drag ends on whole pixels, so the selection can differ slightly from the requested
        // rectangle; up to 2 points are allowed.
        QVERIFY(qAbs(window.records().selectionRect.top() - kFirstLine.top()) < 2);
        window.markupPart()->markSelection(0);
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Маркер добавлен на стр. 1"));
        QVERIFY(window.currentDocument->isModified());
        QVERIFY(window.windowTitle().startsWith("highlight.pdf *"));
        // The mark took the selection: a second click asks for a new one.
        QCOMPARE(window.records().selectionPage, -1);
        // The total of one prompt also shows that the first, successful mark asked nothing.
        window.markupPart()->markSelection(0);
        QCOMPARE(prompts.asked.size(), size_t(1));

        window.saving()->onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        // The mark lies over the printed line (poppler's box of it).
        // The mark lies over the printed line (poppler's box of it), all but
        // the ink of the letters tinted.
        const double share = tintedShare(crop(path, 0, QRectF(73, 91, 175, 11)));
        QVERIFY2(share > 0.6, qPrintable(QString::number(share)));
        // The text stays readable under it.
        QVERIFY(testsupport::pdftotext(path).contains("The quick brown fox"));
        // Nothing outside the selection.
        QCOMPARE(tintedShare(crop(path, 0, QRectF(72, 120, 200, 20))), 0.0);
    }

    void underlineAndStrikeOutAreLines_data()
    {
        QTest::addColumn<int>("kind");
        // The shares are measured from the top of the selected rectangle: an underline belongs in
        // its lowest 30 percent, a strike-out between 35 and 70 percent.
        QTest::addColumn<double>("from"); // share of the height where the line may lie
        QTest::addColumn<double>("to");
        QTest::newRow("underline") << 1 << 0.7 << 1.0;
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
        window.saving()->onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);

        const QImage image = crop(path, 0, kFirstLine);
        const QList<int> rows = tintedRows(image, Qt::yellow);
        // The 20-point rectangle is 40 pixels high at 144 dpi, so at most 5 rows may be tinted.
        // That keeps a filled band from passing as a line.
        QVERIFY2(!rows.isEmpty() && rows.size() <= image.height() / 8,
            qPrintable(QString::number(rows.size())));
        for (int row : rows) {
            // With 40 rows, an underline has to stay within rows 28 to 40 and a strike-out within
            // rows 14 to 28.
            QVERIFY2(row >= image.height() * from && row <= image.height() * to,
                qPrintable(QString::number(row)));
        }
    }

    // Three lines of a TeX manual's paragraph, selected with the blank
    // margins on both sides (as a region, or dragged along the text): each
    // line gets its own mark over its own text, judged by poppler's lines.
    void marksTakeTheLinesOfTheText_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("drag"); // along the text, not a region
        QTest::addColumn<double>("from"); // where the mark's middle may lie, as
        QTest::addColumn<double>("to"); // shares of the line's height from its top
        QTest::newRow("highlight over a region") << 0 << false << 0.3 << 0.7;
        QTest::newRow("highlight along the text") << 0 << true << 0.3 << 0.7;
        QTest::newRow("underline in the descent") << 1 << false << 0.72 << 1.0;
        QTest::newRow("strike-out through the x-height") << 2 << false << 0.4 << 0.72;
    }

    void marksTakeTheLinesOfTheText()
    {
        QFETCH(int, kind);
        QFETCH(bool, drag);
        QFETCH(double, from);
        QFETCH(double, to);
        // Kind and selection method are both part of the name, so the four rows do not work on
        // each other's saved files.
        const QString path
            = copyOf("manual-texinfo.pdf", QString("lines-%1-%2.pdf").arg(kind).arg(drag));
        const QList<PrintedLine> printed = popplerLines(path);
        // -1 means not found yet; the loop condition stops the search at the first match, so a
        // later repetition of the heading is ignored.
        int heading = -1;
        for (int i = 0; i < printed.size() && heading < 0; ++i) {
            if (printed[i].text.startsWith("3.3 The TLS record protocol"))
                heading = i;
        }
        // Three lines are taken after the heading, the last at index heading + 3, so that index
        // has to exist.
        QVERIFY(heading >= 0 && heading + 3 < printed.size());
        const QList<PrintedLine> chosen = printed.mid(heading + 1, 3);
        // The page has no yellow fills before marking, so each one found after saving was added by
        // the mark.
        QVERIFY(yellowMarks(path).isEmpty());

        MainWindow window;
        installScriptedPrompts(window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(window.openFile(path));
        const QRectF &first = chosen[0].box;
        const QRectF &last = chosen[2].box;
        if (drag) {
            window.view->setCurrentPage(0);
            const QPointF start(first.left() + 1, first.center().y());
            const QPointF end(last.right() - 1, last.center().y());
            // The rectangle only carries two points to dragOver(): its top-left is the start in
            // the first line and its bottom-right the end in the third. It does not matter if the
            // end lies left of the start.
            dragOver(window, 0, QRectF(start, end));
            // The view has split the drag into one rectangle for each line, before anything is
            // marked.
            QCOMPARE(window.view->selectionRects().size(), 3);
        } else {
            // The region is wider than the text on both sides, so a mark that simply copied it
            // would fail the width checks. It is inset by 2 points at top and bottom to keep the
            // neighbouring lines out.
            emit window.view->selectionRectReady(
                0, QRectF(QPointF(40, first.top() + 2), QPointF(580, last.bottom() - 2)));
        }
        window.markupPart()->markSelection(kind);
        QVERIFY(window.currentDocument->isModified());
        window.saving()->onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);

        const QList<QRectF> marks = yellowMarks(path);
        QCOMPARE(marks.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QRectF &line = chosen[i].box;
            const QRectF &mark = marks[i];
            // Holds the numbers of both boxes, so a failed check shows how far the mark is from
            // the line.
            const QString what = QStringLiteral("line %1 (%2, %3 %4×%5), mark %6, %7 %8×%9")
                                     .arg(i)
                                     .arg(line.left())
                                     .arg(line.top())
                                     .arg(line.width())
                                     .arg(line.height())
                                     .arg(mark.left())
                                     .arg(mark.top())
                                     .arg(mark.width())
                                     .arg(mark.height());
            // Across the line's text and no further: nothing in the margins.
            QVERIFY2(mark.left() >= line.left() - 1.5 && mark.right() <= line.right() + 1.5,
                qPrintable(what));
            // Together with the limit on both ends this pins the width: the mark may not reach
            // into the margins, nor leave out more than 5 percent of the line.
            QVERIFY2(mark.width() >= 0.95 * line.width(), qPrintable(what));
            // Gives 0 at the line's top and 1 at its bottom. For a line with top 100 and height
            // 12, a mark centred at y 110 gives 0.83, which fits the underline's range of 0.72 to
            // 1.0 but not the strike-out's.
            const double middle = (mark.center().y() - line.top()) / line.height();
            QVERIFY2(middle >= from && middle <= to, qPrintable(what));
            if (kind == 0) {
                // The line's own height, not the gap between lines.
                QVERIFY2(std::abs(mark.top() - line.top()) <= 2.5
                        && std::abs(mark.bottom() - line.bottom()) <= 2.5,
                    qPrintable(what));
            } else {
                QVERIFY2(mark.height() <= 0.15 * line.height(), qPrintable(what));
            }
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
        // No answer is queued for this second question, which counts as cancelling, so the blue
        // from the first one must survive.
        window.markupPart()->chooseMarkupColor();
        // The colour is read through the class and not through a window's part, so it is shared.
        // This test therefore ends by choosing yellow again, the colour other tests look for.
        QCOMPARE(MarkupPart::markupColor(), QColor(Qt::blue));

        QVERIFY(window.openFile(path));
        emit window.view->selectionRectReady(0, kFirstLine);
        // Uses the underline, so the check shows that the chosen colour is not kept for the
        // highlight alone.
        window.markupPart()->markSelection(1);
        window.saving()->onSave();
        QVERIFY(!tintedRows(crop(path, 0, kFirstLine), Qt::blue).isEmpty());

        // The right button of "Маркер" asks for the colour too.
        QToolButton *marker = windowtest::buttonWithIcon(window.chrome().ribbon->widget(3), "highlight");
        QVERIFY(marker);
        // Qt emits the signal used below on a right click only under this policy. The test emits
        // it by hand, so the policy is checked separately.
        QCOMPARE(marker->contextMenuPolicy(), Qt::CustomContextMenu);
        prompts.answer(QColor(Qt::yellow));
        emit marker->customContextMenuRequested(QPoint(2, 2));
        QCOMPARE(MarkupPart::markupColor(), QColor(Qt::yellow));
    }

    void highlightShowsOnAScan()
    {
        const QString path = copyOf("scan.pdf", "scan-mark.pdf");
        const QRectF line(60, 118, 320, 34);
        // A scanned page can contain tinted pixels of its own, so the share is measured first and
        // the mark has to raise it by more than 0.5. From 0.1, for example, it must get above 0.6.
        const double before = tintedShare(crop(path, 0, line));
        MainWindow window;
        installScriptedPrompts(window);
        QVERIFY(window.openFile(path));
        emit window.view->selectionRectReady(0, line);
        window.markupPart()->markSelection(0);
        window.saving()->onSave();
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
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Заметка добавлена на стр. 1"));
        window.saving()->onSave();
        QCOMPARE(testsupport::run("qpdf", { "--check", path }).exitCode, 0);
        const QList<QJsonObject> notes = testsupport::pageAnnotations(path, 0);
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].value("/Subtype").toString(), QStringLiteral("/Text"));
        // The "u:" is the mark that qpdf's JSON form puts before a text string; it is not part of
        // the note's text.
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
        // The dialog must not block the window, as the user can switch or close tabs while it is
        // open; the two tests that follow depend on this.
        QVERIFY(!dialog->isModal());
        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("  Middle note  ");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        // The dialog may take a turn of the event loop to go away, so the condition is polled
        // instead of checked once.
        QTRY_VERIFY(!annotationDialog(window));
        QCOMPARE(window.chrome().statusLabel->text(), QStringLiteral("Текст добавлен на стр. 1"));
        window.saving()->onSave();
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
        // The tab is switched while the dialog is open. The text must still go to the document
        // that was current when the dialog was opened, not to the one in front at the click.
        window.activateDocument(1);
        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("Into A");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        QVERIFY(window.openDocuments[0].document->isModified());
        QVERIFY(!window.openDocuments[1].document->isModified());
        QCOMPARE(window.documentTabs->tabText(0), QStringLiteral("keep-a.pdf *"));
        // Saved through the document itself, since the other tab is the current one.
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
        // The dialog outlives its document, so the click has to notice that the target is gone and
        // warn instead of adding the text.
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
        // The selection is made only to show at the end that a dialog closed with blank text does
        // not use it up, as a mark would.
        emit window.view->selectionRectReady(0, kFirstLine);
        window.markupPart()->showTextAnnotationDialog();
        QDialog *dialog = annotationDialog(window);
        QVERIFY(dialog);
        // The colour button shows the colour chosen.
        prompts.answer(QColor(Qt::red));
        QPushButton *colour = nullptr;
        // The object name is looked up as a list because several buttons can have it; the caption
        // picks out the colour button.
        for (QPushButton *button : dialog->findChildren<QPushButton *>("SecondaryDialogButton")) {
            if (button->text() == QStringLiteral("Цвет..."))
                colour = button;
        }
        QVERIFY(colour);
        // Its caption stays readable on the colour: enough pixels far from
        // the button's fill, which is the colour itself.
        const auto check = [colour](const QColor &fill) {
            const QImage image = colour->grab().toImage();
            // Samples the fill near the left edge at mid-height, inside the border and clear of
            // the centred caption.
            const QColor shown = image.pixelColor(6, image.height() / 2);
            QCOMPARE(shown.name(), fill.name());
            int ink = 0;
            for (int y = 3; y < image.height() - 3; ++y) {
                // The outer 3 pixels are skipped on each side so that the border is not counted as
                // ink. A pixel counts when its lightness differs from the fill by more than 100:
                // on black (0) the caption must be light, while on red (about 127) white and black
                // both qualify.
                for (int x = 3; x < image.width() - 3; ++x)
                    ink += std::abs(image.pixelColor(x, y).lightness() - shown.lightness()) > 100;
            }
            QVERIFY2(ink > 15, qPrintable(QString::number(ink)));
        };
        check(Qt::black);
        // The click takes the red queued above; the black checked before it is the colour the
        // button starts with.
        colour->click();
        check(Qt::red);

        // Spaces and a line break count as blank. The button then closes the dialog without a
        // change to the document.
        dialog->findChild<QTextEdit *>("DialogLineEdit")->setPlainText("   \n ");
        dialogPushButton(dialog, "PrimaryDialogButton")->click();
        QTRY_VERIFY(!annotationDialog(window));
        QVERIFY(!window.currentDocument->isModified());
        QCOMPARE(window.records().selectionPage, 0);
    }
};

QTEST_MAIN(TestMarkup)
#include "tst_markup.moc"
