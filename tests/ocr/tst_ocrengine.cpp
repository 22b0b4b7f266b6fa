// The engine object around Tesseract: set-up, unusable input, progress
// stages, cancel from another thread, the two output families, table cells
// and the picture hand-over.

#include "ocr/engine/pixhandover.h"
#include "ocr/ocrengine.h"
#include "ocr/ocrhandover.h"
#include "tests/ocr/ocrtestutil.h"
#include "tests/support/testsupport.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QtTest>
#include <cstring>
#include <leptonica/allheaders.h>
#include <thread>

namespace {

// Pixels per point: a page has 72 points to the inch, so 300 dpi gives about 4.17. Dividing a
// pixel length by this gives points.
constexpr double kZoom = 300.0 / 72.0;

// Black text on white at 300 dpi; `rule` draws a tall vertical rule 20
// pixels after the first phrase, between it and the second.
QImage phrases(bool rule, int *ruleX = nullptr)
{
    // At kZoom the picture is 336 by 96 points, which is why callers pass 400 / kZoom as the page
    // height.
    QImage image(1400, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter p(&image);
    QFont f(QStringLiteral("Liberation Sans"));
    // A size in pixels keeps the glyphs the same whatever the screen's resolution is; 46 pixels
    // are about 11 points at kZoom.
    f.setPixelSize(46);
    p.setFont(f);
    p.setPen(Qt::black);
    p.drawText(QPoint(200, 215), QStringLiteral("alpha beta"));
    // The end of the first phrase is measured, not fixed, so the rule and the second phrase keep
    // their distances when the font's widths differ.
    const int end = 200 + QFontMetrics(f).horizontalAdvance(QStringLiteral("alpha beta"));
    if (rule)
        p.fillRect(QRect(end + 20, 40, 4, 320), Qt::black);
    // The second phrase starts at the same place with or without the rule: 20 pixels of white, 4
    // of rule and 20 of white again. The rule is thus the only difference between the two
    // pictures.
    p.drawText(QPoint(end + 44, 215), QStringLiteral("gamma delta"));
    // The position is reported even when no rule is drawn; cellCoordinates uses it as a column
    // that parts the two phrases.
    if (ruleX)
        *ruleX = end + 20;
    return image;
}

// Everything an engine said during one call.
struct Recorder {
    // Guards the three lists, because the handlers run on whichever thread the engine emits from.
    QMutex mutex;
    QList<int> stages;
    QStringList stageTexts;
    QStringList errors;

    // The lambdas have no receiver object, so they run directly in the emitting thread and hold a
    // bare pointer to this recorder. The connections last until they are cut or the engine dies,
    // so tests on the shared engine disconnect before the recorder goes out of scope.
    void attach(OcrEngine &engine)
    {
        QObject::connect(&engine, &OcrEngine::stageProgress, [this](int p, const QString &text) {
            QMutexLocker lock(&mutex);
            stages << p;
            stageTexts << text;
        });
        QObject::connect(&engine, &OcrEngine::error, [this](const QString &m) {
            QMutexLocker lock(&mutex);
            errors << m;
        });
    }
    // True when neither a stage nor an error arrived. Calls that are refused or cancelled
    // beforehand must leave no trace, not even stage 0.
    bool silent()
    {
        QMutexLocker lock(&mutex);
        return stages.isEmpty() && errors.isEmpty();
    }
};

} // namespace

// Most tests draw a picture with phrases(), pass it to one of the engine's entry points and
// compare texts, rectangles and signals. The shared m_engine serves those that need a working
// engine; tests that change the languages, start from a fresh state or run on another thread make
// their own. Expected texts come from real recognition, so the language data and the fonts must be
// installed.
class TestOcrEngine : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void renderZoom_data();
    void renderZoom();
    void sourceResolution_data();
    void sourceResolution();
    void failedInitLeavesEngineNotReady();
    void languages();
    void blankLanguageListStartsTheDefault_data();
    void blankLanguageListStartsTheDefault();
    void unusableInput_data();
    void unusableInput();
    void tinyPictureIsAccepted();
    void cancelledBeforeTheCall();
    void cancelDuringRecognition();
    void searchableOutput();
    void editableOutput();
    void cellCoordinates();
    void plainText();
    void pictureHandOver();

private:
    // Started once in initTestCase, which Qt Test runs before all other slots; if that fails, the
    // remaining tests are not run.
    OcrEngine m_engine;
};

