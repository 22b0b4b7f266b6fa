// The active block: how a block becomes active (with the one-time
// preparation of a recognised block), how its frame follows scrolling,
// zooming and editing, how frame moves and turns flow back into the block,
// and how the block is let go of again with the editor written back.

#include "view/editing/blocklayer.h"
#include "view/editing/editordocument.h"
#include "view/editing/editorframe.h"
#include "view/editing/linefonts.h"
#include "view/editing/previews.h"
#include "view/pdfview.h"

#include "text/textparagraph.h"

#include <QHash>
#include <QPointer>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <memory>

namespace {

// The editor and its viewport are see-through: the view paints the block.
const char kTransparentEditorStyle[]
    = "QTextEdit#BlockTextEditor {  background: rgba(255,255,255,0);  background-color: "
      "rgba(255,255,255,0);  border: none;  color: black;  margin: 0px;  padding: 0px;}"
      "QWidget#BlockTextEditorViewport {  background: rgba(255,255,255,0);  background-color: "
      "rgba(255,255,255,0);}";

// One line still waiting for its fonts is enough to send the whole block through the preparer.
bool needsFontMatching(const TextBlock &block)
{
    return !block.isImage
        && std::any_of(block.lines.begin(), block.lines.end(),
            [](const TextBlock::Line &line) { return line.matchFonts; });
}

void scrollEditorToTop(QTextEdit *editor)
{
    editor->horizontalScrollBar()->setValue(0);
    editor->verticalScrollBar()->setValue(0);
}

} // namespace

// ---- Seams the block layer and the snapshots use ---------------------------

QTextEdit *PdfView::activeBlockEditor() const
{
    // Null for an image block, although the frame and its editor exist then too. Visibility is not
    // checked, so the text can still be written back while the frame is hidden.
    if (!blockEditorFrame || activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size())
        || ocrBlocks[size_t(activeOcrBlock)].isImage)
        return nullptr;
    return blockEditorFrame->editor;
}

void PdfView::writeActiveEditorInto(TextBlock &block) const
{
    // Writes into the block handed in, which may be a copy, and leaves it untouched when no text
    // block is active.
    if (QTextEdit *editor = activeBlockEditor())
        applyEditedTextDocument(block, editor, block.richEdited, zoom);
}

QTextEdit *PdfView::activeTextEditor() const
{
    // The block editor wins while its frame is shown; otherwise the inline editor is used, if one
    // is visible.
    if (blockEditorFrame && blockEditorFrame->isVisible() && activeBlockEditor())
        return blockEditorFrame->editor;
    return visibleInlineEditor();
}

bool PdfView::hasActiveTextEditor() const
{
    return activeTextEditor() != nullptr;
}

bool PdfView::activeBlockUsesFixedLineLayout() const
{
    if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return false;
    const TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
    // Recognised lines count as the layout just as long as the block has no HTML of its own.
    return !block.isImage && !block.lines.empty() && block.html.trimmed().isEmpty();
}

// Must run before ocrBlocks is rearranged: the editor is written back through the old index. The
// callback maps an old index to its new one, or to a negative number for a block that goes away.
// Removing block 1 while block 3 is active, for example, maps 3 to 2.
void PdfView::remapActiveOcrBlock(const std::function<int(int)> &newIndex)
{
    if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    const int next = newIndex(activeOcrBlock);
    if (next < 0) {
        deactivateOcrBlock();
        return;
    }
    if (QTextEdit *editor = activeBlockEditor()) {
        TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
        applyEditedTextDocument(block, editor, block.richEdited, zoom);
    }
    // The undo state belongs to a block, not to a position, so it moves along with it.
    if (editorUndoBlock == activeOcrBlock)
        editorUndoBlock = next;
    activeOcrBlock = next;
}

// ---- Activation -------------------------------------------------------------

