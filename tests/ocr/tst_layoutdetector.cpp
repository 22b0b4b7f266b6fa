// The layout model: decoding, suppression and class tables on hand-made
// output, then real runs of small committed models through ONNX Runtime.

#include "ocr/layoutdetector.h"
#include "tests/support/testsupport.h"

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtConcurrent/QtConcurrent>
#include <QtTest>

#include <climits>
#include <cmath>

// Lets a std::vector<float> be a column of a test table: the decoder tests pass whole raw output
// rows through addColumn and QFETCH, which store values by meta type.
Q_DECLARE_METATYPE(std::vector<float>)

namespace {

// A comparison with NaN is false, so a plain "score < threshold" test would let it through, and
// infinity passes a threshold honestly. The tables put both into scores, boxes and classes to show
// that each needs its own check.
const float kNaN = std::nanf("");
const float kInf = INFINITY;

// The path starts from the environment variable QORL_SOURCE_DIR; with it unset the result begins
// at /tests.
QString model(const QString &name)
{
    return qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/data/layout/") + name;
}

// A blank page is enough, as the expected blocks come from rows the small models hold. Its size
// matches no model input, so detect() has to scale it. The fill is needed because a new QImage has
// undefined pixels.
QImage page()
{
    QImage image(300, 400, QImage::Format_RGB32);
    image.fill(Qt::white);
    return image;
}

// Compares page fractions with an absolute tolerance, because values such as 0.1f and 0.1 differ
// once widened to double. On a 200-pixel input 1e-5 is 0.002 pixel. A NaN on either side makes the
// result false.
bool near(const QRectF &a, const QRectF &b)
{
    const double e = 1e-5;
    return std::abs(a.x() - b.x()) < e && std::abs(a.y() - b.y()) < e
        && std::abs(a.width() - b.width()) < e && std::abs(a.height() - b.height()) < e;
}

// Turns a block list into one comparable line that fixes order, class, box and score together.
// Numbers are printed with six significant digits, so 0.9f shows as 0.9 and float noise mostly
// disappears. An empty list gives an empty array, which is how the tables say "nothing found".
QByteArray describe(const std::vector<LayoutBlock> &blocks)
{
    QStringList out;
    for (const LayoutBlock &b : blocks)
        out << QStringLiteral("%1 (%2,%3 %4x%5) %6")
                   .arg(LayoutDetector::className(b.layoutClass))
                   .arg(b.rect.x())
                   .arg(b.rect.y())
                   .arg(b.rect.width())
                   .arg(b.rect.height())
                   .arg(b.score);
    return out.join(QStringLiteral("; ")).toUtf8();
}

} // namespace

// Qt Test runs these slots in declaration order and feeds each test from the slot of the same name
// ending in _data. The first slot has to stay first: any earlier load would have fetched the
// runtime's table already, leaving nothing to race for. The tests share no members; they call the
// detector's static functions on arrays or build a detector of their own.
class TestLayoutDetector : public QObject
{
    Q_OBJECT

private slots:
    // First: the runtime's function table is fetched here, by several threads at once.
    void firstUseFromManyThreads();

    void classNames_data();
    void classNames();
    void preprocessPlanesAndScaling();
    void preprocessRefusesUnusablePictures();
    void decodePostNms_data();
    void decodePostNms();
    void decodeYoloLayouts();
    void decodeYoloEdges_data();
    void decodeYoloEdges();
    void iouAndNms();

    void postNmsModel();
    void rawModels_data();
    void rawModels();
    void unusableModels_data();
    void unusableModels();
    void emptyPicture();
    void probe();
};