void TestOcrEngine::initTestCase()
{
    QVERIFY(m_engine.init(QStringLiteral("rus+eng")));
}

// Sizes that cannot be used give 1. Ordinary pages get 300 dpi: A4 then has about 8.7 million
// pixels. A0 would have about 139 million, so its zoom is cut until width times height times zoom
// squared is 24 million.
void TestOcrEngine::renderZoom_data()
{
    QTest::addColumn<QSizeF>("size");
    QTest::addColumn<double>("zoom");
    QTest::newRow("no width") << QSizeF(0, 842) << 1.0;
    QTest::newRow("not a number") << QSizeF(qQNaN(), 842) << 1.0;
    QTest::newRow("A4") << QSizeF(595, 842) << 300.0 / 72.0;
    QTest::newRow("Letter") << QSizeF(612, 792) << 300.0 / 72.0;
    QTest::newRow("A0") << QSizeF(2384, 3370) << std::sqrt(24e6 / (2384.0 * 3370.0));
    QTest::newRow("largest page") << QSizeF(14400, 14400) << std::sqrt(24e6) / 14400;
}

void TestOcrEngine::renderZoom()
{
    QFETCH(QSizeF, size);
    QFETCH(double, zoom);
    QVERIFY(qAbs(OcrEngine::recommendedRenderZoom(size) - zoom) < 1e-9);
    // The table computes its large-page values by formula, so these two literals check the formula
    // itself.
    if (size.width() == 2384)
        QVERIFY(qAbs(zoom - 1.7284) < 1e-4);
    if (size.width() == 14400)
        QVERIFY(qAbs(zoom - 0.3402) < 1e-4);
}

void TestOcrEngine::sourceResolution_data()
{
    QTest::addColumn<double>("zoom");
    QTest::addColumn<int>("dpi");
    QTest::newRow("0.9 gives 65, raised") << 0.9 << 70;
    QTest::newRow("1") << 1.0 << 72;
    QTest::newRow("300 dpi") << kZoom << 300;
    QTest::newRow("40 gives 2880, lowered") << 40.0 << 2400;
}

void TestOcrEngine::sourceResolution()
{
    QFETCH(double, zoom);
    QFETCH(int, dpi);
    QCOMPARE(OcrPipeline::sourceResolutionFor(zoom), dpi);
}

void TestOcrEngine::failedInitLeavesEngineNotReady()
{
    OcrEngine engine;
    // The engine first works with one language, so the test shows that a later failure also takes
    // away the working state and does not leave the old language in use.
    QVERIFY(engine.init(QStringLiteral("eng")));
    // It must be registered before the call that warns. It also makes the warning compulsory: the
    // test fails if the message never comes.
    QTest::ignoreMessage(
        QtWarningMsg, QRegularExpression("Tesseract init failed for lang:.*qorlnone"));
    QVERIFY(!engine.init(QStringLiteral("qorlnone")));
    Recorder said;
    // Attached only after both init calls, so the silence checked below is that of the three
    // recognition calls.
    said.attach(engine);
    QVERIFY(engine.recognizePage(phrases(false), 0, kZoom, 400 / kZoom, OcrEngine::Output::Editable)
                .empty());
    QVERIFY(engine.recognizeText(phrases(false)).isEmpty());
    QVERIFY(engine.recognizeCell(phrases(false), kZoom, false).empty());
    QVERIFY(said.silent());
}

