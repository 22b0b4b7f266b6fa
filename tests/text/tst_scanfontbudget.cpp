// The 32 MiB that newly installed faces may take over the life of the
// process; in its own process so nothing else has used the budget before.

#include "tests/text/scanfonttestutil.h"
#include "text/scanfont.h"

#include <QFontDatabase>
#include <QtTest>

using namespace scanfonttest;

class TestScanFontBudget : public QObject
{
    Q_OBJECT
private slots:
    void budget()
    {
        const qint64 budget = 32 * 1024 * 1024;
        const qint64 faceMax = 512 * 1024;
        TextBlock::ScanFace face;
        face.base = QStringLiteral("Liberation Sans");
        face.data = ScanFont::build(baseFont(face.base),
            loadLetters(QStringLiteral("scan-letters-sans"), QStringLiteral("ilo")), false, false,
            face.family);
        QVERIFY(!face.data.isEmpty());

        // The same face under new names, grown with zero bytes after its
        // tables (which keeps the file sum) to the size wanted.
        int serial = 0;
        auto variant = [&](qint64 size) {
            TextBlock::ScanFace v = face;
            v.data = renamed(face.data, face.family,
                QStringLiteral("%1").arg(++serial, 20, 16, QLatin1Char('0')), &v.family);
            v.data.append(QByteArray(size - v.data.size(), '\0'));
            return v;
        };

        const qint64 room = 16384;
        QVERIFY(face.data.size() < room);
        qint64 used = 0;
        const qint64 target = budget - room;
        TextBlock::ScanFace firstFace;
        while (used < target) {
            const TextBlock::ScanFace v = variant(std::min(faceMax, target - used));
            QVERIFY2(ScanFont::install(v), qPrintable(v.family));
            if (firstFace.data.isEmpty())
                firstFace = v;
            used += v.data.size();
        }
        QCOMPARE(used, target);

        // One byte over the budget is refused although the face is sound.
        const TextBlock::ScanFace tooBig = variant(room + 1);
        QVERIFY(ScanFont::detail::checkFaceData(tooBig.data));
        QVERIFY(!ScanFont::install(tooBig));
        QVERIFY(!QFontDatabase::families().contains(tooBig.family));

        // A face registered before still installs; one that fills the budget
        // exactly is taken, and after it nothing new is.
        QVERIFY(ScanFont::install(firstFace));
        QVERIFY(ScanFont::install(variant(room)));
        QVERIFY(!ScanFont::install(variant(face.data.size())));
    }
};

QTEST_MAIN(TestScanFontBudget)
#include "tst_scanfontbudget.moc"
