// Committing an edited layer from which blocks were deleted: what a deleted
// block stood for leaves the page (native text, recognised invisible text
// with its scanned ink, a picture), the rest stays, and a layer whose every
// block was deleted commits instead of failing.

#include "pdf/pdfdocument.h"
#include "tests/pdf/pdftestutil.h"
#include "tests/support/testsupport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace testsupport;
using pdftest::nativeLine;

namespace {

int darkPixels(const QImage &image, const QRect &r)
{
    int n = 0;
    for (int y = std::max(r.top(), 0); y <= std::min(r.bottom(), image.height() - 1); ++y)
        for (int x = std::max(r.left(), 0); x <= std::min(r.right(), image.width() - 1); ++x)
            n += qGray(image.pixel(x, y)) < 100;
    return n;
}

} // namespace

class TestDeletedBlocks : public QObject
{
    Q_OBJECT
private slots:
    void nothingAtAllIsRefused()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        QVERIFY(!doc.overlayOcrText(0, {}, false, {}));
        QVERIFY(!doc.isModified());
    }

    // Every block deleted: the empty list of written blocks commits, the
    // page's text is gone and the saved file is sound.
    void everyBlockDeleted()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        const std::vector<TextBlock> all = doc.extractText(0);
        QCOMPARE(all.size(), size_t(3));
        QVERIFY(doc.overlayOcrText(0, {}, false, all));
        QVERIFY(doc.isModified());
        QVERIFY(doc.extractAllText(0).trimmed().isEmpty());

        QTemporaryDir dir;
        const QString out = dir.filePath("empty.pdf");
        QVERIFY(doc.save(out));
        QCOMPARE(run("qpdf", { "--check", out }).exitCode, 0);
        QVERIFY(pdftotext(out).trimmed().isEmpty());
    }

    void oneOfThreeDeleted()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        const TextBlock gone = nativeLine(doc, "Second line stays");
        QVERIFY(!gone.lines.empty());
        std::vector<TextBlock> kept;
        for (const TextBlock &b : doc.extractText(0))
            if (!b.text.contains("Second line"))
                kept.push_back(b);
        QVERIFY(doc.overlayOcrText(0, kept, false, { gone }));
        const QString text = doc.extractAllText(0);
        QVERIFY(!text.contains("Second line stays"));
        QVERIFY(text.contains("Old first line"));
        QVERIFY(text.contains("Shared object text spanning far"));
    }

    // A deleted block that covers only part of a text object takes the
    // characters under it; the rest of the object stays on the page.
    void deletedPartOfSharedObjectKeepsTheRest()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-native.pdf")));
        TextBlock part;
        part.rect = part.originalRect = QRectF(50, 147, 90, 13);
        part.text = QStringLiteral("Shared");
        QVERIFY(doc.overlayOcrText(0, {}, false, { part }));
        QVERIFY(doc.isModified());
        const QString text = doc.extractAllText(0);
        QVERIFY2(!text.contains("Shared object"), qPrintable(text));
        QVERIFY2(text.contains("far"), qPrintable(text));
        QVERIFY(text.contains("Old first line"));
    }

    void deletedPictureLeavesThePage()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-picture.pdf")));
        const std::vector<TextBlock> pictures = doc.extractImages(0);
        QCOMPARE(pictures.size(), size_t(1));
        QVERIFY(!pictures[0].image.isNull());
        QVERIFY(doc.overlayOcrText(0, {}, false, pictures));
        QVERIFY(doc.extractImages(0).empty());
        QVERIFY(doc.extractAllText(0).contains("Caption under the picture"));
    }

    // A recognised line deleted from the scan: its invisible words go and
    // its ink is erased; the other lines keep both.
    void deletedRecognisedLineTakesItsInk()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("commit-scan.pdf")));
        const double height = doc.pageSize(0).height();
        // The recognised layer as the program writes it, then read back.
        TextBlock first, second;
        {
            QFile tsv(fixture("commit-scan.tsv"));
            QVERIFY(tsv.open(QIODevice::ReadOnly));
            const double k = 72.0 / 200;
            std::map<int, TextBlock> lines;
            for (const QString &row : QString::fromUtf8(tsv.readAll()).split('\n')) {
                const QStringList f = row.split('\t');
                if (f.size() < 12 || f[0] != "5" || f[11].trimmed().isEmpty())
                    continue;
                const QRectF r(f[6].toDouble() * k,
                    height - (f[7].toDouble() + f[9].toDouble()) * k, f[8].toDouble() * k,
                    f[9].toDouble() * k);
                TextBlock &b = lines[f[2].toInt() * 10000 + f[3].toInt() * 100 + f[4].toInt()];
                if (b.lines.empty()) {
                    b.lines.emplace_back();
                    b.lines[0].invisible = true;
                    b.fitToBox = true;
                }
                TextBlock::Line &line = b.lines[0];
                line.words.push_back({ f[11].trimmed(), r, 90 });
                line.text += (line.text.isEmpty() ? "" : " ") + f[11].trimmed();
                line.rect = line.rect.isNull() ? r : line.rect.united(r);
                line.fontSize = float(r.height());
                b.text = line.text;
                b.rect = b.originalRect = line.rect;
            }
            QVERIFY(lines.size() >= 2);
            first = lines.begin()->second;
            second = std::next(lines.begin())->second;
        }
        QVERIFY(doc.overlayOcrText(0, { first, second }, false));
        const QString firstWord = first.lines[0].words[0].text;
        const QString secondWord = second.lines[0].words[0].text;
        QVERIFY(doc.extractAllText(0).contains(firstWord));

        const double z = 2;
        const auto pixels = [&](const TextBlock &b) {
            const QRectF r = b.originalRect;
            return QRect(int(r.x() * z), int((height - r.y() - r.height()) * z), int(r.width() * z),
                int(r.height() * z));
        };
        const QImage before = doc.renderPage(0, z, 0);
        QVERIFY(darkPixels(before, pixels(first)) > 0);
        QVERIFY(doc.overlayOcrText(0, { second }, false, { first }));
        const QImage after = doc.renderPage(0, z, 0);
        QCOMPARE(darkPixels(after, pixels(first)), 0);
        QCOMPARE(darkPixels(after, pixels(second)), darkPixels(before, pixels(second)));
        const QString text = doc.extractAllText(0);
        QVERIFY(!text.contains(firstWord));
        QVERIFY(text.contains(secondWord));
    }
};

QTEST_MAIN(TestDeletedBlocks)
#include "tst_deletedblocks.moc"
