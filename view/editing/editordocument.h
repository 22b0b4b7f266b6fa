#pragma once
// Document operations the block editor, the inline text box and the block
// previews share. A block's stored HTML is in points at zoom 1; the editor
// works in screen pixels at the view's zoom; this converts between the two
// and writes an edited document back into its block.

#include "text/textblock.h"

#include <QSizeF>
#include <QString>
#include <QTextFormat>

class QTextCharFormat;
class QTextCursor;
class QTextDocument;
class QTextEdit;

// A fragment's exact pixel size before rounding, kept in its character
// format so that scaling down and up again (zooming out and back in) gives
// the size it started with instead of one rounded twice.
constexpr int kExactPixelSizeProperty = QTextFormat::UserProperty + 0x0a51;

// Multiplies every size in the document by `factor`: a paragraph document
// (laid out on the point device) keeps fractional sizes; any other has its
// margins, indents, fixed line heights and font pixel sizes scaled, the
// pixel sizes rounded and kept within 1..1000 px. Nothing for a null
// document, a factor of 0 or less, or one within 0.001 of 1.
void scaleDocumentFontPixels(QTextDocument *document, double factor);

// Writes the editor's document into `block`: always its plain text; HTML
// (and the rich-edited mark) only when `force`, the block is already rich
// edited, it has HTML and the document changed, a line with spans of its
// own styles changed, or the document holds an underlined blank. The HTML
// is stored at zoom 1. A paragraph block whose document is unchanged is
// left alone unless forced. Nothing for a null editor.
void applyEditedTextDocument(TextBlock &block, QTextEdit *editor, bool force, double zoom);

// Gives the editor `text` the way typing over a selection does: the stretch
// between the longest common start and end of the old and new text is
// selected and the difference typed in with the cursor's format, so the
// characters around it keep theirs and the document counts as modified.
// Nothing (and no modification) when the text is already the same; false
// for a null editor.
bool typeEditorText(QTextEdit *editor, const QString &text);

// After a change in a paragraph editor: the page's line ends (forced breaks)
// from the cursor's line on become spaces again, so the edited line and the
// ones after it flow at the block's width while the lines above keep the
// page's breaks. True when something was released.
bool releaseLineEndsFromCursor(QTextEdit *editor);

// The size of the editor's content laid out at `width` pixels (the larger
// of that width and the content's ideal width), in the editor's pixels.
QSizeF editorDocumentSizeForWidth(QTextEdit *editor, int width);

// The neutral flowing layout: no margins, wrapping at word boundaries or
// anywhere, every paragraph without top and bottom margin at single line
// height. Null is ignored.
void normalizeEditorTextLayout(QTextEdit *editor);

// Makes the editor and its viewport transparent and frameless; the view
// paints the block under it. Null is ignored.
void setEditorRotatedPresentation(QTextEdit *editor);

// Inserts `text` with `format`; a run of two or more underscores (a fill-in
// blank) goes in as as many underlined no-break spaces.
void insertTextWithRaisedPlaceholderUnderlines(
    QTextCursor &cursor, const QString &text, const QTextCharFormat &format);

// The document holds an underlined blank (a no-break space with underline).
bool documentHasPlaceholderUnderline(const QTextDocument &document);

// Turns the runs of two or more underscores already in the document (rich
// text loaded from HTML) into the same underlined blanks, each run keeping
// its fragment's character format. A run split between two formats is left
// as it stands.
void raisePlaceholderUnderlines(QTextDocument &document);

// The way back: every underlined no-break space becomes an underscore in its
// fragment's format without the underline; typed text in or beside a blank
// stays as it is.
void lowerPlaceholderUnderlines(QTextDocument &document);

// The block as the page is to get it: the blanks in its stored HTML become
// the underscores they stand for, and its text follows when it is the
// HTML's text. False (nothing touched) when the HTML holds no blank.
bool restorePlaceholderUnderscores(TextBlock &block);
