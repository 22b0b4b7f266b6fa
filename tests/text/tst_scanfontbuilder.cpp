/*
 * Tests the font file that ScanFont::build makes from a base font and a set of letter pictures,
 * reading the bytes back at their offsets. initTestCase builds one regular face from 65 letters;
 * later tests inspect that shared face or build their own from other letters, styles or bases. A
 * refused build shows as an empty byte array, and the family name comes back through the last
 * argument. The last two tests run the probe program instead, and outsideJudges hands its fonts to
 * external tools.
 */
#include "tests/text/scanfonttestutil.h"
#include "text/scanfont.h"

#include <QCryptographicHash>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

using namespace scanfonttest;
using testsupport::run;

namespace {

// Ascending byte order, as the table directory requires: capitals sort before small letters, so
// OS/2 (0x4F) comes before cmap (0x63). The tests walk the directory and feed the digest in this
// order, so reordering the list breaks both.
const QList<QByteArray> kTags
    = { "OS/2", "cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "post" };

QImage block(int w, int h)
{
    QImage img(w + 4, h + 4, QImage::Format_Grayscale8);
    img.fill(255);
    for (int y = 2; y < h + 2; ++y)
        for (int x = 2; x < w + 2; ++x)
            img.scanLine(y)[x] = 0;
    return img;
}

QString utf16be(const QByteArray &d)
{
    QString s;
    for (int i = 0; i + 1 < d.size(); i += 2)
        s += QChar(be16(d, i));
    return s;
}

// The five name records as (nameID, text).
QList<QPair<int, QString>> names(const QByteArray &font)
{
    // Records of 12 bytes follow a 6-byte header. They hold platform, encoding, language, name ID,
    // length, and the offset of the text from the start of the string storage.
    const QByteArray t = table(font, "name");
    QList<QPair<int, QString>> out;
    const int count = be16(t, 2), storage = be16(t, 4);
    for (int i = 0; i < count; ++i) {
        const int rec = 6 + 12 * i;
        // One record that is not Windows (3), Unicode (1) and US English (0x0409) empties the
        // whole result, so the caller's comparison fails.
        if (be16(t, rec) != 3 || be16(t, rec + 2) != 1 || be16(t, rec + 4) != 0x0409)
            return {};
        out.append(
            { be16(t, rec + 6), utf16be(t.mid(storage + be16(t, rec + 10), be16(t, rec + 8))) });
    }
    return out;
}

// Decodes a format 4 subtable in which each segment covers a single character. A wider segment
// gives an empty map, which fails the size checks in fixedTables and letterCounts. The closing
// 0xFFFF segment is left out.
QMap<int, int> cmapEntries(const QByteArray &font)
{
    const QByteArray t = table(font, "cmap");
    const int sub = int(be32(t, 8));
    const int segs = be16(t, sub + 6) / 2;
    QMap<int, int> out;
    for (int i = 0; i < segs; ++i) {
        const int end = be16(t, sub + 14 + 2 * i);
        // Two bytes of padding stand between the end codes and the start codes, hence 16 here
        // against 14 above.
        const int start = be16(t, sub + 16 + 2 * segs + 2 * i);
        const int delta = be16(t, sub + 16 + 4 * segs + 2 * i);
        if (start != end)
            return {};
        // The sum wraps at 16 bits: '0' (0x30) reaches glyph 1 through a delta of 0xFFD1, as 0x30
        // + 0xFFD1 = 0x10001, which is cut to 1.
        if (end != 0xFFFF)
            out.insert(end, (end + delta) & 0xFFFF);
    }
    return out;
}

// An hmtx record is 4 bytes, advance then left bearing. This indexing holds while the font has a
// full record for each glyph, which fixedTables checks through the metric count in hhea.
int hmtxAdvance(const QByteArray &font, int glyph)
{
    return be16(table(font, "hmtx"), 4 * glyph);
}

int numGlyphs(const QByteArray &font)
{
    return be16(table(font, "maxp"), 4);
}

QString python()
{
    return QStringLiteral("/usr/bin/python3");
}

} // namespace

class TestScanFontBuilder : public QObject
{
    Q_OBJECT
    QMap<unsigned short, QImage> m_sans;
    QRawFont m_base;
    QByteArray m_font;
    QString m_family;

private slots:
    // Qt Test calls this before the other slots and skips them when a check here fails, so they
    // can rely on a valid base and a built font.
    void initTestCase()
    {
        m_sans = loadLetters(QStringLiteral("scan-letters-sans"));
        QCOMPARE(m_sans.size(), 65);
        m_base = baseFont(QStringLiteral("Liberation Sans"));
        QVERIFY(m_base.isValid());
        m_font = ScanFont::build(m_base, m_sans, false, false, m_family);
        QVERIFY(!m_font.isEmpty());
    }

