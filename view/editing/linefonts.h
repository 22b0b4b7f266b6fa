#pragma once
// The installed font a block line is shown with: PDF font names (subset tag,
// PostScript style suffixes) mapped to installed families, and the slant a
// line really has.

#include "text/textblock.h"

#include <QString>

// Installed family for a PDF font name: the subset tag dropped, known
// families by name, otherwise the stripped name itself ("Arial" when empty).
QString mapPdfFont(const QString &pdfName);

// The name says the face is slanted (Italic, Oblique, Slanted, Inclined).
bool fontNameLooksItalic(const QString &name);

// A line read from the PDF's own text objects: not fitted to its box, with a
// family, a size above 1 pt and at least one span.
bool isNativePdfLine(const TextBlock::Line &line);

// The line's slant: its own flag when it names a family, else the block's;
// a native line claiming italic in an upright font is upright.
bool effectiveLineItalic(const TextBlock::Line &line, const TextBlock &block);

class QFont;

// The text a line's font is measured with: the line's trimmed text (at most
// 80 characters), or a sample phrase when it has none.
QString representativeTextSample(const TextBlock::Line &line);

// The pixel size (minimum..120) whose tight ink height of `sample` is
// closest to `targetHeight`, the smaller one on a tie.
int fittedFontPixelSize(
    QFont font, const QString &sample, double targetHeight, int minimumPixelSize);

// Word or letter spacing that makes a recognised line's text as wide as its
// box at `zoom`.
void applyScannedOcrSpacing(
    QFont &font, const TextBlock::Line &line, double zoom, const QString &text);

// The font a line is drawn with at `zoom` (pixels per point); `text` is what
// the line will show (used when the line's own text is empty).
QFont lineRenderFont(const TextBlock::Line &line, const TextBlock &block, double zoom,
    const QString &text, bool scannedSpacing);
