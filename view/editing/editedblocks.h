#pragma once
// The edit-mode passes that show edited blocks as they will be written into
// the page, run between the page picture and the overlays: first the old
// places of changed pictures and the scanned ink under edited or moved text
// are cleared, then each block's new content is drawn (a changed picture, a
// text preview, and for the active block its live text, caret and, while it
// is turned, its chrome). Outlines, labels and groups stay with the block
// layer, which calls these per block in its own order.

#include "text/textblock.h"
#include "view/editing/blockerasing.h"

#include <QImage>
#include <QRect>
#include <QRectF>
#include <vector>

class BlockEditorFrame;
class QPainter;

// What the block layer has decided about a block: its text differs from
// what the page shows, or it no longer stands where it stood.
struct EditedBlockState {
    bool textEdited = false;
    bool moved = false;
};

// The blocks page as painted this frame.
struct EditedBlockPage {
    BlockPageMapping mapping;
    QImage picture; // the page picture drawn under the blocks; may be null
    QRect pageRect; // where that picture stands in the viewport
};

// White over the old places of pictures that were moved, edited or turned,
// then the scanned ink erased under every text block that is edited or
// moved, or is the active block while its editor frame is up. `states`
// matches `blocks` index by index; `activeBlock` is -1 without one.
// `deleted` are blocks taken out of the layer that the page picture still
// shows: their places are cleared whatever their state.
void clearEditedBlockPlaces(QPainter &painter, const std::vector<TextBlock> &blocks,
    const std::vector<EditedBlockState> &states, int activeBlock, bool editorShown,
    const EditedBlockPage &page, BlockPaintMemo &memo, const std::vector<TextBlock> &deleted = {});

// The content of one block at its place on screen: `screenRect` is its
// rectangle, `outlineRect` the rectangle the layer outlines it with.
// `active` marks the active block, `frame` its editor frame (null while
// none exists). Returns whether the block still wants its outline: the
// active block does not, except a text block without a frame to show it.
bool drawEditedBlockContent(QPainter &painter, const TextBlock &block,
    const EditedBlockState &state, const QRectF &screenRect, const QRectF &outlineRect, double zoom,
    bool active, const BlockEditorFrame *frame);

// The chrome the view paints around a turned active text block, already
// turned by the caller: dashed outline, eight handles, stem and knob.
void drawTurnedBlockChrome(QPainter &painter, const QRectF &content);
