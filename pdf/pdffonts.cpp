// Fonts for PDF text objects: choosing the face, cutting it out of the
// system, building its Unicode maps and embedding it once per document.

#include "pdf/pdffonts.h"

#include "pdf/fontsubset.h"
#include "pdf/pdfium_internal.h"
#include "pdf/writtenfacescan.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QHash>
#include <QMap>
#include <QRawFont>
#include <QSet>
#include <QStandardPaths>
#include <QtEndian>
#include <algorithm>
#include <optional>

namespace pdfinternal {

namespace {

enum class FamilyClass { Mono, Sans, Serif };

// The class of the wanted face: what the PDF says of it, else what its name
// says, else the class of the face chosen for it, else serif.
FamilyClass familyClass(const QString &family, FaceChoice::Kind kind)
{
    if (kind == FaceChoice::Kind::Unknown || kind == FaceChoice::Kind::Symbol)
        kind = FaceChoice::kindFromName(family);
    if (kind == FaceChoice::Kind::Unknown)
        kind = FaceChoice::installedKind(FaceChoice::family(family));
    switch (kind) {
    case FaceChoice::Kind::Mono:
        return FamilyClass::Mono;
    case FaceChoice::Kind::Sans:
        return FamilyClass::Sans;
    default:
        return FamilyClass::Serif;
    }
}

// Folders searched for font files: the Windows fonts folder, then the
// platform's own font locations.
QStringList fontFolders()
{
    QStringList folders;
    const QString windows = windowsFontsFolder();
    if (!windows.isEmpty())
        folders << windows;
    folders << QStandardPaths::standardLocations(QStandardPaths::FontsLocation);
    return folders;
}

const char *const kOpenFontFolders[] = {
    "/usr/share/fonts/truetype/liberation2",
    "/usr/share/fonts/truetype/liberation",
    "/usr/share/fonts/truetype/dejavu",
    "/usr/share/fonts/liberation-sans",
    "/usr/share/fonts/liberation-serif",
    "/usr/share/fonts/liberation-mono",
    "/usr/share/fonts/dejavu-sans-fonts",
    "/usr/share/fonts/dejavu-serif-fonts",
    "/usr/share/fonts/dejavu-sans-mono-fonts",
};

QString coreFontFileName(const QString &lower, FamilyClass cls, bool bold, bool italic)
{
    if (lower.contains(QLatin1String("calibri"))) {
        const char *suffix = bold && italic ? "z" : bold ? "b" : italic ? "i" : "";
        return QStringLiteral("calibri%1.ttf").arg(QLatin1String(suffix));
    }
    const char *base = cls == FamilyClass::Mono ? "cour"
        : cls == FamilyClass::Sans              ? "arial"
                                                : "times";
    const char *suffix = bold && italic ? "bi" : bold ? "bd" : italic ? "i" : "";
    return QStringLiteral("%1%2.ttf").arg(QLatin1String(base), QLatin1String(suffix));
}

QString liberationFileName(FamilyClass cls, bool bold, bool italic)
{
    const char *kind = cls == FamilyClass::Mono ? "Mono"
        : cls == FamilyClass::Sans              ? "Sans"
                                                : "Serif";
    const char *style = bold && italic ? "-BoldItalic"
        : bold                         ? "-Bold"
        : italic                       ? "-Italic"
                                       : "-Regular";
    return QStringLiteral("Liberation%1%2.ttf").arg(QLatin1String(kind), QLatin1String(style));
}

QString dejaVuFileName(FamilyClass cls, bool bold, bool italic)
{
    const char *kind = cls == FamilyClass::Mono ? "SansMono"
        : cls == FamilyClass::Sans              ? "Sans"
                                                : "Serif";
    const bool serif = cls == FamilyClass::Serif;
    const char *style = bold && italic ? (serif ? "-BoldItalic" : "-BoldOblique")
        : italic                       ? (serif ? "-Italic" : "-Oblique")
        : bold                         ? "-Bold"
                                       : "";
    return QStringLiteral("DejaVu%1%2.ttf").arg(QLatin1String(kind), QLatin1String(style));
}

quint16 be16(const QByteArray &data, int offset)
{
    if (offset < 0 || offset + 2 > data.size())
        return 0;
    return qFromBigEndian<quint16>(reinterpret_cast<const uchar *>(data.constData()) + offset);
}

quint32 be32(const QByteArray &data, qint64 offset)
{
    if (offset < 0 || offset + 4 > data.size())
        return 0;
    return qFromBigEndian<quint32>(reinterpret_cast<const uchar *>(data.constData()) + offset);
}

bool isWhiteSpace(uint c)
{
    return QChar::isSpace(c);
}

// The system face for the request when it can show the whole text with the
// wanted weight and slant; empty data otherwise.
QByteArray systemFaceData(
    const QString &family, FaceChoice::Kind kind, bool bold, bool italic, const QString &text)
{
    QFont font(TrueTypeFont::systemFamily(family, kind));
    font.setWeight(bold ? QFont::Bold : QFont::Normal);
    font.setItalic(italic);
    font.setPixelSize(12);
    const QRawFont face = QRawFont::fromFont(font, QFontDatabase::Any);
    if (!face.isValid())
        return {};
    for (uint c : text.toUcs4()) {
        if (!isWhiteSpace(c) && !face.supportsCharacter(c))
            return {};
    }
    const QByteArray os2 = face.fontTable("OS/2");
    if (os2.size() < 64)
        return {};
    const bool faceBold = be16(os2, 4) >= 600;
    const bool faceItalic = (be16(os2, 62) & 0x0201) != 0;
    if (faceBold != bold || faceItalic != italic)
        return {};
    return TrueTypeFont::standalone(face);
}

QByteArray dataKey(const QByteArray &data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha1);
}

// The fonts of one engine document that text is written with: every face is
// embedded as few times as the characters written allow and found again
// without reading pages. A face's fonts are subsets of it (or the whole face,
// as files of earlier versions hold it); a write whose characters no subset
// shows embeds a larger one, while what was written before keeps its own.
// Each entry holds one reference to its font, given back when the document
// closes. Guarded by the engine mutex.
struct DocumentFaces {
    struct Face {
        FPDF_FONT font = nullptr;
        FPDF_PAGEOBJECT holder = nullptr; // keeps a font found on a page alive
        QHash<uint, uint> codes; // a subset's characters → their codes
        bool whole = false; // every character of the face (or a font of another kind)
        bool shows(const QSet<uint> &needed) const
        {
            return whole || std::all_of(needed.cbegin(), needed.cend(), [this](uint c) {
                return codes.contains(c);
            });
        }
    };
    // face data hash (or a standard font's name) → its fonts, in the order found or made
    QHash<QByteArray, QList<Face>> faces;
    QByteArray source; // the file all pages of the document were read from
    bool sourceKnown = false; // false also once pages came in from elsewhere
    bool foreignPages = false;
    std::optional<bool> sourceVerdict; // whether that file may hold our faces
    QSet<int> writtenPages; // pages changed since: where our faces may be too
    QSet<QByteArray> earlierFaces; // faces a document this one was read from wrote
    int indexedPages = 0; // pagesByFont covers pages 0 .. indexedPages - 1
    // "length:" + embedded data length, or "face:" + the key a subset of ours
    // carries → pages with such a font
    QMultiHash<QByteArray, int> pagesByFont;
};

QHash<FPDF_DOCUMENT, DocumentFaces> &documentFaces()
{
    static QHash<FPDF_DOCUMENT, DocumentFaces> map;
    return map;
}

// The characters a face maps, kept for the faces written with lately.
const QSet<uint> &charactersOfFace(const QByteArray &key, const QByteArray &data)
{
    static QHash<QByteArray, QSet<uint>> known;
    const auto it = known.constFind(key);
    if (it != known.cend())
        return *it;
    if (known.size() >= 32)
        known.clear();
    return *known.insert(key, faceCharacters(data));
}

// The characters a font must give codes to for `text`, and the space every
// writer may add after it. A character of the plane the face lacks gets a
// code all the same (its glyph is the empty one, its text survives search);
// one beyond U+FFFF it lacks has none, and writing it is refused.
QSet<uint> neededCharacters(const QSet<uint> &face, const QString &text)
{
    QSet<uint> needed { 0x20 };
    for (uint c : text.toUcs4()) {
        if (c <= 0xFFFF || face.contains(c))
            needed.insert(c);
    }
    return needed;
}

// A subset's codes: code i + 1 for its i-th character.
QHash<uint, uint> codesOf(const QList<uint> &characters)
{
    QHash<uint, uint> codes;
    codes.reserve(characters.size());
    for (qsizetype i = 0; i < characters.size(); ++i)
        codes.insert(characters.at(i), uint(i + 1));
    return codes;
}

// The characters a new subset gets beside those needed now: printable ASCII,
// common typographic marks and, for letters of the alphabetic scripts (below
// U+0800), the rest of their 128-character block, so the next words of the
// same language find their glyphs in the same font.
QSet<uint> withNeighbours(const QSet<uint> &needed, const QSet<uint> &face)
{
    QSet<uint> out = needed;
    const auto add = [&](uint c) {
        if (face.contains(c))
            out.insert(c);
    };
    for (uint c = 0x20; c <= 0x7E; ++c)
        add(c);
    for (uint c : { 0xA0u, 0xA9u, 0xABu, 0xB0u, 0xB1u, 0xBBu, 0xD7u, 0x2013u, 0x2014u, 0x2018u,
             0x2019u, 0x201Cu, 0x201Du, 0x201Eu, 0x2022u, 0x2026u, 0x20ACu, 0x2116u })
        add(c);
    QSet<uint> blocks;
    for (uint c : needed) {
        if (c >= 0x80 && c < 0x800)
            blocks.insert(c & ~0x7Fu);
    }
    for (uint block : std::as_const(blocks)) {
        for (uint c = block; c < block + 0x80; ++c)
            add(c);
    }
    return out;
}

// The first font of `key` that shows `needed`.
FPDF_FONT knownFont(FPDF_DOCUMENT doc, const QByteArray &key, const QSet<uint> &needed = {})
{
    const DocumentFaces &entry = documentFaces()[doc];
    for (const DocumentFaces::Face &face : entry.faces.value(key)) {
        if (face.shows(needed))
            return face.font;
    }
    return nullptr;
}

// Length of an embedded font's data; 0 for a font the page does not embed.
size_t embeddedLength(FPDF_FONT font)
{
    size_t length = 0;
    if (!font || !api().FPDFFont_GetIsEmbedded(font)
        || !api().FPDFFont_GetFontData(font, nullptr, 0, &length))
        return 0;
    return length;
}

QByteArray embeddedData(FPDF_FONT font, size_t length)
{
    QByteArray data(qsizetype(length), Qt::Uninitialized);
    size_t got = 0;
    if (!api().FPDFFont_GetFontData(font, reinterpret_cast<uint8_t *>(data.data()), length, &got)
        || got != length)
        return {};
    return data;
}

} // namespace