bool PdfView::prepareBlockForEditing(int index)
{
    if (!needsFontMatching(ocrBlocks[size_t(index)]))
        return true;
    if (!ocrBlockPreparer)
        return false;
    // While this is set activateOcrBlock returns at once, so a click handled by the preparer's
    // event loop cannot start a second preparation.
    preparingOcrBlock = true;
    // The preparer may run the event loop: everything it could change is
    // compared afterwards, and its result dropped when anything did.
    const QPointer<PdfView> self(this);
    PdfDocument *const doc = document;
    const quint64 generation = ocrBlockGeneration;
    const int page = ocrBlocksPage;
    // The preparer works on a copy because the list may be replaced or reallocated while it runs,
    // which would leave a reference dangling.
    TextBlock copy = ocrBlocks[size_t(index)];
    const bool ok = ocrBlockPreparer(copy);
    // The view itself may have been destroyed meanwhile; no member may be touched before this
    // test, not even to lower the flag.
    if (!self)
        return false;
    preparingOcrBlock = false;
    if (!ok || doc != document || generation != ocrBlockGeneration || page != ocrBlocksPage
        || index >= int(ocrBlocks.size()))
        return false;
    ocrBlocks[size_t(index)] = std::move(copy);
    return true;
}

void PdfView::activateOcrBlock(int index)
{
    if (index < 0 || index >= int(ocrBlocks.size())) {
        deactivateOcrBlock();
        return;
    }
    if (preparingOcrBlock)
        return;
    // Comes before any change of state, so a block that cannot be prepared leaves the current one
    // active with its editor intact.
    if (!prepareBlockForEditing(index))
        return;

    // The block edited so far keeps what its editor holds.
    if (QTextEdit *editor = activeBlockEditor()) {
        // activeOcrBlock still names the old block here, so this has to precede the assignment
        // below. The same path serves a block activated again: its text is saved before it is
        // reloaded. The zoom is passed because the editor's font sizes are scaled by it.
        TextBlock &old = ocrBlocks[size_t(activeOcrBlock)];
        applyEditedTextDocument(old, editor, old.richEdited, zoom);
        disconnectActiveTextEditor(editor);
    }

    activeOcrBlock = index;
    editorUndoCaptured = false;
    editorTypingKind = 0;
    editorUndoBlock = index;

    TextBlock &block = ocrBlocks[size_t(index)];
    // The page must exist, as its width goes into the preparation.
    if (document && ocrBlocksPage >= 0 && ocrBlocksPage < document->pageCount()) {
        // The paragraph knows its fonts by name; each name keeps the class
        // the PDF gave it.
        QHash<QString, FaceChoice::Kind> kinds;
        // A name that occurs more than once keeps the class inserted last, so spans override their
        // line and lines override the block. A name not found gets the default class.
        kinds.insert(block.fontFamily, block.fontKind);
        for (const TextBlock::Line &line : block.lines) {
            kinds.insert(line.fontFamily, line.fontKind);
            for (const TextBlock::Line::Span &span : line.spans)
                kinds.insert(span.fontFamily, span.fontKind);
        }
        TextParagraph::prepare(block, document->pageSize(ocrBlocksPage).width(),
            [kinds](const QString &name) { return mapPdfFont(name, kinds.value(name)); });
    }

    // The frame is shared by all blocks, so what the previous one left in it (override rectangle,
    // image mode, angle) is set anew.
    BlockEditorFrame *frame = ensureBlockEditorFrame();
    frame->setContentRectOverride(QRect());
    frame->setImageMode(block.isImage);
    frame->setRotationAngle(block.rotation);
    // The view paints the text preview itself.
    frame->setTextPaintingSuppressed(!block.isImage);
    if (block.isImage)
        frame->setPlaceholderText(QString());
    else
        loadBlockIntoEditor(block);

    const int page = ocrBlocksPage;
    repositionBlockEditor(true);
    // Bringing the block into view can scroll, and what reacts to the scrolling may activate
    // another block or change the page. The block reference and the focus below would then be
    // wrong.
    if (activeOcrBlock != index || ocrBlocksPage != page)
        return;
    if (frame->isVisible()) {
        frame->raise();
        frame->raiseChromeOverlay();
    }
    if (block.isImage) {
        // An image has no text to type into, so the view takes the keyboard and listeners learn
        // that no text editor is available.
        setFocus(Qt::OtherFocusReason);
        emit activeTextEditorAvailable(false);
    } else {
        frame->editor->setFocus(Qt::OtherFocusReason);
        // Connected after loading and placing, so that filling the editor is not taken for the
        // user's typing.
        connectActiveTextEditorSignals(frame->editor);
        emitActiveTextFormat();
    }
    viewport()->update();
}

