// Editable paragraphs from one-line blocks, and the block's plain text
// against its lines.

#include "text/blocktext.h"

#include <QRegularExpression>
#include <QtTest>

namespace {

// Checks how editableParagraphs() gathers one-line blocks into paragraphs, and how
// currentBlockLines() and blockPlainTextChanged() relate a block's text to its lines. Three
// builders supply the input: this one makes a bare line with a given box, proseLine() adds word
// boxes standing on a baseline, and sizedLine() adds runs of different sizes. The pair tests probe
// single limits with two boxes, while the reader tests lay out small pages and count the lines of
// each paragraph. Coordinates have y growing upwards, so a smaller y is further down the page.
TextBlock lineBlock(const QRectF &rect, const QString &text, const QString &family = "Arial",
                    float size = 10, int page = 0)
{
    TextBlock::Line line;
    line.text = text;
    line.rect = rect;
    line.fontFamily = family;
    line.fontSize = size;
    TextBlock b;
    b.text = text;
    b.rect = rect;
    b.originalRect = rect;
    b.fontFamily = family;
    b.fontSize = size;
    b.page = page;
    b.lines.push_back(line);
    return b;
}

// A line as the page gives it: words of half an em a character, standing on
// the baseline (descenders below it), the line's box around them.
TextBlock proseLine(double x, double base, const QString &text, const QString &family = "Arial",
                    float size = 10)
{
    // Starts with an empty box, because the real one is known only after the words are placed; the
    // line and the block both receive it at the end.
    TextBlock b = lineBlock(QRectF(), text, family, size);
    TextBlock::Line &line = b.lines[0];
    // The comma counts as a descender too, since it hangs below the baseline.
    static const QRegularExpression descender(QStringLiteral("[gjpqy,]"));
    double pen = x;
    QRectF box;
    for (const QString &w : text.split(QLatin1Char(' '))) {
        const double depth = w.contains(descender) ? 0.22 * size : 0;
        TextBlock::Line::Word word;
        word.text = w;
        // At size 10, "by" is 10 wide and, because of its y, reaches from 2.2 below the baseline
        // to 7 above it. A word without descenders starts on the baseline itself, so the baseline
        // can be told from the words even where the line's box hangs lower.
        word.rect = QRectF(pen, base - depth, 0.5 * size * w.size(), 0.7 * size + depth);
        // Two spaces in a row yield an empty word: it gets no box, but the pen still moves on by
        // one character.
        if (!w.isEmpty()) {
            line.words.push_back(word);
            box = box.isNull() ? word.rect : box.united(word.rect);
        }
        // The extra character is the space: after "by" at size 10 the pen moves 15, not 10.
        pen += 0.5 * size * (w.size() + 1);
    }
    line.rect = box;
    b.rect = b.originalRect = box;
    return b;
}

// The line set in runs of the given sizes, split where its text has "|".
TextBlock sizedLine(double x, double base, const QString &text, const QList<float> &sizes)
{
    // The bars only mark where runs split, so they are removed from the line's text and words. The
    // word boxes and the line's own size follow the first entry of sizes, which therefore must not
    // be empty; later sizes appear only in the spans.
    TextBlock b = proseLine(x, base, QString(text).remove(QLatin1Char('|')), "Times", sizes.front());
    const QStringList parts = text.split(QLatin1Char('|'));
    for (qsizetype i = 0; i < parts.size(); ++i) {
        TextBlock::Line::Span span;
        span.text = parts[i];
        // When there are more parts than sizes, the last size serves for the rest.
        span.fontSize = sizes.value(i, sizes.back());
        b.lines[0].spans.push_back(span);
    }
    return b;
}

// The upper line of every pair below: 200 pt wide, 10 pt high, bottom at 100.
const QRectF kUpper(100, 100, 200, 10);

}  // namespace

Q_DECLARE_METATYPE(QRectF)
Q_DECLARE_METATYPE(TextBlock)

