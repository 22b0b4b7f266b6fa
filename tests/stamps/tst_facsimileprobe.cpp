// The facsimile commands of the probe: the name rule, a group's first
// grid, a group file read back, and a group placed on a landscape page.

#include "tests/support/testsupport.h"

#include <QtTest>

#include <cmath>

using testsupport::devtool;

// Runs the probe's fxname and fxgroup commands through devtool() and checks the JSON they answer.
// Positions come back as plain arrays starting with x and y: the first grid gives fractions of the
// page, while mapping gives units of the page size passed in. The cases share only m_dir, and a
// failure in initTestCase stops the rest from running.
class TestFacsimileProbe : public QObject
{
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }

    void names_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        // The outer spaces go and the inner one stays; the colon becomes an underscore.
        QTest::newRow("colon") << "  Подпись: директор  " << "Подпись_ директор";
        // A run of slashes gives one underscore, not one for each slash.
        QTest::newRow("slashes") << "a//b" << "a_b";
        QTest::newRow("climb") << "../x" << "__x";
        // The first two dots count as ".." and become one underscore, the third is kept. In "../x"
        // the ".." and the slash give one each.
        QTest::newRow("dots") << "a...b" << "a_.b";
        QTest::newRow("blank") << "  " << "факсимиле";
    }
    void names()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        QCOMPARE(devtool({ "fxname", typed }).value("name").toString(), name);
    }

    void initialGrid()
    {
        const QJsonObject out = devtool({ "fxgroup", "initial", "210", "297", "400x160", "400x160" });
        QVERIFY(out.value("valid").toBool());
        const QJsonArray placements = out.value("placements").toArray();
        QCOMPARE(placements.size(), 2);
        const QJsonArray first = placements[0].toArray();
        // In millimetres the width is 0.285714 * 210 = 60 and the height 0.080808 * 297 = 24,
        // which keeps 400:160. The top at 136.5 plus half the height is 148.5, the middle of the
        // page.
        const double expected[] = { 0.130952, 0.459596, 0.285714, 0.080808 };
        for (int i = 0; i < 4; ++i)
            QVERIFY(std::fabs(first[i].toDouble() - expected[i]) < 1e-6);
        // This is 122.5 mm, so the second picture ends at 182.5 and leaves the same 27.5 mm as the
        // first does on the left.
        QVERIFY(std::fabs(placements[1].toArray()[0].toDouble() - 0.583333) < 1e-6);
        // One unreadable picture among them: the empty layout.
        const QJsonObject broken = devtool({ "fxgroup", "initial", "210", "297", "400x160", "0x0" });
        QVERIFY(!broken.value("valid").toBool());
        QVERIFY(broken.value("placements").toArray().isEmpty());
    }

    void mapOntoPage()
    {
        const QString lib = m_dir.filePath("lib");
        QVERIFY(QDir().mkpath(lib + "/groups"));
        QImage picture(20, 10, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(lib + "/a.png"));
        QFile file(lib + "/groups/corner.json");
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"version":2,"pageWidthMm":210,"pageHeightMm":297,"items":["a.png"],)"
                   R"("placements":[{"x":0,"y":0,"width":0.1,"height":0.05}]})");
        // Closing flushes the record, which the probe then reads by its path.
        file.close();
        const QJsonObject loaded = devtool({ "fxgroup", "load", lib, "groups/corner.json" });
        QVERIFY(loaded.value("valid").toBool());

        QJsonArray rects
            = devtool({ "fxgroup", "map", file.fileName(), "842", "595" }).value("rects").toArray();
        QCOMPARE(rects.size(), 1);
        // The portrait page is fitted by height: 595 / 297 = 2.00337 a millimetre, so it is 420.71
        // wide and (842 - 420.71) / 2 = 210.65 stays free on its left.
        QVERIFY(std::fabs(rects[0].toArray()[0].toDouble() - 210.65) < 0.01);
        QCOMPARE(rects[0].toArray()[1].toDouble(), 0.0);
        rects = devtool({ "fxgroup", "map", file.fileName(), "0.5", "595" }).value("rects").toArray();
        QVERIFY(rects.isEmpty());
        // An invalid record maps to nothing.
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Only the page width differs from the record above, 30 instead of 210, so the size alone
        // gets it refused.
        file.write(R"({"version":2,"pageWidthMm":30,"pageHeightMm":297,"items":["a.png"],)"
                   R"("placements":[{"x":0,"y":0,"width":0.1,"height":0.05}]})");
        file.close();
        const QJsonObject invalid = devtool({ "fxgroup", "map", file.fileName(), "842", "595" });
        QVERIFY(invalid.value("rects").toArray().isEmpty());
        QCOMPARE(invalid.value("message").toString(),
            QString("Некорректные размеры или позиции в шаблоне группы."));
    }
};

QTEST_MAIN(TestFacsimileProbe)
#include "tst_facsimileprobe.moc"
