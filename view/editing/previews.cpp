/*
 * Draws edited text blocks onto a page view, and the caret or live text of the editor open on one.
 * drawEditedTextPreview picks one of four ways to draw by what the block holds: HTML in a
 * paragraph, other HTML, plain text without lines, or separate lines. Block geometry is in page
 * units with y growing upwards and is turned into screen pixels by the zoom and the target rect.
 * Laid-out documents and shaped lines are kept in two static caches between paints, both emptied
 * by BlockPreviewMemo::clear. Line drawing and the line caret share visualLineForIndex and
 * lineRenderFont, so a change to either moves text and caret together.
 */
#include "view/editing/previews.h"

#include "text/blocktext.h"
#include "text/scanfont.h"
#include "text/textparagraph.h"
#include "view/editing/editordocument.h"
#include "view/editing/linefonts.h"

#include <QAbstractTextDocumentLayout>
#include <QCache>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QPainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextLayout>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The upper edge of a page rect is y plus height, because page y grows upwards. A line's distance
// down the screen is therefore the block's top minus the line's top: tops of 150 and 142 give 8
// units, or 16 pixels at zoom 2.
double lineTop(const QRectF &r)
{
    return r.y() + r.height();
}

// ---- Rich blocks ----------------------------------------------------------

// Parsing and laying out HTML costs far more than drawing it, so the
// documents of rich blocks are kept between paints.
QCache<QString, QTextDocument> &documentMemo()
{
    // Each entry costs 1, so the cache holds up to 256 documents and drops the least recently
    // used. Nothing locks it, so its callers have to share one thread.
    static QCache<QString, QTextDocument> cache(256);
    return cache;
}

// Seventeen significant digits tell any two different finite doubles apart, so sizes or zooms that
// differ only slightly never share a cache key.
QString hexNumber(double v)
{
    return QString::number(v, 'g', 17);
}

// A document laid out for `block`, from the memo or made by `build`.
template <typename Build> QTextDocument *richDocument(const QString &key, Build build)
{
    // The result stays owned here in both modes. Callers should draw it at once and not keep it,
    // since a later call may evict or replace it.
    const bool memo = LineFontMemo::isEnabled();
    if (memo) {
        if (QTextDocument *doc = documentMemo().object(key))
            return doc;
    }
    auto doc = std::make_unique<QTextDocument>();
    // The document is only drawn, so it needs no undo history, and a zero margin puts its text
    // right at the origin the callers translate to.
    doc->setUndoRedoEnabled(false);
    doc->setDocumentMargin(0);
    build(*doc);
    if (!memo) {
        // Kept until the next paint asks for another: the caller draws it now.
        static std::unique_ptr<QTextDocument> transient;
        // Assigning frees the document of the previous call, so only one uncached document is
        // alive at a time.
        transient = std::move(doc);
        return transient.get();
    }
    // The cache takes ownership here. With a cost of 1 against a limit of 256 the insertion is not
    // refused, so the raw pointer is still good on return.
    QTextDocument *raw = doc.release();
    documentMemo().insert(key, raw);
    return raw;
}

void drawParagraphPreview(
    QPainter &painter, const TextBlock &block, const QRectF &rect, double zoom)
{
    // Faces are installed before the document is asked for, because a cache miss lays the text out
    // straight away and chooses its fonts then.
    for (const TextBlock::ScanFace &face : block.scanFaces)
        ScanFont::install(face);
    // The key leaves out the zoom: layout is done at a fixed scale and the painter does the
    // zooming, so one document serves every zoom. The leading letter keeps these keys apart from
    // those of drawScreenRichPreview.
    const QString key
        = QStringLiteral("P") + hexNumber(block.rect.width()) + QLatin1Char('|') + block.html;
    QTextDocument *doc
        = richDocument(key, [&](QTextDocument &d) { TextParagraph::layoutForDrawing(block, d); });
    painter.save();
    // Points pass through these transforms from the last to the first: layout units to page units,
    // then the block's offset, then the zoom, then the rect's corner. At zoom 2 with offsetX 3, a
    // point 10 page units into the text lands 26 pixels right of the corner.
    painter.translate(rect.topLeft());
    painter.scale(zoom, zoom);
    painter.translate(block.offsetX, block.offsetY);
    painter.scale(1 / TextParagraph::kLayoutScale, 1 / TextParagraph::kLayoutScale);
    doc->drawContents(&painter);
    painter.restore();
}