// Needs both languages installed. The list must already be sorted by case-sensitive comparison,
// since the copy is sorted and compared with it.
void TestOcrEngine::languages()
{
    const QStringList langs = m_engine.availableLanguages();
    QVERIFY2(langs.contains("eng") && langs.contains("rus"), qPrintable(langs.join(',')));
    QStringList sorted = langs;
    sorted.sort(Qt::CaseSensitive);
    QCOMPARE(langs, sorted);
}

void TestOcrEngine::blankLanguageListStartsTheDefault_data()
{
    QTest::addColumn<QString>("languages");
    QTest::newRow("empty") << QString();
    QTest::newRow("spaces") << QStringLiteral("  ");
    QTest::newRow("only joins") << QStringLiteral("+ +");
}

// A blank setting once reached Tesseract as "no language" and crashed it
// inside recognition; now it starts the default languages and reads.
void TestOcrEngine::blankLanguageListStartsTheDefault()
{
    QFETCH(QString, languages);
    OcrEngine engine;
    // The plus sign is escaped because it is a regular expression; the warning has to name the
    // languages started instead.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression("blank OCR language list.*rus\\+eng"));
    QVERIFY(engine.init(languages));
    // A successful init is not enough: text is really read, through both the plain text and the
    // cell entry point.
    QCOMPARE(engine.recognizeText(phrases(false)), QString("alpha beta gamma delta"));
    QCOMPARE(ocrtest::blockTexts(engine.recognizeCell(phrases(false), kZoom, false)),
        QStringList({ "alpha beta gamma delta" }));
}

// Each row spoils one argument and keeps the others usable. A side of 3 pixels is one less than
// tinyPictureIsAccepted lets through. Not a number and infinity need rows of their own, because a
// plain comparison with zero does not catch them both.
void TestOcrEngine::unusableInput_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<double>("zoom");
    QTest::addColumn<double>("pageHeight");
    QTest::newRow("no picture") << QSize() << kZoom << 100.0;
    QTest::newRow("3 × 100") << QSize(3, 100) << kZoom << 100.0;
    QTest::newRow("100 × 3") << QSize(100, 3) << kZoom << 100.0;
    QTest::newRow("zoom 0") << QSize(100, 100) << 0.0 << 100.0;
    QTest::newRow("zoom not a number") << QSize(100, 100) << qQNaN() << 100.0;
    QTest::newRow("zoom infinite") << QSize(100, 100) << qInf() << 100.0;
    QTest::newRow("page height 0") << QSize(100, 100) << kZoom << 0.0;
    QTest::newRow("page height infinite") << QSize(100, 100) << kZoom << qInf();
    // Coordinates such input would give are absurdly large.
    QTest::newRow("zoom 1e-300") << QSize(100, 100) << 1e-300 << 100.0;
    QTest::newRow("page height 1e300") << QSize(100, 100) << kZoom << 1e300;
}

void TestOcrEngine::unusableInput()
{
    QFETCH(QSize, size);
    QFETCH(double, zoom);
    QFETCH(double, pageHeight);
    QImage image;
    // An invalid size leaves the image null, which is the "no picture" row. The others are filled,
    // since a new QImage has undefined pixels.
    if (size.isValid()) {
        image = QImage(size, QImage::Format_RGB32);
        image.fill(Qt::white);
    }
    OcrEngine engine;
    QVERIFY(engine.init(QStringLiteral("eng")));
    Recorder said;
    said.attach(engine);
    OcrEngine::Timings timings;
    // A leftover value from an earlier call: the timings must be cleared even when the input is
    // refused at once.
    timings.recognitionMs = 7;
    QVERIFY(engine
                .recognizePage(
                    image, 0, zoom, pageHeight, OcrEngine::Output::Editable, nullptr, &timings)
                .empty());
    QVERIFY(said.silent());
    QCOMPARE(timings.recognitionMs, qint64(0));
}

