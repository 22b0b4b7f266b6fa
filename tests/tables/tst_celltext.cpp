// Filling cells with text: a real PDF table read back cell by cell, and the
// rules for placing fragments, building lines, taking style and alignment.

#include "tables/tabledata.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QtTest>

using namespace testsupport;

namespace {

// The confidence of 90 is a filler. The braces fill the members in their declared order, so
// reordering them in Word would break this helper.
TextBlock::Line::Word word(const QString &text, const QRectF &rect)
{
    return { text, rect, 90 };
}

// A block of one line holding the given words.
TextBlock lineBlock(const std::vector<TextBlock::Line::Word> &words)
{
    // Line and block both get the union of the words' rectangles and the texts joined by single
    // blanks, so the three levels agree. Style stays at the defaults of Line; a test that needs a
    // font sets it on lines[0] afterwards.
    TextBlock b;
    TextBlock::Line line;
    QStringList texts;
    for (const auto &w : words) {
        line.rect = line.rect.isNull() ? w.rect : line.rect.united(w.rect);
        texts << w.text;
    }
    line.text = texts.join(' ');
    line.words = words;
    b.lines.push_back(line);
    b.text = line.text;
    b.rect = line.rect;
    return b;
}

// 2 x 2 even grid over (0, 0, 200, 100): cell 0 is (1, 51, 98, 48), cell 1
// (101, 51, 98, 48), cell 2 (1, 1, 98, 48), cell 3 (101, 1, 98, 48).
TableData grid2x2()
{
    // Row 0 is the top row while page y runs up, so cells 0 and 1 have the larger y. uniform()
    // leaves 1 pt free on each side of a cell, which turns 100 x 50 into 98 x 48.
    return TableData::uniform(QRectF(0, 0, 200, 100), 2, 2);
}

} // namespace

class TestCellText : public QObject
{
    Q_OBJECT
private slots:
    void pdfTableReadsBackCellByCell()
    {
        QFile meta(fixture("tables-text.json"));
        QVERIFY(meta.open(QIODevice::ReadOnly));
        const QJsonObject m = QJsonDocument::fromJson(meta.readAll()).object();
        const QJsonArray a = m["area"].toArray();
        const QRectF area(a[0].toDouble(), a[1].toDouble(), a[2].toDouble(), a[3].toDouble());

        PdfDocument doc;
        QVERIFY2(doc.open(fixture("tables-text.pdf")), qPrintable(doc.lastError()));
        // The same area goes to the rendering and to detect(), which puts the cells into page
        // points, the coordinates of the text assigned to them below.
        const QImage picture = doc.renderPageRegion(0, 3, area);
        QVERIFY(!picture.isNull());
        TableData t = TableData::detect(picture, area);
        QVERIFY(t.valid());
        QCOMPARE(t.rows, m["rows"].toInt());
        QCOMPARE(t.columns, m["columns"].toInt());

        t.assignText(doc.extractText(0));
        QCOMPARE(t.unplacedFragments, 0);
        // The fixture lists a merged cell once, so its entries are compared with the anchors and
        // not with rows times columns.
        int anchors = 0;
        for (int k = 0; k < t.cells.size(); ++k)
            anchors += t.isAnchor(k);
        const QJsonArray cells = m["cells"].toArray();
        QCOMPARE(anchors, cells.size());
        for (const QJsonValue &v : cells) {
            const QJsonObject e = v.toObject();
            // Cells are stored row by row, covered ones included, so the index uses the full
            // number of columns even in a row with merged cells.
            const int k = e["row"].toInt() * t.columns + e["column"].toInt();
            const TableCell &c = t.cells[k];
            const QString where = QStringLiteral("cell %1").arg(k);
            QVERIFY2(t.isAnchor(k), qPrintable(where));
            QCOMPARE(c.colSpan, e["colSpan"].toInt());
            QCOMPARE(c.text, e["text"].toString());
            QCOMPARE(c.assignedText, c.text);
            QCOMPARE(c.bold, e["bold"].toBool());
            // In the fixture the cells with a line break are set in 9 pt and the others in 10 pt.
            // The tolerance of 0.3 is well below that difference, so a mixed-up style fails.
            QVERIFY2(
                std::abs(c.fontSize - (c.text.contains('\n') ? 9 : 10)) < 0.3, qPrintable(where));
            QVERIFY2(
                c.contentRect.width() > 0 && c.rect.contains(c.contentRect), qPrintable(where));
            // The masks split Qt's alignment flags: 0x1f covers the horizontal ones, 0x1e0 the
            // vertical ones.
            const int horizontal = c.alignment & 0x1f;
            QCOMPARE(horizontal, e["right"].toBool() ? int(Qt::AlignRight) : int(Qt::AlignLeft));
            QCOMPARE(c.alignment & 0x1e0, int(Qt::AlignVCenter));
        }
        // Covered cells of the merged header stay empty.
        QCOMPARE(t.cells[1].anchor, 0);
        QVERIFY(t.cells[1].text.isEmpty());
    }

