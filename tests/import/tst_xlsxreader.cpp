// The workbook reader: a styled three-sheet workbook written at test time,
// one written by openpyxl and judged by openpyxl's own reading,
// the number texts, colours and references as tables, hostile packages, and
// the automatic page breaks of a long sheet.

#include "import/xlsxlayout.h"
#include "import/xlsxnumber.h"
#include "import/xlsxreader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Parses a one-element snippet such as <c theme="4"/> and hands back the attributes of its first
// start tag, the form in which resolveColor takes a colour.
QXmlStreamAttributes attributesOf(const QString &element)
{
    QXmlStreamReader xml(element);
    // atEnd() also turns true on a parse error, so malformed text ends the loop instead of
    // spinning.
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement)
            return xml.attributes();
    }
    return {};
}

}  // namespace

// Qt Test runs the private slots in the order they are declared and calls each slot once per row
// of its matching _data slot. The slots share nothing but m_dir, whose workbooks are written once
// before the first test and removed with the object.
class TestXlsxReader : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const char *name) const { return m_dir.filePath(QLatin1String(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // The script is found through QORL_SOURCE_DIR, so that variable must be set for the test
        // run. A failure in this slot makes Qt Test skip every other test.
        const QString script = qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/import/make_workbooks.py";
        // execute() waits for the script and returns its exit code, or a negative value when
        // python3 cannot be started or crashes, so comparing with 0 covers all three cases.
        QCOMPARE(QProcess::execute("python3", { script, m_dir.path() }), 0);
    }

    void workbookContent()
    {
        const XlsxWorkbook book = readXlsxWorkbook(path("rich.xlsx"));
        QVERIFY(book.opened);
        QCOMPARE(book.sheets.size(), 3);
        // The hidden sheet is listed; its absolute target resolves from the root.
        QCOMPARE(book.sheets[0].name, QString("Data"));
        QCOMPARE(book.sheets[2].name, QString("Secret"));
        // Cells are keyed by the 1-based row and then the 0-based column, so cells[2][1] is B2.
        // The book is const, so a missing key yields a default cell and inserts nothing.
        QCOMPARE(book.sheets[2].data.cells[2][1].text, QString("hidden"));

        const XlsxISheetData &d = book.sheets[0].data;
        QCOMPARE(d.cells[1][0].text, QString("Region"));
        QCOMPARE(d.cells[1][0].styleIndex, 1);
        QCOMPARE(d.cells[1][1].text, QString("Abcd"));  // rich runs joined
        QCOMPARE(d.cells[1][3].text, QString("inline"));
        QVERIFY(d.cells[2][0].isNumber);
        // The stored serial stays a plain number here; turning 45000 into a date is left to
        // xlsxFormatNumber, tested further down.
        QCOMPARE(d.cells[2][0].number, 45000.0);
        QCOMPARE(d.cells[2][3].text, QString("TRUE"));
        QCOMPARE(d.cells[2][4].text, QString("#N/A"));
        // An error value keeps its text but must not count as a number, or later formatting would
        // print its numeric field.
        QVERIFY(!d.cells[2][4].isNumber);
        QCOMPARE(d.cells[3][2].text, QString("2"));  // cached formula value
        QCOMPARE(d.cells[3][3].text, QString("Region"));
        QCOMPARE(d.cells[3][4].text, QString("1e3"));
        // The text keeps the spelling of the file, "1e3", while the number beside it holds the
        // parsed 1000.
        QCOMPARE(d.cells[3][4].number, 1000.0);
        QCOMPARE(book.sheets[1].data.cells[1][0].text, QString());  // empty shared string

        QCOMPARE(d.merges.size(), 2);
        QCOMPARE(d.merges[0].firstRow, 1);
        // Merges use the same bases as cells: rows from 1, columns from 0, both ends included, so
        // lastCol 2 is column C.
        QCOMPARE(d.merges[0].lastCol, 2);
        QCOMPARE(d.merges[1].firstCol, 1);
        QCOMPARE(d.merges[1].lastRow, 7);
        // Widths are keyed by 0-based column, one entry per column: B, C and D each hold their own
        // 12.5 and do not share a range.
        QCOMPARE(d.colWidths, (QMap<int, double>{ { 0, 20 }, { 1, 12.5 }, { 2, 12.5 }, { 3, 12.5 } }));
        QCOMPARE(d.rowHeights.value(1), 30.0);

        const XlsxIStyles &s = book.styles;
        // Only codes declared in the file are kept in numFmts, keyed by id; built-in ids are
        // looked up through xlsxBuiltinNumberFormat, as sameAsOpenpyxl does.
        QCOMPARE(s.numFmts.value(164), QString("0.000"));
        QCOMPARE(s.fonts.size(), 4);
        QVERIFY(s.fonts[1].bold && s.fonts[1].italic && s.fonts[1].underline);
        QCOMPARE(s.fonts[1].size, 14.0);
        QCOMPARE(s.fonts[1].color, QColor(255, 0, 0));
        QVERIFY(!s.fonts[2].bold && !s.fonts[2].underline);  // b val 0, u double
        QCOMPARE(s.fonts[2].size, 11.0);                     // size 0 ignored
        QVERIFY(s.fonts[3].italic);                          // i val false still counts
        QCOMPARE(s.fills.size(), 4);
        QVERIFY(!s.fills[1].hasColor);  // gray125
        QCOMPARE(s.fills[2].color, QColor(0, 0xb0, 0x50));
        QCOMPARE(s.borders.size(), 2);
        QVERIFY(s.borders[1].top.present);
        // A side whose style is "none" is still present, so code that draws borders has to look at
        // the style as well as the flag.
        QCOMPARE(s.borders[1].top.style, QString("none"));
        QCOMPARE(s.borders[1].left.color, QColor(0, 0, 255));
        QCOMPARE(s.borders[1].bottom.color, QColor(Qt::black));  // indexed 81
        QCOMPARE(s.cellXfs.size(), 7);
        QCOMPARE(s.cellXfs[1].horizontal, QString("center"));
        QVERIFY(s.cellXfs[1].wrapText && s.cellXfs[1].applyFill);
        QVERIFY(!s.cellXfs[3].applyFont);  // "true" is not "1"

        const QList<XlsxIChart> &charts = book.sheets[0].charts;
        QCOMPARE(charts.size(), 4);
        QCOMPARE(charts[0].type, XlsxIChart::Column);
        QCOMPARE(charts[0].title, QString("Sales2023"));
        QCOMPARE(charts[0].series.size(), 2);
        QCOMPARE(charts[0].series[1].values, (QList<double>{ 2, 6, 1 }));
        QVERIFY(charts[0].series[0].name.isEmpty());
        QCOMPARE(charts[0].fromRow, 7);
        QCOMPARE(charts[0].toCol, 4);
        QCOMPARE(charts[1].type, XlsxIChart::Line);
        // An empty category keeps its place, so that "z" stays at index 2 beside the third value.
        QCOMPARE(charts[1].series[0].categories, (QList<QString>{ "x", "", "z" }));
        // This series has four values for three categories. The lists can differ in length, so
        // code that pairs them must check both sizes.
        QCOMPARE(charts[1].series[0].values, (QList<double>{ 0, 0, 0, 12.5 }));
        QCOMPARE(charts[2].type, XlsxIChart::Pie);
        QVERIFY(charts[2].oneCell);
        // A one-cell anchor has no end cell: toRow stays 0 and the size comes from the extent
        // instead, here 1828800 EMU, which is two inches at 914400 per inch.
        QCOMPARE(charts[2].toRow, 0);
        QCOMPARE(charts[2].extentCx, qint64(1828800));
        QCOMPARE(charts[3].type, XlsxIChart::Unknown);  // doughnut
    }

    // A workbook written by openpyxl reads as openpyxl itself reads it back:
    // sheets, values, merges, sizes, each styled cell's font, fill and number
    // format (colours within one step per channel) and the charts' anchors.
    void sameAsOpenpyxl()
    {
        const QString script = qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/import/openpyxl_workbook.py";
        const QString file = path("openpyxl.xlsx");
        QProcess python;
        python.start("/usr/bin/python3", { script, file });
        // False when the interpreter cannot be started or needs more than 60 seconds, so a hanging
        // script fails the test and does not block it.
        QVERIFY(python.waitForFinished(60000));
        // The script reports a missing openpyxl with exit code 3. This has to be checked before
        // the comparison with 0, which would turn the skip into a failure.
        if (python.exitCode() == 3)
            QSKIP("python3-openpyxl is not installed");
        QCOMPARE(python.exitCode(), 0);
        // Output that is not valid JSON becomes an empty object, so the sheet count below is then
        // 0 and fails at once.
        const QJsonObject expected = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
        const QJsonArray sheets = expected["sheets"].toArray();
        QCOMPARE(sheets.size(), 3);

        const XlsxWorkbook book = readXlsxWorkbook(file);
        QVERIFY(book.opened);
        // Sheets are paired by position in the loop, so the counts must agree first or
        // book.sheets[i] would run past the end.
        QCOMPARE(book.sheets.size(), sheets.size());
        // Allows for rounding in either library: a wanted channel of 68 accepts 67 to 69. The
        // isValid() check matters because an invalid QColor reports 0 for all channels and would
        // pass for black.
        const auto nearColour = [](const QColor &got, const QJsonValue &want) {
            const QJsonArray rgb = want.toArray();
            return got.isValid() && qAbs(got.red() - rgb[0].toInt()) <= 1 && qAbs(got.green() - rgb[1].toInt()) <= 1
                   && qAbs(got.blue() - rgb[2].toInt()) <= 1;
        };
        for (int i = 0; i < sheets.size(); ++i) {
            const QJsonObject sheet = sheets[i].toObject();
            const XlsxSheetInfo &ours = book.sheets[i];
            QCOMPARE(ours.name, sheet["name"].toString());
            const XlsxISheetData &d = ours.data;

            const QJsonObject cells = sheet["cells"].toObject();
            int count = 0;
            for (const auto &row : d.cells)
                count += int(row.size());
            // The loop below visits only the cells openpyxl lists, so this count is what catches
            // an extra cell on the reader's side.
            QCOMPARE(count, cells.size());
            for (auto it = cells.begin(); it != cells.end(); ++it) {
                int row = 0, col = 0;
                QVERIFY2(XlsxParts::parseReference(it.key(), &row, &col), qPrintable(it.key()));
                // value() gives a default cell when the row or column is absent, so a lost cell
                // shows up as a failed comparison.
                const XlsxICell cell = d.cells.value(row).value(col);
                // Numbers are compared as numbers and everything else as text. toString() is empty
                // for a JSON value that is not a string, so the script has to send such values as
                // strings.
                if (it.value().isDouble()) {
                    QVERIFY2(cell.isNumber, qPrintable(it.key()));
                    QCOMPARE(cell.number, it.value().toDouble());
                } else {
                    QCOMPARE(cell.text, it.value().toString());
                }
            }

            QStringList merges;
            // Turns each merge back into reference text, for example rows 1 to 2 and columns 0 to
            // 2 into "A1:C2".
            for (const XlsxIMerge &m : d.merges)
                merges << XlsxParts::columnName(m.firstCol) + QString::number(m.firstRow) + ':'
                              + XlsxParts::columnName(m.lastCol) + QString::number(m.lastRow);
            // The order is that of the text, so "B10:C11" comes before "B2:C3". The expected list
            // is not sorted here and must arrive in that same order.
            merges.sort();
            QStringList expectedMerges;
            for (const QJsonValue &m : sheet["merges"].toArray())
                expectedMerges << m.toString();
            QCOMPARE(merges, expectedMerges);

            const QJsonObject widths = sheet["widthsByIndex"].toObject();
            QCOMPARE(d.colWidths.size(), widths.size());
            // JSON object keys are strings, so toInt() restores the column index, which has to be
            // 0-based to match colWidths.
            for (auto it = widths.begin(); it != widths.end(); ++it)
                QCOMPARE(d.colWidths.value(it.key().toInt()), it.value().toDouble());
            const QJsonObject heights = sheet["heights"].toObject();
            QCOMPARE(d.rowHeights.size(), heights.size());
            for (auto it = heights.begin(); it != heights.end(); ++it)
                QCOMPARE(d.rowHeights.value(it.key().toInt()), it.value().toDouble());

            const QJsonObject looks = sheet["looks"].toObject();
            for (auto it = looks.begin(); it != looks.end(); ++it) {
                const QJsonObject look = it.value().toObject();
                int row = 0, col = 0;
                QVERIFY(XlsxParts::parseReference(it.key(), &row, &col));
                // A cell's look is reached in steps: styleIndex picks an entry of cellXfs, whose
                // fontId, fillId and numFmtId lead to the font, the fill and the format. Each list
                // index is checked before use, so a bad one fails with a message and does not read
                // out of bounds.
                const int xfIndex = d.cells.value(row).value(col).styleIndex;
                QVERIFY2(xfIndex >= 0 && xfIndex < book.styles.cellXfs.size(), qPrintable(it.key()));
                const XlsxIXf &xf = book.styles.cellXfs[xfIndex];
                QVERIFY(xf.fontId >= 0 && xf.fontId < book.styles.fonts.size());
                const XlsxIFont &font = book.styles.fonts[xf.fontId];
                const QByteArray where = it.key().toUtf8();
                QVERIFY2(font.bold == look["bold"].toBool(), where);
                QVERIFY2(font.italic == look["italic"].toBool(), where);
                QVERIFY2(font.underline == look["underline"].toBool(), where);
                // Size and font colour are compared only when openpyxl gives a number or an array
                // of channels; otherwise the reader's value is left unchecked.
                if (look["size"].isDouble())
                    QVERIFY2(font.size == look["size"].toDouble(), where);
                if (look["color"].isArray())
                    QVERIFY2(font.hasColor && nearColour(font.color, look["color"]), where);
                QVERIFY(xf.fillId >= 0 && xf.fillId < book.styles.fills.size());
                const XlsxIFill &fill = book.styles.fills[xf.fillId];
                // Unlike the font colour, a missing fill is checked too: the reader must then
                // report no colour.
                if (look["fill"].isArray())
                    QVERIFY2(fill.hasColor && nearColour(fill.color, look["fill"]), where);
                else
                    QVERIFY2(!fill.hasColor, where);
                // A code declared in the file wins over the built-in one for the same id, and an
                // id known to neither reads as General.
                QString code = book.styles.numFmts.value(xf.numFmtId);
                if (code.isEmpty())
                    code = xlsxBuiltinNumberFormat(xf.numFmtId);
                if (code.isEmpty())
                    code = QStringLiteral("General");
                QCOMPARE(code, look["format"].toString());
            }

            const QJsonArray charts = sheet["charts"].toArray();
            QCOMPARE(ours.charts.size(), charts.size());
            // A chart type missing from this table is expected to come back as Unknown.
            static const QHash<QString, XlsxIChart::Type> kinds = { { "barChart", XlsxIChart::Column },
                                                                   { "lineChart", XlsxIChart::Line },
                                                                   { "pieChart", XlsxIChart::Pie } };
            for (int k = 0; k < charts.size(); ++k) {
                const QJsonObject chart = charts[k].toObject();
                const XlsxIChart &c = ours.charts[k];
                QCOMPARE(c.type, kinds.value(chart["type"].toString(), XlsxIChart::Unknown));
                QCOMPARE(c.fromRow, chart["row"].toInt());
                QCOMPARE(c.fromCol, chart["col"].toInt());
                QVERIFY(c.oneCell);
                QCOMPARE(c.extentCx, qint64(chart["cx"].toDouble()));
                QCOMPARE(c.extentCy, qint64(chart["cy"].toDouble()));
            }
        }
    }

    // Each row gives a value, a format id, the code that goes with it and the expected text. With
    // an empty code the id alone decides.
    void numberText_data()
    {
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("id");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("date by id") << 45000.0 << 14 << "" << "15.03.2023";
        QTest::newRow("date by code") << 45000.0 << 0 << "dd.mm.yyyy" << "15.03.2023";
        // The day part picks the date and the .75, six in the evening, is not shown.
        QTest::newRow("time dropped") << 45000.75 << 22 << "" << "15.03.2023";
        // Serial 0 is 30.12.1899, so a bare time of 0.5 falls on that day. Counting 45000 days on
        // from it gives the 15.03.2023 above.
        QTest::newRow("time only") << 0.5 << 20 << "" << "30.12.1899";
        QTest::newRow("whole") << 3.0 << 0 << "" << "3";
        QTest::newRow("fraction") << 3.5 << 0 << "" << "3.5";
        QTest::newRow("tenth") << 0.1 << 0 << "" << "0.1";
        QTest::newRow("not rounded") << 3.5 << 1 << "0" << "3.5";
        QTest::newRow("grouped 2") << 1234.5 << 4 << "#,##0.00" << "1,234.50";
        // The format without decimals groups whole numbers only: 1234 becomes "1,234", while
        // 1234.5 keeps its fraction and loses the separator.
        QTest::newRow("grouped fraction") << 1234.5 << 3 << "#,##0" << "1234.5";
        QTest::newRow("grouped whole") << 1234.0 << 3 << "#,##0" << "1,234";
        // 0.256 times 100 is 25.6, rounded to 26 without decimals and written 25.60 with two.
        QTest::newRow("percent") << 0.256 << 9 << "0%" << "26%";
        QTest::newRow("percent 2") << 0.256 << 10 << "0.00%" << "25.60%";
        QTest::newRow("three decimals") << 2.3456 << 164 << "0.000" << "2.35";
        // 5e9 is above 2147483647, so it would break if whole numbers passed through a 32-bit int.
        QTest::newRow("past 32 bits") << 5e9 << 0 << "" << "5000000000";
        // The letters stand inside quotes, so they are literal text and must not make the format
        // count as a date.
        QTest::newRow("quoted yy") << 7.0 << 0 << "0\"yy\"" << "7";
        QTest::newRow("nan") << qQNaN() << 3 << "#,##0" << "nan";
        QTest::newRow("infinity") << qInf() << 0 << "" << "inf";
        // A serial too far out to be a date falls back to the plain number text, in both
        // directions.
        QTest::newRow("date out of range") << 1e300 << 14 << "" << "1e+300";
        QTest::newRow("negative date") << -1e12 << 14 << "" << "-1e+12";
    }
    void numberText()
    {
        QFETCH(double, value);
        QFETCH(int, id);
        QFETCH(QString, code);
        QFETCH(QString, text);
        QCOMPARE(xlsxFormatNumber(value, id, code), text);
    }

    // An invalid QColor in the last column means that the element must resolve to no colour at
    // all.
    void colours_data()
    {
        QTest::addColumn<QString>("element");
        QTest::addColumn<QColor>("color");
        // Eight digits start with the alpha, which does not take part in the comparison; six
        // digits are the bare colour.
        QTest::newRow("argb") << "<c rgb=\"FF4472C4\"/>" << QColor("#4472c4");
        QTest::newRow("rgb") << "<c rgb=\"4472C4\"/>" << QColor("#4472c4");
        QTest::newRow("short rgb") << "<c rgb=\"abc\"/>" << QColor();
        QTest::newRow("indexed 10") << "<c indexed=\"10\"/>" << QColor(255, 0, 0);
        QTest::newRow("indexed 64") << "<c indexed=\"64\"/>" << QColor(Qt::black);
        QTest::newRow("theme 1") << "<c theme=\"1\"/>" << QColor(Qt::white);
        // An index off either end of the theme gives black, not an invalid colour, and must not
        // reach into the list.
        QTest::newRow("theme 12") << "<c theme=\"12\"/>" << QColor(Qt::black);
        QTest::newRow("theme -1") << "<c theme=\"-1\"/>" << QColor(Qt::black);
        QTest::newRow("tint tiny") << "<c theme=\"4\" tint=\"0.0005\"/>" << QColor("#4472c4");
        QTest::newRow("auto") << "<c auto=\"1\"/>" << QColor();
    }
    void colours()
    {
        QFETCH(QString, element);
        QFETCH(QColor, color);
        const QColor got = XlsxParts::resolveColor(attributesOf(element), XlsxParts::defaultThemeColors());
        // Validity is compared first because rgb() of an invalid colour reads as black. rgb() is
        // used in place of QColor equality, which also depends on the colour model a value is
        // stored in.
        QCOMPARE(got.isValid(), color.isValid());
        if (color.isValid())
            QCOMPARE(got.rgb(), color.rgb());
    }

    void tints()
    {
        const auto theme = XlsxParts::defaultThemeColors();
        float h, s, l, base;
        // Slot 4 of the default theme is #4472c4. Its lightness, (196 + 68) / 2 / 255 or about
        // 0.518, is the base for both checks.
        theme[4].getHslF(&h, &s, &base);
        XlsxParts::resolveColor(attributesOf("<c theme=\"4\" tint=\"-0.25\"/>"), theme).getHslF(&h, &s, &l);
        // A negative tint scales the lightness towards black: 0.518 * 0.75 is about 0.388. The
        // tolerance is a little more than one 8-bit step, 1/255.
        QVERIFY(qAbs(l - base * 0.75) < 0.005);
        XlsxParts::resolveColor(attributesOf("<c theme=\"4\" tint=\"0.3999\"/>"), theme).getHslF(&h, &s, &l);
        // A positive tint covers that share of the distance to white: 0.518 + 0.482 * 0.3999 is
        // about 0.710.
        QVERIFY(qAbs(l - (base + (1 - base) * 0.3999)) < 0.005);
        // A system colour without lastClr keeps the slot's default.
        const auto parsed = XlsxParts::parseTheme(
            "<t><dk1><sysClr val=\"windowText\"/></dk1><accent1><srgbClr val=\"112233\"/></accent1></t>");
        QCOMPARE(parsed[0], QColor(Qt::black));
        // Slots follow the scheme order dk1, lt1, dk2, lt2, accent1, so accent1 is slot 4 even
        // though the snippet leaves out those between.
        QCOMPARE(parsed[4], QColor("#112233"));
    }

    // Valid rows expect a 1-based row and a 0-based column. In the invalid rows the two zeros only
    // fill the columns and are not compared.
    void references_data()
    {
        QTest::addColumn<QString>("ref");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("col");
        QTest::newRow("A1") << "A1" << true << 1 << 0;
        QTest::newRow("lower") << "c3" << true << 3 << 2;
        // Letters count in base 26 from A = 1: AA is 26 + 1 = 27, so column 26 from zero.
        QTest::newRow("absolute") << "$AA$12" << true << 12 << 26;
        // XFD is 24 * 676 + 6 * 26 + 4 = 16384, the last column of the grid, so 16383 from zero;
        // XFE is one too far.
        QTest::newRow("last") << "XFD1048576" << true << 1048576 << 16383;
        QTest::newRow("past XFD") << "XFE1" << false << 0 << 0;
        // The column must be refused while it is being summed, since 40 letters overflow an int
        // long before the end.
        QTest::newRow("40 letters") << QString(40, 'Q') + "1" << false << 0 << 0;
        QTest::newRow("row past grid") << "A1048577" << false << 0 << 0;
        QTest::newRow("row overflow") << "A99999999999999999999" << false << 0 << 0;
        // É is a letter to Unicode but not one of A to Z, so a general letter test would let it
        // through.
        QTest::newRow("non-ASCII") << QString::fromUtf8("\xc3\x89") + "1" << false << 0 << 0;
        QTest::newRow("no row") << "B" << false << 0 << 0;
        QTest::newRow("row 0") << "B0" << false << 0 << 0;
    }
    void references()
    {
        QFETCH(QString, ref);
        QFETCH(bool, valid);
        // No row of the table expects -7, so a parse that returns true without setting both
        // outputs is noticed.
        int row = -7, col = -7;
        QCOMPARE(XlsxParts::parseReference(ref, &row, &col), valid);
        if (valid) {
            QTEST(row, "row");
            QTEST(col, "col");
        }
    }

    void targets()
    {
        QCOMPARE(XlsxParts::resolveTarget("xl/drawings", "../charts/chart1.xml"), QString("xl/charts/chart1.xml"));
        QCOMPARE(XlsxParts::resolveTarget("xl/worksheets", "/xl/drawings/d.xml"), QString("xl/drawings/d.xml"));
        // The first ".." removes "xl" and the second finds nothing left to remove, so the path
        // stops at the package root.
        QCOMPARE(XlsxParts::resolveTarget("xl", "./../../a.xml"), QString("a.xml"));
    }

    void sheetRules()
    {
        const QStringList shared{ "a", "b", "c", "d", "e" };
        // Exercises the sheet rules in one part: a column range without width, one starting at 0,
        // a shared string index of 5 where 4 is the last, a cell without reference, and merges of
        // a single cell and with swapped corners.
        const XlsxISheetData d = XlsxParts::parseSheet(
            "<worksheet><cols><col min=\"2\" max=\"4\"/><col min=\"0\" max=\"1\" width=\"5\"/></cols><sheetData>"
            "<row><c r=\"A9\" t=\"s\"><v>5</v></c><c t=\"s\"><v>1</v></c><c r=\"B1\" t=\"b\"><v>true</v></c></row>"
            "<row><c r=\"A1\" t=\"d\"><v>2023-01-02</v></c><c r=\"C1\"><f>X</f></c></row>"
            "</sheetData><mergeCells><mergeCell ref=\"B2\"/><mergeCell ref=\"D5:B2\"/></mergeCells></worksheet>",
            shared);
        // Rows without "r" are row 1 and overwrite each other column by column.
        QCOMPARE(d.cells.size(), 1);
        // A9 and the later A1 land in the same cell because the row element decides the row, not
        // the digits of the reference; the later one wins. An ISO date stays text.
        QCOMPARE(d.cells[1][0].text, QString("2023-01-02"));
        QVERIFY(!d.cells[1][0].isNumber);
        QCOMPARE(d.cells[1][1].text, QString("FALSE"));
        // A formula without a cached value leaves an empty cell and is not computed.
        QVERIFY(d.cells[1][2].text.isEmpty() && !d.cells[1][2].isNumber);
        // Columns 2 to 4 have no width and get the default 8.43. The range starting at 0 is
        // dropped whole, so column A has no entry although the range includes 1.
        QCOMPARE(d.colWidths, (QMap<int, double>{ { 1, 8.43 }, { 2, 8.43 }, { 3, 8.43 } }));
        // "B2" covers one cell and is no merge. "D5:B2" is put in order, giving rows 2 to 5 and
        // columns 1 to 3.
        QCOMPARE(d.merges.size(), 1);
        QCOMPARE(d.merges[0].firstRow, 2);
        QCOMPARE(d.merges[0].lastCol, 3);
    }

    // Each row names a package, the number of sheets that must still be listed and a fragment that
    // the notes must contain; an empty fragment leaves the notes unchecked.
    void hostile_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("sheets");
        QTest::addColumn<QString>("note");
        QTest::newRow("entity laughs") << "laughs.xlsx" << 1 << "";
        QTest::newRow("declares 4 GiB") << "declared4g.xlsx" << 1 << "more than the 64 MiB";
        QTest::newRow("deflate bomb") << "bomb.xlsx" << 0 << "more than the 64 MiB";
        QTest::newRow("huge col ranges") << "widecols.xlsx" << 1 << "";
        QTest::newRow("far rows, whole-sheet merges") << "farrow.xlsx" << 1 << "";
        QTest::newRow("long references") << "longref.xlsx" << 1 << "";
        QTest::newRow("chart indexes") << "chartidx.xlsx" << 1 << "";
        QTest::newRow("malformed") << "malformed.xlsx" << 1 << "";
        QTest::newRow("not a package") << "notzip.xlsx" << 0 << "not a readable XLSX package";
        // A sheet whose part is absent still counts as a sheet, and the note names it.
        QTest::newRow("missing sheet part") << "gap.xlsx" << 2 << "\"Two\"";
    }
    void hostile()
    {
        QFETCH(QString, file);
        QFETCH(int, sheets);
        QFETCH(QString, note);
        const XlsxWorkbook book = readXlsxWorkbook(m_dir.filePath(file));
        QCOMPARE(book.sheets.size(), sheets);
        if (!note.isEmpty())
            QVERIFY2(book.notes.join('\n').contains(note), qPrintable(book.notes.join('\n')));
        if (file == "laughs.xlsx")  // the declaration ends the part: nothing expanded
            QVERIFY(book.sheets[0].data.cells[1][0].text.isEmpty());
        // However many wide ranges the file declares, the map ends with one entry per column of
        // the grid.
        if (file == "widecols.xlsx")
            QCOMPARE(book.sheets[0].data.colWidths.size(), XlsxLimits::maxCol);
        if (file == "farrow.xlsx") {
            const XlsxISheetData &d = book.sheets[0].data;
            QCOMPARE(d.cells.lastKey(), XlsxLimits::maxRow);
            // The height set for row 2147483647 is beyond the grid and must not be stored.
            QVERIFY(!d.rowHeights.contains(2147483647));
            QCOMPARE(d.merges.size(), 1);  // only A1:XFD1048576 is a range
            const auto range = XlsxLayout::usedRange(d);
            const auto edges = XlsxLayout::pageEdges(d, range);
            // Edges are the lines around rows, so n rows have n + 1 of them.
            QCOMPARE(int(edges.rowY.size()), XlsxLimits::maxRow + 1);
            XlsxLayout::MergeIndex merges(d.merges);
            // With a merge over the whole grid, a cell in the middle is covered and the span is
            // found at its top left cell, A1.
            QVERIFY(merges.covered(500000, 9000));
            QVERIFY(merges.spanAt(1, 0));
        }
        if (file == "longref.xlsx") {
            const auto &row = book.sheets[0].data.cells[1];
            // keys() is sorted by column. The overlong references leave no cell behind.
            QCOMPARE(row.keys(), (QList<int>{ 0, 2 }));  // A1 and $C$1
        }
        if (file == "chartidx.xlsx") {
            const XlsxIChart &c = book.sheets[0].charts.value(0);
            // Points are placed by their index: 4 sits at index 2 with zeros filling the gap
            // before it, and an index far out of range must not grow the list.
            QCOMPARE(c.series.value(0).values, (QList<double>{ 0, 0, 4 }));
            QCOMPARE(c.series.value(0).categories, (QList<QString>{ "", "b" }));
        }
        if (file == "malformed.xlsx")
            QCOMPARE(book.sheets[0].data.cells.value(1).value(0).text, QString("1"));
    }

