// The three ways a text block's document is built in the editor: its stored
// rich text scaled to the zoom, a single native line in its own face with
// its spans, or one paragraph per line placed where the line stands.

#include "view/editing/editordocument.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"
#include "view/pdfview.h"

#include "text/blocktext.h"
#include "text/textparagraph.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

namespace {

QTextCharFormat lineFormat(const QFont &font, const QColor &color)
{
    // FontPropertiesAll writes the font's defaults as well as what was set on it, so nothing is
    // left to come from the document's default font.
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    format.setForeground(color);
    return format;
}

// A line's size written back is its size at zoom 1 whatever the zoom it was
// loaded at: the font fitted at the zoom is rounded to whole pixels, which
// at a small zoom would lose most of the size.
void setExactLineSize(QTextCharFormat &format, const TextBlock::Line &line, const TextBlock &block,
    const QString &text, double zoom, double ratio = 1.0)
{
    const QFont atOne = lineRenderFont(line, block, 1.0, text, true);
    // Kept as a fraction next to the whole-pixel font: 12 pixels at zoom 1 and a zoom of 0.4 store
    // 4.8, which divides back to 12, where a drawn size of 5 would give 12.5. A font sized in
    // points has a pixelSize of -1 and stores nothing.
    if (atOne.pixelSize() > 0)
        format.setProperty(kExactPixelSizeProperty, atOne.pixelSize() * ratio * zoom);
}

QFont withFamily(QFont font, const QString &family)
{
    // Replaces the whole family list, so the line font's own families do not remain as fallbacks.
    // The font is a copy and the caller's stays as it was.
    font.setFamilies({ family });
    return font;
}

// A span the page's own font program draws keeps that program's face and
// style, whatever the span's style flags say.
void useSpanProgram(QTextCharFormat &format, const TextBlock::Line::Span &span)
{
    // Must come after the span's bold and italic have been set, since it overrides them. Without a
    // program family the format is left alone.
    if (span.programFamily.isEmpty())
        return;
    QFont font = format.font();
    drawWithProgram(font, span.programFamily);
    // Just the families, weight and italic are taken over, so the size, colour and vertical
    // alignment already in the format survive.
    format.setFontFamilies(font.families());
    format.setFontWeight(font.weight());
    format.setFontItalic(font.italic());
}

// Resets what an earlier block left in the document's settings.
void resetDocumentSettings(QTextEdit *editor, bool wrap)
{
    QTextDocument *document = editor->document();
    document->documentLayout()->setPaintDevice(nullptr);
    document->setUseDesignMetrics(false);
    document->setDocumentMargin(0);
    QTextOption option;
    // Rich text wraps at the editor's width. The line loaders turn wrapping off because their
    // breaks come from the block's lines.
    option.setWrapMode(wrap ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    document->setDefaultTextOption(option);
}

void finishLoad(QTextEdit *editor, const QTextCharFormat &format)
{
    QTextCursor cursor(editor->document());
    cursor.movePosition(QTextCursor::Start);
    editor->setTextCursor(cursor);
    // With nothing selected this changes just the format for typing, so text entered at the start
    // matches the loaded line.
    editor->mergeCurrentCharFormat(format);
    editor->horizontalScrollBar()->setValue(0);
    editor->verticalScrollBar()->setValue(0);
    // Comes last because building the document marks it as modified; from here on the flag stands
    // for later edits.
    editor->document()->setModified(false);
}

} // namespace

void PdfView::loadRichBlock(QTextEdit *editor, const TextBlock &block)
{
    QTextDocument *document = editor->document();
    // The reset clears the paint device, so it has to precede the choice below, which sets up the
    // layout for a paragraph block or measures against the viewport for other rich text.
    resetDocumentSettings(editor, true);
    if (block.paragraph)
        TextParagraph::configure(*document);
    else
        document->documentLayout()->setPaintDevice(editor->viewport());
    // Replaces the whole content, so the passes below, which change sizes and blanks, can work
    // only after it.
    editor->setHtml(block.html);
    // Stored in points at zoom 1; the editor works in pixels.
    scaleDocumentFontPixels(document, zoom);
    // Fill-in blanks of the page's own text show as in a line block.
    raisePlaceholderUnderlines(*document);
    // A fresh cursor takes its format from the text it stands at, not from
    // the editor's typing format left over from before the load.
    editor->setTextCursor(QTextCursor(document));
}

void PdfView::loadNativeLineBlock(QTextEdit *editor, const TextBlock &block)
{
    resetDocumentSettings(editor, false);
    QTextDocument *document = editor->document();
    // The block must have at least one line; the first supplies the font and colour for the whole
    // text.
    const TextBlock::Line &line = block.lines.front();
    const QFont font = lineRenderFont(line, block, zoom, block.text, true);
    const QColor color = lineTextColor(line, block);
    editor->setFont(font);
    document->setDefaultFont(font);
    editor->setTextColor(color);
    editor->setPlainText(block.text);
    QTextCharFormat format = lineFormat(font, color);
    setExactLineSize(format, line, block, block.text, zoom);

    // There are three ways to fill the document: span by span, as one run whose underscores get
    // special treatment, or by formatting the plain text already set. In the first, the document
    // holds the spans' texts joined together instead of block.text.
    if (!line.spans.empty() && lineHasNativeRichSpans(line)) {
        document->clear();
        QTextCursor cursor(document);
        for (const TextBlock::Line::Span &span : line.spans) {
            if (span.text.isEmpty())
                continue;
            const QString family = span.fontFamily.trimmed();
            QTextCharFormat spanFormat = lineFormat(
                family.isEmpty() ? font : withFamily(font, mapPdfFont(family, span.fontKind)),
                color);
            setExactLineSize(spanFormat, line, block, block.text, zoom);
            spanFormat.setFontWeight(span.bold ? 700 : 400);
            // The italic flag alone is not enough here: the font must also be slanted or have a
            // name that looks italic, or the span stays upright.
            spanFormat.setFontItalic(
                span.italic && (span.fontSlanted || fontNameLooksItalic(span.fontFamily)));
            // An invalid or nearly transparent colour, with alpha below 9, gives way to the line's
            // colour so that the text stays visible.
            spanFormat.setForeground(
                span.color.isValid() && span.color.alpha() >= 9 ? span.color : color);
            if (span.superscript)
                spanFormat.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
            else if (span.subscript)
                spanFormat.setVerticalAlignment(QTextCharFormat::AlignSubScript);
            useSpanProgram(spanFormat, span);
            insertTextWithRaisedPlaceholderUnderlines(cursor, span.text, spanFormat);
        }
    } else if (block.text.contains(QStringLiteral("__"))) {
        document->clear();
        QTextCursor cursor(document);
        insertTextWithRaisedPlaceholderUnderlines(cursor, block.text, format);
    } else {
        // The text is already in place, so the format is merged over the whole of it, which adds
        // the exact size as well.
        QTextCursor cursor(document);
        cursor.select(QTextCursor::Document);
        cursor.mergeCharFormat(format);
    }
    // The line's format is passed, not the last span's, so typing at the start begins in the plain
    // line style.
    finishLoad(editor, format);
}

void PdfView::loadFixedLineBlock(QTextEdit *editor, const TextBlock &block)
{
    editor->clear();
    resetDocumentSettings(editor, false);
    QTextDocument *document = editor->document();
    const QStringList texts = currentBlockLines(block);
    // Page coordinates grow upwards, so a rectangle's top is its y plus its height, and the
    // distance down to a line is the block's top minus the line's.
    const double blockTop = block.rect.y() + block.rect.height();
    QTextCursor cursor(document);
    QTextCharFormat firstFormat;
    double bottom = 0;
    for (int i = 0; i < texts.size(); ++i) {
        const TextBlock::Line line = visualLineForIndex(block, i);
        const QString &text = texts[i];
        const QFont font = lineRenderFont(line, block, zoom, text, true);
        const double lineTop = line.rect.y() + line.rect.height();
        const double top = (blockTop - lineTop) * zoom;
        const double topMargin = std::max(0.0, top - bottom);
        // The larger of the inked height with a little room and the line's own scaled height. Ink
        // of 18 pixels at zoom 1.5 with a rectangle 12 high gives 19.5, against 18 from the
        // rectangle.
        const double height
            = std::max(LineFontMemo::tightBoundingRect(font, text).height() + std::max(zoom, 1.0),
                line.rect.height() * zoom);

        QTextBlockFormat blockFormat;
        blockFormat.setTopMargin(topMargin);
        blockFormat.setBottomMargin(0);
        blockFormat.setLeftMargin(std::max(0.0, (line.rect.x() - block.rect.x()) * zoom));
        blockFormat.setLineHeight(height, QTextBlockFormat::FixedHeight);
        // A cleared document already has one empty paragraph, so the first line formats that one;
        // inserting would leave a blank paragraph on top.
        if (i == 0)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat);

        const QColor color = lineTextColor(line, block);
        QTextCharFormat format = lineFormat(font, color);
        setExactLineSize(format, line, block, text, zoom);
        if (i == 0)
            firstFormat = format;
        // Gives an empty line the right font too, since it has no characters to carry a format.
        cursor.setBlockCharFormat(format);
        // The spans describe the stored text. If the current text differs from it, they no longer
        // match, and the line is inserted in one format.
        if (text == line.text && lineHasNativeRichSpans(line)) {
            for (const TextBlock::Line::Span &span : line.spans) {
                if (span.text.isEmpty())
                    continue;
                QFont spanFont = font;
                if (!span.fontFamily.isEmpty())
                    spanFont = withFamily(font, mapPdfFont(span.fontFamily, span.fontKind));
                QTextCharFormat spanFormat = lineFormat(spanFont, color);
                spanFormat.setFontWeight(span.bold ? 700 : 400);
                spanFormat.setFontItalic(span.italic);
                setExactLineSize(spanFormat, line, block, text, zoom);
                // The sizes must be positive for the ratio to make sense. A span of 6 in a line of
                // 12 halves a 25-pixel font to 12.5, drawn at 13, while the exact size set next
                // keeps the fraction and replaces the one stored above.
                if (span.fontSize > 0 && line.fontSize > 0 && font.pixelSize() > 0) {
                    const double ratio = double(span.fontSize) / line.fontSize;
                    spanFormat.setProperty(QTextFormat::FontPixelSize,
                        std::max(1, int(std::lround(font.pixelSize() * ratio))));
                    setExactLineSize(spanFormat, line, block, text, zoom, ratio);
                }
                spanFormat.setForeground(span.color.isValid() ? span.color : color);
                if (span.superscript)
                    spanFormat.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
                if (span.subscript)
                    spanFormat.setVerticalAlignment(QTextCharFormat::AlignSubScript);
                useSpanProgram(spanFormat, span);
                insertTextWithRaisedPlaceholderUnderlines(cursor, span.text, spanFormat);
            }
        } else {
            insertTextWithRaisedPlaceholderUnderlines(cursor, text, format);
        }
        // Starts from the paragraph's real top, which lies below the wanted one when lines
        // overlap, so the next margin is measured from where this paragraph truly ends.
        bottom = std::max(top, bottom) + height;
    }
    // The first line's format goes with the cursor's place at the start. With no lines it is empty
    // and the merge changes nothing.
    finishLoad(editor, firstFormat);
}