QByteArray embeddedProgram(FPDF_FONT font, size_t largest)
{
    size_t length = 0;
    if (!font || !api().FPDFFont_GetFontData(font, nullptr, 0, &length) || length == 0
        || length > largest)
        return {};
    return embeddedData(font, length);
}

QByteArray fontBaseName(FPDF_FONT font)
{
    const size_t length = font ? api().FPDFFont_GetBaseFontName(font, nullptr, 0) : 0;
    if (length <= 1 || length > 1024)
        return {};
    QByteArray name(qsizetype(length), '\0');
    if (api().FPDFFont_GetBaseFontName(font, name.data(), length) != length)
        return {};
    name.chop(1); // the terminating zero
    return name;
}

namespace {

// Whether the font's name starts with a subset tag ("ABCDEF+").
bool subsetNamed(FPDF_FONT font)
{
    const QByteArray name = fontBaseName(font);
    if (name.size() < 7)
        return false;
    for (int i = 0; i < 6; ++i) {
        if (name[i] < 'A' || name[i] > 'Z')
            return false;
    }
    return name[6] == '+';
}

// The embedded fonts of a page's text objects, each once.
QList<FPDF_FONT> embeddedFontsOnPage(FPDF_PAGE page)
{
    QList<FPDF_FONT> fonts;
    const int count = api().FPDFPage_CountObjects(page);
    for (int i = 0; i < count; ++i) {
        FPDF_PAGEOBJECT obj = api().FPDFPage_GetObject(page, i);
        if (!obj || api().FPDFPageObj_GetType(obj) != PAGEOBJ_TEXT)
            continue;
        FPDF_FONT font = api().FPDFTextObj_GetFont(obj);
        if (font && !fonts.contains(font) && embeddedLength(font) > 0)
            fonts.append(font);
    }
    return fonts;
}

// What the fonts of a page are, for the index of pages by font.
QSet<QByteArray> fontIdentities(FPDF_PAGE page)
{
    QSet<QByteArray> ids;
    for (FPDF_FONT font : embeddedFontsOnPage(page)) {
        const size_t length = embeddedLength(font);
        ids.insert("length:" + QByteArray::number(qulonglong(length)));
        if (subsetNamed(font)) {
            const QByteArray key = subsetMark(embeddedData(font, length)).faceKey;
            if (!key.isEmpty())
                ids.insert("face:" + key);
        }
    }
    return ids;
}

// A font of a page made from the face `data` (key `key`); borrowed from the page.
struct FoundFont {
    FPDF_FONT font = nullptr;
    QHash<uint, uint> codes;
    bool whole = false;
};

QList<FoundFont> faceFontsOnPage(FPDF_PAGE page, const QByteArray &key, const QByteArray &data)
{
    QList<FoundFont> found;
    for (FPDF_FONT font : embeddedFontsOnPage(page)) {
        const size_t length = embeddedLength(font);
        if (length == size_t(data.size())) {
            if (embeddedData(font, length) == data)
                found.append({ font, {}, true });
        } else if (subsetNamed(font)) {
            const SubsetMark mark = subsetMark(embeddedData(font, length));
            if (mark.faceKey == key)
                found.append({ font, codesOf(mark.characters), false });
        }
    }
    return found;
}

// Keeps fonts that a page holds for the document: the engine offers no call
// that adds a reference, so a text object made from each font (never put on
// a page) holds one until the document closes. Returns a kept font that
// shows `needed`, if any.
FPDF_FONT keepFoundFonts(FPDF_DOCUMENT doc, DocumentFaces &entry, const QByteArray &key,
    const QList<FoundFont> &found, const QSet<uint> &needed)
{
    QList<DocumentFaces::Face> &list = entry.faces[key];
    FPDF_FONT showing = nullptr;
    for (const FoundFont &f : found) {
        qsizetype index = std::find_if(list.cbegin(), list.cend(),
                              [&](const DocumentFaces::Face &face) { return face.font == f.font; })
            - list.cbegin();
        if (index == list.size()) {
            FPDF_PAGEOBJECT holder = api().FPDFPageObj_CreateTextObj(doc, f.font, 1.0f);
            FPDF_FONT font = holder ? api().FPDFTextObj_GetFont(holder) : nullptr;
            if (!font) {
                if (holder)
                    api().FPDFPageObj_Destroy(holder);
                continue;
            }
            list.append({ font, holder, f.codes, f.whole });
        }
        if (!showing && list.at(index).shows(needed))
            showing = list.at(index).font;
    }
    return showing;
}

// Whether the document's pages may hold a face this program embedded, from
// a look at its file (made once).
bool mayHoldWrittenFaces(DocumentFaces &entry)
{
    if (!entry.sourceKnown)
        return true;
    if (!entry.sourceVerdict) {
        entry.sourceVerdict = fileMayHoldWrittenFaces(entry.source);
        entry.source.clear();
    }
    return *entry.sourceVerdict;
}

// What the request looks for on pages: the face, the text's characters.
struct FaceRequest {
    QByteArray key;
    QByteArray data;
    QSet<uint> needed;
    QList<QByteArray> identities() const
    {
        return { "face:" + key, "length:" + QByteArray::number(qulonglong(data.size())) };
    }
};

// Reads the pages not read yet, in order, noting which fonts each embeds,
// until one holds a font of the face that shows the characters. Each page
// is read once for all faces.
FPDF_FONT indexPagesUntil(FPDF_DOCUMENT doc, DocumentFaces &entry, const FaceRequest &request)
{
    const int count = api().FPDF_GetPageCount(doc);
    const QList<QByteArray> wanted = request.identities();
    while (entry.indexedPages < count) {
        const int index = entry.indexedPages++;
        PageHolder page(api().FPDF_LoadPage(doc, index));
        if (!page)
            continue;
        const QSet<QByteArray> ids = fontIdentities(page.get());
        for (const QByteArray &id : ids)
            entry.pagesByFont.insert(id, index);
        if (!ids.contains(wanted.at(0)) && !ids.contains(wanted.at(1)))
            continue;
        if (FPDF_FONT font = keepFoundFonts(doc, entry, request.key,
                faceFontsOnPage(page.get(), request.key, request.data), request.needed))
            return font;
    }
    return nullptr;
}

// A font of the face showing the characters on the first of these pages
// that has one.
FPDF_FONT fontOnPages(
    FPDF_DOCUMENT doc, DocumentFaces &entry, QList<int> pages, const FaceRequest &request)
{
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    for (int index : std::as_const(pages)) {
        PageHolder page(api().FPDF_LoadPage(doc, index));
        if (!page)
            continue;
        if (FPDF_FONT font = keepFoundFonts(doc, entry, request.key,
                faceFontsOnPage(page.get(), request.key, request.data), request.needed))
            return font;
    }
    return nullptr;
}

// The font this document already embeds for the face that shows the
// characters, held by its face map; null when the document has none. Other
// pages are read only when no known font does and none on `page` does: the pages
// written since an earlier state of the document wrote the face, and, only
// when the file may hold one, the pages in order until one has it, each page
// once for all faces. Fonts of the face found on the way that show too
// little are kept too: a larger subset made next takes their characters in.
FPDF_FONT findEmbeddedFont(FPDF_DOCUMENT doc, FPDF_PAGE page, const FaceRequest &request)
{
    if (FPDF_FONT font = knownFont(doc, request.key, request.needed))
        return font;
    DocumentFaces &entry = documentFaces()[doc];
    if (page) {
        if (FPDF_FONT font = keepFoundFonts(doc, entry, request.key,
                faceFontsOnPage(page, request.key, request.data), request.needed))
            return font;
    }
    if (entry.earlierFaces.contains(request.key)) {
        if (FPDF_FONT font = fontOnPages(doc, entry, entry.writtenPages.values(), request))
            return font;
    }
    if (!mayHoldWrittenFaces(entry))
        return nullptr;
    QList<int> pages;
    for (const QByteArray &id : request.identities())
        pages += entry.pagesByFont.values(id);
    if (FPDF_FONT font = fontOnPages(doc, entry, pages, request))
        return font;
    return indexPagesUntil(doc, entry, request);
}

// Keeps a font this program loaded (its reference is the map's) under `key`.
FPDF_FONT keepLoadedFont(FPDF_DOCUMENT doc, const QByteArray &key, FPDF_FONT font,
    const QHash<uint, uint> &codes = {}, bool whole = true)
{
    if (font)
        documentFaces()[doc].faces[key].append({ font, nullptr, codes, whole });
    return font;
}

FPDF_FONT loadCidFont(
    FPDF_DOCUMENT doc, const QByteArray &data, const QByteArray &cmap, const QByteArray &map)
{
    return api().FPDFText_LoadCidType2Font(doc, reinterpret_cast<const uint8_t *>(data.constData()),
        uint32_t(data.size()), cmap.constData(), reinterpret_cast<const uint8_t *>(map.constData()),
        uint32_t(map.size()));
}

FPDF_FONT loadUnicodeFont(FPDF_DOCUMENT doc, const QByteArray &data)
{
    const SupplementaryCodes extra = supplementaryCodes(data);
    const QByteArray map = cidToGlyphMap(data, extra);
    if (map.isEmpty())
        return nullptr;
    return loadCidFont(doc, data, unicodeCMap(extra), map);
}

// Embeds a subset of the face with the characters needed now, those of the
// face's other fonts in this document and their neighbours (the whole face
// when it cannot be cut).
FPDF_FONT loadFaceFont(FPDF_DOCUMENT doc, const FaceRequest &request, const QSet<uint> &face)
{
    QSet<uint> wanted = withNeighbours(request.needed, face);
    for (const DocumentFaces::Face &known : documentFaces()[doc].faces.value(request.key)) {
        for (auto it = known.codes.cbegin(); it != known.codes.cend(); ++it)
            wanted.insert(it.key());
    }
    QList<uint> characters = wanted.values();
    std::sort(characters.begin(), characters.end());
    const QByteArray subset = subsetFace(request.data, characters, request.key);
    if (!subset.isEmpty()) {
        const QList<quint32> glyphs = glyphsOfCharacters(subset, characters);
        if (FPDF_FONT font
            = loadCidFont(doc, subset, subsetCMap(characters), subsetGlyphMap(glyphs)))
            return keepLoadedFont(doc, request.key, font, codesOf(characters), false);
    }
    return keepLoadedFont(doc, request.key, loadUnicodeFont(doc, request.data));
}

// The face map's entry for `font` (of any open document); null for a font
// the map does not hold.
const DocumentFaces::Face *knownFace(FPDF_FONT font)
{
    for (const DocumentFaces &entry : std::as_const(documentFaces())) {
        for (const QList<DocumentFaces::Face> &fonts : entry.faces) {
            for (const DocumentFaces::Face &face : fonts) {
                if (face.font == font)
                    return &face;
            }
        }
    }
    return nullptr;
}

QByteArray fontData(FPDF_FONT font)
{
    return embeddedProgram(font);
}

const char *standardFontName(const QString &lower, FamilyClass cls, bool bold, bool italic)
{
    if (lower.contains(QLatin1String("helvetica")) || lower.contains(QLatin1String("arial"))
        || cls == FamilyClass::Sans) {
        return bold && italic ? "Helvetica-BoldOblique"
            : bold            ? "Helvetica-Bold"
            : italic          ? "Helvetica-Oblique"
                              : "Helvetica";
    }
    if (lower.contains(QLatin1String("courier")) || cls == FamilyClass::Mono) {
        return bold && italic ? "Courier-BoldOblique"
            : bold            ? "Courier-Bold"
            : italic          ? "Courier-Oblique"
                              : "Courier";
    }
    return bold && italic ? "Times-BoldItalic"
        : bold            ? "Times-Bold"
        : italic          ? "Times-Italic"
                          : "Times-Roman";
}

} // namespace

