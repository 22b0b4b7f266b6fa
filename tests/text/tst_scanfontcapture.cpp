/*
 * Tests how ScanFont::capture cuts letters out of a page picture and turns them into faces for the
 * lines of a text block. Page sets words with known gaps and gives their boxes in PDF points; line
 * and recognised wrap these as recognition results; captured returns just the characters found,
 * without building a face. Two scanned pages with tesseract's word boxes then take the same path.
 * A second class tests ScanFont::prepareStyleChange on a small document with text in a face built
 * from letter pictures. main runs both classes under one application object.
 */
#include "tests/text/scanfonttestutil.h"
#include "text/glyphmask.h"
#include "text/scanfont.h"

#include <QApplication>
#include <QJsonArray>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QtConcurrent>
#include <QtTest>

using namespace scanfonttest;

namespace {

struct Style {
    QString family;
    bool bold = false;
    bool italic = false;
    // Pixels on the page, not points: at 300 dpi, 60 pixels are 60 * 72 / 300 = 14.4 points.
    // line() does not pass the size on to the block.
    int pixelSize = 60;
};

// A page picture on which words are set letter by letter, so that the gap
// between any two letters (and whether they touch) is known exactly.
class Page
{
public:
    Page(int width, int height, double scale)
        : m_scale(scale)
    {
        m_image = QImage(width, height, QImage::Format_Grayscale8);
        m_image.fill(255);
    }

    // Sets `text` with its baseline at `baseline` from x; `gaps` gives the
    // space after each letter (default 8 pixels; -1 makes two letters touch).
    // Returns the word's ink box in PDF points.
    QRectF word(const QString &text, const Style &style, int x, int baseline,
        const QMap<int, int> &gaps = {}, int grey = 0)
    {
        QFont f(style.family);
        f.setPixelSize(style.pixelSize);
        f.setWeight(style.bold ? QFont::Bold : QFont::Normal);
        f.setItalic(style.italic);
        // Without smoothing the pixels come out black or white, so the ink ends at a sharp column
        // and the gaps are exact.
        f.setStyleStrategy(QFont::NoAntialias);
        QRect box;
        for (int i = 0; i < text.size(); ++i) {
            const int s = style.pixelSize;
            // The letter is drawn alone, with its origin one em from the left and two ems down in
            // a square of three ems, so parts that reach left of the origin or below the baseline
            // still land on it.
            QImage glyph(3 * s, 3 * s, QImage::Format_Grayscale8);
            glyph.fill(255);
            QPainter p(&glyph);
            p.setFont(f);
            p.setPen(Qt::black);
            p.drawText(QPointF(s, 2 * s), QString(text[i]));
            p.end();
            const QRect ink = FontMatcherDetail::darkBounds(glyph, 255);
            // A character without ink, such as a space, is skipped and does not move x.
            if (ink.isNull())
                continue;
            // Puts the letter's ink at x, leaving out its side bearing, and keeps its height
            // relative to the baseline. With size 60 and ink from row 80, a baseline of 150 gives
            // row 150 + 80 - 120 = 110.
            const QPoint at(x, baseline + ink.top() - 2 * s);
            for (int y = 0; y < ink.height(); ++y)
                for (int c = 0; c < ink.width(); ++c) {
                    const int v = glyph.constScanLine(ink.top() + y)[ink.left() + c];
                    uchar &dst = m_image.scanLine(at.y() + y)[at.x() + c];
                    // The darker value wins, so a letter that overlaps the last column of the one
                    // before it does not erase ink there. `grey` stands in for full black alone.
                    if (v < 255)
                        dst = uchar(std::min<int>(dst, v == 0 ? grey : v));
                }
            box = box.united(QRect(at, ink.size()));
            // With a gap of -1 the next letter starts on the last ink column of this one, so no
            // empty column is left between them.
            x += ink.width() + gaps.value(i, 8);
        }
        return toPoints(box);
    }

