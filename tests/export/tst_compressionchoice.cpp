// The compressed-copy window's decisions: stages, the limit in bytes and its
// default, the offered resolutions and the pick among forecast variants.

#include "export/compressionchoice.h"
#include "export/compressionworkers.h"

#include <QJsonArray>
#include <QtTest>

using namespace compression;

namespace {

PdfDocument::CompressionOptions options(int dpi, int quality, bool mono = false, bool raster = true)
{
    PdfDocument::CompressionOptions o;
    o.imageDpi = dpi;
    o.jpegQuality = quality;
    o.monochrome = mono;
    o.rasterizePages = raster;
    return o;
}

// The size is in whole MiB: variant(2) has 2097152 bytes and the label "2".
CachedEstimate variant(qint64 mb)
{
    CachedEstimate e;
    e.label = QString::number(mb);
    e.bytes = mb * 1048576;
    return e;
}

}  // namespace

// Calls the free functions of the compression namespace directly, without a window, so a main
// without a GUI is enough.
class TestCompressionChoice : public QObject
{
    Q_OBJECT
private slots:
    void stages_data()
    {
        QTest::addColumn<int>("dpi");
        QTest::addColumn<int>("quality");
        QTest::addColumn<bool>("mono");
        QTest::addColumn<bool>("raster");
        QTest::addColumn<int>("stage");
        // 120 dpi at 42 and 96 dpi at 60 both give 3, so a set that is no stage's own still gets a
        // stage. Kept pages give 0 even with low numbers, monochrome gives 5 even at 150 dpi, and
        // at 200 dpi the quality alone moves the stage from 1 (at 80) to 4 (at 30).
        QTest::newRow("a stage's own set") << 120 << 42 << false << true << 3;
        QTest::newRow("96 dpi, quality 60") << 96 << 60 << false << true << 3;
        QTest::newRow("200 dpi, quality 80") << 200 << 80 << false << true << 1;
        QTest::newRow("300 dpi, quality 90") << 300 << 90 << false << true << 0;
        QTest::newRow("pages kept") << 72 << 10 << true << false << 0;
        QTest::newRow("monochrome") << 150 << 55 << true << true << 5;
        QTest::newRow("low quality") << 200 << 30 << false << true << 4;
    }
    void stages()
    {
        QFETCH(int, dpi);
        QFETCH(int, quality);
        QFETCH(bool, mono);
        QFETCH(bool, raster);
        QFETCH(int, stage);
        QCOMPARE(stageForOptions(options(dpi, quality, mono, raster)), stage);
        // Indexes outside the range give the nearest end: -3 the 300 dpi of the first stage, 9 the
        // monochrome last one.
        QCOMPARE(stageOptions(-3).imageDpi, 300);
        QVERIFY(stageOptions(9).monochrome);
    }

    // Every resolution the search may choose can be shown and saved as it is.
    void resolutionsCoverEveryPreset()
    {
        const QList<int> offered = detailResolutions();
        for (const Preset &p : presetLadder())
            QVERIFY2(offered.contains(p.options.imageDpi), qPrintable(p.label));
        for (int i = 0; i < kStageCount; ++i)
            QVERIFY(offered.contains(stageOptions(i).imageDpi));
    }

    void limits_data()
    {
        QTest::addColumn<double>("mb");
        QTest::addColumn<qint64>("bytes");
        QTest::newRow("4.0") << 4.0 << qint64(4194304);
        QTest::newRow("0.1 rounded") << 0.1 << qint64(104858);  // 104857.6
        QTest::newRow("never 0") << 0.0 << qint64(1);
    }
    void limits()
    {
        QFETCH(double, mb);
        QFETCH(qint64, bytes);
        QCOMPARE(targetBytes(mb), bytes);
    }

    void defaultLimit_data()
    {
        QTest::addColumn<qint64>("source");
        QTest::addColumn<double>("mb");
        // 600 KiB, about 0.59 MiB, gets a limit of 1 and 3.2 MiB gets 4, while 25 MiB gets 10,
        // well below its size. A size of 0 means unknown and also gets 10.
        QTest::newRow("3.2 MiB") << qint64(3.2 * 1048576) << 4.0;
        QTest::newRow("600 KiB") << qint64(600 * 1024) << 1.0;
        QTest::newRow("25 MiB") << qint64(25 * 1048576) << 10.0;
        QTest::newRow("unknown") << qint64(0) << 10.0;
    }
    void defaultLimit()
    {
        QFETCH(qint64, source);
        QFETCH(double, mb);
        QCOMPARE(defaultTargetMb(source), mb);
    }

    void picks()
    {
        const QList<CachedEstimate> list = {variant(5), variant(3), variant(2), variant(1)};
        // 2.5 MiB is 2621440 bytes: 5 and 3 are too big, 2 is the largest that fits, so index 2
        // wins over the smaller 1.
        Pick p = pickEstimate(list, targetBytes(2.5));
        QCOMPARE(p.index, 2);
        QVERIFY(p.matched);
        // Nothing fits 0.5 MiB, so the smallest variant is picked and `matched` is false.
        p = pickEstimate(list, targetBytes(0.5));
        QCOMPARE(p.index, 3);
        QVERIFY(!p.matched);
        // Nothing fits here either, and two variants share the smallest size: the earlier one,
        // index 1, is picked.
        p = pickEstimate({variant(4), variant(2), variant(2)}, targetBytes(1));
        QCOMPARE(p.index, 1);
        // An empty list gives -1, so a caller has to check the index before using it.
        QCOMPARE(pickEstimate({}, 100).index, -1);
    }

    // Variants without a size or a name are not kept.
    void answerVariants()
    {
        QJsonArray estimates;
        const auto entry = [](const QString &label, const QJsonValue &bytes) {
            return QJsonObject{{"label", label}, {"bytes", bytes}, {"sampled", true},
                               {"options", optionsToJson(options(100, 40, true))}};
        };
        // A blank name, a size of 0, a size that is no number and a size given as a JSON number
        // instead of a string each drop their entry; only "good" stays.
        estimates << entry("good", "1200") << entry("  ", "900") << entry("zero", "0")
                  << entry("text", "many") << entry("number", 500);
        const QList<CachedEstimate> kept = cachedEstimates({{"ok", true}, {"estimates", estimates}});
        QCOMPARE(kept.size(), 1);
        QCOMPARE(kept.at(0).label, QString("good"));
        QCOMPARE(kept.at(0).bytes, qint64(1200));
        QVERIFY(kept.at(0).sampled);
        QVERIFY(sameOptions(kept.at(0).options, options(100, 40, true)));
    }
};

QTEST_GUILESS_MAIN(TestCompressionChoice)
#include "tst_compressionchoice.moc"
