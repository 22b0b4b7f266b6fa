// Document export: page pictures against pdftoppm, file naming and dpi
// bounds, text and HTML against pdftotext, refused formats and failed writes.

#include "pdf/pdfdocument.h"
#include "tests/support/testsupport.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QtTest>

using namespace testsupport;

namespace {

// Splits at runs of white space, so line breaks and spacing don't count in a comparison. Without
// SkipEmptyParts, text that begins or ends with white space would add empty words.
QStringList words(const QString &text)
{
    return text.split(QRegularExpression("\\s+"), Qt::SkipEmptyParts);
}

// Share of the peer's words that ours contains too, counted with repeats.
double wordAgreement(const QString &ours, const QString &peer)
{
    // Each match uses up one of our words. With "a a b" as ours and "a a a c" as the peer's, two
    // of four are found, giving 0.5. Extra words of ours cost nothing.
    QHash<QString, int> counts;
    for (const QString &w : words(ours))
        ++counts[w];
    int common = 0, total = 0;
    for (const QString &w : words(peer)) {
        ++total;
        if (counts.value(w) > 0) {
            --counts[w];
            ++common;
        }
    }
    // A peer without words scores 0, so a pdftotext run that printed nothing fails the threshold
    // and there is no division by zero.
    return total ? double(common) / total : 0;
}

} // namespace