// The smallest size that gets past the input check. What is recognised does not matter; the first
// stage alone proves that work began.
void TestOcrEngine::tinyPictureIsAccepted()
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(Qt::white);
    Recorder said;
    said.attach(m_engine);
    m_engine.recognizePage(image, 0, 1.0, 4, OcrEngine::Output::Editable);
    // Done before the checks, because a failing check returns from the function and would leave
    // the shared engine calling a destroyed recorder.
    disconnect(&m_engine, nullptr, nullptr, nullptr);
    // Stands before first(), which must not be called on an empty list.
    QVERIFY(!said.stages.isEmpty());
    QCOMPARE(said.stages.first(), 0);
    QCOMPARE(said.stageTexts.first(), QStringLiteral("Подготовка изображения"));
}

// With the flag already set the call returns no blocks, no progress and no error: a cancel is not
// reported as a failure.
void TestOcrEngine::cancelledBeforeTheCall()
{
    const std::atomic<bool> cancel { true };
    Recorder said;
    said.attach(m_engine);
    const std::vector<TextBlock> blocks = m_engine.recognizePage(
        phrases(false), 0, kZoom, 400 / kZoom, OcrEngine::Output::Editable, &cancel);
    disconnect(&m_engine, nullptr, nullptr, nullptr);
    QVERIFY(blocks.empty());
    QVERIFY(said.silent());
}

void TestOcrEngine::cancelDuringRecognition()
{
    // One engine made, used and destroyed on its own thread; the cancel
    // comes the moment recognition proper starts (a fixed wait from this
    // thread raced a small page's recognition on an idle machine).
    const QImage page(testsupport::fixture("ocr-text.png"));
    QVERIFY(!page.isNull());
    // Both flags are shared between the two threads: the engine reads cancel while it works, and
    // done tells this thread when to stop waiting.
    std::atomic<bool> cancel { false }, done { false };
    Recorder said;
    // Starts with one block, so an empty list at the end shows that recognizePage ran and returned
    // nothing; a failed init would leave the block in place.
    std::vector<TextBlock> blocks { TextBlock() };
    QElapsedTimer clock;
    clock.start();
    // Stays -1 if stage 5 is never announced, which the check after the join turns into a failure.
    qint64 cancelledAt = -1;
    qint64 finishedAt = 0;
    std::thread worker([&] {
        OcrEngine engine;
        if (engine.init(QStringLiteral("rus+eng"))) {
            said.attach(engine);
            QObject::connect(&engine, &OcrEngine::stageProgress, [&](int p, const QString &) {
                // The handler runs on the worker inside recognizePage, so the flag is set while
                // the call is under way, with no timing guess.
                if (p == 5) {
                    cancelledAt = clock.elapsed();
                    cancel = true;
                }
            });
            const double zoom = kZoom;
            blocks = engine.recognizePage(
                page, 0, zoom, page.height() / zoom, OcrEngine::Output::Editable, &cancel);
        }
        // Taken before done is set, so the time is complete once the other thread sees the flag.
        finishedAt = clock.elapsed();
        done = true;
    });
    QTRY_VERIFY_WITH_TIMEOUT(done.load(), 60000);
    // The plain variables written by the worker may be read only after this; it also waits for the
    // engine to be destroyed on its own thread.
    worker.join();
    QVERIFY(cancelledAt >= 0);
    QVERIFY(blocks.empty());
    // Stopped within recognition, not after it: a busy machine may take a
    // while to get there, so the bound is generous.
    QVERIFY2(
        finishedAt - cancelledAt <= 3000, qPrintable(QString::number(finishedAt - cancelledAt)));
    // Stage 100 means completion and must not follow a cancel.
    QVERIFY(!said.stages.contains(100));
    QVERIFY(said.errors.isEmpty());
}

