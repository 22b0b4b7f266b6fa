// The selectable lines of a page on their own: filler stripping, the
// expanded line rectangles, reading order (also for orders that are no
// strict weak order, 2,000 lines, meant for the sanitizer build), and the
// cut of a drag's highlights and text.

#include "view/selectablelines.h"

#include <QRandomGenerator>
#include <QtTest>
#include <algorithm>
#include <numeric>

namespace {

SelectableLine line(const QString &text, double x, double y, double w, double h = 12)
{
    return { text, QRectF(x, y, w, h), 10 };
}

} // namespace

class TestSelectableLines : public QObject
{
    Q_OBJECT
private slots:
    void filler_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("stripped");
        QTest::addColumn<bool>("decorative");
        QTest::newRow("rule around a word") << "____ Name ____"
                                            << "Name" << false;
        QTest::newRow("single dashes stay") << "- word -"
                                            << "- word -" << false;
        QTest::newRow("two underscores stay") << "x__"
                                              << "x__" << false;
        QTest::newRow("long rule") << "________"
                                   << "" << true;
        QTest::newRow("em dashes") << QString::fromUtf8("———") << "" << true;
        QTest::newRow("spaced dashes") << "- - -"
                                       << "" << true;
        QTest::newRow("short dash line") << "--"
                                         << "--" << false;
        QTest::newRow("leading rule") << QString::fromUtf8("–––Total") << "Total" << false;
        QTest::newRow("plain") << "  plain text "
                               << "plain text" << false;
    }
    void filler()
    {
        QFETCH(QString, text);
        QFETCH(QString, stripped);
        QFETCH(bool, decorative);
        QCOMPARE(stripSelectionDecorativePadding(text), stripped);
        QCOMPARE(isDecorativeSelectionText(text), decorative);
    }

    void expandedRect()
    {
        // A thin line grows to 1.18 × its font size about its centre.
        QCOMPARE(
            expandedSelectionTextRect(QRectF(10, 20, 100, 5), 10), QRectF(9.25, 16.6, 101.5, 11.8));
        // Small type still gets 8 pt; a tall line keeps its height.
        QCOMPARE(expandedSelectionTextRect(QRectF(0, 0, 10, 2), 4), QRectF(-0.75, -3, 11.5, 8));
        QCOMPARE(expandedSelectionTextRect(QRectF(0, 0, 10, 20), 10), QRectF(-0.75, 0, 11.5, 20));
        QCOMPARE(expandedSelectionTextRect(QRectF(5, 5, 0, 10), 10), QRectF(5, 5, 0, 10));
    }

    void linesFromBlocks()
    {
        TextBlock picture;
        picture.isImage = true;
        picture.text = QStringLiteral("[image]");
        picture.rect = QRectF(0, 0, 50, 50);
        TextBlock run;
        run.text = QStringLiteral("single run");
        run.rect = QRectF(10, 700, 80, 12);
        TextBlock twoLines;
        TextBlock::Line a, b;
        a.text = QStringLiteral("first");
        a.rect = QRectF(10, 650, 40, 12);
        b.text = QStringLiteral("__________");
        b.rect = QRectF(10, 630, 40, 12);
        twoLines.lines = { a, b };
        TextBlock empty;
        empty.text = QStringLiteral("flat");
        empty.rect = QRectF(0, 0, 0, 10);
        const std::vector<SelectableLine> lines
            = selectableLines({ picture, run, twoLines, empty });
        QCOMPARE(int(lines.size()), 2);
        QCOMPARE(lines[0].text, QStringLiteral("single run"));
        QCOMPARE(lines[1].text, QStringLiteral("first"));
        QCOMPARE(lines[1].rect, expandedSelectionTextRect(a.rect, a.fontSize));
    }

    void readingOrder()
    {
        // Two lines whose centres differ by less than 65 % of the taller
        // line's height are one row, read left to right; a lower line
        // comes after both.
        std::vector<SelectableLine> lines = {
            line("below", 10, 600, 50),
            line("right", 200, 703, 50),
            line("left", 10, 700, 50),
        };
        sortSelectableLines(lines);
        QCOMPARE(lines[0].text, QStringLiteral("left"));
        QCOMPARE(lines[1].text, QStringLiteral("right"));
        QCOMPARE(lines[2].text, QStringLiteral("below"));
        // Beyond the tolerance the higher line reads first whatever its x.
        QVERIFY(lineReadsBefore(line("high", 300, 720, 50), line("low", 10, 700, 50)));
        QVERIFY(!lineReadsBefore(line("low", 10, 700, 50), line("high", 300, 720, 50)));
    }

    // Chains of lines, each within the tolerance of the next, make the
    // reading order intransitive; a random relation is not even
    // asymmetric, and one that answers "before" for every pair sends an
    // introsort past both ends of the list. The sort must end, stay inside
    // the list and keep every line.
    void sortEndsForAnyRelation_data()
    {
        QTest::addColumn<int>("relation");
        QTest::newRow("intransitive chains") << 0;
        QTest::newRow("random relation") << 1;
        QTest::newRow("always before") << 2;
    }
    void sortEndsForAnyRelation()
    {
        QFETCH(int, relation);
        QRandomGenerator generator(20240517);
        std::vector<SelectableLine> lines;
        for (int i = 0; i < 2000; ++i) {
            // Centres creep down by 5 pt on 10 pt lines (tolerance 6.5 pt)
            // while x goes back and forth.
            const double y = 800 - 5.0 * i;
            const double x = (i % 7) * 40.0 + (i % 2 ? 300 : 0);
            lines.push_back(line(QString::number(i), x, y, 30, 10));
        }
        std::vector<SelectableLine> sorted = lines;
        if (relation == 0) {
            sortSelectableLines(sorted);
        } else if (relation == 1) {
            boundedSort(sorted, [&generator](const SelectableLine &, const SelectableLine &) {
                return generator.bounded(2) == 1;
            });
        } else {
            boundedSort(
                sorted, [](const SelectableLine &, const SelectableLine &) { return true; });
        }
        QCOMPARE(sorted.size(), lines.size());
        std::vector<int> ids;
        for (const SelectableLine &l : sorted)
            ids.push_back(l.text.toInt());
        std::sort(ids.begin(), ids.end());
        std::vector<int> expected(lines.size());
        std::iota(expected.begin(), expected.end(), 0);
        QCOMPARE(ids, expected);
    }

    void sortIsPlainForConsistentOrders()
    {
        std::vector<int> values;
        QRandomGenerator generator(7);
        for (int i = 0; i < 1000; ++i)
            values.push_back(int(generator.bounded(100)));
        std::vector<int> expected = values;
        std::stable_sort(expected.begin(), expected.end());
        boundedSort(values, std::less<int>());
        QCOMPARE(values, expected);
    }

    // Fixed-pitch lines: 10 characters over 100 pt (10 pt each before the
    // 0.75 pt widening on both sides).
    void cut_data()
    {
        QTest::addColumn<QPointF>("start");
        QTest::addColumn<QPointF>("end");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("highlights");
        QTest::newRow("left to right") << QPointF(11, 706) << QPointF(59, 706) << "abcde" << 1;
        QTest::newRow("right to left") << QPointF(59, 706) << QPointF(11, 706) << "abcde" << 1;
        QTest::newRow("across lines") << QPointF(61, 706) << QPointF(31, 686) << "fghij\nklm" << 2;
        QTest::newRow("upwards across lines")
            << QPointF(31, 686) << QPointF(61, 706) << "fghij\nklm" << 2;
        // Far to the right, just below the middle line: the last line is
        // nearer (vertical distance counts twenty times horizontal
        // distance), though the middle one is nearer as the crow flies.
        QTest::newRow("ends in blank space")
            << QPointF(11, 686) << QPointF(300, 674) << "klmnopqrst\nuv   wxy" << 2;
        // A cut narrower than a character but wider than 1 pt takes one.
        QTest::newRow("narrow cut") << QPointF(40.5, 706) << QPointF(41.8, 706) << "d" << 1;
        QTest::newRow("inner spaces only")
            << QPointF(35, 666) << QPointF(36, 666) << QString() << 0;
    }
    void cut()
    {
        QFETCH(QPointF, start);
        QFETCH(QPointF, end);
        QFETCH(QString, text);
        QFETCH(int, highlights);
        // Expanded, each line starts at x 10 and gives each character 10 pt.
        std::vector<SelectableLine> lines;
        for (const auto &[content, y] : std::vector<std::pair<QString, double>> {
                 { QStringLiteral("abcdefghij"), 700 },
                 { QStringLiteral("klmnopqrst"), 680 },
                 { QStringLiteral("uv   wxy"), 660 },
             }) {
            const QRectF drawn(10.75, y, 10.0 * content.size() - 1.5, 12);
            lines.push_back({ content, expandedSelectionTextRect(drawn, 10), 10 });
        }
        QString got;
        const QList<QRectF> rects = selectionHighlights(lines, start, end, &got);
        QCOMPARE(got, text);
        QCOMPARE(int(rects.size()), highlights);
        for (const QRectF &r : rects)
            QVERIFY(r.width() >= 1);
    }
};

QTEST_GUILESS_MAIN(TestSelectableLines)
#include "tst_selectablelines.moc"
