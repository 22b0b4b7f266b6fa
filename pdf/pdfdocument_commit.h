#pragma once
// Writers that turn edited blocks into page content: the program's own
// rich-text objects and the outlines-plus-invisible-text repair of scan-face
// glyphs. Both run with the engine mutex held, on the caller's document and
// page, and leave content regeneration of the target page to the caller.

#include "pdf/pdfium_internal.h"
#include "text/textblock.h"

#include <QList>
#include <QPointF>
#include <QRectF>
#include <QSet>
#include <QStringList>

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

// A fingerprint of a page's characters (their count and codes): the
// character indexes a block was read with still name the same characters
// while the page gives the same stamp.
quint32 pageCharacterStamp(FPDF_TEXTPAGE textPage);

// Adds the object and, for a form, everything drawn from inside it.
void addWithFormContents(FPDF_PAGEOBJECT object, QSet<FPDF_PAGEOBJECT> &into);

// One character of the page as a commit reads it before anything changes.
struct PageChar {
    FPDF_PAGEOBJECT object = nullptr;
    unsigned int unicode = 0;
    QRectF box;
    QPointF origin;
    bool hasOrigin = false;
    bool invisible = false;
    bool generated = false; // a space the engine put between words, no glyph
    // The glyph's advance as the font's widths give it (-1: unknown): text
    // extraction places the next character by it.
    double advance = -1;
};

// A character's advance from the font's widths; -1 when unknown.
double charAdvance(FPDF_TEXTPAGE textPage, int index);

// Every character of the page with its object and place (and the page's
// character stamp when asked); false when the page's text cannot be read.
bool readPageChars(FPDF_PAGE page, std::vector<PageChar> *chars, quint32 *stamp);

// A code that carries no ink: nothing, or white space.
bool isBlankCode(unsigned int u);

// The one UTF-16 unit that asks the font for a glyph's code: the character
// itself, or for a ligature the engine read as several letters, the
// presentation form those letters come from.
bool glyphUnit(const QString &letters, char16_t *unit);

// A block whose change lies inside its lines from one of them on, written
// back as those lines alone (pdfdocument_linerewrite.cpp): the lines before
// stay on the page as they are, and the changed line and the ones after it
// are set again in the page fonts they were in, broken again at the block's
// width when the change no longer fits its line.
struct LineRewrite {
    int line = -1;  // the first of the block's lines that changed
    int count = 0;  // how many of the block's lines the new lines replace
    // The new lines, top to bottom, each with the old line whose look it
    // takes and how far its baseline lies above that line's (negative:
    // below), for a writer that cannot use the page fonts.
    struct NewLine {
        QString text;
        int like = -1;
        double lift = 0;
    };
    std::vector<NewLine> lines;
    // The new lines in the page fonts their characters were in, one object a
    // run of one font and baseline, made while the page still holds those
    // fonts (the objects keep them alive once the old characters are gone);
    // none when the line's glyphs cannot be placed one by one.
    std::vector<OwnedObject> objects;
    // Per object, the inked characters it must give back to count as written.
    QStringList inked;
};

// Whether the block qualifies: read from the page as it is (`chars` and
// `stamp` from readPageChars before anything changed), neither moved nor
// turned nor restyled, and its plain text differs from the lines it was read
// from inside one line that still fits the block's width, or from one line
// on in a paragraph the page broke at its width (ragged on the right or
// justified) that can be broken again within the block, or in a block of one
// line, grows to the right where nothing else on the page stands in the way.
bool planLineRewrite(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<PageChar> &chars,
    quint32 stamp, const TextBlock &block, LineRewrite *out);

// Puts the planned lines on the page and checks they read back as the new
// text; false (the page as before) when the page fonts cannot carry it.
bool writeRewrittenLine(FPDF_PAGE page, LineRewrite &plan);

// What taking a page's own text out from under written-back blocks did.
struct TextRemoval {
    bool changed = false;
    // Characters that could not be taken out of their text object (they are
    // drawn from a form the page shares, or their object could not be
    // rebuilt without them): their ink is covered instead.
    QList<QRectF> covered;
    // Text objects that hold characters of blocks that stay: nothing else
    // may remove them.
    QSet<FPDF_PAGEOBJECT> kept;
    // Per block: it was read from the page as it is now, so its characters
    // are known one by one.
    std::vector<bool> readFromPage;
};

// Takes out of the page exactly the characters the written-back blocks
// (`writtenBack[i]` for blocks[i]) were read from. A text object that also
// holds characters of other blocks is rebuilt from those characters alone,
// in the same font object of the page, at their exact places. Blocks not
// read from this page state take the unowned visible characters of their
// source area.
// `read` is the page's characters and stamp when the caller already read
// them on the page as it still is. False when the page refused a change or
// its text could not be read.
bool removeBlockCharacters(FPDF_DOCUMENT doc, FPDF_PAGE page, const std::vector<TextBlock> &blocks,
    const std::vector<bool> &writtenBack, TextRemoval *out,
    const std::pair<const std::vector<PageChar> *, quint32> &read = { nullptr, 0 });

// Writes again, with every glyph's place spelt out, the page's text objects
// that place glyphs with character or word spacing: regenerated page content
// leaves those operators out, which would draw such text narrower. Run on a
// changed page just before its content is regenerated.
bool respellSpacedText(FPDF_DOCUMENT doc, FPDF_PAGE page, TextRemoval *out);

// Regenerates a changed page's content, spacing kept (respellSpacedText):
// every writer that changes a page's objects ends with this.
bool regeneratePageContent(FPDF_DOCUMENT doc, FPDF_PAGE page);

// Tags an object drawn see-through (fill or stroke alpha below opaque, or
// blended) so every later regeneration of its page writes it again. Call it
// once the object's colours are set, before it goes on the page.
void keepOwnStateCurrent(FPDF_PAGEOBJECT object, bool blended = false);

} // namespace pdfinternal
