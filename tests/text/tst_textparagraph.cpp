// Paragraph layout: alignment, breaks, line pitch, size calibration, fitting,
// spans, scan faces and the drawing offsets of a prepared block.

#include "tests/text/scanfonttestutil.h"
#include "text/blocktext.h"
#include "text/scanfont.h"
#include "text/textparagraph.h"

#include <QAbstractTextDocumentLayout>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPaintDevice>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextLayout>
#include <QtTest>

#include <cmath>
#include <limits>

// Lets QTest columns and QFETCH carry the alignment as a QVariant. The macro has to stand at
// global scope, outside the unnamed namespace below.
Q_DECLARE_METATYPE(Qt::Alignment)

namespace {

const QString kSerif = QStringLiteral("Liberation Serif");
const QString kSans = QStringLiteral("Liberation Sans");

// One line of a page in points with y up, so the y of the rectangle is its lower edge and lines
// further down have smaller values.
struct LineSpec {
    QRectF rect;
    QString text;
};

// A span with the PDF's font facts left unknown.
TextBlock::Line::Span span(const QString &text, float size, const QString &family,
                           const QColor &color, bool bold, bool italic, bool superscript,
                           bool subscript)
{
    TextBlock::Line::Span s;
    s.text = text;
    s.fontSize = size;
    s.fontFamily = family;
    s.color = color;
    s.bold = bold;
    s.italic = italic;
    s.superscript = superscript;
    s.subscript = subscript;
    return s;
}

// Builds a block without word boxes from bare rectangles. The flag fitToBox also makes the lines
// invisible, which is how these tests stand for recognised text lying over a scan.
TextBlock makeBlock(const QList<LineSpec> &specs, const QString &family = kSerif, float size = 10,
    bool fitToBox = false)
{
    TextBlock b;
    b.fontFamily = family;
    b.fontSize = size;
    b.fitToBox = fitToBox;
    QStringList texts;
    for (const LineSpec &s : specs) {
        TextBlock::Line line;
        line.text = s.text;
        line.rect = s.rect;
        line.fontFamily = family;
        line.fontSize = size;
        line.invisible = fitToBox;
        b.lines.push_back(line);
        b.rect = b.rect.isNull() ? s.rect : b.rect.united(s.rect);
        texts << s.text;
    }
    // The text has to equal the joined lines. Otherwise prepare takes the block as retyped and
    // leaves it alone, as leftAlone shows.
    b.text = texts.join(QLatin1Char('\n'));
    b.originalRect = b.rect;
    return b;
}

// Lines at a pitch of 14 points from the top down, all `width` wide.
TextBlock paragraphBlock(const QStringList &texts, double width = 400, double pitch = 14)
{
    QList<LineSpec> specs;
    for (int i = 0; i < texts.size(); ++i)
        specs.append({ QRectF(72, 700 - i * pitch, width, 10), texts[i] });
    return makeBlock(specs);
}

// Keeps family names as they are, so a test sees the families it put in. Only familyMapping passes
// a map of its own.
const TextParagraph::FamilyMap identity = [](const QString &f) { return f; };

// A line as the page gives it, measured in the family at the size: its box
// and its words' boxes, left edge at x, baseline at `base`.
TextBlock::Line readLine(
    const QString &text, const QString &family, double size, double x, double base)
{
    QFont font;
    font.setFamilies({ family });
    // Measured at 16 times the size and divided by 16 afterwards, which makes rounding in the font
    // engine 16 times smaller in the result. Together with pointDevice, where a pixel is a point,
    // the widths come out in page points.
    font.setPointSizeF(16 * size);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font, TextParagraph::pointDevice());
    TextBlock::Line line;
    line.text = text;
    line.fontFamily = family;
    line.fontSize = float(size);
    line.fitToBox = false;
    const double ascent = metrics.ascent() / 16, descent = metrics.descent() / 16;
    qsizetype at = 0;
    for (const QString &w : text.split(QLatin1Char(' '))) {
        if (!w.isEmpty()) {
            // The left edge is the advance of all the text before the word, not a sum of word
            // widths, so spaces and any kerning are counted as they are in the whole line.
            const double left = x + metrics.horizontalAdvance(text.left(at)) / 16;
            TextBlock::Line::Word word;
            word.text = w;
            word.rect
                = QRectF(left, base - descent, metrics.horizontalAdvance(w) / 16, ascent + descent);
            line.words.push_back(word);
        }
        // One more for the space that split removed. Empty parts come from repeated spaces and
        // give no word but must still move the position: in "    for" four of them bring it to 4,
        // where the word starts.
        at += w.size() + 1;
    }
    line.rect = QRectF(x, base - descent, metrics.horizontalAdvance(text) / 16, ascent + descent);
    return line;
}

TextBlock blockOf(std::vector<TextBlock::Line> lines, const QString &family, double size)
{
    TextBlock b;
    b.fontFamily = family;
    b.fontSize = float(size);
    QStringList texts;
    for (const TextBlock::Line &line : lines) {
        b.rect = b.rect.isNull() ? line.rect : b.rect.united(line.rect);
        texts << line.text;
    }
    // The editing margin the native text layer gives every block.
    b.rect.adjust(-0.75, 0, 0.75, 0);
    // The lines may be moved only now, after the loop has read their rectangles and texts.
    b.lines = std::move(lines);
    b.text = texts.join(QLatin1Char('\n'));
    // Copied after the margin has been added, so the two rectangles agree and the block does not
    // look moved or resized.
    b.originalRect = b.rect;
    return b;
}

// Lines one under another at a pitch of 1.2 em, each from x.
TextBlock readLines(
    const QStringList &texts, const QString &family, double x = 72, double size = 10)
{
    std::vector<TextBlock::Line> lines;
    for (int i = 0; i < texts.size(); ++i)
        lines.push_back(readLine(texts[i], family, size, x, 700 - i * 1.2 * size));
    return blockOf(std::move(lines), family, size);
}

// Words wrapped into lines no wider than `width`, as a page sets ragged text.
TextBlock readParagraph(const QString &text, double width, double size = 10)
{
    QFont font;
    font.setFamilies({ kSerif });
    font.setPointSizeF(16 * size);
    font.setHintingPreference(QFont::PreferNoHinting);
    const QFontMetricsF metrics(font, TextParagraph::pointDevice());
    QStringList lines;
    QString current;
    for (const QString &w : text.split(QLatin1Char(' '))) {
        const QString tried = current.isEmpty() ? w : current + QLatin1Char(' ') + w;
        // Greedy wrapping: a word goes to a new line when adding it would pass the width. The
        // first word of a line is taken whatever its width, so a word that is too long stands
        // alone and no empty line is made.
        if (!current.isEmpty() && metrics.horizontalAdvance(tried) / 16 > width) {
            lines << current;
            current = w;
        } else {
            current = tried;
        }
    }
    // The loop stores a line only when the next one begins, so the last one is added here.
    lines << current;
    return readLines(lines, kSerif, 72, size);
}