    void pageBreaks_data()
    {
        QTest::addColumn<int>("paper");
        QTest::addColumn<bool>("landscape");
        QTest::addColumn<QList<int>>("breaks");
        // A break is the first row of a new page: 54 and 107 split 120 rows into 1-53, 54-106 and
        // 107-120.
        QTest::newRow("A4 portrait") << 0 << false << QList<int>{ 54, 107 };
        QTest::newRow("A4 landscape") << 0 << true << QList<int>{ 38, 75, 112 };
        QTest::newRow("no selection is A4") << -1 << false << QList<int>{ 54, 107 };
        QTest::newRow("A3") << 1 << false << QList<int>{ 77 };
    }
    void pageBreaks()
    {
        QFETCH(int, paper);
        QFETCH(bool, landscape);
        QFETCH(QList<int>, breaks);
        const XlsxWorkbook book = readXlsxWorkbook(path("long.xlsx"));
        const XlsxISheetData &d = book.sheets.value(0).data;
        const auto range = XlsxLayout::usedRange(d);
        // Breaks are worked out from the preview's edges, while the page ranges below are measured
        // on the page edges, so the two sets must not be swapped.
        const QList<int> got = XlsxLayout::autoBreaks(XlsxLayout::previewEdges(d, range), range,
                                                      XlsxLayout::paperSize(paper), landscape);
        QCOMPARE(got, breaks);
        const QSizeF points = XlsxLayout::orientedPaper(XlsxLayout::paperSize(paper), landscape);
        const auto ranges = XlsxLayout::pageRanges(XlsxLayout::pageEdges(d, range), range, got, points, true);
        // Every break starts one more page after the first, and together the pages must reach the
        // last row, 120.
        QCOMPARE(ranges.size(), breaks.size() + 1);
        QCOMPARE(ranges.last().lastRow, 120);
        // Without the preview's breaks a sheet is one page shrunk to fit.
        const auto whole = XlsxLayout::pageRanges(XlsxLayout::pageEdges(d, range), range, {}, points, true);
        QCOMPARE(whole.size(), 1);
        QVERIFY(whole[0].scale < 1);
    }

    void breakRules()
    {
        // Rows of 545 px (409 points, the cap: 900 is taken as 409) on A4's
        // printable 1069 px: each tall row begins a page of its own, and the
        // last row, which does not fit either, stays with the page before it.
        XlsxISheetData d;
        // Row 1 keeps the default height and the rows after it get the tall one.
        for (int r = 1; r <= 5; ++r)
            d.cells[r][0].text = "x";
        for (int r = 2; r <= 5; ++r)
            d.rowHeights[r] = 900;
        const auto range = XlsxLayout::usedRange(d);
        // Rows 1 and 2 fit together. Row 3 would add 545 to 545, and 1090 is more than 1069, so it
        // starts a page; row 4 does the same. Row 5 would too, but as the last row it adds no
        // break.
        QCOMPARE(XlsxLayout::autoBreaks(XlsxLayout::previewEdges(d, range), range, XlsxLayout::paperSize(0), false),
                 (QList<int>{ 3, 4 }));
    }
};

// Only a QCoreApplication is created, so the test needs no display; QColor and the layout
// arithmetic work without one.
QTEST_GUILESS_MAIN(TestXlsxReader)
#include "tst_xlsxreader.moc"