QString windowsFontsFolder()
{
    QString root = qEnvironmentVariable("WINDIR");
#ifdef Q_OS_WIN
    if (root.isEmpty())
        root = QStringLiteral("C:/Windows");
#else
    // Elsewhere the folder counts only when it is really there (tests and
    // mounted Windows installations provide one).
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return {};
#endif
    return QDir::fromNativeSeparators(root) + QStringLiteral("/Fonts");
}

QByteArray readFirstExistingFile(const QList<QString> &paths)
{
    for (const QString &path : paths) {
        QFile file(path);
        if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly))
            continue;
        return file.readAll();
    }
    return {};
}

QByteArray fallbackFontData(bool bold, bool italic)
{
    const QString windows = windowsFontsFolder();
    if (windows.isEmpty())
        return {};
    QStringList names;
    if (bold && italic)
        names << QStringLiteral("timesbi.ttf") << QStringLiteral("arialbi.ttf");
    if (bold)
        names << QStringLiteral("timesbd.ttf") << QStringLiteral("arialbd.ttf");
    if (italic)
        names << QStringLiteral("timesi.ttf") << QStringLiteral("ariali.ttf");
    names << QStringLiteral("times.ttf") << QStringLiteral("arial.ttf");
    QList<QString> paths;
    for (const QString &name : names)
        paths << windows + QLatin1Char('/') + name;
    return readFirstExistingFile(paths);
}

