/*
 * Carries text between a block, stored as HTML at zoom 1, and the live editor, which shows it in
 * pixels at the view's zoom. On the way back, the plain text is read first, then a clone of the
 * document is scaled down and turned into HTML, so the open editor keeps its sizes. Most edits
 * first collect a list of fragments with their positions and then change the document, because
 * format changes split and join fragments. Fill-in blanks have two forms, underscores for the page
 * and underlined no-break spaces in the editor. The replacements keep the character count, so
 * collected positions stay usable.
 */
#include "view/editing/editordocument.h"
#include "view/editing/pagefonts.h"

#include "text/textparagraph.h"
#include "view/editing/linefonts.h"

#include <QAbstractTextDocumentLayout>
#include <QPalette>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Every text fragment of the document in order: the character runs of one
// format that the edits below read and replace.
std::vector<QTextFragment> textFragments(const QTextDocument &document)
{
    std::vector<QTextFragment> fragments;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it)
            if (it.fragment().isValid())
                fragments.push_back(it.fragment());
    return fragments;
}

// Halves round away from zero before clamping: 12.5 gives 13, while 0.3 rounds to 0 and is lifted
// to 1, since a font needs a positive pixel size.
int clampedPixels(double size)
{
    return std::clamp(int(std::lround(size)), 1, 1000);
}

// Keeps the unrounded size beside the pixel size so that rounding does not add up. An 11 px run
// scaled by 0.5 is shown at 6 px with 5.5 remembered; scaling by 2 then gives 11 again, where 6
// alone would give 12.
void scaleFragments(QTextDocument &document, QTextCursor &cursor, double factor)
{
    struct Piece {
        int position;
        int length;
        QTextCharFormat format;
    };
    // Collected first: changing formats splits and joins fragments.
    std::vector<Piece> pieces;
    for (const QTextFragment &fragment : textFragments(document)) {
        QTextCharFormat format = fragment.charFormat();
        const QFont font = format.font();
        // QFont reports -1 for a font set in points, so this falls to 0 and the point size is
        // tried next, its number taken over as pixels.
        double size = font.pixelSize() > 0 ? font.pixelSize() : 0;
        if (size <= 0 && format.fontPointSize() > 0)
            size = std::round(format.fontPointSize());
        // Without a positive size there is nothing to multiply, and the fragment keeps its format
        // untouched.
        if (size <= 0)
            continue;
        // The exact size counts while it still describes the fragment
        // (a size set since then by other means replaces it); a line's
        // font fitted at the zoom may lie a pixel or so beside it.
        const double exact = format.doubleProperty(kExactPixelSizeProperty);
        // The tolerance is one pixel up to size 10 and a tenth of the size above it. A remembered
        // 5.5 beside a size of 20 is 14 px off, more than the 2 allowed, so the 20 set in the
        // meantime wins.
        if (exact > 0 && std::abs(clampedPixels(exact) - size) <= std::max(1.0, 0.1 * size))
            size = exact;
        const double scaled = size * factor;
        // A point size left beside the pixel size would win on output.
        format.clearProperty(QTextFormat::FontPointSize);
        format.setProperty(QTextFormat::FontPixelSize, clampedPixels(scaled));
        // Stored without the clamp: a size squeezed below 1 px is shown at 1 px, yet can still be
        // scaled back to what it was.
        format.setProperty(kExactPixelSizeProperty, scaled);
        pieces.push_back({ fragment.position(), fragment.length(), format });
    }
    for (const Piece &piece : pieces) {
        cursor.setPosition(piece.position);
        cursor.setPosition(piece.position + piece.length, QTextCursor::KeepAnchor);
        // Replaces the whole format. Merging would leave the cleared point size in place, as a
        // merge does not remove properties.
        cursor.setCharFormat(piece.format);
    }
}

// The underline may be held as an underline style or as the font's own flag, so both are asked;
// lowerPlaceholderUnderlines clears both for the same reason.
bool fragmentUnderlined(const QTextCharFormat &format)
{
    return format.fontUnderline() || format.font().underline();
}

} // namespace

