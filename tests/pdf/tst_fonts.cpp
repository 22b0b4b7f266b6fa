// Fonts for PDF text objects: family resolution, cutting a face out of the
// system, the Unicode maps, the Windows fallback files and the licence check.

#include "pdf/fontsubset.h"
#include "pdf/pdfdocument.h"
#include "pdf/pdffonts.h"
#include "pdf/pdfium_internal.h"
#include "pdf/writtenfacescan.h"
#include "tests/support/testsupport.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QRawFont>
#include <QRegularExpression>
#include <QtEndian>
#include <QtTest>

using namespace testsupport;
using namespace pdfinternal;

namespace {

// Some tests read font bytes by path from these two directories, while others ask for the same
// families by name. The faces must therefore both lie here and be known to the font database.
const QString kLiberation = QStringLiteral("/usr/share/fonts/truetype/liberation2");
const QString kDejaVu = QStringLiteral("/usr/share/fonts/truetype/dejavu");

// There is no bounds check: the caller must know that four bytes follow `at`. The offset need not
// be aligned.
quint32 be32At(const QByteArray &d, int at)
{
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(d.constData()) + at);
}

// The sfnt table checksum: the data summed as big-endian 32-bit words modulo 2^32, with a short
// last word padded with zeros on the right. The bytes 00 00 00 01 02 give 0x00000001 + 0x02000000
// = 0x02000001.
quint32 checksum(const QByteArray &d)
{
    quint32 sum = 0;
    for (int i = 0; i < d.size(); i += 4) {
        quint32 w = 0;
        // The cast to quint8 matters where char is signed: without it a byte such as 0xFF would be
        // sign-extended and overwrite the bytes already shifted in.
        for (int k = 0; k < 4; ++k)
            w = (w << 8) | (i + k < d.size() ? quint8(d.at(i + k)) : 0u);
        sum += w;
    }
    return sum;
}

// A compressed object stream holding `objects`, as a file would carry it.
QByteArray objectStream(const QByteArray &objects, const QByteArray &extra = {})
{
    const QByteArray packed = qCompress(objects).mid(4); // the zlib stream alone
    // `extra` lands inside the dictionary, so a row can add an entry such as /DecodeParms without
    // touching the data. /Length counts the packed bytes only, not the line ends around them.
    return "4 0 obj\n<< /Type /ObjStm /N 1 /First 5 /Filter /FlateDecode" + extra + " /Length "
        + QByteArray::number(packed.size()) + " >>\nstream\r\n" + packed + "\nendstream\nendobj\n";
}

} // namespace

// Slots run in declaration order, and each `_data` slot supplies the rows for the slot of the same
// name. Most build their own input, but three things are shared by the whole process: the PDFium
// engine, the WINDIR variable, and the application font that restrictedFaceIsNeverCutOut registers
// and does not remove.
class TestFonts : public QObject
{
    Q_OBJECT
private slots:
    // Runs once before the other slots. The local document is gone when this returns, so later
    // direct calls through api() count on the engine outlasting it.
    void initTestCase()
    {
        PdfDocument engine; // starts the engine for the direct calls below
        QVERIFY(g_pdfium);
        // A WINDIR inherited from the environment would break fallbackFilesComeFromWindir, which
        // expects no data until it sets the variable itself.
        qunsetenv("WINDIR");
    }

