// The block editor frame as the view's pointer handlers reach it: the one
// frame on the viewport, and presses, moves and releases on its handles
// that land outside the frame's own widget, handed to its drag.

#include "view/editing/blocklayer.h"
#include "view/editing/editorframe.h"
#include "view/pdfview.h"

BlockEditorFrame *PdfView::ensureBlockEditorFrame()
{
    if (!blockEditorFrame) {
        blockEditorFrame = new BlockEditorFrame(viewport());
        blockEditorFrame->hide();
        connect(blockEditorFrame, &BlockEditorFrame::rectChanged, this,
            &PdfView::onBlockFrameRectChanged);
        // A move carries the block and its lines by exactly the distance
        // dragged: the frame's rect is whole pixels and never smaller than
        // a handle's reach, so taking it as the block's would round the
        // block's place and stretch a small block.
        connect(blockEditorFrame, &BlockEditorFrame::moved, this, [this](QRect from, QRect to) {
            if (activeOcrBlock < 0 || activeOcrBlock >= int(ocrBlocks.size()))
                return;
            const QPointF delta = screenContentRectToPdf(to).normalized().center()
                - screenContentRectToPdf(from).normalized().center();
            if (delta.isNull())
                return;
            if (!restoringSnapshot && !blockInteractionUndoCaptured) {
                pushUndoSnapshot(QStringLiteral("Изменение блока"), true); // i18n-ignore: undo label
                blockInteractionUndoCaptured = true;
            }
            TextBlock &block = ocrBlocks[size_t(activeOcrBlock)];
            translateTextBlockGeometry(block, delta);
            block.rect.translate(delta);
            markOcrBlocksDirty();
            blockEditorFrame->raise();
            blockEditorFrame->raiseChromeOverlay();
            viewport()->update();
        });
        connect(blockEditorFrame, &BlockEditorFrame::rotationChanged, this,
            &PdfView::onBlockFrameRotationChanged);
        // Each drag of the frame is one undo step, however many changes it
        // reports.
        const auto newDrag = [this] { blockInteractionUndoCaptured = false; };
        connect(blockEditorFrame, &BlockEditorFrame::interactionStarted, this, newDrag);
        connect(blockEditorFrame, &BlockEditorFrame::interactionFinished, this, newDrag);
    }
    return blockEditorFrame;
}

bool PdfView::blockEditorFrameVisible() const
{
    return blockEditorFrame && blockEditorFrame->isVisible();
}

bool PdfView::blockEditorFrameInteracting() const
{
    return blockEditorFrame && blockEditorFrame->interaction != BlockEditorFrame::Hit::None;
}

bool PdfView::beginBlockFrameInteraction(const QPoint &viewportPoint, const QPoint &globalPoint)
{
    return blockEditorFrameVisible()
        && blockEditorFrame->beginExternalInteraction(viewportPoint, globalPoint);
}

void PdfView::updateBlockFrameInteraction(
    const QPoint &globalPoint, Qt::KeyboardModifiers modifiers)
{
    if (blockEditorFrameInteracting())
        blockEditorFrame->updateExternalInteraction(globalPoint, modifiers);
}

void PdfView::endBlockFrameInteraction(const QPoint &viewportPoint)
{
    if (blockEditorFrame)
        blockEditorFrame->endExternalInteraction(viewportPoint);
}

bool PdfView::blockFrameHandleAt(const QPoint &viewportPoint) const
{
    return blockEditorFrameVisible() && blockEditorFrame->externalHandleAt(viewportPoint);
}
