// A change inside one line of a paragraph read from the page rewrites that
// line only, in the page's own font when the font can carry it; the other
// lines stay exactly as they were.

#include "pdf/pdfdocument.h"
#include "text/blocktext.h"
#include "tests/support/testsupport.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QtTest>

using namespace testsupport;

namespace {

constexpr double kPageHeight = 300;

// The paragraph the editor opens for the page's lines starting with `start`.
TextBlock blockStarting(PdfDocument &doc, const QString &start)
{
    for (const TextBlock &b : editableParagraphs(doc.extractText(0)))
        if (b.text.startsWith(start))
            return b;
    return {};
}

// The font names pdffonts lists for a file.
QStringList fontNames(const QString &path)
{
    QStringList names;
    const QStringList rows = QString::fromUtf8(run("pdffonts", { path }).out).split('\n');
    for (int i = 2; i < rows.size(); ++i)
        if (!rows[i].trimmed().isEmpty())
            names.append(rows[i].section(QRegularExpression("\\s+"), 0, 0));
    names.sort();
    return names;
}

// Pixels that differ outside the horizontal band `band` (PDF points).
qint64 differingOutsideBand(const QImage &a, const QImage &b, const QRectF &band, double scale)
{
    if (a.size() != b.size())
        return -1;
    const int top = int((kPageHeight - band.bottom()) * scale) - 2;
    const int bottom = int((kPageHeight - band.top()) * scale) + 2;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int row = 0; row < x.height(); ++row)
        if (row < top || row > bottom)
            for (int col = 0; col < x.width(); ++col)
                n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// Pixels that differ inside `area` (PDF points).
qint64 differingInside(const QImage &a, const QImage &b, const QRectF &area, double scale)
{
    const QRect inside = QRectF(area.x() * scale, (kPageHeight - area.bottom()) * scale,
        area.width() * scale, area.height() * scale)
                             .toAlignedRect();
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int row = std::max(0, inside.top()); row <= std::min(x.height() - 1, inside.bottom()); ++row)
        for (int col = std::max(0, inside.left()); col <= std::min(x.width() - 1, inside.right()); ++col)
            n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// The block's text with the word of its second line replaced.
QString replaced(const TextBlock &b, const QString &by)
{
    return QString(b.text).replace(QStringLiteral("a word to"), "a " + by + " to");
}

// The text as the editor hands it back with the new word set in bold.
QString boldHtml(const QString &text, const QString &word)
{
    QTextDocument document;
    document.setPlainText(text);
    QTextCursor cursor(&document);
    const int at = text.indexOf(word);
    cursor.setPosition(at);
    cursor.setPosition(at + int(word.size()), QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    cursor.mergeCharFormat(bold);
    return document.toHtml();
}


// A line of words as pdftotext -bbox places them (top-left origin, points).
struct BoxLine {
    double top = 0;
    double left = 0;
    double right = 0;
    QStringList words;
};

// The lines of words whose tops lie between `from` and `to` (top-left
// origin), top to bottom.
QList<BoxLine> boxLines(const QString &path, double from, double to)
{
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<BoxLine> lines;
    auto it = word.globalMatch(QString::fromUtf8(run("pdftotext", { "-bbox", path, "-" }).out));
    while (it.hasNext()) {
        const auto m = it.next();
        const double top = m.captured(2).toDouble();
        if (top < from || top > to)
            continue;
        auto line = std::find_if(lines.begin(), lines.end(),
            [&](const BoxLine &l) { return std::abs(l.top - top) < 2; });
        if (line == lines.end()) {
            lines.append({ top, m.captured(1).toDouble(), m.captured(3).toDouble(), {} });
            line = lines.end() - 1;
        }
        line->left = std::min(line->left, m.captured(1).toDouble());
        line->right = std::max(line->right, m.captured(3).toDouble());
        line->words.append(m.captured(4));
    }
    std::sort(lines.begin(), lines.end(), [](const BoxLine &a, const BoxLine &b) { return a.top < b.top; });
    return lines;
}

// Whether every font of `saved` is one `source` already had (a font
// nothing draws with may have left it).
bool onlyFontsOf(const QString &saved, const QString &source)
{
    const QStringList fonts = fontNames(saved), had = fontNames(source);
    return std::all_of(
        fonts.cbegin(), fonts.cend(), [&](const QString &name) { return had.contains(name); });
}

// The lines of words of `path` in the band of `rect` (PDF points), as
// boxLines gives them.
QList<BoxLine> linesAround(const QString &path, const QRectF &rect)
{
    return boxLines(path, kPageHeight - rect.bottom() - 2, kPageHeight - rect.top() + 2);
}

// An edited document saved and read back around the block it changed.
struct SavedEdit {
    QList<BoxLine> old; // the source's lines in the block's band
    QList<BoxLine> now; // the saved copy's
    bool pageFontsOnly = false; // no font joined the page
};

// Saves `doc` to a copy (qpdf must find it clean) and reads the lines in the
// band of `was` from `source` and the copy. Fails the test when it cannot.
void saveAndReadAround(PdfDocument &doc, const QString &source, const QRectF &was, SavedEdit *out)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath("saved.pdf");
    QVERIFY(doc.saveCopy(saved));
    QCOMPARE(run("qpdf", { "--check", saved }).exitCode, 0);
    out->pageFontsOnly = onlyFontsOf(saved, source);
    out->old = linesAround(source, was);
    out->now = linesAround(saved, was);
    QVERIFY(!out->old.isEmpty() && !out->now.isEmpty());
}

} // namespace