void TestLayoutDetector::firstUseFromManyThreads()
{
    // A pool of its own with four threads lets the runs overlap even where the global pool would
    // be smaller. It is declared before the futures and its destructor waits, so no run outlives
    // the test if a comparison fails early.
    QThreadPool pool;
    pool.setMaxThreadCount(4);
    QList<QFuture<QByteArray>> runs;
    for (int i = 0; i < 4; ++i) {
        // Each run has its own detector, so only the runtime behind them is shared. The outcome
        // travels back as text because QVERIFY and QCOMPARE work by returning from the test
        // function, which a worker cannot do.
        runs << QtConcurrent::run(&pool, [] {
            LayoutDetector detector;
            if (!detector.load(model(QStringLiteral("postnms.onnx"))))
                return QByteArray("load failed");
            return describe(detector.detect(page(), 0.5f, 0.5f));
        });
    }
    // result() blocks until that run has finished, so the comparisons happen on the test's own
    // thread.
    for (QFuture<QByteArray> &run : runs)
        QCOMPARE(run.result(), QByteArray("text (0.1,0.1 0.5x0.5) 0.9"));
}

void TestLayoutDetector::classNames_data()
{
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("name");
    // The position in this array is the numeric value of LayoutClass, so inserting or reordering a
    // class means changing this list and the number tables of the model tests too. Value 10 is the
    // real "unknown"; -1 and 42 lie outside the list and must give the same name.
    const char *names[] = { "text", "title", "list", "table", "figure", "caption", "footnote",
        "formula", "header", "footer", "unknown" };
    for (int v = 0; v <= 10; ++v)
        QTest::addRow("%d", v) << v << QString::fromLatin1(names[v]);
    QTest::newRow("-1") << -1 << "unknown";
    QTest::newRow("42") << 42 << "unknown";
}

void TestLayoutDetector::classNames()
{
    QFETCH(int, value);
    QFETCH(QString, name);
    QCOMPARE(LayoutDetector::className(LayoutClass(value)), name);
}

void TestLayoutDetector::preprocessPlanesAndScaling()
{
    // At its own size the picture comes out unscaled: red plane, green plane,
    // blue plane, each row by row.
    QImage picture(3, 2, QImage::Format_RGB32);
    // Six different colours make a swapped plane, row or column visible. Index 4, for example,
    // lands at x = 1, y = 1.
    const QRgb colours[6] = { qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(51, 102, 153),
        qRgb(0, 0, 0), qRgb(255, 255, 255) };
    for (int i = 0; i < 6; ++i)
        picture.setPixel(i % 3, i / 3, colours[i]);
    const std::vector<float> planes = LayoutDetector::preprocess(picture, 3, 2);
    QCOMPARE(planes.size(), size_t(18));
    for (int i = 0; i < 6; ++i) {
        // Each plane has 3 × 2 = 6 values, hence the offsets 0, 6 and 12. Colour 3 (51, 102, 153)
        // must give 0.2 at index 3, 0.4 at 9 and 0.6 at 15.
        QCOMPARE(planes[size_t(i)], qRed(colours[i]) / 255.f);
        QCOMPARE(planes[size_t(6 + i)], qGreen(colours[i]) / 255.f);
        QCOMPARE(planes[size_t(12 + i)], qBlue(colours[i]) / 255.f);
    }

    // Stretched to another size and aspect, an even colour stays even.
    QImage even(50, 10, QImage::Format_RGB32);
    even.fill(qRgb(51, 102, 204));
    const std::vector<float> stretched = LayoutDetector::preprocess(even, 7, 13);
    QCOMPARE(stretched.size(), size_t(3 * 7 * 13));
    QCOMPARE(stretched.front(), 0.2f);
    // One plane is 7 × 13 = 91 values, so index 91 + 45 lies in the middle of the green plane: 102
    // / 255 = 0.4. The first value is red, 51 / 255, and the last blue, 204 / 255.
    QCOMPARE(stretched[7 * 13 + 45], 0.4f);
    QCOMPARE(stretched.back(), 0.8f);
}

// An empty vector is the sign of refusal. Each call spoils one argument only: a null picture, a
// zero width, a negative height, and a width one past the limit.
void TestLayoutDetector::preprocessRefusesUnusablePictures()
{
    QVERIFY(LayoutDetector::preprocess(QImage(), 10, 10).empty());
    QVERIFY(LayoutDetector::preprocess(page(), 0, 10).empty());
    QVERIFY(LayoutDetector::preprocess(page(), 10, -1).empty());
    QVERIFY(LayoutDetector::preprocess(page(), LayoutDetector::kMaxInputSide + 1, 10).empty());
}

