/*
 * Cuts a TrueType face down with HarfBuzz and rebuilds the result as a file of its own. The subset
 * is split into tables, its name table is rewritten with a tag, a private table with the face key
 * and character list is added, and the file is put together again with fresh checksums. Reading
 * back goes the other way: the private table is found in the directory and checked before its key
 * and characters are returned. The big-endian readers give 0 outside the data, and the parsers add
 * range checks of their own before they copy anything.
 */
#include "pdf/fontsubset.h"

#include <QCryptographicHash>
#include <QList>
#include <QString>
#include <QtEndian>
#include <algorithm>
#include <hb-subset.h>
#include <hb.h>
#include <memory>

namespace pdfinternal {

// Each of the first six bytes gives one letter by its remainder modulo 26: 27 gives B, 255 gives
// V. A digest shorter than six bytes gives a shorter tag.
QByteArray subsetTagFromDigest(const QByteArray &digest)
{
    QByteArray tag;
    for (int i = 0; i < 6 && i < digest.size(); ++i)
        tag.append(char('A' + quint8(digest.at(i)) % 26));
    return tag;
}

namespace {

// The table that marks a subset of ours; it holds the key of its face.
const QByteArray kMarkTag("QORL");
const QByteArray kMarkMagic("QORLsub1"); // then the 20-byte key, a count and the characters
constexpr int kKeySize = 20;

struct BlobDeleter {
    void operator()(hb_blob_t *b) const { hb_blob_destroy(b); }
};
struct FaceDeleter {
    void operator()(hb_face_t *f) const { hb_face_destroy(f); }
};
struct InputDeleter {
    void operator()(hb_subset_input_t *i) const { hb_subset_input_destroy(i); }
};
struct SetDeleter {
    void operator()(hb_set_t *s) const { hb_set_destroy(s); }
};
using Blob = std::unique_ptr<hb_blob_t, BlobDeleter>;
using Face = std::unique_ptr<hb_face_t, FaceDeleter>;

// Out-of-range reads give 0, so a truncated file shows up as a zero count or length instead of a
// read past the end.
quint16 be16(const QByteArray &data, qsizetype offset)
{
    if (offset < 0 || offset + 2 > data.size())
        return 0;
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(data.constData()) + offset);
}

quint32 be32(const QByteArray &data, qsizetype offset)
{
    if (offset < 0 || offset + 4 > data.size())
        return 0;
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData()) + offset);
}

void append16(QByteArray &out, quint16 v)
{
    out.append(char(v >> 8));
    out.append(char(v & 0xFF));
}

void append32(QByteArray &out, quint32 v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.append(char((v >> shift) & 0xFF));
}

// Sums the table as big-endian 32-bit words, wrapping on overflow, with missing bytes at the end
// taken as zero. The bytes 00 00 00 01 02 give 1 + 0x02000000 = 0x02000001.
quint32 tableChecksum(const QByteArray &table)
{
    quint32 sum = 0;
    const qsizetype n = table.size();
    for (qsizetype i = 0; i < n; i += 4) {
        quint32 word = 0;
        for (int k = 0; k < 4; ++k)
            word = (word << 8) | (i + k < n ? quint8(table.at(i + k)) : 0u);
        sum += word;
    }
    return sum;
}

// A face of HarfBuzz over `data`, which must outlive it.
Face hbFace(const QByteArray &data)
{
    // The blob points into the array without copying it. The face takes its own reference to the
    // blob, so the local one may go when this returns.
    Blob blob(hb_blob_create(
        data.constData(), uint(data.size()), HB_MEMORY_MODE_READONLY, nullptr, nullptr));
    return Face(hb_face_create(blob.get(), 0));
}

// A name string in the encoding of its platform: UTF-16BE for Unicode and
// Windows, single bytes for Macintosh.
QByteArray encodedName(quint16 platform, const QString &text)
{
    QByteArray out;
    if (platform == 1) {
        out = text.toLatin1();
        return out;
    }
    for (QChar c : text)
        append16(out, c.unicode());
    return out;
}

QString decodedName(quint16 platform, const QByteArray &bytes)
{
    if (platform == 1)
        return QString::fromLatin1(bytes);
    QString out;
    for (qsizetype i = 0; i + 1 < bytes.size(); i += 2)
        out.append(QChar(char16_t(be16(bytes, i))));
    return out;
}

struct NameRecord {
    quint16 platform, encoding, language, id;
    QByteArray text;
};

