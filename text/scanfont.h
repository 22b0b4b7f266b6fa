#pragma once
// Scan fonts: TrueType faces built from the letters of a scanned page, so
// that edited scanned text keeps the look of the scan. A face is built from
// cut letters, travels with its block and is installed before it is drawn.

#include "text/textblock.h"

#include <QFont>
#include <QImage>
#include <QMap>
#include <QRawFont>
#include <QString>
#include <vector>

class QTextCursor;
class QTextCharFormat;

namespace ScanFont {

// Writes one TrueType face whose letter shapes are `letters` (3 to 256
// pictures keyed by UTF-16 code unit) and whose metrics are those of `base`.
// Returns the file and sets `family` ("QORL Scan " + 20 hex digits of the
// tables' digest), or returns empty bytes and an empty family.
QByteArray build(const QRawFont &base, const QMap<unsigned short, QImage> &letters, bool bold,
    bool italic, QString &family);

// Checks a face's bytes and adds it to the application font database once per
// family. True when the family is usable for drawing. Always false in a
// process without a GUI application, which has no font database.
bool install(const TextBlock::ScanFace &face);

// The ordinary family a registered scan family stands in for, else the argument.
QString baseFamily(const QString &family);

// The font with its families replaced by the registered base family when it
// is a scan face of another style than the one asked for; else unchanged.
QFont forStyle(QFont font, bool bold, bool italic);

// Cuts well-recognised letters of a recognised block out of the page picture
// and attaches one scan face per style its lines use. `scale` is picture
// pixels per PDF point, `pageHeight` the page height in points. Does nothing
// in a process without a GUI application (fonts cannot be loaded there).
void capture(TextBlock &block, const QImage &page, double scale, double pageHeight);

// Before a bold or italic change is merged into edited text: moves text set
// in a scan face of a style that no longer fits back to the face's base family.
void prepareStyleChange(QTextCursor &cursor, const QTextCharFormat &change);

namespace detail {

// Whether this process can load fonts (it runs a GUI application).
bool fontSystemAvailable();

// Structure checks of a scan face's bytes before any font code reads them.
// True when the file is acceptable; otherwise `why` says what is wrong.
bool checkFaceData(const QByteArray &data, QString *why = nullptr);

// The letters capture keeps for one style of a block (key: family, then the
// digits of bold and italic), in the order faces are made.
struct CapturedStyle {
    QString key;
    QFont font;
    QMap<unsigned short, QImage> letters;
};
std::vector<CapturedStyle> captureLetters(
    const TextBlock &block, const QImage &page, double scale, double pageHeight);

} // namespace detail

} // namespace ScanFont
