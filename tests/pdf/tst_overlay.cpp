// The text layer overlay: recognised words as an invisible layer, edited
// native lines and pictures written back, and failures that leave the page
// as it was.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>
#include <map>
#include <tuple>

using namespace testsupport;

namespace {

// Tesseract's TSV words, one block per recognised line, in points.
std::vector<TextBlock> tesseractBlocks(const QString &tsv, double dpi, double pageHeight)
{
    QFile file(tsv);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const double k = 72.0 / dpi;
    std::map<std::tuple<int, int, int>, TextBlock> lines;
    const QStringList rows = QString::fromUtf8(file.readAll()).split('\n');
    for (const QString &row : rows) {
        const QStringList f = row.split('\t');
        if (f.size() < 12 || f[0] != "5" || f[11].trimmed().isEmpty())
            continue;
        const QRectF r(f[6].toDouble() * k, pageHeight - (f[7].toDouble() + f[9].toDouble()) * k,
            f[8].toDouble() * k, f[9].toDouble() * k);
        TextBlock &b = lines[{ f[2].toInt(), f[3].toInt(), f[4].toInt() }];
        if (b.lines.empty()) {
            b.lines.emplace_back();
            b.lines[0].fontFamily = b.fontFamily = QStringLiteral("Liberation Serif");
            b.lines[0].invisible = true;
        }
        TextBlock::Line &line = b.lines[0];
        line.words.push_back({ f[11].trimmed(), r, f[10].toFloat() });
        line.text += (line.text.isEmpty() ? "" : " ") + f[11].trimmed();
        line.rect = line.rect.isNull() ? r : line.rect.united(r);
        line.fontSize = float(r.height());
        b.text = line.text;
        b.rect = b.originalRect = line.rect;
    }
    std::vector<TextBlock> out;
    for (auto &entry : lines)
        out.push_back(entry.second);
    return out;
}

QStringList words(const QString &text)
{
    QStringList out;
    for (const QString &w : text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts))
        out.append(w);
    return out;
}

qint64 differing(const QImage &a, const QImage &b)
{
    if (a.size() != b.size())
        return -1;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// The native line "Old first line" of commit-native.pdf as the reader gives it.
TextBlock firstLine(PdfDocument &doc)
{
    for (const TextBlock &b : doc.extractText(0))
        if (b.text.contains("Old first line"))
            return b;
    return {};
}

QString pageText(const PdfDocument &doc)
{
    return doc.extractAllText(0);
}

// Pixels that differ outside `area` (PDF points, origin bottom-left) of a
// page `pageHeight` points high rendered at `scale` pixels per point.
qint64 differingOutside(const QImage &a, const QImage &b, const QRectF &area, double pageHeight,
    double scale)
{
    if (a.size() != b.size())
        return -1;
    const QRect inside = QRectF(area.x() * scale, (pageHeight - area.bottom()) * scale,
        area.width() * scale, area.height() * scale)
                             .toAlignedRect()
                             .adjusted(-2, -2, 2, 2);
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    qint64 n = 0;
    for (int row = 0; row < x.height(); ++row)
        for (int col = 0; col < x.width(); ++col)
            n += !inside.contains(col, row) && x.pixel(col, row) != y.pixel(col, row);
    return n;
}

// The page's line block whose text starts with `start`.
TextBlock blockStarting(PdfDocument &doc, const QString &start)
{
    for (const TextBlock &b : doc.extractText(0))
        if (b.text.startsWith(start))
            return b;
    return {};
}

// pdftotext's words of the first page: text, then left and baseline-ish
// top and bottom, points from the top left.
struct PlacedWord {
    QString text;
    QRectF box;
};
QList<PlacedWord> placedWords(const QString &pdf)
{
    const ToolResult r = run("pdftotext", { "-bbox", "-f", "1", "-l", "1", pdf, "-" });
    QList<PlacedWord> out;
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    auto it = word.globalMatch(QString::fromUtf8(r.out));
    while (it.hasNext()) {
        const auto m = it.next();
        out.append({ m.captured(5), QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                        QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())) });
    }
    return out;
}

} // namespace

class TestOverlay : public QObject
{
    Q_OBJECT
private slots:
    void invisibleLayerFromRecognisedWords()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-scan.pdf")));
        const double height = doc.pageSize(0).height();
        const auto blocks = tesseractBlocks(fixture("commit-scan.tsv"), 200, height);
        QVERIFY(blocks.size() >= 3);
        QStringList written;
        for (const TextBlock &b : blocks)
            written += words(b.text);