class TestBlockText : public QObject
{
    Q_OBJECT
private slots:
    void emptyAndSingle()
    {
        QVERIFY(editableParagraphs({}).empty());
        const TextBlock one = lineBlock(kUpper, "Only line here");
        const auto out = editableParagraphs({one});
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(out[0].text, one.text);
        QCOMPARE(out[0].lines.size(), size_t(1));
    }

    // Each row describes a lower line, and sometimes another upper one, and says whether the two
    // become one paragraph. Apart from the property under test, a row keeps to values that would
    // join, so a split can be traced to that property.
    void pairJoins_data()
    {
        QTest::addColumn<QRectF>("lower");
        QTest::addColumn<QString>("upperText");
        QTest::addColumn<QString>("lowerText");
        QTest::addColumn<QString>("lowerFamily");
        QTest::addColumn<float>("lowerSize");
        QTest::addColumn<bool>("lowerFitToBox");
        QTest::addColumn<bool>("lowerMatchFonts");
        QTest::addColumn<QRectF>("upper");
        QTest::addColumn<bool>("joins");

        const QString up = "First line of text";
        const QString low = "Second line of text";
        // m = 10: the gap may run from -1.5 to 14.5.
        QTest::newRow("close below") << QRectF(100, 86, 200, 10) << up << low << "Arial" << 10.f
                                     << false << false << kUpper << true;
        // The lower box reaches up to 75.5 + 10 = 85.5, which leaves 14.5 to the upper box's edge
        // at 100. That is exactly the limit; the next row, 0.1 lower, is already too far.
        QTest::newRow("gap exactly 1.45 m") << QRectF(100, 75.5, 200, 10) << up << low << "Arial"
                                            << 10.f << false << false << kUpper << true;
        QTest::newRow("gap above 1.45 m") << QRectF(100, 75.4, 200, 10) << up << low << "Arial"
                                          << 10.f << false << false << kUpper << false;
        // Here the lower box reaches up to 101.5, so the boxes overlap by 1.5, the most that is
        // allowed; at 91.6 the overlap is 1.6 and the lines stay apart.
        QTest::newRow("overlap 0.15 m") << QRectF(100, 91.5, 200, 10) << up << low << "Arial"
                                        << 10.f << false << false << kUpper << true;
        QTest::newRow("overlap above 0.15 m") << QRectF(100, 91.6, 200, 10) << up << low
                                              << "Arial" << 10.f << false << false << kUpper
                                              << false;
        QTest::newRow("invisible under visible") << QRectF(100, 86, 200, 10) << up << low
                                                 << "Arial" << 10.f << true << false << kUpper
                                                 << false;
        QTest::newRow("upper too short a text") << QRectF(100, 86, 200, 10) << "Abc " << low
                                                << "Arial" << 10.f << false << false << kUpper
                                                << false;
        // The spaces around the word do not help it: six characters are given, but only four are
        // letters.
        QTest::newRow("lower too short a text") << QRectF(100, 86, 200, 10) << up << " abcd "
                                                << "Arial" << 10.f << false << false << kUpper
                                                << false;
        QTest::newRow("bold face of the family") << QRectF(100, 86, 200, 10) << up << low
                                                 << "Arial-BoldMT" << 10.f << false << false
                                                 << kUpper << true;
        QTest::newRow("other family") << QRectF(100, 86, 200, 10) << up << low << "Times"
                                      << 10.f << false << false << kUpper << false;
        // The same font mismatch as in the row above, but with matchFonts set on the lower line
        // the difference in family no longer separates the two.
        QTest::newRow("other family to be matched") << QRectF(100, 86, 200, 10) << up << low
                                                    << "Times" << 10.f << false << true
                                                    << kUpper << true;
        // Within 16 % the lines may be one paragraph by their sizes; a reader
        // still sees a change of more than 5 % (at least 0.4 pt) as a new one.
        QTest::newRow("size within 5 %") << QRectF(100, 86, 200, 10) << up << low << "Arial"
                                         << 10.4f << false << false << kUpper << true;
        // The difference of 1 pt lies between the two limits: within 16 %, yet more than the 0.5
        // pt that 5 % of 10 allows. The row after it shows that matchFonts lifts the stricter
        // limit.
        QTest::newRow("size changed by 10 %") << QRectF(100, 86, 200, 10) << up << low << "Arial"
                                              << 11.f << false << false << kUpper << false;
        QTest::newRow("size 10 % off, to be matched") << QRectF(100, 86, 200, 10) << up << low
                                                      << "Arial" << 11.f << false << true
                                                      << kUpper << true;
        QTest::newRow("size beyond 16 %") << QRectF(100, 86, 200, 10) << up << low << "Arial"
                                          << 11.7f << false << false << kUpper << false;
        // The left edges are 60 apart, but both lines end at x = 300. In the centred row below
        // both edges differ and the middles agree at x = 200.
        QTest::newRow("right aligned") << QRectF(160, 86, 140, 10) << up << low << "Arial"
                                       << 10.f << false << false << kUpper << true;
        QTest::newRow("centred") << QRectF(130, 86, 140, 10) << up << low << "Arial" << 10.f
                                 << false << false << kUpper << true;
        // The box is shifted by 40 as a whole, so left edge, right edge and middle all miss; one
        // of them has to agree for a join.
        QTest::newRow("not aligned") << QRectF(140, 86, 200, 10) << up << low << "Arial" << 10.f
                                     << false << false << kUpper << false;
        // The lines share only x from 250 to 300, a quarter of their width.
        QTest::newRow("little overlap") << QRectF(250, 86, 200, 10) << up << low << "Arial"
                                        << 10.f << false << false << kUpper << false;
        // A last line under 45 % of the next one ends the paragraph unless it
        // holds more than two spaces.
        QTest::newRow("short upper, two spaces")
            << QRectF(100, 86, 200, 10) << "ends here now" << low << "Arial" << 10.f << false
            << false << QRectF(100, 100, 80, 10) << false;
        QTest::newRow("short upper, three spaces")
            << QRectF(100, 86, 200, 10) << "it ends here now" << low << "Arial" << 10.f << false
            << false << QRectF(100, 100, 80, 10) << true;
    }
    void pairJoins()
    {
        QFETCH(QRectF, lower);
        QFETCH(QString, upperText);
        QFETCH(QString, lowerText);
        QFETCH(QString, lowerFamily);
        QFETCH(float, lowerSize);
        QFETCH(bool, lowerFitToBox);
        QFETCH(bool, lowerMatchFonts);
        QFETCH(QRectF, upper);
        QFETCH(bool, joins);
        TextBlock a = lineBlock(upper, upperText);
        TextBlock b = lineBlock(lower, lowerText, lowerFamily, lowerSize);
        b.fitToBox = lowerFitToBox;
        // The lower line's flag sets both the block's fitToBox and the line's invisible, so the
        // two agree in the block given to the code under test.
        b.lines[0].invisible = lowerFitToBox;
        b.lines[0].matchFonts = lowerMatchFonts;
        // Input order must not matter: the lower line is given first.
        const auto out = editableParagraphs({b, a});
        QCOMPARE(out.size(), joins ? size_t(1) : size_t(2));
        // The first result must be the upper line whether or not the pair joined, although it was
        // passed second.
        QCOMPARE(out[0].lines[0].text, upperText);
        if (joins) {
            QCOMPARE(out[0].text, upperText + "\n" + lowerText);
            // For the "close below" row this is the box from y = 86 to 110, 200 wide: both lines
            // and the gap between them.
            QCOMPARE(out[0].rect, upper.united(lower));
            QCOMPARE(out[0].originalRect, upper.united(lower));
            QCOMPARE(out[0].lines.size(), size_t(2));
            QCOMPARE(out[0].fontFamily, QString("Arial"));  // the paragraph keeps its style
        }
    }