// Each slot exports into a temporary folder of its own and then looks at what lies there, since
// the files left behind matter as much as the returned bool. Sizes and words are judged by outside
// tools, the bounds and failures by fixed values.
class TestExport : public QObject
{
    Q_OBJECT
private slots:
    void picturesMatchPdftoppmSizes()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("scan.png");
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf"))); // A4, letter and A5 pages
        QVERIFY2(doc.exportDocument("PNG", out, 150), qPrintable(doc.lastError()));
        QCOMPARE(run("pdftoppm",
                     { "-r", "150", "-png", fixture("writing-three.pdf"), dir.filePath("peer") })
                     .exitCode,
            0);
        // With several pages the given path is only a pattern: scan.png becomes scan_001.png to
        // scan_003.png and is not written itself.
        QVERIFY(!QFileInfo::exists(out));
        for (int n = 1; n <= 3; ++n) {
            const QString ours
                = dir.filePath(QString("scan_%1.png").arg(n, 3, 10, QLatin1Char('0')));
            // pdftoppm pads its numbers to the width of the page count, so three pages give
            // peer-1.png, while our names have three digits.
            QImageReader mine(ours), peer(dir.filePath(QString("peer-%1.png").arg(n)));
            QCOMPARE(mine.format(), QByteArray("png"));
            QCOMPARE(mine.size(), peer.size());
        }
        QCOMPARE(QDir(dir.path()).entryList({ "scan*" }).size(), 3);
    }

    void dpiIsBoundedAndOnePageWritesThePathItself_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<int>("dpi");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QByteArray>("kind");
        // A 144 x 72 point page.
        QTest::newRow("1000 dpi renders at 600")
            << "png" << 1000 << QSize(1200, 600) << QByteArray("png");
        // Pixels are points times dpi over 72. At the lower bound of 36 the page gives 144 * 36 /
        // 72 = 72 by 36; at the upper bound of 600 it gives 1200 by 600.
        QTest::newRow("10 dpi renders at 36") << "png" << 10 << QSize(72, 36) << QByteArray("png");
        QTest::newRow("jpeg") << "jpeg" << 72 << QSize(144, 72) << QByteArray("jpeg");
        // The capitals are deliberate test data: format names are accepted in either case.
        QTest::newRow("bmp") << "BMP" << 72 << QSize(144, 72) << QByteArray("bmp");
    }
    void dpiIsBoundedAndOnePageWritesThePathItself()
    {
        QFETCH(QString, format);
        QFETCH(int, dpi);
        QFETCH(QSize, size);
        QFETCH(QByteArray, kind);
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        QVERIFY(doc.insertBlankPage(0, QSizeF(144, 72)));
        QTemporaryDir dir;
        // The suffix names no picture format, so the kind of file written can only follow from the
        // format argument, and the reader has to recognise it by content.
        const QString out = dir.filePath("page.img");
        QVERIFY2(doc.exportDocument(format, out, dpi), qPrintable(doc.lastError()));
        QImageReader reader(out);
        QCOMPARE(reader.format(), kind);
        QCOMPARE(reader.size(), size);
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files).size(), 1);
    }

    void documentWithoutPagesWritesNothing()
    {
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        QTemporaryDir dir;
        // No pages is a success, not an error, so true does not promise that a file exists.
        QVERIFY(doc.exportDocument("png", dir.filePath("x.png"), 150));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void unknownFormatIsRefused()
    {
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        QTemporaryDir dir;
        QVERIFY(!doc.exportDocument("docx", dir.filePath("x.docx"), 150));
        QCOMPARE(doc.lastError(),
            QStringLiteral("Export format is not implemented in the PDFium backend yet: docx"));
        QVERIFY(QDir(dir.path()).entryList(QDir::Files).isEmpty());
    }

    void textAgreesWithPdftotext()
    {
        QTemporaryDir dir;
        const QString out = dir.filePath("manual.txt");
        const QJsonObject r = devtool({ "export", fixture("gs9-color.pdf"), "txt", out });
        QVERIFY2(r.value("ok").toBool(), qPrintable(r.value("error").toString()));
        const auto peer = run("pdftotext", { "-raw", fixture("gs9-color.pdf"), "-" });
        const double agreement
            = wordAgreement(QString::fromUtf8(readAll(out)), QString::fromUtf8(peer.out));
        // Up to two in a hundred of pdftotext's words may be missing from ours. Order is not
        // compared, so the two may arrange the text differently.
        QVERIFY2(agreement >= 0.98, qPrintable(QString::number(agreement)));
    }

    void htmlWrapsEscapedText()
    {
        PdfDocument doc;
        QVERIFY(doc.createEmpty());
        QVERIFY(doc.insertBlankPage(0, QSizeF(300, 200)));
        // The text holds the two characters that would break the markup if they were copied as
        // they are.
        QVERIFY(doc.addFreeText(0, QRectF(20, 100, 250, 20), "a < b & c", "Arial", 12, Qt::black));
        QTemporaryDir dir;
        QVERIFY(doc.exportDocument("XHTML", dir.filePath("x.html"), 0));
        const QString html = QString::fromUtf8(readAll(dir.filePath("x.html")));
        // XHTML is XML: declared, namespaced and well-formed.
        QVERIFY2(html.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>"), qPrintable(html));
        QVERIFY(html.contains("xmlns=\"http://www.w3.org/1999/xhtml\""));
        QVERIFY(html.trimmed().endsWith("</pre></body></html>"));
        QVERIFY2(html.contains("a &lt; b &amp; c"), qPrintable(html));
        // xmllint exits with an error when the XML is not well-formed, which the text searches
        // above could not show.
        QCOMPARE(run("xmllint", { "--noout", dir.filePath("x.html") }).exitCode, 0);
        // HTML names its encoding, so letters beyond ASCII survive a browser.
        QVERIFY(doc.exportDocument("html", dir.filePath("y.html"), 0));
        QVERIFY(readAll(dir.filePath("y.html")).contains("<meta charset=\"utf-8\">"));
    }

    // Pictures are written while the next pages are drawn: whatever ends
    // the run, every picture begun is complete on return, nothing is left
    // half-written, and a failed file is named.
    void picturesEndWholeWhenARunStops()
    {
        QTemporaryDir dir;
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        const PdfDocument::CancelFlag cancel = std::make_shared<std::atomic<bool>>(false);
        // The progress callback stores true only for page 1, the second page counting from 0, so
        // the cancel arrives in the middle of the run. The flag is shared and atomic because the
        // caller sets it while the export is reading it.
        QVERIFY(!doc.exportDocument("jpg", dir.filePath("c.jpg"), 150, cancel,
            [&](int page, int) { cancel->store(page == 1); }));
        QCOMPARE(doc.lastError(), QString("Экспорт отменён."));
        // Stopped while the second page was drawn: it is still written, whole.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
            QStringList({ "c_001.jpg", "c_002.jpg" }));
        QVERIFY(!QImage(dir.filePath("c_001.jpg")).isNull());
        QVERIFY(!QImage(dir.filePath("c_002.jpg")).isNull());

        // A folder where the second picture goes cannot be replaced.
        QVERIFY(QDir().mkpath(dir.filePath("f_002.png")));
        // The first picture can be written and the second cannot. The run has to fail, name
        // f_002.png and still leave f_001.png readable.
        QVERIFY(!doc.exportDocument("png", dir.filePath("f.png"), 150));
        QVERIFY2(doc.lastError().contains("f_002.png"), qPrintable(doc.lastError()));
        QVERIFY(!QImage(dir.filePath("f_001.png")).isNull());
        // Hidden is needed because names starting with a dot are otherwise left out of the list.
        // The folder f_002.png is not listed, as only files are asked for.
        const QStringList left = QDir(dir.path()).entryList(QDir::Files | QDir::Hidden);
        QVERIFY2(!left.join(' ').contains(".~tmp"), qPrintable(left.join(' ')));
    }

    void failedWriteIsAFailure_data()
    {
        QTest::addColumn<QString>("format");
        QTest::newRow("txt") << "txt";
        QTest::newRow("html") << "html";
        QTest::newRow("png") << "png";
    }
    void failedWriteIsAFailure()
    {
        // The file can be created but not written past one block.
        QFETCH(QString, format);
        QTemporaryDir dir;
        const QString out = dir.filePath("out." + format);
        QFile old(out);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // With earlier content in place the test can tell a failed export that leaves the old file
        // alone from one that empties it first.
        old.write("previous export");
        old.close();
        const QString probe = QDir(binDir()).filePath("qorl-devtool");
        // bash takes the argument after the script as $0, so exec runs the tool with the rest as
        // its arguments. Writing past the ulimit raises XFSZ, which would kill the process; the
        // empty trap ignores it, and that survives exec, so the tool sees an ordinary write error
        // instead.
        const auto r = run("bash",
            { "-c", "trap '' XFSZ; ulimit -f 1; exec \"$0\" \"$@\"", probe, "export",
                fixture("gs9-color.pdf"), format, out, "--dpi", "150" });
        const QJsonObject answer = QJsonDocument::fromJson(r.out.trimmed()).object();
        // The default of true makes a missing "ok" count as success, so a tool that died without
        // answering fails this check.
        QVERIFY2(!answer.value("ok").toBool(true), r.out.constData());
        QVERIFY(!answer.value("error").toString().isEmpty());
        QCOMPARE(readAll(out), QByteArray("previous export"));
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 1); // no leftovers
    }
};

QTEST_MAIN(TestExport)
#include "tst_export.moc"