bool embeddingAllowed(const QByteArray &fontData)
{
    const QRawFont face(fontData, 12);
    if (!face.isValid())
        return false;
    const QByteArray os2 = face.fontTable("OS/2");
    return !(os2.size() >= 10 && (be16(os2, 8) & 0x0202) != 0);
}

namespace TrueTypeFont {

QString systemFamily(const QString &name, FaceChoice::Kind kind)
{
    return FaceChoice::family(name, kind);
}

QByteArray standalone(const QRawFont &face)
{
    if (!face.isValid())
        return {};
    const QByteArray os2 = face.fontTable("OS/2");
    if (os2.size() < 10 || (be16(os2, 8) & 0x0202) != 0)
        return {};
    if (!face.fontTable("fvar").isEmpty())
        return {};

    QMap<QByteArray, QByteArray> tables; // ordered by tag bytes
    for (const char *tag :
        { "head", "hhea", "maxp", "hmtx", "cmap", "loca", "glyf", "name", "post", "OS/2" }) {
        const QByteArray table = face.fontTable(tag);
        if (table.isEmpty())
            return {};
        tables.insert(QByteArray(tag, 4), table);
    }
    if (tables.value("head").size() < 54)
        return {};
    for (const char *tag : { "cvt ", "fpgm", "prep", "gasp", "kern", "GDEF", "GPOS", "GSUB", "vhea",
             "vmtx", "VORG", "BASE", "JSTF", "MATH", "PCLT", "VDMX", "hdmx", "LTSH" }) {
        const QByteArray table = face.fontTable(tag);
        if (!table.isEmpty())
            tables.insert(QByteArray(tag, 4), table);
    }
    return assembleTrueType(std::move(tables));
}

} // namespace TrueTypeFont

