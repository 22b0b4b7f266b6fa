// Table cells written back into a page: new cell texts become searchable,
// and every refusal leaves the document exactly as it was.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;

namespace {

// These texts are compared whole with lastError(), so rewording a message in the program means
// changing it here too. They also prove which check refused the cells, not merely that one did.
const QString kInvalid = QStringLiteral("Некорректные данные ячеек.");
const QString kTurned
    = QStringLiteral("Правка ячеек на повёрнутых или смещённых страницах пока недоступна.");
const QString kAnnotation
    = QStringLiteral("В ячейке есть аннотация или ссылка. Изменения не применены.");
const QString kShared = QStringLiteral("Ячейку пересекает общий текстовый или графический объект. "
                                       "Безопасно отделить его нельзя; документ не изменён.");

// An opaque one-colour background at two pixels per point; the extra pixel keeps even a tiny cell
// from giving an empty image. A 99 x 29 cell gives 199 x 59.
QImage plain(const QRectF &r)
{
    QImage image(QSize(int(r.width() * 2) + 1, int(r.height() * 2) + 1), QImage::Format_RGB32);
    image.fill(QColor(250, 250, 240));
    return image;
}

// One cell with one word filling most of it.
PdfDocument::CellReplacement cell(const QRectF &r, const QString &word)
{
    // The word's box is the cell's, inset by 4 and 20 across and 6 and 8 down: kA1 leaves 75 x 15.
    // A cell must be larger than 24 x 14 for that, so the small grid cells below pass an empty
    // word, which gives a line without words.
    PdfDocument::CellReplacement c;
    c.rect = r;
    c.background = plain(r);
    TextBlock block;
    TextBlock::Line line;
    line.fontFamily = QStringLiteral("Liberation Sans");
    line.fontSize = 10;
    if (!word.isEmpty())
        line.words.push_back({ word, r.adjusted(4, 6, -20, -8), 100 });
    block.lines.push_back(line);
    c.blocks.push_back(block);
    return c;
}

// The table of commit-table.pdf: columns 50-150 and 150-250, rows 200-230 and 170-200.
const QRectF kA1(50.5, 200.5, 99, 29);
// The rectangles stay half a point inside the ruled lines, so neighbouring cells do not touch.
const QRectF kB1(150.5, 200.5, 99, 29);
// This cell holds "Charlie" in the fixture; kA1 and kB1 hold "Alpha" and "Bravo".
const QRectF kA2(50.5, 170.5, 99, 29);

// Reads the saved file with an outside tool, so the result does not rest on the program's own text
// extraction.
QString firstPageText(const QString &path)
{
    return QString::fromUtf8(run("pdftotext", { "-f", "1", "-l", "1", path, "-" }).out);
}

} // namespace

using Cells = std::vector<PdfDocument::CellReplacement>;
// Lets the list travel through a test data column. The macro takes a single type name and must
// stand outside any namespace, hence the alias above.
Q_DECLARE_METATYPE(Cells)

class TestCells : public QObject
{
    Q_OBJECT
private slots:
    void replacesCellTexts()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-table.pdf")));
        // A copy taken before the edit, as the revision must be seen to grow.
        const auto before = doc.revision();
        QVERIFY2(doc.replaceTableCells(0, { cell(kA1, "Neuwert"), cell(kB1, "Zweiter") }),
            qPrintable(doc.lastError()));
        QVERIFY(doc.lastError().isEmpty());
        QVERIFY(doc.isModified());
        QVERIFY(doc.revision().pages[0] > before.pages[0]);

