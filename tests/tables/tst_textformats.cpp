// The table's text forms: values a spreadsheet would run as formulas are
// guarded, TSV quotes what it must and parses back, and the HTML is well
// formed with the spans of merged cells.

#include "tables/tabledata.h"
#include "tests/support/testsupport.h"

#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;
using Rows = QList<QList<QString>>;

namespace {

// Checks TableData's text export and import on small tables built in memory. The data slots feed
// cell texts to the export tests, which compare tsv() and html() with exact strings or send the
// TSV back through parseTsv(). This helper fills the cells row by row, and mergedHeader() builds
// on it for the cases with a merged cell. The well-formedness test writes the HTML to a temporary
// file and asks the external xmllint program about it, so it is skipped where that program is
// absent.
TableData table(int rows, int columns, const QStringList &texts)
{
    TableData t = TableData::uniform(QRectF(0, 0, 400, 200), rows, columns);
    // Bounded by both lists: surplus texts are dropped, and cells beyond the last text keep what
    // uniform() gave them.
    for (int k = 0; k < texts.size() && k < t.cells.size(); ++k)
        t.cells[k].text = texts[k];
    return t;
}

// 2 x 2 whose first row is one merged cell.
TableData mergedHeader()
{
    TableData t = table(2, 2, { "A", "hidden", "c", "d" });
    // The merged cell takes over the full upper half: x runs from 1 to 399 and y from 101 to 199,
    // so y grows upwards here.
    t.cells[0].colSpan = 2;
    t.cells[0].rect = QRectF(1, 101, 398, 98);
    // The covered cell stays in the list, so the row-by-row index still holds. Its anchor is the
    // index of the cell that covers it, and its text "hidden" must show up in no export.
    t.cells[1].anchor = 0;
    t.cells[1].rect = QRectF();
    return t;
}

// Gives an empty string when the program is not on the search path; the caller tests for that
// before using the result as a command.
QString xmllint()
{
    return QStandardPaths::findExecutable(QStringLiteral("xmllint"));
}

} // namespace

