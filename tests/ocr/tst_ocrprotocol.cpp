// The OCR worker protocol on its own: progress lines, the rectangle rule,
// the result file both ways with its limits, and the child's job with a
// stand-in engine for every exit code.

#include "ocr/ocrprocessprotocol.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <stdexcept>

namespace P = OcrProcessProtocol;

namespace {

TextBlock sampleBlock()
{
    // The fractions used, such as .25, .5 and .75, are exact in binary, so the values survive the
    // way through JSON and can be compared without a tolerance.
    TextBlock block;
    block.text = QStringLiteral("Привет мир\nsecond");
    block.rect = QRectF(72.25, 700.5, 300, 24.75);
    block.fontSize = 11.5f;
    block.fontFamily = QStringLiteral("Arial");
    TextBlock::Line line;
    line.text = QStringLiteral("Привет мир");
    line.rect = QRectF(72.25, 712, 150, 12.5);
    line.fontSize = 11.5f;
    line.fontFamily = QStringLiteral("Arial");
    line.matchFonts = true;
    TextBlock::Line::Word w1 { QStringLiteral("Привет"), QRectF(72.25, 712, 70, 12.5), 91.5f };
    TextBlock::Line::Word w2 { QStringLiteral("мир"), QRectF(150, 712, 40, 12.5), 88.0f };
    line.words = { w1, w2 };
    // The second line has no words and no font name, so the round trip also covers a line with
    // just text, rectangle and size.
    TextBlock::Line second;
    second.text = QStringLiteral("second");
    second.rect = QRectF(72.25, 700.5, 60, 11);
    second.fontSize = 10;
    block.lines = { line, second };
    return block;
}

QJsonObject sampleTop()
{
    // Written for page 3, so the tests that decode it have to ask for page 3.
    return QJsonDocument::fromJson(P::resultJson(3, { sampleBlock() })).object();
}

// A copy of `node` with the value at `path` (keys and indexes) replaced;
// an undefined value removes the key.
QJsonValue setAt(const QJsonValue &node, QVariantList path, const QJsonValue &value)
{
    // Each call takes one step off its own copy of the path. JSON values are copies too, so every
    // level is rebuilt on the way back: for "blocks", 0, "text" the block, then the array, then
    // the top object.
    const QVariant key = path.takeFirst();
    if (key.typeId() == QMetaType::QString) {
        QJsonObject o = node.toObject();
        if (path.isEmpty() && value.isUndefined())
            o.remove(key.toString());
        else
            o[key.toString()]
                = path.isEmpty() ? value : setAt(o.value(key.toString()), path, value);
        return o;
    }
    QJsonArray a = node.toArray();
    // The index must already exist in the array; nothing is appended here.
    a[key.toInt()] = path.isEmpty() ? value : setAt(a.at(key.toInt()), path, value);
    return a;
}

QJsonObject manyWords(int lines, int wordsPerLine)
{
    QJsonArray lineArray;
    const QJsonArray rect { 1, 1, 1, 1 };
    QJsonObject word { { "text", "w" }, { "rect", rect }, { "confidence", 90 } };
    // The same words go into each line, so the total is lines times wordsPerLine: 4 lines of
    // 25,000 make 100,000.
    QJsonArray words;
    for (int i = 0; i < wordsPerLine; ++i)
        words.append(word);
    QJsonObject line { { "text", "l" }, { "rect", rect }, { "size", 10 }, { "font", "" },
        { "matchFonts", false }, { "words", words } };
    for (int i = 0; i < lines; ++i)
        lineArray.append(line);
    // The remaining values are the least that decoding accepts, such as empty text and font, so
    // that only the counts can cause a refusal.
    QJsonObject block { { "text", "" }, { "rect", rect }, { "size", 10 }, { "font", "" },
        { "lines", lineArray } };
    return { { "schema", 1 }, { "page", 0 }, { "blocks", QJsonArray { block } } };
}

// A stand-in engine and the child's two channels.
struct FakeEngine {
    bool initOk = true;
    // Stays empty until init is called, which is how the tests tell whether the engine was
    // started.
    QString initLanguages;
    // The message recognition reports; empty stands for success.
    QString error;
    bool throws = false;
    std::vector<TextBlock> blocks { sampleBlock() };
    QByteArray out;
    QByteArray err;