void PdfView::disconnectActiveTextEditor(QTextEdit *editor)
{
    if (!editor)
        return;
    // The editor and its document emit separately, so both are cut off; connections to receivers
    // other than this view stay.
    disconnect(editor, nullptr, this, nullptr);
    disconnect(editor->document(), nullptr, this, nullptr);
}

void PdfView::deactivateOcrBlock()
{
    // Asked before the frame is hidden, since activeTextEditor depends on its visibility and would
    // no longer report the block editor afterwards.
    const bool hadEditor = activeTextEditor() != nullptr;
    if (blockEditorFrame && activeOcrBlock >= 0 && activeOcrBlock < int(ocrBlocks.size())) {
        QTextEdit *editor = blockEditorFrame->editor;
        TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
        // While a snapshot is being restored the editor's text is not written back, so it cannot
        // overwrite the restored block.
        if (!restoringSnapshot && !block.isImage)
            applyEditedTextDocument(block, editor, block.richEdited, zoom);
        disconnectActiveTextEditor(editor);
    }
    activeOcrBlock = -1;
    editorUndoCaptured = false;
    editorTypingKind = 0;
    editorUndoBlock = -1;
    if (blockEditorFrame) {
        blockEditorFrame->setContentRectOverride(QRect());
        blockEditorFrame->setRotationAngle(0);
        blockEditorFrame->hide();
    }
    // Asked again rather than sent as false: with the block gone, a visible inline editor may now
    // be the active one.
    if (hadEditor)
        emit activeTextEditorAvailable(activeTextEditor() != nullptr);
    viewport()->update();
}

// ---- Loading the editor -----------------------------------------------------

void PdfView::loadBlockIntoEditor(const TextBlock &block)
{
    QTextEdit *editor = blockEditorFrame->editor;
    disconnectActiveTextEditor(editor);
    // This silences the editor's own signals but not its document's. Those are covered by the
    // disconnection above and by the loading flag; the caller reconnects once the editor is ready.
    const QSignalBlocker blocker(editor);
    loadingBlockEditor = true;

    const bool rich = blockHasRichTextPreview(block);
    // Rich text wraps at the editor's width, while the other blocks keep the line breaks they were
    // loaded with.
    editor->setLineWrapMode(rich ? QTextEdit::WidgetWidth : QTextEdit::NoWrap);
    editor->setStyleSheet(QString::fromLatin1(kTransparentEditorStyle));
    setEditorRotatedPresentation(editor);
    editor->setPlaceholderText(QString());
    blockEditorFrame->setPlaceholderText(QString());

    // Rich content goes first, whatever lines the block has. A single native PDF line that is not
    // fitted to its box has a loader of its own; several lines, or one that is fitted, are loaded
    // as fixed lines.
    if (rich)
        loadRichBlock(editor, block);
    else if (block.lines.size() == 1 && !block.lines.front().fitToBox
        && isNativePdfLine(block.lines.front()))
        loadNativeLineBlock(editor, block);
    else
        loadFixedLineBlock(editor, block);

    QTextDocument *document = editor->document();
    // A paragraph block is left out, as its layout comes from TextParagraph.
    if (rich && !block.paragraph)
        normalizeEditorTextLayout(editor);
    document->setModified(false);
    // The view's snapshots are the only undo.
    document->setUndoRedoEnabled(false);
    scrollEditorToTop(editor);
    loadingBlockEditor = false;
}

// ---- Placing the frame ------------------------------------------------------