        const QImage before = doc.renderPage(0, 100.0 / 72, 0);
        QVERIFY(doc.overlayOcrText(0, blocks, false));
        QVERIFY(doc.isModified());
        QCOMPARE(differing(before, doc.renderPage(0, 100.0 / 72, 0)), qint64(0));

        QTemporaryDir dir;
        const QString once = dir.filePath("once.pdf");
        QVERIFY(doc.saveCopy(once));
        const QStringList found = words(pdftotext(once));
        int hits = 0;
        for (const QString &w : written)
            hits += found.contains(w);
        QVERIFY2(hits >= 0.95 * written.size(),
            qPrintable(QString("%1 of %2").arg(hits).arg(written.size())));

        // A second pass replaces the first layer instead of adding to it.
        QVERIFY(doc.overlayOcrText(0, blocks, false));
        const QString twice = dir.filePath("twice.pdf");
        QVERIFY(doc.saveCopy(twice));
        QCOMPARE(words(pdftotext(twice)).size(), found.size());
        QCOMPARE(run("qpdf", { "--check", twice }).exitCode, 0);
    }

    void emptyListOrBadPageFails()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        QVERIFY(!doc.overlayOcrText(0, {}, false));
        QVERIFY(!doc.overlayOcrText(5, { firstLine(doc) }, false));
        QVERIFY(!doc.isModified());
    }

    void unchangedBlocks()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        TextBlock line = firstLine(doc);
        QVERIFY(!line.lines.empty());
        // The page already shows the text: nothing to write, even for a
        // block that asks for its text fitted to its box.
        QVERIFY(doc.overlayOcrText(0, { line }, false));
        QVERIFY(!doc.isModified());
        line.fitToBox = true;
        QVERIFY(doc.overlayOcrText(0, { line }, false));
        QVERIFY(!doc.isModified());
        QCOMPARE(pageText(doc).count("Old first line"), 1);
        // Text not read from the page (recognised words) is written as the
        // invisible layer, and written again replaces the earlier copy.
        for (TextBlock::Line &l : line.lines)
            l.sourceChars.clear();
        QVERIFY(doc.overlayOcrText(0, { line }, false));
        QVERIFY(doc.isModified());
        QCOMPARE(pageText(doc).count("Old first line"), 2);
        QVERIFY(doc.overlayOcrText(0, { line }, false));
        QCOMPARE(pageText(doc).count("Old first line"), 2);
    }

    // A block cut out of a text object by hand (no characters of its own):
    // the characters under it go, the rest of the object stays visible.
    void cutSharedObjectKeepsTheRest()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        const double z = 100.0 / 72;
        const QImage before = doc.renderPage(0, z, 0);
        TextBlock cut;
        cut.rect = cut.originalRect = QRectF(50, 147, 90, 13);
        cut.html = "<p>Cut</p>";
        cut.text = "Cut";
        cut.edited = true;
        QVERIFY(doc.overlayOcrText(0, { cut }, false));
        const QString text = pageText(doc);
        QVERIFY2(text.contains("far"), qPrintable(text));
        QVERIFY(!text.contains("Shared object"));
        QCOMPARE(differingOutside(before, doc.renderPage(0, z, 0), cut.originalRect, 300, z), 0);
    }

    // One text object holds runs a reader sees as separate blocks. Deleting
    // or retyping one of them leaves the others where and as they were,
    // visible, once.
    void sharedObjectKeepsOtherBlocks_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("replacement");
        QTest::addColumn<QStringList>("others");
        const QStringList code { "# trailing comment" };
        const QStringList comment { "total = count(items);" };
        const QStringList row { "Alpha", "Charlie" };
        const QStringList spaced { "spaced tail" };
        const QStringList ligatures { "door" };
        for (const QString &replacement : { QString(), QStringLiteral("Zx") }) {
            const char *kind = replacement.isEmpty() ? "deleted" : "retyped";
            QTest::addRow("code line %s", kind) << "total" << replacement << code;
            QTest::addRow("comment %s", kind) << "# trailing" << replacement << comment;
            QTest::addRow("table cell %s", kind) << "Bravo" << replacement << row;
            QTest::addRow("spaced run %s", kind) << "Spaced" << replacement << spaced;
            QTest::addRow("ligature run %s", kind) << "five" << replacement << ligatures;
        }
    }

    void sharedObjectKeepsOtherBlocks()
    {
        QFETCH(QString, start);
        QFETCH(QString, replacement);
        QFETCH(QStringList, others);
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-shared.pdf")));
        const double z = 100.0 / 72;
        const QImage before = doc.renderPage(0, z, 0);
        TextBlock block = blockStarting(doc, start);
        QVERIFY2(!block.lines.empty(), qPrintable(start));
        const QString old = block.text;
        if (replacement.isEmpty()) {
            QVERIFY(doc.overlayOcrText(0, {}, false, { block }));
        } else {
            block.text = replacement;
            QVERIFY(doc.overlayOcrText(0, { block }, false));
        }
        QVERIFY(doc.isModified());
        const QImage after = doc.renderPage(0, z, 0);
        if (qEnvironmentVariableIsSet("QORL_DUMP")) { before.save("/tmp/t-before.png"); after.save("/tmp/t-after.png"); }
        QCOMPARE(differingOutside(before, after, block.originalRect, 300, z), 0);
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.pdf");
        QVERIFY(doc.saveCopy(saved));
        QCOMPARE(run("qpdf", { "--check", saved }).exitCode, 0);
        const QString text = pdftotext(saved);
        for (const QString &other : others)
            QVERIFY2(text.count(other) == 1, qPrintable(text));
        QVERIFY2(text.count("Untouched line below") == 1, qPrintable(text));
        QVERIFY2(!text.contains(old), qPrintable(text));
        if (!replacement.isEmpty())
            QVERIFY2(text.count(replacement) == 1, qPrintable(text));
        // Nothing of the others was written again: the page keeps its fonts.
        PdfDocument reread;
        QVERIFY(reread.open(saved));
        for (const QString &other : others) {
            bool found = false;
            for (const TextBlock &b : reread.extractText(0))
                found = found || (b.text.contains(other) && !b.lines.empty() && !b.lines[0].invisible);
            QVERIFY2(found, qPrintable(other));
        }
    }

    // Content other producers write that the engine reads its own way stays
    // where every reader draws it when another block of the page is edited:
    // a TJ ending in an adjustment and an empty string (groff), a
    // word-spaced line ending in a hyphen, and a second font dictionary of
    // one name holding bullets (pdfTeX). Judged by another reader.
    void otherProducersTextKeepsItsPlace()
    {
        PdfDocument doc;
        const QString source = fixture("commit-quirks.pdf");
        QVERIFY(doc.open(source));
        const TextBlock gone = blockStarting(doc, "Delete this block");
        QVERIFY(!gone.lines.empty());
        QVERIFY(doc.overlayOcrText(0, {}, false, { gone }));
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.pdf");
        QVERIFY(doc.saveCopy(saved));
        QCOMPARE(run("qpdf", { "--check", saved }).exitCode, 0);

        const QList<PlacedWord> after = placedWords(saved);
        int checked = 0;
        for (const PlacedWord &w : placedWords(source)) {
            if (QStringList { "Delete", "this", "block" }.contains(w.text))
                continue;
            ++checked;
            int found = 0;
            for (const PlacedWord &a : after) {
                if (a.text != w.text)
                    continue;
                // Text spelt out by /ActualText comes as a point at its start.
                const bool point = a.box.width() <= 1.01 && a.box.height() <= 0.01;
                found += point ? std::abs(a.box.left() - w.box.left()) <= 0.05
                        && a.box.top() >= w.box.top() - 0.05 && a.box.top() <= w.box.bottom() + 3
                               : std::abs(a.box.left() - w.box.left()) <= 0.05
                        && std::abs(a.box.right() - w.box.right()) <= 0.05
                        && std::abs(a.box.top() - w.box.top()) <= 0.05;
            }
            QVERIFY2(found == 1, qPrintable(QStringLiteral("%1 at %2,%3 found %4 times")
                                                .arg(w.text).arg(w.box.left()).arg(w.box.top()).arg(found)));
        }
        QVERIFY(checked > 20);

        // The ink outside the deleted block, as another reader draws it.
        const QString a = dir.filePath("a"), b = dir.filePath("b");
        QCOMPARE(run("pdftoppm", { "-r", "100", "-gray", "-singlefile", source, a }).exitCode, 0);
        QCOMPARE(run("pdftoppm", { "-r", "100", "-gray", "-singlefile", saved, b }).exitCode, 0);
        QImage before(a + ".pgm"), afterInk(b + ".pgm");
        QVERIFY(!before.isNull() && !afterInk.isNull());
        qint64 strong = 0;
        const QRectF area = gone.originalRect;
        const double z = 100.0 / 72;
        const QRect inside = QRectF(area.x() * z, (300 - area.bottom()) * z, area.width() * z,
            area.height() * z).toAlignedRect().adjusted(-3, -3, 3, 3);
        for (int y = 0; y < before.height(); ++y)
            for (int x = 0; x < before.width(); ++x)
                strong += !inside.contains(x, y)
                    && std::abs(qGray(before.pixel(x, y)) - qGray(afterInk.pixel(x, y))) > 48;
        QCOMPARE(strong, 0);
    }

    // A line that opens with a quote mark, whose ink sits high above the
    // baseline of the small letters after it, is read as one line all the
    // same (a groff manual's list items: "\u2022 \u2018configure\u2019 generates ...").
    void openingQuoteStaysOnItsLine()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("editcorpus-groff-list.pdf")));
        const QString item = QString::fromUtf8("\u2018configure\u2019 generates \u2018config.status\u2019");
        int found = 0;
        for (const TextBlock &b : doc.extractText(0)) {
            QVERIFY2(b.text != QString::fromUtf8("\u2018"), "a quote mark read as a line of its own");
            found += b.text.contains(item);
        }
        QCOMPARE(found, 1);
    }

    // Ligatures read from the page are letters: a search for the word finds
    // it, also after a neighbouring block was edited.
    void ligaturesReadAsLetters()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-shared.pdf")));
        const TextBlock five = blockStarting(doc, "five");
        QCOMPARE(five.text, QStringLiteral("five floors"));
        TextBlock office = blockStarting(doc, "office");
        QCOMPARE(office.text, QStringLiteral("office door"));
        office.text = QStringLiteral("office doors");
        QVERIFY(doc.overlayOcrText(0, { office }, false));
        QTemporaryDir dir;
        const QString saved = dir.filePath("saved.pdf");
        QVERIFY(doc.saveCopy(saved));
        // The page's own ligature glyph may stay: a reader folds it to letters.
        const QString text = pdftotext(saved).normalized(QString::NormalizationForm_KC);
        QVERIFY2(text.contains("office doors"), qPrintable(text));
        PdfDocument reread;
        QVERIFY(reread.open(saved));
        QCOMPARE(blockStarting(reread, "five").text, QStringLiteral("five floors"));
    }

    // A character no font can carry fails the whole call; nothing of the
    // edit reaches the page, neither the removal of the old line nor the
    // other lines already written.
    void failedObjectLeavesPageAsItWas()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        const QString before = pageText(doc);
        const auto revision = doc.revision();
        TextBlock line = firstLine(doc);
        line.edited = true;
        line.text = QStringLiteral("New text ") + QString::fromUcs4(U"\U000F0000");
        QVERIFY(!doc.overlayOcrText(0, { line }, false));
        QVERIFY(!doc.lastError().isEmpty());
        QVERIFY(!doc.isModified());
        QCOMPARE(doc.revision().document, revision.document);
        QCOMPARE(pageText(doc), before);
    }

    void extraLinesGoBelowTheLast()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        TextBlock line = firstLine(doc);
        line.text = "One\nTwo\nThree";
        QVERIFY(doc.overlayOcrText(0, { line }, false));
        const auto blocks = doc.extractText(0);
        QRectF one, three;
        for (const TextBlock &b : blocks) {
            for (const TextBlock::Line &l : b.lines) {
                if (l.text == "One")
                    one = l.rect;
                if (l.text == "Three")
                    three = l.rect;
            }
        }
        QVERIFY(!one.isNull() && !three.isNull());
        // Two extra lines: the third stands two line steps below the first.
        QVERIFY(three.bottom() < one.bottom() - 1.5 * one.height());
        QVERIFY(!pageText(doc).contains("Old first line"));
    }

    void movedPictureObjectLeavesItsPlace()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-picture.pdf")));
        auto pictures = doc.extractImages(0);
        QCOMPARE(pictures.size(), size_t(1));
        TextBlock picture = pictures[0];
        QVERIFY(!picture.inkLayer && !picture.image.isNull());
        const QRectF old = picture.originalRect;
        picture.rect.translate(150, 0);
        QVERIFY(doc.overlayOcrText(0, { picture }, false));

        pictures = doc.extractImages(0);
        QCOMPARE(pictures.size(), size_t(1));
        QVERIFY(std::abs(pictures[0].rect.x() - (old.x() + 150)) < 1);
        // The old place is plain paper and the caption below is untouched.
        const double z = 2;
        const QImage page = doc.renderPage(0, z, 0);
        const QPointF centre = old.center();
        QCOMPARE(
            page.pixelColor(int(centre.x() * z), int((300 - centre.y()) * z)), QColor(Qt::white));
        QVERIFY(pageText(doc).contains("Caption under the picture"));
    }

    // Ink that is part of the scan: only the picked-up ink is painted over,
    // the scan around it stays.
    void movedInkIsPaintedOver()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-scan.pdf")));
        const double height = doc.pageSize(0).height();
        const auto lines = tesseractBlocks(fixture("commit-scan.tsv"), 200, height);
        const QRectF first = lines.at(0).rect;
        TextBlock ink;
        ink.isImage = ink.inkLayer = true;
        ink.originalRect = QRectF(first.x(), first.y(), 120, first.height());
        ink.rect = ink.originalRect.translated(0, -200);
        ink.edited = true;
        ink.image = QImage(240, int(first.height() * 2), QImage::Format_ARGB32);
        ink.image.fill(Qt::transparent);
        QPainter(&ink.image).fillRect(0, 0, 120, ink.image.height(), Qt::black); // left half
        const double z = 2;
        const QImage before = doc.renderPage(0, z, 0);
        QVERIFY(doc.overlayOcrText(0, { ink }, false));
        const QImage after = doc.renderPage(0, z, 0);
        const QRect px(int(ink.originalRect.x() * z), int((height - ink.originalRect.bottom()) * z),
            int(120 * z), int(first.height() * z));
        const QRect left(px.x() + 4, px.y() + 4, px.width() / 2 - 8, px.height() - 8);
        const QRect right(px.center().x() + 4, px.y(), px.width() / 2 - 8, px.height());
        auto dark = [](const QImage &img, const QRect &r) {
            int n = 0;
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = r.left(); x <= r.right(); ++x)
                    n += qGray(img.pixel(x, y)) < 100;
            return n;
        };
        QVERIFY(dark(before, left) > 0);
        QCOMPARE(dark(after, left), 0);
        QCOMPARE(dark(after, right), dark(before, right));
    }

    // Retyped scanned text: the old ink goes under a background patch and
    // the new text is drawn in its place.
    void retypedScanLineHidesOldInk_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("turn");
        QTest::newRow("upright page") << "commit-scan.pdf" << 0;
        QTest::newRow("turned page") << "commit-scan-rotated.pdf" << 90;
    }

    void retypedScanLineHidesOldInk()
    {
        QFETCH(QString, file);
        QFETCH(int, turn);
        PdfDocument doc;
        QVERIFY(doc.open(fixture(file)));
        if (turn)
            QVERIFY(doc.rotatePage(0, -turn)); // judged upright, written while turned
        const double height = doc.pageSize(0).height();
        auto lines = tesseractBlocks(fixture("commit-scan.tsv"), 200, height);
        TextBlock line = lines.at(3);
        line.text = "Gone";
        const double z = 2;
        const QRectF r = line.rect;
        // The right part of the old line, where the short new text does not reach.
        const QRect tail(int((r.x() + r.width() * 0.5) * z), int((height - r.bottom()) * z),
            int(r.width() * 0.45 * z), int(r.height() * z));
        auto dark = [&](const QImage &img) {
            int n = 0;
            for (int y = tail.top(); y <= tail.bottom(); ++y)
                for (int x = tail.left(); x <= tail.right(); ++x)
                    n += qGray(img.pixel(x, y)) < 100;
            return n;
        };
        QVERIFY(dark(doc.renderPage(0, z, 0)) > 50);
        if (turn)
            QVERIFY(doc.rotatePage(0, turn));
        QVERIFY(doc.overlayOcrText(0, { line }, false));
        if (turn)
            QVERIFY(doc.rotatePage(0, -turn));
        QCOMPARE(dark(doc.renderPage(0, z, 0)), 0);
        QVERIFY(doc.extractAllText(0).contains("Gone"));
    }

    void removedPictureObjectIsGone()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-picture.pdf")));
        TextBlock picture = doc.extractImages(0).at(0);
        picture.image = QImage();
        picture.edited = true;
        QVERIFY(doc.overlayOcrText(0, { picture }, false));
        QVERIFY(doc.extractImages(0).empty());
    }
};

QTEST_MAIN(TestOverlay)
#include "tst_overlay.moc"
