#pragma once
// Document operations the block editor and the block previews share. A
// block's stored HTML is in points at zoom 1; the editor works in screen
// pixels at the view's zoom; this converts between the two.

class QTextDocument;

// Multiplies every size in the document by `factor`: a paragraph document
// (laid out on the point device) keeps fractional sizes; any other has its
// margins, indents, fixed line heights and font pixel sizes scaled, the
// pixel sizes rounded and kept within 1..1000 px. Nothing for a null
// document, a factor of 0 or less, or one within 0.001 of 1.
void scaleDocumentFontPixels(QTextDocument *document, double factor);