// The natural tight width (points) of a text in a family at a size, as the
// calibration measures it.
double tightWidth(const QString &family, double size, const QString &text)
{
    QFont f;
    f.setFamilies({ family });
    f.setPointSizeF(16 * size);
    f.setHintingPreference(QFont::PreferNoHinting);
    // The tight box covers just the ink, without the space fonts leave before the first and after
    // the last letter. An advance width would differ slightly and spoil the exact ratios in the
    // calibration tests.
    return QFontMetricsF(f, TextParagraph::pointDevice()).tightBoundingRect(text).width() / 16;
}

QList<QTextCharFormat> fragmentFormats(const QString &html)
{
    QTextDocument doc;
    doc.setHtml(html);
    QList<QTextCharFormat> formats;
    // Qt merges neighbouring text of equal format into one fragment, so the length of the list
    // tells how many styles really differ and not how many spans went in.
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        for (auto it = b.begin(); !it.atEnd(); ++it)
            formats.append(it.fragment().charFormat());
    return formats;
}

double firstFontSize(const QString &html)
{
    const QList<QTextCharFormat> f = fragmentFormats(html);
    return f.isEmpty() ? 0 : f.first().font().pointSizeF();
}

QString repeatTo(const QString &word, int length)
{
    QString s;
    // The word must not be empty, or the loop would never end. The last repeat is cut off: "abcd "
    // at length 64 gives twelve full copies and then "abcd".
    while (s.size() < length)
        s += word;
    return s.left(length);
}

} // namespace

// Most tests follow one path: build a block, let prepare fill in its html, softBreaks, paragraph
// flag and offsets, then read the html back through a QTextDocument or measure the layout with
// lineBoxes. The functions alignment, calibratedSizes, scale and inkBounds are also tested
// directly. Since prepare skips a block that already has html, a test that needs a second run
// starts from a fresh block or from a copy taken before the first.
class TestTextParagraph : public QObject
{
    Q_OBJECT

private slots:
    void pointDeviceMetrics()
    {
        QPaintDevice *d = TextParagraph::pointDevice();
        // Every call must give the same device, so callers may keep the pointer and need not
        // delete it.
        QVERIFY(d == TextParagraph::pointDevice());
        // The device has no paint engine because it serves only for measuring; nothing can be
        // painted on it.
        QCOMPARE(d->paintEngine(), nullptr);
        QCOMPARE(d->width(), 1);
        QCOMPARE(d->height(), 1);
        QCOMPARE(d->depth(), 32);
        QCOMPARE(d->logicalDpiX(), 72);
        QCOMPARE(d->logicalDpiY(), 72);
        QCOMPARE(d->physicalDpiX(), 72);
        QCOMPARE(d->physicalDpiY(), 72);
        QCOMPARE(d->devicePixelRatio(), 1.0);
        QCOMPARE(d->widthMM(), 0);
        QCOMPARE(d->colorCount(), 0);
        // One pixel of the device is one point: a 10-point font is 10 high in em.
        QFont f(kSerif);
        f.setPointSizeF(10);
        // If the family is not installed, Qt quietly takes another one and the widths in later
        // tests mean nothing. This makes such a setup fail with a clear reason.
        QCOMPARE(QFontInfo(f).family(), kSerif);
        // The expected height is 10 x 2268 / 2048, about 11.07 points. At the usual 96 dpi of a
        // screen it would be a third larger.
        QVERIFY(qAbs(QFontMetricsF(f, d).height() - 10 * (1825.0 + 443) / 2048) < 0.05);
    }

    void alignment_data()
    {
        QTest::addColumn<QList<QRectF>>("lines");
        QTest::addColumn<Qt::Alignment>("expected");
        // Page 600 wide: its centre is at 300.
        QTest::newRow("one line centred, half the page")
            << QList<QRectF> { { 150, 500, 300, 12 } } << Qt::Alignment(Qt::AlignHCenter);
        // At half the page width a single line can still count as centred; this one is centred
        // too, but 330 of 600 is too wide to tell it from ordinary text.
        QTest::newRow("one line at 55 % of the page")
            << QList<QRectF> { { 135, 500, 330, 12 } } << Qt::Alignment(Qt::AlignLeft);
        // The centre is 217 + 100 = 317. The line is only 5 high, so 2.5 heights would allow just
        // 12.5 points; a lower bound between 17 and 18 that does not depend on the height must
        // apply here.
        QTest::newRow("one line 17 pt off centre")
            << QList<QRectF> { { 217, 500, 200, 5 } } << Qt::Alignment(Qt::AlignHCenter);
        QTest::newRow("one line 18 pt off centre")
            << QList<QRectF> { { 218, 500, 200, 5 } } << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("one tall line 24 pt off centre (2.5 x 10)")
            << QList<QRectF> { { 224, 500, 200, 10 } } << Qt::Alignment(Qt::AlignHCenter);
        // The centre is 325, exactly 2.5 heights off, and no longer counts: the limit itself is
        // excluded.
        QTest::newRow("one tall line 25 pt off centre")
            << QList<QRectF> { { 225, 500, 200, 10 } } << Qt::Alignment(Qt::AlignLeft);
        // All three centres are at 300 while both edges vary. With several lines, the first being
        // 400 wide, the half-page limit for a single line does not apply.
        QTest::newRow("lines sharing a centre")
            << QList<QRectF> { { 100, 500, 400, 10 }, { 200, 486, 200, 10 }, { 150, 472, 300, 10 } }
            << Qt::Alignment(Qt::AlignHCenter);
        QTest::newRow("lines sharing a right edge") << QList<QRectF> { { 100, 500, 400, 10 },
            { 300, 486, 200, 10 } } << Qt::Alignment(Qt::AlignRight);
        QTest::newRow("two full lines are never justified")
            << QList<QRectF> { { 100, 500, 400, 10 }, { 100, 486, 400, 10 } }
            << Qt::Alignment(Qt::AlignLeft);
        // The last line of a justified paragraph may be short, so its 80 points do not count
        // against it. The second line misses the edge by one point, which is still flush.
        QTest::newRow("three lines, the first two full") << QList<QRectF> { { 100, 500, 400, 10 },
            { 100, 486, 399, 10 }, { 100, 472, 80, 10 } } << Qt::Alignment(Qt::AlignJustify);
        // Wide lines that stop short of one edge are ragged, not justified.
        QTest::newRow("three lines, one of the first two short of the edge")
            << QList<QRectF> { { 100, 500, 400, 10 }, { 100, 486, 200, 10 }, { 100, 472, 80, 10 } }
            << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("ragged wide lines") << QList<QRectF> { { 100, 500, 400, 10 },
            { 100, 486, 380, 10 }, { 100, 472, 395, 10 }, { 100, 458, 372, 10 },
            { 100, 444, 120, 10 } } << Qt::Alignment(Qt::AlignLeft);
        // The fourth line misses the edge by 15 points, but six of the seven that count are flush,
        // and that is enough. In the short paragraphs above one miss in two already rules
        // justification out.
        QTest::newRow("seven flush lines, one off the edge")
            << QList<QRectF> { { 100, 500, 400, 10 }, { 100, 486, 399, 10 }, { 100, 472, 400, 10 },
                   { 100, 458, 385, 10 }, { 100, 444, 400, 10 }, { 100, 430, 399.5, 10 },
                   { 100, 416, 400, 10 }, { 100, 402, 120, 10 } }
            << Qt::Alignment(Qt::AlignJustify);
        QTest::newRow("four lines, one of the first three full")
            << QList<QRectF> { { 100, 500, 400, 10 }, { 100, 486, 200, 10 }, { 100, 472, 300, 10 },
                   { 100, 458, 80, 10 } }
            << Qt::Alignment(Qt::AlignLeft);
        // Two lines of 340 beside one of 400. If 85 % were enough to be full, this ragged
        // paragraph would be stretched to both edges.
        QTest::newRow("at 85 % a line is not full") << QList<QRectF> { { 100, 500, 400, 10 },
            { 100, 486, 340, 10 }, { 100, 472, 340, 10 }, { 100, 458, 80, 10 } }
                                                    << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("no lines") << QList<QRectF> {} << Qt::Alignment(Qt::AlignLeft);
    }

