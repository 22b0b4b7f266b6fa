/*
 * Replaces what the page picture shows of changed blocks, in two stages on the same painter. The
 * first covers the old places of pictures and then erases the ink of texts, for current and
 * deleted blocks together; the second, called block by block, draws the new content. The first
 * must be finished before the second starts, or clearing one block's old place would wipe content
 * already drawn there. Both rely on the same per-block states to agree on which blocks changed.
 */
#include "view/editing/editedblocks.h"

#include "view/editing/editorframe.h"
#include "view/editing/previews.h"

#include <QPainter>
#include <cmath>

namespace {

bool turned(const TextBlock &block)
{
    return std::abs(block.rotation) > TextBlockRules::kRotationEpsilon;
}

bool hasArea(const QRectF &r)
{
    return r.width() > 0 && r.height() > 0;
}

QPen squarePen(const QColor &colour, Qt::PenStyle style = Qt::SolidLine)
{
    return QPen(colour, 1, style, Qt::SquareCap, Qt::BevelJoin);
}

// A picture the page no longer shows as it is: drawn again at its place.
// An unchanged picture of the page is left to the page picture.
void drawPictureBlock(QPainter &painter, const TextBlock &block, const EditedBlockState &state,
    const QRectF &screenRect)
{
    if (block.image.isNull())
        return;
    // The counterpart of the covering test in clearEditedBlockPlaces: if the two drift apart, a
    // picture is drawn over its old self or its place stays blank.
    if (hasArea(block.originalRect) && !block.edited && !state.moved && !turned(block))
        return;
    painter.save();
    applyBlockRotation(painter, screenRect, block.rotation);
    painter.drawImage(screenRect, block.image);
    painter.restore();
}

void drawActivePictureOutline(QPainter &painter, const TextBlock &block, const QRectF &outline)
{
    painter.save();
    painter.setBrush(Qt::NoBrush);
    painter.setPen(squarePen(QColor(220, 60, 60, 210), Qt::DashLine));
    applyBlockRotation(painter, outline, block.rotation);
    painter.drawRect(outline);
    painter.restore();
}

// The active text block is painted from its editor: the editor's text (or
// the block's rich text) in the block's line fonts, then the caret, at the
// frame's content rectangle, where a paragraph keeps its own rectangle.
void drawActiveTextBlock(QPainter &painter, const TextBlock &block, const QRectF &screenRect,
    double zoom, const BlockEditorFrame &frame)
{
    QRectF place = screenRect;
    if (!block.paragraph && frame.contentScreenRect().isValid())
        place = QRectF(frame.contentScreenRect());
    // A copy, because the editor's current text replaces the stored one for this paint only.
    TextBlock shown = block;
    if (frame.editor && !blockHasRichTextPreview(shown))
        shown.text = frame.editor->toPlainText();

    painter.save();
    applyBlockRotation(painter, place, block.rotation);
    // A paragraph's text is not drawn here; it gets the caret and, when turned, the handles.
    if (!block.paragraph)
        drawEditedTextPreview(painter, shown, place, zoom);
    drawPreviewEditorCaret(painter, frame.editor, shown, place, zoom);
    if (turned(block) && place.width() > 1 && place.height() > 1) {
        painter.setRenderHint(QPainter::Antialiasing, true);
        painter.setBrush(Qt::NoBrush);
        drawTurnedBlockChrome(painter, place);
    }
    painter.restore();
}

} // namespace

