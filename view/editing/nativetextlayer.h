#pragma once
// The page's own text and pictures as editable blocks: raw text lines cleaned
// of decorative fill-in runs, recognised fragments that only sit on ink
// pictures dropped, too thin a layer refused, lines grouped into paragraphs
// and put in reading order. Pure functions of the document; safe on pool
// threads (every document call takes the document's own lock).

#include "text/textblock.h"

#include <QRectF>
#include <QString>
#include <vector>

class PdfDocument;

// The editable blocks of the page's own text layer in reading order,
// followed by the page's picture blocks; empty when the page has no usable
// text layer (also when it has pictures).
std::vector<TextBlock> nativeTextBlocksForPage(PdfDocument &document, int page);

// Sorts blocks in place into reading order: left column before right in the
// top quarter, left before right on a shared line, otherwise higher first.
// The relation is not transitive for every layout; the sort still ends and
// stays inside the vector.
void sortReadingOrder(std::vector<TextBlock> &blocks, double pageWidth, double pageHeight);

// The block's text is a row of dashes, underscores and spaces only (at least
// three characters after simplifying).
bool isDecorativeNativeSeparator(const TextBlock &block);

// The block lies on an ink picture and its text looks like noise.
bool looksLikeInkLayerTextArtifact(const TextBlock &block, const std::vector<TextBlock> &images);

// The text without decorative runs of three or more characters at its start
// and end, trimmed.
QString stripNativeDecorativePadding(const QString &text);

// A line rectangle (PDF points) grown to a comfortable editing height for
// its font size, with a little room at each side.
QRectF expandedNativeTextRect(const QRectF &rect, double fontSize);