void PdfView::repositionBlockEditor(bool ensureVisible)
{
    if (!blockEditorFrame || activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size())
        || ocrBlocksPage < 0 || !document || ocrBlocksPage >= document->pageCount())
        return;
    BlockEditorFrame *frame = blockEditorFrame;
    QRect r = ocrBlockScreenRect(activeOcrBlock);
    if (r.isEmpty()) {
        frame->hide();
        return;
    }
    const QRect view = viewport()->rect();
    // Scrolls vertically just far enough to leave 10 pixels of margin. A block whose top is 40
    // pixels above the view moves the bar back by 50 and ends up 10 below the edge. One that
    // sticks out at both ends is aligned by its bottom.
    if (ensureVisible && !view.contains(r)) {
        QScrollBar *bar = verticalScrollBar();
        if (r.top() < view.top() && r.bottom() <= view.bottom())
            bar->setValue(bar->value() + r.top() - view.top() - 10);
        else if (r.bottom() > view.bottom())
            bar->setValue(bar->value() + r.bottom() - view.bottom() + 10);
        // Setting the bar runs the scroll handlers at once, and they may have let go of the block.
        // The rectangle is also stale after scrolling and is computed again.
        if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()) || ocrBlocksPage < 0)
            return;
        r = ocrBlockScreenRect(activeOcrBlock);
    }

    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QSize pageSize = pageDisplaySize(ocrBlocksPage);
    const QRect pageRect(pageOffset(ocrBlocksPage) - scroll, pageSize);
    // Room around the page for the handles, and above it for the knob.
    const QRect clip = pageRect.adjusted(-5, -31, 5, 5);
    r = r.intersected(clip);

    const TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
    QTextEdit *editor = frame->editor;
    // Edited text may need more room than the recognised box, so the frame grows on screen while
    // block.rect stays as it is. Paragraph blocks are excluded; fitActiveTextBlockToContent
    // enlarges those in the document.
    if (!block.isImage && !block.paragraph && blockTextEdited(block) && editor && !r.isEmpty()) {
        QSizeF size = editorDocumentSizeForWidth(editor, r.width());
        const int neededWidth = int(std::ceil(size.width())) + 3;
        if (r.width() < neededWidth) {
            // QRect's right edge is inclusive, hence the 1: with left at 100 and the clip's right
            // at 499, up to 400 pixels are available. The height is measured again because a wider
            // editor may wrap into fewer lines.
            r.setWidth(std::max(1, std::min(neededWidth, clip.right() + 1 - r.left())));
            size = editorDocumentSizeForWidth(editor, r.width());
        }
        const int neededHeight = int(std::ceil(size.height())) + 3;
        if (r.height() < neededHeight)
            r.setHeight(std::max(1, std::min(neededHeight, clip.bottom() + 1 - r.top())));
        r = r.intersected(clip);
    }

    // What remains after clipping is too small to handle. The frame is hidden but the block stays
    // active, so it reappears when scrolling or zooming makes room.
    if (r.width() < 16 || r.height() < 16) {
        frame->hide();
        return;
    }
    frame->setContentRectOverride(QRect());
    frame->setContentScreenRect(r);
    if (editor) {
        // A paragraph's offset is kept in page units and becomes pixels through the zoom; other
        // blocks reset it, as the editor is shared.
        RotatedTextEdit *rotated = frame->editor;
        rotated->contentOffset = block.paragraph && !block.isImage
            ? QPointF(block.offsetX * zoom, block.offsetY * zoom)
            : QPointF(0, 0);
    }
    frame->show();
    frame->raise();
    frame->raiseChromeOverlay();
}

// ---- Zoom -------------------------------------------------------------------

void PdfView::rescaleActiveBlockEditor(double ratio)
{
    // Changes of a thousandth or less are skipped, and a ratio of zero or below would destroy the
    // font sizes.
    if (ratio <= 0 || std::abs(ratio - 1) <= 0.001)
        return;
    QTextEdit *editor = activeBlockEditor();
    if (!editor)
        return;
    QTextDocument *document = editor->document();
    const QTextCursor cursor = editor->textCursor();
    const int position = cursor.position();
    const int anchor = cursor.anchor();
    const bool modified = document->isModified();
    {
        const QSignalBlocker blocker(editor);
        loadingBlockEditor = true;
        // Sizes keep their exact values through the scaling, so a zoom
        // round trip gives back the document it started from.
        scaleDocumentFontPixels(document, ratio);
        // The anchor is set first and the position moved with KeepAnchor, which preserves the
        // selection and its direction. characterCount includes the final paragraph mark, so the
        // last valid position is one less; an empty document gives 0.
        QTextCursor restored(document);
        const int last = std::max(document->characterCount() - 1, 0);
        restored.setPosition(std::clamp(anchor, 0, last));
        restored.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
        editor->setTextCursor(restored);
        scrollEditorToTop(editor);
        // Scaling changes formats and would mark the document as edited, though the user typed
        // nothing.
        document->setModified(modified);
        loadingBlockEditor = false;
    }
    emitActiveTextFormat();
}