void TestOcrEngine::searchableOutput()
{
    Recorder said;
    said.attach(m_engine);
    const std::vector<TextBlock> ruled = m_engine.recognizePage(
        phrases(true), 5, kZoom, 400 / kZoom, OcrEngine::Output::Searchable);
    disconnect(&m_engine, nullptr, nullptr, nullptr);
    // A rule between words of one recognised line cuts it into two blocks.
    QCOMPARE(ocrtest::blockTexts(ruled), QStringList({ "alpha beta", "gamma delta" }));
    for (const TextBlock &b : ruled) {
        // In searchable output a block is exactly one line: same rectangle, invisible text fitted
        // to the box, and the height of the line as font size.
        QCOMPARE(b.lines.size(), size_t(1));
        QCOMPARE(b.page, 5);
        QCOMPARE(b.fontFamily, QString("Arial"));
        QCOMPARE(b.lines[0].fontFamily, QString("Arial"));
        QVERIFY(b.fitToBox && !b.isImage);
        QVERIFY(b.lines[0].matchFonts && b.lines[0].invisible);
        QCOMPARE(b.rect, b.lines[0].rect);
        QCOMPARE(b.originalRect, b.rect);
        QCOMPARE(b.fontSize, float(b.lines[0].rect.height()));
        QCOMPARE(b.lines[0].words.size(), size_t(2));
    }
    // Stage 95 belongs to editable output only; editableOutput checks the opposite.
    QVERIFY(!said.stages.contains(95));
    QCOMPARE(said.stages.last(), 100);
    QCOMPARE(said.stageTexts.last(), QStringLiteral("Распознавание завершено"));

    // The same text without the rule stays one block, so the cut above came from the rule and not
    // from the 44-pixel gap.
    const std::vector<TextBlock> plain = m_engine.recognizePage(
        phrases(false), 0, kZoom, 400 / kZoom, OcrEngine::Output::Searchable);
    QCOMPARE(ocrtest::blockTexts(plain), QStringList({ "alpha beta gamma delta" }));
}

void TestOcrEngine::editableOutput()
{
    Recorder said;
    said.attach(m_engine);
    OcrEngine::Timings timings;
    // Another stale value: fontMs must come back as 0, while recognitionMs holds a real
    // measurement.
    timings.fontMs = 5;
    const std::vector<TextBlock> blocks = m_engine.recognizePage(
        phrases(false), 0, kZoom, 400 / kZoom, OcrEngine::Output::Editable, nullptr, &timings);
    disconnect(&m_engine, nullptr, nullptr, nullptr);
    QCOMPARE(ocrtest::blockTexts(blocks), QStringList({ "alpha beta gamma delta" }));
    for (const TextBlock &b : blocks)
        for (const TextBlock::Line &l : b.lines)
            QVERIFY(l.matchFonts);
    // Within this call progress jumps from at most 55 to at least 95; the stages between must not
    // be announced here.
    for (int p : said.stages)
        QVERIFY2(p <= 55 || p >= 95, qPrintable(QString::number(p)));
    QVERIFY(said.stages.contains(95));
    QCOMPARE(said.stages.last(), 100);
    QCOMPARE(timings.fontMs, qint64(0));
    QVERIFY(timings.recognitionMs > 0);
}

void TestOcrEngine::cellCoordinates()
{
    // A cell cut tight around its ink: the word starts at the cell's left
    // edge and ends at its bottom row.
    int ruleX = 0;
    const QImage source = phrases(false, &ruleX);
    QRect ink;
    // Collects the box of dark pixels left of ruleX, which lies 20 pixels past the first phrase
    // and 24 before the second. Uniting with the empty start rectangle simply gives the first
    // pixel found.
    for (int y = 0; y < source.height(); ++y)
        for (int x = 0; x < ruleX; ++x)
            if (qGray(source.pixel(x, y)) < 128)
                ink = ink.united(QRect(x, y, 1, 1));
    const QImage cell = source.copy(ink);
    const std::vector<TextBlock> blocks = m_engine.recognizeCell(cell, kZoom, false);
    QCOMPARE(blocks.size(), size_t(1));
    const TextBlock::Line::Word &first = blocks[0].lines[0].words[0];
    QCOMPARE(blocks[0].text, QString("alpha beta"));
    QCOMPARE(first.text, QString("alpha"));
    // The tolerance is one and a half pixels, or 0.36 points. It would catch a margin added for
    // recognition and not taken off again.
    QVERIFY2(qAbs(first.rect.x()) < 1.5 / kZoom, qPrintable(QString::number(first.rect.x())));
    // The ink's lowest row is the cell's bottom, so y near 0 shows that y is measured upwards from
    // there.
    QVERIFY2(
        qAbs(blocks[0].rect.y()) < 1.5 / kZoom, qPrintable(QString::number(blocks[0].rect.y())));
    QVERIFY(qAbs(blocks[0].originalRect.y() - blocks[0].rect.y()) < 1e-9);
}