    void directoryAndSums()
    {
        const QByteArray &f = m_font;
        QCOMPARE(be32(f, 0), 0x00010000u);
        QCOMPARE(be16(f, 4), 10);
        // Search fields for 10 tables of 16 bytes: the largest power of two within 10 is 8, so 8 *
        // 16 = 128, log2(8) = 3, and 10 * 16 - 128 = 32.
        QCOMPARE(be16(f, 6), 128);
        QCOMPARE(be16(f, 8), 3);
        QCOMPARE(be16(f, 10), 32);
        quint32 expectedOffset = 172;
        for (int i = 0; i < 10; ++i) {
            const int rec = 12 + 16 * i;
            QCOMPARE(f.mid(rec, 4), kTags[i]);
            const quint32 offset = be32(f, rec + 8), length = be32(f, rec + 12);
            QCOMPARE(offset, expectedOffset);
            QCOMPARE(offset % 4, 0u);
            QByteArray data = f.mid(offset, length);
            // The checksum of head is defined with its checkSumAdjustment field at zero, since
            // that field is worked out from the sum of the finished file.
            if (kTags[i] == "head")
                set32(data, 8, 0);
            QCOMPARE(be32(f, rec + 4), sum32(data));
            for (quint32 p = offset + length; p % 4; ++p)
                QCOMPARE(f[p], '\0');
            // Rounds up to a multiple of four: OS/2 at 172 with 96 bytes puts cmap at (172 + 96 +
            // 3) / 4 * 4 = 268, while the 54 bytes of head need two bytes of padding.
            expectedOffset = (offset + length + 3) / 4 * 4;
        }
        QCOMPARE(quint32(f.size()), expectedOffset);
        QCOMPARE(sum32(f), 0xB1B0AFBAu);
    }