void TestLayoutDetector::decodePostNms_data()
{
    QTest::addColumn<std::vector<float>>("row");
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("modelClass");
    // Rows of x1, y1, x2, y2 in pixels of a 200 × 100 input, score, class;
    // the threshold is 0.5.
    auto row = [](float x1, float y1, float x2, float y2, float score, float cls) {
        return std::vector<float> { x1, y1, x2, y2, score, cls };
    };
    // Pixels become fractions of the input size: x = 20 / 200, y = 10 / 100, width = (120 - 20) /
    // 200 and height = (60 - 10) / 100.
    QTest::newRow("plain") << row(20, 10, 120, 60, 0.9f, 3) << true << QRectF(0.1, 0.1, 0.5, 0.5)
                           << 3;
    // The corner is clamped before the width is taken: 260 becomes 200, so the width is (200 -
    // 100) / 200 = 0.5.
    QTest::newRow("x2 beyond the width")
        << row(100, 10, 260, 60, 0.9f, 1) << true << QRectF(0.5, 0.1, 0.5, 0.5) << 1;
    QTest::newRow("x1 and y1 before the edge")
        << row(-50, -5, 100, 50, 0.9f, 1) << true << QRectF(0, 0, 0.5, 0.5) << 1;
    // Clamping moves x1 from -20 to 0 while x2 is already 0, so no width is left and the row is
    // dropped. The next three rows lose their area in other ways: wholly above the page, reversed,
    // and flat.
    QTest::newRow("x2 at zero") << row(-20, 10, 0, 60, 0.9f, 1) << false << QRectF() << 0;
    QTest::newRow("y2 negative") << row(20, -30, 120, -1, 0.9f, 1) << false << QRectF() << 0;
    QTest::newRow("x2 left of x1") << row(120, 10, 100, 60, 0.9f, 1) << false << QRectF() << 0;
    QTest::newRow("empty height") << row(20, 60, 120, 60, 0.9f, 1) << false << QRectF() << 0;
    // The threshold is inclusive: 0.5 stays and 0.49 goes.
    QTest::newRow("score equal to threshold")
        << row(20, 10, 120, 60, 0.5f, 2) << true << QRectF(0.1, 0.1, 0.5, 0.5) << 2;
    QTest::newRow("score below threshold")
        << row(20, 10, 120, 60, 0.49f, 2) << false << QRectF() << 0;
    // The class is cut, not rounded: 4.9 gives 4.
    QTest::newRow("class truncated")
        << row(20, 10, 120, 60, 0.9f, 4.9f) << true << QRectF(0.1, 0.1, 0.5, 0.5) << 4;
    // Converting a float outside int's range is undefined in C++, so 3e9 has to be limited to
    // INT_MAX first, and -3e9 to INT_MIN. The block itself is kept.
    QTest::newRow("class beyond int")
        << row(20, 10, 120, 60, 0.9f, 3e9f) << true << QRectF(0.1, 0.1, 0.5, 0.5) << INT_MAX;
    QTest::newRow("class below int")
        << row(20, 10, 120, 60, 0.9f, -3e9f) << true << QRectF(0.1, 0.1, 0.5, 0.5) << INT_MIN;
    // One value that is not finite discards the whole row. The infinite y2 shows that this comes
    // before clamping, which would otherwise turn it into a valid bottom edge at 100.
    QTest::newRow("NaN score") << row(20, 10, 120, 60, kNaN, 1) << false << QRectF() << 0;
    QTest::newRow("infinite score") << row(20, 10, 120, 60, kInf, 1) << false << QRectF() << 0;
    QTest::newRow("NaN box") << row(kNaN, 10, 120, 60, 0.9f, 1) << false << QRectF() << 0;
    QTest::newRow("infinite box") << row(20, 10, 120, kInf, 0.9f, 1) << false << QRectF() << 0;
    QTest::newRow("NaN class") << row(20, 10, 120, 60, 0.9f, kNaN) << false << QRectF() << 0;
    QTest::newRow("infinite class") << row(20, 10, 120, 60, 0.9f, -kInf) << false << QRectF() << 0;
}

