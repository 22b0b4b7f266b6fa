// Installation of scan faces into the application font database, once per
// family for the life of the process, and the record of which ordinary
// family and style each face stands in for.
//
// Face bytes come from blocks stored inside arbitrary PDF files, so every
// table is checked for length and internal bounds before the font database
// (and the font engine behind it) ever sees the file.

#include "text/scanfont.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFontDatabase>
#include <QMutex>
#include <QMutexLocker>
#include <QtEndian>
#include <algorithm>
#include <map>

namespace ScanFont {

namespace {

constexpr qsizetype kMinFaceBytes = 12;
constexpr qsizetype kMaxFaceBytes = 512 * 1024;
// Shared by all faces installed in the process and never given back, so it holds 64 faces of the
// largest size.
constexpr qint64 kRegistryBudget = 32 * 1024 * 1024;
// The 12-byte file header and ten 16-byte directory records end at byte 172; no table may start
// before that.
constexpr qsizetype kDirectoryEnd = 12 + 16 * 10;
constexpr int kMaxGlyphs = 258;
constexpr int kMaxContours = 64;
constexpr int kMaxEndPoint = 8191;
// TrueType sets an adjustment field in head so that the 32-bit words of a whole file add up to
// this value.
constexpr quint32 kChecksumMagic = 0xB1B0AFBA;

struct Registered {
    QString base;
    bool bold = false;
    bool italic = false;
    // Tells a repeated install of the same bytes from different bytes under the same family name.
    QByteArray digest;
};

struct Registry {
    std::map<QString, Registered> families;
    qint64 bytes = 0;
    // Guards both families and bytes. It is not recursive, so code holding it must not call
    // install, baseFamily or forStyle.
    QMutex mutex;
};

Registry &registry()
{
    static Registry r;
    return r;
}

// A bounds-checked big-endian view of one table.
class Table
{
public:
    Table() = default;
    // Only points into the caller's bytes, which must outlive this view and every view made by
    // sub().
    Table(const uchar *data, qsizetype size)
        : m_data(data)
        , m_size(size)
    {
    }