// ---- Fitting the block to its text -------------------------------------------

void PdfView::fitActiveTextBlockToContent()
{
    // repositionBlockEditor resizes the editor, which may call back into this method; the flag
    // stops that recursion.
    if (fittingBlockToContent || ocrBlocksPage < 0 || !document)
        return;
    QTextEdit *editor = activeBlockEditor();
    if (!editor || !editor->isVisible() || !editor->document())
        return;
    TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];

    if (block.paragraph) {
        // Measures a clone, so the live editor keeps its cursor and sizes. The scaling takes the
        // zoom out and puts the layout scale in: a 12 point font at zoom 2 is 24 pixels in the
        // editor and 12 times kLayoutScale in the clone. The lower bound on the zoom prevents a
        // division by zero.
        std::unique_ptr<QTextDocument> clone(editor->document()->clone());
        TextParagraph::configure(*clone);
        clone->setUndoRedoEnabled(false);
        scaleDocumentFontPixels(clone.get(), TextParagraph::kLayoutScale / std::max(zoom, 0.001));
        clone->setTextWidth(block.rect.width() * TextParagraph::kLayoutScale);
        const QRectF ink = TextParagraph::inkBounds(*clone, false);
        double needed = (ink.y() + ink.height()) / TextParagraph::kLayoutScale + block.offsetY;
        // Page coordinates run upwards, so the top edge stays and y sinks. With y 100, height 50
        // and 70 needed, the height becomes 70.5, y becomes 79.5 and the lines shift by -20.5. The
        // half point of tolerance keeps rounding from enlarging the block again and again.
        if (needed > block.rect.height() + 0.5) {
            needed += 0.5;
            const double top = block.rect.y() + block.rect.height();
            const double oldHeight = block.rect.height();
            // The block grows downwards, never past the page's bottom edge.
            const double height = std::min(needed, top);
            translateTextBlockGeometry(block, QPointF(0, oldHeight - height));
            block.rect = QRectF(block.rect.x(), top - height, block.rect.width(), height);
            fittingBlockToContent = true;
            repositionBlockEditor(false);
            fittingBlockToContent = false;
        }
        return;
    }

    QRect r = blockEditorFrame->contentScreenRect();
    if (r.isEmpty())
        return;
    QSizeF size = editorDocumentSizeForWidth(editor, r.width());
    const bool overflow = size.width() > r.width() + 1 || size.height() > r.height() + 1;
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    const QRect pageRect(pageOffset(ocrBlocksPage) - scroll, pageDisplaySize(ocrBlocksPage));
    const int neededWidth = int(std::ceil(size.width())) + 2;
    if (r.width() < neededWidth) {
        r.setWidth(std::max(1, std::min(neededWidth, pageRect.right() + 1 - r.left())));
        size = editorDocumentSizeForWidth(editor, r.width());
    }
    // The bottom edge is inclusive, so adding 1 gives the rounded height plus 2: a text 30.2
    // pixels high yields a rectangle of 33.
    if (r.height() < int(std::ceil(size.height())) + 2)
        r.setBottom(r.top() + int(std::ceil(size.height())) + 1);
    // The last pixel row of the page, from its exact size in points; text that needs more is cut
    // off there.
    const int pageBottom = pageOffset(ocrBlocksPage).y() - scroll.y() - 1
        + int(std::lround(pagePointSize(ocrBlocksPage).height() * zoom));
    if (r.bottom() > pageBottom)
        r.setBottom(pageBottom);
    // An unchanged rectangle is not converted back, as the trip through whole pixels would shift
    // block.rect slightly.
    if (r == blockEditorFrame->contentScreenRect()) {
        scrollEditorToTop(editor);
        return;
    }
    fittingBlockToContent = true;
    // Text that outgrew its box is stored with true where the other calls pass block.richEdited.
    // This happens before the rectangle changes.
    if (overflow)
        applyEditedTextDocument(block, editor, true, zoom);
    block.rect = screenContentRectToPdf(r);
    repositionBlockEditor(false);
    scrollEditorToTop(editor);
    fittingBlockToContent = false;
    viewport()->update();
}

