#pragma once
// How a block line is shown: the installed family for a PDF font name, the
// slant and colour of a line, and the font (face, pixel size, spacing) that
// reproduces a line's box at a zoom. The size searches are remembered, so
// repainting the same lines at the same zoom measures nothing again.

#include "text/textblock.h"

#include <QColor>
#include <QFont>
#include <QHashFunctions>
#include <QRectF>
#include <QString>

// The installed family for a PDF font name (subset tag and style suffixes
// allowed) of the class the PDF gives it; the same family the document core
// embeds for the name. Families this machine lacks become their likeness of
// that class: a metric twin, the same design, or the configuration's face.
QString mapPdfFont(const QString &pdfName, FaceChoice::Kind kind = FaceChoice::Kind::Unknown);

// A line read from a PDF text object with its own font, size and spans.
bool isNativePdfLine(const TextBlock::Line &line);

// Whether the line's spans differ in style from the line as a whole.
bool lineHasNativeRichSpans(const TextBlock::Line &line);

// Whether the name names a slanted face (style words and TeX names).
bool fontNameLooksItalic(const QString &name);

// The line's slant; a native line's italic flag holds only when its font
// is a slanted face, by its name or by what the PDF says of it.
bool effectiveLineItalic(const TextBlock::Line &line, const TextBlock &block);

// Makes `font` draw with the page's own font program registered as
// `programFamily` (nothing when empty), its own face falling back to the
// font's family for characters the program lacks.
void drawWithProgram(QFont &font, const QString &programFamily);

QColor lineTextColor(const TextBlock::Line &line, const TextBlock &block);

// The font a line is shown with at `zoom` (pixels per point). `text` is what
// the line will show, used when the line's own text is empty.
QFont lineRenderFont(const TextBlock::Line &line, const TextBlock &block, double zoom,
    const QString &text, bool scannedSpacing);

// Word or letter spacing that makes a recognised line's text fill its width.
void applyScannedOcrSpacing(
    QFont &font, const TextBlock::Line &line, double zoom, const QString &text);

// The pixel size (minimumPixelSize..120) whose ink height of `sample` is
// closest to `targetHeight`; the smaller size on a tie.
int fittedFontPixelSize(
    QFont font, const QString &sample, double targetHeight, int minimumPixelSize);

// The text a line's font is measured with.
QString representativeTextSample(const TextBlock::Line &line);

// The memo behind the functions above (process-wide, any thread).
namespace LineFontMemo {

struct Stats {
    quint64 hits = 0;
    quint64 misses = 0;
};

// On by default; the paint benchmark turns it off to measure the searches.
void setEnabled(bool on);
bool isEnabled();
void clear();
Stats stats();

// QFontMetricsF::tightBoundingRect, remembered by font and text.
QRectF tightBoundingRect(const QFont &font, const QString &text);

// A text in a font, as a key of what is measured or shaped once. QFont's
// equality covers family, sizes, weight, slant and both spacings.
struct FontText {
    QFont font;
    QString text;

    bool operator==(const FontText &o) const { return text == o.text && font == o.font; }
};

inline size_t qHash(const FontText &k, size_t seed = 0)
{
    return qHashMulti(seed, k.font, k.text);
}

} // namespace LineFontMemo
