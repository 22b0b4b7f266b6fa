/*
 * Builds faces from letter images and puts them through the file check, installation into the
 * process-wide font database and the lookup from a scan family back to its base font. Letters and
 * base font are loaded once, then freshFace builds a new face for a test or data row. Installed
 * families stay in the database, so later tests depend on getting a family not used before. Damage
 * is made by editing table bytes in place at offsets found through the face's own directory,
 * mostly with the file sum repaired afterwards so that a structural check has to catch it.
 */
#include "tests/text/scanfonttestutil.h"
#include "text/scanfont.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRandomGenerator>
#include <QtTest>
#include <functional>
#include <thread>

using namespace scanfonttest;

using Mutation = std::function<void(QByteArray &)>;
// Test data columns store values through Qt's metatype system, so a std::function has to be
// declared to it before addColumn and QFETCH can carry one.
Q_DECLARE_METATYPE(Mutation)

namespace {

// The directory is parsed again on each call, so the offset follows whatever an edit has already
// done to the bytes.
quint32 tableOffset(const QByteArray &f, const QByteArray &tag)
{
    return directory(f).value(tag).offset;
}

// Records start after the 12-byte header and take 16 bytes each, so record 3 is at 60. Within a
// record the tag is at 0, the checksum at 4, the offset at 8 and the length at 12.
int directoryRecord(const QByteArray &f, const QByteArray &tag)
{
    return 12 + 16 * directory(f).value(tag).record;
}

// Byte offset of glyph `g`'s record in the file.
quint32 glyphAt(const QByteArray &f, int g)
{
    // The loca entries are read as 4-byte offsets that count bytes from the start of glyf, so
    // nothing is doubled as it would be with the short format.
    return tableOffset(f, "glyf") + be32(f, tableOffset(f, "loca") + 4 * g);
}

// The first glyph with at least `contours` contours.
int glyphWith(const QByteArray &f, int contours)
{
    const int n = be16(f, tableOffset(f, "maxp") + 4);
    const quint32 loca = tableOffset(f, "loca");
    // Two equal neighbours in loca mean an empty glyph without a header; reading its contour count
    // would read the next glyph's. Entry g + 1 exists for the last glyph too, as loca has one
    // entry more than there are glyphs. The count is signed, so a composite glyph's -1 never
    // qualifies.
    for (int g = 0; g < n; ++g)
        if (be32(f, loca + 4 * g) != be32(f, loca + 4 * g + 4)
            && bes16(f, glyphAt(f, g)) >= contours)
            return g;
    // Callers pass the result straight to glyphAt, so they need a face that has such a glyph.
    return -1;
}

// Follows the first encoding record: the cmap header takes 4 bytes and the record's offset field
// comes 4 bytes later, at 8. That offset counts from the start of cmap, not of the file.
quint32 cmapSubtable(const QByteArray &f)
{
    const quint32 cmap = tableOffset(f, "cmap");
    return cmap + be32(f, cmap + 8);
}

bool inDatabase(const QString &family)
{
    return QFontDatabase::families().contains(family);
}

} // namespace

class TestScanFontRegistry : public QObject
{
    Q_OBJECT
    QMap<unsigned short, QImage> m_letters;
    QRawFont m_base;
    // Never reset, so faces differ across test functions and across the rows of one function.
    int m_serial = 0;