SupplementaryCodes supplementaryCodes(const QByteArray &fontData)
{
    SupplementaryCodes out;
    const QRawFont face(fontData, 12);
    if (!face.isValid())
        return out;
    const QByteArray cmap = face.fontTable("cmap");
    const int count = be16(cmap, 2);
    QMap<uint, quint32> found; // code point → glyph, in code point order
    for (int i = 0; i < count; ++i) {
        const int record = 4 + 8 * i;
        const quint16 platform = be16(cmap, record);
        const quint16 encoding = be16(cmap, record + 2);
        const bool unicode = (platform == 3 && encoding == 10) || platform == 0;
        const qint64 offset = be32(cmap, record + 4);
        if (!unicode || be16(cmap, int(offset)) != 12)
            continue;
        const quint32 groups = be32(cmap, offset + 12);
        for (quint32 g = 0; g < groups; ++g) {
            const qint64 at = offset + 16 + qint64(g) * 12;
            if (at + 12 > cmap.size())
                break;
            const quint32 first = be32(cmap, at);
            const quint32 last = std::min<quint32>(be32(cmap, at + 4), 0x10FFFF);
            const quint32 glyph = be32(cmap, at + 8);
            for (quint32 c = std::max<quint32>(first, 0x10000); c <= last && found.size() < 2048;
                 ++c) {
                const quint32 id = glyph + (c - first);
                if (id != 0)
                    found.insert(c, id);
            }
        }
        break;
    }
    for (auto it = found.cbegin(); it != found.cend() && out.characters.size() < 2048; ++it) {
        out.characters << it.key();
        out.glyphs << it.value();
    }
    return out;
}