// Qt Test runs each private slot as a test. A slot ending in _data is not a test itself: it
// supplies the rows with which the slot of the same name is run.
class TestTextFormats : public QObject
{
    Q_OBJECT
private slots:
    void formulaGuard_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("exported"); // the bare value, before any TSV quoting
        QTest::newRow("formula") << "=SUM(A1:A3)"
                                 << "'=SUM(A1:A3)";
        QTest::newRow("at sign") << "@cmd"
                                 << "'@cmd";
        // A sign with no digits after it is no number, so it is guarded, while "+7" and "-12,5"
        // below pass unchanged.
        QTest::newRow("lone minus") << "-"
                                    << "'-";
        QTest::newRow("plus word") << "+x"
                                   << "'+x";
        QTest::newRow("decimal comma") << "-12,5"
                                       << "-12,5";
        QTest::newRow("plus integer") << "+7"
                                      << "+7";
        QTest::newRow("decimal point") << "3.14"
                                       << "3.14";
        // Only plain signed decimals escape the guard: an exponent, or the percent sign in the
        // next row, brings the apostrophe back.
        QTest::newRow("exponent") << "-1e5"
                                  << "'-1e5";
        QTest::newRow("percent after space") << "+7 %"
                                             << "'+7 %";
        QTest::newRow("space then formula") << " =1"
                                            << "' =1";
        QTest::newRow("leading zeros") << "007"
                                       << "007";
        QTest::newRow("formula inside") << "a=b"
                                        << "a=b";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("tab then formula") << "\t=1+2"
                                          << "'\t=1+2";
        // A leading tab is guarded even before a harmless number, unlike the leading space, which
        // matters here because a formula follows it.
        QTest::newRow("tab then number") << "\t12"
                                         << "'\t12";
        QTest::newRow("carriage return") << "\rcmd"
                                         << "'\rcmd";
        QTest::newRow("line feed then formula") << "\n=1"
                                                << "'\n=1";
    }

    void formulaGuard()
    {
        QFETCH(QString, value);
        QFETCH(QString, exported);
        const TableData t = table(1, 1, { value });
        // TSV gives it back through the parser, HTML as escaped text.
        QCOMPARE(TableData::parseTsv(t.tsv() + "\n"), Rows({ { exported } }));
        // The line feed is replaced after escaping; the other way round, the brackets of the br
        // element would be escaped too.
        QString html = exported.toHtmlEscaped();
        html.replace('\n', "<br>");
        QVERIFY2(t.html().contains("\\@\";white-space:pre-wrap'>" + html + "</td>"),
            qPrintable(t.html()));
    }

    void tsvQuoting_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("field");
        QTest::newRow("plain") << "a b"
                               << "a b";
        QTest::newRow("tab") << "a\tb"
                             << "\"a\tb\"";
        QTest::newRow("line feed") << "a\nb"
                                   << "\"a\nb\"";
        QTest::newRow("carriage return") << "a\rb"
                                         << "\"a\rb\"";
        QTest::newRow("double quotes") << "say \"hi\""
                                       << "\"say \"\"hi\"\"\"";
    }

    void tsvQuoting()
    {
        QFETCH(QString, value);
        QFETCH(QString, field);
        QCOMPARE(table(1, 2, { value, "x" }).tsv(), field + "\tx");
    }

    void mergedHeaderForms()
    {
        // In TSV the covered cell leaves an empty field, which keeps the columns aligned; in HTML
        // it gets no td at all, because colspan already accounts for it.
        const TableData t = mergedHeader();
        QCOMPARE(t.tsv(), QStringLiteral("A\t\nc\td"));
        const QString td
            = QStringLiteral("<td rowspan=\"%1\" colspan=\"%2\" x:str "
                             "style='mso-number-format:\"\\@\";white-space:pre-wrap'>%3</td>");
        QCOMPARE(t.html(),
            QStringLiteral("<html xmlns:x=\"urn:schemas-microsoft-com:office:excel\"><head><meta "
                           "charset=\"utf-8\"></head><body><table><tr>")
                + td.arg(1).arg(2).arg("A") + "</tr><tr>" + td.arg(1).arg(1).arg("c")
                + td.arg(1).arg(1).arg("d") + "</tr></table></body></html>");
    }

    void htmlIsWellFormed()
    {
        if (xmllint().isEmpty())
            QSKIP("xmllint (libxml2-utils) is not installed");
        TableData t = mergedHeader();
        // Index 2 is the first cell of the second row. Its text mixes markup, an ampersand, quotes
        // and a line feed, and the Cyrillic in the next cell tests the declared charset.
        t.cells[2].text = QStringLiteral("<b>&\"x\"</b>\nnext");
        t.cells[3].text = QStringLiteral("Склад №3 — ok");
        QTemporaryDir dir;
        const QString path = dir.filePath("table.html");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(t.html().toUtf8());
        // Closing flushes the buffered bytes, so the separate xmllint process reads the whole
        // file.
        f.close();

        const ToolResult check = run(xmllint(), { "--html", "--noout", path });
        QCOMPARE(check.exitCode, 0);
        // The HTML parser can recover from bad markup and report it on stderr, so that stream must
        // be empty as well.
        QVERIFY2(check.err.isEmpty(), check.err.constData());
        const auto xpath = [&](const char *expr) {
            return QString::fromUtf8(run(xmllint(), { "--html", "--xpath", expr, path }).out)
                .trimmed();
        };
        QCOMPARE(xpath("count(//tr)"), QStringLiteral("2"));
        QCOMPARE(xpath("count(//tr[1]/td)"), QStringLiteral("1"));
        QCOMPARE(xpath("string(//tr[1]/td/@colspan)"), QStringLiteral("2"));
        QCOMPARE(xpath("string(//tr[1]/td/@rowspan)"), QStringLiteral("1"));
        QCOMPARE(xpath("count(//tr[2]/td)"), QStringLiteral("2"));
        // Markup in a cell stays text; its line break becomes <br>.
        QCOMPARE(xpath("count(//b)"), QStringLiteral("0"));
        QCOMPARE(xpath("count(//tr[2]/td[1]/br)"), QStringLiteral("1"));
        // A br element adds no text to string(), so "next" follows the closing tag directly.
        QCOMPARE(xpath("string(//tr[2]/td[1])"), QStringLiteral("<b>&\"x\"</b>next"));
        QCOMPARE(xpath("string(//tr[2]/td[2])"), QStringLiteral("Склад №3 — ok"));
    }

    void invalidTableExportsNothing()
    {
        TableData t = table(2, 2, { "a", "b", "c", "d" });
        // The four cells remain while the row count says zero; both exports must answer such a
        // mismatch with an empty string.
        t.rows = 0;
        QCOMPARE(t.tsv(), QString());
        QCOMPARE(t.html(), QString());
    }

    void parse_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<Rows>("rows");
        // Empty text still parses to one row with one empty field, not to no rows.
        QTest::newRow("empty") << "" << Rows { { "" } };
        QTest::newRow("trailing line feed") << "a\tb\n" << Rows { { "a", "b" } };
        QTest::newRow("CR LF") << "a\r\nb" << Rows { { "a" }, { "b" } };
        QTest::newRow("lone CR") << "a\rb" << Rows { { "a" }, { "b" } };
        QTest::newRow("empty middle row") << "a\n\nb" << Rows { { "a" }, { "" }, { "b" } };
        QTest::newRow("lone tab") << "\t" << Rows { { "", "" } };
        QTest::newRow("ragged rows") << "a\tb\tc\nd" << Rows { { "a", "b", "c" }, { "d" } };
        QTest::newRow("quoted tab and line feed")
            << "\"x\ty\nz\"\tw" << Rows { { "x\ty\nz", "w" } };
        // A quote opens a quoted field only as its first character; later in a plain field it is
        // ordinary text.
        QTest::newRow("quote inside a field") << "ab\"c" << Rows { { "ab\"c" } };
        QTest::newRow("quoted then plain") << "\"a\"b" << Rows { { "ab" } };
        QTest::newRow("doubled quote") << "\"say \"\"hi\"\"\"" << Rows { { "say \"hi\"" } };
        // Without a closing quote the field runs to the end of the text, taking the tab and the
        // line feed with it.
        QTest::newRow("unbalanced quote") << "a\t\"b\tc\nd" << Rows { { "a", "b\tc\nd" } };
    }

    void parse()
    {
        QFETCH(QString, text);
        QFETCH(Rows, rows);
        QCOMPARE(TableData::parseTsv(text), rows);
    }

    void roundTrip()
    {
        const QStringList values { "plain", "a\tb", "two\nlines", "say \"hi\"", "=1+1", "-12,5",
            " lead", "trail ", "", "\"", "x\r\ny", "@x" };
        TableData t = table(3, 4, values);
        Rows expected;
        for (int i = 0; i < 3; ++i) {
            QList<QString> row;
            for (int j = 0; j < 4; ++j) {
                // Uses the same row-by-row order as table(): i = 1, j = 0 reads values[4], "=1+1",
                // which comes back as "'=1+1".
                const QString v = values[i * 4 + j];
                const bool guarded = v.startsWith('=') || v.startsWith('@');
                row << (guarded ? "'" + v : v);
            }
            expected << row;
        }
        QCOMPARE(TableData::parseTsv(t.tsv()), expected);

        const TableData merged = mergedHeader();
        QCOMPARE(TableData::parseTsv(merged.tsv()), Rows({ { "A", "" }, { "c", "d" } }));
    }
};

QTEST_GUILESS_MAIN(TestTextFormats)
#include "tst_textformats.moc"