// Both phrases come back as one plain string, and a picture 3 pixels wide gives an empty one, the
// same limit as in recognizePage.
void TestOcrEngine::plainText()
{
    QCOMPARE(m_engine.recognizeText(phrases(false)), QString("alpha beta gamma delta"));
    QVERIFY(m_engine.recognizeText(QImage(3, 50, QImage::Format_RGB32)).isEmpty());
}

// Checks the bytes given to Leptonica. A colour picture gets 32 bits per pixel with red in the
// highest byte, then green and blue, and 0 in the lowest.
void TestOcrEngine::pictureHandOver()
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(255, 0, 0, 255));
    image.setPixel(1, 0, qRgba(0, 128, 0, 255));
    image.setPixel(0, 1, qRgba(0, 0, 255, 255));
    image.setPixel(1, 1, qRgba(10, 20, 30, 255));
    Pix *pix = OcrPixels::qImageToPix(image);
    QVERIFY(pix);
    QCOMPARE(pixGetDepth(pix), 32);
    // Indexed by row and then column. The colour (10, 20, 30) becomes 0a, 14, 1e, 00; the alpha of
    // 255 is not carried over.
    const l_uint32 expected[2][2] = { { 0xff000000u, 0x00800000u }, { 0x0000ff00u, 0x0a141e00u } };
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, y, &v);
            QCOMPARE(v, expected[y][x]);
        }
    // The caller owns the Pix and must free it; the call also sets the pointer to null, so the
    // variable can be used again below.
    pixDestroy(&pix);

    // A grey picture goes over as grey, as Tesseract reads a grey file,
    // whether it comes in 8 or 32 bits.
    QImage grey(3, 1, QImage::Format_Grayscale8);
    const uchar levels[] = { 0, 77, 255 };
    // One row only, so the three levels can be copied in one go without regard to the padding
    // between scan lines.
    std::memcpy(grey.scanLine(0), levels, 3);
    // The second form has four channels with equal red, green and blue. It must be recognised as
    // grey by its pixels and not by its format.
    for (const QImage &picture : { grey, grey.convertToFormat(QImage::Format_ARGB32) }) {
        pix = OcrPixels::qImageToPix(picture);
        QVERIFY(pix);
        QCOMPARE(pixGetDepth(pix), 8);
        for (int x = 0; x < 3; ++x) {
            l_uint32 v = 0;
            pixGetPixel(pix, x, 0, &v);
            QCOMPARE(v, l_uint32(levels[x]));
        }
        pixDestroy(&pix);
    }

    // The file a recognition process reads: a grey picture in 32 bits
    // becomes the same 8-bit picture; a colour one stays as it is.
    const QImage compact
        = OcrPipeline::compactGreyPicture(grey.convertToFormat(QImage::Format_RGB32));
    QCOMPARE(compact.format(), QImage::Format_Grayscale8);
    QCOMPARE(compact, grey);
    QCOMPARE(OcrPipeline::compactGreyPicture(image), image);
}

// Drawing text and measuring fonts need a GUI application object, which this macro creates.
QTEST_MAIN(TestOcrEngine)
#include "tst_ocrengine.moc"
