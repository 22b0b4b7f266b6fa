// Text extraction against Poppler's pdftotext and pdffonts, and the style,
// geometry and ordering rules of native lines on pages of known content.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <QtTest>

using namespace testsupport;

namespace {

// Splitting on runs of whitespace makes the comparison blind to line ends and spacing: "a\r\n  b"
// and "a b" both give two words, and blank text gives an empty list.
QStringList words(const QString &text)
{
    return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// Length of the longest common subsequence, by dynamic programming over two rows. A word counts
// when it can be paired without crossing another pair, so swapped words cost a match. For {x, y,
// z} against {x, z} the rows end as 0 1 1, then 0 1 1, then 0 1 2, which gives 2.
int commonSubsequence(const QStringList &a, const QStringList &b)
{
    // The extra first column stands for an empty start of b. It also keeps back() valid when b is
    // empty, where the result is 0.
    std::vector<int> prev(size_t(b.size()) + 1, 0), cur(size_t(b.size()) + 1, 0);
    for (const QString &x : a) {
        cur[0] = 0;
        for (qsizetype j = 0; j < b.size(); ++j)
            cur[size_t(j) + 1] = x == b[j] ? prev[size_t(j)] + 1
                                           : std::max(prev[size_t(j) + 1], cur[size_t(j)]);
        // The finished row becomes the one to look back at, and the older one is overwritten in
        // the next round. The result is therefore in prev, which is still all zeros when a is
        // empty.
        std::swap(prev, cur);
    }
    return prev.back();
}

// The documents checked against the peer tools; third-party ones only when
// the machine has them.
void addDocuments()
{
    // Both tests against pdftotext take their rows from here, so word order and word boxes are
    // checked on the same documents.
    QTest::addColumn<QString>("name");
    for (const char *name : {"reading-text.pdf", "reading-ocr.pdf", "gs9-color.pdf",
                             "third-libtasn1.pdf", "third-shared-mime-info-spec.pdf"})
        QTest::newRow(name) << QString(name);
}

// The third-party documents come from optional packages; a missing one is
// skipped, but one that is there must open.
#define OPEN_FIXTURE_OR_SKIP(doc, name)                                                            \
    do {                                                                                           \
        if (!QFile::exists(fixture(name)))                                                         \
            QSKIP("document not installed");                                                       \
        QVERIFY2((doc).open(fixture(name)), qPrintable((doc).lastError()));                        \
    } while (false)

// With y growing upwards, QRectF's top() is the lower edge on the page and bottom() the upper one,
// as in the boxes extractText gives.
struct PeerWord {
    QRectF rect;  // PDF points, origin bottom-left
    QString text;
};

// The words pdftotext -bbox-layout gives, page by page.
QList<QList<PeerWord>> peerWords(const QString &path)
{
    // If the tool prints nothing, the list of pages comes out empty and the caller's comparison
    // with the page count fails.
    const ToolResult r = run("pdftotext", {"-bbox-layout", path, "-"});
    const QString html = QString::fromUtf8(r.out);
    static const QRegularExpression pageRe("<page width=\"([\\d.]+)\" height=\"([\\d.]+)\">");
    static const QRegularExpression wordRe(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>");
    QList<QList<PeerWord>> pages;
    // The part before the first separator is the document's head, so the loop starts at 1. The
    // split eats the separator, which is put back for pageRe to match.
    const QStringList parts = html.split("<page ");
    for (qsizetype i = 1; i < parts.size(); ++i) {
        const QString page = "<page " + parts[i];
        const auto pm = pageRe.match(page);
        // The page height is needed to turn the tool's coordinates, measured down from the top
        // edge, into PDF ones.
        const double height = pm.captured(2).toDouble();
        QList<PeerWord> list;
        auto it = wordRe.globalMatch(page);
        while (it.hasNext()) {
            const auto m = it.next();
            const double x0 = m.captured(1).toDouble(), y0 = m.captured(2).toDouble();
            const double x1 = m.captured(3).toDouble(), y1 = m.captured(4).toDouble();
            // On a page 842 high, yMin 50 and yMax 62 become y = 842 - 62 = 780 with height 12.
            list.append({QRectF(x0, height - y1, x1 - x0, y1 - y0), m.captured(5)});
        }
        // A page without words still adds its empty list, so that an index here is a page number.
        pages.append(list);
    }
    return pages;
}

double iou(const QRectF &a, const QRectF &b)
{
    // Boxes that do not meet intersect in an empty rectangle, so their shared area is 0. Two 10 by
    // 10 boxes shifted by 5 along one axis share 50 of 150, a ratio of one third.
    const QRectF i = a.intersected(b);
    const double inter = i.width() * i.height();
    const double uni = a.width() * a.height() + b.width() * b.height() - inter;
    // Two boxes without area would divide by zero; they count as not agreeing.
    return uni > 0 ? inter / uni : 0;
}

// Our word boxes are the glyphs' ink boxes; Poppler's reach from the font's
// ascent to its descent. They agree when the horizontal extents do and most
// of our box lies within Poppler's line height.
bool sameWordBox(const QRectF &peer, const QRectF &ours)
{
    // The horizontal measure is the shared width over the combined width: 100 to 150 against 102
    // to 149 gives 47 / 50 = 0.94, which passes the 0.8 asked for below.
    const double left = std::max(peer.left(), ours.left());
    const double right = std::min(peer.right(), ours.right());
    const double span = std::max(peer.right(), ours.right()) - std::min(peer.left(), ours.left());
    // For words apart from each other right - left is negative, and it is clamped to 0.
    const double xIou = span > 0 ? std::max(0.0, right - left) / span : 0;
    // Measured against our height alone, since the peer's box is expected to be taller. Ours at
    // 780 to 786 within 777 to 789 overlaps by 6, where 3 would do. Boxes on different lines give
    // a negative overlap and fail.
    const double yOverlap = std::min(peer.bottom(), ours.bottom()) - std::max(peer.top(), ours.top());
    return xIou >= 0.8 && yOverlap >= 0.5 * ours.height();
}

// The match is exact, so a line that was split or joined with another is not found and gives null.
// The pointer reaches into the caller's vector: keep that vector in a local variable while using
// it, never pass a temporary.
const TextBlock *blockWithText(const std::vector<TextBlock> &blocks, const QString &text)
{
    for (const TextBlock &b : blocks)
        if (b.text == text)
            return &b;
    return nullptr;
}

}  // namespace

// The slots share no state. Those that need a PdfDocument open their own, so they can run alone or
// in another order.
class TestTextExtraction : public QObject
{
    Q_OBJECT
private slots:
    void plainTextAgreesWithPdftotext_data() { addDocuments(); }
    void plainTextAgreesWithPdftotext()
    {
        QFETCH(QString, name);
        PdfDocument doc;
        OPEN_FIXTURE_OR_SKIP(doc, name);
        // With -raw the tool keeps the order of the content stream. It ends each page with a form
        // feed, so the split leaves one empty part after the last page, hence "at least" in the
        // check that follows.
        const QStringList peerPages
            = QString::fromUtf8(run("pdftotext", {"-raw", fixture(name), "-"}).out).split('\f');
        QVERIFY(peerPages.size() >= doc.pageCount());
        qint64 total = 0, same = 0;
        for (int p = 0; p < doc.pageCount(); ++p) {
            const QStringList ours = words(doc.extractAllText(p));
            const QStringList peer = words(peerPages[p]);
            // Dividing by the longer list punishes words too many as well as words missing: 100 of
            // ours against 90 of the peer's score at most 0.9. Pages are paired one to one, so a
            // word on the wrong page is lost.
            total += std::max(ours.size(), peer.size());
            same += commonSubsequence(ours, peer);
        }
        QVERIFY(total > 0);
        // Words are summed over the document before dividing, so a page weighs by its length and a
        // short odd page cannot fail the test by itself.
        const double share = double(same) / double(total);
        qInfo("%s: %.2f %% of %lld words in the same order", qPrintable(name), share * 100,
              static_cast<long long>(total));
        QVERIFY2(share >= 0.98, qPrintable(QString::number(share)));
    }

    void wordBoxesAgreeWithPdftotext_data() { addDocuments(); }
    void wordBoxesAgreeWithPdftotext()
    {
        QFETCH(QString, name);
        PdfDocument doc;
        OPEN_FIXTURE_OR_SKIP(doc, name);
        const QList<QList<PeerWord>> peer = peerWords(fixture(name));
        // The loop below indexes the peer's pages by our page numbers, so the counts must match
        // first.
        QCOMPARE(peer.size(), doc.pageCount());
        qint64 total = 0, agreeing = 0, strictIou = 0;
        for (int p = 0; p < doc.pageCount(); ++p) {
            // Boxes of the whole page go into one flat list, because a peer word may match any of
            // them. Order and grouping into blocks play no part here.
            QList<QRectF> ours;
            for (const TextBlock &b : doc.extractText(p))
                for (const TextBlock::Line &line : b.lines)
                    for (const TextBlock::Line::Word &w : line.words)
                        ours.append(w.rect);
            for (const PeerWord &w : peer[p]) {
                // A dot or bullet inks far less than its advance: its ink box
                // cannot agree with an advance box, whatever the extraction does.
                if (!w.text.contains(QRegularExpression("[\\p{L}\\p{N}]")))
                    continue;
                // Counted after the filter, so skipped marks neither help nor hurt the share.
                ++total;
                bool agree = false, strict = false;
                // Position alone decides; the texts are not compared, which is the job of the
                // plain text test.
                for (const QRectF &r : ours) {
                    agree = agree || sameWordBox(w.rect, r);
                    strict = strict || iou(w.rect, r) >= 0.8;
                }
                agreeing += agree;
                // The strict count is just reported. Full boxes differ in height by design, so no
                // threshold is set on it.
                strictIou += strict;
            }
        }
        QVERIFY(total > 0);
        const double share = double(agreeing) / double(total);
        qInfo("%s: %.2f %% of %lld words agree (%.2f %% with a full-box IoU of 0.8)",
              qPrintable(name), share * 100, static_cast<long long>(total),
              100.0 * double(strictIou) / double(total));
        QVERIFY2(share >= 0.95, qPrintable(QString::number(share)));
    }

    void familiesMatchPdffonts_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("reading text") << "reading-text.pdf";
        QTest::newRow("manual") << "gs9-color.pdf";
    }
    void familiesMatchPdffonts()
    {
        QFETCH(QString, name);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(name)));
        QSet<QString> fonts;
        const QStringList rows = QString::fromUtf8(run("pdffonts", {fixture(name)}).out).split('\n');
        // The table opens with two header rows, the column names and a rule of dashes.
        for (qsizetype i = 2; i < rows.size(); ++i) {
            QString font = rows[i].section(' ', 0, 0, QString::SectionSkipEmpty);
            if (font.isEmpty())
                continue;
            // An embedded subset has a tag of six letters and a plus before its name.
            // "ABCDEF+LiberationSans-Bold" has the plus at index 6, so the name starts at 7. A
            // plus elsewhere belongs to the name and stays.
            const qsizetype plus = font.indexOf('+');
            if (plus == 6)
                font = font.mid(7);
            // Extracted families have a space where the PostScript name has a hyphen:
            // "LiberationSans-Bold" is compared as "LiberationSans Bold".
            fonts.insert(font.replace('-', ' '));
        }
        QSet<QString> families;
        for (int p = 0; p < doc.pageCount(); ++p)
            for (const TextBlock &b : doc.extractText(p))
                for (const TextBlock::Line &line : b.lines)
                    for (const TextBlock::Line::Span &s : line.spans)
                        families.insert(s.fontFamily);
        // Without this an extraction that returned nothing would pass the loop below. The check
        // runs one way: fonts the tool lists but no span uses are no failure.
        QVERIFY(!families.isEmpty());
        for (const QString &family : families)
            QVERIFY2(fonts.contains(family), qPrintable(family + " not among pdffonts' names"));
    }

    void knownLines()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        const std::vector<TextBlock> blocks = doc.extractText(0);
        for (const TextBlock &b : blocks) {
            // Native extraction gives a block for each line, which is why later checks read
            // lines[0] directly.
            QCOMPARE(b.lines.size(), size_t(1));
            QCOMPARE(b.page, 0);
            QCOMPARE(b.rect, b.lines[0].rect);
            // Nothing has been edited yet, so the original place and the current one coincide.
            QCOMPARE(b.originalRect, b.rect);
            QCOMPARE(b.fitToBox, b.lines[0].invisible);
            // Visible text is sized from its PDF font, invisible text from its box.
            QCOMPARE(b.lines[0].fitToBox, b.lines[0].invisible);
            // The spans must cover the line without gaps, spaces between them included.
            QString joined;
            for (const auto &s : b.lines[0].spans)
                joined += s.text;
            QCOMPARE(joined, b.text);
        }

        const TextBlock *known = blockWithText(blocks, "Known geometry line");
        QVERIFY(known);
        // Drawn at (72, 780) in 12 pt: ink from the descender of "y" to the
        // top of "K".
        QVERIFY(qAbs(known->rect.x() - 72) < 1.5);
        // The expected lower edge is 780 - 2.52 = 777.48 and the upper one 780 + 8.76 = 788.76,
        // each within one point. The left edge has more room, as a glyph's ink need not begin
        // exactly at its origin.
        QVERIFY(qAbs(known->rect.y() - (780 - 0.21 * 12)) < 1);
        QVERIFY(qAbs(known->rect.y() + known->rect.height() - (780 + 0.73 * 12)) < 1);
        QCOMPARE(known->fontFamily, QString("LiberationSans"));
        QCOMPARE(known->fontSize, 12.0f);
        QVERIFY(!known->bold && !known->italic && !known->fitToBox);
        QCOMPARE(known->lines[0].words.size(), size_t(3));
        QCOMPARE(known->lines[0].words[1].text, QString("geometry"));
        QCOMPARE(known->lines[0].words[1].confidence, 100.0f);

        // Found as one block, so neither the letters beyond ASCII nor the punctuation split the
        // line.
        QVERIFY(blockWithText(blocks, "Привет, мир! Съешь же ещё этих мягких французских булок"));
        const TextBlock *bold = blockWithText(blocks, "Bold words here");
        // The pointer comes first in the condition, so a missing line fails the test instead of
        // crashing it.
        QVERIFY(bold && bold->bold && !bold->italic);
        QCOMPARE(bold->fontFamily, QString("LiberationSans Bold"));
        const TextBlock *italic = blockWithText(blocks, "Italic words here");
        QVERIFY(italic && italic->italic && !italic->bold);
        const TextBlock *blue = blockWithText(blocks, "Blue coloured line");
        QVERIFY(blue);
        QCOMPARE(blue->color, QColor(0, 0, 255));
    }

    // Style and class come from what the file says of each font: names,
    // descriptor flags and angles, a stroked fill; never from stem widths
    // (the regular Schoolbook line has the stems of a bold).
    void stylesFromTheFont_data()
    {
        QTest::addColumn<QString>("text");
        // The kind travels as an int, so the enum needs no meta-type declaration for the test's
        // columns.
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        using K = FaceChoice::Kind;
        QTest::newRow("Schoolbook regular") << "Schoolbook regular line" << int(K::Serif) << false << false;
        QTest::newRow("Schoolbook bold") << "Schoolbook bold line" << int(K::Serif) << true << false;
        QTest::newRow("CMR10") << "Computer Modern roman line" << int(K::Serif) << false << false;
        QTest::newRow("CMBX12") << "Computer Modern bold line" << int(K::Serif) << true << false;
        QTest::newRow("CMTI10") << "Computer Modern italic line" << int(K::Serif) << false << true;
        QTest::newRow("CMTT10") << "Computer Modern typewriter line" << int(K::Mono) << false << false;
        QTest::newRow("fixed pitch flag") << "Fixed pitch flag line" << int(K::Mono) << false << false;
        QTest::newRow("italic flag") << "Italic flag line" << int(K::Serif) << false << true;
        QTest::newRow("stroked fill") << "Stroked fill line" << int(K::Sans) << true << false;
    }
    void stylesFromTheFont()
    {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        PdfDocument doc;
        QVERIFY2(doc.open(fixture("font-faces.pdf")), qPrintable(doc.lastError()));
        const std::vector<TextBlock> blocks = doc.extractText(0);
        const TextBlock *b = blockWithText(blocks, text);
        QVERIFY2(b, qPrintable(text));
        const TextBlock::Line &line = b->lines.front();
        // Block, line and span each carry their own style fields, so the kind and the weight are
        // checked at all three levels.
        QCOMPARE(int(line.fontKind), kind);
        QCOMPARE(int(b->fontKind), kind);
        QCOMPARE(line.bold, bold);
        QCOMPARE(line.italic, italic);
        QCOMPARE(line.fontSlanted, italic);
        QCOMPARE(b->bold, bold);
        QVERIFY(!line.spans.empty());
        QCOMPARE(int(line.spans.front().fontKind), kind);
        QCOMPARE(line.spans.front().bold, bold);
    }

    void linesSplitAndOrder()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        QStringList texts;
        for (const TextBlock &b : doc.extractText(0))
            texts << b.text;
        // Runs far apart on one baseline, and text stepping back left, are
        // separate blocks; a row reads left to right.
        for (const char *t : {"Left run", "Right run", "First half", "Second half", "Left side",
                              "Right side"})
            QVERIFY2(texts.contains(t), t);
        // indexOf gives -1 for a missing text, and -1 + 1 would equal the index of a first entry.
        // The contains checks above rule that out, so they must stay ahead of these.
        QVERIFY(texts.indexOf("Left run") + 1 == texts.indexOf("Right run"));
        // "Second half" lies to the left of "First half" on its row, so it is read first.
        QVERIFY(texts.indexOf("Second half") + 1 == texts.indexOf("First half"));
        QVERIFY(texts.indexOf("Left side") + 1 == texts.indexOf("Right side"));
        QVERIFY(texts.indexOf("Known geometry line") < texts.indexOf("Bold words here"));
    }

    void spansSplitAtSizeSteps()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        const auto blocks = doc.extractText(0);
        const TextBlock *a = blockWithText(blocks, "Alpha Beta");
        QVERIFY(a);
        // The step that starts a new span lies between the two cases here: 0.15 pt splits the
        // line, 0.14 pt does not.
        QCOMPARE(a->lines[0].spans.size(), size_t(2));  // 0.15 pt larger
        // The space goes to the following span: this one ends at "Alpha", and knownLines requires
        // the joined spans to equal the block's text.
        QCOMPARE(a->lines[0].spans[0].text, QString("Alpha"));
        QVERIFY(qAbs(a->lines[0].spans[1].fontSize - 12.15f) < 0.01f);
        const TextBlock *g = blockWithText(blocks, "Gamma Delta");
        QVERIFY(g);
        QCOMPARE(g->lines[0].spans.size(), size_t(1));  // 0.14 pt larger
    }

    void invisibleTextAndInk()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        const auto blocks = doc.extractText(0);

        // Render mode 3 over red ink of a picture takes the ink's colour.
        const TextBlock *red = blockWithText(blocks, "Scanned red ink");
        QVERIFY(red);
        QVERIFY(red->fitToBox && red->lines[0].invisible && red->lines[0].matchFonts);
        const QColor c = red->lines[0].color;
        // The colour is sampled from the picture, so the bounds are wide: clearly red rather than
        // one exact value.
        QVERIFY2(c.red() > 150 && c.green() < 90 && c.blue() < 90, qPrintable(c.name()));
        // The sampled colour has to reach the spans, the line and the block alike.
        for (const auto &s : red->lines[0].spans)
            QCOMPARE(s.color, c);
        QCOMPARE(red->color, c);

        // Fill alpha 8 is invisible text; with no ink under it, it turns black.
        const TextBlock *faint = blockWithText(blocks, "Faint alpha eight");
        QVERIFY(faint);
        QVERIFY(faint->fitToBox && faint->lines[0].invisible);
        QCOMPARE(faint->lines[0].color, QColor(Qt::black));
        QCOMPARE(faint->lines[0].spans[0].color, QColor(Qt::black));
        // Alpha 9 is visible text and keeps its colour.
        const TextBlock *nine = blockWithText(blocks, "Faint alpha nine");
        QVERIFY(nine);
        QVERIFY(!nine->fitToBox && !nine->lines[0].invisible);
        // Together with the line above this pins the border: alpha 8 is treated as invisible,
        // alpha 9 as visible, with both its alpha and its colour channels kept.
        QCOMPARE(nine->lines[0].color.alpha(), 9);
        QCOMPARE(nine->lines[0].color.green(), 128);
        // Later text is not affected by the invisible run before it.
        const TextBlock *mono = blockWithText(blocks, "Mono 42 items");
        QVERIFY(mono && !mono->fitToBox);
        QCOMPARE(mono->fontFamily, QString("LiberationMono"));
    }

    void recognisedScan()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-ocr.pdf")));
        const auto blocks = doc.extractText(0);
        // The exact count also guards the index 2 used next.
        QCOMPARE(blocks.size(), size_t(4));
        QCOMPARE(blocks[2].text, QString("The quick brown fox jumps over"));
        for (const TextBlock &b : blocks) {
            QVERIFY(b.fitToBox && b.lines[0].matchFonts);
            // The scan's dark grey ink, sampled under the invisible text.
            QVERIFY2(b.color.lightness() < 100, qPrintable(b.color.name()));
        }
    }

    void plainTextForms()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("reading-text.pdf")));
        const QString p1 = doc.extractAllText(0);
        QVERIFY(p1.contains("Known geometry line\r\n"));
        // Pages are joined by a single line feed, with none after the last page.
        QCOMPARE(doc.extractAllTextAllPages(),
                 p1 + "\n" + doc.extractAllText(1) + "\n" + doc.extractAllText(2));
        // The command counts pages from 1, extractAllText from 0, so both mean the first page
        // here.
        const QJsonObject r = devtool({"text", fixture("reading-text.pdf"), "1"});
        QCOMPARE(r.value("text").toString(), p1);

        PdfDocument blank;
        QVERIFY(blank.open(fixture("reading-blank3.pdf")));
        QCOMPARE(blank.pageCount(), 3);
        // Three empty pages leave just their two separators.
        QCOMPARE(blank.extractAllTextAllPages(), QString("\n\n"));
        QVERIFY(blank.extractText(1).empty());
    }

    void blocksCommand()
    {
        const QJsonObject r = devtool({"blocks", fixture("reading-text.pdf"), "1"});
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        const QJsonArray blocks = r.value("blocks").toArray();
        QVERIFY(!blocks.isEmpty());
        const QJsonObject first = blocks.first().toObject();
        QCOMPARE(first.value("text").toString(), QString("Known geometry line"));
        const QJsonObject line = first.value("lines").toArray().first().toObject();
        QCOMPARE(line.value("spans").toArray().first().toObject().value("family").toString(),
                 QString("LiberationSans"));
        QCOMPARE(line.value("words").toArray().size(), 3);
        int code = 0;
        // The document has three pages, so page 9 must end in a failing exit code.
        devtool({"blocks", fixture("reading-text.pdf"), "9"}, &code);
        QVERIFY(code != 0);
    }

    // A word hyphenated at a line end, which the engine reports with a
    // control character in place of the hyphen: plain text shows the hyphen
    // and the line end as printed, blocks carry a soft hyphen.
    void hyphenAtLineEnd()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("manual-pages.pdf")));
        const QString plain = doc.extractAllText(0);
        // The -l 1 option stops the tool after the first page. Its lines end in a line feed, ours
        // in a carriage return and line feed, hence the different separators.
        const QStringList peer = QString::fromUtf8(run("pdftotext", {"-raw", "-l", "1",
                                                                     fixture("manual-pages.pdf"), "-"})
                                                       .out)
                                     .split('\n');
        const QStringList ours = plain.split("\r\n");
        QCOMPARE(ours.mid(0, 2), peer.mid(0, 2));  // "… an argu-", "ment given twice …"
        QVERIFY2(plain.contains("trans-\r\nlator note"), qPrintable(plain));

        const auto blocks = doc.extractText(0);
        const QChar soft(0x00AD);
        const TextBlock *first
            = blockWithText(blocks, QString("Every argument is checked before the call, and an argu") + soft);
        QVERIFY(first);
        // The soft hyphen stays attached to the last word and the last span, not just to the
        // block's text.
        QCOMPARE(first->lines[0].words.back().text, QString("argu") + soft);
        QCOMPARE(first->lines[0].spans.back().text.back(), soft);
        // The rest of the word begins the next block; the halves are not joined across lines.
        QVERIFY(blockWithText(blocks, "ment given twice is an error. The argument list may"));
        QVERIFY(blockWithText(blocks, QString("end with a soft-hyphenated trans") + soft));

        // Looks for characters below 0x20 other than the two that form line ends. A tab would
        // count as a fault, while the soft hyphen, 0xAD, passes.
        const auto hasControl = [](const QString &text) {
            for (QChar c : text)
                if (c.unicode() < 0x20 && c != '\r' && c != '\n')
                    return true;
            return false;
        };
        QVERIFY(!hasControl(doc.extractAllTextAllPages()));
        // Block, span and word texts are separate strings, so a control character could survive in
        // one and not in another.
        for (const TextBlock &b : blocks) {
            QVERIFY2(!hasControl(b.text), qPrintable(b.text));
            for (const TextBlock::Line &line : b.lines) {
                for (const auto &span : line.spans)
                    QVERIFY(!hasControl(span.text));
                for (const auto &word : line.words)
                    QVERIFY(!hasControl(word.text));
            }
        }
    }

    // Page numbers drawn as objects of their own: the engine breaks the line
    // before them, pdftotext and mutool read one line, and so do we.
    void runsOfOneLineStayOneLine()
    {
        const QString line = "xtabs, 646, 647, 800, 1564";
        // The peers are asked first: if the fixture or a tool changes, the test fails here and not
        // at our own extraction.
        QVERIFY(pdftotext(fixture("manual-pages.pdf")).contains(line));
        const auto mu = run("mutool", {"draw", "-q", "-F", "txt", "-o", "-",
                                       fixture("manual-pages.pdf"), "1"});
        QCOMPARE(mu.exitCode, 0);
        QVERIFY(QString::fromUtf8(mu.out).contains(line));

        PdfDocument doc;
        QVERIFY(doc.open(fixture("manual-pages.pdf")));
        const auto blocks = doc.extractText(0);
        const TextBlock *index = blockWithText(blocks, line);
        QVERIFY(index);
        QCOMPARE(index->lines[0].words.size(), size_t(5));
        // blockWithText compares whole texts, so this finds a block only if the line was cut after
        // its first word.
        QVERIFY(!blockWithText(blocks, "xtabs,"));
        // The line end right after the numbers shows that plain text keeps them on the same line
        // too.
        QVERIFY(doc.extractAllText(0).contains(line + "\r\n"));
    }

    void ligaturesStayInTheirWord()
    {
        // The manual sets "fi" as one glyph; the engine reports its two letters
        // with the glyph's box, and the word stays whole.
        PdfDocument doc;
        QVERIFY(doc.open(fixture("gs9-color.pdf")));
        QStringList found;
        for (const TextBlock &b : doc.extractText(5))
            for (const TextBlock::Line::Word &w : b.lines[0].words)
                found << w.text;
        QVERIFY(found.contains("profiles"));
        // The ligature's two letters share one box, which could be taken for a word break on
        // either side of them; these would be the pieces.
        QVERIFY(!found.contains("prof") && !found.contains("iles"));
    }

    void deterministic()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("gs9-color.pdf")));
        // Both extractions use the same open document, so anything the first leaves behind in it
        // must not change the second.
        const auto a = doc.extractText(9);
        const auto b = doc.extractText(9);
        // Equal sizes come first, because the loop indexes b by a's length.
        QCOMPARE(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) {
            QCOMPARE(a[i].text, b[i].text);
            QCOMPARE(a[i].rect, b[i].rect);
        }
    }
};

// This main creates a QCoreApplication, so the test needs no display. The moc file included after
// it holds the meta-object code, which has to be compiled here because the Q_OBJECT class is
// declared in a source file.
QTEST_GUILESS_MAIN(TestTextExtraction)
#include "tst_textextraction.moc"
