// One page of whole-document recognition: which pages count as showing
// text of their own, the render zoom, the worker's progress as the page's,
// and a page without a size reported without starting a worker.

#include "ocr/ocrengine.h"
#include "ocr/ocrprocessprotocol.h"
#include "ocr/workflow/documentocrpage.h"
#include "pdf/pdfdocument.h"
#include "tests/ocr/ocrtestutil.h"
#include "tests/support/testsupport.h"

#include <QtTest>

namespace {

// Block and line colours are separate so that a row can make one visible while the other stays
// faint.
TextBlock textBlock(const QString &text, QColor blockColour, QColor lineColour)
{
    TextBlock block;
    block.text = text;
    block.color = blockColour;
    TextBlock::Line line;
    line.text = text;
    line.color = lineColour;
    block.lines.push_back(line);
    return block;
}

} // namespace

// Lets the block list be a test data column; it must stand before addColumn and QFETCH use the
// type.
Q_DECLARE_METATYPE(std::vector<TextBlock>)

class TestDocumentOcrPage : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;

    // The body is shell script that finds the test's folder in $D and the worker's arguments in $1
    // onwards: $2 is the picture, $3 the result, $5 the zoom. Each call uses the same file name,
    // so a test has one worker at a time.
    QString worker(const QByteArray &body)
    {
        return testsupport::shellProgram(dir.filePath(QStringLiteral("worker")), dir.path(), body);
    }