    qsizetype size() const { return m_size; }
    bool has(qint64 offset, qint64 length) const
    {
        // The sum is made in 64 bits, so two 32-bit values read from a file cannot wrap round and
        // appear to fit.
        return offset >= 0 && length >= 0 && offset + length <= m_size;
    }
    int u8(qint64 at) const { return has(at, 1) ? m_data[at] : -1; }
    // The unsigned readers return -1 outside the table, a value no real field can have, so range
    // tests on the result also catch a failed read.
    qint64 u16(qint64 at) const { return has(at, 2) ? qFromBigEndian<quint16>(m_data + at) : -1; }
    // Here -1 is a legitimate value, so a failed read gives 0; checkGlyphs refuses that as a
    // contour count.
    qint64 s16(qint64 at) const { return has(at, 2) ? qFromBigEndian<qint16>(m_data + at) : 0; }
    qint64 u32(qint64 at) const { return has(at, 4) ? qFromBigEndian<quint32>(m_data + at) : -1; }
    Table sub(qint64 offset, qint64 length) const
    {
        // A range that does not fit gives an empty view, on which every read fails.
        return has(offset, length) ? Table(m_data + offset, length) : Table();
    }

private:
    const uchar *m_data = nullptr;
    qsizetype m_size = 0;
};

// Returns false so that a check can report and leave in one statement. The reason may be null, as
// it is when install runs the checks.
bool refuse(QString *why, const QString &text)
{
    if (why)
        *why = text;
    return false;
}

quint32 fileSum(const QByteArray &data)
{
    quint32 sum = 0;
    const uchar *p = reinterpret_cast<const uchar *>(data.constData());
    const qsizetype whole = data.size() / 4 * 4;
    for (qsizetype i = 0; i < whole; i += 4)
        sum += qFromBigEndian<quint32>(p + i);
    // Up to three leftover bytes are padded with zeros on the right: 01 02 counts as 0x01020000.
    if (whole < data.size()) {
        uchar last[4] = { 0, 0, 0, 0 };
        for (qsizetype i = whole; i < data.size(); ++i)
            last[i - whole] = p[i];
        sum += qFromBigEndian<quint32>(last);
    }
    return sum;
}

// Relies on checkFaceData having matched loca to numGlyphs + 1 offsets of 32 bits, so that the end
// offset of the last glyph can be read.
bool checkGlyphs(
    const Table &glyf, const Table &loca, const Table &maxp, int numGlyphs, QString *why)
{
    const qint64 maxPoints = maxp.u16(6);
    const qint64 maxContours = maxp.u16(8);
    for (int i = 0; i < numGlyphs; ++i) {
        const qint64 start = loca.u32(4 * i), end = loca.u32(4 * i + 4);
        if (end < start || end > glyf.size())
            return refuse(why, QStringLiteral("glyph %1 lies outside glyf").arg(i));
        // Equal offsets mean a glyph without an outline, such as a space.
        if (end == start)
            continue;
        const Table g = glyf.sub(start, end - start);
        const qint64 len = g.size();
        if (len < 12)
            return refuse(why, QStringLiteral("glyph %1 is too short").arg(i));
        const qint64 contours = g.s16(0);
        // Composite glyphs have a negative contour count and are refused here along with empty
        // ones.
        if (contours < 1 || contours > kMaxContours)
            return refuse(why, QStringLiteral("glyph %1 is not a simple glyph").arg(i));
        // Offset just past the instruction length: 10 header bytes, 2 per contour end and 2 for
        // the length itself. Two contours give 16, with the length at 14.
        const qint64 p = 12 + 2 * contours;
        if (len < p || g.u16(p - 2) != 0)
            return refuse(why, QStringLiteral("glyph %1 has instructions").arg(i));
        qint64 previous = -1;
        for (qint64 c = 0; c < contours; ++c) {
            const qint64 e = g.u16(10 + 2 * c);
            // Ends must rise strictly; starting from -1 allows a first end of 0 and also refuses a
            // failed read.
            if (e <= previous || e > kMaxEndPoint)
                return refuse(why, QStringLiteral("glyph %1 has bad contour ends").arg(i));
            previous = e;
        }
        const qint64 points = previous + 1;
        // Each point takes a flag byte and two 16-bit coordinates. Contour ends 3 and 7 mean 8
        // points, so the glyph needs 16 + 40 = 56 bytes.
        if (len < p + 5 * points)
            return refuse(why, QStringLiteral("glyph %1 is truncated").arg(i));
        for (qint64 k = 0; k < points; ++k)
            if (g.u8(p + k) > 1)
                return refuse(why, QStringLiteral("glyph %1 has packed flags").arg(i));
        // Font engines size their point buffers from maxp.
        if (points > maxPoints || contours > maxContours)
            return refuse(why, QStringLiteral("glyph %1 exceeds maxp").arg(i));
    }
    return true;
}

bool checkMetrics(const Table &hhea, const Table &hmtx, int numGlyphs, QString *why)
{
    if (hhea.size() != 36)
        return refuse(why, QStringLiteral("hhea has the wrong length"));
    const qint64 hMetrics = hhea.u16(34);
    if (hMetrics < 1 || hMetrics > numGlyphs)
        return refuse(why, QStringLiteral("hhea numberOfHMetrics is out of range"));
    // The first hMetrics glyphs store an advance and a bearing, the others only a bearing: 10
    // glyphs with 3 full metrics need 12 + 14 = 26 bytes.
    if (hmtx.size() < 4 * hMetrics + 2 * (numGlyphs - hMetrics))
        return refuse(why, QStringLiteral("hmtx is too short"));
    return true;
}

bool checkOs2(const Table &os2, QString *why)
{
    static const int needed[] = { 78, 86, 96, 96, 96, 100 };
    const qint64 version = os2.u16(0);
    // The version is tested first because it indexes the list of lengths; a table too short to
    // hold one reads as -1.
    if (version < 0 || version > 5 || os2.size() < needed[version])
        return refuse(why, QStringLiteral("OS/2 has the wrong length"));
    return true;
}

bool checkPost(const Table &post, int numGlyphs, QString *why)
{
    if (post.size() < 32)
        return refuse(why, QStringLiteral("post is too short"));
    const qint64 version = post.u32(0);
    // These two versions carry no glyph names after the 32-byte header.
    if (version == 0x00010000 || version == 0x00030000)
        return true;
    if (version == 0x00025000) {
        if (post.u16(32) != numGlyphs || !post.has(34, numGlyphs))
            return refuse(why, QStringLiteral("post offsets are out of bounds"));
        return true;
    }
    if (version != 0x00020000)
        return refuse(why, QStringLiteral("post has an unknown version"));
    const qint64 count = post.u16(32);
    if (count != numGlyphs || !post.has(34, 2 * count))
        return refuse(why, QStringLiteral("post glyph names are out of bounds"));
    qint64 names = 0, at = 34 + 2 * count;
    while (at < post.size()) {
        // Each name is a length byte followed by that many characters. The loop condition keeps
        // this read in bounds, so the position always advances.
        at += 1 + post.u8(at);
        ++names;
    }
    // A last name that runs over lands beyond the end: in a table of 50 bytes, a length of 5 at
    // byte 46 gives 52.
    if (at != post.size())
        return refuse(why, QStringLiteral("post glyph names are out of bounds"));
    for (qint64 i = 0; i < count; ++i)
        if (post.u16(34 + 2 * i) >= 258 + names)
            return refuse(why, QStringLiteral("post glyph names are out of bounds"));
    return true;
}

bool checkCmapFormat4(const Table &sub, int numGlyphs, QString *why)
{
    const qint64 segX2 = sub.u16(6);
    if (segX2 <= 0 || segX2 % 2 != 0 || sub.size() < 16 + 4 * segX2)
        return refuse(why, QStringLiteral("cmap segments are out of bounds"));
    const qint64 segs = segX2 / 2;
    // The arrays lie one after another, with 2 padding bytes after the end codes. Two segments put
    // the starts at 20, deltas at 24 and ranges at 28, and need at least 32 bytes.
    const qint64 ends = 14, starts = 16 + segX2, deltas = 16 + 2 * segX2, ranges = 16 + 3 * segX2;
    qint64 previousEnd = -1;
    for (qint64 i = 0; i < segs; ++i) {
        const qint64 end = sub.u16(ends + 2 * i), start = sub.u16(starts + 2 * i);
        const qint64 delta = sub.u16(deltas + 2 * i), range = sub.u16(ranges + 2 * i);
        // Segments that rise without overlap also bound the work: the inner loop visits each
        // 16-bit character at most once per subtable.
        if (start > end || start <= previousEnd)
            return refuse(why, QStringLiteral("cmap segments are not ascending"));
        previousEnd = end;
        for (qint64 c = start; c <= end; ++c) {
            if (c == 0xFFFF)
                break; // the closing segment maps nothing
            qint64 glyph = 0;
            if (range == 0) {
                // The delta is added modulo 65536, which lets it act as a negative number:
                // character 65 with delta 65476 gives glyph 5.
                glyph = (c + delta) & 0xFFFF;
            } else {
                // The range offset counts from the position of its own entry. With that entry at
                // 28 and a range of 4, the second character of the segment is read at 28 + 4 + 2 =
                // 34.
                const qint64 at = ranges + 2 * i + range + 2 * (c - start);
                if (!sub.has(at, 2))
                    return refuse(why, QStringLiteral("cmap glyph array is out of bounds"));
                glyph = sub.u16(at);
                // A stored 0 stands for the missing glyph and must not have the delta added.
                if (glyph != 0)
                    glyph = (glyph + delta) & 0xFFFF;
            }
            if (glyph >= numGlyphs)
                return refuse(why, QStringLiteral("cmap maps to a missing glyph"));
        }
    }
    if (previousEnd != 0xFFFF)
        return refuse(why, QStringLiteral("cmap lacks its closing segment"));
    return true;
}

bool checkCmap(const Table &cmap, int numGlyphs, QString *why)
{
    const qint64 count = cmap.u16(2);
    if (count < 1 || !cmap.has(4, 8 * count))
        return refuse(why, QStringLiteral("cmap header is out of bounds"));
    for (qint64 i = 0; i < count; ++i) {
        const qint64 offset = cmap.u32(8 + 8 * i);
        // An offset outside the table reads as -1 and is refused by this same test.
        if (cmap.u16(offset) != 4)
            return refuse(why, QStringLiteral("cmap subtable is missing or not format 4"));
        const qint64 length = cmap.u16(offset + 2);
        if (length < 16 || !cmap.has(offset, length))
            return refuse(why, QStringLiteral("cmap subtable is out of bounds"));
        if (!checkCmapFormat4(cmap.sub(offset, length), numGlyphs, why))
            return false;
    }
    return true;
}

bool checkName(const Table &name, QString *why)
{
    const qint64 format = name.u16(0), count = name.u16(2), storage = name.u16(4);
    if ((format != 0 && format != 1) || count < 0)
        return refuse(why, QStringLiteral("name header is out of bounds"));
    // The header is 6 bytes plus 12 per record, so 2 records end at 30. Format 1 adds a tag count
    // and 4 bytes per tag, which makes 36 with one tag.
    qint64 headerEnd = 6 + 12 * count;
    if (format == 1) {
        const qint64 tags = name.u16(headerEnd);
        if (tags < 0)
            return refuse(why, QStringLiteral("name header is out of bounds"));
        headerEnd += 2 + 4 * tags;
    }
    // Once the whole header is known to fit, the record reads below cannot fail. A missing storage
    // offset reads as -1 and falls below headerEnd.
    if (!name.has(0, headerEnd) || storage < headerEnd || storage > name.size())
        return refuse(why, QStringLiteral("name header is out of bounds"));
    for (qint64 i = 0; i < count; ++i) {
        const qint64 rec = 6 + 12 * i;
        if (!name.has(storage + name.u16(rec + 10), name.u16(rec + 8)))
            return refuse(why, QStringLiteral("name string %1 is out of bounds").arg(i));
    }
    if (format == 1) {
        const qint64 tags = name.u16(6 + 12 * count);
        for (qint64 i = 0; i < tags; ++i) {
            const qint64 rec = 6 + 12 * count + 2 + 4 * i;
            if (!name.has(storage + name.u16(rec + 2), name.u16(rec)))
                return refuse(why, QStringLiteral("name language tag is out of bounds"));
        }
    }
    return true;
}

} // namespace

namespace detail {

bool fontSystemAvailable()
{
    // Without a GUI application the font database aborts the process.
    const QCoreApplication *app = QCoreApplication::instance();
    // Asking by class name also accepts QApplication, which derives from QGuiApplication.
    return app && app->inherits("QGuiApplication");
}

// The order matters: the directory gives the table views, then maxp gives the glyph count that
// most later checks depend on.
bool checkFaceData(const QByteArray &data, QString *why)
{
    const Table file(reinterpret_cast<const uchar *>(data.constData()), data.size());
    if (file.u32(0) != 0x00010000 || file.u16(4) != 10 || data.size() < kDirectoryEnd)
        return refuse(why, QStringLiteral("not a ten-table TrueType file"));
    if (fileSum(data) != kChecksumMagic)
        return refuse(why, QStringLiteral("file checksum does not match"));

    static const char *const known[]
        = { "head", "hhea", "hmtx", "maxp", "glyf", "loca", "cmap", "name", "post", "OS/2" };
    std::map<QByteArray, Table> tables;
    for (int i = 0; i < 10; ++i) {
        const qint64 rec = 12 + 16 * i;
        const QByteArray tag = data.mid(rec, 4);
        if (std::find(std::begin(known), std::end(known), tag) == std::end(known))
            return refuse(why, QStringLiteral("unexpected table %1").arg(QString::fromLatin1(tag)));
        // Ten records, all with known tags and none repeated, mean that every table is present, so
        // the lookups by tag below find real entries.
        if (tables.count(tag))
            return refuse(why, QStringLiteral("table %1 twice").arg(QString::fromLatin1(tag)));
        const qint64 offset = file.u32(rec + 8), length = file.u32(rec + 12);
        if (offset < kDirectoryEnd || !file.has(offset, length))
            return refuse(
                why, QStringLiteral("table %1 out of bounds").arg(QString::fromLatin1(tag)));
        tables[tag] = file.sub(offset, length);
    }
    const Table &head = tables["head"], &maxp = tables["maxp"], &loca = tables["loca"];
    // The field at 50 selects 32-bit loca offsets, the only form checkGlyphs reads.
    if (head.size() != 54 || maxp.size() != 32 || head.u16(50) != 1)
        return refuse(why, QStringLiteral("head or maxp has the wrong length or format"));
    const qint64 numGlyphs = maxp.u16(4);
    if (numGlyphs < 1 || numGlyphs > kMaxGlyphs || loca.size() != 4 * numGlyphs + 4)
        return refuse(why, QStringLiteral("glyph count or loca length is wrong"));
    const int n = int(numGlyphs);
    // Stops at the first failing check, so the reason reported is that check's own.
    return checkGlyphs(tables["glyf"], loca, maxp, n, why)
        && checkMetrics(tables["hhea"], tables["hmtx"], n, why) && checkOs2(tables["OS/2"], why)
        && checkPost(tables["post"], n, why) && checkCmap(tables["cmap"], n, why)
        && checkName(tables["name"], why);
}

} // namespace detail

bool install(const TextBlock::ScanFace &face)
{
    if (face.data.size() < kMinFaceBytes || face.data.size() > kMaxFaceBytes)
        return false;
    // Keeps a face from being installed under the name of an ordinary family.
    if (!face.family.startsWith(QLatin1String("QORL Scan "), Qt::CaseSensitive))
        return false;
    const QByteArray digest = QCryptographicHash::hash(face.data, QCryptographicHash::Sha256);

    Registry &r = registry();
    // Held until the end, so two threads cannot both find a family unknown and install it twice.
    QMutexLocker lock(&r.mutex);
    const auto known = r.families.find(face.family);
    if (known != r.families.end())
        return known->second.digest == digest;
    if (r.bytes + face.data.size() > kRegistryBudget)
        return false;
    if (!detail::checkFaceData(face.data) || !detail::fontSystemAvailable())
        return false;

    const int id = QFontDatabase::addApplicationFontFromData(face.data);
    if (id < 0)
        return false;
    // The family the database read from the font must be the one the block claims, or text asking
    // for that name would not find this face. The font is taken out again before failing.
    if (!QFontDatabase::applicationFontFamilies(id).contains(face.family, Qt::CaseSensitive)) {
        QFontDatabase::removeApplicationFont(id);
        return false;
    }
    r.families[face.family] = Registered { face.base, face.bold, face.italic, digest };
    r.bytes += face.data.size();
    return true;
}

// A family that is not a registered scan face is returned unchanged, so callers can pass any name.
QString baseFamily(const QString &family)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.families.find(family);
    return it == r.families.end() ? family : it->second.base;
}

// A bold upright face asked for bold upright stays; asked for bold italic, the whole family list
// becomes just the base family. Ordinary fonts come back as they were, which is how
// prepareStyleChange knows there is nothing to move.
QFont forStyle(QFont font, bool bold, bool italic)
{
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    const auto it = r.families.find(font.family());
    if (it != r.families.end() && (it->second.bold != bold || it->second.italic != italic))
        font.setFamilies({ it->second.base });
    return font;
}

} // namespace ScanFont