void TestLayoutDetector::decodePostNms()
{
    QFETCH(std::vector<float>, row);
    QFETCH(bool, kept);
    QFETCH(QRectF, rect);
    QFETCH(int, modelClass);
    // One row, an input of 200 × 100 and a threshold of 0.5, the figures the table's boxes are
    // worked out from.
    const std::vector<LayoutBlock> blocks
        = LayoutDetector::decodePostNMS(row.data(), 1, 200, 100, 0.5f);
    QCOMPARE(blocks.size(), size_t(kept ? 1 : 0));
    // For dropped rows the table's rectangle and class are only fillers. Leaving here also means
    // that the zero-width check at the end runs just for rows that are otherwise kept, so its
    // empty result can come only from the missing size.
    if (!kept)
        return;
    QVERIFY2(near(blocks[0].rect, rect), describe(blocks));
    // The model's own class number comes out merely cast to LayoutClass, even INT_MAX; the
    // mapClass() table is not applied at this stage.
    QCOMPARE(int(blocks[0].layoutClass), modelClass);
    QCOMPARE(blocks[0].score, row[4]);
    // No input size, no rows.
    QVERIFY(LayoutDetector::decodePostNMS(row.data(), 1, 0, 100, 0.5f).empty());
}

void TestLayoutDetector::decodeYoloLayouts()
{
    // Three candidates with three classes, as rows of cx, cy, w, h, scores.
    const float rows[3][7] = {
        { 0.5f, 0.5f, 0.2f, 0.4f, 0.1f, 0.8f, 0.3f },
        { 0.1f, 0.1f, 0.4f, 0.4f, 0.6f, 0.6f, 0.2f }, // tie: the lower class
        { 0.9f, 0.5f, 0.4f, 0.2f, 0.2f, 0.1f, 0.3f }, // best below threshold
    };
    // The same candidates are stored twice, once candidate by candidate and once value by value
    // (all cx, then all cy and so on), so both layouts must decode alike.
    std::vector<float> rowMajor, channelMajor;
    for (const auto &r : rows)
        rowMajor.insert(rowMajor.end(), r, r + 7);
    for (int k = 0; k < 7; ++k) {
        for (const auto &r : rows)
            channelMajor.push_back(r[k]);
    }
    // The first box starts at 0.5 - 0.2 / 2 = 0.4 and 0.5 - 0.4 / 2 = 0.3. The second runs from
    // -0.1 to 0.3 both ways and is clipped to 0.3 × 0.3. The third has a best score of 0.3 and is
    // dropped.
    const QByteArray expected = "title (0.4,0.3 0.2x0.4) 0.8; text (0,0 0.3x0.3) 0.6";
    QCOMPARE(describe(LayoutDetector::decodeYolo(rowMajor.data(), 3, 7, 3, 0.5f)), expected);
    // Only the two dimensions are swapped against the call above. With three classes a candidate
    // has 4 + 3 = 7 values, so the dimension equal to 7 tells which layout the data has.
    QCOMPARE(describe(LayoutDetector::decodeYolo(channelMajor.data(), 7, 3, 3, 0.5f)), expected);
}