// Reads the 12-byte records that follow the 6-byte header; text offsets count from the storage
// area. A record whose text lies outside the table is skipped and the rest are kept, but a
// directory cut short ends the loop.
QList<NameRecord> nameRecords(const QByteArray &name)
{
    QList<NameRecord> records;
    const int count = be16(name, 2);
    const qsizetype storage = be16(name, 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 6 + 12 * qsizetype(i);
        if (at + 12 > name.size())
            break;
        NameRecord r { be16(name, at), be16(name, at + 2), be16(name, at + 4), be16(name, at + 6),
            {} };
        const qsizetype length = be16(name, at + 8);
        const qsizetype offset = storage + be16(name, at + 10);
        if (offset + length > name.size())
            continue;
        // Language-tag records of format 1 point into a list dropped here.
        if (r.language >= 0x8000)
            continue;
        r.text = name.mid(offset, length);
        records << r;
    }
    return records;
}

// The name table with `tag` + "+" before every PostScript name (one is
// added, made from the family name, when the face has none).
QByteArray taggedNameTable(const QByteArray &name, const QByteArray &tag)
{
    QList<NameRecord> records = nameRecords(name);
    bool tagged = false;
    QString family;
    for (NameRecord &r : records) {
        // The first family name (id 1) is remembered in case no PostScript name (id 6) turns up.
        if (r.id == 1 && family.isEmpty())
            family = decodedName(r.platform, r.text);
        if (r.id != 6)
            continue;
        // The tag is encoded for the record's own platform, since one record cannot mix single
        // bytes with UTF-16.
        r.text = encodedName(r.platform, QString::fromLatin1(tag + '+')) + r.text;
        tagged = true;
    }
    // With the tag ABCDEF, the family "My Font" gives ABCDEF+MyFont. Spaces are taken out because
    // a PostScript name may not hold them.
    if (!tagged) {
        QString base = family;
        base.remove(QLatin1Char(' '));
        if (base.isEmpty())
            base = QStringLiteral("Font");
        // Platform 3, encoding 1, language 0x409 is Windows, Unicode, US English, so the text is
        // UTF-16BE.
        records << NameRecord { 3, 1, 0x409, 6,
            encodedName(3, QString::fromLatin1(tag + '+') + base) };
    }
    // The format wants name records in this order, and a record added above stands at the end
    // until sorted.
    std::stable_sort(records.begin(), records.end(), [](const NameRecord &a, const NameRecord &b) {
        return std::tie(a.platform, a.encoding, a.language, a.id)
            < std::tie(b.platform, b.encoding, b.language, b.id);
    });
    QByteArray out;
    append16(out, 0);
    append16(out, quint16(records.size()));
    // The text area starts right after the records: with three of them at 6 + 12 * 3 = 42. Text
    // offsets below count from there.
    append16(out, quint16(6 + 12 * records.size()));
    QByteArray storage;
    for (const NameRecord &r : records) {
        append16(out, r.platform);
        append16(out, r.encoding);
        append16(out, r.language);
        append16(out, r.id);
        append16(out, quint16(r.text.size()));
        append16(out, quint16(storage.size()));
        storage += r.text;
    }
    return out + storage;
}

// Six capital letters that tell this subset from other subsets of its face.
QByteArray subsetTag(const QByteArray &faceKey, const QList<uint> &characters)
{
    // The same key and the same character list give the same tag on every run. Characters are
    // hashed in big-endian form, so the machine's byte order makes no difference.
    QCryptographicHash hash(QCryptographicHash::Sha1);
    hash.addData(faceKey);
    for (uint c : characters) {
        const quint32 be = qToBigEndian<quint32>(c);
        hash.addData(QByteArrayView(reinterpret_cast<const char *>(&be), 4));
    }
    return subsetTagFromDigest(hash.result());
}

// One table of a TrueType file; empty when it has none.
QByteArray trueTypeTable(const QByteArray &fontData, const QByteArray &tag)
{
    // Table records are 16 bytes each after a 12-byte header: tag, checksum, offset, length. A
    // table reaching past the end of the data is treated like one that is absent.
    const int count = be16(fontData, 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 12 + 16 * qsizetype(i);
        if (at + 16 > fontData.size())
            break;
        if (QByteArrayView(fontData.constData() + at, 4) != tag)
            continue;
        const qsizetype offset = be32(fontData, at + 8);
        const qsizetype length = be32(fontData, at + 12);
        return offset + length > fontData.size() ? QByteArray() : fontData.mid(offset, length);
    }
    return {};
}

} // namespace

