// The rich-text block writer: edited blocks stored as marked form objects
// that read back whole, their size limits, scan faces the drawing did not
// carry, turned blocks, and repeated commits of one page.

#include "pdf/pdfdocument.h"
#include "pdf/pdfdocument_commit.h"
#include "pdf/richblock.h"
#include "tests/pdf/pdftestutil.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;
using pdftest::nativeLine;
using namespace pdfinternal;

namespace {

// Chunks of the first stored block of the page, counted from its mark.
QList<QByteArray> storedChunks(FPDF_PAGE page)
{
    QList<QByteArray> out;
    for (int i = 0; i < api().FPDFPage_CountObjects(page); ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        // With a null target storedRichBlock serves only as a test of whether the object is a
        // stored block.
        if (!storedRichBlock(obj, nullptr))
            continue;
        // Only the first mark is read, so the writer has to put its own mark at index 0.
        FPDF_PAGEOBJECTMARK mark = api().FPDFPageObj_GetMark(obj, 0);
        // Chunk numbers start at 0 and have no gaps. The first key that is missing ends the loop.
        for (int n = 0;; ++n) {
            const QByteArray key = "QorlTextV2_" + QByteArray::number(n);
            unsigned long size = 0;
            // The first call has no buffer and only reports the length. The second call copies
            // that many bytes.
            if (!api().FPDFPageObjMark_GetParamBlobValue(mark, key.constData(), nullptr, 0, &size))
                break;
            QByteArray data(qsizetype(size), '\0');
            api().FPDFPageObjMark_GetParamBlobValue(
                mark, key.constData(), reinterpret_cast<unsigned char *>(data.data()), size, &size);
            out.append(data);
        }
        // Stops after the first stored block, so chunks of two blocks are never joined. A page
        // without a stored block gives an empty list.
        break;
    }
    return out;
}

// Ink bounds (darker than mid-grey) of a picture.
QRect inkBounds(const QImage &image)
{
    // A null rectangle united with a pixel gives just that pixel, so the first dark pixel starts
    // the bounds. A blank picture returns a null rectangle.
    QRect r;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                r = r.united(QRect(x, y, 1, 1));
    return r;
}

} // namespace

