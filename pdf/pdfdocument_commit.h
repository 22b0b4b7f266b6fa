#pragma once
// Writers that turn edited blocks into page content: the program's own
// rich-text objects and the outlines-plus-invisible-text repair of scan-face
// glyphs. Both run with the engine mutex held, on the caller's document and
// page, and leave content regeneration of the target page to the caller.

#include "pdf/pdfium_internal.h"
#include "text/textblock.h"

class QTextDocument;

namespace pdfinternal {

// Draws the block's rich text into a one-page PDF of the block's size,
// imports that page as a form object at the block's place (turned by the
// block's rotation about its centre) and marks it "QORLText" with the
// block's JSON. False leaves the page untouched.
bool insertRichTextBlock(FPDF_DOCUMENT doc, FPDF_PAGE page, const TextBlock &block);

// The same, for a JSON already made from the block (tests size limits with it).
bool insertRichTextBlockJson(
    FPDF_DOCUMENT doc, FPDF_PAGE page, const TextBlock &block, const QByteArray &json);

// On the temporary page the rich text was drawn into: when the drawing did
// not carry the block's scan faces as fonts, redraws every glyph as a filled
// outline with the character as invisible text over it, so the block still
// reads as text. True when nothing was needed or the page was rebuilt.
bool restoreScanTextMapping(
    FPDF_DOCUMENT doc, FPDF_PAGE page, QTextDocument &text, const TextBlock &block);

// The placement of a block's own (0, 0, w, h) space on the page: moved to the
// block's corner and turned clockwise (as seen on screen) by its rotation
// about its centre.
FS_MATRIX blockPlacement(const TextBlock &block);

} // namespace pdfinternal