    // What a reader takes for the start of a new paragraph, beyond lines that
    // merely continue each other: each case gives a page of lines (x,
    // baseline, text; 10 pt Arial unless said) and the number of lines of
    // each paragraph found, top down.
    void readerParagraphs_data()
    {
        QTest::addColumn<QList<TextBlock>>("lines");
        QTest::addColumn<QList<int>>("paragraphs");
        // At half an em a character these lines are 265 and 260 wide and the closing one 150.
        // Started at x = 72, the first two end at 337 and 332, near enough to read as full lines,
        // while the third ends at 222 and is plainly short.
        const QString a = "running text that fills its line up to the right edge";
        const QString b = "and more of the same paragraph goes on below it here";
        const QString end = "then it ends on a shorter line";
        // The baselines stay 12 apart throughout, so spacing gives no hint; the short third line
        // and the start at 87 mark the new paragraph. Cut to 48 characters, the indented line ends
        // at 327, close to the right edge of the others.
        QTest::newRow("first-line indent without a gap")
            << QList<TextBlock> { proseLine(72, 700, a), proseLine(72, 688, b),
                   proseLine(72, 676, end), proseLine(87, 664, a.left(48)), proseLine(72, 652, b),
                   proseLine(72, 640, end) }
            << QList<int> { 3, 3 };
        // No short line comes before the indent here, so the 15 pt step to the right has to be
        // enough by itself.
        QTest::newRow("a long last line, then an indent")
            << QList<TextBlock> { proseLine(72, 700, a), proseLine(72, 688, b),
                   proseLine(87, 676, a.left(48)), proseLine(72, 664, b) }
            << QList<int> { 2, 2 };
        // The step from 676 to 656 is 20 against 12 elsewhere, and the line before it is full, so
        // only the larger gap tells the paragraphs apart.
        QTest::newRow("8 pt gap without an indent")
            << QList<TextBlock> { proseLine(72, 700, a), proseLine(72, 688, b),
                   proseLine(72, 676, b), proseLine(72, 656, a), proseLine(72, 644, end) }
            << QList<int> { 3, 2 };
        // The line at 700 stands alone, so it has no line pitch of its own to compare with. The 20
        // pt step below it is judged by the 12 pt found elsewhere on the page and counts as a
        // break.
        QTest::newRow("a gap larger than the page's leading after one line")
            << QList<TextBlock> { proseLine(72, 760, a), proseLine(72, 748, b),
                   proseLine(72, 700, a), proseLine(72, 680, b), proseLine(72, 668, end) }
            << QList<int> { 2, 1, 2 };
        QTest::newRow("steady pitch stays one paragraph")
            << QList<TextBlock> { proseLine(72, 700, a), proseLine(72, 688, b),
                   proseLine(72, 676, b), proseLine(72, 664, a), proseLine(72, 652, end) }
            << QList<int> { 5 };
        // A change of 0.6 pt is just above the 0.5 that 5 % of 10 allows, so the paragraph ends
        // although pitch and left edge stay the same.
        QTest::newRow("font size change")
            << QList<TextBlock> { proseLine(72, 700, a), proseLine(72, 688, b),
                   proseLine(72, 676, a, "Arial", 10.6f), proseLine(72, 664, b, "Arial", 10.6f) }
            << QList<int> { 2, 2 };
        // Lines indented to 84 continue the item above them. A bullet, "2." or "3)" back at 72
        // opens a new item, even right after a full line, as the last two items show.
        QTest::newRow("list items with hanging indents")
            << QList<TextBlock> { proseLine(72, 700, "\u2022 " + a), proseLine(84, 688, b),
                   proseLine(84, 676, end), proseLine(72, 664, "\u2022 " + a),
                   proseLine(84, 652, end), proseLine(72, 640, "2. " + a),
                   proseLine(72, 628, "3) " + a) }
            << QList<int> { 3, 2, 1, 1 };
        // A bullet given as its own block shares the baseline of its text but is not merged into
        // it. It comes out as a paragraph of one line, just before the text to its right.
        QTest::newRow("items whose bullets stand apart")
            << QList<TextBlock> { proseLine(72, 700, "\u2022"), proseLine(90, 700, a),
                   proseLine(90, 688, end), proseLine(72, 676, "\u2022"), proseLine(90, 676, a),
                   proseLine(90, 664, end) }
            << QList<int> { 1, 2, 1, 2 };
        // The listing stays whole despite its one-character lines and the deeper indent at 114.
        // The change of family separates it from the prose above and below.
        QTest::newRow("prose then a listing")
            << QList<TextBlock> { proseLine(72, 700, a), proseLine(72, 688, b),
                   proseLine(90, 676, "int main(void)", "Courier", 10),
                   proseLine(90, 676 - 11, "{", "Courier", 10),
                   proseLine(114, 676 - 22, "return 0;", "Courier", 10),
                   proseLine(90, 676 - 33, "}", "Courier", 10),
                   proseLine(72, 676 - 44, a) }
            << QList<int> { 2, 4, 1 };
        // Neither edge lines up, but each line has its middle at x = 277.5: for example 200 + 155
        // / 2 and 225 + 105 / 2.
        QTest::newRow("centred title lines")
            << QList<TextBlock> { proseLine(200, 700, "Three kinds of sample documents"),
                   proseLine(225, 688, "gathered and collated"),
                   proseLine(240, 676, "by their author") }
            << QList<int> { 3 };
        // An address: short lines broken by hand, the last one shorter still.
        QTest::newRow("address lines stay one paragraph")
            << QList<TextBlock> { proseLine(72, 700, "Guillaume Barrieres, President"),
                   proseLine(72, 686, "Minidoux Corporation"), proseLine(72, 672, "5000 Pannes Drive"),
                   proseLine(72, 658, "Redmond, Virginia"), proseLine(72, 644, "USA"),
                   proseLine(72, 616, "Dear Mr. Barrieres,") }
            << QList<int> { 5, 1 };
        // The third line is much longer than those before it, which must not make the short second
        // line look like the end of a paragraph.
        QTest::newRow("short address lines, then a long one")
            << QList<TextBlock> { proseLine(72, 700, "Y.P. Guique"), proseLine(72, 686, "022 Umask Road"),
                   proseLine(72, 672, "St-Sauveur-en-dehors-de-la-mappe, Quebec"),
                   proseLine(72, 658, "CANADA") }
            << QList<int> { 4 };
        // Entries that start with their term after a short line are
        // paragraphs of their own however close they stand.
        QTest::newRow("a list of terms")
            << QList<TextBlock> { proseLine(72, 700, "array: specify the array that holds the rules"),
                   proseLine(72, 688, "definitions: return the pointer to the structure made by"),
                   proseLine(72, 676, "ARRAY"), proseLine(72, 664, "error: return the error text."),
                   proseLine(72, 652, "Creates the structures needed to manage the rules of") }
            << QList<int> { 1, 2, 2 };
        QTest::newRow("items lettered in capitals")
            << QList<TextBlock> { proseLine(72, 700, "M. Delete any section Entitled Endorsements. Such a section"),
                   proseLine(72, 688, "may not be included in the Modified Version."),
                   proseLine(72, 676, "N. Do not retitle any existing section to be Entitled so"),
                   proseLine(72, 664, "Endorsements or to conflict in title with any section.") }
            << QList<int> { 2, 2 };
        // A size switched in the middle of a line goes on in the paragraph.
        QTest::newRow("size switched inside a line")
            << QList<TextBlock> { sizedLine(72, 700, a, { 10 }), sizedLine(72, 688, b, { 10 }),
                   sizedLine(72, 676, "should be readily |available on any system, are sed, awk and make",
                       { 10, 12 }),
                   sizedLine(72, 662, "utilities are not provided as standard on the system", { 12 }) }
            << QList<int> { 4 };
        // The second line is larger and indented by 11, yet it continues the note; the number "5."
        // at the left edge then starts the next one.
        QTest::newRow("a footnote going on under its text in another size")
            << QList<TextBlock> { sizedLine(72, 700, "4. A free but comprehensive emulation for", { 8 }),
                   sizedLine(83, 689, "Windows platforms; see the site for more", { 10 }),
                   sizedLine(72, 676, "5. Another free suite of common tools", { 8 }) }
            << QList<int> { 2, 1 };
        QTest::newRow("a heading in a larger size stays apart")
            << QList<TextBlock> { sizedLine(72, 700, "Introduction to the tools we use", { 14 }),
                   sizedLine(72, 684, a, { 10 }), sizedLine(72, 672, b, { 10 }) }
            << QList<int> { 1, 2 };
        // Marks raised above one line and hanging below the next make their
        // boxes overlap; the baselines are still a line apart.
        TextBlock raised = proseLine(72, 700, a);
        // The stretched boxes cover 696 to 711 and 684 to 699, an overlap of 3, twice what the
        // pair test allows for 10 pt lines. The words keep their places, so the baselines at 700
        // and 688 still show an ordinary step of 12.
        raised.lines[0].rect.setTop(700 - 4);
        raised.lines[0].rect.setBottom(700 + 11);
        TextBlock lowered = proseLine(72, 688, b);
        lowered.lines[0].rect.setTop(688 - 4);
        lowered.lines[0].rect.setBottom(688 + 11);
        // The block's boxes must follow the line's, since the block was built with the box as it
        // was before stretching.
        for (TextBlock *t : { &raised, &lowered })
            t->rect = t->originalRect = t->lines[0].rect.normalized();
        for (TextBlock *t : { &raised, &lowered })
            t->lines[0].rect = t->lines[0].rect.normalized();
        QTest::newRow("marks above and below the lines")
            << QList<TextBlock> { raised, lowered } << QList<int> { 2 };
    }