// The tests reach the writer by three routes. Some run devtool on a JSON file and check the result
// with outside PDF programs, some commit through PdfDocument::overlayOcrText and read back with
// extractText, and some call insertRichTextBlock on a new page and inspect its objects. The last
// kind first opens a fixture, because that starts the engine behind api().
class TestRichWriter : public QObject
{
    Q_OBJECT
private slots:
    void nativeLineBecomesOneStoredBlock()
    {
        QTemporaryDir dir;
        const QString html = "<p style=\"font-family:'Liberation Sans';font-size:12pt\">"
                             "Brand new words</p>";
        // The new box is 160 wide while the original area is 72.8 by 10.6. The checks below expect
        // the old line to be gone and the line next to it to remain.
        QJsonObject block { { "x", 50.5 }, { "y", 249 }, { "w", 160 }, { "h", 14 },
            { "original", QJsonArray { 50.5, 249.7, 72.8, 10.6 } }, { "html", html },
            { "text", "Brand new words" }, { "font", "Liberation Sans" }, { "size", 12 },
            { "edited", true } };
        const QString json = dir.filePath("blocks.json");
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonArray { block }).toJson());
        f.close();
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r = devtool({ "overlay", fixture("commit-native.pdf"), "1", json, out });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));

        const QJsonArray blocks = devtool({ "blocks", out, "1" }).value("blocks").toArray();
        int stored = 0;
        for (const QJsonValue &v : blocks) {
            const QJsonObject b = v.toObject();
            // Blocks without html are native lines, such as the second line that stays, and are
            // not counted.
            if (b.value("html").toString().isEmpty())
                continue;
            ++stored;
            QCOMPARE(b.value("html").toString(), html);
            QCOMPARE(b.value("rect").toArray(), (QJsonArray { 50.5, 249, 160, 14 }));
        }
        // Exactly one: the edit was neither lost nor stored twice.
        QCOMPARE(stored, 1);
        const QString text = pdftotext(out);
        QVERIFY2(text.contains("Brand new words"), qPrintable(text));
        QVERIFY(!text.contains("Old first line"));
        QVERIFY(text.contains("Second line stays"));
        // qpdf exits with 0 only when it finds neither errors nor warnings.
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
        // The face drawn is embedded as a subset, and named as one.
        const QStringList fonts = QString::fromUtf8(run("pdffonts", { out }).out).split('\n');
        bool embedded = false;
        // The first two rows of pdffonts are the column titles and a rule of dashes.
        for (const QString &row : fonts.mid(2)) {
            const QStringList cells = row.simplified().split(' ');
            // The cell count skips the empty row after the last line break.
            if (cells.size() < 5 || !row.contains("Liberation"))
                continue;
            embedded = true;
            // A subset font has a name that starts with six capitals and a plus sign.
            QVERIFY2(QRegularExpression("^[A-Z]{6}\\+").match(cells.front()).hasMatch(), qPrintable(row));
            // The three yes columns stand for embedded, subset and Unicode map. Without the map,
            // programs could not reliably turn the glyphs back into text.
            QVERIFY2(row.contains(QRegularExpression("\\byes\\s+yes\\s+yes\\b")), qPrintable(row));
        }
        // The checks in the loop run only for matching rows, so this makes sure there was at least
        // one.
        QVERIFY(embedded);
    }

    // Text that no longer fits the box its block had is written whole: a
    // one-line block grows to the right and stays one line, a block of
    // several lines grows downwards from its top.
    void overflowingTextIsNeverCut_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("oneLine");
        QTest::addColumn<int>("pageLines"); // lines the block had on the page
        QTest::addColumn<QString>("align");
        // Closes one paragraph and opens the next with the same font and no margins, so spacing
        // between paragraphs adds nothing to the height. The new paragraph has no align attribute
        // of its own.
        const QString next = "</p><p style=\"margin-top:0px;margin-bottom:0px;font-family:'Liberation Sans';font-size:12pt\">";
        QTest::addRow("one line") << "Brand new words typed" << "Brand new words typed" << true << 0
                                  << "left";
        QTest::addRow("centred heading")
            << "Brand new words typed" << "Brand new words typed" << true << 1 << "center";
        QTest::addRow("right-aligned label")
            << "Brand new words typed" << "Brand new words typed" << true << 1 << "right";
        // A table cell's two entries, each one line on the page: a longer
        // word widens the cell instead of breaking inside the word.
        QTest::addRow("cell entries")
            << "Phone" + next + "Extraordinarily" << "Phone\nExtraordinarily" << true << 2 << "left";
        QTest::addRow("two paragraphs")
            << "First paragraph here" + next + "and the second one"
            << "First paragraph here\nand the second one" << false << 0 << "left";
    }

    void overflowingTextIsNeverCut()
    {
        QFETCH(QString, body);
        QFETCH(QString, text);
        QFETCH(bool, oneLine);
        QFETCH(int, pageLines);
        QFETCH(QString, align);
        QTemporaryDir dir;
        const QString html = "<p align=\"" + align
            + "\" style=\"margin-top:0px;margin-bottom:0px;font-family:'Liberation Sans';font-size:12pt\">"
            + body + "</p>";
        // One line is 14 high and the two-entry cell is 40. Blocks with no page lines also get 14,
        // so the two paragraphs start in a box too low for them.
        const double h = pageLines > 1 ? 40 : 14;
        QJsonArray lines;
        // Lines are stacked down from the top of the block, 14 apart, with y growing upwards. For
        // h = 40 the first line has y = 249 + 40 - 14 = 275 and the second 261. With pageLines at
        // 0 the array stays empty.
        for (int n = 0; n < pageLines; ++n)
            lines.append(QJsonObject { { "text", text.split('\n').value(n) },
                { "rect", QJsonArray { 150.5, 249 + h - 14 * (n + 1), 30, 12 } } });
        // Far enough from the page's left edge for a right-aligned line to
        // grow to the left.
        QJsonObject block { { "x", 150.5 }, { "y", 249 }, { "w", 60 }, { "h", h },
            { "original", QJsonArray { 150.5, 249.7, 72.8, 10.6 } }, { "html", html },
            { "text", text }, { "font", "Liberation Sans" }, { "size", 12 }, { "edited", true },
            { "lines", lines } };
        const QString json = dir.filePath("blocks.json");
        QFile f(json);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(QJsonDocument(QJsonArray { block }).toJson());
        f.close();
        const QString out = dir.filePath("out.pdf");
        const QJsonObject r = devtool({ "overlay", fixture("commit-blank.pdf"), "1", json, out });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        // Every letter is there, in order (a long word may wrap inside).
        const QString written = pdftotext(out).remove(QRegularExpression("\\s"));
        // White space is removed from both sides, so this proves that no letter is missing but
        // cannot tell whether a word was broken. The one-line cases check that further down.
        QVERIFY2(written.contains(QString(text).remove(QRegularExpression("\\s"))), qPrintable(written));
        for (const QJsonValue &v : devtool({ "blocks", out, "1" }).value("blocks").toArray()) {
            const QJsonObject b = v.toObject();
            if (b.value("html").toString().isEmpty())
                continue;
            // The order is x, y, width, height, with y at the bottom edge, so y plus height is the
            // top: 263 for a box 14 high and 289 for one 40 high.
            const QJsonArray rect = b.value("rect").toArray();
            // The top edge stays where the block began.
            QCOMPARE(rect[1].toDouble() + rect[3].toDouble(), 249.0 + h);
            if (oneLine) {
                // The box began 60 wide, so it must have widened. The unchanged height on the next
                // line shows that no line was added.
                QVERIFY(rect[2].toDouble() > 60);
                QCOMPARE(rect[3].toDouble(), h);
                // A line keeps the edge or centre it was aligned on.
                const double left = rect[0].toDouble(), right = left + rect[2].toDouble();
                // The expected values come from the starting box: its right edge is 150.5 + 60 =
                // 210.5 and its centre 150.5 + 30 = 180.5. A left-aligned line keeps x, a
                // right-aligned one moves x to the left, and a centred one grows equally on both
                // sides.
                if (align == "left")
                    QCOMPARE(left, 150.5);
                else if (align == "right")
                    QVERIFY2(qAbs(right - 210.5) < 0.01, qPrintable(QString::number(right)));
                else
                    QVERIFY2(qAbs((left + right) / 2 - 180.5) < 0.01, qPrintable(QString::number(left)));
                // No word was broken to fit.
                const QStringList words = pdftotext(out).split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
                // Compares whole words, because a word broken over two lines would come out of
                // pdftotext as two pieces and match neither.
                for (const QString &word : QString(text).split(QRegularExpression("\\s+")))
                    QVERIFY2(words.contains(word), qPrintable(words.join('|')));
            } else {
                // The width is fixed here and only the height grows. As the top stays at 263, the
                // bottom drops: a height of 56 would put y at 207.
                QCOMPARE(rect[2].toDouble(), 60.0);
                QVERIFY(rect[3].toDouble() > 14);
            }
        }
    }

    void roundTripKeepsTheBlock()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-blank.pdf")));
        TextBlock b;
        b.rect = QRectF(40, 120, 220, 60);
        b.html = "<p>Paragraph <i>kept</i> whole</p>";
        b.text = "Paragraph kept whole";
        b.fontFamily = "Liberation Serif";
        b.fontSize = 13;
        b.paragraph = true;
        b.softBreaks = true;
        b.offsetX = 1.5;
        b.offsetY = -0.5;
        b.edited = true;
        // Lines passed in are not part of what is stored. The block must come back with none,
        // whatever this one says.
        b.lines.push_back({});
        b.lines[0].text = "ignored";
        QVERIFY(doc.overlayOcrText(0, { b }, false));
        const auto read = doc.extractText(0);
        // The page was blank, so a second block would mean that the drawn characters were also
        // reported as a native line.
        QCOMPARE(read.size(), size_t(1));
        const TextBlock &r = read[0];
        QCOMPARE(r.rect, b.rect);
        QCOMPARE(r.html, b.html);
        QCOMPARE(r.text, b.text);
        QCOMPARE(r.fontFamily, b.fontFamily);
        QCOMPARE(r.fontSize, b.fontSize);
        QCOMPARE(r.paragraph, true);
        QCOMPARE(r.softBreaks, true);
        QCOMPARE(r.offsetX, b.offsetX);
        QCOMPARE(r.offsetY, b.offsetY);
        QVERIFY(r.lines.empty());
        // This looks for the words in the page's text, not only in the block's own fields.
        QVERIFY(doc.extractAllText(0).contains("kept"));
    }

    void chunkLimits_data()
    {
        QTest::addColumn<int>("jsonBytes");
        QTest::addColumn<int>("chunks");
        QTest::newRow("30000") << 30000 << 1;
        QTest::newRow("30001") << 30001 << 2;
        // 34 full chunks hold 1020000 bytes and the remaining 28576 need a 35th. One byte more is
        // over the limit, and 0 then means the block is refused.
        QTest::newRow("1048576") << 1048576 << 35;
        QTest::newRow("1048577") << 1048577 << 0;
    }

    void chunkLimits()
    {
        QFETCH(int, jsonBytes);
        QFETCH(int, chunks);
        PdfDocument opened; // starts the engine
        QVERIFY(opened.open(fixture("commit-blank.pdf")));
        TextBlock b;
        b.rect = QRectF(10, 10, 100, 20);
        b.html = "<p>Sized</p>";
        // Measures the JSON with an empty text. Each x is one byte and needs no escaping, so
        // adding jsonBytes - base of them reaches the exact size. The comparison below would catch
        // a change in toJson that breaks this sum.
        const qsizetype base = RichBlockFormat::toJson(b).size();
        b.text = QString(jsonBytes - base, QLatin1Char('x'));
        const QByteArray json = RichBlockFormat::toJson(b);
        QCOMPARE(json.size(), qsizetype(jsonBytes));

        // The page is declared after the document, so it is closed first. PDFium needs its pages
        // closed before their document.
        DocumentHolder doc(api().FPDF_CreateNewDocument());
        PageHolder page(api().FPDFPage_New(doc.get(), 0, 200, 100));
        QVERIFY(page);
        const bool written = insertRichTextBlock(doc.get(), page.get(), b);
        QCOMPARE(written, chunks > 0);
        // A refused block must leave the page untouched, with no form and no partial set of
        // chunks.
        if (!written) {
            QCOMPARE(api().FPDFPage_CountObjects(page.get()), 0);
            return;
        }
        const QList<QByteArray> parts = storedChunks(page.get());
        QCOMPARE(parts.size(), chunks);
        QCOMPARE(parts.join(), json);
        // The first chunk is filled to 30000 bytes before a second begins, which leaves a single
        // byte.
        if (jsonBytes == 30001)
            QCOMPARE(parts[1].size(), qsizetype(1));
    }

    // Faces that the drawing did not carry as fonts: the page is rebuilt as
    // outlines with invisible text, so the block still reads as text.
    void missingScanFaceKeepsText()
    {
        PdfDocument opened;
        QVERIFY(opened.open(fixture("commit-blank.pdf")));
        TextBlock b;
        b.rect = QRectF(0, 0, 200, 40);
        b.html = "<p style=\"font-family:'Liberation Sans';font-size:14pt\">Outlined words</p>";
        b.text = "Outlined words";
        // These bytes cannot be loaded as a font, so the drawing has no way to carry this face and
        // the writer has to fall back to outlines.
        b.scanFaces.push_back({ QByteArray("not a font"), "QORL Scan 00000000000000000000",
            "Liberation Sans", false, false });

        DocumentHolder doc(api().FPDF_CreateNewDocument());
        PageHolder page(api().FPDFPage_New(doc.get(), 0, 200, 40));
        QVERIFY(insertRichTextBlock(doc.get(), page.get(), b));
        // Inserting changes only the list of page objects. This call writes that list into the
        // page's content.
        QVERIFY(api().FPDFPage_GenerateContent(page.get()));

        // The page was new, so the block's form is object 0.
        FPDF_PAGEOBJECT form = api().FPDFPage_GetObject(page.get(), 0);
        QCOMPARE(api().FPDFPageObj_GetType(form), int(PAGEOBJ_FORM));
        // Sorts the objects inside the form. Outlines must show the letters and invisible text
        // must carry the characters, so visible text has to stay at 0.
        int paths = 0, invisible = 0, visible = 0;
        for (int i = 0; i < api().FPDFFormObj_CountObjects(form); ++i) {
            FPDF_PAGEOBJECT o = api().FPDFFormObj_GetObject(form, static_cast<unsigned long>(i));
            const int type = api().FPDFPageObj_GetType(o);
            if (type == PAGEOBJ_PATH)
                ++paths;
            if (type == PAGEOBJ_TEXT)
                ++(api().FPDFTextObj_GetTextRenderMode(o) == TEXTRENDER_INVISIBLE ? invisible
                                                                                  : visible);
        }
        QCOMPARE(visible, 0);
        // There is one invisible object for each character: 13 letters and the space make 14.
        QCOMPARE(invisible, QString("Outlinedwords").size() + 1); // the space too
        // Each of the 13 letters needs at least one outline and the space has none. More paths are
        // allowed.
        QVERIFY(paths >= 13);

        // Reads the page through the engine's text extraction, which must find the invisible
        // characters.
        TextPageHolder text(api().FPDFText_LoadPage(page.get()));
        QString chars;
        for (int i = 0; i < api().FPDFText_CountChars(text.get()); ++i)
            chars += QChar(char16_t(api().FPDFText_GetUnicode(text.get(), i)));
        QVERIFY2(chars.contains("Outlined"), qPrintable(chars));
    }

    // A character beyond U+FFFF is one invisible object holding both code
    // units, written with its own font next to the single-unit one.
    void supplementaryCharacterIsOneObject()
    {
        PdfDocument opened;
        QVERIFY(opened.open(fixture("commit-blank.pdf")));
        TextBlock b;
        b.rect = QRectF(0, 0, 200, 40);
        // The string has three UTF-16 units: one for A and the pair D835 DC00 for U+1D400.
        const QString text = QStringLiteral("A") + QString::fromUcs4(U"\U0001D400");
        b.html = "<p style=\"font-family:'DejaVu Serif';font-weight:bold;font-size:14pt\">" + text
            + "</p>";
        b.text = text;
        // A face that cannot be loaded forces the outline form with invisible text, as in
        // missingScanFaceKeepsText.
        b.scanFaces.push_back({ QByteArray("not a font"), "QORL Scan 00000000000000000000",
            "DejaVu Serif", true, false });
        DocumentHolder doc(api().FPDF_CreateNewDocument());
        PageHolder page(api().FPDFPage_New(doc.get(), 0, 200, 40));
        QVERIFY(insertRichTextBlock(doc.get(), page.get(), b));
        QVERIFY(api().FPDFPage_GenerateContent(page.get()));
        FPDF_PAGEOBJECT form = api().FPDFPage_GetObject(page.get(), 0);
        int invisible = 0;
        for (int i = 0; i < api().FPDFFormObj_CountObjects(form); ++i) {
            FPDF_PAGEOBJECT o = api().FPDFFormObj_GetObject(form, static_cast<unsigned long>(i));
            // The comparison adds 1 for each invisible text object and 0 for anything else.
            invisible += api().FPDFPageObj_GetType(o) == PAGEOBJ_TEXT
                && api().FPDFTextObj_GetTextRenderMode(o) == TEXTRENDER_INVISIBLE;
        }
        // Two characters give two objects. A count of 3 would mean that the pair had been split
        // into its halves.
        QCOMPARE(invisible, 2);
        TextPageHolder textPage(api().FPDFText_LoadPage(page.get()));
        QList<uint> codes;
        for (int i = 0; i < api().FPDFText_CountChars(textPage.get()); ++i)
            codes.append(api().FPDFText_GetUnicode(textPage.get(), i));
        // The engine may report the character as one code point or as separate halves, so the
        // whole value and the first half are both accepted.
        QVERIFY2(codes.contains(0x1D400) || codes.contains(0xD835),
            qPrintable(QString::number(codes.size())));
    }

    void turnedBlockStaysTurned()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("turned.pdf");
        {
            // The inner scope closes the document before the file is opened again, so the checks
            // below see only what was saved.
            PdfDocument doc;
            QVERIFY(doc.open(fixture("commit-blank.pdf")));
            TextBlock b;
            b.rect = QRectF(100, 135, 200, 30); // centred at (200, 150)
            b.html = "<p style=\"font-size:20pt\">TURNED LINE</p>";
            b.text = "TURNED LINE";
            b.edited = true;
            b.rotation = 90;
            QVERIFY(doc.overlayOcrText(0, { b }, false));
            QVERIFY(doc.saveAs(path));
        }
        PdfDocument reopened;
        QVERIFY(reopened.open(path));
        const QRect ink = inkBounds(reopened.renderPage(0, 1, 0));
        // An unturned line of this text would be much wider than it is tall, so tall ink proves
        // the quarter turn.
        QVERIFY2(ink.height() > 2 * ink.width(),
            qPrintable(QString("%1x%2").arg(ink.width()).arg(ink.height())));
        // Turning about the centre leaves the middle of the ink near x = 200. A turn about a
        // corner would move it away.
        QVERIFY(std::abs(ink.center().x() - 200) < 20);

        // The turned block is edited again: its turned bounds do not make it
        // a shared object, and it is replaced, not doubled.
        auto blocks = reopened.extractText(0);
        QCOMPARE(blocks.size(), size_t(1));
        TextBlock again = blocks[0];
        again.html = "<p style=\"font-size:20pt\">SECOND</p>";
        again.text = "SECOND";
        again.edited = true;
        // Set again by hand, so the second commit is a turned one whatever angle was read back.
        again.rotation = 90;
        QVERIFY2(reopened.overlayOcrText(0, { again }, false), qPrintable(reopened.lastError()));
        QCOMPARE(reopened.extractText(0).size(), size_t(1));
        QVERIFY(!reopened.extractAllText(0).contains("TURNED"));
    }

    void repeatedCommitsDoNotGrowTheFile()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath("commits.pdf");
        QVERIFY(QFile::copy(fixture("commit-native.pdf"), path));
        qint64 first = 0;
        // Each pass opens, edits and saves the same file, so anything a commit leaves behind would
        // add up over the ten passes.
        for (int i = 0; i < 10; ++i) {
            PdfDocument doc;
            QVERIFY(doc.open(path));
            // The first pass finds the fixture's own line. Later passes find the line written by
            // the pass before, which always begins with "Version".
            TextBlock b = nativeLine(doc, i == 0 ? "Old first line" : "Version");
            QVERIFY(!b.rect.isEmpty());
            b.html = QString("<p style=\"font-size:12pt\">Version %1 of the line</p>").arg(i);
            b.text = QString("Version %1 of the line").arg(i);
            // The same box in each pass keeps the commits alike, so a change in file size does not
            // come from a changing block.
            b.rect.setWidth(180);
            b.rect.setHeight(16);
            b.edited = true;
            QVERIFY2(doc.overlayOcrText(0, { b }, false), qPrintable(doc.lastError()));
            QVERIFY(doc.save(path));
            // The baseline is taken after the first commit because that one replaces a native line
            // with a stored block, and so may add data that later commits only have to replace.
            if (i == 0)
                first = QFileInfo(path).size();
        }
        const qint64 last = QFileInfo(path).size();
        qInfo("file size after the first commit %lld, after the tenth %lld", first, last);
        // Nine more commits may add less than 5 percent in all: a first size of 100000 bytes
        // allows anything below 105000.
        QVERIFY2(last < first * 1.05, qPrintable(QString("%1 -> %2").arg(first).arg(last)));
        const QString text = pdftotext(path);
        // Only the newest text may be left. Finding version 8 would mean that the old block was
        // covered and not removed.
        QVERIFY(text.contains("Version 9 of the line") && !text.contains("Version 8"));
    }
};

// This macro creates a GUI application object, which Qt needs before fonts can be used.
QTEST_MAIN(TestRichWriter)
#include "tst_richwriter.moc"