// The states run parallel to the blocks, and a missing entry counts as a default one. Ink areas
// are gathered from all blocks first and erased in a single call at the end.
void clearEditedBlockPlaces(QPainter &painter, const std::vector<TextBlock> &blocks,
    const std::vector<EditedBlockState> &states, int activeBlock, bool editorShown,
    const EditedBlockPage &page, BlockPaintMemo &memo, const std::vector<TextBlock> &deleted)
{
    const auto stateOf
        = [&](size_t k) { return k < states.size() ? states[k] : EditedBlockState(); };
    // Without an area in originalRect the block has no first place on the page, so there is
    // nothing of it to cover.
    const auto coverPicture = [&](const TextBlock &block) {
        if (block.isImage && !block.image.isNull() && hasArea(block.originalRect))
            clearMovedPicture(painter, block, page.mapping, &memo);
    };
    for (size_t k = 0; k < blocks.size(); ++k) {
        const TextBlock &block = blocks[k];
        if (block.edited || stateOf(k).moved || turned(block))
            coverPicture(block);
    }
    for (const TextBlock &block : deleted)
        coverPicture(block);

    QList<QRectF> areas;
    const auto eraseUnder = [&](const TextBlock &block) {
        if (!block.isImage && hasArea(block.originalRect))
            areas += blockInkEraserRects(block, page.mapping);
    };
    for (size_t k = 0; k < blocks.size(); ++k) {
        const EditedBlockState state = stateOf(k);
        // The active text block is erased even when unchanged: a preview of the editor's text is
        // painted there, and the same words in the page picture would show beside it.
        if (state.textEdited || state.moved || (int(k) == activeBlock && editorShown))
            eraseUnder(blocks[k]);
    }
    for (const TextBlock &block : deleted)
        eraseUnder(block);
    memo.drawInkErasers(painter, page.picture, page.pageRect, areas);
}

// False tells the caller to draw no outline, because the active block has already been given its
// own look here. Unchanged inactive text paints nothing, since the page picture already shows it.
bool drawEditedBlockContent(QPainter &painter, const TextBlock &block,
    const EditedBlockState &state, const QRectF &screenRect, const QRectF &outlineRect, double zoom,
    bool active, const BlockEditorFrame *frame)
{
    if (block.isImage) {
        drawPictureBlock(painter, block, state, screenRect);
        if (!active)
            return true;
        drawActivePictureOutline(painter, block, outlineRect);
        return false;
    }
    if (active) {
        if (!frame)
            return true;
        drawActiveTextBlock(painter, block, screenRect, zoom, *frame);
        return false;
    }
    if (state.textEdited || state.moved) {
        painter.save();
        applyBlockRotation(painter, screenRect, block.rotation);
        drawEditedTextPreview(painter, block, screenRect, zoom);
        painter.restore();
    }
    return true;
}

// Works in the block's unturned coordinates, so the painter must already be rotated about the
// block, as drawActiveTextBlock does.
void drawTurnedBlockChrome(QPainter &painter, const QRectF &content)
{
    const QColor accent = BlockEditorFrame::kAccent;
    const QRectF &c = content;
    painter.save();
    painter.setPen(squarePen(accent, Qt::DashLine));
    // The one-pixel pen adds a pixel to the stroked size, so sides one shorter make the outline
    // exactly as large as the content.
    painter.drawRect(QRectF(c.x(), c.y(), c.width() - 1, c.height() - 1));

    painter.setPen(squarePen(accent));
    painter.setBrush(Qt::white);
    const double cx = c.x() + c.width() / 2, cy = c.y() + c.height() / 2;
    for (const QPointF &at :
        { c.topLeft(), QPointF(cx, c.top()), c.topRight(), QPointF(c.left(), cy),
            QPointF(c.right(), cy), c.bottomLeft(), QPointF(cx, c.bottom()), c.bottomRight() })
        painter.drawRect(QRectF(at - QPointF(4, 4), QSizeF(7, 7)));

    QColor stem = accent;
    stem.setAlpha(160);
    painter.setPen(squarePen(stem));
    // The stem ends where the circle begins: with the content's top at 100 it runs from 100 up to
    // 88, and the circle fills 76 to 88.
    painter.drawLine(QPointF(cx, c.y() - 12), QPointF(cx, c.y()));
    painter.setBrush(Qt::white);
    painter.drawEllipse(QRectF(cx - 6, c.y() - 24, 12, 12));
    painter.restore();
}