    void alignment()
    {
        QFETCH(QList<QRectF>, lines);
        QFETCH(Qt::Alignment, expected);
        QList<LineSpec> specs;
        for (const QRectF &r : lines)
            specs.append({ r, QStringLiteral("text of the line") });
        TextBlock b = makeBlock(specs);
        // Without lines makeBlock leaves the rectangle null, so the block gets an area here as a
        // real one would have.
        if (lines.isEmpty())
            b.rect = QRectF(100, 500, 300, 12);
        QCOMPARE(TextParagraph::alignment(b, 600), expected);
    }

    void breaks_data()
    {
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<bool>("soft");
        const QString l64 = repeatTo(QStringLiteral("word "), 64) + QStringLiteral("x");
        QTest::newRow("average 64 keeps hard breaks")
            << QStringList { repeatTo("abcd ", 64), repeatTo("efgh ", 64) } << false;
        QTest::newRow("average 65 gives soft breaks")
            << QStringList { repeatTo("abcd ", 65), repeatTo("efgh ", 65) } << true;
        // (64 + 65) / 2 is 64 in whole-number division, and the average has to be above 64, so a
        // fraction does not tip the balance.
        QTest::newRow("64 and 65 average 64 in whole numbers")
            << QStringList { repeatTo("abcd ", 64), repeatTo("efgh ", 65) } << false;
        QTest::newRow("a single long line") << QStringList { repeatTo("abcd ", 90) } << false;
        // An item mark at the start of either line keeps the breaks, however long the lines are,
        // because joining list items would run them together. Leading spaces before the mark are
        // allowed, as the next row shows.
        QTest::newRow("numbered item")
            << QStringList { repeatTo("abcd ", 80), "12. " + repeatTo("efgh ", 80) } << false;
        QTest::newRow("parenthesised number")
            << QStringList { "  3) " + repeatTo("abcd ", 80), repeatTo("efgh ", 80) } << false;
        QTest::newRow("hyphen item")
            << QStringList { repeatTo("abcd ", 80), "- " + repeatTo("efgh ", 80) } << false;
        QTest::newRow("bullet item") << QStringList {
            QString::fromUtf8("\u2022\t") + repeatTo("abcd ", 80), repeatTo("efgh ", 80)
        } << false;
        // The digits and the dot are followed by another digit and not by a space, so this is a
        // decimal number at the start of a line and the text may still flow.
        QTest::newRow("a number that is no item")
            << QStringList { "1.5 " + repeatTo("abcd ", 80), repeatTo("efgh ", 80) } << true;
        // A word broken at the line end with a soft hyphen reads whole again.
        QTest::newRow("soft hyphen at a line end")
            << QStringList { repeatTo("abcd ", 80) + QStringLiteral("argu\u00AD"),
                   QStringLiteral("ment ") + repeatTo("efgh ", 80) }
            << true;
    }

    void breaks()
    {
        QFETCH(QStringList, lines);
        QFETCH(bool, soft);
        // These lines carry no word boxes, so the decision rests on the number of characters and
        // on item marks. Lines with words are covered by breaksFromTheReadLines.
        TextBlock b = paragraphBlock(lines, 2000);
        TextParagraph::prepare(b, 3000, identity);
        QVERIFY(b.paragraph);
        QCOMPARE(b.softBreaks, soft);
        QString joined = lines.join(soft ? QStringLiteral(" ") : QStringLiteral("\n"));
        // A space after a soft hyphen would split the word for good, so joining leaves it out:
        // "argu", the soft hyphen and "ment" become one word.
        joined.replace(QStringLiteral("\u00AD "), QStringLiteral("\u00AD"));
        QCOMPARE(b.text, joined);
        // Joining rewrites the text of the block, yet that must not look like an edit by the user.
        QVERIFY(!blockPlainTextChanged(b));
        QTextDocument doc;
        doc.setHtml(b.html);
        // Flowing text is one paragraph in the document, while hard breaks make each line a
        // paragraph of its own.
        QCOMPARE(doc.blockCount(), soft ? 1 : int(lines.size()));
    }