    void readerParagraphs()
    {
        QFETCH(QList<TextBlock>, lines);
        QFETCH(QList<int>, paragraphs);
        const std::vector<TextBlock> out
            = editableParagraphs(std::vector<TextBlock>(lines.begin(), lines.end()));
        QList<int> counts;
        for (const TextBlock &b : out)
            counts << int(b.lines.size());
        QCOMPARE(counts, paragraphs);
        // A joined paragraph must also give one text line for each of its lines, so the merged
        // text and the line list agree.
        for (const TextBlock &b : out)
            QCOMPARE(currentBlockLines(b).size(), qsizetype(b.lines.size()));
    }

    // A line standing alone on the left edge of other text is read as set
    // left, whatever its place on the page; one that shares no edge is left
    // to the layout to judge.
    void singleLinesOnAShareEdgeAreLeft()
    {
        const QString a = "running text that fills its line up to the right edge";
        // The first two lines form a paragraph with its left edge at 250. "Sincerely," lies 48
        // below and stays separate but shares that edge; the last line starts at 280, so its
        // alignment remains 0, meaning undecided.
        const auto out = editableParagraphs({ proseLine(250, 700, a), proseLine(250, 688, a),
            proseLine(250, 640, "Sincerely,"), proseLine(280, 600, "A centred line") });
        QCOMPARE(out.size(), size_t(3));
        QCOMPARE(out[1].text, QStringLiteral("Sincerely,"));
        QCOMPARE(out[1].alignment, int(Qt::AlignLeft));
        QCOMPARE(out[2].alignment, 0);
    }