    // Each row pairs a font name as a PDF may spell it with the installed family it must resolve
    // to. Subset tag, style words and missing spaces must not affect the answer.
    void systemFamily_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("case-insensitive") << "liberation sans"
                                          << "Liberation Sans";
        QTest::newRow("subset prefix and style") << "ABCDEF+LiberationSans-Bold"
                                                 << "Liberation Sans";
        QTest::newRow("style word") << "LiberationSerif-BoldItalic"
                                    << "Liberation Serif";
        QTest::newRow("ps style word") << "LiberationSans-PSBoldMT"
                                       << "Liberation Sans";
        QTest::newRow("Windows style suffix") << "LiberationSans-BoldMT"
                                              << "Liberation Sans";
        QTest::newRow("bracket suffix") << "Carlito [Bold]"
                                        << "Carlito";
        // Arial is not the expected answer here: Liberation Sans has the same advance widths, so
        // text set in it keeps its line lengths.
        QTest::newRow("metric twin") << "ABCDEF+ArialMT"
                                     << "Liberation Sans";
        // The trailing 10 is the design size of the TeX font. It has no counterpart in the family
        // name and has to be dropped.
        QTest::newRow("TeX roman") << "ABCDEF+CMR10"
                                   << "CMU Serif";
        QTest::newRow("TeX typewriter") << "CMTT10"
                                        << "CMU Typewriter Text";
    }
    void systemFamily()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(TrueTypeFont::systemFamily(name), expected);
    }

    // Names no table lists become a face of the class the PDF says, the
    // same face the view draws them in.
    void unknownNamesKeepTheirClass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");
        // The first two rows use the same name and differ only in the class, so a result that
        // ignored the class would fail one of them.
        QTest::newRow("fixed pitch") << "QWERTY+No Such Face" << int(FaceChoice::Kind::Mono);
        QTest::newRow("serif") << "QWERTY+No Such Face" << int(FaceChoice::Kind::Serif);
        // A PDF subset tag is six capital letters, so this lower-case prefix is not one. The name
        // must still end in a sans face.
        QTest::newRow("sans") << "qwerty+No Such Face" << int(FaceChoice::Kind::Sans);
    }
    void unknownNamesKeepTheirClass()
    {
        QFETCH(QString, name);
        QFETCH(int, kind);
        const auto k = FaceChoice::Kind(kind);
        const QString family = TrueTypeFont::systemFamily(name, k);
        // Three separate checks: both lookups agree on the family, that family really is of the
        // wanted class, and Qt's own view of the pitch confirms it for the fixed-pitch case.
        QCOMPARE(family, FaceChoice::family(name, k));
        QCOMPARE(FaceChoice::installedKind(family), k);
        QCOMPARE(QFontInfo(QFont(family)).fixedPitch(), k == FaceChoice::Kind::Mono);
    }

    // Takes the cut-out file apart as an sfnt: a 12-byte header with the table count at offset 4,
    // then one 16-byte record per table, then the tables. Finally Qt loads the result as a font.
    void standaloneIsAValidTrueTypeFile()
    {
        QFont font(QStringLiteral("Liberation Sans"));
        font.setPixelSize(12);
        const QRawFont face = QRawFont::fromFont(font);
        QVERIFY(face.isValid());
        const QByteArray file = TrueTypeFont::standalone(face);
        QVERIFY(!file.isEmpty());
        // This version number marks an sfnt with TrueType outlines; one with CFF outlines starts
        // with "OTTO".
        QCOMPARE(be32At(file, 0), 0x00010000u);
        const int numTables
            = qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(file.constData()) + 4);
        QByteArray previous;
        QStringList tags;
        for (int i = 0; i < numTables; ++i) {
            // A record holds tag, checksum, offset and length, four bytes each. The third one (i =
            // 2) starts at 12 + 32 = 44, so its checksum is at 48, its offset at 52 and its length
            // at 56.
            const int rec = 12 + 16 * i;
            const QByteArray tag = file.mid(rec, 4);
            // The strict comparison also refuses a tag that appears twice. Readers may search the
            // directory by bisection, which needs this order.
            QVERIFY2(previous < tag, "tables are sorted by tag");
            previous = tag;
            tags << QString::fromLatin1(tag);
            const QByteArray table = file.mid(be32At(file, rec + 8), be32At(file, rec + 12));
            // The checksum of "head" is defined with its checkSumAdjustment field taken as zero. A
            // plain sum over the stored table, where the field is filled in, would not match.
            if (tag != "head")
                QCOMPARE(be32At(file, rec + 4), checksum(table));
        }
        for (const char *required :
            { "head", "hhea", "maxp", "hmtx", "cmap", "loca", "glyf", "name", "post", "OS/2" })
            QVERIFY2(tags.contains(QLatin1String(required)), required);
        QVERIFY(!tags.contains(QLatin1String("DSIG"))); // never copied
        // checkSumAdjustment in "head" is chosen so that the whole file sums to this constant. Any
        // byte changed after it was computed shows up here.
        QCOMPARE(checksum(file), 0xB1B0AFBAu);
        const QRawFont again(file, 12);
        QVERIFY(again.isValid());
        // Glyph numbers must survive the cut, so that indexes taken from the system face still
        // select the same glyphs in the file.
        QCOMPARE(again.glyphIndexesForString(QStringLiteral("Ж")),
            face.glyphIndexesForString(QStringLiteral("Ж")));
    }

    void restrictedFaceIsNeverCutOut()
    {
        const QString locked = fixture(QStringLiteral("writing-locked.ttf"));
        // Checking a permitted face as well shows that the licence test tells the two apart and
        // does not simply refuse everything.
        QVERIFY(!embeddingAllowed(readAll(locked)));
        QVERIFY(embeddingAllowed(readAll(kLiberation + "/LiberationSans-Regular.ttf")));
        QVERIFY(QFontDatabase::addApplicationFont(locked) >= 0);
        QFont font(QStringLiteral("Qorl Locked Sans"));
        font.setPixelSize(12);
        const QRawFont face = QRawFont::fromFont(font);
        QVERIFY(face.isValid());
        // Qt silently substitutes another family when the asked one is not found. Without this
        // check the last line might be judging the wrong face.
        QCOMPARE(face.familyName(), QStringLiteral("Qorl Locked Sans"));
        QVERIFY(TrueTypeFont::standalone(face).isEmpty());
    }

    // Parses the generated CMap back and checks its ranges against the whole 16-bit code space,
    // then checks the entries for characters beyond it.
    void cmapRangesKeepOneHighByte()
    {
        const QByteArray cmap = unicodeCMap({});
        QVERIFY(cmap.contains("/CMapName /QORLUnicode def"));
        // The dot has to match line breaks because a block spans many lines, and the lazy `.*?`
        // ends each match at its own endbfrange instead of the last one.
        const QRegularExpression block(QStringLiteral("(\\d+) beginbfrange\\n(.*?)endbfrange"),
            QRegularExpression::DotMatchesEverythingOption);
        const QRegularExpression range(
            QStringLiteral("<([0-9A-F]{4})> <([0-9A-F]{4})> <([0-9A-F]{4})>"));
        int ranges = 0;
        QList<bool> covered(0x10000, false);
        for (auto b = block.globalMatch(QString::fromLatin1(cmap)); b.hasNext();) {
            const auto m = b.next();
            int inBlock = 0;
            for (auto r = range.globalMatch(m.captured(2)); r.hasNext(); ++inBlock) {
                const auto rm = r.next();
                const int lo = rm.captured(1).toInt(nullptr, 16);
                const int hi = rm.captured(2).toInt(nullptr, 16);
                // Only the low byte may vary within a bfrange, so a range may run from <0400> to
                // <04FF> but not on to <0500>.
                QCOMPARE(lo >> 8, hi >> 8);
                QCOMPARE(rm.captured(3).toInt(nullptr, 16), lo);
                for (int c = lo; c <= hi; ++c)
                    covered[c] = true;
                ++ranges;
            }
            // The number before beginbfrange must equal the entries that follow, and the CMap
            // format allows at most 100 in one block.
            QCOMPARE(m.captured(1).toInt(), inBlock);
            QVERIFY(inBlock <= 100);
        }
        // One range for each high byte except the eight surrogate ones, D8 to DF: 256 - 8 = 248.
        QCOMPARE(ranges, 248);
        for (int c = 0; c < 0x10000; ++c)
            QCOMPARE(covered[c], c < 0xD800 || c > 0xDFFF);

        // Characters beyond U+FFFF borrow the surrogate codes from D800 up, in list order. The
        // target is UTF-16: 0x1D400 - 0x10000 = 0xD400, whose upper ten bits are 0x35 and lower
        // ten are 0, giving D835 DC00. The glyph numbers play no part in this map.
        SupplementaryCodes extra;
        extra.characters = { 0x1D400, 0x1D401 };
        extra.glyphs = { 7, 8 };
        const QByteArray withExtra = unicodeCMap(extra);
        QVERIFY(
            withExtra.contains("2 beginbfchar\n<D800> <D835DC00>\n<D801> <D835DC01>\nendbfchar"));
    }

    void cidMapFollowsTheFace()
    {
        const QByteArray data = readAll(kLiberation + "/LiberationSans-Bold.ttf");
        const QRawFont face(data, 12);
        const QByteArray map = cidToGlyphMap(data, {});
        // Two bytes for each of the 65536 codes, with the glyph number for code c at offset 2 * c.
        QCOMPARE(map.size(), 131072);
        const auto entry = [&map](int code) {
            return qFromBigEndian<quint16>(
                reinterpret_cast<const uchar *>(map.constData()) + 2 * code);
        };
        for (QChar c : QStringLiteral("AzЖ€ﬁ"))
            QCOMPARE(quint32(entry(c.unicode())), face.glyphIndexesForString(QString(c)).value(0));
        // With no supplementary characters passed in, the surrogate codes stay unassigned and must
        // point at glyph 0.
        for (int c = 0xD800; c <= 0xDFFF; ++c)
            QCOMPARE(entry(c), quint16(0));

        // Characters beyond U+FFFF take the surrogate codes in code point order.
        const QByteArray serif = readAll(kDejaVu + "/DejaVuSerif-Bold.ttf");
        const SupplementaryCodes extra = supplementaryCodes(serif);
        QVERIFY(!extra.characters.isEmpty());
        QVERIFY(std::is_sorted(extra.characters.begin(), extra.characters.end()));
        QVERIFY(extra.characters.first() >= 0x10000);
        // The position in `characters` is also the offset from 0xD800: a character at index 5
        // would have the code 0xD805.
        const int boldA = int(extra.characters.indexOf(0x1D400));
        QVERIFY(boldA >= 0);
        const QByteArray serifMap = cidToGlyphMap(serif, extra);
        const QRawFont serifFace(serif, 12);
        const char32_t a = 0x1D400;
        QCOMPARE(quint32(qFromBigEndian<quint16>(
                     reinterpret_cast<const uchar *>(serifMap.constData()) + 2 * (0xD800 + boldA))),
            serifFace.glyphIndexesForString(QString::fromUcs4(&a, 1)).value(0));
        QVERIFY(supplementaryCodes(data).characters.isEmpty());
    }

    // "First existing" means the first file that opens, not the first with content. An empty file
    // ends the search with an empty result, while a missing path or a directory is passed over.
    void readFirstExistingFileStopsAtTheFirstOpenable()
    {
        QTemporaryDir dir;
        const QString empty = dir.filePath("empty.ttf"), real = dir.filePath("real.ttf");
        // The temporary QFile closes at the end of the statement, leaving a file of zero bytes
        // behind.
        QFile(empty).open(QIODevice::WriteOnly);
        QFile f(real);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("font bytes");
        f.close();
        const QString missing = dir.filePath("missing.ttf");
        QCOMPARE(readFirstExistingFile({ missing, real, empty }), QByteArray("font bytes"));
        QVERIFY(readFirstExistingFile({ missing, empty, real }).isEmpty());
        QVERIFY(readFirstExistingFile({ missing, dir.path(), real }) == "font bytes");
    }

    // The folder holds one bold and one regular file, so the rows show where each style ends up
    // when its own file is absent: both bold rows at arialbd.ttf, the others at times.ttf.
    void fallbackFilesComeFromWindir_data()
    {
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("expected");
        QTest::newRow("bold tries timesbd then arialbd") << true << false << "arialbd.ttf";
        QTest::newRow("bold italic falls to regular") << true << true << "arialbd.ttf";
        QTest::newRow("italic falls to times") << false << true << "times.ttf";
        QTest::newRow("regular") << false << false << "times.ttf";
    }
    void fallbackFilesComeFromWindir()
    {
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, expected);
        QTemporaryDir windows;
        QDir().mkpath(windows.filePath("Fonts"));
        QVERIFY(QFile::copy(
            kLiberation + "/LiberationSans-Bold.ttf", windows.filePath("Fonts/arialbd.ttf")));
        QVERIFY(QFile::copy(
            kLiberation + "/LiberationSerif-Regular.ttf", windows.filePath("Fonts/times.ttf")));
        // This has to come before WINDIR is set, since it checks the answer without the variable.
        QVERIFY(fallbackFontData(bold, italic).isEmpty()); // no WINDIR, no folder
        qputenv("WINDIR", windows.path().toUtf8());
        const QByteArray data = fallbackFontData(bold, italic);
        // Unset before the comparison: a failing QCOMPARE returns at once and would leave the
        // variable set for the following rows.
        qunsetenv("WINDIR");
        QCOMPARE(data, readAll(windows.filePath("Fonts/" + expected)));
    }

    // A false answer needs proof that no font has a /CIDToGIDMap stream; /Identity does not count
    // as one. Whatever the scan cannot read, be it encrypted, stored with a predictor or damaged,
    // has to answer true, even though the content of those rows is the harmless identity map.
    void fileMayHoldWrittenFaces_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("mayHold");
        const QByteArray head = "%PDF-1.7\n1 0 obj\n<< /Type /Catalog >>\nendobj\n";
        const QByteArray withMap = "5 0 << /Subtype /CIDFontType2 /CIDToGIDMap 7 0 R >>";
        const QByteArray identity = "5 0 << /Subtype /CIDFontType2 /CIDToGIDMap /Identity >>";
        QTest::newRow("no fonts") << head << false;
        QTest::newRow("map stream") << head + "5 0 obj\n<< /CIDToGIDMap\n7 0 R >>\n" << true;
        QTest::newRow("identity map") << head + "5 0 obj\n<< /CIDToGIDMap /Identity >>\n" << false;
        QTest::newRow("map stream in an object stream") << head + objectStream(withMap) << true;
        QTest::newRow("identity in an object stream") << head + objectStream(identity) << false;
        // The first stream alone would answer false, so the scan must go on to the next one.
        QTest::newRow("second object stream")
            << head + objectStream(identity) + objectStream(withMap) << true;
        QTest::newRow("encrypted object stream")
            << head + objectStream(identity) + "trailer << /Encrypt 9 0 R >>" << true;
        QTest::newRow("predictor") << head + objectStream(identity, " /DecodeParms << >>") << true;
        QByteArray damaged = head + objectStream(identity);
        // "stream\r\n" is 8 bytes long, so + 12 hits the fifth byte of the packed data, past the
        // two-byte zlib header and inside the compressed part.
        damaged[damaged.indexOf("stream\r\n") + 12] = '\xff';
        QTest::newRow("damaged object stream") << damaged << true;
    }
    void fileMayHoldWrittenFaces()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, mayHold);
        // The qualification is needed: inside the class the plain name finds this slot, not the
        // function under test.
        QCOMPARE(pdfinternal::fileMayHoldWrittenFaces(bytes), mayHold);
    }

    void writtenFileHoldsItsFaces()
    {
        // Judged on real files: one this program wrote text into, and a
        // third-party manual with Identity-mapped CID fonts.
        QTemporaryDir dir;
        const QString out = dir.filePath("out.pdf");
        PdfDocument doc;
        QVERIFY(doc.open(fixture("writing-three.pdf")));
        // Taken before the edit, so that the true answer for the saved copy can only come from the
        // text added in between.
        QVERIFY(!pdfinternal::fileMayHoldWrittenFaces(readAll(fixture("writing-three.pdf"))));
        QVERIFY(doc.addFreeText(
            0, QRectF(72, 400, 200, 20), "Face", "Liberation Serif", 12, Qt::black));
        QVERIFY(doc.save(out));
        QVERIFY(pdfinternal::fileMayHoldWrittenFaces(readAll(out)));
        QVERIFY(!pdfinternal::fileMayHoldWrittenFaces(readAll(fixture("gs9-color.pdf"))));
    }

    void subsetKeepsTheAskedCharacters()
    {
        const QByteArray face = readAll(kDejaVu + "/DejaVuSerif-Bold.ttf");
        QVERIFY(!face.isEmpty());
        // An arbitrary key. The subsetter stores it in the font, and subsetMark must give back the
        // same bytes.
        const QByteArray key(20, 'k');
        // In code point order; U+4E00 is a character the face lacks.
        const QList<uint> characters { 'A', 'b', 0x416, 0x4E00, 0x1D400 };
        const QByteArray subset = subsetFace(face, characters, key);
        QVERIFY(!subset.isEmpty());
        QVERIFY2(subset.size() < face.size() / 20, qPrintable(QString::number(subset.size())));
        const QRawFont raw(subset, 12);
        QVERIFY(raw.isValid());
        for (uint c : { uint('A'), uint('b'), 0x416u, 0x1D400u })
            QVERIFY2(raw.supportsCharacter(c), qPrintable(QString::number(c, 16)));
        QVERIFY(!raw.supportsCharacter('Z'));
        QVERIFY(QRegularExpression("^[A-Z]{6}\\+DejaVuSerif-Bold$")
                    .match(postScriptName(subset))
                    .hasMatch());
        const SubsetMark mark = subsetMark(subset);
        QCOMPARE(mark.faceKey, key);
        // The mark records the characters asked for, including U+4E00, which has no glyph in the
        // face.
        QCOMPARE(mark.characters, characters);
        QVERIFY(subsetMark(face).faceKey.isEmpty());
        // Another set of characters of the face, another tag.
        const QByteArray other = subsetFace(face, { 'A' }, key);
        // Face and key are the same here, so the difference in the tag comes from the character
        // set alone.
        QVERIFY(postScriptName(other).left(6) != postScriptName(subset).left(6));
        const QList<quint32> glyphs = glyphsOfCharacters(subset, characters);
        QCOMPARE(glyphs.size(), characters.size());
        // The list keeps one entry per character in the order asked, with 0 for one without a
        // glyph. Index 3 is U+4E00.
        QCOMPARE(glyphs.at(3), 0u);
        for (int i : { 0, 1, 2, 4 })
            QVERIFY(glyphs.at(i) > 0);
        // The standalone cut of a face is a TrueType file the subsetter takes.
        QFont font("DejaVu Serif");
        font.setBold(true);
        QVERIFY(!subsetFace(TrueTypeFont::standalone(QRawFont::fromFont(font)), { 'A' }, key)
                     .isEmpty());
    }

    void subsetMapsFollowTheCodes()
    {
        // Code i + 1 for character i, beyond U+FFFF as a surrogate pair.
        const QByteArray cmap = subsetCMap({ 'A', 0x416, 0x1D400 });
        QVERIFY(cmap.contains("3 beginbfchar\n<0001> <0041>\n<0002> <0416>\n<0003> <D835DC00>\n"));
        const QByteArray map = subsetGlyphMap({ 36, 0, 700 });
        // Three glyphs plus the unused code 0 make four entries of two bytes each.
        QCOMPARE(map.size(), 8);
        // Code 0 maps to 0, then 36 = 0x0024, 0 = 0x0000 and 700 = 0x02BC follow for codes 1 to 3.
        QCOMPARE(map,
            QByteArray::fromHex("0000002400000"
                                "2bc"));
    }

    void loadBestFontEmbedsTheUnicodeFont_data()
    {
        QTest::addColumn<QString>("family");
        QTest::addColumn<bool>("bold");
        QTest::addColumn<bool>("italic");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("baseFont");
        QTest::addColumn<int>("kind");
        const int any = int(FaceChoice::Kind::Unknown);
        QTest::newRow("Arial bold Cyrillic") << "Arial" << true << false << "Привет, мир"
                                             << "LiberationSans-Bold" << any;
        QTest::newRow("PDF name resolves")
            << "ABCDEF+LiberationSerif-Italic" << false << true << "Текст"
            << "LiberationSerif-Italic" << any;
        // Without any characters to keep, the font must still load and be embedded, and the text
        // yields no codes.
        QTest::newRow("empty text") << "DejaVu Sans" << false << false << ""
                                    << "DejaVuSans" << any;
        // The four escaped bytes are U+1D400 in UTF-8, one code point that takes two UTF-16 units.
        QTest::newRow("beyond U+FFFF")
            << "DejaVu Serif" << true << false << QString::fromUtf8("x\xF0\x9D\x90\x80")
            << "DejaVuSerif-Bold" << any;
        // The face the view draws, when it can be embedded.
        QTest::newRow("TeX roman") << "ABCDEF+CMR10" << false << false << "Text"
                                   << "CMUSerif-Roman" << any;
        QTest::newRow("TeX bold") << "ABCDEF+CMBX12" << true << false << "Text"
                                  << "CMUSerif-Bold" << any;
        QTest::newRow("TeX typewriter") << "CMTT10" << false << false << "int main()"
                                        << "CMUTypewriter-Regular" << any;
        // A face that cannot be cut out as TrueType gives way to one of its
        // class: serif stays serif.
        QTest::newRow("Schoolbook") << "CenturySchL-Roma" << false << false << "Text"
                                    << "LiberationSerif" << any;
        // The name says nothing about the face, so the class passed with it has to decide.
        QTest::newRow("unknown fixed pitch") << "QWERTY+F12" << false << false << "Text"
                                             << "DejaVuSansMono" << int(FaceChoice::Kind::Mono);
    }
    void loadBestFontEmbedsTheUnicodeFont()
    {
        QFETCH(QString, family);
        QFETCH(bool, bold);
        QFETCH(bool, italic);
        QFETCH(QString, text);
        QFETCH(QString, baseFont);
        QFETCH(int, kind);
        // Skips only the rows that expect a Computer Modern face; the others still run on a
        // machine without those fonts.
        if (baseFont.startsWith(QLatin1String("CMU"))
            && !QFontDatabase::families().contains(QStringLiteral("CMU Serif")))
            QSKIP("the Computer Modern faces are not installed");
        DocumentHolder doc(api().FPDF_CreateNewDocument());
        bool unicode = false;
        FPDF_FONT font = loadBestFont(
            doc.get(), family, bold, italic, text, &unicode, nullptr, FaceChoice::Kind(kind));
        QVERIFY(font);
        QVERIFY(unicode);
        char name[256] = {};
        api().FPDFFont_GetBaseFontName(font, name, sizeof name);
        // A subset: six capital letters and "+" before the face's name.
        QVERIFY2(QRegularExpression("^[A-Z]{6}\\+" + QRegularExpression::escape(baseFont) + "$")
                     .match(QString::fromLatin1(name))
                     .hasMatch(),
            name);
        QVERIFY(api().FPDFFont_GetIsEmbedded(font));
        std::vector<uint32_t> codes;
        QVERIFY(textCharcodes(font, text, &codes));
        // One code per code point, not per UTF-16 unit: "x" followed by U+1D400 has a QString size
        // of 3 but needs 2 codes.
        QCOMPARE(int(codes.size()), int(text.toUcs4().size()));
    }
};

QTEST_MAIN(TestFonts)
#include "tst_fonts.moc"