QMap<QByteArray, QByteArray> trueTypeTables(const QByteArray &fontData)
{
    QMap<QByteArray, QByteArray> tables;
    const quint32 version = be32(fontData, 0);
    // Data shorter than four bytes reads as version 0 and leaves here as well.
    if (version != 0x00010000 && version != 0x74727565) // TrueType outlines only
        return tables;
    const int count = be16(fontData, 4);
    for (int i = 0; i < count; ++i) {
        const qsizetype at = 12 + 16 * qsizetype(i);
        const qsizetype offset = be32(fontData, at + 8);
        const qsizetype length = be32(fontData, at + 12);
        // The reads above may already have run past the end, which be32 turns into 0. One bad
        // record rejects the whole file, as a partial set of tables could not be told from a
        // complete one.
        if (at + 16 > fontData.size() || offset + length > fontData.size())
            return {};
        tables.insert(fontData.mid(at, 4), fontData.mid(offset, length));
    }
    return tables;
}

QByteArray assembleTrueType(QMap<QByteArray, QByteArray> tables)
{
    // The size check makes room for the checksum field at bytes 8 to 11, and also guarantees that
    // headOffset is set in the loop below.
    if (tables.value("head").size() < 54)
        return {};
    // The whole-file checksum is figured with this field zero.
    std::fill_n(tables["head"].data() + 8, 4, '\0');

    const int numTables = int(tables.size());
    int power = 1;
    int log2 = 0;
    // Finds the largest power of two not above the table count, for the directory's binary search
    // fields. Ten tables give power 8 and log2 3, so searchRange is 128 and the last field is 160
    // - 128 = 32.
    while (power * 2 <= numTables) {
        power *= 2;
        ++log2;
    }
    const quint16 searchRange = quint16(16 * power);
    QByteArray file;
    file.reserve(12 + 16 * numTables);
    append32(file, 0x00010000);
    append16(file, quint16(numTables));
    append16(file, searchRange);
    append16(file, quint16(log2));
    append16(file, quint16(16 * numTables - searchRange));
    const int directory = int(file.size());
    // The directory is laid out as zeros first, because offsets and checksums are known only as
    // the tables are appended.
    file.append(QByteArray(16 * numTables, '\0'));

    constexpr qint64 kMaxFile = 0x2000000;
    int record = 0;
    int headOffset = -1;
    // QMap iterates in ascending key order, which gives the directory the tag order the format
    // requires.
    for (auto it = tables.cbegin(); it != tables.cend(); ++it, ++record) {
        const QByteArray &table = it.value();
        if (qint64(file.size()) + table.size() > kMaxFile)
            return {};
        const int offset = int(file.size());
        if (it.key() == "head")
            headOffset = offset;
        // Taken anew for each table: appending may move the file's buffer, so a pointer from an
        // earlier round could dangle.
        char *entry = file.data() + directory + 16 * record;
        std::copy(it.key().constBegin(), it.key().constBegin() + 4, entry);
        qToBigEndian<quint32>(tableChecksum(table), reinterpret_cast<uchar *>(entry) + 4);
        qToBigEndian<quint32>(quint32(offset), reinterpret_cast<uchar *>(entry) + 8);
        qToBigEndian<quint32>(quint32(table.size()), reinterpret_cast<uchar *>(entry) + 12);
        file.append(table);
        // Tables start on four-byte boundaries. The padding is left out of the length in the
        // directory, and as zeros it does not alter the checksum.
        while (file.size() % 4)
            file.append('\0');
    }
    // Makes the words of the finished file add up to 0xB1B0AFBA. This must come last, since any
    // later change to a byte would spoil the sum.
    qToBigEndian<quint32>(
        0xB1B0AFBAu - tableChecksum(file), reinterpret_cast<uchar *>(file.data()) + headOffset + 8);
    return file;
}

QSet<uint> faceCharacters(const QByteArray &fontData)
{
    QSet<uint> out;
    if (fontData.isEmpty())
        return out;
    Face face = hbFace(fontData);
    std::unique_ptr<hb_set_t, SetDeleter> set(hb_set_create());
    hb_face_collect_unicodes(face.get(), set.get());
    out.reserve(int(hb_set_get_population(set.get())));
    // The invalid value asks hb_set_next for the first member; each call then moves c to the next
    // one until none is left.
    for (hb_codepoint_t c = HB_SET_VALUE_INVALID; hb_set_next(set.get(), &c);)
        out.insert(c);
    return out;
}