void scaleDocumentFontPixels(QTextDocument *document, double factor)
{
    if (!document || factor <= 0 || std::abs(factor - 1) <= 0.001)
        return;
    // The layout's paint device tells a paragraph document from the others. A clone has to be
    // configured as a paragraph before it comes here, as applyEditedTextDocument does.
    if (document->documentLayout()->paintDevice() == TextParagraph::pointDevice()) {
        TextParagraph::scale(*document, factor);
        return;
    }
    TextParagraph::scaleBlockFormats(*document, factor);
    QTextCursor cursor(document);
    // Groups the font changes into one undo step and one layout update instead of one per
    // fragment.
    cursor.beginEditBlock();
    scaleFragments(*document, cursor, factor);
    cursor.endEditBlock();
}

// One no-break space anywhere in an underlined fragment is enough, even amid ordinary underlined
// words; raising, by contrast, needs two underscores in a row.
bool documentHasPlaceholderUnderline(const QTextDocument &document)
{
    for (const QTextFragment &fragment : textFragments(document))
        if (fragment.text().contains(QChar::Nbsp) && fragmentUnderlined(fragment.charFormat()))
            return true;
    return false;
}

// The text is written before the decision about HTML, so a plain block still gets its new words.
// The document's modified flag is read but not reset, so later calls go on seeing the change.
void applyEditedTextDocument(TextBlock &block, QTextEdit *editor, bool force, double zoom)
{
    if (!editor)
        return;
    QTextDocument *document = editor->document();
    const bool modified = document->isModified();
    if (block.paragraph && !modified && !force)
        return;
    // For a paragraph, forced breaks are stored as spaces; toPlainText would turn them into
    // newlines.
    block.text = block.paragraph ? TextParagraph::storedText(*document) : editor->toPlainText();

    // Styled spans in the lines matter once the text has really changed: plain text alone could
    // not carry their styles.
    const bool nativeChange = modified
        && std::any_of(block.lines.begin(), block.lines.end(),
            [](const TextBlock::Line &line) { return lineHasNativeRichSpans(line); });
    const bool placeholder = documentHasPlaceholderUnderline(*document);
    const bool rich = force || block.richEdited || (!block.html.trimmed().isEmpty() && modified)
        || nativeChange || placeholder;
    if (!rich)
        return;

    // The mark stays set, so later calls that get this far write the HTML again even without a new
    // reason.
    block.richEdited = true;
    // Scaling and renaming happen on a copy, which leaves the open editor's sizes, cursor and undo
    // history alone.
    std::unique_ptr<QTextDocument> clone(document->clone());
    if (block.paragraph)
        TextParagraph::configure(*clone);
    clone->setUndoRedoEnabled(false);
    // At zoom 2 the factor is 0.5, so 24 px on screen is stored as 12. The lower bound keeps a
    // zoom of 0 from dividing by zero.
    scaleDocumentFontPixels(clone.get(), 1.0 / std::max(zoom, 0.001));
    PageFonts::namePdfFonts(*clone);
    block.html = clone->toHtml();
}