    // Both edges are inclusive, as QRect defines bottom and right. Nothing is clipped, so the
    // rectangle has to lie within the page.
    void blot(const QRect &r)
    {
        for (int y = r.top(); y <= r.bottom(); ++y)
            for (int x = r.left(); x <= r.right(); ++x)
                m_image.scanLine(y)[x] = 0;
    }

    // PDF counts y from the bottom, so the result's y is the lower edge of the box. On a page 300
    // pixels high at 300 / 72, a box at y 100 with height 20 gets (300 - 100 - 20) / 4.1667 = 43.2
    // points.
    QRectF toPoints(const QRect &r) const
    {
        return QRectF(r.x() / m_scale, (m_image.height() - r.y() - r.height()) / m_scale,
            r.width() / m_scale, r.height() / m_scale);
    }

    const QImage &image() const { return m_image; }
    double scale() const { return m_scale; }
    double pageHeight() const { return m_image.height() / m_scale; }

private:
    QImage m_image;
    double m_scale;
};

// The line's box is the union of its word boxes and its text the words joined by single spaces.
// Without words both stay empty, and spaceInWord fills them in by hand.
TextBlock::Line line(const Style &style, const std::vector<TextBlock::Line::Word> &words)
{
    TextBlock::Line l;
    l.fontFamily = style.family;
    l.bold = style.bold;
    l.italic = style.italic;
    l.invisible = true;
    QStringList texts;
    for (const auto &w : words) {
        texts << w.text;
        l.rect = l.rect.united(w.rect);
    }
    l.text = texts.join(QLatin1Char(' '));
    l.words = words;
    return l;
}

TextBlock recognised(const std::vector<TextBlock::Line> &lines)
{
    TextBlock b;
    b.fitToBox = true;
    b.lines = lines;
    return b;
}

// The map's keys come in ascending order and once each, so "quick" gives "cikqu". A style index
// that does not exist gives an empty string, the same as a style without letters.
QString captured(const TextBlock &block, const Page &page, int style = 0)
{
    const auto styles
        = ScanFont::detail::captureLetters(block, page.image(), page.scale(), page.pageHeight());
    if (int(styles.size()) <= style)
        return {};
    QString out;
    for (unsigned short c : styles[style].letters.keys())
        out += QChar(c);
    return out;
}

const Style kSerif { QStringLiteral("Liberation Serif") };

// Tesseract's word boxes for a fixture page, one block per tesseract block.
std::vector<TextBlock> blocksFromTsv(
    const QString &tsv, const QImage &page, double scale, const QString &family)
{
    // Keyed by block number, then by paragraph and line number, since tesseract counts lines anew
    // in each paragraph. The maps sort blocks and lines by number, and the words of a line keep
    // their order in the file.
    QMap<int, QMap<QPair<int, int>, std::vector<TextBlock::Line::Word>>> words;
    const QList<QByteArray> rows = testsupport::readAll(tsv).split('\n');
    const double height = page.height() / scale;
    for (const QByteArray &row : rows) {
        const QList<QByteArray> c = row.split('\t');
        // Level 5 rows are words. The heading row, the rows for pages, blocks, paragraphs and
        // lines, and words without text are dropped here.
        if (c.size() < 12 || c[0] != "5" || c[11].trimmed().isEmpty())
            continue;
        const QRect px(c[6].toInt(), c[7].toInt(), c[8].toInt(), c[9].toInt());
        const QRectF pt(px.x() / scale, height - (px.y() + px.height()) / scale, px.width() / scale,
            px.height() / scale);
        words[c[2].toInt()][{ c[3].toInt(), c[4].toInt() }].push_back(
            { QString::fromUtf8(c[11].trimmed()), pt, c[10].toFloat() });
    }
    std::vector<TextBlock> blocks;
    for (const auto &lines : words) {
        std::vector<TextBlock::Line> ls;
        for (const auto &w : lines)
            ls.push_back(line({ family }, w));
        blocks.push_back(recognised(ls));
    }
    return blocks;
}

} // namespace