    P::WorkerEngine engine()
    {
        P::WorkerEngine e;
        // The functions made here and in output() hold a pointer to this object, so it has to
        // outlive the worker job.
        e.init = [this](const QString &languages) {
            initLanguages = languages;
            return initOk;
        };
        // The parameter err hides the member of that name. It is where recognition puts its error
        // text, not the child's error channel.
        e.recognize = [this](const QImage &, int, double, double,
                          const std::function<void(int, const QString &)> &stage, QString *err) {
            stage(10, QStringLiteral("Распознавание"));
            // Thrown after the first stage, so the job has already reported progress when
            // recognition fails.
            if (throws)
                throw std::runtime_error("boom");
            stage(100, QStringLiteral("Готово"));
            *err = error;
            return blocks;
        };
        return e;
    }
    P::WorkerOutput output()
    {
        // The first function takes the progress lines and the second the error line. Both append,
        // so the tests see the whole of each channel.
        return { [this](const QByteArray &b) { out += b; },
            [this](const QByteArray &b) { err += b; } };
    }
};

} // namespace

// The folder holds the one small page picture that the worker job tests read. Tests that write
// results make a folder of their own, so they can check what is left in it.
class TestOcrProtocol : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString pagePng;

private slots:
    void initTestCase()
    {
        QVERIFY(dir.isValid());
        pagePng = dir.filePath(QStringLiteral("page.png"));
        QImage image(40, 30, QImage::Format_RGB32);
        image.fill(Qt::white);
        QVERIFY(image.save(pagePng, "PNG"));
    }

    void progressLines_data()
    {
        // Wrong numbers are pulled into 0 to 100, while a wrong type or a missing key refuses the
        // line.
        QTest::addColumn<QByteArray>("line");
        QTest::addColumn<bool>("accepted");
        QTest::addColumn<int>("percent");
        QTest::addColumn<QString>("stage");
        QTest::newRow("plain") << QByteArray(R"({"percent":42,"stage":"Этап"})") << true << 42
                               << "Этап";
        QTest::newRow("carriage return")
            << QByteArray("{\"percent\":7,\"stage\":\"a\"}\r") << true << 7 << "a";
        QTest::newRow("above 100")
            << QByteArray(R"({"percent":150,"stage":"a"})") << true << 100 << "a";
        QTest::newRow("negative") << QByteArray(R"({"percent":-5,"stage":"a"})") << true << 0
                                  << "a";
        // A fraction is not rounded: the line is accepted, but its percent reads as 0 and not as
        // 50.
        QTest::newRow("fraction") << QByteArray(R"({"percent":50.5,"stage":"a"})") << true << 0
                                  << "a";
        // Far beyond an int, yet it must end at 100 and not at whatever an overflowing conversion
        // would give.
        QTest::newRow("huge") << QByteArray(R"({"percent":1e300,"stage":"a"})") << true << 100
                              << "a";
        QTest::newRow("percent as text")
            << QByteArray(R"({"percent":"50","stage":"a"})") << false << 0 << "";
        QTest::newRow("no stage") << QByteArray(R"({"percent":50})") << false << 0 << "";
        QTest::newRow("stage not text")
            << QByteArray(R"({"percent":50,"stage":1})") << false << 0 << "";
        QTest::newRow("not json") << QByteArray("tesseract says hello") << false << 0 << "";
        QTest::newRow("array") << QByteArray("[1,2]") << false << 0 << "";
    }

    void progressLines()
    {
        QFETCH(QByteArray, line);
        QFETCH(bool, accepted);
        QFETCH(int, percent);
        QFETCH(QString, stage);
        // Starts outside 0 to 100, so a percent that was not filled in cannot pass for a real one.
        int p = -1;
        QString s;
        QCOMPARE(P::parseProgressLine(line, &p, &s), accepted);
        if (accepted) {
            QCOMPARE(p, percent);
            QCOMPARE(s, stage);
        }
    }

    void progressLineWritten()
    {
        // Exactly one line feed ends the line, since the parent splits the output there. The stage
        // stays readable UTF-8 without escapes.
        QCOMPARE(P::progressLine(35, QStringLiteral("Поиск строк")),
            QByteArray("{\"percent\":35,\"stage\":\"Поиск строк\"}\n"));
    }

    void workerArguments()
    {
        // The program name is not part of this list. The child sees it in front, which makes the
        // eight arguments that runWorkerJob() expects.
        QCOMPARE(P::workerArguments("/t/page.png", "/t/result.json", 4, 300.0 / 72, 842, "rus+eng"),
            QStringList({ "--qorl-ocr-page", "/t/page.png", "/t/result.json", "4",
                "4.166666666666667", "842", "rus+eng" }));
    }

    void rectangleRule_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("plain") << QByteArray("[1.5,-2,3,4]") << true;
        // Position and size may reach 1,000,000 in amount, the bound included. Half a unit more is
        // refused further down.
        QTest::newRow("at the bound") << QByteArray("[-1000000,1000000,1000000,1000000]") << true;
        // Width and height have to be above zero, while the position may be negative as in the
        // first row.
        QTest::newRow("zero width") << QByteArray("[0,0,0,10]") << false;
        QTest::newRow("negative height") << QByteArray("[0,0,10,-1]") << false;
        QTest::newRow("three numbers") << QByteArray("[0,0,10]") << false;
        QTest::newRow("five numbers") << QByteArray("[0,0,10,10,1]") << false;
        QTest::newRow("text inside") << QByteArray("[0,\"0\",10,10]") << false;
        QTest::newRow("beyond the bound") << QByteArray("[1000000.5,0,10,10]") << false;
        QTest::newRow("huge width") << QByteArray("[0,0,1e300,10]") << false;
        // 1e400 does not fit in a double, so this has to be refused whether it is read as infinite
        // or not read at all.
        QTest::newRow("overflowing") << QByteArray("[0,0,10,1e400]") << false;
        QTest::newRow("object") << QByteArray("{\"x\":0}") << false;
    }

    void rectangleRule()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, accepted);
        // Wrapped in an object so that readRect() gets the value the way it would get a field of
        // the result.
        const QJsonValue value
            = QJsonDocument::fromJson("{\"r\":" + json + "}").object().value(QLatin1String("r"));
        QRectF rect;
        QCOMPARE(P::readRect(value, &rect), accepted);
    }

    void resultRoundTrip()
    {
        const QByteArray json = P::resultJson(3, { sampleBlock() });
        // The block's text contains a line break, which has to appear escaped; the result stays on
        // one line.
        QVERIFY(!json.contains('\n'));
        std::vector<TextBlock> blocks;
        QVERIFY(P::decode(QJsonDocument::fromJson(json).object(), 3, blocks));
        QCOMPARE(blocks.size(), size_t(1));
        const TextBlock &b = blocks.front();
        const TextBlock s = sampleBlock();
        QCOMPARE(b.text, s.text);
        QCOMPARE(b.rect, s.rect);
        // The JSON is written from a block whose original rectangle was not set, so decoding has
        // to fill it from the rectangle. The page number below comes back the same way.
        QCOMPARE(b.originalRect, s.rect);
        QCOMPARE(b.fontSize, s.fontSize);
        QCOMPARE(b.fontFamily, s.fontFamily);
        QCOMPARE(b.page, 3);
        // These and the invisible flag of the lines are compared with fixed values instead of the
        // sample: they are what a decoded OCR block has to start with.
        QVERIFY(b.fitToBox);
        QCOMPARE(b.color, QColor(Qt::black));
        QVERIFY(!b.bold && !b.italic && !b.isImage && b.scanFaces.empty());
        QCOMPARE(b.lines.size(), size_t(2));
        for (size_t i = 0; i < 2; ++i) {
            const TextBlock::Line &l = b.lines[i];
            QCOMPARE(l.text, s.lines[i].text);
            QCOMPARE(l.rect, s.lines[i].rect);
            QCOMPARE(l.fontSize, s.lines[i].fontSize);
            QCOMPARE(l.fontFamily, s.lines[i].fontFamily);
            QCOMPARE(l.matchFonts, s.lines[i].matchFonts);
            QVERIFY(l.invisible);
            QVERIFY(l.spans.empty());
            QCOMPARE(l.words.size(), s.lines[i].words.size());
        }
        QCOMPARE(b.lines[0].words[0].text, QStringLiteral("Привет"));
        QCOMPARE(b.lines[0].words[0].rect, QRectF(72.25, 712, 70, 12.5));
        QCOMPARE(b.lines[0].words[0].confidence, 91.5f);
        QCOMPARE(b.lines[0].words[1].confidence, 88.0f);
    }

    void emptyPageDecodes()
    {
        std::vector<TextBlock> blocks;
        // A page on which nothing was found is a valid answer, not a failure.
        QVERIFY(P::decode(QJsonDocument::fromJson(P::resultJson(0, {})).object(), 0, blocks));
        QVERIFY(blocks.empty());
    }

    void brokenResults_data()
    {
        QTest::addColumn<QVariantList>("path");
        QTest::addColumn<QJsonValue>("value");
        // An undefined value makes setAt() remove the key, which gives the rows for missing
        // fields.
        const QJsonValue none = QJsonValue(QJsonValue::Undefined);
        QTest::newRow("schema 2") << QVariantList { "schema" } << QJsonValue(2);
        // Must not be cut down to 1 and so pass as the known schema.
        QTest::newRow("schema 1.5") << QVariantList { "schema" } << QJsonValue(1.5);
        QTest::newRow("schema missing") << QVariantList { "schema" } << none;
        // The sample is for page 3 and brokenResults() asks for page 3, so 4 is a mismatch.
        QTest::newRow("other page") << QVariantList { "page" } << QJsonValue(4);
        QTest::newRow("blocks not array") << QVariantList { "blocks" } << QJsonValue("x");
        QTest::newRow("block text number") << QVariantList { "blocks", 0, "text" } << QJsonValue(1);
        QTest::newRow("block font missing") << QVariantList { "blocks", 0, "font" } << none;
        QTest::newRow("block zero width")
            << QVariantList { "blocks", 0, "rect" } << QJsonValue(QJsonArray { 0, 0, 0, 10 });
        QTest::newRow("block far away")
            << QVariantList { "blocks", 0, "rect" } << QJsonValue(QJsonArray { 1e300, 0, 10, 10 });
        QTest::newRow("block size 0") << QVariantList { "blocks", 0, "size" } << QJsonValue(0);
        // A finite double, but the font size is stored as a float, which ends near 3.4e38; the
        // conversion would have no usable result.
        QTest::newRow("block size beyond a float")
            << QVariantList { "blocks", 0, "size" } << QJsonValue(1e300);
        QTest::newRow("lines not array") << QVariantList { "blocks", 0, "lines" } << QJsonValue(1);
        // Only a real true or false counts; a number is not taken for one.
        QTest::newRow("matchFonts as 1")
            << QVariantList { "blocks", 0, "lines", 0, "matchFonts" } << QJsonValue(1);
        QTest::newRow("line size text")
            << QVariantList { "blocks", 0, "lines", 0, "size" } << QJsonValue("10");
        // The index 1 damages the second line, after a first one that is in order, so the check
        // has to go through the whole list. Rows further down do the same with the second word.
        QTest::newRow("line rect missing")
            << QVariantList { "blocks", 0, "lines", 1, "rect" } << none;
        QTest::newRow("words not array")
            << QVariantList { "blocks", 0, "lines", 0, "words" } << QJsonValue(QJsonObject());
        QTest::newRow("word confidence text") << QVariantList { "blocks", 0, "lines", 0, "words", 1,
            "confidence" } << QJsonValue("9");
        QTest::newRow("word text missing")
            << QVariantList { "blocks", 0, "lines", 0, "words", 0, "text" } << none;
        QTest::newRow("word zero height") << QVariantList { "blocks", 0, "lines", 0, "words", 1,
            "rect" } << QJsonValue(QJsonArray { 0, 0, 5, 0 });
    }

    void brokenResults()
    {
        QFETCH(QVariantList, path);
        QFETCH(QJsonValue, value);
        const QJsonObject top = setAt(sampleTop(), path, value).toObject();
        // The output starts with a block in it. A refused result must leave it alone, even if the
        // fault lies deep inside and earlier parts were already read.
        std::vector<TextBlock> out(1);
        out[0].text = QStringLiteral("kept");
        QVERIFY(!P::decode(top, 3, out));
        QCOMPARE(out.size(), size_t(1));
        QCOMPARE(out[0].text, QStringLiteral("kept"));
    }

    void confidenceIsKeptWithinItsRange()
    {
        // Unlike a size of 1e300, an oversized confidence does not refuse the result but is
        // lowered to 100.
        const QJsonObject top = setAt(
            sampleTop(), { "blocks", 0, "lines", 0, "words", 0, "confidence" }, QJsonValue(1e300))
                                    .toObject();
        std::vector<TextBlock> out;
        QVERIFY(P::decode(top, 3, out));
        QCOMPARE(out[0].lines[0].words[0].confidence, 100.f);
    }

    void itemLimits_data()
    {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("words");
        QTest::addColumn<bool>("accepted");
        // The words of the four lines are counted together. A limit per line would let 25,000
        // through as well, so the next row puts one word too many into a single line.
        QTest::newRow("100,000 words") << 4 << 25000 << true;
        QTest::newRow("100,001 words") << 1 << 100001 << false;
        QTest::newRow("100,000 lines") << 100000 << 0 << true;
        QTest::newRow("100,001 lines") << 100001 << 0 << false;
    }

    void itemLimits()
    {
        QFETCH(int, lines);
        QFETCH(int, words);
        QFETCH(bool, accepted);
        std::vector<TextBlock> out;
        QCOMPARE(P::decode(manyWords(lines, words), 0, out), accepted);
    }

    void blockLimit()
    {
        QJsonObject top = manyWords(0, 0);
        const QJsonObject block = top.value("blocks").toArray().first().toObject();
        QJsonArray blocks;
        // One block above the limit. The blocks have no lines, so no other count can cause the
        // refusal.
        for (int i = 0; i < 100001; ++i)
            blocks.append(block);
        top["blocks"] = blocks;
        std::vector<TextBlock> out;
        QVERIFY(!P::decode(top, 0, out));
        blocks.removeLast();
        // The object holds its own copy of the array, so the shortened one has to be put in again.
        top["blocks"] = blocks;
        QVERIFY(P::decode(top, 0, out));
        QCOMPARE(out.size(), size_t(100000));
    }

    void timeoutSeconds_data()
    {
        QTest::addColumn<int>("ms");
        QTest::addColumn<int>("seconds");
        // Whole seconds, rounded down: 1999 ms is still 1. The time-out messages of the parent
        // show this number.
        QTest::newRow("1500") << 1500 << 1;
        QTest::newRow("1999") << 1999 << 1;
        QTest::newRow("2500") << 2500 << 2;
        QTest::newRow("180000") << 180000 << 180;
    }

    void timeoutSeconds()
    {
        QFETCH(int, ms);
        QFETCH(int, seconds);
        QCOMPARE(P::timeoutSeconds(ms), seconds);
    }

    void badCommandLines_data()
    {
        QTest::addColumn<QStringList>("tail"); // after program and switch
        // With program and switch in front a good command line has eight arguments, so a tail of
        // five or of seven is refused.
        QTest::newRow("seven arguments") << QStringList { "p.png", "r.json", "0", "4", "842" };
        QTest::newRow("nine arguments")
            << QStringList { "p.png", "r.json", "0", "4", "842", "eng", "x" };
        QTest::newRow("page text") << QStringList { "p.png", "r.json", "one", "4", "842", "eng" };
        QTest::newRow("page negative")
            << QStringList { "p.png", "r.json", "-1", "4", "842", "eng" };
        QTest::newRow("page fraction")
            << QStringList { "p.png", "r.json", "1.5", "4", "842", "eng" };
        // This is 2 to the power of 32, which would turn into page 0 if it were cut to 32 bits.
        QTest::newRow("page beyond int")
            << QStringList { "p.png", "r.json", "4294967296", "4", "842", "eng" };
        QTest::newRow("zoom zero") << QStringList { "p.png", "r.json", "0", "0", "842", "eng" };
        QTest::newRow("zoom negative")
            << QStringList { "p.png", "r.json", "0", "-4", "842", "eng" };
        // Qt reads "nan" and "inf" as numbers, so a successful conversion is not enough. A test
        // for zero or less would not catch NaN either, as comparisons with it are false.
        QTest::newRow("zoom nan") << QStringList { "p.png", "r.json", "0", "nan", "842", "eng" };
        QTest::newRow("zoom inf") << QStringList { "p.png", "r.json", "0", "inf", "842", "eng" };
        QTest::newRow("height text") << QStringList { "p.png", "r.json", "0", "4", "tall", "eng" };
        QTest::newRow("height zero") << QStringList { "p.png", "r.json", "0", "4", "0", "eng" };
    }

    void badCommandLines()
    {
        QFETCH(QStringList, tail);
        FakeEngine fake;
        const QStringList args = QStringList { "prog", "--qorl-ocr-page" } + tail;
        QCOMPARE(P::runWorkerJob(args, fake.engine(), fake.output()), int(P::ExitBadArguments));
        // Refused before the engine is touched: the languages stay empty, and the one error line
        // has some text besides its line feed.
        QVERIFY(fake.initLanguages.isEmpty());
        QVERIFY(fake.err.size() > 1);
        QCOMPARE(fake.err.count('\n'), 1);
    }

    void workerExitCodes_data()
    {
        QTest::addColumn<QString>("image"); // "" the test picture
        QTest::addColumn<bool>("initOk");
        QTest::addColumn<QString>("error");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<bool>("resultFolderExists");
        QTest::addColumn<int>("code");
        QTest::addColumn<QByteArray>("err"); // the error line, or how it starts
        // The codes follow the steps of the job: 3 for the picture, 4 for the languages, 5 for
        // recognition, 6 for writing the result. An exception gets 7.
        QTest::newRow("done") << "" << true << "" << false << true << 0 << QByteArray();
        QTest::newRow("missing image") << "missing.png" << true << "" << false << true << 3
                                       << QByteArray("cannot read the page image");
        QTest::newRow("not an image") << "notes.png" << true << "" << false << true << 3
                                      << QByteArray("cannot read the page image");
        QTest::newRow("languages") << "" << false << "" << false << true << 4
                                   << QByteArray("cannot start recognition for the languages "
                                                 "\"rus+eng\"\n");
        // The line break inside the message becomes a space, so the error is still a single line.
        QTest::newRow("recognition error")
            << "" << true << "Ошибка распознавания\nстрока 2" << false << true << 5
            << QByteArray("Ошибка распознавания строка 2\n");
        QTest::newRow("exception")
            << "" << true << "" << true << true << 7 << QByteArray("recognition failed: boom\n");
        QTest::newRow("result not writable")
            << "" << true << "" << false << false << 6 << QByteArray("cannot write the result");
    }

    void workerExitCodes()
    {
        QFETCH(QString, image);
        QFETCH(bool, initOk);
        QFETCH(QString, error);
        QFETCH(bool, throws);
        QFETCH(bool, resultFolderExists);
        QFETCH(int, code);
        QFETCH(QByteArray, err);
        QTemporaryDir work;
        // Has the name of a picture but holds plain text, so opening it works and decoding it does
        // not.
        QFile notes(work.filePath(QStringLiteral("notes.png")));
        QVERIFY(notes.open(QIODevice::WriteOnly));
        notes.write("plain words, no picture");
        notes.close();
        const QString imagePath = image.isEmpty() ? pagePng : work.filePath(image);
        // The folder "gone" is never made, so recognition succeeds and only writing the result can
        // fail.
        const QString resultPath = resultFolderExists
            ? work.filePath(QStringLiteral("result.json"))
            : work.filePath(QStringLiteral("gone/result.json"));
        FakeEngine fake;
        fake.initOk = initOk;
        fake.error = error;
        fake.throws = throws;
        const QStringList args { "prog", "--qorl-ocr-page", imagePath, resultPath, "5",
            "4.1666666666666667", "842", "rus+eng" };
        QCOMPARE(P::runWorkerJob(args, fake.engine(), fake.output()), code);
        QVERIFY2(fake.err.startsWith(err), fake.err.constData());
        // A good run writes nothing to the error channel, a failed one exactly one complete line.
        QCOMPARE(fake.err.count('\n'), code == 0 ? 0 : 1);
        QVERIFY(fake.err.isEmpty() || fake.err.endsWith('\n'));
        // The result file appears with code 0 alone, so a failed job leaves nothing that could be
        // taken for an answer.
        QCOMPARE(QFile::exists(resultPath), code == 0);
        // Codes from 4 up, and 0, lie behind the start of the engine, so the languages must have
        // reached it as given. For code 3 the test leaves this open.
        if (code == 0 || code >= 4)
            QCOMPARE(fake.initLanguages, QStringLiteral("rus+eng"));
        if (code != 0)
            return;
        QCOMPARE(fake.out,
            QByteArray("{\"percent\":10,\"stage\":\"Распознавание\"}\n"
                       "{\"percent\":100,\"stage\":\"Готово\"}\n"));
        std::vector<TextBlock> blocks;
        // Page 5 was given on the command line, and decoding would refuse the file if another
        // number had been written.
        QVERIFY(P::decode(
            QJsonDocument::fromJson(testsupport::readAll(resultPath)).object(), 5, blocks));
        QCOMPARE(blocks.size(), size_t(1));
        QCOMPARE(blocks[0].lines[0].words[1].text, QStringLiteral("мир"));
        // Nothing is left beside the result.
        QCOMPARE(QDir(work.path()).entryList(QDir::Files).size(), 2);
    }

    void oversizedResultIsNotWritten()
    {
        QTemporaryDir work;
        FakeEngine fake;
        // The text alone is as long as the limit, so the JSON around it takes the result over.
        fake.blocks.front().text = QString(int(P::kResultFileLimit), QLatin1Char('x'));
        const QString resultPath = work.filePath(QStringLiteral("result.json"));
        const QStringList args { "prog", "--qorl-ocr-page", pagePng, resultPath, "0", "4", "842",
            "eng" };
        QCOMPARE(P::runWorkerJob(args, fake.engine(), fake.output()), int(P::ExitResultWrite));
        // Neither a result nor a half-written file may remain. The page picture lies in another
        // folder, so this one has to be empty.
        QVERIFY(QDir(work.path()).isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestOcrProtocol)
#include "tst_ocrprotocol.moc"