    void placement_data()
    {
        QTest::addColumn<bool>("thickRules"); // cells 2 pt further from every rule
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<int>("cell"); // -1: none
        QTest::addColumn<int>("unplaced");
        // The centre (110, 75) decides, although the word begins in cell 0.
        QTest::newRow("straddles, centre in cell 1") << false << QRectF(80, 70, 60, 10) << 1 << 0;
        // With thick rules cell 2 ends at y 47. The centre is at 47.9, within the 1 pt by which
        // cells are grown; in the next row it is at 48.1 and belongs to no cell.
        QTest::newRow("centre 0.9 pt outside") << true << QRectF(40, 46.9, 10, 2) << 2 << 0;
        QTest::newRow("centre 1.1 pt outside") << true << QRectF(40, 47.1, 10, 2) << -1 << 1;
        // The centre x is 100, and both cells reach it when grown by 1 pt: cell 0 from 99 and cell
        // 1 from 101. The earlier cell wins, and the word is not entered twice.
        QTest::newRow("centre on both grown edges") << false << QRectF(95, 70, 10, 10) << 0 << 0;
        // The centre y of 50 is 3 pt away from both cell 2, ending at 47, and cell 0, starting at
        // 53.
        QTest::newRow("centre on a thick rule") << true << QRectF(40, 49, 10, 2) << -1 << 1;
        // Text beside the table belongs to the rest of the page and is not counted as unplaced,
        // unlike text inside the area that no cell takes.
        QTest::newRow("outside the area") << false << QRectF(250, 70, 10, 10) << -1 << 0;
    }

    void placement()
    {
        QFETCH(bool, thickRules);
        QFETCH(QRectF, rect);
        QFETCH(int, cell);
        QFETCH(int, unplaced);
        TableData t = grid2x2();
        if (thickRules) {
            for (TableCell &c : t.cells)
                c.rect.adjust(2, 2, -2, -2); // cell 2: (3, 3, 94, 44)
        }
        t.assignText({ lineBlock({ word("Wort", rect) }) });
        QCOMPARE(t.unplacedFragments, unplaced);
        // All four cells are checked, so a word that also landed in a second cell would fail.
        for (int k = 0; k < 4; ++k)
            QCOMPARE(t.cells[k].text, k == cell ? QStringLiteral("Wort") : QString());
    }

    void blanksPicturesAndCoveredCells()
    {
        TableData t = grid2x2();
        // Cells 0 and 1 merged; the covered cell had text from an earlier run.
        t.cells[0].colSpan = 2;
        // The covering cell takes over the whole width, 1 to 199, and the covered one gets an
        // empty rectangle. The word "merged" has its centre at (150, 75), in the half that was
        // cell 1, and has to arrive in cell 0.
        t.cells[0].rect = QRectF(1, 51, 198, 48);
        t.cells[1].anchor = 0;
        t.cells[1].rect = QRectF();
        t.cells[1].text = QStringLiteral("old");
        TextBlock picture = lineBlock({ word("pixels", QRectF(10, 10, 20, 10)) });
        picture.isImage = true;
        // The picture block and the blank word both lie in cell 2. They are passed over without
        // leaving text there and without raising the count of unplaced fragments.
        t.assignText({ picture,
            lineBlock({ word("   ", QRectF(10, 10, 20, 10)),
                word("merged", QRectF(140, 70, 20, 10)) }) });
        QCOMPARE(t.cells[0].text, QStringLiteral("merged"));
        QVERIFY(t.cells[1].text.isEmpty());
        QVERIFY(t.cells[2].text.isEmpty());
        QCOMPARE(t.unplacedFragments, 0);
    }

