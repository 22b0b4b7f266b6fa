#pragma once
// Fonts for the text objects the document core writes into pages. The best
// installed face for a family and style is embedded as a CID TrueType font
// cut down to the glyphs of the characters written (and their neighbours),
// with a ToUnicode map from its codes to the characters, so written text can
// be searched and copied; a font of the face already embedded by an earlier
// write is reused when it has every character, and a larger subset is
// embedded when none has. A face that cannot be cut is embedded whole, its
// codes then being the text's Unicode values. Everything here runs with the
// engine mutex held by the caller.

#include "pdf/pdfium_api.h"
#include "text/facechoice.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>
#include <vector>

class QRawFont;

namespace pdfinternal {

// The whole content of the first path that opens for reading, in list order;
// empty when none opens (a file that opens but is empty ends the search too).
QByteArray readFirstExistingFile(const QList<QString> &paths);

// The first readable core font file of the Windows fonts folder for the style.
QByteArray fallbackFontData(bool bold, bool italic);

// The Windows fonts folder ("WINDIR" + "/Fonts"); empty on other systems
// unless "WINDIR" names an existing folder.
QString windowsFontsFolder();

// False when the face's licence flags forbid embedding it (restricted licence
// or bitmap embedding only) or the data is no readable face.
bool embeddingAllowed(const QByteArray &fontData);

namespace TrueTypeFont {
// The installed family a PDF or free-form family name of that class is
// written with: the same choice the view draws the name with.
QString systemFamily(const QString &name, FaceChoice::Kind kind = FaceChoice::Kind::Unknown);
// A complete TrueType file with the face's tables; empty when the face cannot
// or may not be embedded (licence flags, variable fonts, missing tables).
QByteArray standalone(const QRawFont &face);
} // namespace TrueTypeFont

// Characters beyond U+FFFF cannot be written as two-byte codes; the font
// reserves the 2,048 codes of the surrogate range for the first such
// characters of its face (in code point order), so they survive too.
struct SupplementaryCodes {
    QList<uint> characters; // code point of the code 0xD800 + index
    QList<quint32> glyphs; // glyph of each of those characters
};
SupplementaryCodes supplementaryCodes(const QByteArray &fontData);

// The ToUnicode CMap "QORLUnicode": every code maps to itself (ranges of at
// most 256 codes, so each keeps one high byte), the reserved surrogate codes
// to their characters.
QByteArray unicodeCMap(const SupplementaryCodes &extra);

// The CIDToGIDMap: 65,536 big-endian glyph indices, entry c for code c.
QByteArray cidToGlyphMap(const QByteArray &fontData, const SupplementaryCodes &extra);

// The ToUnicode CMap of a subset font: code i + 1 maps to characters[i].
QByteArray subsetCMap(const QList<uint> &characters);

// The CIDToGIDMap of a subset font: entry i + 1 is glyphs[i], entry 0 the
// empty glyph.
QByteArray subsetGlyphMap(const QList<quint32> &glyphs);

// The engine font for a family, weight, slant and the text to be written;
// it has codes for the characters of that text only (and their neighbours),
// so text it was not asked for may need another font (fontCovers).
// *unicodeCharcodes becomes true when the text must be set as character codes
// (textCharcodes), false when it goes in as UTF-16 (FPDFText_SetText). The
// font belongs to the document's face map and lives until the document is
// closed (closeDocument); callers never close it. A font of the face the
// document already embeds is reused when it has the characters: the map's
// own, then one on `page`, then, only when the file may hold one, one on
// another page. `kind` is what the PDF says of the face's class; when the
// chosen face cannot be embedded a face of the same class stands in.
FPDF_FONT loadBestFont(FPDF_DOCUMENT doc, const QString &family, bool bold, bool italic,
    const QString &text, bool *unicodeCharcodes, FPDF_PAGE page = nullptr,
    FaceChoice::Kind kind = FaceChoice::Kind::Unknown);

// Whether `font`, got from loadBestFont for `doc`, has codes for every
// character of `text` that it would have been given for it.
bool fontCovers(FPDF_DOCUMENT doc, FPDF_FONT font, const QString &text);

// The program a font embeds (its font file stream's data); empty when it
// has none or a larger one.
QByteArray embeddedProgram(FPDF_FONT font, size_t largest = size_t(-1));

// The font's BaseFont name as the file spells it (subset tag included);
// empty when it has none.
QByteArray fontBaseName(FPDF_FONT font);

// The character codes that write `text` with a font whose flag was true.
// False (with the offending character in *missing when given) when a
// character has no code in that font: one the subset was not made for, or
// one beyond U+FFFF the face lacks.
bool textCharcodes(
    FPDF_FONT font, const QString &text, std::vector<uint32_t> *codes, uint *missing = nullptr);

} // namespace pdfinternal