void drawScreenRichPreview(
    QPainter &painter, const TextBlock &block, const QRectF &rect, double zoom)
{
    // Here fonts and wrapping are worked out in screen pixels, so zoom, width and height all shape
    // the layout and must be in the key.
    const QString key = QStringLiteral("R") + hexNumber(zoom) + QLatin1Char('|')
        + hexNumber(rect.width()) + QLatin1Char('|') + hexNumber(rect.height()) + QLatin1Char('|')
        + block.html;
    QTextDocument *doc = richDocument(key, [&](QTextDocument &d) {
        d.setHtml(block.html);
        // Scaling has to follow setHtml, which replaces the content and its formats.
        scaleDocumentFontPixels(&d, zoom);
        d.setTextWidth(rect.width());
        d.setPageSize(rect.size());
    });
    painter.save();
    painter.translate(rect.topLeft());
    doc->drawContents(&painter, QRectF(0, 0, rect.width(), rect.height()));
    painter.restore();
}

// ---- Blocks without lines -------------------------------------------------

QString linelessSample(const QString &text)
{
    // Takes the first line with more than three characters after trimming, so a stray bullet or
    // number does not decide the font size: "Hi\nTotal amount" gives "Total amount".
    for (const QString &line : text.split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        if (trimmed.size() > 3)
            return trimmed.left(80);
    }
    return representativeTextSample(TextBlock::Line());
}

void drawLinelessPreview(QPainter &painter, const TextBlock &block, const QRectF &rect, double zoom)
{
    const QString family = block.fontFamily.isEmpty()
        ? mapPdfFont(QStringLiteral("Times New Roman"))
        : mapPdfFont(block.fontFamily, block.fontKind);
    QFont font(family);
    font.setWeight(block.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(block.italic && fontNameLooksItalic(block.fontFamily));
    // The floor of 6 applies before the zoom. A size of 7.2 gives 10, or 20 pixels at zoom 2,
    // while any size below 4.32 is treated as 6.
    const double target = std::max(block.fontSize / 0.72, 6.0) * zoom;
    font.setPixelSize(fittedFontPixelSize(font, linelessSample(block.text), target, 8));
    painter.setFont(font);
    painter.setPen(block.color.isValid() ? block.color : QColor(Qt::black));
    painter.drawText(QRectF(rect.x() + 1, rect.y(), rect.width() - 2, rect.height() - 1),
        Qt::AlignLeft | Qt::AlignTop, block.text);
}

// ---- Blocks with lines ----------------------------------------------------

QTextCharFormat spanFormat(const TextBlock::Line::Span &span, const QFont &base,
    const TextBlock::Line &line, const TextBlock &block, double zoom)
{
    QFont font = base;
    // Only what the span states replaces the base font here; a span without a family keeps the
    // line's.
    if (!span.fontFamily.isEmpty())
        font.setFamily(mapPdfFont(span.fontFamily, span.fontKind));
    font.setWeight(span.bold ? QFont::Bold : QFont::Normal);
    font.setItalic(span.italic);
    drawWithProgram(font, span.programFamily);
    // Sizes of 1 or less count as not given and leave the base size. Others round to whole pixels
    // but never to 0, which Qt rejects: 9.6 at zoom 1.5 is 14.4 and becomes 14.
    if (span.fontSize > 1)
        font.setPixelSize(std::max(1, int(std::lround(span.fontSize * zoom))));
    QTextCharFormat format;
    format.setFont(font, QTextCharFormat::FontPropertiesAll);
    if (span.superscript)
        format.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    if (span.subscript)
        format.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    format.setForeground(span.color.isValid() ? span.color : lineTextColor(line, block));
    return format;
}

// A line whose spans differ in style: one layout with a format per span,
// its ink's top-left corner on the line box's top-left corner.
void drawSpanLine(QPainter &painter, const TextBlock &block, const TextBlock::Line &line,
    const QString &text, const QPointF &boxTopLeft, double zoom)
{
    // The ranges below are placed by adding up span lengths, so the spans must together spell the
    // text. drawLinesPreview comes here only when the text is unchanged from the line's own.
    const QFont base = lineRenderFont(line, block, zoom, text, true);
    QList<QTextLayout::FormatRange> ranges;
    int start = 0;
    for (const TextBlock::Line::Span &span : line.spans) {
        const int length = int(span.text.size());
        ranges.append({ start, length, spanFormat(span, base, line, block, zoom) });
        start += length;
    }
    QTextLayout layout(text, base);
    layout.setFormats(ranges);
    layout.beginLayout();
    // The huge width set on this line keeps it from wrapping, as only one line is created.
    QTextLine textLine = layout.createLine();
    if (textLine.isValid())
        textLine.setLineWidth(100000);
    layout.endLayout();
    const double ascent = textLine.isValid() ? textLine.ascent() : 0;
    // The ink rect is relative to the baseline, while a layout is drawn from its top, so the
    // ascent is taken off as well. With box top 50, ink top -10 and ascent 14, the baseline is at
    // 60 and the layout starts at 46.
    const QRectF ink = LineFontMemo::tightBoundingRect(base, line.text);
    layout.draw(
        &painter, QPointF(boxTopLeft.x() - ink.left(), boxTopLeft.y() - ink.top() - ascent));
}

// A line of text in one font, shaped once: its glyphs with their positions
// from the line's top-left corner, and the baseline's depth below it.
struct ShapedLine {
    QList<QGlyphRun> runs;
    double ascent = 0;
};

// Shaping a line costs far more than drawing its glyphs, and the same lines
// are drawn on every paint.
QCache<LineFontMemo::FontText, ShapedLine> &shapeMemo()
{
    static QCache<LineFontMemo::FontText, ShapedLine> cache(4096);
    return cache;
}

// The cache owns the result, which is good only until the next insertion or clear. Null means the
// cache refused the entry, and drawPlainLine then draws the text directly.
const ShapedLine *shapedLine(const QFont &font, const QString &text)
{
    const LineFontMemo::FontText key { font, text };
    if (const ShapedLine *known = shapeMemo().object(key))
        return known;
    auto shaped = std::make_unique<ShapedLine>();
    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid())
        line.setLineWidth(100000);
    layout.endLayout();
    if (line.isValid()) {
        shaped->runs = layout.glyphRuns();
        shaped->ascent = line.ascent();
    }
    // The pointer is read before release() hands the object over. A refused insertion deletes the
    // object, so the pointer may be returned only when insert() succeeds.
    const ShapedLine *result = shaped.get();
    return shapeMemo().insert(key, shaped.release()) ? result : nullptr;
}