QByteArray subsetFace(
    const QByteArray &fontData, const QList<uint> &characters, const QByteArray &faceKey)
{
    // The key length is fixed because subsetMark finds the count and characters by position after
    // it. The glyf check turns away faces without TrueType outlines before HarfBuzz is asked.
    if (faceKey.size() != kKeySize || trueTypeTable(fontData, "glyf").isEmpty())
        return {};
    Face face = hbFace(fontData);
    std::unique_ptr<hb_subset_input_t, InputDeleter> input(hb_subset_input_create_or_fail());
    if (!face || !input)
        return {};
    hb_set_t *unicodes = hb_subset_input_unicode_set(input.get());
    for (uint c : characters)
        hb_set_add(unicodes, c);
    // A PDF font draws the glyphs the content names: no shaping tables, and
    // no glyphs only those tables reach (ligatures, alternates).
    hb_set_t *dropped = hb_subset_input_set(input.get(), HB_SUBSET_SETS_DROP_TABLE_TAG);
    for (const char *tag : { "GSUB", "GPOS", "GDEF", "BASE", "JSTF", "MATH", "kern", "morx", "mort",
             "kerx", "hdmx", "VDMX", "LTSH", "DSIG", "vhea", "vmtx", "VORG" })
        hb_set_add(dropped, HB_TAG(tag[0], tag[1], tag[2], tag[3]));
    // Hinting instructions are half a face's glyph data; PDF viewers scale
    // glyphs freely and draw them unhinted (as the subsets of Qt's PDF
    // writer come).
    hb_subset_input_set_flags(input.get(), HB_SUBSET_FLAGS_NO_HINTING);
    Face subset(hb_subset_or_fail(face.get(), input.get()));
    if (!subset)
        return {};
    Blob blob(hb_face_reference_blob(subset.get()));
    unsigned int length = 0;
    const char *bytes = hb_blob_get_data(blob.get(), &length);
    if (!bytes || length == 0)
        return {};
    // QByteArray copies the bytes here, so the tables do not depend on the blob.
    QMap<QByteArray, QByteArray> tables = trueTypeTables(QByteArray(bytes, qsizetype(length)));
    if (!tables.contains("glyf") || !tables.contains("cmap"))
        return {};
    tables.insert("name", taggedNameTable(tables.value("name"), subsetTag(faceKey, characters)));
    QByteArray mark = kMarkMagic + faceKey;
    // The list is stored in the order given, count first. Three characters make a mark of 8 + 20 +
    // 4 + 12 = 44 bytes, the exact size subsetMark demands.
    append32(mark, quint32(characters.size()));
    for (uint c : characters)
        append32(mark, c);
    tables.insert(kMarkTag, mark);
    // The name and mark tables have changed the layout, so directory, offsets and checksums are
    // all made again.
    return assembleTrueType(tables);
}

SubsetMark subsetMark(const QByteArray &fontData)
{
    const QByteArray mark = trueTypeTable(fontData, kMarkTag);
    const qsizetype head = kMarkMagic.size() + kKeySize;
    if (!mark.startsWith(kMarkMagic) || mark.size() < head + 4)
        return {};
    const quint32 count = be32(mark, head);
    // The size must match the count exactly. Besides rejecting damaged marks, this keeps a huge
    // count from reaching reserve(); the product is figured in qsizetype rather than 32 bits.
    if (mark.size() != head + 4 + 4 * qsizetype(count))
        return {};
    SubsetMark out { mark.mid(kMarkMagic.size(), kKeySize), {} };
    out.characters.reserve(qsizetype(count));
    for (quint32 i = 0; i < count; ++i)
        out.characters << be32(mark, head + 4 + 4 * qsizetype(i));
    return out;
}

QList<quint32> glyphsOfCharacters(const QByteArray &fontData, const QList<uint> &characters)
{
    // Filled with 0 up front, so a character the face lacks keeps its position and result i
    // belongs to character i.
    QList<quint32> glyphs(characters.size(), 0);
    Face face = hbFace(fontData);
    hb_font_t *font = hb_font_create(face.get());
    for (qsizetype i = 0; i < characters.size(); ++i) {
        hb_codepoint_t glyph = 0;
        // A plain character map lookup without shaping. The numbers are those of the data passed
        // in, and a subset numbers its glyphs differently from its full face.
        if (hb_font_get_nominal_glyph(font, characters.at(i), &glyph))
            glyphs[i] = glyph;
    }
    hb_font_destroy(font);
    return glyphs;
}

QString postScriptName(const QByteArray &fontData)
{
    for (const NameRecord &r : nameRecords(trueTypeTable(fontData, "name"))) {
        if (r.id == 6)
            return decodedName(r.platform, r.text);
    }
    return {};
}

} // namespace pdfinternal