    void linePitch_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<double>("pitch");
        QTest::newRow("serif 14") << kSerif << 14.0;
        QTest::newRow("sans 12.5") << kSans << 12.5;
        QTest::newRow("dejavu 16") << QStringLiteral("DejaVu Sans") << 16.0;
        QTest::newRow("carlito 13") << QStringLiteral("Carlito") << 13.0;
    }

    // The laid-out lines keep the page's pitch, whatever the font's leading.
    void linePitch()
    {
        QFETCH(QString, family);
        QFETCH(double, pitch);
        QList<LineSpec> specs;
        for (int i = 0; i < 4; ++i)
            specs.append(
                { QRectF(72, 700 - i * pitch, 300, 10), QStringLiteral("line %1").arg(i) });
        TextBlock b = makeBlock(specs, family);
        TextParagraph::prepare(b, 600, identity);
        const std::vector<QRectF> boxes = TextParagraph::lineBoxes(b);
        QCOMPARE(int(boxes.size()), 4);
        // Page y grows upwards, so a line's box lies below the one before it and the difference is
        // previous minus next. The tolerance covers rounding inside the text layout.
        for (size_t i = 1; i < boxes.size(); ++i)
            QVERIFY2(qAbs(boxes[i - 1].y() - boxes[i].y() - pitch) < 0.07,
                qPrintable(QStringLiteral("pitch %1").arg(boxes[i - 1].y() - boxes[i].y())));
    }

    // Lines read from a page with their words: a narrow paragraph the page
    // wrapped flows again when edited; lines broken early (an address) or a
    // listing keep their breaks; a listing is never centred.
    void breaksFromTheReadLines()
    {
        // About a hundred characters over three or more lines is far below the average of 65 that
        // breaks() needs, so here the widths of the words must tell that the page wrapped the
        // text.
        const TextBlock wrapped = readParagraph(
            QStringLiteral("Edited text keeps the look of the page it was read from while "
                           "the words that were typed find their place"),
            180);
        QVERIFY(wrapped.lines.size() >= 3);
        // Prepared as a copy, so that the alignment below is judged on the block as it was read.
        TextBlock soft = wrapped;
        TextParagraph::prepare(soft, 600, identity);
        QVERIFY(soft.softBreaks);
        QCOMPARE(TextParagraph::alignment(wrapped, 600), Qt::AlignLeft);

        // "Virginia," would have fitted behind "Redmond", since the first line is wider than the
        // two together. A break that leaves such room was set on purpose and has to stay.
        TextBlock address = readLines(
            { QStringLiteral("Minidoux Corporation"), QStringLiteral("5000 Pannes Drive"),
                QStringLiteral("Redmond"), QStringLiteral("Virginia, USA") },
            kSerif);
        TextParagraph::prepare(address, 600, identity);
        QVERIFY(!address.softBreaks);

        // A listing in the middle of the page, two lines longer than 64
        // characters on average: hard breaks, set left.
        TextBlock code = readLines({ QStringLiteral("    for (int i = 0; i < count; ++i) "
                                                    "total += values[i] * weights[i] + bias;"),
                                       QStringLiteral("    return total / std::max(count, 1) "
                                                      "+ correction * scale - offset;") },
            QStringLiteral("Liberation Mono"), 230);
        QCOMPARE(TextParagraph::alignment(code, 600), Qt::AlignLeft);
        TextParagraph::prepare(code, 600, identity);
        QVERIFY(!code.softBreaks);
        // This short line lies near the middle of the page, much like the serif line below that
        // does count as centred. The fixed-pitch family makes the difference.
        TextBlock one
            = readLines({ QStringLiteral("return 0;") }, QStringLiteral("Courier New"), 280);
        QCOMPARE(TextParagraph::alignment(one, 600), Qt::AlignLeft);
        // An alignment read from the page around the block wins.
        TextBlock centred = readLines({ QStringLiteral("A short line") }, kSerif, 280);
        QCOMPARE(TextParagraph::alignment(centred, 600), Qt::AlignHCenter);
        // The same block that was just found to be centred turns left once the field is set, so
        // the value is used before any guess from the geometry.
        centred.alignment = Qt::AlignLeft;
        QCOMPARE(TextParagraph::alignment(centred, 600), Qt::AlignLeft);
    }

    // Two letters typed at the end of a ragged paragraph's first line, where
    // they fit: the line stays where it was, the paragraph stays ragged and
    // gains no line.
    void typingIntoARaggedParagraph()
    {
        // The very long word does not fit behind "Edit me now:" within 160 points, so the first
        // line ends early and has room for more letters.
        TextBlock b = readParagraph(
            QStringLiteral("Edit me now: extraordinarily-careful-typesetting keeps every "
                           "line of this paragraph where it was set and the words of a ragged "
                           "edge stay put"),
            160);
        QVERIFY(b.lines.size() >= 3);
        // Guards the sample itself: with less than 12 points free, the two typed letters could
        // rightly push a word down and the test would prove nothing.
        QVERIFY2(b.lines[0].rect.width() + 12 < b.rect.width(), "the first line has room");
        TextParagraph::prepare(b, 600, identity);
        QVERIFY(b.softBreaks);
        const std::vector<QRectF> before = TextParagraph::lineBoxes(b);
        QCOMPARE(before.size(), b.lines.size());

        QTextDocument doc;
        TextParagraph::configure(doc);
        doc.setHtml(b.html);
        QTextCursor cursor(&doc);
        // In flowing text the lines lie in one paragraph, so the length of the first line is the
        // position right before the space that joins it to the second.
        cursor.setPosition(int(b.lines[0].text.size()));
        cursor.insertText(QStringLiteral("xy"));
        // The copy keeps the lines and the rectangle read from the page; only html and text
        // change, as after an edit. The boxes measured next therefore show what the new html does
        // in the old place.
        TextBlock edited = b;
        edited.html = doc.toHtml();
        edited.text = doc.toPlainText();
        const std::vector<QRectF> after = TextParagraph::lineBoxes(edited);
        QCOMPARE(after.size(), before.size());
        QVERIFY(std::abs(after[0].left() - before[0].left()) < 0.5);
        QVERIFY(std::abs(after[0].top() - before[0].top()) < 0.5);
        // The typed letters must really widen the first line. All other lines are checked by their
        // top and left only, since these would move if the text had wrapped anew.
        QVERIFY(after[0].width() > before[0].width());
        for (size_t i = 1; i < after.size(); ++i) {
            QVERIFY(std::abs(after[i].top() - before[i].top()) < 0.5);
            QVERIFY(std::abs(after[i].left() - before[i].left()) < 0.5);
        }
        QTextDocument check;
        check.setHtml(edited.html);
        QCOMPARE(check.begin().blockFormat().alignment(), Qt::AlignLeft);
    }

    void pitchIgnoresTinyGaps()
    {
        // Lines 1 point or less apart sit on one another: no pitch at all.
        TextBlock b = makeBlock({ { QRectF(72, 700, 300, 10), "first" },
            { QRectF(72, 699, 300, 10), "second" }, { QRectF(72, 698.5, 300, 10), "third" } });
        TextParagraph::prepare(b, 600, identity);
        QTextDocument doc;
        doc.setHtml(b.html);
        // With gaps of 1 and 0.5 points there is no usable pitch, and a fixed line height made
        // from them would stack the lines on top of each other. The font's own height is used.
        for (QTextBlock t = doc.begin(); t.isValid(); t = t.next())
            QCOMPARE(t.blockFormat().lineHeightType(), int(QTextBlockFormat::SingleHeight));

        // The median of the real gaps wins over an outlier.
        TextBlock c
            = makeBlock({ { QRectF(72, 700, 300, 10), "a" }, { QRectF(72, 686, 300, 10), "b" },
                { QRectF(72, 672, 300, 10), "c" }, { QRectF(72, 640, 300, 10), "d" } });
        // The gaps are 14, 14 and 32. The median is 14, while a mean would give 20. One pitch
        // serves the whole block, so the last two lines also end up 14 apart.
        TextParagraph::prepare(c, 600, identity);
        const std::vector<QRectF> boxes = TextParagraph::lineBoxes(c);
        QCOMPARE(int(boxes.size()), 4);
        QVERIFY(qAbs(boxes[0].y() - boxes[1].y() - 14) < 0.07);
        QVERIFY(qAbs(boxes[2].y() - boxes[3].y() - 14) < 0.07);
    }

    void calibratedSizes_data()
    {
        QTest::addColumn<double>("ratio");
        QTest::addColumn<bool>("fitToBox");
        QTest::addColumn<int>("alignment");
        QTest::addColumn<bool>("withSpans");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expectedRatio");
        const QString t = QStringLiteral("Measured line of text");
        const int left = Qt::AlignLeft;
        // The ratio is the width on the page divided by the natural width at the stated size.
        // Between 0.9 and 1.1 the size is corrected by it; outside, the difference is taken to
        // have another cause and the size stays.
        QTest::newRow("0.89 keeps the size") << 0.89 << true << left << false << t << 1.0;
        // A hair inside the limit, as is 1.0999 below, because rounding in the measured width
        // could put an exact 0.9 on either side.
        QTest::newRow("0.9 is accepted") << 0.9001 << true << left << false << t << 0.9001;
        QTest::newRow("1.1 is accepted") << 1.0999 << true << left << false << t << 1.0999;
        QTest::newRow("1.11 keeps the size") << 1.11 << true << left << false << t << 1.0;
        QTest::newRow("visible text keeps its size") << 0.95 << false << left << false << t << 1.0;
        // A justified line has been stretched to the column, so its width says nothing about the
        // font size.
        QTest::newRow("justified keeps its size")
            << 0.95 << true << int(Qt::AlignJustify) << false << t << 1.0;
        QTest::newRow("centred is calibrated")
            << 0.95 << true << int(Qt::AlignHCenter) << false << t << 0.95;
        QTest::newRow("spans keep their size") << 0.95 << true << left << true << t << 1.0;
        // Only three letters are left without the outer spaces, too few for a reliable width.
        QTest::newRow("three letters keep their size")
            << 0.95 << true << left << false << QStringLiteral(" abc ") << 1.0;
    }

    void calibratedSizes()
    {
        QFETCH(double, ratio);
        QFETCH(bool, fitToBox);
        QFETCH(int, alignment);
        QFETCH(bool, withSpans);
        QFETCH(QString, text);
        QFETCH(double, expectedRatio);
        // The line's box is made from this measured width times the ratio, so the calibrated size
        // must come out as 10 times the ratio: a ratio of 0.95 gives 9.5.
        const double natural = tightWidth(kSans, 10, text);
        TextBlock b
            = makeBlock({ { QRectF(72, 700, natural * ratio, 10), text } }, kSans, 10, fitToBox);
        // The span covers the whole line and sets no size or family, which shows that having spans
        // is enough to turn calibration off.
        if (withSpans)
            b.lines[0].spans.push_back(span(text, 0, {}, Qt::black, false, false, false, false));
        const std::vector<double> sizes
            = TextParagraph::calibratedSizes(b, Qt::Alignment(alignment), identity);
        QCOMPARE(int(sizes.size()), 1);
        QVERIFY2(qAbs(sizes[0] - 10 * expectedRatio) < 1e-3, qPrintable(QString::number(sizes[0])));
    }

    void calibrationSkipsLinesWithoutASize_data()
    {
        QTest::addColumn<double>("size");
        QTest::newRow("zero") << 0.0;
        QTest::newRow("negative") << -4.0;
        QTest::newRow("not a number") << std::nan("");
        QTest::newRow("infinite") << std::numeric_limits<double>::infinity();
    }

    void calibrationSkipsLinesWithoutASize()
    {
        QFETCH(double, size);
        const QString t = QStringLiteral("Measured line of text");
        const double natural = tightWidth(kSans, 10, t);
        // Both lines have the same box and text, and only the second gets an unusable size. The
        // first must still be calibrated, 10 x 0.95 = 9.5, while the second comes back untouched.
        TextBlock b = makeBlock({ { QRectF(72, 700, natural * 0.95, 10), t },
                                    { QRectF(72, 686, natural * 0.95, 10), t } },
            kSans, 10, true);
        b.lines[1].fontSize = float(size);
        const std::vector<double> sizes
            = TextParagraph::calibratedSizes(b, Qt::AlignLeft, identity);
        QCOMPARE(int(sizes.size()), 2);
        QVERIFY2(qAbs(sizes[0] - 9.5) < 0.02, qPrintable(QString::number(sizes[0])));
        // NaN does not equal itself, so that row needs a test of its own. The comparison is made
        // in float because the line stores its size that way.
        QVERIFY(sizes[1] == float(size) || (std::isnan(sizes[1]) && std::isnan(size)));
        // The whole layout takes such a block too.
        TextParagraph::prepare(b, 600, identity);
        QVERIFY(b.paragraph);
    }

    void calibrationSharesTheMedian()
    {
        const QString t = QStringLiteral("Measured line of text");
        const double natural = tightWidth(kSans, 10, t);
        // 10 and 10.5 are within 8 % of each other, 12 is not; Serif is apart.
        TextBlock b = makeBlock({ { QRectF(72, 700, natural * 0.95, 10), t },
                                    { QRectF(72, 686, natural * 1.05 * 1.05, 10), t },
                                    { QRectF(72, 672, natural * 1.2 * 1.02, 10), t },
                                    { QRectF(72, 658, natural * 1.0, 10), t } },
            kSans, 10, true);
        // The second box is 1.05 x 1.05 times the width at size 10. One factor belongs to the
        // larger font and the other is the ratio to be found, so this line alone would be
        // calibrated to 10.5 x 1.05 = 11.025.
        b.lines[1].fontSize = 10.5;
        b.lines[2].fontSize = 12;
        b.lines[3].fontFamily = kSerif;
        const std::vector<double> sizes
            = TextParagraph::calibratedSizes(b, Qt::AlignLeft, identity);
        const double m0 = 9.5, m1 = 10.5 * 1.05;
        // Lines one and two form a group with the values 9.5 and 11.025. For an even count the
        // upper middle value is taken, so both lines get 11.025, and lines of nearly equal size
        // end up the same.
        QVERIFY(qAbs(sizes[0] - std::max(m0, m1)) < 0.02);
        QVERIFY(qAbs(sizes[1] - std::max(m0, m1)) < 0.02);
        // 12 is about 14 % above 10.5, so the third line stays alone and keeps its own result, 12
        // x 1.02 = 12.24.
        QVERIFY(qAbs(sizes[2] - 12 * 1.02) < 0.02);
        // Measured in Serif (its own family): a different natural width.
        const double serifRatio = natural / tightWidth(kSerif, 10, t);
        // The box is as wide as the text in the sans family, so the ratio depends on how the two
        // fonts compare. The expected value follows the same limits of 0.9 and 1.1 and falls back
        // to 10 outside them.
        const double expected = serifRatio >= 0.9 && serifRatio <= 1.1 ? 10 * serifRatio : 10.0;
        QVERIFY(qAbs(sizes[3] - expected) < 0.02);
    }

    void spans()
    {
        TextBlock b = makeBlock({ { QRectF(72, 700, 200, 10), "E = mc2 here" } });
        // Together the three texts give exactly the line's text, which is the condition for using
        // them. Size 0 and an empty family mean that the span takes those of the line.
        b.lines[0].spans = {
            span("E = mc", 0, {}, Qt::black, false, false, false, false),
            span("2", 6, kSans, Qt::red, true, false, true, false),
            span(" here", 0, {}, Qt::blue, false, true, false, true),
        };
        // Taken before prepare runs, because afterwards the block has html and a second call would
        // do nothing.
        TextBlock copy = b;
        TextParagraph::prepare(b, 600, identity);
        QList<QTextCharFormat> f = fragmentFormats(b.html);
        QCOMPARE(f.size(), 3);
        QCOMPARE(f[0].fontFamilies().toStringList().value(0), kSerif);
        QCOMPARE(f[0].fontPointSize(), 10.0);
        QCOMPARE(f[1].fontFamilies().toStringList().value(0), kSans);
        QCOMPARE(f[1].fontPointSize(), 6.0);
        QCOMPARE(f[1].fontWeight(), int(QFont::Bold));
        QCOMPARE(f[1].verticalAlignment(), QTextCharFormat::AlignSuperScript);
        QCOMPARE(f[1].foreground().color(), QColor(Qt::red));
        QVERIFY(f[2].fontItalic());
        QCOMPARE(f[2].verticalAlignment(), QTextCharFormat::AlignSubScript);

        // Spans that do not make up the line: the line's own style throughout.
        copy.lines[0].spans[2].text = " there";
        copy.lines[0].bold = true;
        copy.lines[0].color = Qt::darkGreen;
        // The spans now read "E = mc2 there" and no longer match the line. Using them would change
        // the words, so the line's text and style win and a single fragment is left.
        TextParagraph::prepare(copy, 600, identity);
        f = fragmentFormats(copy.html);
        QCOMPARE(f.size(), 1);
        QCOMPARE(f[0].fontWeight(), int(QFont::Bold));
        QCOMPARE(f[0].foreground().color(), QColor(Qt::darkGreen));
        QCOMPARE(copy.text, QStringLiteral("E = mc2 here"));
    }

    void leftAlone_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("already has html") << 0;
        QTest::newRow("text retyped") << 1;
        QTest::newRow("picture") << 2;
        QTest::newRow("table") << 3;
        QTest::newRow("no lines") << 4;
    }

    void leftAlone()
    {
        QFETCH(int, kind);
        TextBlock b = makeBlock({ { QRectF(72, 700, 200, 10), "first line" },
            { QRectF(72, 686, 200, 10), "second line" } });
        switch (kind) {
        case 0:
            b.html = QStringLiteral("<p>kept</p>");
            break;
        case 1:
            // Building html from the lines would throw away what was typed, so text that differs
            // from them stops prepare.
            b.text = QStringLiteral("typed over");
            break;
        case 2:
            b.isImage = true;
            break;
        case 3:
            b.isTable = true;
            break;
        case 4:
            b.lines.clear();
            break;
        }
        const TextBlock before = b;
        TextParagraph::prepare(b, 600, identity);
        QCOMPARE(b.html, before.html);
        QCOMPARE(b.text, before.text);
        // The flag and the offset show that prepare left before changing anything, not merely that
        // the text came out equal.
        QCOMPARE(b.paragraph, false);
        QCOMPARE(b.offsetX, 0.0);
    }

    void familyMapping()
    {
        TextBlock b = makeBlock(
            { { QRectF(72, 700, 200, 10), "mapped" } }, QStringLiteral("ABCDEF+Times-Bold"));
        b.lines[0].fontFamily.clear(); // the block's family is used
        // Any name other than the block's gives "wrong", so the test also fails if the empty
        // family of the line reaches the map. The subset prefix arrives unchanged, and it is up to
        // the map to deal with it.
        TextParagraph::prepare(b, 600, [](const QString &f) {
            return f.endsWith(QLatin1String("Times-Bold")) ? kSerif : QStringLiteral("wrong");
        });
        QCOMPARE(fragmentFormats(b.html).value(0).fontFamilies().toStringList().value(0), kSerif);
    }

    void scanFacesLeadTheFamilies()
    {
        const QRawFont base = scanfonttest::baseFont(kSans);
        QString family;
        // The call returns the font's bytes and writes the new family name into its last argument.
        // The name links the two sides below: the line refers to it, and the entry in scanFaces
        // brings the bytes for it.
        const QByteArray data = ScanFont::build(
            base, scanfonttest::loadLetters("scan-letters-sans"), false, false, family);
        QVERIFY(!data.isEmpty());
        TextBlock b = makeBlock({ { QRectF(72, 700, 200, 10), "scanned words" },
                                    { QRectF(72, 686, 200, 10), "plain words" } },
            kSans);
        b.lines[0].scanFamily = family;
        b.scanFaces.push_back({ data, family, kSans, false, false });
        TextParagraph::prepare(b, 600, identity);
        QList<QTextCharFormat> f = fragmentFormats(b.html);
        // The scan face comes first and the ordinary family behind it, so letters the scan did not
        // supply can still be drawn. The second line names no scan face and has only its ordinary
        // family.
        QCOMPARE(f[0].fontFamilies().toStringList(), QStringList({ family, kSans }));
        QCOMPARE(f[1].fontFamilies().toStringList(), QStringList({ kSans }));

        // A face that does not install leaves the ordinary family alone.
        TextBlock c = makeBlock({ { QRectF(72, 700, 200, 10), "scanned words" } }, kSans);
        QByteArray broken = data;
        // Flips some bits in the middle of the font data, so that it no longer loads as a font.
        broken[broken.size() / 2] = char(broken[broken.size() / 2] ^ 0x55);
        // A new name is needed: the good face above may still be installed, and under its name the
        // broken one would seem to work.
        const QString other = QStringLiteral("QORL Scan 0123456789abcdef0123");
        c.lines[0].scanFamily = other;
        c.scanFaces.push_back({ broken, other, kSans, false, false });
        TextParagraph::prepare(c, 600, identity);
        QCOMPARE(
            fragmentFormats(c.html).value(0).fontFamilies().toStringList(), QStringList({ kSans }));
    }

    // Recognised paragraphs are shrunk by at most 2 % to keep their line count;
    // one that would still take another line keeps the page's lines.
    void fitting()
    {
        const QStringList texts = {
            QStringLiteral(
                "Recognised text flows again when it is edited, so the paragraph must keep"),
            QStringLiteral(
                "its number of lines: a slightly smaller size is better than one more line."),
        };
        bool sawShrunk = false, sawTooNarrow = false, sawRoomy = false;
        // The band in which shrinking helps is narrow. If two lines need 300 points at size 10,
        // they need 294 at 9.8, so steps of half a point hit it about a dozen times. The exact
        // widths depend on the font, so the loop sweeps past them and checks afterwards that each
        // outcome was seen.
        for (double width = 280; width <= 360; width += 0.5) {
            // Lines too narrow to calibrate their sizes, so only the fit acts.
            TextBlock b = paragraphBlock(texts, 15);
            b.rect.setWidth(width);
            b.fitToBox = true;
            for (TextBlock::Line &l : b.lines)
                l.invisible = true;
            TextParagraph::prepare(b, 600, identity);
            const double size = firstFontSize(b.html);
            const int lines = int(TextParagraph::lineBoxes(b).size());
            // The lines average more than 64 characters and would normally flow, so a block with
            // hard breaks here is one that the fit gave up on.
            if (!b.softBreaks) {
                // Not even 98 % fits: the page's lines are kept as they were.
                sawTooNarrow = true;
                QCOMPARE(lines, 2);
            } else if (size < 10) {
                sawShrunk = true;
                QVERIFY2(size >= 9.8, qPrintable(QString::number(size)));
                QVERIFY(lines <= 2);
            } else {
                QCOMPARE(lines, 2);
                sawRoomy = true;
            }
        }
        QVERIFY(sawShrunk);
        QVERIFY(sawTooNarrow);
        QVERIFY(sawRoomy);
    }

    void offsets_data()
    {
        QTest::addColumn<QList<QRectF>>("lines");
        QTest::addColumn<Qt::Alignment>("expected");
        QTest::newRow("left") << QList<QRectF> { { 72, 700, 180, 10 }, { 72, 686, 150, 10 } }
                              << Qt::Alignment(Qt::AlignLeft);
        QTest::newRow("centred one line")
            << QList<QRectF> { { 240, 700, 120, 9 } } << Qt::Alignment(Qt::AlignHCenter);
        // Both lines end at 500 and start at different places, so the right edge is the one to
        // hold.
        QTest::newRow("right") << QList<QRectF> { { 300, 700, 200, 10 }, { 380, 686, 120, 10 } }
                               << Qt::Alignment(Qt::AlignRight);
    }

    // The ink of the first laid-out line lands where the first line's ink was.
    void offsets()
    {
        QFETCH(QList<QRectF>, lines);
        QFETCH(Qt::Alignment, expected);
        QList<LineSpec> specs;
        for (const QRectF &r : lines)
            specs.append({ r, QStringLiteral("Held in place") });
        TextBlock b = makeBlock(specs);
        QCOMPARE(TextParagraph::alignment(b, 600), expected);
        TextParagraph::prepare(b, 600, identity);
        QTextDocument doc;
        TextParagraph::layoutForDrawing(b, doc);
        // Passing true limits the result to the ink of the first line. The offsets are made for
        // that line, so the ones below it play no part.
        const QRectF ink = TextParagraph::inkBounds(doc, true);
        const QRectF &l = b.lines.front().rect;
        // The drawing layout is 16 times the page size, so its measures are divided by 16 before
        // the block's corner and offset are added.
        const double left = b.rect.x() + b.offsetX + ink.x() / 16;
        const double right = left + ink.width() / 16;
        // The document's y runs down from the top of the block and the page's y runs up, so the
        // offset and the ink distance are subtracted from the upper edge.
        const double top = b.rect.bottom() - b.offsetY - ink.y() / 16;
        QVERIFY(qAbs(top - l.bottom()) < 1e-6); // QRectF's bottom is y + height: the top here
        // The laid-out text is not as wide as the box on the page, so only one place can agree:
        // the centre, the right edge or the left edge, depending on the alignment.
        if (expected == Qt::AlignHCenter)
            QVERIFY(qAbs((left + right) / 2 - l.center().x()) < 1e-6);
        else if (expected == Qt::AlignRight)
            QVERIFY(qAbs(right - l.right()) < 1e-6);
        else
            QVERIFY(qAbs(left - l.left()) < 1e-6);
    }

    void textIndentForFlowingText()
    {
        const QString a = repeatTo(QStringLiteral("indent "), 70);
        TextBlock b = makeBlock({ { QRectF(90, 700, 382, 10), a }, { QRectF(72, 686, 400, 10), a },
            { QRectF(72, 672, 100, 10), QStringLiteral("end") } });
        // With "end" as its text the average would be (70 + 70 + 3) / 3 = 47 and the breaks would
        // stay hard. The long text lifts it to 70, while the box stays short like a last line.
        b.lines[2].text = a;
        // Joined again after the change to the last line, or the block would count as retyped and
        // prepare would skip it.
        b.text = QStringList({ a, a, a }).join(QLatin1Char('\n'));
        TextParagraph::prepare(b, 600, identity);
        QVERIFY(b.softBreaks);
        QTextDocument doc;
        doc.setHtml(b.html);
        // The first line starts at 90 and the others at 72, so the indent is 18 points.
        QCOMPARE(doc.begin().blockFormat().textIndent(), 18.0);
    }

    void scale()
    {
        QTextDocument doc;
        QTextCursor c(&doc);
        QTextBlockFormat bf;
        bf.setTopMargin(1);
        bf.setBottomMargin(2);
        bf.setLeftMargin(3);
        bf.setRightMargin(4);
        bf.setTextIndent(5);
        bf.setLineHeight(12, QTextBlockFormat::FixedHeight);
        c.setBlockFormat(bf);
        QTextCharFormat points;
        QFont pf(kSerif);
        pf.setPointSizeF(10);
        pf.setWordSpacing(1);
        pf.setLetterSpacing(QFont::AbsoluteSpacing, 0.5);
        points.setFont(pf);
        c.insertText(QStringLiteral("points "), points);
        QTextCharFormat pixels;
        QFont xf(kSans);
        // At 72 dpi a pixel is a point, so after doubling this has to come back as 40 points with
        // no pixel size left. A font whose size stayed in pixels would be missed by code that
        // reads point sizes.
        xf.setPixelSize(20);
        xf.setLetterSpacing(QFont::PercentageSpacing, 110);
        pixels.setFont(xf);
        c.insertText(QStringLiteral("pixels"), pixels);
        QTextBlockFormat prop;
        // Proportional height is a percentage of the font's own height and grows with the font.
        // Scaling it too would apply the factor twice, so 120 must stay 120, as must the letter
        // spacing of 110 %.
        prop.setLineHeight(120, QTextBlockFormat::ProportionalHeight);
        c.insertBlock(prop);
        c.insertText(QStringLiteral("second"), points);

        TextParagraph::scale(doc, 2);
        const QTextBlockFormat s = doc.begin().blockFormat();
        QCOMPARE(s.topMargin(), 2.0);
        QCOMPARE(s.bottomMargin(), 4.0);
        QCOMPARE(s.leftMargin(), 6.0);
        QCOMPARE(s.rightMargin(), 8.0);
        QCOMPARE(s.textIndent(), 10.0);
        QCOMPARE(s.lineHeight(), 24.0);
        QCOMPARE(s.lineHeightType(), int(QTextBlockFormat::FixedHeight));
        QCOMPARE(doc.begin().next().blockFormat().lineHeight(), 120.0);
        QCOMPARE(doc.begin().next().blockFormat().lineHeightType(),
            int(QTextBlockFormat::ProportionalHeight));
        QList<QTextCharFormat> f;
        for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
            for (auto it = b.begin(); !it.atEnd(); ++it)
                f.append(it.fragment().charFormat());
        QCOMPARE(f.size(), 3);
        QCOMPARE(f[0].font().pointSizeF(), 20.0);
        QCOMPARE(f[0].font().wordSpacing(), 2.0);
        QCOMPARE(f[0].font().letterSpacing(), 1.0);
        QCOMPARE(f[0].font().hintingPreference(), QFont::PreferNoHinting);
        QCOMPARE(f[1].font().pointSizeF(), 40.0); // pixel sizes become point sizes
        QCOMPARE(f[1].font().pixelSize(), -1);
        QCOMPARE(f[1].font().letterSpacingType(), QFont::PercentageSpacing);
        QCOMPARE(f[1].font().letterSpacing(), 110.0);

        // Shrinking the flow keeps the pitch: proportional heights grow back.
        TextParagraph::refineFlowSize(doc, 0.5);
        // Halving the fonts halves their natural height, so the percentage doubles from 120 to 240
        // and the distance between the lines stays as it was.
        QCOMPARE(doc.begin().next().blockFormat().lineHeight(), 240.0);
        QCOMPARE(doc.begin().blockFormat().lineHeight(), 12.0);
        QCOMPARE(doc.begin().next().begin().fragment().charFormat().font().pointSizeF(), 10.0);
    }

    void inkBounds()
    {
        QTextDocument doc;
        TextParagraph::configure(doc);
        // A document without text has no ink. It must give a null rectangle and not the size of
        // the empty line.
        QVERIFY(TextParagraph::inkBounds(doc, false).isNull());
        QTextCursor c(&doc);
        QTextCharFormat f;
        QFont font(kSerif);
        font.setPointSizeF(20);
        f.setFont(font);
        c.insertText(QStringLiteral("xo"), f);
        c.insertBlock();
        c.insertText(QStringLiteral("Tall glyphs"), f);
        const QRectF first = TextParagraph::inkBounds(doc, true);
        const QRectF all = TextParagraph::inkBounds(doc, false);
        QVERIFY(!first.isEmpty());
        QVERIFY(all.contains(first));
        // The second line lies a full line height further down, more than 20 points at this font
        // size, so the ink of both must be clearly taller than that of the first alone.
        QVERIFY(all.height() > first.height() + 15);
        // An x-height line: ink starts below the line top and is about 0.46 em high.
        QVERIFY(first.height() > 8 && first.height() < 11);
    }

    void htmlRoundTrip()
    {
        // Angle brackets and the ampersand mean something in html. Unescaped, "<trip>" would be
        // read as a tag and vanish from the text.
        TextBlock b = makeBlock({ { QRectF(72, 700, 300, 10), "Round <trip> & back" },
            { QRectF(72, 686, 300, 10), "second" } });
        TextParagraph::prepare(b, 600, identity);
        QTextDocument doc;
        doc.setHtml(b.html);
        QCOMPARE(doc.toPlainText(), b.text);
        // Two short lines keep their hard break, so the newline has to survive the way through
        // html as well.
        QCOMPARE(b.text, QStringLiteral("Round <trip> & back\nsecond"));
        QVERIFY(!blockPlainTextChanged(b));
    }
};

// Starts a full GUI application, which fonts and text documents need; the guiless main of the text
// block test would not do here.
QTEST_MAIN(TestTextParagraph)
#include "tst_textparagraph.moc"