void TestLayoutDetector::decodeYoloEdges_data()
{
    QTest::addColumn<std::vector<float>>("data");
    QTest::addColumn<qint64>("d1");
    QTest::addColumn<qint64>("d2");
    QTest::addColumn<int>("classes");
    QTest::addColumn<float>("threshold");
    QTest::addColumn<QByteArray>("expected");
    // The best of the scores 0 and -1 is 0, for class 0. An inclusive threshold of 0 keeps that
    // candidate, and 0.01 drops it.
    const std::vector<float> quiet { 0.5f, 0.5f, 0.2f, 0.2f, 0.f, -1.f };
    QTest::newRow("no positive score, threshold 0")
        << quiet << qint64(1) << qint64(6) << 2 << 0.f << QByteArray("text (0.4,0.4 0.2x0.2) 0");
    QTest::newRow("no positive score, threshold above 0")
        << quiet << qint64(1) << qint64(6) << 2 << 0.01f << QByteArray();
    // With no score column at all the candidate still counts as class 0 with score 0.
    QTest::newRow("no classes, threshold 0")
        << std::vector<float> { 0.5f, 0.5f, 0.2f, 0.2f } << qint64(1) << qint64(4) << 0 << 0.f
        << QByteArray("text (0.4,0.4 0.2x0.2) 0");
    // The box spans 0.9 ± 0.2, that is 0.7 to 1.1; cut at 1 it is 0.3 wide. The next one spans
    // -0.5 to -0.1 and has nothing left on the page.
    QTest::newRow("box past the right edge")
        << std::vector<float> { 0.9f, 0.5f, 0.4f, 0.2f, 0.7f } << qint64(1) << qint64(5) << 1
        << 0.5f << QByteArray("text (0.7,0.4 0.3x0.2) 0.7");
    QTest::newRow("box left of the page") << std::vector<float> { -0.3f, 0.5f, 0.4f, 0.2f, 0.7f }
                                          << qint64(1) << qint64(5) << 1 << 0.5f << QByteArray();
    // The second class would pass with 0.9, yet the bad first score rejects the whole candidate.
    QTest::newRow("NaN class score") << std::vector<float> { 0.5f, 0.5f, 0.2f, 0.2f, kNaN, 0.9f }
                                     << qint64(1) << qint64(6) << 2 << 0.5f << QByteArray();
    QTest::newRow("infinite class score")
        << std::vector<float> { 0.5f, 0.5f, 0.2f, 0.2f, kInf, 0.f } << qint64(1) << qint64(6) << 2
        << 0.5f << QByteArray();
    QTest::newRow("infinite box") << std::vector<float> { 0.5f, 0.5f, kInf, 0.2f, 0.9f, 0.f }
                                  << qint64(1) << qint64(6) << 2 << 0.5f << QByteArray();
    // Rows shorter than a box: nothing is read past the data.
    QTest::newRow("channel-major rows of two")
        << std::vector<float>(2 * 5, 0.5f) << qint64(2) << qint64(5) << -2 << 0.f << QByteArray();
    // The class count of -1 makes 4 - 1 = 3 agree with the second dimension, as -2 makes 4 - 2 = 2
    // agree with the first in the row above. The shape looks consistent although a box needs four
    // values; the fourth value of the last row would be index 15 of 15 floats.
    QTest::newRow("row-major rows of three")
        << std::vector<float>(5 * 3, 0.5f) << qint64(5) << qint64(3) << -1 << 0.f << QByteArray();
}

void TestLayoutDetector::decodeYoloEdges()
{
    QFETCH(std::vector<float>, data);
    QFETCH(qint64, d1);
    QFETCH(qint64, d2);
    QFETCH(int, classes);
    QFETCH(float, threshold);
    QFETCH(QByteArray, expected);
    QCOMPARE(
        describe(LayoutDetector::decodeYolo(data.data(), d1, d2, classes, threshold)), expected);
}

