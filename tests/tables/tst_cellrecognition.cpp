// Per-cell OCR of scanned tables: every cell read in its own script (Latin
// words are not turned into Cyrillic look-alikes, nor Russian words into
// Latin ones), empty cells certain, merged-over cells and a cancelled run left
// alone, missing language data reported, and the cut of a cell's pixels.

#include "tables/cellrecognition.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QtTest>

using namespace testsupport;

namespace {

// One Cyrillic letter is enough. Digits and punctuation belong to the common script, so a cell
// holding just "42" gives false both here and in hasLatin(), and such cells pass the script check
// whenever the reading brings in no letters.
bool hasCyrillic(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Cyrillic)
            return true;
    }
    return false;
}

bool hasLatin(const QString &text)
{
    for (const QChar c : text) {
        if (c.script() == QChar::Script_Latin)
            return true;
    }
    return false;
}

// Keeps letters, digits and full stops in lower case, so readings that differ in spacing, line
// breaks, case or other punctuation count as equal: "Total: 4.5" becomes "total4.5". The full stop
// stays because 4.5 and 45 are different values.
QString squeezed(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char('.'))
            out += c.toLower();
    }
    return out;
}

} // namespace

class TestCellRecognition : public QObject
{
    Q_OBJECT
private slots:
    void eachCellIsReadInItsOwnScript_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("Latin") << QStringLiteral("tables-skew");
        QTest::newRow("Cyrillic") << QStringLiteral("tables-cyrillic");
    }

    void eachCellIsReadInItsOwnScript()
    {
        QFETCH(QString, name);
        const QJsonObject meta = QJsonDocument::fromJson(readAll(fixture(name + ".json"))).object();
        const QImage picture(fixture(name + ".png"));
        QVERIFY(!picture.isNull());
        const double dpi = meta["dpi"].toDouble();
        // Pixels become page points through the fixture's own dpi: at 300 dpi, 1500 pixels make
        // 360 pt. The origin is not zero, so text placed without the area's offset can show up in
        // the contentRect check below.
        const QRectF area(40, 50, picture.width() * 72 / dpi, picture.height() * 72 / dpi);
        const TableData grid = TableData::detect(picture, area);
        QVERIFY(grid.valid());

        const TableRecognition::Recognized read = TableRecognition::recognizeCells(
            picture, grid, QStringLiteral("rus+eng"), false, nullptr);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QStringList drawn;
        for (const QJsonValue &row : meta["words"].toArray()) {
            for (const QJsonValue &word : row.toArray())
                drawn << word.toString();
        }
        // Cells are paired with the drawn words by index, row after row, so the counts have to
        // agree before the loop indexes into the table.
        QCOMPARE(read.table.cells.size(), drawn.size());
        int equal = 0;
        QStringList texts;
        for (int i = 0; i < drawn.size(); ++i) {
            const TableCell &cell = read.table.cells[i];
            texts << cell.text;
            // Checked without tolerance, unlike the wording. Both scripts are compared because a
            // Latin word with one Cyrillic look-alike still has Latin letters, and just the
            // Cyrillic half of the test gives it away.
            QVERIFY2(hasCyrillic(cell.text) == hasCyrillic(drawn[i])
                    && hasLatin(cell.text) == hasLatin(drawn[i]),
                qPrintable(drawn[i] + " read as " + cell.text));
            // The words sit on the page: the cell's text was placed inside it.
            QVERIFY(cell.contentRect.isEmpty()
                || cell.rect.adjusted(-1, -1, 1, 1).contains(cell.contentRect));
            equal += squeezed(cell.text) == squeezed(drawn[i]);
        }
        // Nine cells in ten must match, counted in whole numbers: of 20 cells, 18 pass (180 >=
        // 180) and 17 fail (170 < 180).
        QVERIFY2(equal * 10 >= drawn.size() * 9, qPrintable(texts.join(" | ")));
    }

    // A ruled 7 x 7 table turned by 1.5 degrees: its full grid is found
    // and every cell reads exactly as drawn, most of them read only once.
    void skewedTableReadsExactly()
    {
        const QString name = QStringLiteral("tables-grid7-15");
        const QJsonObject meta = QJsonDocument::fromJson(readAll(fixture(name + ".json"))).object();
        const QImage picture(fixture(name + ".png"));
        QVERIFY(!picture.isNull());
        const QRectF area(40, 50, picture.width() * 72 / 300.0, picture.height() * 72 / 300.0);
        const TableData grid = TableData::detect(picture, area);
        QCOMPARE(grid.rows, 7);
        QCOMPARE(grid.columns, 7);

        const TableRecognition::Recognized read = TableRecognition::recognizeCells(
            picture, grid, QStringLiteral("rus+eng"), false, nullptr);
        QVERIFY2(read.error.isEmpty(), qPrintable(read.error));
        QStringList drawn, texts;
        for (const QJsonValue &row : meta["words"].toArray()) {
            for (const QJsonValue &word : row.toArray())
                drawn << word.toString();
        }
        for (const TableCell &cell : read.table.cells)
            texts << cell.text.trimmed();
        // Beyond the trimmed ends nothing is forgiven here: case, punctuation and order must agree
        // with the fixture.
        QCOMPARE(texts, drawn);
        // 49 / 4 is 12 in integer division, so 49 to 60 readings pass: one for each cell and at
        // most 11 repeats.
        QVERIFY2(read.readings >= 49 && read.readings < 49 + 49 / 4,
            qPrintable(QString::number(read.readings)));
    }

    void blankMergedAndCancelledCells()
    {
        // Two rows of two cells over a white picture; the second row merged.
        QImage white(400, 200, QImage::Format_RGB32);
        white.fill(Qt::white);
        TableData grid = TableData::uniform(QRectF(0, 0, 100, 50), 2, 2);
        // A merge takes both settings: the span on the covering cell and, on the covered one, the
        // index of the cell that covers it.
        grid.cells[2].colSpan = 2;
        grid.cells[3].anchor = 2;
        grid.cells[3].text = QStringLiteral("covered");
        // Old values are planted so that a cell overwritten with an empty result can be told from
        // a cell left alone.
        grid.cells[0].text = QStringLiteral("old");
        grid.cells[0].confidence = 10;

        const auto read
            = TableRecognition::recognizeCells(white, grid, QStringLiteral("eng"), false, nullptr);
        QVERIFY(read.error.isEmpty());
        QCOMPARE(read.table.cells[0].text, QString());
        QCOMPARE(read.table.cells[0].confidence, 100.0f);
        QCOMPARE(read.table.cells[3].text, QStringLiteral("covered"));

        // The flag is already set when the run starts, so even cell 0 must come back with its
        // planted text and confidence.
        const std::atomic<bool> cancelled(true);
        const auto stopped = TableRecognition::recognizeCells(
            white, grid, QStringLiteral("eng"), false, &cancelled);
        QCOMPARE(stopped.table.cells[0].text, QStringLiteral("old"));
        QCOMPARE(stopped.table.cells[0].confidence, 10.0f);

        // A language that cannot be loaded is named in the error, and the table still comes back
        // with its old contents.
        const auto missing = TableRecognition::recognizeCells(
            white, grid, QStringLiteral("xx_missing"), false, nullptr);
        QCOMPARE(missing.error, QStringLiteral("Не удалось загрузить языки OCR: xx_missing"));
        QCOMPARE(missing.table.cells[0].text, QStringLiteral("old"));
    }

    void cellPixels_data()
    {
        QTest::addColumn<QRectF>("cell");
        QTest::addColumn<QRect>("pixels");
        // Area (10, 20, 100, 50) at 2 pixels per point: a 200 x 100 picture.
        QTest::newRow("inside") << QRectF(20, 40, 30, 20) << QRect(20, 20, 60, 40);
        // The left edge is 0.25 pt in, or 0.5 pixels, and becomes 1. The width of 20.5 pixels
        // becomes 21 by itself; taking it from the rounded edges 1 and 21 would give 20. The top
        // is (70 - 30.5) x 2 = 79, as page y runs up from the area's bottom at 20 to 70.
        QTest::newRow("halves away from zero")
            << QRectF(10.25, 20.25, 10.25, 10.25) << QRect(1, 79, 21, 21);
        // Unclipped this is 60 x 60 pixels at (180, 60); the picture ends at 200 and 100, which
        // leaves 20 x 40.
        QTest::newRow("clipped at the edge") << QRectF(100, 10, 30, 30) << QRect(180, 60, 20, 40);
    }

    void cellPixels()
    {
        QFETCH(QRectF, cell);
        QFETCH(QRect, pixels);
        QCOMPARE(TableRecognition::cellPixels(cell, QRectF(10, 20, 100, 50), 2.0, QSize(200, 100)),
            pixels);
    }
};

QTEST_MAIN(TestCellRecognition)
#include "tst_cellrecognition.moc"