class TestScanFontCapture : public QObject
{
    Q_OBJECT
private slots:
    // Three kinds of block must come back without new faces: one not fitted to its box, one that
    // is a picture, and one that has faces already. The plain block then gets a face, and its line
    // points to that face by family name, while the block's text and box stay the same.
    void leftUnchanged()
    {
        Page page(1200, 300, 300.0 / 72);
        const QRectF r = page.word(QStringLiteral("quick"), kSerif, 40, 150);
        const TextBlock good = recognised({ line(kSerif, { { QStringLiteral("quick"), r, 96 } }) });

        TextBlock notFitted = good;
        notFitted.fitToBox = false;
        TextBlock picture = good;
        picture.isImage = true;
        TextBlock hasFaces = good;
        hasFaces.scanFaces.push_back(
            { QByteArray("x"), QStringLiteral("QORL Scan x"), {}, false, false });
        for (TextBlock *b : { &notFitted, &picture, &hasFaces }) {
            const size_t faces = b->scanFaces.size();
            ScanFont::capture(*b, page.image(), page.scale(), page.pageHeight());
            QCOMPARE(b->scanFaces.size(), faces);
            QVERIFY(b->lines[0].scanFamily.isEmpty());
        }

        TextBlock block = good;
        ScanFont::capture(block, page.image(), page.scale(), page.pageHeight());
        QCOMPARE(block.scanFaces.size(), size_t(1));
        const TextBlock::ScanFace &face = block.scanFaces[0];
        QCOMPARE(block.lines[0].scanFamily, face.family);
        QCOMPARE(face.base, QStringLiteral("Liberation Serif"));
        QVERIFY(!face.bold && !face.italic);
        QVERIFY(ScanFont::install(face));
        QCOMPARE(block.text, good.text);
        QCOMPARE(block.rect, good.rect);
    }