class TestLineRewrite : public QObject {
    Q_OBJECT

private slots:
    void oneLineChange_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<bool>("boldWord");
        QTest::addColumn<bool>("pageFonts"); // no font added to the file
        QTest::addColumn<bool>("othersKept"); // lines 1 and 3 untouched
        QTest::addRow("embedded subset") << "Seven" << "note" << false << true << true;
        // The subset holds the letters of the first 128 codes only.
        QTest::addRow("letter the subset lacks") << "Seven" << "café" << false << false << true;
        QTest::addRow("standard font") << "Plain" << "quiz" << false << true << true;
        // The paragraph is broken again from the changed line on and gains a
        // line below, where the page has room, still in the page's font.
        QTest::addRow("too wide for the block")
            << "Seven" << "sentence longer than the whole line" << false << true << false;
        QTest::addRow("new word in bold") << "Seven" << "note" << true << false << false;
    }

    void oneLineChange()
    {
        QFETCH(QString, start);
        QFETCH(QString, replacement);
        QFETCH(bool, boldWord);
        QFETCH(bool, pageFonts);
        QFETCH(bool, othersKept);
        const QString source = fixture("commit-paragraph.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(source));
        const double z = 100.0 / 72;
        const QImage before = doc.renderPage(0, z, 0);
        TextBlock block = blockStarting(doc, start);
        QCOMPARE(int(block.lines.size()), 3);
        QCOMPARE(block.lines[1].text, QStringLiteral("the second line holds a word to change"));
        block.text = replaced(block, replacement);
        block.edited = true;
        if (boldWord) {
            block.html = boldHtml(block.text, replacement);
            block.richEdited = true;
        }
        QVERIFY(doc.overlayOcrText(0, { block }, false));

        const QImage after = doc.renderPage(0, z, 0);
        if (othersKept) {
            QCOMPARE(differingOutsideBand(before, after, block.lines[1].rect, z), 0);
            // The words before the change keep their glyphs where they were
            // (a line set again in another font draws them anew).
            QRectF word;
            for (const TextBlock::Line::Word &w : block.lines[1].words)
                if (w.text == QStringLiteral("word"))
                    word = w.rect;
            QVERIFY(!word.isEmpty());
            const QRectF head(0, block.lines[1].rect.top(), word.left() - 1, block.lines[1].rect.height());
            if (pageFonts)
                QCOMPARE(differingInside(before, after, head, z), 0);
        }
        else
            QVERIFY(differingOutsideBand(before, after, block.lines[1].rect, z) > 0);
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.pdf");
        QVERIFY(doc.saveCopy(saved));
        QCOMPARE(run("qpdf", { "--check", saved }).exitCode, 0);
        if (pageFonts)
            QCOMPARE(fontNames(saved), fontNames(source));
        else
            QVERIFY(fontNames(saved) != fontNames(source));
        const QString text = pdftotext(saved).simplified();
        QVERIFY2(text.contains(replacement), qPrintable(text));
        if (othersKept)
            QVERIFY2(text.contains(block.lines[0].text + " the second line holds a " + replacement
                         + " to change " + block.lines[2].text),
                qPrintable(text));
    }

    // A change that no longer fits its line, or reaches over lines, breaks
    // the paragraph again from that line on in the page's own fonts: the
    // lines above stay as they were, every line keeps the block's left edge,
    // pitch and width, and a justified paragraph stays justified but for its
    // last line.
    void paragraphReflows_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("changedLine");
        QTest::addColumn<bool>("justified");
        QTest::addColumn<int>("lineCount");
        QTest::addColumn<double>("hang"); // how far lines after the first start right of it
        QTest::addRow("ragged grows by a word on its first line")
            << "Ragged" << "along these" << "along the wide these" << 0 << false << 3 << 0.0;
        QTest::addRow("ragged loses words, the next line moves up")
            << "Ragged" << "full and then the rest" << "the rest" << 1 << false << 3 << 0.0;
        QTest::addRow("ragged grows on its last line")
            << "Ragged" << "ends short" << "ends rather short" << 2 << false << 3 << 0.0;
        QTest::addRow("justified grows by a word on its middle line")
            << "Justified" << "of it keeps" << "of it now keeps" << 1 << true << 3 << 0.0;
        QTest::addRow("justified grows on its first line")
            << "Justified" << "text stretches" << "text often stretches" << 0 << true << 3 << 0.0;
        // The bullet and its space are 6.9 points of Helvetica at 11 points.
        QTest::addRow("list item grows on the line its mark hangs from")
            << "\u2022" << "their mark" << "their small mark" << 0 << false << 2 << 6.9;
    }

    void paragraphReflows()
    {
        QFETCH(QString, start);
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, changedLine);
        QFETCH(bool, justified);
        QFETCH(int, lineCount);
        QFETCH(double, hang);
        // The fixture's paragraphs start at x 40 and are 280 points wide.
        constexpr double left = 40, right = 320;
        const QString source = fixture("commit-reflow.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(source));
        const double z = 100.0 / 72;
        const QImage before = doc.renderPage(0, z, 0);
        TextBlock block = blockStarting(doc, start);
        QCOMPARE(int(block.lines.size()), lineCount);
        QVERIFY(block.text.contains(from));
        const QString wanted = QString(block.text).replace(from, to).simplified();
        block.text.replace(from, to);
        block.edited = true;
        QVERIFY(doc.overlayOcrText(0, { block }, false));

        // The lines above the changed one keep every pixel (its own tall
        // letters reach a little over its box).
        const QRectF above(0, block.lines[size_t(changedLine)].rect.bottom() + 2, 400,
            kPageHeight);
        QCOMPARE(differingInside(before, doc.renderPage(0, z, 0), above, z), 0);
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.pdf");
        QVERIFY(doc.saveCopy(saved));
        QCOMPARE(run("qpdf", { "--check", saved }).exitCode, 0);
        // No font joins the page (a font nothing draws with may leave it).
        for (const QString &name : fontNames(saved))
            QVERIFY2(fontNames(source).contains(name), qPrintable(name));

        const QRectF area = block.rect.normalized();
        const double top = kPageHeight - area.bottom() - 2, bottom = kPageHeight - area.top() + 2;
        const QList<BoxLine> was = boxLines(source, top, bottom);
        const QList<BoxLine> now = boxLines(saved, top, bottom);
        QCOMPARE(was.size(), lineCount);
        QVERIFY(!now.isEmpty() && now.size() <= was.size());
        QStringList words;
        for (int i = 0; i < now.size(); ++i) {
            const BoxLine &line = now[i];
            words += line.words;
            QVERIFY2(std::abs(line.top - was[i].top) < 0.1, qPrintable(line.words.join(' ')));
            QVERIFY2(std::abs(line.left - left - (i > 0 ? hang : 0)) < 0.6,
                qPrintable(line.words.join(' ')));
            QVERIFY2(line.right < right + 0.6, qPrintable(line.words.join(' ')));
            if (justified && i + 1 < now.size())
                QVERIFY2(line.right > right - 0.6, qPrintable(line.words.join(' ')));
            else if (justified)
                QVERIFY2(line.right < right - 5, qPrintable(line.words.join(' ')));
        }
        QCOMPARE(words.join(' '), wanted);
    }

    // A line standing alone has no pitch to break at: a wider word makes it
    // grow to the right in the page's font while nothing stands in the way
    // (a box, another column's text), else the whole block is set again.
    void oneLineBlockGrows_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("to");
        QTest::addColumn<bool>("grows");
        QTest::addRow("nothing to its right") << "Open"
                                              << "Open headinghead" << true;
        QTest::addRow("a box just right of it") << "Boxed"
                                                << "Boxed headinghead" << false;
        QTest::addRow("another column beside it") << "Column"
                                                  << "Column headingheading" << false;
    }

    void oneLineBlockGrows()
    {
        QFETCH(QString, start);
        QFETCH(QString, to);
        QFETCH(bool, grows);
        const QString source = fixture("commit-headings.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(source));
        const double z = 100.0 / 72;
        const QImage before = doc.renderPage(0, z, 0);
        TextBlock block = blockStarting(doc, start);
        QCOMPARE(int(block.lines.size()), 1);
        const QRectF was = block.rect.normalized();
        block.text = to;
        block.edited = true;
        QVERIFY(doc.overlayOcrText(0, { block }, false));
        const QImage after = doc.renderPage(0, z, 0);
        // Grown, it leaves the box, the other column and the other lines as
        // drawn. (Not grown, the whole-block writer sets the text.)
        if (grows) {
            QCOMPARE(differingOutsideBand(before, after, was, z), 0);
            QCOMPARE(differingInside(before, after, QRectF(131, 177, 38, 12), z), 0);
        }

        SavedEdit edit;
        saveAndReadAround(doc, source, was, &edit);
        if (QTest::currentTestFailed())
            return;
        // No font joins the page when it grows.
        QCOMPARE(edit.pageFontsOnly, grows);
        const QList<BoxLine> &old = edit.old, &now = edit.now;
        QVERIFY2(
            now.front().words.join(' ').startsWith(to), qPrintable(now.front().words.join(' ')));
        if (grows) {
            QCOMPARE(now.size(), 1);
            QVERIFY(std::abs(now.front().top - old.front().top) < 0.1);
            QVERIFY(std::abs(now.front().left - old.front().left) < 0.1);
            QVERIFY2(now.front().right > was.right() + 10,
                qPrintable(QString::number(now.front().right)));
        }
    }

    // A line set flush right keeps its right end and a centred one its
    // middle, in the page's font, when nothing stands where it grows; a
    // line of text in the way hands it to the whole-block writer.
    void oneLineBlockKeepsItsEdge_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("edge");
        QTest::addColumn<bool>("pageFont");
        QTest::addRow("flush right, longer") << "[Function]" << "[Functionality]" << "right" << true;
        QTest::addRow("flush right, shorter") << "[Function]" << "[Fun]" << "right" << true;
        QTest::addRow("centred, longer") << "Centred heading" << "Centred heading here" << "middle" << true;
        QTest::addRow("centred, shorter") << "Centred heading" << "Centred" << "middle" << true;
        QTest::addRow("text in the way") << "[Blocked]" << "[Blocked and more]" << "" << false;
    }

    void oneLineBlockKeepsItsEdge()
    {
        QFETCH(QString, start);
        QFETCH(QString, to);
        QFETCH(QString, edge);
        QFETCH(bool, pageFont);
        const QString source = fixture("commit-aligned.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(source));
        TextBlock block = blockStarting(doc, start);
        QCOMPARE(int(block.lines.size()), 1);
        const QRectF was = block.rect.normalized();
        block.text = to;
        block.edited = true;
        QVERIFY(doc.overlayOcrText(0, { block }, false));
        SavedEdit edit;
        saveAndReadAround(doc, source, was, &edit);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(edit.pageFontsOnly, pageFont);
        const QList<BoxLine> &old = edit.old, &now = edit.now;
        // The other text of the band stays where it was.
        if (start == "[Blocked]") {
            QVERIFY(now.front().words.join(' ').startsWith("A body line"));
            QVERIFY(std::abs(now.front().left - old.front().left) < 0.1);
            return;
        }
        QCOMPARE(now.size(), 1);
        QCOMPARE(now.front().words.join(' '), to);
        QVERIFY(std::abs(now.front().top - old.front().top) < 0.1);
        if (edge == "right")
            QVERIFY2(std::abs(now.front().right - old.front().right) < 0.3,
                qPrintable(QString("%1 against %2").arg(now.front().right).arg(old.front().right)));
        else
            QVERIFY2(std::abs((now.front().left + now.front().right) - (old.front().left + old.front().right)) < 0.6,
                qPrintable(QString("%1..%2 against %3..%4").arg(now.front().left).arg(now.front().right)
                        .arg(old.front().left).arg(old.front().right)));
    }

    // Lines broken by hand are not broken again: the changed one grows to
    // the right in the page's font, the line above stays as it was.
    void handBrokenLineGrows()
    {
        const QString source = fixture("commit-aligned.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(source));
        TextBlock block = blockStarting(doc, "Inspector");
        QCOMPARE(int(block.lines.size()), 2);
        const QRectF was = block.rect.normalized();
        block.text = QStringLiteral("Inspector\nEggs and Ham and Bacon, Co.");
        block.edited = true;
        QVERIFY(doc.overlayOcrText(0, { block }, false));
        SavedEdit edit;
        saveAndReadAround(doc, source, was, &edit);
        if (QTest::currentTestFailed())
            return;
        QVERIFY(edit.pageFontsOnly);
        const QList<BoxLine> &old = edit.old, &now = edit.now;
        QCOMPARE(now.size(), 2);
        QCOMPARE(now[0].words.join(' '), QStringLiteral("Inspector"));
        QVERIFY(std::abs(now[0].top - old[0].top) < 0.1 && std::abs(now[0].left - old[0].left) < 0.1
            && std::abs(now[0].right - old[0].right) < 0.1);
        QCOMPARE(now[1].words.join(' '), QStringLiteral("Eggs and Ham and Bacon, Co."));
        QVERIFY(std::abs(now[1].top - old[1].top) < 0.1 && std::abs(now[1].left - old[1].left) < 0.1);
    }

    // Typing into the editor hands the block back with html: a retyped word
    // still goes back in the page's font, through the window's own path.
    void typedWordKeepsPageFont()
    {
        const QString source = fixture("commit-paragraph.pdf");
        const QJsonArray blocks = devtool({ "nativeblocks", source, "1" }).value("blocks").toArray();
        int index = -1;
        QString text;
        for (int i = 0; i < blocks.size() && index < 0; ++i) {
            text = blocks[i].toObject().value("text").toString();
            if (text.startsWith("Seven"))
                index = i;
        }
        QVERIFY(index >= 0);
        text.replace(QStringLiteral("a word"), QStringLiteral("a note"));
        QTemporaryDir dir;
        const QString saved = dir.filePath("typed.pdf");
        int code = -1;
        const QJsonObject out = devtool(
            { "blockcommit", source, "1", saved, "--replace", QString::number(index), text }, &code);
        QCOMPARE(code, 0);
        QVERIFY(out.value("after").toObject().value("richEdited").toBool());
        QCOMPARE(fontNames(saved), fontNames(source));
        QVERIFY(pdftotext(saved).simplified().contains("holds a note to change"));
        QCOMPARE(run("qpdf", { "--check", saved }).exitCode, 0);
    }
};

QTEST_MAIN(TestLineRewrite)
#include "tst_linerewrite.moc"
