// Formatting the text of the active editor (the block editor or the inline
// box) from the Home controls, and the report back of the format at the
// cursor. Sizes are points to the user; the block editor works in pixels at
// the view's zoom, the inline box in plain pixels.

#include "view/editing/editordocument.h"
#include "view/editing/editorframe.h"
#include "view/editing/linefonts.h"
#include "view/editing/pagefonts.h"
#include "view/pdfview.h"

#include "text/scanfont.h"

#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>
#include <QTimer>
#include <algorithm>
#include <cmath>

namespace {

// Setting a cursor on a QTextEdit scrolls it until the cursor shows. Callers run this last, after
// setTextCursor, so the text's top left corner sits at the editor's again.
void scrollToTop(QTextEdit *editor)
{
    editor->horizontalScrollBar()->setValue(0);
    editor->verticalScrollBar()->setValue(0);
}

// The font at the cursor, or the editor's when the cursor's names no family.
QFont cursorFont(QTextEdit *editor, const QTextCharFormat &format)
{
    const QFont font = format.font();
    if (font.family().trimmed().isEmpty() && font.families().isEmpty())
        return editor->currentFont();
    return font;
}

// The cursor is a copy but edits the same document. With a selection, each paragraph it touches
// gets zero top and bottom margins and plain line height; alignment, indent and left margin stay,
// because the format is merged, not set.
void paragraphsAtCursorToNeutral(QTextCursor cursor)
{
    QTextBlockFormat format;
    format.setTopMargin(0);
    format.setBottomMargin(0);
    format.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
    cursor.mergeBlockFormat(format);
}

} // namespace

// Copies the editor's document into its block. The inline box has no block here and returns early.
// The block index is used unchecked, so a block editor may exist only while activeOcrBlock names a
// block.
void PdfView::writeBackAfterFormatting(QTextEdit *editor)
{
    QTextEdit *blockEditor = activeBlockEditor();
    if (!blockEditor || editor != blockEditor)
        return;
    // Formatting always needs the HTML: the mark it carries is what changed.
    applyEditedTextDocument(ocrBlocks[size_t(activeOcrBlock)], editor, true, zoom);
    markOcrBlocksDirty();
}

// The common path of the character commands: undo capture, merge into the document, write back to
// the block, report to the controls, then a refit. A caller fills in just the properties it wants
// changed, since a merge leaves the others alone.
void PdfView::mergeActiveTextFormat(const QTextCharFormat &format)
{
    QTextEdit *editor = activeTextEditor();
    if (!editor)
        return;
    // Captured before the first edit, so that undo finds the text as it was.
    captureActiveEditorUndoIfNeeded(
        QStringLiteral("Форматирование текста"), true); // i18n-ignore: undo label
    const bool fixed = activeBlockUsesFixedLineLayout();
    // The editor is compared first, so the block index is read only when the block editor is the
    // active one.
    const bool paragraph
        = activeBlockEditor() == editor && ocrBlocks[size_t(activeOcrBlock)].paragraph;
    {
        // The editor emits nothing while it is changed here, so the write back and the report have
        // to be called by hand below. The inner braces end the blocking before they run.
        loadingBlockEditor = true;
        const QSignalBlocker blocker(editor);
        QTextCursor cursor = editor->textCursor();
        // Paragraph blocks and fixed line layouts keep their own margins and line heights.
        if (!paragraph && !fixed) {
            normalizeEditorTextLayout(editor);
            paragraphsAtCursorToNeutral(cursor);
        }
        ScanFont::prepareStyleChange(cursor, format);
        cursor.mergeCharFormat(format);
        editor->setTextCursor(cursor);
        // Without a selection no existing character changes. The format then belongs to the
        // editor's cursor and applies to what is typed next.
        editor->mergeCurrentCharFormat(format);
        scrollToTop(editor);
        loadingBlockEditor = false;
    }
    writeBackAfterFormatting(editor);
    emitActiveTextFormat();
    // The zero timer runs the fit from the event loop, after this call has returned, and is
    // dropped if the view is destroyed first. A fixed line layout is not refitted.
    if (!fixed)
        QTimer::singleShot(0, this, [this] { fitActiveTextBlockToContent(); });
    viewport()->update();
}

// The paragraph counterpart of mergeActiveTextFormat, in the same order of steps. The format
// reaches every paragraph the selection touches, and the refit is queued whatever the line layout.
void PdfView::mergeActiveBlockFormat(const QTextBlockFormat &format)
{
    QTextEdit *editor = activeTextEditor();
    if (!editor)
        return;
    captureActiveEditorUndoIfNeeded(
        QStringLiteral("Форматирование абзаца"), true); // i18n-ignore: undo label
    {
        loadingBlockEditor = true;
        const QSignalBlocker blocker(editor);
        QTextCursor cursor = editor->textCursor();
        cursor.mergeBlockFormat(format);
        editor->setTextCursor(cursor);
        scrollToTop(editor);
        loadingBlockEditor = false;
    }
    writeBackAfterFormatting(editor);
    emitActiveTextFormat();
    QTimer::singleShot(0, this, [this] { fitActiveTextBlockToContent(); });
    viewport()->update();
}