    // Letters are expected sorted and without repeats; an empty string means that the whole word
    // was passed over. The limits are inclusive: confidence 85 and lengths 3 and 40 are taken,
    // 84.9, 2 and 41 are not. A currency or plus sign rules out the word, whereas a hyphen is just
    // left out of the result.
    void words_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<float>("confidence");
        QTest::addColumn<QString>("letters");
        const QString forty = QStringLiteral("abcdefghijklmnopqrstuvwxyzabcdefghijklmn");
        QTest::newRow("confidence 85") << "quick" << 85.0f << "cikqu";
        QTest::newRow("confidence 84.9") << "quick" << 84.9f << "";
        QTest::newRow("2 letters") << "qu" << 99.0f << "";
        QTest::newRow("3 letters") << "quo" << 99.0f << "oqu";
        QTest::newRow("40 letters") << forty << 99.0f << "abcdefghijklmnopqrstuvwxyz";
        QTest::newRow("41 letters") << forty + QLatin1Char('o') << 99.0f << "";
        QTest::newRow("currency sign") << QString::fromUtf8("ab€cd") << 99.0f << "";
        QTest::newRow("plus sign") << "ab+cd" << 99.0f << "";
        QTest::newRow("hyphen") << "well-done" << 99.0f << "delnow";
        QTest::newRow("digits") << "2024" << 99.0f << "024";
    }
    void words()
    {
        QFETCH(QString, text);
        QFETCH(float, confidence);
        QFETCH(QString, letters);
        Page page(2400, 300, 300.0 / 72);
        Style small = kSerif;
        small.pixelSize = 44;
        const QRectF r = page.word(text, small, 40, 150);
        const TextBlock block = recognised({ line(small, { { text, r, confidence } }) });
        QCOMPARE(captured(block, page), letters);
    }

    void spaceInWord()
    {
        Page page(1200, 300, 300.0 / 72);
        const QRectF a = page.word(QStringLiteral("quick"), kSerif, 40, 150);
        const QRectF b = page.word(QStringLiteral("brown"), kSerif, 400, 150);
        const TextBlock block
            = recognised({ line(kSerif, { { QStringLiteral("quick brown"), a.united(b), 99 } }) });
        QCOMPARE(captured(block, page), QString());
        // A line without words is one word when it has no space, else skipped.
        TextBlock whole = recognised({ line(kSerif, {}) });
        whole.lines[0].text = QStringLiteral("quick brown");
        whole.lines[0].rect = a.united(b);
        QCOMPARE(captured(whole, page), QString());
        whole.lines[0].text = QStringLiteral("quick");
        whole.lines[0].rect = a;
        QCOMPARE(captured(whole, page), QStringLiteral("cikqu"));
    }

    // Letters that touch are cut apart by the font's advances when at least
    // half of them were found; otherwise the word is skipped.
    void touchingLetters_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QList<int>>("touching");
        QTest::addColumn<bool>("blot");
        QTest::addColumn<int>("atLeast");
        QTest::addColumn<int>("atMost");
        // A run is a stretch of ink between empty columns. With h-u and t-e touching, "hunted"
        // shows hu, n, te, d: 4 runs, at least half of 6, so it is cut. As hun and ted it shows 2,
        // fewer than 3, and is skipped.
        QTest::newRow("4 runs of 6") << "hunted" << QList<int> { 0, 3 } << false << 4 << 6;
        QTest::newRow("2 runs of 6") << "hunted" << QList<int> { 0, 1, 3, 4 } << false << 0 << 0;
        QTest::newRow("7 runs of 6") << "hunted" << QList<int> {} << true << 0 << 0;
        // Eight runs of 9 would be enough for a word of letters alone, but a word with a hyphen is
        // not cut apart.
        QTest::newRow("hyphen, 8 runs of 9") << "well-done" << QList<int> { 0 } << false << 0 << 0;
    }
    void touchingLetters()
    {
        QFETCH(QString, text);
        QFETCH(QList<int>, touching);
        QFETCH(bool, blot);
        QFETCH(int, atLeast);
        QFETCH(int, atMost);
        Page page(1600, 300, 300.0 / 72);
        QMap<int, int> gaps;
        for (int i : touching)
            gaps.insert(i, -1);
        QRectF r = page.word(text, kSerif, 40, 150, gaps);
        if (blot) {
            // Six pixels to the right of the word, so empty columns keep the blot apart as a run
            // of its own. The box has to grow with it, or the blot would lie outside the word.
            const QRect px(int(std::lround((r.right()) * page.scale())) + 6, 120, 5, 20);
            page.blot(px);
            r = r.united(page.toPoints(px));
        }
        const TextBlock block = recognised({ line(kSerif, { { text, r, 99 } }) });
        const QString got = captured(block, page);
        QVERIFY2(got.size() >= atLeast && got.size() <= atMost, qPrintable(got));
    }

    // Only the first eight samples of a character count; an equal quality
    // keeps the earlier sample.
    void samples()
    {
        Page page(2400, 1400, 300.0 / 72);
        Style small = kSerif;
        small.pixelSize = 44;
        Style big = kSerif;
        big.pixelSize = 64;
        // Eight small samples at confidence 85 come first; the larger ninth at 100 would win if it
        // were looked at.
        std::vector<TextBlock::Line::Word> nine;
        for (int i = 0; i < 8; ++i)
            nine.push_back({ QStringLiteral("abc"),
                page.word(QStringLiteral("abc"), small, 40 + 200 * i, 120), 85 });
        nine.push_back(
            { QStringLiteral("abc"), page.word(QStringLiteral("abc"), big, 40, 300), 100 });
        const QImage *held = nullptr;
        auto styles = ScanFont::detail::captureLetters(
            recognised({ line(kSerif, nine) }), page.image(), page.scale(), page.pageHeight());
        held = &styles[0].letters['a'];
        // Taken as a number now, because `held` points into `styles`, which is assigned again
        // below.
        const int smallHeight = held->height();

        std::vector<TextBlock::Line::Word> two { nine[0], nine[8] };
        styles = ScanFont::detail::captureLetters(
            recognised({ line(kSerif, two) }), page.image(), page.scale(), page.pageHeight());
        // Had the ninth sample counted in the first call, both heights would be equal and this
        // check would fail.
        QVERIFY(styles[0].letters['a'].height() > smallHeight + 4); // the better, later one

        // Equal masks, equal confidence: the first stays. The second is set in
        // grey ink, which the masks cannot tell from black.
        const QRectF first = page.word(QStringLiteral("abc"), small, 40, 500);
        const QRectF grey = page.word(QStringLiteral("abc"), small, 400, 500, {}, 100);
        // Finds the darkest grey level in a captured letter, which tells the two samples apart: 0
        // for the black one, 100 for the grey one. This works because the captured pictures keep
        // the page's own levels.
        auto darkest = [](const QImage &img) {
            int d = 255;
            const QImage g = img.convertToFormat(QImage::Format_Grayscale8);
            for (int y = 0; y < g.height(); ++y)
                for (int x = 0; x < g.width(); ++x)
                    d = std::min<int>(d, g.constScanLine(y)[x]);
            return d;
        };
        styles = ScanFont::detail::captureLetters(
            recognised({ line(small,
                { { QStringLiteral("abc"), first, 90 }, { QStringLiteral("abc"), grey, 90 } }) }),
            page.image(), page.scale(), page.pageHeight());
        QCOMPARE(darkest(styles[0].letters['b']), 0);
        styles = ScanFont::detail::captureLetters(
            recognised({ line(small,
                { { QStringLiteral("abc"), first, 90 }, { QStringLiteral("abc"), grey, 91 } }) }),
            page.image(), page.scale(), page.pageHeight());
        QCOMPARE(darkest(styles[0].letters['b']), 100);
    }

    // At 4 pixels per point, 511.5 points are 2046 pixels and 511.75 are 2047; the row names count
    // two pixels more. The word in the wider box is passed over.
    void wordBoxLimits_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("used");
        QTest::newRow("2048 pixels") << 511.5 << true;
        QTest::newRow("2049 pixels") << 511.75 << false;
    }
    void wordBoxLimits()
    {
        QFETCH(double, width);
        QFETCH(bool, used);
        Page page(2400, 400, 4.0);
        const QRectF r = page.word(QStringLiteral("quick"), kSerif, 40, 200);
        const QRectF wide(std::floor(r.x()), r.y(), width, r.height());
        const TextBlock block
            = recognised({ line(kSerif, { { QStringLiteral("quick"), wide, 99 } }) });
        QCOMPARE(captured(block, page).isEmpty(), !used);
    }

    // At most eight faces, made in string order of the style key; lines of a
    // style without a face keep what they had.
    void nineStyles()
    {
        // Liberation Serif comes first here but ninth in key order, so it is the style left
        // without a face; taking the styles in line order would drop another one.
        const QList<Style> styles = {
            { QStringLiteral("Liberation Serif") },
            { QStringLiteral("Liberation Sans"), true, true },
            { QStringLiteral("Liberation Sans"), false, true },
            { QStringLiteral("Liberation Sans"), true, false },
            { QStringLiteral("Liberation Sans") },
            { QStringLiteral("DejaVu Sans"), true, true },
            { QStringLiteral("DejaVu Sans"), false, true },
            { QStringLiteral("DejaVu Sans"), true, false },
            { QStringLiteral("DejaVu Sans") },
        };
        Page page(1400, 1300, 300.0 / 72);
        std::vector<TextBlock::Line> lines;
        for (int i = 0; i < styles.size(); ++i) {
            Style s = styles[i];
            s.pixelSize = 44;
            const QRectF r = page.word(QStringLiteral("quick"), s, 40, 80 + 130 * i);
            TextBlock::Line l = line(s, { { QStringLiteral("quick"), r, 95 } });
            // A marker that shows which lines are written to: the line without a face keeps it,
            // the others get their face's family.
            l.scanFamily = QStringLiteral("kept");
            lines.push_back(l);
        }
        TextBlock block = recognised(lines);
        ScanFont::capture(block, page.image(), page.scale(), page.pageHeight());
        QCOMPARE(block.scanFaces.size(), size_t(8));
        QStringList order;
        for (const auto &f : block.scanFaces)
            order << f.base + QLatin1Char(f.bold ? '1' : '0') + QLatin1Char(f.italic ? '1' : '0');
        QCOMPARE(order,
            (QStringList { "DejaVu Sans00", "DejaVu Sans01", "DejaVu Sans10", "DejaVu Sans11",
                "Liberation Sans00", "Liberation Sans01", "Liberation Sans10",
                "Liberation Sans11" }));
        QCOMPARE(block.lines[0].scanFamily, QStringLiteral("kept"));
        for (size_t i = 1; i < block.lines.size(); ++i) {
            const TextBlock::Line &l = block.lines[i];
            const auto face = std::find_if(block.scanFaces.begin(), block.scanFaces.end(),
                [&](const TextBlock::ScanFace &f) { return f.family == l.scanFamily; });
            QVERIFY(face != block.scanFaces.end());
            QCOMPARE(face->base, l.fontFamily);
            QCOMPARE(face->bold, l.bold);
            QCOMPARE(face->italic, l.italic);
            QVERIFY(ScanFont::install(*face));
        }
    }

    // Four samples of one letter are still one letter. captureLetters finds it, but a face needs
    // at least three different ones, so capture adds no face and leaves the line's family empty.
    void tooFewDistinctLetters()
    {
        Page page(1200, 300, 300.0 / 72);
        const QRectF r = page.word(QStringLiteral("aaaa"), kSerif, 40, 150);
        TextBlock block = recognised({ line(kSerif, { { QStringLiteral("aaaa"), r, 99 } }) });
        QCOMPARE(captured(block, page), QStringLiteral("a"));
        ScanFont::capture(block, page.image(), page.scale(), page.pageHeight());
        QVERIFY(block.scanFaces.empty());
        QVERIFY(block.lines[0].scanFamily.isEmpty());
    }

    // A real 300-dpi scan with tesseract's word boxes gives faces that install.
    void realScan_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("family");
        QTest::newRow("Liberation Serif") << "scan-words-serif"
                                          << "Liberation Serif";
        QTest::newRow("DejaVu Sans") << "scan-words-sans"
                                     << "DejaVu Sans";
    }
    void realScan()
    {
        QFETCH(QString, name);
        QFETCH(QString, family);
        const QImage page(testsupport::fixture(name + QStringLiteral(".png")));
        QVERIFY(!page.isNull());
        const double scale = 300.0 / 72;
        std::vector<TextBlock> blocks = blocksFromTsv(
            testsupport::fixture(name + QStringLiteral(".tsv")), page, scale, family);
        QVERIFY(blocks.size() >= 3);
        // Each block gets a face of its own, though the blocks share one font here, and its lines
        // must all name that face.
        for (TextBlock &b : blocks) {
            ScanFont::capture(b, page, scale, page.height() / scale);
            QCOMPARE(b.scanFaces.size(), size_t(1));
            QVERIFY(ScanFont::install(b.scanFaces[0]));
            QCOMPARE(b.scanFaces[0].base, family);
            for (const auto &l : b.lines)
                QCOMPARE(l.scanFamily, b.scanFaces[0].family);
        }

        QTemporaryDir tmp;
        int code = -1;
        const QJsonObject r = testsupport::devtool(
            { QStringLiteral("capture"), testsupport::fixture(name + QStringLiteral(".png")),
                testsupport::fixture(name + QStringLiteral(".tsv")), tmp.path(), family },
            &code);
        QCOMPARE(code, 0);
        const QJsonArray faces = r.value(QStringLiteral("faces")).toArray();
        QCOMPARE(faces.size(), qsizetype(blocks.size()));
        QCOMPARE(r.value(QStringLiteral("linesWithFace")).toInt(),
            r.value(QStringLiteral("lines")).toInt());
        for (const QJsonValue &v : faces) {
            const QJsonObject f = v.toObject();
            QVERIFY(f.value(QStringLiteral("installed")).toBool());
            const auto ots = testsupport::run(QStringLiteral("ots-sanitize"),
                { f.value(QStringLiteral("file")).toString(),
                    tmp.filePath(QStringLiteral("clean.ttf")) });
            QVERIFY2(ots.exitCode == 0, ots.err.constData());
        }
    }

    // Capture runs on the recognition's pool threads; blocks are independent.
    void onThreads()
    {
        const QImage page(testsupport::fixture(QStringLiteral("scan-words-serif.png")));
        const double scale = 300.0 / 72;
        const std::vector<TextBlock> blocks
            = blocksFromTsv(testsupport::fixture(QStringLiteral("scan-words-serif.tsv")), page,
                scale, QStringLiteral("Liberation Serif"));
        QList<TextBlock> work;
        for (int round = 0; round < 4; ++round)
            for (const TextBlock &b : blocks)
                work << b;
        // The lambda takes its block by value, so capture writes to a copy that belongs to one
        // call, while the page picture is shared and just read.
        const QList<TextBlock> done = QtConcurrent::blockingMapped(work, [&](TextBlock b) {
            ScanFont::capture(b, page, scale, page.height() / scale);
            return b;
        });
        // blockingMapped keeps the input order, so result i belongs to block i % blocks.size();
        // rounds two to four must match the first byte for byte.
        for (qsizetype i = 0; i < done.size(); ++i) {
            QCOMPARE(done[i].scanFaces.size(), size_t(1));
            QCOMPARE(
                done[i].scanFaces[0].data, done[i % qsizetype(blocks.size())].scanFaces[0].data);
        }
    }

    void probeRejectsBadInput()
    {
        QTemporaryDir tmp;
        int code = 0;
        testsupport::devtool(
            { QStringLiteral("capture"), tmp.filePath(QStringLiteral("none.png")),
                testsupport::fixture(QStringLiteral("scan-words-serif.tsv")), tmp.path() },
            &code);
        QCOMPARE(code, 1);
        // A picture in place of the word list must be refused with a message that names the tsv.
        const QJsonObject r = testsupport::devtool(
            { QStringLiteral("capture"),
                testsupport::fixture(QStringLiteral("scan-words-serif.png")),
                testsupport::fixture(QStringLiteral("scan-words-serif.png")), tmp.path() },
            &code);
        QCOMPARE(code, 1);
        QVERIFY(r.value(QStringLiteral("error")).toString().contains(QStringLiteral("tsv")));
    }
};