void TestLayoutDetector::iouAndNms()
{
    // The smaller box lies inside the larger one: intersection 0.25 over union 0.5 gives exactly
    // 0.5, which the threshold checks below rely on.
    const QRectF whole(0, 0, 1, 0.5);
    const QRectF half(0, 0, 1, 0.25);
    QCOMPARE(LayoutDetector::iou(whole, half), 0.5f);
    QCOMPARE(LayoutDetector::iou(whole, whole), 1.f);
    QCOMPARE(LayoutDetector::iou(whole, QRectF(0, 0.5, 1, 0.5)), 0.f); // touching
    QCOMPARE(LayoutDetector::iou(whole, QRectF(0.2, 0.8, 0.1, 0.1)), 0.f);
    // Two boxes without area have a union of 0, so the result must be 0 and not the NaN of 0 / 0.
    QCOMPARE(LayoutDetector::iou(QRectF(0.1, 0.1, 0, 0), QRectF(0.1, 0.1, 0, 0)), 0.f);

    auto block = [](const QRectF &r, LayoutClass c, float s) { return LayoutBlock { r, c, s }; };
    const QRectF apart(0.5, 0.7, 0.2, 0.2);
    // IoU exactly at the threshold keeps both; the result is sorted by score.
    std::vector<LayoutBlock> blocks { block(half, LayoutClass::Table, 0.6f),
        block(apart, LayoutClass::Text, 0.7f), block(whole, LayoutClass::Text, 0.9f) };
    // The list is changed in place: the blocks go in as 0.6, 0.7, 0.9 and come out strongest
    // first. The next call works on this sorted result.
    LayoutDetector::nms(blocks, 0.5f);
    QCOMPARE(describe(blocks),
        QByteArray("text (0,0 1x0.5) 0.9; text (0.5,0.7 0.2x0.2) 0.7; table (0,0 1x0.25) 0.6"));
    // Above it the weaker one goes, whatever its class.
    LayoutDetector::nms(blocks, 0.49f);
    QCOMPARE(describe(blocks), QByteArray("text (0,0 1x0.5) 0.9; text (0.5,0.7 0.2x0.2) 0.7"));
    // A suppressed block suppresses nothing itself.
    blocks = { block(QRectF(0, 0, 0.4, 0.1), LayoutClass::Text, 0.9f),
        block(QRectF(0.1, 0, 0.4, 0.1), LayoutClass::Text, 0.8f),
        block(QRectF(0.2, 0, 0.4, 0.1), LayoutClass::Title, 0.7f) };
    // Neighbours overlap by 0.3 of a union of 0.5, an IoU of 0.6, so the first block removes the
    // second. The first and third share only 0.2 of 0.6, about 0.33. The third would go only if
    // the removed second block still counted.
    LayoutDetector::nms(blocks, 0.5f);
    QCOMPARE(describe(blocks), QByteArray("text (0,0 0.4x0.1) 0.9; title (0.2,0 0.4x0.1) 0.7"));
}

void TestLayoutDetector::postNmsModel()
{
    LayoutDetector detector;
    QVERIFY(detector.load(model(QStringLiteral("postnms.onnx"))));
    QVERIFY(detector.isLoaded());
    QCOMPARE(detector.inputWidth(), 608);
    QCOMPARE(detector.inputHeight(), 800);
    QVERIFY(detector.postNms());
    QCOMPARE(detector.classCount(), 10);
    // Indexed by the model's class, with LayoutClass numbers as values: model class 0 is a title
    // (1), class 1 is text (0). Class 2 and those past the ten known ones give 10, unknown, and so
    // does -1 below.
    const int postNmsTable[] = { 1, 0, 10, 4, 5, 3, 5, 6, 7, 5, 10, 10 };
    for (int c = 0; c < 12; ++c)
        QCOMPARE(detector.mapClass(c), postNmsTable[c]);
    QCOMPARE(detector.mapClass(-1), 10);

    // Model rows: the known text block, an overlapping weaker one, one below
    // the threshold and three with a NaN or infinite value.
    const std::vector<LayoutBlock> blocks = detector.detect(page(), 0.5f, 0.5f);
    QCOMPARE(blocks.size(), size_t(1));
    QCOMPARE(blocks[0].layoutClass, LayoutClass::Text);
    QVERIFY2(near(blocks[0].rect, QRectF(0.1, 0.1, 0.5, 0.5)), describe(blocks));
    QCOMPARE(blocks[0].score, 0.9f);
    // A lower threshold lets the weaker rows in; the overlap still goes.
    QCOMPARE(describe(detector.detect(page(), 0.2f, 0.5f)),
        QByteArray("text (0.1,0.1 0.5x0.5) 0.9; table (0.7,0.7 0.2x0.2) 0.3"));
}