private slots:
    void visibleText_data()
    {
        // The limit lies between these two: alpha 8 counts as unseen, alpha 9 as seen. The third
        // is a default QColor, which is not valid and stands for a colour never set.
        const QColor faint(0, 0, 0, 8), seen(0, 0, 0, 9), unset;
        QTest::addColumn<std::vector<TextBlock>>("blocks");
        QTest::addColumn<bool>("visible");
        QTest::newRow("none") << std::vector<TextBlock> {} << false;
        QTest::newRow("alpha 8 everywhere")
            << std::vector { textBlock("Текст", faint, faint) } << false;
        QTest::newRow("block alpha 9") << std::vector { textBlock("Текст", seen, faint) } << true;
        QTest::newRow("line alpha 9") << std::vector { textBlock("Текст", faint, seen) } << true;
        // An unset colour counts as visible, and one at either level is enough although the other
        // level is faint.
        QTest::newRow("block colour unset")
            << std::vector { textBlock("Текст", unset, faint) } << true;
        QTest::newRow("line colour unset")
            << std::vector { textBlock("Текст", faint, unset) } << true;
        QTest::newRow("blank text") << std::vector { textBlock(" \n\t", seen, seen) } << false;
        // The same text and colours would count as visible in an ordinary block; only isImage
        // makes the difference.
        TextBlock picture = textBlock("Текст", seen, seen);
        picture.isImage = true;
        QTest::newRow("picture") << std::vector { picture } << false;
        // A faint block must not end the search, as a later one may be visible.
        QTest::newRow("faint then seen")
            << std::vector { textBlock("a", faint, faint), textBlock("b", seen, seen) } << true;
    }

    void visibleText()
    {
        QFETCH(std::vector<TextBlock>, blocks);
        QFETCH(bool, visible);
        QCOMPARE(blocksShowVisibleText(blocks), visible);
    }

    void renderZoom_data()
    {
        QTest::addColumn<double>("setting");
        QTest::addColumn<double>("zoom");
        // Taken from the engine rather than written as a number, so the rows follow a change there
        // as long as it stays between 2 and 10.
        const double recommended = OcrEngine::recommendedRenderZoom(QSizeF(595, 842));
        // A positive setting is an upper limit: 2 holds the zoom down to 2, while 10 leaves the
        // recommended value. Zero and negative settings set no limit.
        QTest::newRow("cap below") << 2.0 << 2.0;
        QTest::newRow("cap above") << 10.0 << recommended;
        QTest::newRow("automatic") << 0.0 << recommended;
        QTest::newRow("negative") << -1.0 << recommended;
    }

    void renderZoom()
    {
        QFETCH(double, setting);
        QFETCH(double, zoom);
        QCOMPARE(documentOcrRenderZoom(QSizeF(595, 842), setting), zoom);
    }

    void pagePicturePixels_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<double>("zoom");
        // The zoom is pixels per point, 1/72 inch: 300 dpi gives about 4.167 and 96 dpi about
        // 1.333. A page without a picture answers 0.
        QTest::newRow("300 dpi scan") << "dococr-scan.pdf" << 300.0 / 72;
        QTest::newRow("96 dpi declared") << "dococr-96dpi.pdf" << 96.0 / 72;
        QTest::newRow("text page") << "dococr-text.pdf" << 0.0;
    }

    void pagePicturePixels()
    {
        QFETCH(QString, file);
        QFETCH(double, zoom);
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture(file)));
        QVERIFY2(qAbs(document.pagePictureZoom(0) - zoom) < 1e-3,
            qPrintable(QString::number(document.pagePictureZoom(0))));
    }

    // A 1400 x 600 scan whose picture says 96 dpi sits on a 1050 x 450 pt
    // page; the engine's 300 dpi would render it at 4375 x 1875, three times
    // the scan's pixels each way. The worker gets the scan's own pixels.
    void scanIsRenderedAtItsOwnPixels()
    {
        QVERIFY(dir.isValid());
        DocumentOcrSettings settings;
        // The script keeps the picture and zoom it was given, then fails, so the test needs no
        // recognition result. The page therefore ends as an error, and what counts is the two
        // files left in the folder.
        settings.workerProgram = worker("cp \"$2\" \"$D/given.png\"; echo \"$5\" > \"$D/zoom\"; "
                                        "exit 1");
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("dococr-96dpi.pdf")));
        std::atomic<bool> cancel { false };
        const OcrPageResult result = recognizeDocumentPage(document, settings, 0, cancel, {});
        QCOMPARE(result.status, int(OcrPageResult::Error));
        const QSize given = QImage(dir.filePath("given.png")).size();
        // 1050 pt × 96 / 72 = 1400 and 450 pt × 96 / 72 = 600; one pixel either way is left for
        // rounding.
        QVERIFY2(qAbs(given.width() - 1400) <= 1 && qAbs(given.height() - 600) <= 1,
            qPrintable(QStringLiteral("%1x%2").arg(given.width()).arg(given.height())));
        // echo ends the number with a newline, hence the trimming.
        const double zoom = testsupport::readAll(dir.filePath("zoom")).trimmed().toDouble();
        QVERIFY2(qAbs(zoom - 96.0 / 72) < 1e-3, qPrintable(QString::number(zoom)));
    }

    void workerProgressAndLayer()
    {
        QVERIFY(dir.isValid());
        const TextBlock block
            = ocrtest::block({ ocrtest::line(QStringLiteral("Скан"), QRectF(20, 60, 120, 16)) });
        // Written through the protocol's own code and closed before the worker starts, so that the
        // script copies a complete result.
        QFile answer(dir.filePath("answer.json"));
        QVERIFY(answer.open(QIODevice::WriteOnly));
        answer.write(OcrProcessProtocol::resultJson(0, { block }));
        answer.close();
        DocumentOcrSettings settings;
        // The pauses keep the three progress lines apart, so that they are not all read in one go.
        // The result is copied last, to the path in the third argument.
        settings.workerProgram = worker("printf '{\"percent\":0,\"stage\":\"a\"}\\n'; sleep 0.1\n"
                                        "printf '{\"percent\":50,\"stage\":\"b\"}\\n'; sleep 0.1\n"
                                        "printf '{\"percent\":100,\"stage\":\"c\"}\\n'; sleep 0.1\n"
                                        "cp \"$D/answer.json\" \"$3\"");
        PdfDocument document;
        QVERIFY(document.open(testsupport::fixture("dococr-scan.pdf")));
        std::atomic<bool> cancel { false };
        QList<int> percents;
        const OcrPageResult result = recognizeDocumentPage(document, settings, 0, cancel,
            [&](int percent, const QString &) { percents << percent; });
        QCOMPARE(result.status, int(OcrPageResult::Done));
        QVERIFY(result.layerWritten);
        // The worker's 0 to 100 fills 15 to 90 of the page: 50 gives 15 + 75 × 50 / 100 = 52.5,
        // reported as 52. The lower steps come before recognition and 95 after it.
        QCOMPARE(percents, (QList<int> { 1, 5, 10, 15, 52, 90, 95 }));
        // Read back from the open document, so the layer must really be on the page and not just
        // reported as written.
        QVERIFY(document.extractAllText(0).contains(QStringLiteral("Скан")));
    }

    // A page without a size (here: of a document the engine does not hold)
    // is a failure said in the log, and no worker is started for it.
    void pageWithoutSize()
    {
        DocumentOcrSettings settings;
        // The script's only act is to leave a file, so the missing file at the end shows that it
        // never ran.
        settings.workerProgram = worker("touch \"$D/ran\"");
        // Never opened, so page 0 has no size.
        PdfDocument document;
        std::atomic<bool> cancel { false };
        const OcrPageResult result = recognizeDocumentPage(document, settings, 0, cancel, {});
        QCOMPARE(result.status, int(OcrPageResult::Error));
        QCOMPARE(result.message, QStringLiteral("Не удалось подготовить изображение страницы"));
        // The failure belongs to this page and does not ask for the whole job to end.
        QVERIFY(!result.stopJob);
        QVERIFY(!QFile::exists(dir.filePath("ran")));
    }
};

QTEST_MAIN(TestDocumentOcrPage)
#include "tst_documentocrpage.moc"