    void specialBlocksStayApart_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("image") << 0;
        QTest::newRow("table") << 1;
        QTest::newRow("rich edited") << 2;
        QTest::newRow("no lines") << 3;
    }
    void specialBlocksStayApart()
    {
        QFETCH(int, kind);
        // By position, text and font this block would fit as the middle line of a paragraph, so
        // only the property set below keeps it out.
        TextBlock special = lineBlock(QRectF(100, 86, 200, 10), "Second line of text");
        switch (kind) {
        case 0: special.isImage = true; break;
        case 1: special.isTable = true; break;
        case 2: special.richEdited = true; break;
        // Clears the line list but leaves the block's text, which must still come out unchanged.
        default: special.lines.clear(); break;
        }
        const TextBlock above = lineBlock(kUpper, "First line of text");
        const TextBlock below = lineBlock(QRectF(100, 72, 200, 10), "Third line of text");
        // Neither given to nor taking lines from its neighbours.
        const auto out = editableParagraphs({below, special, above});
        // The outer two lines do not join across the special block either: the gap between them is
        // 100 - 82 = 18, beyond the 14.5 allowed.
        QCOMPARE(out.size(), size_t(3));
        QCOMPARE(out[0].text, QString("First line of text"));
        QCOMPARE(out[1].text, QString("Second line of text"));
        QCOMPARE(out[1].lines.size(), kind == 3 ? size_t(0) : size_t(1));
        QCOMPARE(out[2].text, QString("Third line of text"));
    }

    void columnsGrowApart()
    {
        std::vector<TextBlock> in;
        // The columns are fed in turn, left then right on each row, so a line's predecessor in the
        // input is never in its own column. Lines have to be matched by position: the columns
        // cover x from 50 to 250 and from 320 to 520.
        for (int i = 0; i < 4; ++i) {
            in.push_back(lineBlock(QRectF(50, 700 - 14 * i, 200, 10), QString("left column line %1").arg(i)));
            in.push_back(lineBlock(QRectF(320, 700 - 14 * i, 200, 10), QString("right column line %1").arg(i)));
        }
        const auto out = editableParagraphs(in);
        QCOMPARE(out.size(), size_t(2));
        QCOMPARE(out[0].lines.size(), size_t(4));
        QVERIFY(out[0].text.startsWith("left column line 0\nleft column line 1"));
        QVERIFY(out[1].text.endsWith("right column line 3"));
    }

    void readingOrder()
    {
        // Page first, then higher, then further left; equal keys keep input order.
        TextBlock p1 = lineBlock(QRectF(10, 800, 50, 10), "page two top", "Arial", 10, 1);
        TextBlock low = lineBlock(QRectF(10, 100, 50, 10), "low");
        TextBlock right = lineBlock(QRectF(300, 500, 50, 10), "right");
        TextBlock left = lineBlock(QRectF(10, 500, 50, 10), "left");
        TextBlock twin = lineBlock(QRectF(10, 500, 50, 10), "twin");
        // The block on page 1 is given first and has the largest y, yet must come last, because
        // the page outranks the height. "left" and "twin" have the same box, so only their input
        // order decides between them.
        const auto out = editableParagraphs({p1, low, right, left, twin});
        QStringList texts;
        for (const TextBlock &b : out)
            texts << b.text;
        QCOMPARE(texts, QStringList({"left", "twin", "right", "low", "page two top"}));
    }

    void linesAndPlainText()
    {
        const auto out = editableParagraphs({lineBlock(kUpper, "First line of text"),
                                             lineBlock(QRectF(100, 86, 200, 10), "Second line of text")});
        QCOMPARE(out.size(), size_t(1));
        TextBlock b = out[0];
        QCOMPARE(currentBlockLines(b), QStringList({"First line of text", "Second line of text"}));
        QVERIFY(!blockPlainTextChanged(b));

        // The text still holds a line feed where a space is now expected, so it counts as changed
        // until it is rewritten below.
        b.softBreaks = true;  // lines now join with a space
        QVERIFY(blockPlainTextChanged(b));
        b.text = "First line of text Second line of text";
        QVERIFY(!blockPlainTextChanged(b));
        // The text has no line feed any more, so the two lines can only come from the block's
        // stored lines, which are used while the text still matches them.
        QCOMPARE(currentBlockLines(b).size(), 2);

        b.text = "Retyped\n\nby the user";
        QVERIFY(blockPlainTextChanged(b));
        // Once the text differs, it is split at its own line feeds and the stored lines are
        // ignored; the empty line in the middle is kept.
        QCOMPARE(currentBlockLines(b), QStringList({"Retyped", "", "by the user"}));

        TextBlock bare;
        bare.text = "no lines\nat all";
        // With no stored lines there is nothing to differ from, so the block counts as unchanged
        // and its lines are taken from the text.
        QVERIFY(!blockPlainTextChanged(bare));
        QCOMPARE(currentBlockLines(bare), QStringList({"no lines", "at all"}));
    }
};

// Runs under a QCoreApplication, so no display is needed, and tests added here cannot rely on a
// GUI application object.
QTEST_GUILESS_MAIN(TestBlockText)
#include "tst_blocktext.moc"