void TestLayoutDetector::rawModels_data()
{
    QTest::addColumn<QString>("file");
    // Both inputs are square. The model with a dynamic size reports 1024, the same side a detector
    // has before any load.
    QTest::addColumn<int>("side");
    QTest::addColumn<int>("classes");
    QTest::addColumn<QList<int>>("table");
    QTest::addColumn<QByteArray>("expected");
    // Both hold the same candidates: class 2 at 0.9, a near copy of it at
    // 0.7, class 0 at 0.8, class 1 at 0.4, class 3 at 0.6 and a NaN one.
    QTest::newRow("channel-major, dynamic size, 10 classes")
        << "raw.onnx" << 1024 << 10 << QList<int> { 5, 6, 7, 2, 9, 8, 4, 1, 3, 0, 1, 10 }
        << QByteArray("formula (0.2,0.2 0.2x0.2) 0.9; caption (0.6,0.5 0.2x0.4) 0.8; "
                      "list (0.05,0.85 0.1x0.1) 0.6");
    // The same candidates get other names because this class count selects another table: class 2
    // is a list here and a formula above. In both rows class 1 falls below the threshold, and the
    // near copy at 0.7 is suppressed by the block at 0.9.
    QTest::newRow("row-major, 5 classes")
        << "rowmajor.onnx" << 640 << 5 << QList<int> { 0, 1, 2, 3, 4, 10, 10, 10, 10, 10, 10, 10 }
        << QByteArray("list (0.2,0.2 0.2x0.2) 0.9; text (0.6,0.5 0.2x0.4) 0.8; "
                      "table (0.05,0.85 0.1x0.1) 0.6");
}

void TestLayoutDetector::rawModels()
{
    QFETCH(QString, file);
    QFETCH(int, side);
    QFETCH(int, classes);
    QFETCH(QList<int>, table);
    QFETCH(QByteArray, expected);
    LayoutDetector detector;
    QVERIFY(detector.load(model(file)));
    QCOMPARE(detector.inputWidth(), side);
    QCOMPARE(detector.inputHeight(), side);
    QVERIFY(!detector.postNms());
    QCOMPARE(detector.classCount(), classes);
    for (int c = 0; c < table.size(); ++c)
        QCOMPARE(detector.mapClass(c), table[c]);

    std::vector<LayoutBlock> blocks = detector.detect(page(), 0.5f, 0.5f);
    // Rounded, as the model holds the boxes as float32.
    for (LayoutBlock &b : blocks) {
        // Six printed digits are not enough here: for a value such as 0.05 the last of them is
        // 1e-7, where float32 rounding can show. Four decimals remove that and still tell the
        // expected boxes apart.
        auto round = [](double v) { return std::round(v * 1e4) / 1e4; };
        b.rect = QRectF(
            round(b.rect.x()), round(b.rect.y()), round(b.rect.width()), round(b.rect.height()));
        b.score = float(round(b.score));
    }
    QCOMPARE(describe(blocks), expected);
}

void TestLayoutDetector::unusableModels_data()
{
    QTest::addColumn<QString>("file");
    // Whether load() accepts the file. The warning then comes from detect() for models that load
    // and from load() itself for the others.
    QTest::addColumn<bool>("loads");
    QTest::addColumn<QString>("warning");
    QTest::newRow("int64 output") << "postnms_int64.onnx" << true
                                  << "^ORT Run: output element type 7";
    QTest::newRow("fewer values than the shape")
        << "postnms_empty.onnx" << true << "^ORT Run: output holds 0 values";
    QTest::newRow("not an image model") << "identity.onnx" << true << "^ORT Run: .*rank";
    QTest::newRow("input beyond 4096")
        << "huge.onnx" << false << "^LayoutDetector: model input 4097x800 exceeds 4096";
    // Not a file among the fixtures: the test recognises this name and writes the first half of
    // postnms.onnx under a temporary path.
    QTest::newRow("truncated file") << "truncated" << false << "^ORT: .*";
    QTest::newRow("missing file") << "missing.onnx" << false << "^ORT: .*(exist|No such file)";
}