// A captured face has one weight and slant, so text set in it has to move to the face's base
// family before its style changes. prepareStyleChange does this and has to run before the new
// format is merged.
class TestScanFontStyleChange : public QObject
{
    Q_OBJECT
    TextBlock::ScanFace m_face;

    // A cursor reports the format of the character before it, hence the + 1 to read the one at
    // `position`.
    QStringList familiesAt(QTextDocument &doc, int position)
    {
        QTextCursor c(&doc);
        c.setPosition(position + 1);
        return c.charFormat().font().families();
    }

    void fill(QTextDocument &doc)
    {
        QTextCursor c(&doc);
        QTextCharFormat scan;
        scan.setFontFamilies({ m_face.family });
        QTextCharFormat plain;
        plain.setFontFamilies({ QStringLiteral("DejaVu Sans") });
        c.insertText(QStringLiteral("Hello "), scan); // 0..5
        c.insertText(QStringLiteral("world"), plain); // 6..10
        c.insertBlock();
        c.insertText(QStringLiteral("again"), scan); // 12..16
    }

private slots:
    void initTestCase()
    {
        m_face.base = QStringLiteral("Liberation Sans");
        m_face.data = ScanFont::build(baseFont(m_face.base),
            loadLetters(QStringLiteral("scan-letters-sans")), false, false, m_face.family);
        QVERIFY(ScanFont::install(m_face));
    }