    void lines_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("shift"); // of the second word's centre
        QTest::addColumn<QString>("text");
        // The rows fit a reach of 0.45 of the height but at least 1 pt: words 10 pt high share a
        // line up to 4.5 pt apart, words 1 pt high up to 1 pt instead of 0.45.
        QTest::newRow("1 pt words 1 pt apart") << 1.0 << 1.0 << "left right";
        QTest::newRow("1 pt words 1.1 pt apart") << 1.0 << 1.1 << "left\nright";
        QTest::newRow("10 pt words 4.5 pt apart") << 10.0 << 4.5 << "left right";
        QTest::newRow("10 pt words 4.6 pt apart") << 10.0 << 4.6 << "left\nright";
        // The negative shift puts the second word at y 44.6. Lines run from the top of the page
        // down, so it comes first.
        QTest::newRow("second word higher") << 10.0 << -4.6 << "right\nleft";
    }

    void lines()
    {
        QFETCH(double, height);
        QFETCH(double, shift);
        QFETCH(QString, text);
        TableData t = TableData::uniform(QRectF(0, 0, 200, 100), 1, 1);
        // Listed right to left; far apart words are still joined by one space.
        t.assignText({ lineBlock({ word("right", QRectF(150, 40 - shift, 20, height)) }),
            lineBlock({ word("left", QRectF(10, 40, 20, height)) }) });
        QCOMPARE(t.cells[0].text, text);
    }

    void seedDecidesTheLine()
    {
        // b is within reach of the seed a, c only of b: c starts a line of its own.
        TableData t = TableData::uniform(QRectF(0, 0, 200, 100), 1, 1);
        // The centres are at 55, 51 and 47. From a it is 4 pt to b, within the reach of 4.5, but 8
        // pt to c. Measuring from the last word added instead would chain all three into one line,
        // as on slanted text.
        t.assignText({ lineBlock({ word("a", QRectF(10, 50, 10, 10)),
            word("b", QRectF(30, 46, 10, 10)), word("c", QRectF(50, 42, 10, 10)) }) });
        QCOMPARE(t.cells[0].text, QStringLiteral("a b\nc"));
        // The union over both lines: x 10 to 60, y 42 to 60.
        QCOMPARE(t.cells[0].contentRect, QRectF(10, 42, 50, 18));
    }

    void fragmentSources()
    {
        // Three cells 100 pt wide, each fed by another kind of source: a block without lines, a
        // line without words, and a word.
        TableData t = TableData::uniform(QRectF(0, 0, 300, 100), 1, 3);
        TextBlock noLines;
        noLines.text = QStringLiteral("whole  block");
        noLines.rect = QRectF(10, 40, 60, 10);
        TextBlock noWords;
        TextBlock::Line line;
        line.text = QStringLiteral("whole line");
        line.rect = QRectF(110, 40, 60, 10);
        line.fontFamily = QString();
        line.fontSize = 7;
        line.bold = true;
        line.italic = true;
        line.color = Qt::red;
        noWords.lines.push_back(line);
        t.cells[0].fontFamily = QStringLiteral("Before");
        t.assignText(
            { noLines, noWords, lineBlock({ word("  spaced ", QRectF(210, 40, 60, 10)) }) });

        // The double blank survives because a block without lines is taken as one fragment and not
        // split into words.
        QCOMPARE(t.cells[0].text, QStringLiteral("whole  block"));
        // Without a source line the cell keeps its style.
        QCOMPARE(t.cells[0].fontFamily, QStringLiteral("Before"));
        QCOMPARE(t.cells[1].text, QStringLiteral("whole line"));
        QCOMPARE(t.cells[1].fontFamily, QString());
        QCOMPARE(t.cells[1].fontSize, 7.0f);
        QVERIFY(t.cells[1].bold && t.cells[1].italic);
        QCOMPARE(t.cells[1].color, QColor(Qt::red));
        // Blanks around a word are kept too; just fragments made of nothing but blanks are
        // dropped.
        QCOMPARE(t.cells[2].text, QStringLiteral("  spaced "));
        QCOMPARE(t.cells[2].fontFamily, QString());
    }

    void alignment_data()
    {
        QTest::addColumn<double>("leftMargin");
        QTest::addColumn<double>("rightMargin");
        QTest::addColumn<double>("bottomMargin");
        QTest::addColumn<double>("topMargin");
        QTest::addColumn<int>("alignment");
        const int top = Qt::AlignTop, bottom = Qt::AlignBottom, middle = Qt::AlignVCenter;
        QTest::newRow("left 3 right 20") << 3.0 << 20.0 << 30.0 << 2.0 << int(Qt::AlignLeft | top);
        QTest::newRow("left 20 right 4") << 20.0 << 4.0 << 30.0 << 2.0 << int(Qt::AlignRight | top);
        // The right margin is the smaller one, yet the cell counts as left aligned: text that
        // nearly fills the width must not turn to the right. The last row shows the same for the
        // height, where the top wins.
        QTest::newRow("left 3 right 0.5") << 3.0 << 0.5 << 30.0 << 2.0 << int(Qt::AlignLeft | top);
        // Margins of 5 and 6 pt are near enough to equal to count as centred, in both directions.
        QTest::newRow("margins 5 and 6")
            << 5.0 << 6.0 << 5.0 << 6.0 << int(Qt::AlignHCenter | middle);
        QTest::newRow("bottom 4 top 20")
            << 3.0 << 20.0 << 4.0 << 20.0 << int(Qt::AlignLeft | bottom);
        QTest::newRow("bottom 0.5 top 3") << 3.0 << 20.0 << 0.5 << 3.0 << int(Qt::AlignLeft | top);
    }

    void alignment()
    {
        QFETCH(double, leftMargin);
        QFETCH(double, rightMargin);
        QFETCH(double, bottomMargin);
        QFETCH(double, topMargin);
        QFETCH(int, alignment);
        TableData t = TableData::uniform(QRectF(0, 0, 102, 52), 1, 1); // cell (1, 1, 100, 50)
        // The margins are turned into a word's rectangle inside the cell. For 3, 20, 30 and 2 it
        // is (4, 31, 77, 18): the left edge at 1 + 3, the bottom at 1 + 30, and the sizes are what
        // the margins leave of 100 x 50.
        const QRectF text(1 + leftMargin, 1 + bottomMargin, 100 - leftMargin - rightMargin,
            50 - bottomMargin - topMargin);
        t.assignText({ lineBlock({ word("x", text) }) });
        QCOMPARE(t.cells[0].alignment, alignment);
    }

    void oneCellAtATime()
    {
        TableCell cell = TableData::uniform(QRectF(0, 0, 102, 52), 1, 1).cells[0];
        cell.text = QStringLiteral("stale");
        cell.alignment = Qt::AlignRight | Qt::AlignBottom;
        cell.confidence = 42;
        cell.background = Qt::yellow;
        cell.anchor = 7;
        // Without blocks the old text goes and the alignment falls back to left and top, so
        // nothing of the earlier contents shapes what is typed next.
        TableData::assignCellText(cell, {});
        QVERIFY(cell.text.isEmpty());
        QCOMPARE(cell.alignment, int(Qt::AlignLeft | Qt::AlignTop));

        // "off" has its centre at x 405, far outside the cell. It must affect neither the text nor
        // the content rectangle, though it shares a line with "12".
        TextBlock b = lineBlock(
            { word("12", QRectF(80, 20, 10, 10)), word("off", QRectF(400, 20, 10, 10)) });
        b.lines[0].fontFamily = QStringLiteral("Liberation Mono");
        TableData::assignCellText(cell, { b });
        QCOMPARE(cell.text, QStringLiteral("12"));
        QCOMPARE(cell.assignedText, QStringLiteral("12"));
        QCOMPARE(cell.fontFamily, QStringLiteral("Liberation Mono"));
        // "12" leaves 79 pt on the left and 11 on the right, so it is right aligned; 19 pt below
        // and 21 above make it centred vertically.
        QCOMPARE(cell.alignment, int(Qt::AlignRight | Qt::AlignVCenter));
        QCOMPARE(cell.contentRect, QRectF(80, 20, 10, 10));
        // What the cell is, as opposed to what it says, stays.
        QCOMPARE(cell.rect, QRectF(1, 1, 100, 50));
        QCOMPARE(cell.confidence, 42.0f);
        QCOMPARE(cell.background, QColor(Qt::yellow));
        QCOMPARE(cell.anchor, 7);
    }
};

// No GUI application is created, so the code tested here has to manage without Qt's fonts and
// windows.
QTEST_GUILESS_MAIN(TestCellText)
#include "tst_celltext.moc"