// From "the cat sat" to "the cart sat" the common start is 6 characters and the common end 5, so
// the selection is empty at position 6 and just "r" is inserted.
bool typeEditorText(QTextEdit *editor, const QString &text)
{
    if (!editor)
        return false;
    // The page's line ends held as forced breaks read as the spaces they
    // stand for.
    const QString old = TextParagraph::storedText(*editor->document());
    if (old == text)
        return true;
    const int shorter = int(std::min(old.size(), text.size()));
    int start = 0;
    while (start < shorter && old[start] == text[start])
        ++start;
    // The common end may not reach back into the common start.
    int end = 0;
    // Without the limit, "aa" to "a" would count the same letter at both ends. Here start is 1,
    // end stays 0, and the second letter is selected and replaced by nothing.
    while (end < shorter - start
        && old[old.size() - 1 - end] == text[text.size() - 1 - end])
        ++end;
    // Plain text counts a paragraph break as one character, as the
    // document's positions do.
    QTextCursor cursor(editor->document());
    cursor.setPosition(start);
    cursor.setPosition(int(old.size()) - end, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    // The text goes in with the selection's own format, as the editor's
    // keyboard handling inserts a typed character.
    editor->insertPlainText(text.mid(start, text.size() - end - start));
    return true;
}

// Works within the cursor's paragraph. With breaks at 2 and 5 and the cursor at 4, the break at 2
// is found behind the cursor, so the search starts at 3 and releases the one at 5; the first line
// keeps its break.
bool releaseLineEndsFromCursor(QTextEdit *editor)
{
    if (!editor)
        return false;
    const QTextCursor at = editor->textCursor();
    const QTextBlock paragraph = at.block();
    const QString text = paragraph.text();
    // The cursor's line is the one the forced break before it closes.
    const int from
        = int(text.lastIndexOf(QChar::LineSeparator, std::max(0, at.positionInBlock() - 1)));
    const int first = int(text.indexOf(QChar::LineSeparator, std::max(0, from + 1)));
    if (first < 0)
        return false;
    QTextCursor edit(editor->document());
    // Joins the edit that triggered this, so one undo in the document takes back both.
    edit.joinPreviousEditBlock();
    // The text was copied before the loop, but each break is swapped for a single space, so its
    // indexes still match the document.
    for (int i = first; i < text.size(); ++i) {
        if (text[i] != QChar::LineSeparator)
            continue;
        edit.setPosition(paragraph.position() + i);
        edit.setPosition(paragraph.position() + i + 1, QTextCursor::KeepAnchor);
        edit.insertText(QStringLiteral(" "), edit.charFormat());
    }
    edit.endEditBlock();
    return true;
}

// Measures on a clone, so the visible editor is not laid out again for a trial width.
QSizeF editorDocumentSizeForWidth(QTextEdit *editor, int width)
{
    if (!editor)
        return {};
    const QTextDocument *document = editor->document();
    std::unique_ptr<QTextDocument> clone(document->clone());
    clone->setUndoRedoEnabled(false);
    clone->setDocumentMargin(document->documentMargin());
    QTextOption option = clone->defaultTextOption();
    // Wrapping belongs to the editor widget, so it has to be carried over to the clone by hand.
    option.setWrapMode(editor->lineWrapMode() == QTextEdit::NoWrap
            ? QTextOption::NoWrap
            : QTextOption::WrapAtWordBoundaryOrAnywhere);
    clone->setDefaultTextOption(option);
    // A negative text width would mean no width limit to QTextDocument, so the smallest width used
    // is 1.
    const int textWidth = std::max(1, width);
    clone->setTextWidth(textWidth);
    QSizeF size = clone->size();
    // Content that cannot wrap may be wider than asked: an unwrapped line of 180 px at width 100
    // reports 180.
    size.setWidth(std::max<qreal>(textWidth, clone->idealWidth()));
    return size;
}

void normalizeEditorTextLayout(QTextEdit *editor)
{
    if (!editor)
        return;
    editor->setContentsMargins(0, 0, 0, 0);
    QTextDocument *document = editor->document();
    document->setDocumentMargin(0);
    QTextOption option = document->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document->setDefaultTextOption(option);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        // This also runs after text changes, so paragraphs already in the neutral form are skipped
        // and cause no further edits. A new paragraph has the single height type, not proportional
        // 100, and is therefore rewritten once.
        if (format.topMargin() == 0 && format.bottomMargin() == 0
            && format.lineHeightType() == QTextBlockFormat::ProportionalHeight
            && format.lineHeight() == 100)
            continue;
        format.setTopMargin(0);
        format.setBottomMargin(0);
        format.setLineHeight(100, QTextBlockFormat::ProportionalHeight);
        cursor.setPosition(block.position());
        // The format began as a copy of the paragraph's own, so alignment and indents survive the
        // replacement.
        cursor.setBlockFormat(format);
    }
    cursor.endEditBlock();
    editor->verticalScrollBar()->setValue(0);
}

void setEditorRotatedPresentation(QTextEdit *editor)
{
    if (!editor)
        return;
    QPalette palette = editor->palette();
    // Qt picks the colour group by window activity and enabled state; a group left out would bring
    // back an opaque background when that state changes.
    for (QPalette::ColorGroup group :
        { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Base, Qt::transparent);
        palette.setColor(group, QPalette::Window, Qt::transparent);
    }
    editor->setFrameShape(QFrame::NoFrame);
    // The viewport is a widget of its own with its own background, so treating the editor alone
    // would not make the text area transparent.
    for (QWidget *w : { static_cast<QWidget *>(editor), editor->viewport() }) {
        w->setPalette(palette);
        w->setAutoFillBackground(false);
        w->setAttribute(Qt::WA_NoSystemBackground, true);
        w->setAttribute(Qt::WA_TranslucentBackground, true);
    }
    editor->viewport()->setVisible(true);
    editor->setAttribute(Qt::WA_TransparentForMouseEvents, false);
}

