#pragma once
// Cutting a TrueType face down to the glyphs of the characters written with
// it, so a font embedded for a word weighs a few kilobytes instead of the
// whole face. A subset is an ordinary TrueType file: its glyphs are numbered
// anew and its character map holds only the kept characters, so maps built
// from its own character map stay right. It carries the key of the face it
// was cut from, which finds it again in files written earlier, and a
// six-letter tag before its PostScript name, as subsets in PDF files do.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QSet>

namespace pdfinternal {

// The six capital letters of a subset's tag ("ABCDEF" in "ABCDEF+Name"),
// from a SHA-1 digest of what tells the subset from others of its face.
QByteArray subsetTagFromDigest(const QByteArray &digest);

// The characters the face maps to glyphs; empty for data that is no face.
QSet<uint> faceCharacters(const QByteArray &fontData);

// The face cut down to the glyphs of `characters` (in code point order, each
// once; characters the face lacks keep their place without a glyph), named
// "TAGXYZ+PostScriptName" and marked with `faceKey` and the character list;
// empty when the face cannot be cut (no TrueType outlines, damaged data).
QByteArray subsetFace(
    const QByteArray &fontData, const QList<uint> &characters, const QByteArray &faceKey);

// What a subset made by subsetFace carries: its face's key and its
// characters. Text written with it uses code i + 1 for characters[i], so
// the font's maps and the program's width list stay as short as the list.
struct SubsetMark {
    QByteArray faceKey; // empty for any other data
    QList<uint> characters;
};
SubsetMark subsetMark(const QByteArray &fontData);

// The glyph the face gives each character (0 where it has none).
QList<quint32> glyphsOfCharacters(const QByteArray &fontData, const QList<uint> &characters);

// The PostScript name the face's name table gives (its first such entry);
// empty when it has none.
QString postScriptName(const QByteArray &fontData);

// A TrueType file holding these tables (keyed by four-byte tag), with its
// directory and checksums; empty when it would exceed 32 MB.
QByteArray assembleTrueType(QMap<QByteArray, QByteArray> tables);

// The tables of a TrueType file by tag; empty for data that is none.
QMap<QByteArray, QByteArray> trueTypeTables(const QByteArray &fontData);

} // namespace pdfinternal