    void boldSelection()
    {
        QTextDocument doc;
        fill(doc);
        QTextCursor c(&doc);
        c.setPosition(2);
        // Covers characters 2 to 13: the end position 14 lies before the character there, which
        // therefore keeps the scan family.
        c.setPosition(14, QTextCursor::KeepAnchor);
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        ScanFont::prepareStyleChange(c, bold);
        const QStringList scan { m_face.family }, base { m_face.base },
            plain { QStringLiteral("DejaVu Sans") };
        QCOMPARE(familiesAt(doc, 1), scan); // before the selection
        QCOMPARE(familiesAt(doc, 2), base);
        QCOMPARE(familiesAt(doc, 5), base);
        QCOMPARE(familiesAt(doc, 8), plain); // ordinary text is left alone
        QCOMPARE(familiesAt(doc, 12), base); // second paragraph, selected part
        QCOMPARE(familiesAt(doc, 13), base);
        QCOMPARE(familiesAt(doc, 14), scan);
        c.mergeCharFormat(bold);

        // Bold off again: the text stays in the base family.
        QTextCharFormat regular;
        regular.setFontWeight(QFont::Normal);
        ScanFont::prepareStyleChange(c, regular);
        QCOMPARE(familiesAt(doc, 2), base);
        QCOMPARE(familiesAt(doc, 8), plain);
    }