void TestLayoutDetector::unusableModels()
{
    QFETCH(QString, file);
    QFETCH(bool, loads);
    QFETCH(QString, warning);
    QString path = model(file);
    QTemporaryDir dir;
    if (file == QLatin1String("truncated")) {
        const QByteArray whole = testsupport::readAll(model(QStringLiteral("postnms.onnx")));
        QVERIFY(!whole.isEmpty());
        path = dir.filePath(QStringLiteral("truncated.onnx"));
        // The file object ends with this block, which flushes and closes it before load() reads
        // the path.
        QFile out(path);
        QVERIFY(out.open(QIODevice::WriteOnly));
        out.write(whole.left(whole.size() / 2));
    }
    // Together these two lines demand exactly one warning. Any other warning fails the test, the
    // expected one is excused a single time, and the test also fails if it never comes. They must
    // stand before load(), which may already warn.
    QTest::failOnWarning(QRegularExpression(QStringLiteral(".")));
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(warning));
    LayoutDetector detector;
    const bool loaded = detector.load(path);
    QCOMPARE(loaded, loads);
    QCOMPARE(detector.isLoaded(), loads);
    if (loaded) {
        // A score threshold of 0 would let even the weakest candidate through, so an empty result
        // means the output was not decoded at all.
        QVERIFY(detector.detect(page(), 0.f, 0.5f).empty());
    } else {
        // A failed load leaves the detector as it was made.
        QCOMPARE(detector.inputWidth(), 1024);
        QCOMPARE(detector.inputHeight(), 1024);
        QVERIFY(!detector.postNms());
        // Detecting with nothing loaded has to be silent as well: the one excused warning was used
        // up by load().
        QVERIFY(detector.detect(page(), 0.f, 0.5f).empty());
    }
}

void TestLayoutDetector::emptyPicture()
{
    LayoutDetector detector;
    QVERIFY(detector.detect(page(), 0.f, 0.5f).empty()); // nothing loaded
    QVERIFY(detector.load(model(QStringLiteral("postnms.onnx"))));
    // Set up before the call, since the warning is raised inside detect(); the test fails if it
    // does not appear.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("no page picture")));
    QVERIFY(detector.detect(QImage(), 0.5f, 0.5f).empty());
}

void TestLayoutDetector::probe()
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("page.png"));
    // The probe is a separate program and takes its picture from a file, so the page is saved
    // first.
    QVERIFY(page().save(picture));
    const QStringList args { QStringLiteral("layout"), model(QStringLiteral("postnms.onnx")),
        picture };

    // Starts at -1 so that an exit code that was never filled in cannot pass for success.
    int code = -1;
    const QJsonObject found = testsupport::devtool(args, &code);
    QCOMPARE(code, 0);
    QCOMPARE(found.value("inputWidth").toInt(), 608);
    QCOMPARE(found.value("postNms").toBool(), true);
    const QJsonArray blocks = found.value("blocks").toArray();
    QCOMPARE(blocks.size(), 1);
    QCOMPARE(blocks[0].toObject().value("class").toString(), QStringLiteral("text"));

    // A copy of the probe in a folder without the runtime library: the model
    // is refused with a warning, and the program ends normally.
    const QString lonely = dir.filePath(QStringLiteral("qorl-devtool"));
    // QFile::copy also copies the permissions, so the copy can be run.
    QVERIFY(
        QFile::copy(QDir(testsupport::binDir()).filePath(QStringLiteral("qorl-devtool")), lonely));
    const testsupport::ToolResult r = testsupport::run(lonely, args);
    QCOMPARE(r.exitCode, 1);
    QVERIFY2(r.err.contains("LayoutDetector: ONNX Runtime unavailable"), r.err.constData());
    const QJsonObject refused = QJsonDocument::fromJson(r.out.trimmed()).object();
    // The default of true makes a missing or non-boolean "ok" fail the test; only an explicit
    // false passes.
    QCOMPARE(refused.value("ok").toBool(true), false);
}

// Generates main() for the class. The moc output is included after it because a Q_OBJECT class
// declared in a .cpp file needs its meta-object code in the same file.
QTEST_MAIN(TestLayoutDetector)
#include "tst_layoutdetector.moc"