        QTemporaryDir dir;
        const QString out = dir.filePath("cells.pdf");
        QVERIFY(doc.saveCopy(out));
        const QString text = firstPageText(out);
        QVERIFY2(text.contains("Neuwert") && text.contains("Zweiter"), qPrintable(text));
        QVERIFY(!text.contains("Alpha") && !text.contains("Bravo"));
        QVERIFY(text.contains("Charlie") && text.contains("Delta")); // other cells stay
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
    }

    void throughDevtool()
    {
        QTemporaryDir dir;
        const QString json = dir.filePath("cells.json");
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(
            R"([{"rect":[50.5,170.5,99,29],"words":[{"text":"Gamma","rect":[55,178,40,12]}]}])");
        // Closing writes out the buffered data before the devtool, a separate process, reads the
        // file.
        f.close();
        const QString out = dir.filePath("out.pdf");
        // Pages count from 1 here, so "1" is index 0 in the other tests.
        const QJsonObject r = devtool({ "cells", fixture("commit-table.pdf"), "1", json, out });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        const QString text = firstPageText(out);
        QVERIFY(text.contains("Gamma") && !text.contains("Charlie"));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("page");
        QTest::addColumn<Cells>("cells");
        QTest::addColumn<QString>("error");

        Cells many;
        // A grid of 20 columns, 19 points apart, with rows 14 apart. Cells of 18 x 13 leave a gap
        // of one point, so they do not overlap and only their number can be the reason for
        // refusal. accepts_data has the same grid with 400, which marks the limit.
        for (int i = 0; i < 401; ++i)
            many.push_back(cell(QRectF(1 + (i % 20) * 19, 1 + (i / 20) * 14, 18, 13), QString()));
        QTest::newRow("401 cells") << "commit-table.pdf" << 0 << many << kInvalid;
        QTest::newRow("empty list") << "commit-table.pdf" << 0 << Cells {} << kInvalid;
        QTest::newRow("bad page") << "commit-table.pdf" << 7 << Cells { cell(kA1, "x") }
                                  << kInvalid;
        // Moved 10 to the right, the second cell covers most of the first.
        QTest::newRow("overlap") << "commit-table.pdf" << 0
                                 << Cells { cell(kA1, "x"), cell(kA1.translated(10, 0), "y") }
                                 << kInvalid;
        Cells outside { cell(kA1, "x") };
        outside[0].blocks[0].lines[0].words[0].rect
            = QRectF(60, 205, 90, 10); // ends at 150 > 149.5
        QTest::newRow("word sticks out") << "commit-table.pdf" << 0 << outside << kInvalid;
        Cells noPicture { cell(kA1, "x") };
        noPicture[0].background = QImage();
        QTest::newRow("no picture") << "commit-table.pdf" << 0 << noPicture << kInvalid;
        QTest::newRow("off the page")
            << "commit-table.pdf" << 0 << Cells { cell(QRectF(380, 10, 40, 20), QString()) }
            << kInvalid;
        QTest::newRow("turned page")
            << "commit-table-rotated.pdf" << 0 << Cells { cell(kA1, "x") } << kTurned;
        // Together with the crop box at 0.005 in accepts_data this brackets the tolerance: an
        // offset that small is ignored, 0.02 is not.
        QTest::newRow("crop box at 0.02")
            << "commit-table-crop02.pdf" << 0 << Cells { cell(kA1, "x") } << kTurned;
        // This row and the next use other pages of the same fixture: index 2 has a link over the
        // cell, index 1 a line of text running through two cells.
        QTest::newRow("link over a cell")
            << "commit-table.pdf" << 2 << Cells { cell(kA1, "x") } << kAnnotation;
        QTest::newRow("line across two cells")
            << "commit-table.pdf" << 1 << Cells { cell(kA2, "x") } << kShared;
    }

    void refusals()
    {
        QFETCH(QString, file);
        QFETCH(int, page);
        QFETCH(Cells, cells);
        QFETCH(QString, error);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(file)));
        // Text and revision are taken before the call and compared after it, so a change made and
        // then only partly rolled back would show.
        const QString textBefore = doc.extractAllTextAllPages();
        const auto before = doc.revision();
        QVERIFY(!doc.replaceTableCells(page, cells));
        QCOMPARE(doc.lastError(), error);
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.revision().document, before.document);
        QCOMPARE(doc.extractAllTextAllPages(), textBefore);
    }

    // The counterparts of the refusals: input just inside a limit must go through.
    void accepts_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<Cells>("cells");
        Cells many;
        for (int i = 0; i < 400; ++i)
            many.push_back(cell(QRectF(1 + (i % 20) * 19, 1 + (i / 20) * 14, 18, 13), QString()));
        QTest::newRow("400 cells") << "commit-blank.pdf" << many;
        // The first cell ends at 50.5 + 99.5 = 150, exactly where the second begins. A shared edge
        // is not an overlap.
        QTest::newRow("cells sharing an edge") << "commit-table.pdf"
                                               << Cells { cell(QRectF(50.5, 200, 99.5, 30), "x"),
                                                      cell(QRectF(150, 200, 99.5, 30), "y") };
        QTest::newRow("crop box at 0.005")
            << "commit-table-crop005.pdf" << Cells { cell(kA1, "x") };
        // The cell has a block and a line but no word, so it is simply emptied.
        Cells wordless { cell(kA1, QString()) };
        QTest::newRow("lines without words") << "commit-table.pdf" << wordless;
    }

    void accepts()
    {
        QFETCH(QString, file);
        QFETCH(Cells, cells);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(file)));
        QVERIFY2(doc.replaceTableCells(0, cells), qPrintable(doc.lastError()));
        QVERIFY(doc.isModified());
    }

    // An OCR layer's invisible "|" standing on a cell border is passed over
    // by the cell it only touches with its centre outside, and removed by a
    // cell that holds it wholly.
    void borderBar()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-table.pdf")));
        TextBlock bar;
        // The bar spans x 148.5 to 150.5, so its centre is at 149.5.
        bar.rect = bar.originalRect = QRectF(148.5, 205, 2, 20);
        bar.fontFamily = QStringLiteral("Liberation Sans");
        bar.text = QStringLiteral("|");
        bar.fitToBox = true;
        QVERIFY(doc.overlayOcrText(0, { bar }, false));
        QVERIFY(doc.extractAllText(0).contains('|'));
        // This cell ends at x = 149. It overlaps the bar by half a point, but the bar's centre
        // lies outside, so the bar must stay and the edit must still succeed.
        QVERIFY2(doc.replaceTableCells(0, { cell(QRectF(50, 200, 99, 30), "x") }),
            qPrintable(doc.lastError()));
        QVERIFY(doc.extractAllText(0).contains('|'));
        // This cell spans x 146 to 154 and y 201 to 229 and so holds the bar, y 205 to 225,
        // completely. With no new word written, the "|" must be gone from the page's text.
        QVERIFY2(doc.replaceTableCells(0, { cell(QRectF(146, 201, 8, 28), QString()) }),
            qPrintable(doc.lastError()));
        QVERIFY(!doc.extractAllText(0).contains('|'));
    }
};

QTEST_MAIN(TestCells)
#include "tst_cells.moc"