    void familyIsDigestOfTables()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^QORL Scan [0-9a-f]{20}$"))
                    .match(m_family)
                    .hasMatch());
        QCryptographicHash h(QCryptographicHash::Sha256);
        for (const QByteArray &tag : kTags) {
            // The name table holds the family itself, so it cannot be part of the digest. The
            // adjustment in head depends on the whole file, name table included, and is zeroed for
            // the same reason.
            if (tag == "name")
                continue;
            QByteArray data = table(m_font, tag);
            if (tag == "head")
                set32(data, 8, 0);
            h.addData(data);
        }
        QCOMPARE(m_family.mid(10), QString::fromLatin1(h.result().toHex().left(20)));
        QString noSpace = m_family;
        noSpace.remove(QLatin1Char(' '));
        // Name ID 6 is the PostScript name, which may not contain spaces. ID 5 is not written.
        QCOMPARE(names(m_font),
            (QList<QPair<int, QString>> { { 1, m_family }, { 2, QStringLiteral("Regular") },
                { 3, m_family }, { 4, m_family + QStringLiteral(" Regular") }, { 6, noSpace } }));
        QCOMPARE(be16(table(m_font, "name"), 4), 66);
    }

    void fixedTables()
    {
        const QByteArray head = table(m_font, "head");
        QCOMPARE(head.size(), 54);
        QCOMPARE(be32(head, 12), 0x5F0F3CF5u);
        QCOMPARE(be16(head, 16), 3);
        // Units per em. Base font values are scaled to it: 1854 * 1000 / 2048 = 905.3, stored as
        // 905 in hhea below.
        QCOMPARE(be16(head, 18), 1000);
        QCOMPARE(be16(head, 46), 8);
        QCOMPARE(be16(head, 48), 2);
        QCOMPARE(be16(head, 50), 1);
        const int n = numGlyphs(m_font);
        QCOMPARE(n, 65 + 2);
        const QByteArray hhea = table(m_font, "hhea");
        QCOMPARE(hhea.size(), 36);
        QCOMPARE(bes16(hhea, 4), qint16(905)); // Liberation Sans: 1854 of 2048 units
        QCOMPARE(bes16(hhea, 6), qint16(-212));
        QCOMPARE(bes16(hhea, 14), qint16(-1000));
        QCOMPARE(be16(hhea, 34), n);
        // The smallest left bearing must equal xMin of the font's bounding box, and the largest
        // extent its xMax.
        QCOMPARE(bes16(hhea, 12), bes16(head, 36));
        QCOMPARE(bes16(hhea, 16), bes16(head, 40));
        int widest = 0;
        for (int g = 0; g < n; ++g)
            widest = std::max(widest, hmtxAdvance(m_font, g));
        QCOMPARE(be16(hhea, 10), widest);
        const QByteArray os2 = table(m_font, "OS/2");
        QCOMPARE(os2.size(), 96);
        QCOMPARE(be16(os2, 0), 4);
        QCOMPARE(be16(os2, 2), widest / 2);
        QCOMPARE(be16(os2, 64), 32);
        QCOMPARE(be16(os2, 66), 0x0449);
        QCOMPARE(be16(os2, 92), 32);
        const QByteArray post = table(m_font, "post");
        QCOMPARE(post.size(), 32);
        QCOMPARE(be32(post, 0), 0x00030000u);
        QCOMPARE(bes16(post, 8), qint16(-100));
        QCOMPARE(bes16(post, 10), qint16(50));
        const QByteArray maxp = table(m_font, "maxp");
        QCOMPARE(be32(maxp, 0), 0x00010000u);
        QCOMPARE(be16(maxp, 14), 1);

        // Glyph 0 and the space have no outline; the space has the base's advance.
        const QByteArray loca = table(m_font, "loca");
        // One offset per glyph plus an end mark: 67 glyphs take 4 * 68 = 272 bytes. Equal
        // neighbours mean an empty outline.
        QCOMPARE(loca.size(), 4 * (n + 1));
        QCOMPARE(be32(loca, 0), be32(loca, 4));
        QCOMPARE(be32(loca, 4 * (n - 1)), be32(loca, 4 * n));
        QCOMPARE(be32(loca, 4 * n), quint32(table(m_font, "glyf").size()));
        QCOMPARE(hmtxAdvance(m_font, 0), 0);
        QCOMPARE(hmtxAdvance(m_font, n - 1), 278); // 569 of 2048 units

        const QMap<int, int> cmap = cmapEntries(m_font);
        QCOMPARE(cmap.size(), 66);
        // The space has the lowest code but the last glyph number, as it stands after the letters.
        QCOMPARE(cmap.value(32), n - 1);
        QCOMPARE(cmap.value('0'), 1); // ascending code units from glyph 1
        QCOMPARE(cmap.value(0x0449), n - 2);
    }

    // A glyph count of 0 stands for a refused build: two letters are too few, three are enough.
    // Otherwise the count is the letters plus glyph 0 and the space, so "abc" gives 5.
    void letterCounts_data()
    {
        QTest::addColumn<QString>("letters");
        QTest::addColumn<int>("glyphs");
        QTest::newRow("two") << QStringLiteral("ab") << 0;
        QTest::newRow("three") << QStringLiteral("abc") << 5;
        QTest::newRow("four") << QStringLiteral("abcX") << 6;
    }
    void letterCounts()
    {
        QFETCH(QString, letters);
        QFETCH(int, glyphs);
        // A value set beforehand shows that a refused build clears the name and does not just
        // leave it alone.
        QString family = QStringLiteral("stale");
        const QByteArray f = ScanFont::build(m_base,
            loadLetters(QStringLiteral("scan-letters-sans"), letters), false, false, family);
        if (glyphs == 0) {
            QVERIFY(f.isEmpty());
            QVERIFY(family.isEmpty());
            return;
        }
        QCOMPARE(numGlyphs(f), glyphs);
        QCOMPARE(cmapEntries(f).size(), glyphs - 1);
        const QByteArray cmap = table(f, "cmap");
        QCOMPARE(be16(cmap, 12 + 6), 2 * glyphs); // segCountX2: entries + 1
        // Format 4 takes 16 fixed bytes and 8 per segment. "abc" has 4 entries and 5 segments: 16
        // + 8 * 5 = 56, the same as 8 * 4 + 24.
        QCOMPARE(be16(cmap, 12 + 2), 8 * (glyphs - 1) + 24);
    }

    // The upper limit: 257 pictures are refused and the name stays empty, while taking one away,
    // which leaves 256, gives a font.
    void tooManyLetters()
    {
        QMap<unsigned short, QImage> many;
        for (int i = 0; i < 257; ++i)
            many.insert(0x0400 + i, block(10, 20));
        QString family;
        QVERIFY(ScanFont::build(m_base, many, false, false, family).isEmpty());
        QVERIFY(family.isEmpty());
        many.remove(0x0400);
        QVERIFY(!ScanFont::build(m_base, many, false, false, family).isEmpty());
        QVERIFY(!family.isEmpty());
    }

    void invalidBase()
    {
        QString family;
        QVERIFY(ScanFont::build(QRawFont(), m_sans, false, false, family).isEmpty());
    }

    // Letters the base font lacks are left out; the space falls back to what
    // the base gives for it, glyph 0 included.
    void baseWithoutSpaceOrDigits()
    {
        const QRawFont subset(testsupport::fixture(QStringLiteral("scan-nospace.ttf")), 64);
        QVERIFY(subset.isValid());
        QString family;
        const QByteArray f = ScanFont::build(subset,
            loadLetters(QStringLiteral("scan-letters-sans"), QStringLiteral("ABC1")), false, false,
            family);
        // '1' is missing from the base, so A, B and C remain, plus glyph 0 and the space. The
        // space is therefore glyph 4, with an advance of 1536 * 1000 / 2048 = 750.
        QCOMPARE(numGlyphs(f), 5);
        QVERIFY(!cmapEntries(f).contains('1'));
        QCOMPARE(hmtxAdvance(f, 4), 750); // the .notdef advance, 1536 of 2048
        // The minimum of three is counted after the missing letters are dropped: four pictures go
        // in, but just A and B are left.
        QVERIFY(ScanFont::build(subset,
            loadLetters(QStringLiteral("scan-letters-sans"), QStringLiteral("AB12")), false, false,
            family)
                    .isEmpty());
    }

    // Equal input must give equal bytes. A single changed pixel must show both in the data and in
    // the family name, as the name is a digest of the tables.
    void deterministic()
    {
        QString again;
        QCOMPARE(ScanFont::build(m_base, m_sans, false, false, again), m_font);
        QCOMPARE(again, m_family);
        QMap<unsigned short, QImage> changed = m_sans;
        QImage a = changed.value('a');
        a.setPixel(a.width() / 2, 1, qRgb(0, 0, 0)); // one more ink pixel above the letter
        changed.insert('a', a);
        QString other;
        QVERIFY(ScanFont::build(m_base, changed, false, false, other) != m_font);
        QVERIFY(other != m_family);
        QCOMPARE(other.size(), 30);
    }

    // The style is stored in two bit fields that differ. macStyle has bold as 1 and italic as 2;
    // the OS/2 selection has italic as 0x01, bold as 0x20 and regular as 0x40, the last set just
    // when neither of the others is.
    void styles_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<int>("macStyle");
        QTest::addColumn<int>("weight");
        QTest::addColumn<int>("selection");
        QTest::addColumn<QString>("style");
        QTest::newRow("regular") << false << false << 0 << 400 << 0x40 << "Regular";
        QTest::newRow("bold") << true << false << 1 << 700 << 0x20 << "Bold";
        QTest::newRow("italic") << false << true << 2 << 400 << 0x01 << "Italic";
        QTest::newRow("bold italic") << true << true << 3 << 700 << 0x21 << "Bold Italic";
    }
    void styles()
    {
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(int, macStyle);
        QFETCH(int, weight);
        QFETCH(int, selection);
        QFETCH(QString, style);
        QString family;
        const QByteArray f = ScanFont::build(m_base, m_sans, bold, italic, family);
        QCOMPARE(be16(table(f, "head"), 44), macStyle);
        QCOMPARE(be16(table(f, "OS/2"), 4), weight);
        QCOMPARE(be16(table(f, "OS/2"), 62), selection);
        const auto n = names(f);
        QCOMPARE(n[1].second, style);
        QCOMPARE(n[3].second, family + QLatin1Char(' ') + style);
        // The style bits lie in head and OS/2, which are part of the digest, so the same pictures
        // in another style get a family name of their own.
        if (bold || italic)
            QVERIFY(family != m_family);
    }

    // Outlines beyond the base font's ascent or descent widen the Windows metrics.
    void winMetricsGrow()
    {
        QMap<unsigned short, QImage> letters
            = loadLetters(QStringLiteral("scan-letters-sans"), QStringLiteral("ab"));
        letters.insert(0x047C, block(4, 200)); // 'Ѽ' reaches about 979 units up
        letters.insert(0x2584, block(200, 120)); // '▄' reaches 303 units down
        QString family;
        const QByteArray f = ScanFont::build(m_base, letters, false, false, family);
        const QByteArray head = table(f, "head"), os2 = table(f, "OS/2");
        // The Windows ascent and descent follow the bounding box once it exceeds the base font's
        // 905 and 212, while the typographic pair below stays with the base. The Windows descent
        // is stored as a positive number, hence the sign.
        QVERIFY(be16(os2, 74) > 905);
        QCOMPARE(int(be16(os2, 74)), int(bes16(head, 42)));
        QVERIFY(be16(os2, 76) > 212);
        QCOMPARE(int(be16(os2, 76)), -int(bes16(head, 38)));
        QCOMPARE(bes16(os2, 68), qint16(905));
        QCOMPARE(bes16(os2, 70), qint16(-212));
    }

    // Outside judges: the OpenType sanitizer, fontTools, fontconfig and
    // ImageMagick all take the faces the probe writes.
    void outsideJudges_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QString>("base");
        QTest::addColumn<QStringList>("style");
        QTest::addColumn<QString>("sample");
        QTest::newRow("Liberation Sans")
            << "scan-letters-sans"
            << "Liberation Sans" << QStringList() << "The quick brown fox 0123";
        QTest::newRow("DejaVu Serif") << "scan-letters-serif"
                                      << "DejaVu Serif" << QStringList() << "Jumps over lazy dogs";
        QTest::newRow("Liberation Serif bold italic")
            << "scan-letters-bolditalic"
            << "Liberation Serif"
            << QStringList { QStringLiteral("bold"), QStringLiteral("italic") }
            << QString::fromUtf8("Bold Italic жшщ");
    }
    void outsideJudges()
    {
        QFETCH(QString, folder);
        QFETCH(QString, base);
        QFETCH(QStringList, style);
        QFETCH(QString, sample);
        QTemporaryDir tmp;
        const QString out = tmp.filePath(QStringLiteral("out.ttf"));
        int code = -1;
        const QJsonObject made = testsupport::devtool(
            QStringList { QStringLiteral("scanfont"), testsupport::fixture(folder), base, out }
                + style,
            &code);
        QCOMPARE(code, 0);
        QVERIFY(made.value(QStringLiteral("installed")).toBool());
        const QString family = made.value(QStringLiteral("family")).toString();

        const auto ots = run(
            QStringLiteral("ots-sanitize"), { out, tmp.filePath(QStringLiteral("clean.ttf")) });
        QVERIFY2(ots.exitCode == 0, ots.err.constData());

        // ttx -l prints a heading, a row of dashes and one line per table starting with its tag,
        // so collecting begins after the dashes.
        const auto ttx = run(python(),
            { QStringLiteral("-m"), QStringLiteral("fontTools.ttx"), QStringLiteral("-l"), out });
        QCOMPARE(ttx.exitCode, 0);
        QList<QByteArray> listed;
        bool inTable = false;
        for (const QByteArray &line : ttx.out.split('\n')) {
            const QByteArray t = line.trimmed();
            if (t.startsWith("----")) {
                inTable = true;
                continue;
            }
            if (inTable && !t.isEmpty())
                listed << t.split(' ').first();
        }
        QCOMPARE(listed, kTags);

        const auto scan = run(QStringLiteral("fc-scan"),
            { QStringLiteral("--format"), QStringLiteral("%{family}"), out });
        QCOMPARE(QString::fromUtf8(scan.out), family);
        QVERIFY(QRegularExpression(QStringLiteral("^QORL Scan [0-9a-f]{20}$"))
                    .match(family)
                    .hasMatch());

        // fontTools loads tables on demand, so font[tag] forces each one to be parsed, and
        // checkChecksums=2 turns a wrong checksum into an exception and with it a failing exit
        // code.
        const QString check
            = QStringLiteral("import sys\n"
                             "from fontTools.ttLib import TTFont\n"
                             "from fontTools.ttLib.sfnt import calcChecksum\n"
                             "data = open(sys.argv[1], 'rb').read()\n"
                             "font = TTFont(sys.argv[1], checkChecksums=2)\n"
                             "for tag in font.keys():\n"
                             "    font[tag]\n"
                             "print(hex(calcChecksum(data)), font['head'].checkSumAdjustment)\n");
        const auto ft = run(python(), { QStringLiteral("-c"), check, out });
        QVERIFY2(ft.exitCode == 0, ft.err.constData());
        QVERIFY(ft.out.startsWith("0xb1b0afba "));

        const QString label = tmp.filePath(QStringLiteral("label.png"));
        const auto im = run(QStringLiteral("/usr/bin/convert"),
            { QStringLiteral("-font"), out, QStringLiteral("-pointsize"), QStringLiteral("48"),
                QStringLiteral("label:") + sample, label });
        QVERIFY2(im.exitCode == 0, im.err.constData());
        const QImage drawn = QImage(label).convertToFormat(QImage::Format_Grayscale8);
        int dark = 0;
        for (int y = 0; y < drawn.height(); ++y)
            for (int x = 0; x < drawn.width(); ++x)
                dark += drawn.constScanLine(y)[x] < 128;
        QVERIFY2(dark > 500, qPrintable(QString::number(dark)));

        const QString again = tmp.filePath(QStringLiteral("again.ttf"));
        QCOMPARE(testsupport::devtool(QStringList { QStringLiteral("scanfont"),
                                          testsupport::fixture(folder), base, again }
                     + style)
                     .value(QStringLiteral("family"))
                     .toString(),
            family);
        QCOMPARE(testsupport::readAll(again), testsupport::readAll(out));
    }

    // An empty folder and a missing one both end with exit code 1, and the first case must also
    // leave no output file behind.
    void probeErrors()
    {
        QTemporaryDir tmp;
        int code = 0;
        QJsonObject r = testsupport::devtool(
            { QStringLiteral("scanfont"), tmp.path(), QStringLiteral("Liberation Sans"),
                tmp.filePath(QStringLiteral("x.ttf")) },
            &code);
        QCOMPARE(code, 1);
        QVERIFY(!r.value(QStringLiteral("ok")).toBool());
        QVERIFY(!QFile::exists(tmp.filePath(QStringLiteral("x.ttf"))));
        r = testsupport::devtool(
            { QStringLiteral("scanfont"), tmp.filePath(QStringLiteral("none")),
                QStringLiteral("Liberation Sans"), tmp.filePath(QStringLiteral("x.ttf")) },
            &code);
        QCOMPARE(code, 1);
    }
};

QTEST_MAIN(TestScanFontBuilder)
#include "tst_scanfontbuilder.moc"