// ---- Text from elsewhere -----------------------------------------------------

void PdfView::updateActiveBlockText(const QString &text)
{
    if (!blockEditorFrame || activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    // The snapshot must be taken before the block is touched, or undo would bring back the new
    // text.
    captureActiveEditorUndoIfNeeded(QStringLiteral("OCR блока"), true); // i18n-ignore: undo label
    TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
    block.text = text;
    // The old formatting belongs to the old text; HTML left behind would keep the block from
    // counting as fixed lines.
    block.richEdited = false;
    block.html.clear();
    blockEditorFrame->setPlaceholderText(QString());
    QTextEdit *editor = blockEditorFrame->editor;
    // With the signals cut and the loading flag up, replacing the text is not mistaken for typing.
    // The connections return after the flag is lowered.
    disconnectActiveTextEditor(editor);
    {
        const QSignalBlocker blocker(editor);
        loadingBlockEditor = true;
        editor->setPlainText(text);
        normalizeEditorTextLayout(editor);
        setEditorRotatedPresentation(editor);
        editor->document()->setUndoRedoEnabled(false);
        loadingBlockEditor = false;
        connectActiveTextEditorSignals(editor);
        emitActiveTextFormat();
        markOcrBlocksDirty();
        viewport()->update();
    }
}

// ---- Frame moves and turns -----------------------------------------------------

void PdfView::onBlockFrameRectChanged(QRect contentRect)
{
    if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    // A drag by the border moves the block by its exact distance (the
    // frame's moved signal); its whole-pixel rect is not the block's.
    if (blockEditorFrame && blockEditorFrame->interaction == BlockEditorFrame::Hit::Move)
        return;
    // The first change of a drag takes the snapshot and later ones find the flag set, so a whole
    // drag is undone in one step.
    if (!restoringSnapshot && !blockInteractionUndoCaptured) {
        pushUndoSnapshot(QStringLiteral("Изменение блока"), true); // i18n-ignore: undo label
        blockInteractionUndoCaptured = true;
    }
    TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
    const QRectF next = screenContentRectToPdf(contentRect).normalized();
    const QRectF old = block.rect;
    const bool bothPositive
        = old.width() > 0 && old.height() > 0 && next.width() > 0 && next.height() > 0;
    if (bothPositive && old != next) {
        // Less than a quarter point of difference in both sizes counts as a move, since whole
        // screen pixels rarely convert back to the exact size: 200.1 wide turning into 200.0 is no
        // resize.
        const bool moved = std::abs(next.width() - old.width()) < 0.25
            && std::abs(next.height() - old.height()) < 0.25;
        // A resized block keeps its lines where they were, unless it is a
        // paragraph, whose lines are laid out from its corner.
        if (moved || block.paragraph)
            translateTextBlockGeometry(block, next.topLeft() - old.topLeft());
    }
    block.rect = next;
    markOcrBlocksDirty();
    if (blockEditorFrame) {
        blockEditorFrame->raise();
        blockEditorFrame->raiseChromeOverlay();
    }
    viewport()->update();
}

void PdfView::onBlockFrameRotationChanged(double degrees)
{
    if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
        return;
    if (!restoringSnapshot && !blockInteractionUndoCaptured) {
        pushUndoSnapshot(QStringLiteral("Поворот блока"), true); // i18n-ignore: undo label
        blockInteractionUndoCaptured = true;
    }
    TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
    // Smaller differences are still stored but do not mark the blocks as changed.
    if (std::abs(degrees - block.rotation) > 0.01)
        markOcrBlocksDirty();
    block.rotation = degrees;
    if (!block.isImage && blockEditorFrame) {
        QTextEdit *editor = blockEditorFrame->editor;
        // Typed text is saved before the editor is restyled and its rotated presentation is set up
        // again.
        applyEditedTextDocument(block, editor, block.richEdited, zoom);
        editor->setStyleSheet(QString::fromLatin1(kTransparentEditorStyle));
        setEditorRotatedPresentation(editor);
    }
    repositionBlockEditor(false);
    viewport()->update();
}
