#pragma once
// Which installed face stands for a font a PDF names. A PDF says more of its
// fonts than their names: the descriptor's flags tell serif from sans and
// fixed pitch, and its italic angle the slant. Both the view, which draws a
// line, and the document core, which embeds the face that writes it, ask
// here, so what is edited looks like what is written.

#include <QString>
#include <QtGlobal>

namespace FaceChoice {

// The broad look of a face.
enum class Kind : quint8 { Unknown = 0, Serif, Sans, Mono, Symbol };

// Bits of a PDF font descriptor's /Flags.
enum DescriptorFlag : int {
    FixedPitch = 1,
    SerifFlag = 2,
    Symbolic = 4,
    Script = 8,
    Nonsymbolic = 32,
    ItalicFlag = 64,
    ForceBold = 1 << 18,
};

// What a PDF says of a font besides its name.
struct Descriptor {
    int flags = 0; // 0 or less: the PDF says nothing
    double italicAngle = 0; // degrees, negative leaning right
    bool fillAndStroke = false; // drawn in text render mode 2: a made-up bold
};

// The class and style of a PDF font.
struct Face {
    Kind kind = Kind::Unknown;
    bool bold = false;
    bool italic = false;
};

// The name without its subset tag (everything up to the first "+").
QString strippedName(const QString &pdfName);

// What the name alone says: the class (Unknown when it says nothing), and
// whether it names a bold or slanted face. TeX names (CMR10, CMBX12, SFTT1000,
// LMRoman10-Italic …) count as well as the usual style words.
Kind kindFromName(const QString &pdfName);
bool nameLooksBold(const QString &pdfName);
bool nameLooksItalic(const QString &pdfName);

// Class and style from the name and the descriptor. Weight is never taken
// from stem widths: a heavy book face is no bold face.
Face faceOf(const QString &pdfName, const Descriptor &descriptor);

// The installed family a PDF font is drawn and written with: the family the
// name names when it is installed, else its best installed likeness (the
// same design, a metric twin, then a face of the same class through the font
// configuration). Never a face of another class when one of the wanted class
// is installed. Without a GUI application (no font database) the first
// candidate is returned unchecked.
QString family(const QString &pdfName, Kind kind = Kind::Unknown);

// The class of an installed family as its face describes itself (fixed
// pitch, PANOSE and IBM class of its OS/2 table), else as its name says.
Kind installedKind(const QString &family);

// Forgets the families chosen so far (after fonts were installed).
void clearMemo();

} // namespace FaceChoice