void drawPlainLine(QPainter &painter, const TextBlock &block, const TextBlock::Line &line,
    const QString &text, const QPointF &boxTopLeft, double zoom)
{
    const QFont font = lineRenderFont(line, block, zoom, text, true);
    // The ink is measured on the line's original text, not the edited one, so the left edge and
    // baseline do not shift with the shape of newly typed letters. A line with no original text is
    // measured by what is drawn.
    const QRectF ink
        = LineFontMemo::tightBoundingRect(font, line.text.isEmpty() ? text : line.text);
    const QPointF baseline = ink.width() > 0 && ink.height() > 0
        ? QPointF(boxTopLeft.x() - ink.left(), boxTopLeft.y() - ink.top())
        : boxTopLeft;
    painter.setFont(font);
    painter.setPen(lineTextColor(line, block));
    const ShapedLine *shaped = LineFontMemo::isEnabled() ? shapedLine(font, text) : nullptr;
    if (!shaped) {
        painter.drawText(baseline, text);
        return;
    }
    // Glyph positions count from the top of the shaped line, so the origin lies one ascent above
    // the baseline.
    const QPointF origin(baseline.x(), baseline.y() - shaped->ascent);
    for (const QGlyphRun &run : shaped->runs)
        painter.drawGlyphRun(origin, run);
}

void drawLinesPreview(QPainter &painter, const TextBlock &block, const QRectF &rect, double zoom)
{
    const QStringList strings = currentBlockLines(block);
    // Empty strings are skipped but still use up their index, so the lines after them keep their
    // places. Strings beyond the block's own lines get a position from visualLineForIndex.
    for (int i = 0; i < strings.size(); ++i) {
        const QString &text = strings[i];
        if (text.isEmpty())
            continue;
        const TextBlock::Line line = visualLineForIndex(block, i);
        const QPointF boxTopLeft(rect.x() + (line.rect.x() - block.rect.x()) * zoom,
            rect.y() + (lineTop(block.rect) - lineTop(line.rect)) * zoom);
        // Once a line is edited its span lengths no longer fit the text, so it is drawn in a
        // single font.
        if (text == line.text && lineHasNativeRichSpans(line))
            drawSpanLine(painter, block, line, text, boxTopLeft, zoom);
        else
            drawPlainLine(painter, block, line, text, boxTopLeft, zoom);
    }
}

// ---- Caret ----------------------------------------------------------------