    // Changes that the face can already show: a colour, or a weight and slant it has anyway. The
    // families must stay, and as toHtml writes them out, comparing the HTML before and after is
    // enough.
    void unchanged_data()
    {
        QTest::addColumn<int>("what");
        QTest::newRow("colour only") << 0;
        QTest::newRow("italic off on an upright face") << 1;
        QTest::newRow("weight 400 on a regular face") << 2;
    }
    void unchanged()
    {
        QFETCH(int, what);
        QTextDocument doc;
        fill(doc);
        const QString before = doc.toHtml();
        QTextCursor c(&doc);
        c.select(QTextCursor::Document);
        QTextCharFormat change;
        if (what == 0)
            change.setForeground(Qt::red);
        else if (what == 1)
            change.setFontItalic(false);
        else
            change.setFontWeight(QFont::Normal);
        ScanFont::prepareStyleChange(c, change);
        QCOMPARE(doc.toHtml(), before);
    }

    void italicWithoutSelection()
    {
        QTextDocument doc;
        fill(doc);
        QTextCursor c(&doc);
        c.setPosition(3);
        QTextCharFormat italic;
        italic.setFontItalic(true);
        ScanFont::prepareStyleChange(c, italic);
        // Without a selection the change goes to the cursor's own format, which is used for text
        // typed next.
        QCOMPARE(c.charFormat().font().families(), QStringList { m_face.base });
        QCOMPARE(familiesAt(doc, 2), QStringList { m_face.family }); // the text itself is untouched
    }
};

// Each class runs in its own scope, and the results are combined with |= so that a failure in
// either gives a nonzero status. The value is not a sum: 1 and 3 give 3.
int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    int status = 0;
    {
        TestScanFontCapture t;
        status |= QTest::qExec(&t, argc, argv);
    }
    {
        TestScanFontStyleChange t;
        status |= QTest::qExec(&t, argc, argv);
    }
    return status;
}

#include "tst_scanfontcapture.moc"