// "Name: ___ a_b" goes in as "Name: ", three underlined no-break spaces, " a", a plain "_" and
// "b". Each turn takes at least one character, so the loop ends.
void insertTextWithRaisedPlaceholderUnderlines(
    QTextCursor &cursor, const QString &text, const QTextCharFormat &format)
{
    if (!text.contains(QStringLiteral("__"))) {
        cursor.insertText(text, format);
        return;
    }
    QTextCharFormat blank = format;
    blank.setFontUnderline(true);
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
        int j = i;
        if (text[i] == QLatin1Char('_')) {
            while (j < n && text[j] == QLatin1Char('_'))
                ++j;
            if (j - i >= 2) {
                cursor.insertText(QString(j - i, QChar::Nbsp), blank);
                i = j;
                continue;
            }
            cursor.insertText(QStringLiteral("_"), format);
            i = j;
            continue;
        }
        while (j < n && text[j] != QLatin1Char('_'))
            ++j;
        cursor.insertText(text.mid(i, j - i), format);
        i = j;
    }
}

void raisePlaceholderUnderlines(QTextDocument &document)
{
    struct Piece {
        int position;
        QString text;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    for (const QTextFragment &fragment : textFragments(document)) {
        const QString text = fragment.text();
        // A fragment with an embedded object is left whole, since the rewrite would put mere text
        // in its place.
        if (text.contains(QStringLiteral("__"))
            && !text.contains(QChar::ObjectReplacementCharacter))
            pieces.push_back({ fragment.position(), text, fragment.charFormat() });
    }
    if (pieces.empty())
        return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    // From the end: each piece keeps its length, but the fragments change.
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + int(it->text.size()), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
        insertTextWithRaisedPlaceholderUnderlines(cursor, it->text, it->format);
    }
    cursor.endEditBlock();
}

// A single no-break space is enough here, so a blank shortened by editing still turns back. For a
// fragment at position 10 holding one letter, two no-break spaces and another letter, the piece is
// position 11, length 2; the letters keep their underline.
void lowerPlaceholderUnderlines(QTextDocument &document)
{
    struct Piece {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Piece> pieces;
    for (const QTextFragment &fragment : textFragments(document)) {
        if (!fragmentUnderlined(fragment.charFormat()))
            continue;
        const QString text = fragment.text();
        QTextCharFormat plain = fragment.charFormat();
        plain.clearProperty(QTextFormat::TextUnderlineStyle);
        plain.clearProperty(QTextFormat::FontUnderline);
        for (int i = 0; i < text.size();) {
            if (text[i] != QChar::Nbsp) {
                ++i;
                continue;
            }
            int j = i;
            while (j < text.size() && text[j] == QChar::Nbsp)
                ++j;
            pieces.push_back({ fragment.position() + i, j - i, plain });
            i = j;
        }
    }
    if (pieces.empty())
        return;
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
        cursor.setPosition(it->position);
        cursor.setPosition(it->position + it->length, QTextCursor::KeepAnchor);
        cursor.insertText(QString(it->length, QLatin1Char('_')), it->format);
    }
    cursor.endEditBlock();
}

bool restorePlaceholderUnderscores(TextBlock &block)
{
    // Most blocks have no blank: their HTML is not parsed.
    const QString &html = block.html;
    if (!html.contains(QStringLiteral("underline"))
        || !(html.contains(QChar::Nbsp) || html.contains(QStringLiteral("&nbsp;"))
            || html.contains(QStringLiteral("&#160;"))))
        return false;
    QTextDocument document;
    if (block.paragraph)
        TextParagraph::configure(document);
    document.setUndoRedoEnabled(false);
    document.setHtml(block.html);
    // The quick test above also passes when the underline and the no-break space are in different
    // places; the parsed fragments settle it.
    if (!documentHasPlaceholderUnderline(document))
        return false;
    const QString before = document.toPlainText();
    lowerPlaceholderUnderlines(document);
    // Compared with the text from before the lowering. A block text that already differs from its
    // HTML is kept, and only the HTML changes.
    if (before == block.text)
        block.text = document.toPlainText();
    block.html = document.toHtml();
    return true;
}