void drawParagraphLiveText(
    QPainter &painter, QTextEdit *editor, const TextBlock &block, const QRectF &rect, double zoom)
{
    // Work is done on a copy, so rescaling fonts and width leaves the document being edited
    // untouched.
    std::unique_ptr<QTextDocument> clone(editor->document()->clone());
    TextParagraph::configure(*clone);
    const double scale = TextParagraph::kLayoutScale;
    // Takes the zoom out of the editor's font pixels and puts the layout scale in; the painter
    // reverses this below. A 24-pixel font at zoom 2 becomes 12 times the layout scale and still
    // shows at 24 pixels.
    scaleDocumentFontPixels(clone.get(), scale / zoom);
    clone->setTextWidth(scale * block.rect.width());

    const QPalette palette = editor->palette();
    const QTextCursor cursor = editor->textCursor();
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette;
    // A position of -1 stops the layout from drawing a caret of its own; one is drawn further down
    // instead.
    context.cursorPosition = -1;
    if (cursor.hasSelection()) {
        QAbstractTextDocumentLayout::Selection selection;
        // A selection cursor must belong to the document being drawn, so the editor's positions
        // are set again on a cursor of the clone.
        selection.cursor = QTextCursor(clone.get());
        selection.cursor.setPosition(cursor.selectionStart());
        selection.cursor.setPosition(cursor.selectionEnd(), QTextCursor::KeepAnchor);
        selection.format.setBackground(palette.brush(QPalette::Highlight));
        selection.format.setForeground(palette.brush(QPalette::HighlightedText));
        context.selections.append(selection);
    }

    painter.save();
    painter.translate(rect.topLeft());
    painter.scale(zoom, zoom);
    painter.translate(block.offsetX, block.offsetY);
    painter.scale(1 / scale, 1 / scale);
    clone->documentLayout()->draw(&painter, context);
    if (editor->hasFocus() && !cursor.hasSelection()) {
        const int position = cursor.position();
        const QTextBlock textBlock = clone->findBlock(position);
        const QTextLayout *layout = textBlock.isValid() ? textBlock.layout() : nullptr;
        if (layout) {
            // Text lines count characters from the start of their block, and their coordinates
            // from the block's layout position, which is why both are converted here.
            const int inBlock = position - textBlock.position();
            const QTextLine line = layout->lineForTextPosition(inBlock);
            if (line.isValid()) {
                const double x = line.cursorToX(inBlock) + layout->position().x();
                const double y = line.y() + layout->position().y();
                // One screen pixel wide at every zoom.
                painter.setPen(QPen(
                    palette.brush(QPalette::Text), scale / zoom, Qt::SolidLine, Qt::SquareCap));
                painter.drawLine(QPointF(x, y), QPointF(x, y + line.height()));
            }
        }
    }
    painter.restore();
}

void drawLineCaret(
    QPainter &painter, QTextEdit *editor, const TextBlock &block, const QRectF &rect, double zoom)
{
    const QTextCursor cursor = editor->textCursor();
    if (!editor->hasFocus() || cursor.hasSelection() || block.lines.empty())
        return;
    const QString plain = editor->toPlainText();
    const QStringList texts = plain.split(QLatin1Char('\n'));
    const int position = std::clamp(cursor.position(), 0, int(plain.size()));
    const int index = int(plain.left(position).count(QLatin1Char('\n')));
    if (index >= std::max(int(block.lines.size()), int(texts.size())))
        return;
    // The first line is handled apart because a search start of -1 would mean the end of the text.
    // For "ab\ncde" with the cursor at 5, the index is 1, the newline is found at 2, the line
    // starts at 3 and the column is 2.
    const int lineStart
        = index == 0 ? 0 : int(plain.lastIndexOf(QLatin1Char('\n'), position - 1)) + 1;

    const TextBlock::Line line = visualLineForIndex(block, index);
    const QString text = index < texts.size() ? texts[index] : line.text;
    const int column = std::clamp(position - lineStart, 0, int(text.size()));
    const double height = std::max(line.rect.height() * zoom, 2.0);
    const double top = rect.y() + (lineTop(block.rect) - lineTop(line.rect)) * zoom;
    // The same font and ink offset as in drawPlainLine, so the caret falls between the glyphs as
    // drawn. An empty original line has no ink and borrows that of "M".
    const QFont font = lineRenderFont(line, block, zoom, text, true);
    const double inkLeft = LineFontMemo::tightBoundingRect(
        font, line.text.isEmpty() ? QStringLiteral("M") : line.text)
                               .left();

    QTextLayout layout(text, font);
    layout.beginLayout();
    QTextLine textLine = layout.createLine();
    if (textLine.isValid())
        textLine.setLineWidth(100000);
    layout.endLayout();
    const double offset = textLine.isValid()
        ? textLine.cursorToX(column)
        : QFontMetricsF(font).horizontalAdvance(text.left(column));
    const double x = rect.x() + (line.rect.x() - block.rect.x()) * zoom - inkLeft + offset;

    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    // The caret thickens with the zoom but stays at least one pixel wide: at zoom 4 it is 1.8, and
    // below about 2.2 it is 1.
    painter.setPen(
        QPen(QColor(15, 23, 42), std::max(0.45 * zoom, 1.0), Qt::SolidLine, Qt::SquareCap));
    painter.drawLine(QPointF(x, top - 1), QPointF(x, top + height + 1));
    painter.restore();
}

