#pragma once
// Edited blocks drawn as they will be written into the page: a block's text
// in its line fonts (or its rich text), and for the active block the live
// text, selection and caret of its editor. All in viewport pixels; `rect` is
// the block's rectangle on screen and `zoom` the view's pixels per point.

#include "text/textblock.h"

#include <QRectF>

class QPainter;
class QTextEdit;

// Paints the block's text into `rect`.
void drawEditedTextPreview(
    QPainter &painter, const TextBlock &block, const QRectF &rect, double zoom);

// For a paragraph block the editor's live document with its selection and
// caret; for other blocks the caret over the preview. Nothing without an editor.
void drawPreviewEditorCaret(
    QPainter &painter, QTextEdit *editor, const TextBlock &block, const QRectF &rect, double zoom);

// The line that line `index` of the edited text is drawn with: the block's
// own line, or past its last line one more line at the block's line pitch.
TextBlock::Line visualLineForIndex(const TextBlock &block, int index);

// Turns the painter by `degrees` about the centre of `rect`; nothing below
// 0.1 degree.
void applyBlockRotation(QPainter &painter, const QRectF &rect, double degrees);

// The block carries rich text (its HTML is not blank).
bool blockHasRichTextPreview(const TextBlock &block);

namespace BlockPreviewMemo {

// Laid-out rich-text documents kept between paints (GUI thread); follows
// LineFontMemo's switch. Cleared with the line-font memo in benchmarks.
void clear();

} // namespace BlockPreviewMemo