    // A face nobody has installed yet: each call leaves out another letter.
    TextBlock::ScanFace freshFace(bool bold = false, bool italic = false)
    {
        // Works on a copy, as the letters removed here must still be there for the next face.
        QMap<unsigned short, QImage> letters = m_letters;
        const QList<unsigned short> keys = m_letters.keys();
        const int n = int(keys.size()), k = m_serial++;
        // Two letters go, so that more faces than letters can be made. With 26 letters, call 0
        // drops letters 0 and 1, call 1 drops 1 and 2, and call 26 drops 0 and 2. Pairs begin to
        // repeat only once the gap passes half the letter count, which with 21 letters is after
        // 210 faces.
        letters.remove(keys.at(k % n));
        letters.remove(keys.at((k % n + 1 + k / n) % n));
        TextBlock::ScanFace face;
        face.base = QStringLiteral("Liberation Sans");
        face.bold = bold;
        face.italic = italic;
        // The family name comes back through the last argument; the tests count on other letters
        // giving another name.
        face.data = ScanFont::build(m_base, letters, bold, italic, face.family);
        return face;
    }

private slots:
    void initTestCase()
    {
        m_letters = loadLetters(QStringLiteral("scan-letters-sans"));
        m_base = baseFont(QStringLiteral("Liberation Sans"));
        // A failure here makes Qt Test skip the other tests, which could build nothing useful. The
        // letter count also sets how many distinct faces freshFace can make.
        QVERIFY(m_letters.size() > 20 && m_base.isValid());
    }

    // Installing the same face again succeeds without adding a second entry. QFontInfo reports the
    // family really chosen, so a silent fallback to another font would show.
    void installOnce()
    {
        const TextBlock::ScanFace face = freshFace();
        QVERIFY(!inDatabase(face.family));
        QVERIFY(ScanFont::install(face));
        QVERIFY(ScanFont::install(face));
        QCOMPARE(QFontDatabase::families().count(face.family), 1);
        QCOMPARE(QFontInfo(QFont(face.family)).family(), face.family);
        QCOMPARE(ScanFont::baseFamily(face.family), QStringLiteral("Liberation Sans"));
    }

    // A family belongs to the bytes that were installed first. Other bytes under that name are
    // refused, and the refused face's base must not replace the recorded one.
    void sameFamilyOtherBytes()
    {
        TextBlock::ScanFace first = freshFace();
        QVERIFY(ScanFont::install(first));
        TextBlock::ScanFace second = first;
        second.data.append(QByteArray(4, '\0')); // still a sound file, other bytes
        second.base = QStringLiteral("DejaVu Serif");
        // A word of zeros leaves the file sum as it was, so the file check passes and the refusal
        // below must come from install itself.
        QVERIFY(ScanFont::detail::checkFaceData(second.data));
        QVERIFY(!ScanFont::install(second));
        QCOMPARE(ScanFont::baseFamily(first.family), QStringLiteral("Liberation Sans"));
        QVERIFY(ScanFont::install(first));
    }

    void sizeLimits()
    {
        TextBlock::ScanFace face = freshFace();
        TextBlock::ScanFace small = face;
        // One byte less than the 12-byte header.
        small.data = face.data.left(11);
        QVERIFY(!ScanFont::install(small));
        TextBlock::ScanFace huge = face;
        huge.data.append(QByteArray(524289 - face.data.size(), '\0'));
        QCOMPARE(huge.data.size(), 524289);
        // 524289 is 512 * 1024 + 1. The file check accepts the padded face, which shows that the
        // upper limit is kept by install and not by the check.
        QVERIFY(ScanFont::detail::checkFaceData(huge.data));
        QVERIFY(!ScanFont::install(huge));
        QVERIFY(!inDatabase(face.family));
        huge.data.chop(1); // exactly 512 KiB is allowed
        QVERIFY(ScanFont::install(huge));
    }