// The usual distance between the tops of consecutive lines; lines further
// apart than 80 points or closer than 2 are not neighbours in one column.
double linePitch(const TextBlock &block)
{
    // The result is the median step, which a single paragraph gap does not upset: tops at 700,
    // 686, 672 and 640 give steps 14, 14 and 32, hence 14. Without usable steps the last line's
    // height decides, so the block must have at least one line.
    std::vector<double> steps;
    for (size_t i = 1; i < block.lines.size(); ++i) {
        const double d = std::abs(lineTop(block.lines[i - 1].rect) - lineTop(block.lines[i].rect));
        if (d > 2 && d < 80)
            steps.push_back(d);
    }
    if (steps.empty())
        return std::max(1.25 * block.lines.back().rect.height(), 6.0);
    std::sort(steps.begin(), steps.end());
    return steps[steps.size() / 2];
}

} // namespace

bool blockHasRichTextPreview(const TextBlock &block)
{
    return !block.html.trimmed().isEmpty();
}

// Turns the painter about the rect's centre and leaves it turned, so the caller has to save and
// restore the painter around this.
void applyBlockRotation(QPainter &painter, const QRectF &rect, double degrees)
{
    if (std::abs(degrees) < TextBlockRules::kRotationEpsilon)
        return;
    const QPointF centre = rect.center();
    painter.translate(centre);
    painter.rotate(degrees);
    painter.translate(-centre);
}

TextBlock::Line visualLineForIndex(const TextBlock &block, int index)
{
    const int count = int(block.lines.size());
    if (index >= 0 && index < count)
        return block.lines[size_t(index)];
    // An index past the end gets a made-up line, so text typed below the block's last line has a
    // place and a style.
    TextBlock::Line line;
    if (count == 0) {
        line.text.clear();
        line.fontSize = 10;
        line.color = Qt::black;
        line.rect = block.rect;
        return line;
    }
    const TextBlock::Line &last = block.lines.back();
    line = last;
    line.text.clear();
    line.words.clear();
    const double h = std::max(last.rect.height(), 2.0);
    // Each extra line sits one pitch lower. With 3 lines, a last top of 672 and a pitch of 14,
    // index 4 has its top at 672 - 2 * 14 = 644.
    const double top = lineTop(last.rect) - (index - count + 1) * linePitch(block);
    line.rect = QRectF(block.rect.x(), top - h, block.rect.width(), h);
    return line;
}

void drawEditedTextPreview(
    QPainter &painter, const TextBlock &block, const QRectF &rect, double zoom)
{
    painter.save();
    // HTML wins over lines: a block that has both is drawn from its HTML.
    if (blockHasRichTextPreview(block)) {
        if (block.paragraph)
            drawParagraphPreview(painter, block, rect, zoom);
        else
            drawScreenRichPreview(painter, block, rect, zoom);
    } else if (block.lines.empty()) {
        drawLinelessPreview(painter, block, rect, zoom);
    } else {
        drawLinesPreview(painter, block, rect, zoom);
    }
    painter.restore();
}

void drawPreviewEditorCaret(
    QPainter &painter, QTextEdit *editor, const TextBlock &block, const QRectF &rect, double zoom)
{
    if (!editor)
        return;
    // For a paragraph this draws the whole live text and its selection as well as the caret; for
    // other blocks it draws the caret alone.
    if (block.paragraph)
        drawParagraphLiveText(painter, editor, block, rect, zoom);
    else
        drawLineCaret(painter, editor, block, rect, zoom);
}

namespace BlockPreviewMemo {

void clear()
{
    // Deletes the cached objects, so no pointer from richDocument or shapedLine may be in use
    // across this call.
    documentMemo().clear();
    shapeMemo().clear();
}

} // namespace BlockPreviewMemo
