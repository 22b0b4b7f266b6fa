// Rewritten cells: the patch's size and colour, the text layer lying over
// the drawn ink, placement where the old text stood, and the refusals.

#include "tables/tabledata.h"

#include <QtTest>
#include <cmath>
#include <limits>

namespace {

// refusals() compares these messages letter for letter, so rewording one in the renderer means
// changing it here too.
const QString kNotUniform
    = QStringLiteral("Неоднородный фон ячейки: безопасная замена текста недоступна.");
const QString kBadCell = QStringLiteral("Слишком большая или некорректная ячейка.");
const QString kNoFit
    = QStringLiteral("Текст не помещается в ячейку. Уменьшите шрифт или сократите текст.");

// The background has a grey value of about 242, well above the limit of 160 in inkBox(), so a
// patch without text has no ink. Properties not set here keep the defaults of TableCell, and the
// tests change just what they are about.
TableCell makeCell(const QRectF &rect, const QString &text)
{
    TableCell c;
    c.rect = rect;
    c.text = text;
    c.fontFamily = QStringLiteral("Liberation Sans");
    c.background = QColor(250, 245, 220);
    c.anchor = 0;
    return c;
}

// Pixels of the patch clearly darker than the background: the drawn ink.
QRect inkBox(const QImage &patch)
{
    // Starts null, and uniting a null rectangle with a pixel gives that pixel. Without dark pixels
    // it stays null, which the callers test with isEmpty().
    QRect box;
    for (int y = 0; y < patch.height(); ++y) {
        for (int x = 0; x < patch.width(); ++x) {
            // The pale fringe of smoothed letters falls above the limit and is not counted, so the
            // box can be slightly smaller than the glyphs; the callers allow for this in their
            // tolerances.
            if (qGray(patch.pixel(x, y)) < 160)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// A rectangle in page points as patch pixels (y down) of a cell.
QRectF toPixels(const QRectF &r, const QRectF &cell)
{
    // Patches have 4 pixels per point, and y is turned over by measuring from the cell's top edge.
    // In a cell (0, 0, 100, 20) the rectangle (60, 5, 30, 10) becomes (240, 20, 120, 40).
    return QRectF((r.x() - cell.x()) * 4, (cell.y() + cell.height() - r.y() - r.height()) * 4,
        r.width() * 4, r.height() * 4);
}

} // namespace

class TestCellRender : public QObject
{
    Q_OBJECT
private slots:
    void patchAndTextLayer()
    {
        // The sides come to 321.2 and 80.4 pixels, so the patch has to round up to cover the whole
        // cell; truncating or rounding to nearest would leave a strip of the old picture.
        TableCell cell = makeCell(QRectF(100, 200, 80.3, 20.1), QStringLiteral("Total 42"));
        cell.color = QColor(20, 40, 160);
        cell.bold = true;
        PdfDocument::CellReplacement out;
        QString error;
        QVERIFY2(TableData::renderCell(cell, out, error), qPrintable(error));
        QCOMPARE(out.rect, cell.rect);
        QCOMPARE(out.background.size(), QSize(322, 81)); // ceil(4 x 80.3), ceil(4 x 20.1)
        QCOMPARE(out.background.format(), QImage::Format_ARGB32);
        QCOMPARE(out.background.pixelColor(0, 0), cell.background);

        QCOMPARE(out.blocks.size(), size_t(1));
        const TextBlock &b = out.blocks[0];
        QCOMPARE(b.text, cell.text);
        QCOMPARE(b.rect, cell.rect);
        QCOMPARE(b.originalRect, cell.rect);
        QCOMPARE(b.lines.size(), size_t(1));
        const TextBlock::Line &line = b.lines[0];
        QCOMPARE(line.text, QStringLiteral("Total 42"));
        QCOMPARE(line.fontFamily, cell.fontFamily);
        QVERIFY(line.bold);
        QCOMPARE(line.color, cell.color);
        QCOMPARE(line.words.size(), size_t(2));

        // Every word lies in the cell over its own drawn ink, and together
        // they cover all of it.
        QRectF words;
        for (const TextBlock::Line::Word &w : line.words) {
            QCOMPARE(w.confidence, 100.0f);
            QVERIFY(cell.rect.contains(w.rect));
            // Growing outwards to whole pixels keeps the partly covered columns and rows at the
            // word's edges in the copied piece.
            const QRect px = toPixels(w.rect, cell.rect).toAlignedRect();
            QVERIFY2(!inkBox(out.background.copy(px)).isEmpty(), qPrintable(w.text));
            words |= w.rect;
        }
        // The line's rectangle is exactly the union of its words, with no padding up to the cell's
        // width.
        QCOMPARE(line.rect, words);
        // The reverse of the check in the loop: ink outside the words would be visible but not
        // selectable. The 1.5 pixels allow for strokes that reach slightly past the words' boxes.
        const QRectF wordPixels = toPixels(words, cell.rect).adjusted(-1.5, -1.5, 1.5, 1.5);
        QVERIFY(wordPixels.contains(inkBox(out.background)));
    }

    void placement_data()
    {
        QTest::addColumn<int>("alignment");
        QTest::addColumn<QRectF>("contentRect");
        QTest::addColumn<QString>("edge"); // which edge of the ink is checked
        QTest::addColumn<double>("at"); // patch pixels
        QTest::addColumn<double>("tolerance");
        // Old text stood at x 60..90 or 20..50, y 5..15 (pt) in a 100 x 20
        // cell: the new ink takes its place.
        const int rightMiddle = Qt::AlignRight | Qt::AlignVCenter;
        const int leftTop = Qt::AlignLeft | Qt::AlignTop;
        // The 100 x 20 pt cell gives a patch of 400 x 80 pixels. The old text ended at 90 pt,
        // pixel 360, and its middle at 10 pt is pixel 40.
        QTest::newRow("old text, right edge")
            << rightMiddle << QRectF(60, 5, 30, 10) << "right" << 360.0 << 1.5;
        QTest::newRow("old text, middle")
            << rightMiddle << QRectF(60, 5, 30, 10) << "middle" << 40.0 << 1.5;
        QTest::newRow("old text, left edge")
            << leftTop << QRectF(20, 5, 30, 10) << "left" << 80.0 << 1.5;
        // Measured from the top of the patch: the old text reached y 15 of 20 pt, which leaves 5
        // pt or 20 pixels above it.
        QTest::newRow("old text, top edge")
            << leftTop << QRectF(20, 5, 30, 10) << "top" << 20.0 << 1.5;
        // Typed into an empty cell: from 2 pixels in, give or take the
        // letters' side bearings.
        QTest::newRow("typed, left") << leftTop << QRectF() << "left" << 5.0 << 3.0;
        // Two pixels in from the right edge of 400 is 398; the tolerance around 396 accepts 393 to
        // 399.
        QTest::newRow("typed, right")
            << int(Qt::AlignRight | Qt::AlignTop) << QRectF() << "right" << 396.0 << 3.0;
    }

    void placement()
    {
        QFETCH(int, alignment);
        QFETCH(QRectF, contentRect);
        QFETCH(QString, edge);
        QFETCH(double, at);
        QFETCH(double, tolerance);
        // Neither letter goes below the baseline, and the H has a flat top and straight sides, so
        // the ink's edges are sharp enough to measure.
        TableCell cell = makeCell(QRectF(0, 0, 100, 20), QStringLiteral("Hx"));
        cell.alignment = alignment;
        cell.contentRect = contentRect;
        PdfDocument::CellReplacement out;
        QString error;
        QVERIFY2(TableData::renderCell(cell, out, error), qPrintable(error));
        const QRect ink = inkBox(out.background);
        QVERIFY(!ink.isEmpty());
        // QRect's right() and bottom() name the last pixel inside, so the outer edge is one
        // further: rows 30 to 49 have their middle at (30 + 49 + 1) / 2 = 40.
        const double value = edge == "left" ? ink.left()
            : edge == "right"               ? ink.right() + 1
            : edge == "top"                 ? ink.top()
                                            : (ink.top() + ink.bottom() + 1) / 2.0;
        QVERIFY2(std::abs(value - at) <= tolerance,
            qPrintable(QStringLiteral("%1 at %2; ink %3,%4 to %5,%6")
                           .arg(edge)
                           .arg(value)
                           .arg(ink.left())
                           .arg(ink.top())
                           .arg(ink.right() + 1)
                           .arg(ink.bottom() + 1)));
    }

    void flatPatches_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces only") << QStringLiteral("    ");
        QTest::newRow("two line feeds") << QStringLiteral("\n\n");
    }

    // Text without visible letters is not refused. The result is a plain patch that wipes the
    // cell, with no blocks, so no invisible text is laid over it.
    void flatPatches()
    {
        QFETCH(QString, text);
        const TableCell cell = makeCell(QRectF(10, 10, 40, 50), text);
        PdfDocument::CellReplacement out;
        QString error;
        QVERIFY(TableData::renderCell(cell, out, error));
        QCOMPARE(out.background.size(), QSize(160, 200));
        QVERIFY(out.blocks.empty());
        QVERIFY(inkBox(out.background).isEmpty());
        QCOMPARE(out.background.pixelColor(80, 100), cell.background);
    }

    void wrapping()
    {
        // About 110 px of line: the words wrap between them, and a word
        // longer than the line is broken inside.
        TableCell cell = makeCell(
            QRectF(0, 0, 28.5, 100), QStringLiteral("alpha beta one\nSupercalifragilistic"));
        PdfDocument::CellReplacement out;
        QString error;
        QVERIFY2(TableData::renderCell(cell, out, error), qPrintable(error));
        QCOMPARE(out.blocks.size(), size_t(1));
        QStringList lines;
        QStringList words;
        for (const TextBlock::Line &l : out.blocks[0].lines) {
            lines << l.text;
            for (const auto &w : l.words) {
                words << w.text;
                QVERIFY2(cell.rect.contains(w.rect), qPrintable(w.text));
            }
        }
        // Three lines come from the words before the line feed and at least two from the long
        // word, which cannot fit on one.
        QVERIFY2(lines.size() >= 5, qPrintable(lines.join('|')));
        // A blank at which a line wraps stays at the end of that line's text. "one" has none
        // because its line ends at the line feed, which is not part of the text.
        QCOMPARE(lines.mid(0, 3), QStringList({ "alpha ", "beta ", "one" }));
        // Joining the pieces must give the word back: breaking it may neither drop a letter nor
        // add a hyphen.
        QCOMPARE(lines.mid(3).join(QString()), QStringLiteral("Supercalifragilistic"));
        QCOMPARE(words.mid(0, 3), QStringList({ "alpha", "beta", "one" }));
    }

    void refusals_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("fontSize");
        QTest::addColumn<bool>("uniform");
        QTest::addColumn<QString>("error");
        const QRectF normal(0, 0, 100, 30);
        // Comparisons with NaN are false, so a range check written as "too small or too large"
        // would let it through.
        const float nan = std::numeric_limits<float>::quiet_NaN();
        QTest::newRow("background not flat") << normal << "a" << 10.0f << false << kNotUniform;
        QTest::newRow("font size 0.5") << normal << "a" << 0.5f << true << kBadCell;
        QTest::newRow("font size NaN") << normal << "a" << nan << true << kBadCell;
        // 4000 x 24000 pixels at 4 pixels per point.
        QTest::newRow("96 megapixels")
            << QRectF(0, 0, 1000, 6000) << "a" << 10.0f << true << kBadCell;
        QTest::newRow("no width") << QRectF(0, 0, 0, 30) << "a" << 10.0f << true << kBadCell;
        // The patch would have 4000 x 4000 pixels, a sixth of the row above, so the length of the
        // text is what counts here. The expected message is the one for a bad cell, not the one
        // for text that does not fit.
        QTest::newRow("100001 characters")
            << QRectF(0, 0, 1000, 1000) << QString(100001, 'x') << 10.0f << true << kBadCell;
        // Three lines of 10 pt type need more than the 30 pt of height once line spacing is
        // counted.
        QTest::newRow("too many lines") << normal << "a\nb\nc" << 10.0f << true << kNoFit;
        // The cell is 8 pixels wide. Breaking inside words cannot help when a single letter is
        // wider than the line.
        QTest::newRow("glyph wider than the cell")
            << QRectF(0, 0, 2, 100) << "W" << 20.0f << true << kNoFit;
    }

    void refusals()
    {
        QFETCH(QRectF, rect);
        QFETCH(QString, text);
        QFETCH(float, fontSize);
        QFETCH(bool, uniform);
        QFETCH(QString, error);
        TableCell cell = makeCell(rect, text);
        cell.fontSize = fontSize;
        cell.uniformBackground = uniform;
        PdfDocument::CellReplacement out;
        // Filled with leftovers beforehand, so the checks at the end prove that a refusal clears
        // the result instead of leaving it as it was; a caller cannot mistake an earlier patch for
        // a new one.
        out.rect = QRectF(1, 2, 3, 4);
        out.background = QImage(2, 2, QImage::Format_ARGB32);
        out.blocks.push_back(TextBlock());
        QString got;
        QVERIFY(!TableData::renderCell(cell, out, got));
        QCOMPARE(got, error);
        QVERIFY(out.rect.isNull());
        QVERIFY(out.background.isNull());
        QVERIFY(out.blocks.empty());
    }
};

// Drawing text needs Qt's font support, which comes with a GUI application, so the guiless main
// will not do here.
QTEST_MAIN(TestCellRender)
#include "tst_cellrender.moc"