// Puts the selected paragraphs, or the cursor's own, into a newly created list. It is not a
// toggle: a second call makes another list instead of removing the first.
void PdfView::runListCommand(bool bulleted)
{
    QTextEdit *editor = activeTextEditor();
    if (!editor)
        return;
    captureActiveEditorUndoIfNeeded(bulleted
            ? QStringLiteral("Маркированный список") // i18n-ignore: undo label
            : QStringLiteral("Нумерованный список"), // i18n-ignore: undo label
        true);
    {
        loadingBlockEditor = true;
        const QSignalBlocker blocker(editor);
        QTextCursor cursor = editor->textCursor();
        QTextListFormat list;
        list.setStyle(bulleted ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
        list.setIndent(1);
        cursor.createList(list);
        editor->setTextCursor(cursor);
        loadingBlockEditor = false;
    }
    writeBackAfterFormatting(editor);
    emitActiveTextFormat();
    viewport()->update();
}

// ---- The fifteen commands ----------------------------------------------------------

void PdfView::setActiveTextFontFamily(const QString &family)
{
    if (!activeTextEditor() || family.trimmed().isEmpty())
        return;
    QTextCharFormat format;
    format.setFontFamilies({ family });
    mergeActiveTextFormat(format);
}

// Turns the user's points into the unit of the active editor. At zoom 1.5 a size of 12 becomes 18
// points in a paragraph block, 18 pixels in another block and 12 pixels in the inline box.
void PdfView::setActiveTextFontSize(int size)
{
    QTextEdit *editor = activeTextEditor();
    if (!editor)
        return;
    // The format built from this font carries all its properties, so family, weight and slant at
    // the cursor travel with the size.
    QFont font = cursorFont(editor, editor->textCursor().charFormat());
    const int points = std::clamp(size, 1, 300);
    QTextCharFormat format;
    if (editor == activeBlockEditor()) {
        if (ocrBlocks[size_t(activeOcrBlock)].paragraph) {
            // The paragraph document is laid out in points.
            font.setPointSizeF(points * zoom);
            format.setFont(font, QTextCharFormat::FontPropertiesAll);
        } else {
            // Whole pixels lose part of the size: 12 points at zoom 1.13 are 13.56, set as 14. The
            // exact value goes along as a property of the format. The lower bound of 1 matters at
            // tiny zooms, as Qt takes no pixel size of zero.
            const double exact = std::max(zoom, 0.001) * points;
            font.setPixelSize(std::clamp(int(std::lround(exact)), 1, 1000));
            format.setFont(font, QTextCharFormat::FontPropertiesAll);
            format.setProperty(kExactPixelSizeProperty, exact);
        }
    } else {
        font.setPixelSize(points);
        format.setFont(font, QTextCharFormat::FontPropertiesAll);
    }
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextBold(bool on)
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    // emitActiveTextFormat calls a weight of 700 or more bold, so these two values read back as on
    // and off.
    format.setFontWeight(on ? 700 : 400);
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextItalic(bool on)
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    format.setFontItalic(on);
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextUnderline(bool on)
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    format.setUnderlineStyle(on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline);
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextStrikeOut(bool on)
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    format.setFontStrikeOut(on);
    mergeActiveTextFormat(format);
}

// Superscript and subscript share one property, the vertical alignment. Turning one on replaces
// the other, and turning either off returns the text to the normal line.
void PdfView::setActiveTextSuperscript(bool on)
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    format.setVerticalAlignment(
        on ? QTextCharFormat::AlignSuperScript : QTextCharFormat::AlignNormal);
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextSubscript(bool on)
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    format.setVerticalAlignment(
        on ? QTextCharFormat::AlignSubScript : QTextCharFormat::AlignNormal);
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextColor(const QColor &color)
{
    if (!activeTextEditor() || !color.isValid())
        return;
    QTextCharFormat format;
    format.setForeground(color);
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextBackgroundColor(const QColor &color)
{
    if (!activeTextEditor() || !color.isValid())
        return;
    QTextCharFormat format;
    format.setBackground(color);
    mergeActiveTextFormat(format);
}

// A merge can overwrite a property but not remove it, so each one is given its plain value. Family
// and size are not in the format and survive.
void PdfView::clearActiveTextFormatting()
{
    if (!activeTextEditor())
        return;
    QTextCharFormat format;
    format.setFontWeight(400);
    format.setFontItalic(false);
    format.setUnderlineStyle(QTextCharFormat::NoUnderline);
    format.setFontStrikeOut(false);
    format.setVerticalAlignment(QTextCharFormat::AlignNormal);
    format.setForeground(QBrush(Qt::black, Qt::SolidPattern));
    format.setBackground(QBrush(Qt::NoBrush));
    mergeActiveTextFormat(format);
}

void PdfView::setActiveTextAlignment(Qt::Alignment alignment)
{
    if (!activeTextEditor())
        return;
    QTextBlockFormat format;
    format.setAlignment(alignment);
    mergeActiveBlockFormat(format);
}

void PdfView::adjustActiveTextIndent(int delta)
{
    QTextEdit *editor = activeTextEditor();
    if (!editor)
        return;
    QTextBlockFormat format;
    // The new margin is reckoned from the cursor's paragraph and given to all selected ones, so
    // they end up level. It stops at zero: a margin of 10 with a delta of -24 gives 0.
    format.setLeftMargin(std::max(0.0, editor->textCursor().blockFormat().leftMargin() + delta));
    mergeActiveBlockFormat(format);
}

void PdfView::setActiveTextBulletedList()
{
    runListCommand(true);
}

void PdfView::setActiveTextNumberedList()
{
    runListCommand(false);
}

// Replaces the selection, if there is one, with the text in the format at the cursor. Unlike the
// format commands it leaves the editor's signals on and does no write back itself. False means no
// editor or no text.
bool PdfView::insertTextIntoActiveEditor(const QString &text)
{
    QTextEdit *editor = activeTextEditor();
    if (!editor || text.isEmpty())
        return false;
    captureActiveEditorUndoIfNeeded(
        QStringLiteral("Вставка текста"), true); // i18n-ignore: undo label
    editor->setFocus(Qt::OtherFocusReason);
    QTextCursor cursor = editor->textCursor();
    cursor.insertText(text, cursor.charFormat());
    editor->setTextCursor(cursor);
    emitActiveTextFormat();
    viewport()->update();
    return true;
}

// ---- The report to the controls ----------------------------------------------------

void PdfView::emitActiveTextFormat()
{
    QTextEdit *editor = activeTextEditor();
    if (!editor) {
        emit activeTextEditorAvailable(false);
        return;
    }
    const QTextCursor cursor = editor->textCursor();
    const QTextCharFormat cf = cursor.charFormat();
    const QFont font = cursorFont(editor, cf);

    QString family = PageFonts::pdfNameOf(font.family());
    if (family.isEmpty())
        family = ScanFont::baseFamily(font.family().trimmed());
    if (family.trimmed().isEmpty())
        family = QStringLiteral("Times New Roman");

    const bool blockEditor = editor == activeBlockEditor();
    // QFont gives -1 here when its size was set in points, which sends paragraph text into the
    // branch below.
    double size = font.pixelSize();
    if (size < 1) {
        // Unrounded in the block editor, whose paragraph sizes are points
        // times the zoom: rounding first would misreport at a small zoom.
        if (cf.fontPointSize() > 0)
            size = blockEditor ? cf.fontPointSize() : std::round(cf.fontPointSize());
        else if (font.pointSizeF() > 0)
            size = font.pointSizeF();
        else
            size = 12;
    }
    // Undoes the zoom applied by setActiveTextFontSize: 14 pixels at zoom 1.13 are 12.39, reported
    // as 12.
    if (blockEditor)
        size = std::max(1.0, std::round(size / std::max(zoom, 0.001)));

    const bool bold = (cf.hasProperty(QTextFormat::FontWeight) && cf.fontWeight() >= 700)
        || font.weight() >= 700;
    bool italic = cf.fontItalic() || font.style() != QFont::StyleNormal;
    // For a native PDF first line the slant is taken from that line by the rule used for drawing
    // it, and replaces what the editor's font says.
    if (blockEditor) {
        const TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
        if (!block.lines.empty() && !block.lines.front().fitToBox
            && isNativePdfLine(block.lines.front()))
            italic = effectiveLineItalic(block.lines.front(), block);
    }
    const bool underline = cf.fontUnderline() || font.underline();
    const bool strikeOut = cf.fontStrikeOut() || font.strikeOut();
    const bool superscript = cf.verticalAlignment() == QTextCharFormat::AlignSuperScript;
    const bool subscript = cf.verticalAlignment() == QTextCharFormat::AlignSubScript;
    // A paragraph with no alignment set counts as left aligned.
    Qt::Alignment alignment = cursor.blockFormat().alignment();
    if (alignment == Qt::Alignment())
        alignment = Qt::AlignLeft;

    emit activeTextEditorAvailable(true);
    // The size is capped at 300, the largest that setActiveTextFontSize accepts.
    emit activeTextFormatChanged(family, std::min(int(std::lround(size)), 300), bold, italic,
        underline, strikeOut, superscript, subscript, alignment);
}