QByteArray unicodeCMap(const SupplementaryCodes &extra)
{
    QByteArray out
        = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
          "/CMapName /QORLUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
          "endcodespacerange\n";
    // One range per high byte: a range that spans several high bytes is read
    // by the engine as if only its low byte changed.
    QList<int> highBytes;
    for (int hi = 0x00; hi <= 0xFF; ++hi) {
        if (hi < 0xD8 || hi >= 0xE0)
            highBytes << hi;
    }
    for (int start = 0; start < highBytes.size(); start += 100) {
        const int n = std::min<int>(100, int(highBytes.size()) - start);
        out += QByteArray::number(n) + " beginbfrange\n";
        for (int i = start; i < start + n; ++i) {
            const int hi = highBytes.at(i);
            out += QStringLiteral("<%1> <%2> <%1>\n")
                       .arg(hi << 8, 4, 16, QLatin1Char('0'))
                       .arg((hi << 8) | 0xFF, 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .toLatin1();
        }
        out += "endbfrange\n";
    }
    for (int start = 0; start < extra.characters.size(); start += 100) {
        const int n = std::min<int>(100, int(extra.characters.size()) - start);
        out += QByteArray::number(n) + " beginbfchar\n";
        for (int i = start; i < start + n; ++i) {
            const char32_t c = extra.characters.at(i);
            const QString pair = QString::fromUcs4(&c, 1);
            out += QStringLiteral("<%1> <%2%3>\n")
                       .arg(0xD800 + i, 4, 16, QLatin1Char('0'))
                       .arg(pair.at(0).unicode(), 4, 16, QLatin1Char('0'))
                       .arg(pair.at(1).unicode(), 4, 16, QLatin1Char('0'))
                       .toUpper()
                       .toLatin1();
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

QByteArray cidToGlyphMap(const QByteArray &fontData, const SupplementaryCodes &extra)
{
    const QRawFont face(fontData, 12);
    if (!face.isValid())
        return {};
    QByteArray map(131072, '\0');
    auto *bytes = reinterpret_cast<uchar *>(map.data());
    for (const auto &range : { std::pair<int, int> { 0x0000, 0xD7FF }, { 0xE000, 0xFFFF } }) {
        QString units;
        units.reserve(range.second - range.first + 1);
        for (int c = range.first; c <= range.second; ++c)
            units.append(QChar(char16_t(c)));
        std::vector<quint32> glyphs(size_t(units.size()), 0);
        int numGlyphs = int(glyphs.size());
        if (!face.glyphIndexesForChars(
                units.constData(), int(units.size()), glyphs.data(), &numGlyphs)
            || numGlyphs != int(units.size()))
            return {};
        for (int i = 0; i < numGlyphs; ++i)
            qToBigEndian<quint16>(quint16(glyphs[size_t(i)]), bytes + 2 * (range.first + i));
    }
    for (int i = 0; i < extra.glyphs.size() && i < 2048; ++i)
        qToBigEndian<quint16>(quint16(extra.glyphs.at(i)), bytes + 2 * (0xD800 + i));
    return map;
}

QByteArray hex4(uint value)
{
    return QByteArray::number(value, 16).toUpper().rightJustified(4, '0');
}

QByteArray subsetCMap(const QList<uint> &characters)
{
    QByteArray out
        = "/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n"
          "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
          "/CMapName /QORLUnicode def\n/CMapType 2 def\n1 begincodespacerange\n<0000> <FFFF>\n"
          "endcodespacerange\n";
    // Single codes only: ranges that cross a high byte are misread.
    for (qsizetype start = 0; start < characters.size(); start += 100) {
        const qsizetype n = std::min<qsizetype>(100, characters.size() - start);
        out += QByteArray::number(n) + " beginbfchar\n";
        for (qsizetype i = start; i < start + n; ++i) {
            const char32_t c = characters.at(i);
            QByteArray units;
            for (QChar unit : QString::fromUcs4(&c, 1))
                units += hex4(unit.unicode());
            out += '<' + hex4(uint(i + 1)) + "> <" + units + ">\n";
        }
        out += "endbfchar\n";
    }
    out += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
    return out;
}

QByteArray subsetGlyphMap(const QList<quint32> &glyphs)
{
    QByteArray map(2 * (glyphs.size() + 1), '\0');
    auto *bytes = reinterpret_cast<uchar *>(map.data());
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        qToBigEndian<quint16>(quint16(glyphs.at(i)), bytes + 2 * (i + 1));
    return map;
}

FPDF_FONT loadBestFont(FPDF_DOCUMENT doc, const QString &family, bool bold, bool italic,
    const QString &text, bool *unicodeCharcodes, FPDF_PAGE page, FaceChoice::Kind kind)
{
    if (unicodeCharcodes)
        *unicodeCharcodes = false;
    if (!doc)
        return nullptr;
    const QString lower = family.toLower();
    const FamilyClass cls = familyClass(family, kind);
    QStringList folders = fontFolders();

    QList<QString> candidates;
    for (const char *word : { "times", "arial", "helvetica", "courier", "calibri" }) {
        if (lower.contains(QLatin1String(word))) {
            const QString name = coreFontFileName(lower, cls, bold, italic);
            for (const QString &folder : folders)
                candidates << folder + QLatin1Char('/') + name;
            break;
        }
    }
    QStringList openNames { liberationFileName(cls, bold, italic),
        dejaVuFileName(cls, bold, italic) };
    if (lower.contains(QLatin1String("dejavu")))
        std::swap(openNames[0], openNames[1]);
    for (const char *folder : kOpenFontFolders)
        folders << QString::fromLatin1(folder);
    for (const QString &name : openNames) {
        for (const QString &folder : folders)
            candidates << folder + QLatin1Char('/') + name;
    }

    QByteArray data = systemFaceData(family, kind, bold, italic, text);
    if (data.isEmpty())
        data = readFirstExistingFile(candidates);
    if (!data.isEmpty() && !embeddingAllowed(data))
        data.clear();
    if (data.isEmpty())
        data = fallbackFontData(bold, italic);

    if (!data.isEmpty()) {
        // Every text, empty or not, goes through the Unicode fonts of the
        // face: a font of the same face loaded another way would share its
        // resource name on the page and garble one of the two (subsets differ
        // in their tags).
        const QByteArray key = dataKey(data);
        const QSet<uint> &face = charactersOfFace(key, data);
        const FaceRequest request { key, data, neededCharacters(face, text) };
        FPDF_FONT font = findEmbeddedFont(doc, page, request);
        if (!font)
            font = loadFaceFont(doc, request, face);
        if (font) {
            if (unicodeCharcodes)
                *unicodeCharcodes = true;
            return font;
        }
        const QByteArray simpleKey = "simple:" + key;
        if (FPDF_FONT font = knownFont(doc, simpleKey))
            return font;
        if (FPDF_FONT font = keepLoadedFont(doc, simpleKey,
                api().FPDFText_LoadFont(doc, reinterpret_cast<const uint8_t *>(data.constData()),
                    uint32_t(data.size()), FONT_TRUETYPE, 1)))
            return font;
    }
    const char *standard = standardFontName(lower, cls, bold, italic);
    const QByteArray standardKey = QByteArray("standard:") + standard;
    if (FPDF_FONT font = knownFont(doc, standardKey))
        return font;
    return keepLoadedFont(doc, standardKey, api().FPDFText_LoadStandardFont(doc, standard));
}

void noteDocumentSource(FPDF_DOCUMENT doc, const QByteArray &bytes)
{
    if (!doc)
        return;
    DocumentFaces &entry = documentFaces()[doc];
    if (entry.sourceKnown || entry.foreignPages)
        return;
    entry.source = bytes;
    entry.sourceKnown = true;
}

void notePageWritten(FPDF_DOCUMENT doc, int page)
{
    if (doc && page >= 0)
        documentFaces()[doc].writtenPages.insert(page);
}

void carryFaceKnowledge(FPDF_DOCUMENT from, FPDF_DOCUMENT to)
{
    auto &all = documentFaces();
    const auto it = all.find(from);
    if (!to || from == to || it == all.end())
        return;
    const bool verdict = mayHoldWrittenFaces(*it);
    const bool foreign = it->foreignPages;
    const QSet<int> written = it->writtenPages;
    QSet<QByteArray> faces = it->earlierFaces;
    for (auto face = it->faces.cbegin(); face != it->faces.cend(); ++face)
        faces.insert(face.key());
    DocumentFaces &next = all[to]; // may move the entry `it` points to
    next.source.clear();
    next.sourceKnown = !foreign;
    next.foreignPages = foreign;
    next.sourceVerdict = verdict;
    next.writtenPages += written;
    next.earlierFaces += faces;
}

void notePagesChanged(FPDF_DOCUMENT doc, bool pagesFromElsewhere)
{
    if (!doc)
        return;
    DocumentFaces &entry = documentFaces()[doc];
    entry.indexedPages = 0;
    entry.pagesByFont.clear();
    entry.writtenPages.clear(); // their numbers may have moved
    if (pagesFromElsewhere) {
        entry.foreignPages = true;
        entry.sourceKnown = false;
        entry.source.clear();
    }
}

void releaseDocumentFonts(FPDF_DOCUMENT doc)
{
    auto &all = documentFaces();
    const auto it = all.find(doc);
    if (it == all.end())
        return;
    for (const QList<DocumentFaces::Face> &fonts : std::as_const(it->faces)) {
        for (const DocumentFaces::Face &face : fonts) {
            if (face.holder)
                api().FPDFPageObj_Destroy(face.holder);
            else if (face.font)
                api().FPDFFont_Close(face.font);
        }
    }
    all.erase(it);
}

bool fontCovers(FPDF_DOCUMENT doc, FPDF_FONT font, const QString &text)
{
    const auto entry = documentFaces().constFind(doc);
    if (entry == documentFaces().cend())
        return true;
    for (auto it = entry->faces.cbegin(); it != entry->faces.cend(); ++it) {
        for (const DocumentFaces::Face &face : it.value()) {
            if (face.font != font)
                continue;
            if (face.whole)
                return true;
            const QList<uint> characters = text.toUcs4();
            return std::all_of(characters.cbegin(), characters.cend(),
                [&face](uint c) { return face.codes.contains(c); });
        }
    }
    return true;
}

bool textCharcodes(FPDF_FONT font, const QString &text, std::vector<uint32_t> *codes, uint *missing)
{
    codes->clear();
    const QList<uint> ucs4 = text.toUcs4();
    codes->reserve(size_t(ucs4.size()));
    // A subset's codes come from the face map, or from the font's own
    // list when the map does not hold it.
    const DocumentFaces::Face *known = knownFace(font);
    const QHash<uint, uint> *subset = known && !known->whole ? &known->codes : nullptr;
    QHash<uint, uint> read;
    QByteArray data;
    if (!known) {
        data = fontData(font);
        const SubsetMark mark = subsetMark(data);
        if (!mark.faceKey.isEmpty()) {
            read = codesOf(mark.characters);
            subset = &read;
        }
    }
    if (subset) {
        for (uint c : ucs4) {
            const uint code = subset->value(c);
            if (!code) {
                if (missing)
                    *missing = c;
                return false;
            }
            codes->push_back(code);
        }
        return true;
    }
    SupplementaryCodes extra;
    bool extraLoaded = false;
    for (uint c : ucs4) {
        if (c <= 0xFFFF) {
            codes->push_back(c);
            continue;
        }
        if (!extraLoaded) {
            extraLoaded = true;
            extra = supplementaryCodes(data.isEmpty() ? fontData(font) : data);
        }
        const int index = int(extra.characters.indexOf(c));
        if (index < 0) {
            if (missing)
                *missing = c;
            return false;
        }
        codes->push_back(0xD800u + uint(index));
    }
    return true;
}

} // namespace pdfinternal