    void familyNames_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::newRow("lower case") << "qorl scan ";
        QTest::newRow("upper SCAN") << "QORL SCAN ";
        QTest::newRow("no space") << "QORL Scan";
        QTest::newRow("other words") << "QORL Font ";
    }
    // The regular prefix "QORL Scan " is ten characters long, so mid(10) keeps the rest of the
    // name and only the prefix varies. The bytes stay sound, and the good name must still install
    // after the refusal.
    void familyNames()
    {
        QFETCH(QString, prefix);
        TextBlock::ScanFace face = freshFace();
        const QString good = face.family;
        face.family = prefix + good.mid(10);
        QVERIFY(!ScanFont::install(face));
        face.family = good;
        QVERIFY(ScanFont::install(face));
    }

    // A face whose name table says another family is taken out of the
    // database again and leaves no trace.
    void familyMustMatchFile()
    {
        TextBlock::ScanFace face = freshFace();
        const QString real = face.family;
        // The prefix is the accepted one, so the refusal has to come from comparing the name with
        // what the file says.
        face.family = QStringLiteral("QORL Scan 00000000000000000000");
        QVERIFY(!ScanFont::install(face));
        QVERIFY(!inDatabase(real));
        // For a family that is not installed, baseFamily gives back the name it was asked for.
        QCOMPARE(ScanFont::baseFamily(face.family), face.family);
        face.family = real;
        QVERIFY(ScanFont::install(face));
    }

    // Swaps directory records 0 and 9, at bytes 12 and 156, so the tags are no longer in sorted
    // order. The tables themselves stay in place, and such a file is still accepted.
    void reorderedDirectory()
    {
        TextBlock::ScanFace face = freshFace();
        QByteArray &f = face.data;
        const QByteArray first = f.mid(12, 16);
        f.replace(12, 16, f.mid(12 + 16 * 9, 16));
        f.replace(12 + 16 * 9, 16, first);
        QCOMPARE(sum32(f), 0xB1B0AFBAu); // moving whole words keeps the sum
        QVERIFY(ScanFont::install(face));
    }

    // A mutation edits a sound face in place; resum says whether the file sum is repaired
    // afterwards. Without the repair the sum alone can give the damage away, with it a check of
    // the structure must.
    void damaged_data()
    {
        QTest::addColumn<Mutation>("mutation");
        QTest::addColumn<bool>("resum");
        // The tag and position are captured by value because the mutation runs long after this
        // function has returned. XOR with a nonzero mask is sure to change the byte.
        auto flip = [](const QByteArray &tag, int at) {
            return Mutation([=](QByteArray &f) {
                f[tableOffset(f, tag) + at] = char(f[tableOffset(f, tag) + at] ^ 0x10);
            });
        };
        // One changed byte anywhere fails the file checksum.
        QTest::newRow("flipped byte in glyf") << flip("glyf", 40) << false;
        QTest::newRow("flipped byte in cmap") << flip("cmap", 30) << false;
        QTest::newRow("flipped byte in name") << flip("name", 70) << false;
        // Bytes 8 to 11 of head hold the checksum adjustment, so this damages the stored sum and
        // not the data it covers.
        QTest::newRow("flipped byte in head") << flip("head", 9) << false;
        QTest::newRow("flipped last byte")
            << Mutation([](QByteArray &f) { f[f.size() - 1] = char(f[f.size() - 1] ^ 1); })
            << false;
        // Byte 65 of the file, inside the checksum field of record 3, where no offset or length
        // changes.
        QTest::newRow("flipped byte in directory")
            << Mutation([](QByteArray &f) { f[12 + 16 * 3 + 5] = char(f[12 + 16 * 3 + 5] ^ 4); })
            << false;

        // Directory and fixed-size tables, checksum made right again.
        QTest::newRow("11 tables") << Mutation([](QByteArray &f) { set16(f, 4, 11); }) << true;
        QTest::newRow("OpenType CFF")
            << Mutation([](QByteArray &f) { f.replace(0, 4, "OTTO"); }) << true;
        QTest::newRow("unknown tag")
            << Mutation([](QByteArray &f) { f.replace(directoryRecord(f, "post"), 4, "posT"); })
            << true;
        // Leaves two name records and no post, while the number of tables stays right.
        QTest::newRow("tag twice")
            << Mutation([](QByteArray &f) { f.replace(directoryRecord(f, "post"), 4, "name"); })
            << true;
        QTest::newRow("offset inside directory")
            << Mutation([](QByteArray &f) { set32(f, directoryRecord(f, "cmap") + 8, 100); })
            << true;
        QTest::newRow("table past the end") << Mutation([](QByteArray &f) {
            const int rec = directoryRecord(f, "post");
            set32(f, rec + 12, be32(f, rec + 12) + 8);
        }) << true;
        // In 32 bits 0xFFFFFFF0 + 0x20 wraps to 0x10, which looks like an end well inside the
        // file. The bounds check must not be fooled by that.
        QTest::newRow("offset wraps") << Mutation([](QByteArray &f) {
            const int rec = directoryRecord(f, "post");
            set32(f, rec + 8, 0xFFFFFFF0u);
            set32(f, rec + 12, 0x20);
        }) << true;
        // One byte short of the 54 that head takes; the maxp row below is likewise one short of
        // 32.
        QTest::newRow("head 53 bytes")
            << Mutation([](QByteArray &f) { set32(f, directoryRecord(f, "head") + 12, 53); })
            << true;
        QTest::newRow("maxp 31 bytes")
            << Mutation([](QByteArray &f) { set32(f, directoryRecord(f, "maxp") + 12, 31); })
            << true;
        // Field 50 of head selects the loca format, and 0 means 2-byte entries.
        QTest::newRow("short offsets")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "head") + 50, 0); }) << true;
        QTest::newRow("numGlyphs 0")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "maxp") + 4, 0); }) << true;
        QTest::newRow("numGlyphs one less") << Mutation([](QByteArray &f) {
            const quint32 m = tableOffset(f, "maxp") + 4;
            set16(f, m, be16(f, m) - 1);
        }) << true;

        // Glyphs.
        QTest::newRow("loca runs backwards") << Mutation([](QByteArray &f) {
            // Entry 2 is put 4 bytes before entry 1, so glyph 1 would end before it starts.
            const quint32 loca = tableOffset(f, "loca");
            set32(f, loca + 8, be32(f, loca + 4) - 4);
        }) << true;
        QTest::newRow("loca past glyf") << Mutation([](QByteArray &f) {
            const quint32 loca = tableOffset(f, "loca");
            // Entry n, one past the last glyph, marks where that glyph ends.
            const int n = be16(f, tableOffset(f, "maxp") + 4);
            set32(f, loca + 4 * n, be32(f, loca + 4 * n) + 4);
        }) << true;
        // Offsets count from the glyph's header, whose first field is the number of contours. The
        // header takes 10 bytes and the contour end points follow it.
        auto glyphField = [](int at, int value) {
            return Mutation(
                [=](QByteArray &f) { set16(f, glyphAt(f, glyphWith(f, 1)) + at, value); });
        };
        QTest::newRow("0 contours") << glyphField(0, 0) << true;
        QTest::newRow("65 contours") << glyphField(0, 65) << true;
        // Read as a signed number this is -1, which marks a composite glyph in TrueType.
        QTest::newRow("composite glyph") << glyphField(0, 0xFFFF) << true;
        QTest::newRow("glyph too short") << Mutation([](QByteArray &f) {
            const quint32 loca = tableOffset(f, "loca");
            const int g = glyphWith(f, 1);
            // Leaves the glyph 8 bytes, less than its 10-byte header.
            set32(f, loca + 4 * g + 4, be32(f, loca + 4 * g) + 8);
        }) << true;
        QTest::newRow("instructions") << Mutation([](QByteArray &f) {
            const quint32 at = glyphAt(f, glyphWith(f, 1));
            // The instruction length follows the end points, at 10 + 2 * contours: byte 14 for a
            // glyph with two contours.
            set16(f, at + 12 + 2 * bes16(f, at) - 2, 1);
        }) << true;
        // Overwrites the first point's flag, which directly follows the instruction length when
        // there are no instructions. The rows combine the on-curve bit 0x01 with 0x02, 0x08 or
        // 0x20. TrueType allows these packings, but the check refuses them.
        auto flag = [](int value) {
            return Mutation([=](QByteArray &f) {
                const quint32 at = glyphAt(f, glyphWith(f, 1));
                f[at + 12 + 2 * bes16(f, at)] = char(value);
            });
        };
        QTest::newRow("short x flag") << flag(0x03) << true;
        QTest::newRow("repeat flag") << flag(0x09) << true;
        QTest::newRow("same-y flag") << flag(0x21) << true;
        // End points must rise; 3 twice would leave the second contour without points. This needs
        // a glyph with two contours, hence the other glyphWith argument.
        QTest::newRow("contour ends 3, 3") << Mutation([](QByteArray &f) {
            const quint32 at = glyphAt(f, glyphWith(f, 2));
            set16(f, at + 10, 3);
            set16(f, at + 12, 3);
        }) << true;
        QTest::newRow("end point above 8191")
            << Mutation([](QByteArray &f) { set16(f, glyphAt(f, glyphWith(f, 1)) + 10, 8192); })
            << true;
        QTest::newRow("coordinates cut off") << Mutation([](QByteArray &f) {
            const quint32 at = glyphAt(f, glyphWith(f, 1));
            const int contours = bes16(f, at);
            // The last end point plus one is the number of points, so an end of 11 raised to 51
            // claims 52 points where the data holds 12.
            const int last = be16(f, at + 10 + 2 * (contours - 1));
            set16(f, at + 10 + 2 * (contours - 1), last + 40);
        }) << true;

        // The other tables the builder writes are bounded too.
        QTest::newRow("maxPoints too small")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "maxp") + 6, 3); }) << true;
        QTest::newRow("maxContours too small")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "maxp") + 8, 0); }) << true;
        QTest::newRow("hhea 30 bytes")
            << Mutation([](QByteArray &f) { set32(f, directoryRecord(f, "hhea") + 12, 30); })
            << true;
        // Field 34 of hhea is the number of full records in hmtx, each 4 bytes long; the next rows
        // raise that number and shorten hmtx by one record.
        QTest::newRow("no horizontal metrics")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "hhea") + 34, 0); }) << true;
        QTest::newRow("more metrics than glyphs") << Mutation([](QByteArray &f) {
            const quint32 at = tableOffset(f, "hhea") + 34;
            set16(f, at, be16(f, at) + 1);
        }) << true;
        QTest::newRow("hmtx short") << Mutation([](QByteArray &f) {
            const int rec = directoryRecord(f, "hmtx");
            set32(f, rec + 12, be32(f, rec + 12) - 4);
        }) << true;
        QTest::newRow("OS/2 60 bytes")
            << Mutation([](QByteArray &f) { set32(f, directoryRecord(f, "OS/2") + 12, 60); })
            << true;
        QTest::newRow("OS/2 version 9")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "OS/2"), 9); }) << true;
        QTest::newRow("post 20 bytes")
            << Mutation([](QByteArray &f) { set32(f, directoryRecord(f, "post") + 12, 20); })
            << true;
        // Version 2 of post promises a list of glyph names after the header.
        QTest::newRow("post names missing")
            << Mutation([](QByteArray &f) { set32(f, tableOffset(f, "post"), 0x00020000); })
            << true;
        QTest::newRow("cmap subtable outside")
            << Mutation([](QByteArray &f) { set32(f, tableOffset(f, "cmap") + 8, 0x7000); })
            << true;
        QTest::newRow("cmap subtable too long") << Mutation([](QByteArray &f) {
            const quint32 sub = cmapSubtable(f);
            set16(f, sub + 2, be16(f, sub + 2) + 2);
        }) << true;
        // The field holds twice the number of segments, so adding 20 claims ten more, and the
        // arrays sized by it no longer fit.
        QTest::newRow("cmap too many segments") << Mutation([](QByteArray &f) {
            const quint32 sub = cmapSubtable(f);
            set16(f, sub + 6, be16(f, sub + 6) + 20);
        }) << true;
        QTest::newRow("cmap maps past the glyphs") << Mutation([](QByteArray &f) {
            const quint32 sub = cmapSubtable(f);
            // A format 4 subtable has its end codes at 14, start codes at 16 + 2 * segs, deltas at
            // 16 + 4 * segs and range offsets at 16 + 6 * segs. With 3 segments these are 14, 22,
            // 28 and 34. A delta of 0x4000 sends code 0x61 to glyph 0x4061 if the segment uses no
            // glyph array.
            const int segs = be16(f, sub + 6) / 2;
            set16(f, sub + 16 + 4 * segs, 0x4000);
        }) << true;
        QTest::newRow("cmap not ascending") << Mutation([](QByteArray &f) {
            const quint32 sub = cmapSubtable(f);
            const int segs = be16(f, sub + 6) / 2;
            set16(f, sub + 14 + 2, be16(f, sub + 14)); // end[1] = end[0]
            set16(f, sub + 16 + 2 * segs + 2, be16(f, sub + 14)); // start[1] likewise
        }) << true;
        QTest::newRow("cmap glyph array outside") << Mutation([](QByteArray &f) {
            const quint32 sub = cmapSubtable(f);
            const int segs = be16(f, sub + 6) / 2;
            // A range offset counts from its own slot, so this one points 8192 bytes beyond it.
            set16(f, sub + 16 + 6 * segs, 0x2000);
        }) << true;
        QTest::newRow("cmap format 6")
            << Mutation([](QByteArray &f) { set16(f, cmapSubtable(f), 6); }) << true;
        // Names have a 6-byte header and 12-byte records with the string offset at 10, so this is
        // the fifth record's offset, at byte 64.
        QTest::newRow("name string outside") << Mutation([](QByteArray &f) {
            set16(f, tableOffset(f, "name") + 6 + 12 * 4 + 10, 0x1000);
        }) << true;
        QTest::newRow("name storage outside")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "name") + 4, 0x4000); })
            << true;
        QTest::newRow("name count too big")
            << Mutation([](QByteArray &f) { set16(f, tableOffset(f, "name") + 2, 300); }) << true;
    }
    void damaged()
    {
        QFETCH(Mutation, mutation);
        QFETCH(bool, resum);
        TextBlock::ScanFace face = freshFace();
        QVERIFY(ScanFont::detail::checkFaceData(face.data));
        const TextBlock::ScanFace pristine = face;
        mutation(face.data);
        // Makes sure the row changed something, for instance that it did not write a value that
        // was already there.
        QVERIFY(face.data != pristine.data);
        if (resum)
            fixChecksum(face.data);
        // A refusal must also give its reason. Install then has to refuse the same bytes without
        // registering the family.
        QString why;
        QVERIFY(!ScanFont::detail::checkFaceData(face.data, &why));
        QVERIFY(!why.isEmpty());
        QVERIFY(!ScanFont::install(face));
        QVERIFY(!inDatabase(face.family));
        QCOMPARE(ScanFont::baseFamily(face.family), face.family);
        // A refused face leaves no trace: the sound bytes still install.
        QVERIFY(ScanFont::install(pristine));
    }

    // Random damage with the file sum made right again: the checks must hold
    // up (they run before any font code sees the bytes), and cut files fail.
    void randomDamage()
    {
        const TextBlock::ScanFace face = freshFace();
        // The fixed seed gives the same damage on each run, so a failure can be repeated.
        QRandomGenerator rng(99);
        // Taken from the sound face, because the damage may change the directory's own entry for
        // head.
        const quint32 adjustment = directory(face.data).value("head").offset + 8;
        int accepted = 0;
        for (int round = 0; round < 4000; ++round) {
            QByteArray f = face.data;
            const int changes = 1 + int(rng.bounded(4));
            for (int i = 0; i < changes; ++i) {
                // Mostly the directory and the small tables, where structure lives.
                qsizetype at = rng.bounded(2) ? rng.bounded(qsizetype(400)) : rng.bounded(f.size());
                // A change in the adjustment slot would be lost when the slot is rewritten below,
                // so it goes to byte 0 instead.
                if (at >= adjustment && at < adjustment + 4)
                    at = 0;
                f[at] = char(rng.bounded(256));
            }
            // The sum covers the whole file, so the pristine adjustment slot
            // can make it right whatever the damage moved.
            set32(f, adjustment, 0);
            // The slot is cleared first because it counts in the sum. Unsigned arithmetic wraps,
            // so a sum above the target works too: one more than the target gives 0xFFFFFFFF.
            set32(f, adjustment, 0xB1B0AFBA - sum32(f));
            if (!ScanFont::detail::checkFaceData(f))
                continue;
            ++accepted;
            QVERIFY(QRawFont(f, 12).isValid()); // what passes, the font engine reads
        }
        // Both outcomes must occur, or the loop would say nothing about either accepted or refused
        // files.
        QVERIFY(accepted > 0 && accepted < 4000);
        // Starts with an empty file and goes on in steps of 97 bytes.
        for (qsizetype cut = 0; cut < face.data.size(); cut += 97)
            QVERIFY(!ScanFont::detail::checkFaceData(face.data.left(cut)));
    }

    // A face written to disk, one byte flipped, read back: refused.
    void flippedByteOnDisk()
    {
        const TextBlock::ScanFace face = freshFace();
        // One place near the start, one in the middle and one in the last word. The file sum is
        // not repaired, so it no longer matches.
        for (qsizetype at : { qsizetype(200), face.data.size() / 2, face.data.size() - 3 }) {
            TextBlock::ScanFace bad = face;
            bad.data[at] = char(~bad.data[at]);
            QVERIFY(!ScanFont::install(bad));
        }
        QVERIFY(!inDatabase(face.family));
    }

    void baseFamilyAndStyle()
    {
        const TextBlock::ScanFace regular = freshFace();
        const TextBlock::ScanFace boldItalic = freshFace(true, true);
        QVERIFY(ScanFont::install(regular));
        QVERIFY(ScanFont::install(boldItalic));
        QCOMPARE(
            ScanFont::baseFamily(QStringLiteral("Nobody's Font")), QStringLiteral("Nobody's Font"));

        const QFont scan(regular.family, 12);
        // A scan face has one style. Asking for another gives a font of the base family, while the
        // matching style returns the font unchanged; the size is kept in the switch.
        QCOMPARE(ScanFont::forStyle(scan, true, false).families(), QStringList { regular.base });
        QCOMPARE(ScanFont::forStyle(scan, false, true).families(), QStringList { regular.base });
        QCOMPARE(ScanFont::forStyle(scan, false, false), scan);
        QCOMPARE(ScanFont::forStyle(scan, true, false).pointSize(), 12);

        const QFont bi(boldItalic.family);
        QCOMPARE(ScanFont::forStyle(bi, true, true), bi);
        // Both flags have to match: bold alone is not enough for a bold italic face.
        QCOMPARE(ScanFont::forStyle(bi, true, false).families(), QStringList { boldItalic.base });

        // A font that is not an installed scan face passes through whatever style is asked for.
        const QFont plain(QStringLiteral("DejaVu Sans"));
        QCOMPARE(ScanFont::forStyle(plain, true, true), plain);
        QCOMPARE(ScanFont::forStyle(plain, false, false), plain);
    }

    // Eight threads install one face at once, and each must be told it succeeded, whichever came
    // first, with a single family registered.
    void concurrentInstall()
    {
        const TextBlock::ScanFace face = freshFace();
        std::atomic<int> good { 0 };
        std::vector<std::thread> threads;
        for (int i = 0; i < 8; ++i)
            threads.emplace_back([&] {
                if (ScanFont::install(face))
                    ++good;
                // The result is ignored; the call is there to read the registry while other
                // threads may still be installing.
                ScanFont::baseFamily(face.family);
            });
        // Joined before the counter is read and before the face and counter, which the threads
        // hold by reference, go out of scope.
        for (auto &t : threads)
            t.join();
        QCOMPARE(good.load(), 8);
        QCOMPARE(QFontDatabase::families().count(face.family), 1);
    }
};

// Creates a GUI application, which the font database needs.
QTEST_MAIN(TestScanFontRegistry)
#include "tst_scanfontregistry.moc"
