// Writes the TrueType file of a scan face: ten tables, simple glyphs traced
// from the scanned letters, metrics of the ordinary font it stands in for and
// a family name derived from the digest of its own tables.

#include "text/scanfont.h"
#include "text/scanfonttracer.h"

#include <QCryptographicHash>
#include <QtEndian>
#include <cmath>
#include <map>
#include <vector>

namespace ScanFont {

namespace {

constexpr int kMinLetters = 3;
constexpr int kMaxLetters = 256;
constexpr int kDefaultSpaceAdvance = 250;
// The 32-bit sum of a finished TrueType file must equal this value; build reaches it through the
// adjustment field of the head table.
constexpr quint32 kChecksumMagic = 0xB1B0AFBA;
constexpr int kHeadLength = 54;
constexpr int kAdjustmentOffset = 8;

int roundHalfAway(double v)
{
    return int(std::lround(v));
}

// Negative values wrap to two's complement, so -212 is written as 0xFF2C. Signed and unsigned
// table fields can therefore share this helper.
void put16(QByteArray &out, int v)
{
    const quint16 be = qToBigEndian(quint16(v));
    out.append(reinterpret_cast<const char *>(&be), 2);
}

void put32(QByteArray &out, quint32 v)
{
    const quint32 be = qToBigEndian(v);
    out.append(reinterpret_cast<const char *>(&be), 4);
}

// Overwrites two bytes without growing the array; the table must already reach offset + 2, which
// is why the fixed-size tables start from zeros().
void set16(QByteArray &out, int offset, int v)
{
    qToBigEndian(quint16(v), out.data() + offset);
}

// Writes a big-endian word in place; detaches a shared array first.
void at32(QByteArray &bytes, int offset, quint32 value)
{
    qToBigEndian(value, bytes.data() + offset);
}

void padTo4(QByteArray &out)
{
    while (out.size() % 4 != 0)
        out.append('\0');
}

// Sums big-endian words modulo 2^32 and treats missing tail bytes as zero. Six bytes give one
// whole word plus one with the last two bytes in its upper half, so a table has the same sum
// before and after padTo4.
quint32 sum32(const QByteArray &data)
{
    quint32 sum = 0;
    const qsizetype whole = data.size() / 4 * 4;
    const uchar *p = reinterpret_cast<const uchar *>(data.constData());
    for (qsizetype i = 0; i < whole; i += 4)
        sum += qFromBigEndian<quint32>(p + i);
    if (whole < data.size()) {
        uchar last[4] = { 0, 0, 0, 0 };
        for (qsizetype i = whole; i < data.size(); ++i)
            last[i - whole] = p[i];
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

QByteArray zeros(int n)
{
    return QByteArray(n, '\0');
}

// Used for the binary-search fields of the cmap table and the file header: 10 gives 8, and
// log2Of(8) gives 3. Anything below 2 gives 1.
int largestPowerOfTwoAtMost(int n)
{
    int p = 1;
    while (p * 2 <= n)
        p *= 2;
    return p;
}

int log2Of(int p)
{
    int l = 0;
    while ((1 << (l + 1)) <= p)
        ++l;
    return l;
}

// Figures of the base font in units of 1/1000 em. `descent` is kept as a distance below the
// baseline and negated where a table wants a signed coordinate.
struct Metrics {
    int ascent = 0;
    int descent = 0;
    int leading = 0;
    int xHeight = 0;
    int capHeight = 0;
};

struct FontTables {
    QByteArray os2, cmap, glyf, head, hhea, hmtx, loca, maxp, name, post;
};

// Glyph indices are positions in `glyphs`, so entries may be appended but not reordered or removed
// once `cmap` refers to them.
struct GlyphSet {
    std::vector<detail::Glyph> glyphs;
    std::map<int, int> cmap; // code unit -> glyph index, ascending
};

QString styleName(bool bold, bool italic)
{
    if (bold && italic)
        return QStringLiteral("Bold Italic");
    if (bold)
        return QStringLiteral("Bold");
    if (italic)
        return QStringLiteral("Italic");
    return QStringLiteral("Regular");
}

// Traces every letter the base font maps to exactly one real glyph.
GlyphSet traceLetters(const QRawFont &base, const QMap<unsigned short, QImage> &letters)
{
    GlyphSet set;
    set.glyphs.push_back(detail::Glyph()); // glyph 0: no outline
    for (auto it = letters.constBegin(); it != letters.constEnd(); ++it) {
        // 0xFFFF is the format-4 end marker; a mapping for it would break the table.
        if (it.key() == 0xFFFF)
            continue;
        const QList<quint32> idx = base.glyphIndexesForString(QString(QChar(it.key())));
        // Index 0 is the missing-glyph shape. Characters without a single real glyph are left out,
        // because the base font supplies no box or advance to fit the scan to.
        if (idx.size() != 1 || idx.first() == 0)
            continue;
        const QList<QPointF> adv = base.advancesForGlyphIndexes(idx, QRawFont::LayoutFlags());
        if (adv.size() != 1)
            continue;
        detail::Glyph g
            = detail::trace(it.value(), base.boundingRect(idx.first()), roundHalfAway(adv[0].x()));
        if (g.data.isEmpty())
            continue;
        // The index is taken before the push: with glyph 0 in place, the first letter that
        // survives tracing becomes glyph 1.
        set.cmap[it.key()] = int(set.glyphs.size());
        set.glyphs.push_back(std::move(g));
    }
    return set;
}

// Format 4 with one segment per character, so start and end codes are the same list. Readers
// search the segments by end code, which relies on the map's ascending order and on 0xFFFF coming
// last.
QByteArray cmapTable(const std::map<int, int> &map)
{
    const int n = int(map.size());
    const int segCount = n + 1;
    const int range = 2 * largestPowerOfTwoAtMost(segCount);
    QByteArray t;
    put16(t, 0);
    put16(t, 1);
    put16(t, 3);
    put16(t, 1);
    put32(t, 12);
    put16(t, 4);
    // Byte length of the subtable: 14 for the header, 2 of padding between end and start codes,
    // and 8 for each of the n + 1 segments. Four characters give 56.
    put16(t, 8 * n + 24);
    put16(t, 0);
    put16(t, 2 * segCount);
    put16(t, range);
    put16(t, log2Of(range / 2));
    put16(t, 2 * segCount - range);
    for (const auto &[code, glyph] : map)
        put16(t, code);
    put16(t, 0xFFFF);
    put16(t, 0);
    for (const auto &[code, glyph] : map)
        put16(t, code);
    put16(t, 0xFFFF);
    // A reader adds this delta to the code modulo 65536. For code 65 and glyph 1 it is 65472, and
    // 65 + 65472 = 65537 wraps to 1.
    for (const auto &[code, glyph] : map)
        put16(t, (glyph - code) & 0xFFFF);
    // The end marker maps 0xFFFF + 1 to glyph 0.
    put16(t, 1);
    // Zero range offsets tell readers to use the deltas alone, so no glyph index array follows.
    for (int i = 0; i < segCount; ++i)
        put16(t, 0);
    return t;
}

// Windows Unicode records in US English, ordered by name id as the format requires. The PostScript
// name (id 6) may not contain spaces, hence the stripped copy.
QByteArray nameTable(const QString &family, const QString &style)
{
    QString noSpaces = family;
    noSpaces.remove(QLatin1Char(' '));
    const QList<QPair<int, QString>> records = { { 1, family }, { 2, style }, { 3, family },
        { 4, family + QLatin1Char(' ') + style }, { 6, noSpaces } };
    QByteArray t, storage;
    put16(t, 0);
    put16(t, int(records.size()));
    // Where the strings begin: 6 bytes of header and 12 per record, 66 for the five here. The
    // offsets in the records count from this point.
    put16(t, 6 + 12 * int(records.size()));
    for (const auto &[id, text] : records) {
        QByteArray utf16;
        for (QChar c : text)
            put16(utf16, c.unicode());
        put16(t, 3);
        put16(t, 1);
        put16(t, 0x0409);
        put16(t, id);
        put16(t, int(utf16.size()));
        put16(t, int(storage.size()));
        storage += utf16;
    }
    return t + storage;
}

// Lays out glyf, loca and hmtx and gathers the figures the other tables need.
struct GlyphFigures {
    int advanceMax = 0;
    int pointsMax = 0;
    int contoursMax = 0;
    QRect box; // null until a glyph with outline unites into it
    bool hasBox = false;
};

GlyphFigures writeGlyphs(const std::vector<detail::Glyph> &glyphs, FontTables &t)
{
    GlyphFigures f;
    for (const detail::Glyph &g : glyphs) {
        // Each offset is noted before its outline is appended, and the closing entry after the
        // loop marks the end. A glyph's length is the difference of two neighbours, so one without
        // outline, such as the space, simply repeats an offset.
        put32(t.loca, quint32(t.glyf.size()));
        t.glyf += g.data;
        padTo4(t.glyf);
        put16(t.hmtx, g.advance);
        put16(t.hmtx, g.lsb);
        f.advanceMax = std::max(f.advanceMax, g.advance);
        f.pointsMax = std::max(f.pointsMax, g.points);
        f.contoursMax = std::max(f.contoursMax, g.contours);
        if (!g.data.isEmpty()) {
            f.box = f.hasBox ? f.box.united(g.bbox) : g.bbox;
            f.hasBox = true;
        }
    }
    put32(t.loca, quint32(t.glyf.size()));
    return f;
}

// The checksum adjustment at offset 8 stays zero here: both the digest and the checksums are taken
// in that state, and build fills it in last.
QByteArray headTable(const GlyphFigures &f, bool bold, bool italic)
{
    QByteArray t = zeros(kHeadLength);
    at32(t, 0, 0x00010000);
    at32(t, 4, 0x00010000);
    at32(t, 12, 0x5F0F3CF5);
    set16(t, 16, 0x0003);
    // 1000 units per em matches the pixel size build sets on the base font, so its measurements
    // serve as font units without scaling.
    set16(t, 18, 1000);
    // Glyph boxes have y growing upwards, so the rectangle's top() is the lowest y and bottom()
    // the highest.
    set16(t, 36, f.box.left());
    set16(t, 38, f.box.top());
    set16(t, 40, f.box.right());
    set16(t, 42, f.box.bottom());
    set16(t, 44, (bold ? 1 : 0) | (italic ? 2 : 0));
    set16(t, 46, 8);
    set16(t, 48, 2);
    // Selects 32-bit loca offsets, the form writeGlyphs produces; the two must change together.
    set16(t, 50, 1);
    return t;
}

QByteArray hheaTable(const GlyphFigures &f, const Metrics &m, int glyphCount)
{
    QByteArray t = zeros(36);
    at32(t, 0, 0x00010000);
    set16(t, 4, m.ascent);
    set16(t, 6, -m.descent);
    set16(t, 8, m.leading);
    set16(t, 10, f.advanceMax);
    set16(t, 12, f.box.left());
    set16(t, 14, -1000);
    set16(t, 16, f.box.right());
    set16(t, 18, 1);
    set16(t, 20, 0);
    // Every glyph has its own advance and bearing pair in hmtx, so this equals the glyph count.
    set16(t, 34, glyphCount);
    return t;
}

QByteArray maxpTable(const GlyphFigures &f, int glyphCount)
{
    QByteArray t = zeros(32);
    at32(t, 0, 0x00010000);
    set16(t, 4, glyphCount);
    set16(t, 6, f.pointsMax);
    set16(t, 8, f.contoursMax);
    set16(t, 14, 1);
    return t;
}

QByteArray os2Table(
    const GlyphFigures &f, const Metrics &m, const std::map<int, int> &cmap, bool bold, bool italic)
{
    QByteArray t = zeros(96);
    set16(t, 0, 4);
    set16(t, 2, f.advanceMax / 2);
    set16(t, 4, bold ? 700 : 400);
    set16(t, 6, 5);
    set16(t, 8, 0);
    set16(t, 62, bold && italic ? 0x0021 : bold ? 0x0020 : italic ? 0x0001 : 0x0040);
    // Needs a non-empty map; build adds the space before calling.
    set16(t, 64, cmap.begin()->first);
    set16(t, 66, cmap.rbegin()->first);
    set16(t, 68, m.ascent);
    set16(t, 70, -m.descent);
    set16(t, 72, m.leading);
    // The Windows clipping limits are widened to the traced outlines, so letters taller or deeper
    // than the base font are not cut off. Descent counts downwards here: 212 with a lowest point
    // of -240 gives 240.
    set16(t, 74, std::max(m.ascent, f.box.bottom()));
    set16(t, 76, std::max(m.descent, -f.box.top()));
    set16(t, 86, m.xHeight);
    set16(t, 88, m.capHeight);
    set16(t, 90, 0);
    set16(t, 92, 32);
    set16(t, 94, 1);
    return t;
}

QByteArray postTable()
{
    QByteArray t = zeros(32);
    // Version 3 stores no glyph names, so the 32-byte header is the whole table.
    at32(t, 0, 0x00030000);
    set16(t, 8, -100);
    set16(t, 10, 50);
    return t;
}

// Offset table, directory and the tables in tag order, each padded to 4.
QByteArray assemble(const QList<QPair<QByteArray, QByteArray>> &tables, int *headOffset)
{
    const int count = int(tables.size());
    // For ten tables the power of two is 8, giving a range of 128, a selector of 3 and a remainder
    // of 32.
    const int range = 16 * largestPowerOfTwoAtMost(count);
    QByteArray file;
    put32(file, 0x00010000);
    put16(file, count);
    put16(file, range);
    put16(file, log2Of(range / 16));
    put16(file, 16 * count - range);
    // Directory entries go in with blank figures first, because the data offsets depend on the
    // directory's full size. Ten tables put the first data at 12 + 160 = 172.
    for (const auto &[tag, data] : tables) {
        file += tag;
        file += zeros(12);
    }
    for (int i = 0; i < count; ++i) {
        const QByteArray &data = tables[i].second;
        const int entry = 12 + 16 * i;
        at32(file, entry + 4, sum32(data));
        at32(file, entry + 8, quint32(file.size()));
        // The length is the unpadded one, while padding keeps the next table on a 4-byte boundary.
        at32(file, entry + 12, quint32(data.size()));
        if (tables[i].first == "head")
            *headOffset = int(file.size());
        file += data;
        padTo4(file);
    }
    return file;
}

} // namespace

QByteArray build(const QRawFont &base, const QMap<unsigned short, QImage> &letters, bool bold,
    bool italic, QString &family)
{
    family.clear();
    if (!base.isValid() || letters.size() < kMinLetters || letters.size() > kMaxLetters)
        return {};
    QRawFont font = base;
    // Set on a copy, so the caller's font keeps its size.
    font.setPixelSize(1000);

    GlyphSet set = traceLetters(font, letters);
    // Checked again because tracing may have dropped letters. It also ensures that at least three
    // outlines exist, so the bounding box in the tables is a real one.
    if (int(set.cmap.size()) < kMinLetters)
        return {};

    const QList<quint32> spaceIdx = font.glyphIndexesForString(QStringLiteral(" "));
    // The default applies only when the base font returns no glyph index for a space.
    int spaceAdvance = kDefaultSpaceAdvance;
    if (!spaceIdx.isEmpty()) {
        const QList<QPointF> adv
            = font.advancesForGlyphIndexes({ spaceIdx.first() }, QRawFont::LayoutFlags());
        spaceAdvance = adv.isEmpty() ? 0 : roundHalfAway(adv.first().x());
    }
    detail::Glyph space;
    space.advance = spaceAdvance;
    // Replaces any mapping a traced picture left for code 32, so a space is always blank.
    set.cmap[32] = int(set.glyphs.size());
    set.glyphs.push_back(space);

    const Metrics m { roundHalfAway(font.ascent()), roundHalfAway(font.descent()),
        roundHalfAway(font.leading()), roundHalfAway(font.xHeight()),
        roundHalfAway(font.capHeight()) };
    const int glyphCount = int(set.glyphs.size());

    FontTables t;
    const GlyphFigures f = writeGlyphs(set.glyphs, t);
    t.head = headTable(f, bold, italic);
    t.hhea = hheaTable(f, m, glyphCount);
    t.maxp = maxpTable(f, glyphCount);
    t.os2 = os2Table(f, m, set.cmap, bold, italic);
    t.post = postTable();
    t.cmap = cmapTable(set.cmap);

    // The family name is a digest of the face's own tables, so the same letters
    // and base font always give the same name and different ones never collide.
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The name table is left out because it holds the family name being derived. Changing this
    // list or its order would give the same letters a different family name.
    for (const QByteArray *table :
        { &t.os2, &t.cmap, &t.glyf, &t.head, &t.hhea, &t.hmtx, &t.loca, &t.maxp, &t.post })
        hash.addData(*table);
    const QString name
        = QStringLiteral("QORL Scan ") + QString::fromLatin1(hash.result().toHex().left(20));
    t.name = nameTable(name, styleName(bold, italic));

    int headOffset = -1;
    QByteArray file
        = assemble({ { "OS/2", t.os2 }, { "cmap", t.cmap }, { "glyf", t.glyf }, { "head", t.head },
                       { "hhea", t.hhea }, { "hmtx", t.hmtx }, { "loca", t.loca },
                       { "maxp", t.maxp }, { "name", t.name }, { "post", t.post } },
            &headOffset);
    Q_ASSERT(headOffset > 0);
    // Unsigned subtraction modulo 2^32 makes the whole file sum to the magic value. It must be the
    // last change to the bytes, since later edits would break that sum.
    at32(file, headOffset + kAdjustmentOffset, kChecksumMagic - sum32(file));
    family = name;
    return file;
}

} // namespace ScanFont
