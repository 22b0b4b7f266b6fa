// Pointer and keyboard input: the tools and the edit-mode switch, the
// press/move/release state machine (panning, text, region and block
// rubber-band drags, the block editor frame's drags, link clicks), the key
// table, the document context menu and where pasted material goes.
//
// Pointer states: idle; panning (hand tool, press to release); a selection
// drag (`dragging` with `dragMode` 1 text, 2 region, 3 block rubber band);
// a drag of the block editor frame, which the frame owns from an accepted
// press to the release. A press replaces any earlier state and the release
// returns to idle.

#include "view/pdfview.h"

#include "app/translation.h"
#include "view/pageselection.h"

#include <QClipboard>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <cmath>

namespace {

// Event positions to whole pixels, halves away from zero.
QPoint rounded(const QPointF &p)
{
    // Press, move and release all round through here, so a pointer that has not moved gives the
    // same pixel each time: 10.5 becomes 11, -0.5 becomes -1.
    return QPoint(int(std::lround(p.x())), int(std::lround(p.y())));
}

} // namespace

// Both directions drop the text selection and the region, so nothing chosen in one mode is carried
// into the other. Leaving also closes the text box, lets go of the blocks and puts the tool back
// to select; entering keeps the tool that was set.
void PdfView::setEditMode(bool on)
{
    if (on == editMode)
        return;
    // Set before the clean-up below, so whatever that calls or signals already sees the new mode.
    editMode = on;
    clearTextSelectionState();
    selection->clearRegion();
    rubberBand->hide();
    viewport()->update();
    if (!on) {
        hideInlineEditor();
        deactivateOcrBlock();
        if (!selectedOcrBlocks.isEmpty()) {
            selectedOcrBlocks.clear();
            viewport()->update();
        }
        clearImagePlacementPreview();
        returnToSelectTool();
    }
    viewport()->update();
}

void PdfView::showToolCursor()
{
    switch (editTool) {
    case EditTool::Hand:
        viewport()->setCursor(Qt::OpenHandCursor);
        break;
    case EditTool::InsertText:
        viewport()->setCursor(Qt::IBeamCursor);
        break;
    case EditTool::InsertImage:
        viewport()->setCursor(Qt::CrossCursor);
        break;
    case EditTool::Select:
        // Select has no cursor of its own here: the viewport falls back to the inherited one until
        // setHoverCursor picks one by what lies under the pointer.
        viewport()->unsetCursor();
        break;
    }
}

// There is no check for an unchanged tool: the box is hidden and editToolChanged goes out even
// when `tool` is already set, so a receiver must not answer the signal by calling this
// unconditionally.
void PdfView::setEditTool(EditTool tool)
{
    hideInlineEditor();
    if (tool != EditTool::InsertImage)
        clearImagePlacementPreview();
    editTool = tool;
    showToolCursor();
    emit editToolChanged(tool);
}

// Changes only the tool and the cursor. Unlike setEditTool it leaves an open text box alone, so
// callers hide it first where one may be open.
void PdfView::returnToSelectTool()
{
    editTool = EditTool::Select;
    viewport()->unsetCursor();
    emit editToolChanged(editTool);
}

// There is no state to reset here; it only schedules a repaint.
void PdfView::clearImagePlacementPreview()
{
    viewport()->update();
}

// Null is allowed: activateLinkAtViewportPoint then asks through a Prompts object of its own.
void PdfView::setPrompts(Prompts *p)
{
    prompts = p;
}

// The order of the checks decides who gets the press: the page switch, the context menus, the hand
// tool, image insertion, an open text box, the block frame, and last an ordinary drag. Each
// earlier one returns, so the later ones can rely on it not applying.
void PdfView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = rounded(event->position());
    const QPoint globalPos = rounded(event->globalPosition());
    const Qt::MouseButton button = event->button();

    // In edit mode a press on another page than the blocks page first asks
    // to go there; a receiver that keeps the blocks page swallows the press.
    if (editMode && editTool != EditTool::Hand && !inlineEditorOpen()) {
        // Turned away before the page switch, so that a middle click cannot change the page.
        if (button != Qt::LeftButton && button != Qt::RightButton) {
            event->ignore();
            return;
        }
        const int page = pageAtPoint(pos);
        if (page >= 0 && page != ocrBlocksPage) {
            // The page is set before the signal so that a receiver can refuse by setting it back.
            // With blocks on page 2, a press on page 4 sets 4 and emits pageChanged(4); if
            // currentPage is 2 again afterwards, the press is swallowed. This works only while the
            // receiver runs directly, not through a queued connection.
            currentPage = page;
            viewport()->update();
            emit pageChanged(page);
            if (currentPage != page) {
                event->accept();
                return;
            }
        }
    }

    // The block menu needs edit mode and blocks to act on; in all other cases the right button
    // gets the menu for the selected region or text. No drag state is touched.
    if (button == Qt::RightButton) {
        if (!editMode || ocrBlocks.empty())
            showDocumentContextMenu(pos, globalPos);
        else
            showOcrBlockContextMenu(pos, globalPos);
        event->accept();
        return;
    }
    if (button != Qt::LeftButton) {
        event->ignore();
        return;
    }

    // A press inside the shown region keeps it for now; one outside drops it, whatever the tool.
    if (selection->regionShown() && !lastSelectionContainsViewportPoint(pos))
        clearLastRegionSelection();

    // Comes before the checks for an open text box, so the page can be panned while one is open.
    if (editTool == EditTool::Hand) {
        panning = true;
        panStartPos = pos;
        panStartScrollX = horizontalScrollBar()->value();
        panStartScrollY = verticalScrollBar()->value();
        // Ends a drag whose release never arrived; otherwise it would still count as running once
        // panning stops.
        dragging = false;
        rubberBand->hide();
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }

    if (editTool == EditTool::InsertImage && editMode) {
        if (inlineEditorOpen()) {
            focusInlineEditor();
            event->accept();
            return;
        }
        // startDrag reads both pressedOcrBlock and dragMode to decide whether the band shows, so
        // they are set before the call.
        pressedOcrBlock = -1;
        dragMode = 2;
        startDrag(pos);
        event->accept();
        return;
    }

    if (inlineEditorOpen()) {
        // With any other tool the press only gives the box its focus back; no drag starts.
        if (editTool != EditTool::InsertText) {
            focusInlineEditor();
            event->accept();
            return;
        }
        // The insert-text tool stays armed: the open box is handed over and
        // this press starts the next rectangle.
        commitInlineEditor();
    }

    bool textOrRegion = false;
    if (editMode) {
        if (editTool == EditTool::Select) {
            // The frame is asked before the blocks, because its handles may lie over one. Once it
            // accepts, it owns the pointer until the release, so the drag state here is switched
            // off.
            if (blockEditorFrameVisible() && beginBlockFrameInteraction(pos, globalPos)) {
                dragging = false;
                pressedOcrBlock = -1;
                rubberBand->hide();
                event->accept();
                return;
            }
            pressedOcrBlock = -1;
            if (!ocrBlocks.empty() && ocrBlocksPage >= 0) {
                // Over blocks a drag is always a rubber band, also when it
                // starts on a block: page text is not selected in edit mode.
                pressedOcrBlock = hoveredOcrBlock(QPointF(pos));
                // A press on empty space drops the selected blocks at once. A press on a block
                // leaves them, since only the release knows whether it was a click and whether
                // Ctrl was held.
                if (pressedOcrBlock == -1) {
                    deactivateOcrBlock();
                    clearOcrBlockSelection();
                }
                dragMode = 3;
                selection->hideRegion();
                clearTextSelectionState();
            } else {
                // Edit mode without blocks behaves as reading does: text or a region, by what lies
                // under the pointer.
                textOrRegion = true;
            }
        } else {
            // Hand and image insertion have returned above, so this is the insert-text tool
            // drawing its rectangle.
            pressedOcrBlock = -1;
            dragMode = 2;
        }
    } else {
        pressedOcrBlock = -1;
        if (editTool == EditTool::Select) {
            clearTextSelectionState();
            viewport()->update();
            textOrRegion = true;
        } else {
            dragMode = 2;
        }
    }

    if (textOrRegion) {
        // Where the press lands fixes the kind for the whole drag: starting on text selects text,
        // starting beside it draws a region, even if the pointer later crosses text.
        if (selectableTextAtViewportPoint(pos)) {
            dragMode = 1;
            selection->hideRegion();
        } else {
            dragMode = 2;
            clearTextSelectionState();
            clearOcrBlockSelection();
        }
    }
    startDrag(pos);
    event->accept();
}

// Needs dragMode and pressedOcrBlock set by the caller. A press outside every page still starts a
// drag and shows its band, but with pressPage at -1 the release makes nothing of it.
void PdfView::startDrag(const QPoint &pos)
{
    pressPos = pos;
    lastDragPos = pos;
    pressPage = pageAtPoint(pos);
    pressPagePoint = pressPage >= 0 ? viewToPage(pressPage, pos) : QPointF(0, 0);
    dragPagePoint = pressPagePoint;
    dragging = true;
    // An empty rectangle replaces the geometry left from the drag before, so the band does not
    // first appear at its old place.
    rubberBand->setGeometry(QRect(pos, QSize()));
    if (dragMode == 1) {
        rubberBand->hide();
        viewport()->setCursor(Qt::IBeamCursor);
    } else if (pressedOcrBlock >= 0) {
        // A drag that starts on a block shows its band only once it has
        // grown, so a click on a block does not flash one.
        rubberBand->hide();
    } else {
        rubberBand->show();
    }
}

void PdfView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = rounded(event->position());
    if (panning) {
        // Counted from the press and not from the last move, so no error builds up. Pressed at x
        // 100 with the scroll bar at 300, a move to 140 gives 300 - 40 = 260: the page follows the
        // pointer. The scroll bar itself keeps the value within its range.
        horizontalScrollBar()->setValue(panStartScrollX - (pos.x() - panStartPos.x()));
        verticalScrollBar()->setValue(panStartScrollY - (pos.y() - panStartPos.y()));
        viewport()->setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    // The frame gets global positions while it is dragged, but the viewport position when the drag
    // ends.
    if (editMode && blockEditorFrameInteracting()) {
        updateBlockFrameInteraction(rounded(event->globalPosition()), event->modifiers());
        event->accept();
        return;
    }
    if (dragging) {
        if (!editMode)
            viewport()->unsetCursor();
        lastDragPos = pos;
        // Converted by the page of the press even when the pointer is over another one, so both
        // ends of the selection share one coordinate system.
        if (pressPage >= 0)
            dragPagePoint = viewToPage(pressPage, pos);
        updateInteractiveSelectionPreview();
        return;
    }
    setHoverCursor(pos);
}

void PdfView::setHoverCursor(const QPoint &pos)
{
    // A block wins over page text: pictures show the move cursor, text blocks the I-beam. The
    // index is checked against the list before it is used.
    const auto blockHover = [this, &pos] {
        const int block = hoveredOcrBlock(QPointF(pos));
        if (block >= 0 && block < int(ocrBlocks.size()))
            viewport()->setCursor(
                ocrBlocks[size_t(block)].isImage ? Qt::SizeAllCursor : Qt::IBeamCursor);
        else if (selectableTextAtViewportPoint(pos))
            viewport()->setCursor(Qt::IBeamCursor);
        else
            viewport()->unsetCursor();
    };

    if (!editMode) {
        if (editTool == EditTool::Select)
            blockHover();
        else if (editTool == EditTool::Hand)
            viewport()->setCursor(Qt::OpenHandCursor);
        else
            viewport()->unsetCursor();
        return;
    }
    if (blockEditorFrameVisible()) {
        // Handles are tested first, as they may lie over a block whose cursor would otherwise win.
        if (blockFrameHandleAt(pos))
            viewport()->setCursor(Qt::CrossCursor);
        else if (editTool == EditTool::Select)
            blockHover();
        return;
    }
    if (editTool == EditTool::Select)
        blockHover();
    else
        showToolCursor();
}

void PdfView::mouseReleaseEvent(QMouseEvent *event)
{
    // Letting go of another button does not end a drag of the left one.
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint pos = rounded(event->position());

    if (panning) {
        panning = false;
        viewport()->setCursor(editTool == EditTool::Hand ? Qt::OpenHandCursor : Qt::ArrowCursor);
        event->accept();
        return;
    }
    if (editMode && blockEditorFrameInteracting()) {
        endBlockFrameInteraction(pos);
        event->accept();
        return;
    }
    // Reached when the press started no drag, for instance because the page switch swallowed it.
    if (!dragging)
        return;

    // The release may lie beyond the last move event, so the end point is taken again before the
    // rectangle is worked out.
    lastDragPos = pos;
    if (pressPage >= 0)
        dragPagePoint = viewToPage(pressPage, pos);
    const QRect r = currentSelectionViewportRect();
    dragging = false;
    // A wobble of one pixel is still a click.
    const bool click = std::abs(r.right() - r.left()) <= 1 && std::abs(r.bottom() - r.top()) <= 1;

    // QRect::right() is left plus width minus one, so a rectangle up to 2 pixels wide and high is
    // a click, and 3 pixels in either direction make a drag.
    if (!click) {
        pressedOcrBlock = -1;
        rubberBand->hide();
        if (pressPage >= 0 && document) {
            // Page and rectangle are copied first, because the insert branches below reset the
            // drag state before they pass them on.
            const int page = pressPage;
            const QRectF rect = currentSelectionPageTopRect();
            selection->setRegion(page, rect, dragMode == 2);
            // Sent for every kind of drag that began on a page, text and block drags included.
            emit selectionRectReady(page, rect);

            if (editMode && editTool == EditTool::InsertText) {
                // The region has served its purpose as the rectangle of the box. The state is idle
                // before the box opens, since this branch returns past the reset at the end.
                selection->hideRegion();
                pressPage = -1;
                dragMode = 0;
                showInlineEditor(page, rect);
                event->accept();
                return;
            }
            if (editMode && editTool == EditTool::InsertImage) {
                hideInlineEditor();
                clearImagePlacementPreview();
                // The tool is back to select before the picture is asked
                // for, so the receiver's own dialogs see the usual tool.
                returnToSelectTool();
                selection->hideRegion();
                pressPage = -1;
                dragMode = 0;
                emit imageRectReady(page, rect);
                event->accept();
                return;
            }

            if (dragMode == 2) {
                clearTextSelectionState();
                clearOcrBlockSelection();
                viewport()->update();
            } else if (dragMode == 3) {
                // Blocks exist for one page only, so a band that began on another page selects
                // none.
                if (editTool == EditTool::Select && page == ocrBlocksPage && !ocrBlocks.empty()) {
                    selectOcrBlocksInRect(r);
                    // Copy in keyPressEvent tries the selected text before the blocks; emptying
                    // the text lets it reach the blocks just selected.
                    if (!selectedOcrBlocks.isEmpty())
                        selection->setText(QString());
                }
            } else if (dragMode == 1) {
                QString text;
                // The collecting works in PDF coordinates, so both ends are converted from the
                // top-left origin used during the drag.
                const QList<QRectF> rects = collectTextSelectionHighlights(page,
                    pageTopToPdf(page, pressPagePoint), pageTopToPdf(page, dragPagePoint), &text);
                selection->setText(text);
                if (!text.isEmpty()) {
                    selection->hideRegion();
                    selection->setHighlights(page, rects);
                    const QString trimmed = text.trimmed();
                    // Selecting text copies it at once, without a Copy command. The selection
                    // itself keeps the untrimmed text.
                    QGuiApplication::clipboard()->setText(trimmed, QClipboard::Clipboard);
                    emit textSelected(trimmed);
                } else {
                    selection->clearHighlights();
                }
                viewport()->update();
            }
        }
    } else {
        rubberBand->hide();
        dragMode = 0;
        if (!editMode) {
            // The event is accepted only when a link was followed.
            if (activateLinkAtViewportPoint(pos))
                event->accept();
        } else if (pressedOcrBlock >= 0) {
            selectOcrBlock(pressedOcrBlock, event->modifiers() & Qt::ControlModifier);
            // Only a single selected block becomes active. If a Ctrl click leaves two selected, or
            // none, no block stays active.
            if (selectedOcrBlocks.size() == 1)
                activateOcrBlock(*selectedOcrBlocks.cbegin());
            else
                deactivateOcrBlock();
        }
    }
    pressedOcrBlock = -1;
    pressPage = -1;
    dragMode = 0;
}

// QWidget::event asks here before it delivers Tab as a key; false lets the key go on to
// keyPressEvent. The condition must stay the same as the one there, or Tab would neither walk the
// blocks nor move the focus.
bool PdfView::focusNextPrevChild(bool next)
{
    // Over blocks Tab walks the blocks (keyPressEvent), not the focus chain.
    if (editMode && !ocrBlocks.empty())
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void PdfView::keyPressEvent(QKeyEvent *event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    const bool ctrl = modifiers & Qt::ControlModifier;

    if (event->matches(QKeySequence::Undo)) {
        undo();
        event->accept();
        return;
    }
    // Ctrl+Shift+Z is accepted also where the platform's own redo key is another.
    if (event->matches(QKeySequence::Redo)
        || event->keyCombination()
            == QKeyCombination(Qt::ControlModifier | Qt::ShiftModifier, Qt::Key_Z)) {
        redo();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Paste)) {
        emit pasteRequested();
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::Copy)) {
        const QString trimmed = selection->text().trimmed();
        // Without selected text the key is not used up here and goes on to the selected blocks
        // below.
        if (!trimmed.isEmpty()) {
            QGuiApplication::clipboard()->setText(trimmed, QClipboard::Clipboard);
            emit textSelected(trimmed);
            event->accept();
            return;
        }
    }
    // Selected blocks are copied and cut as the block menu does it.
    if (editMode && !selectedOcrBlocks.isEmpty()
        && (event->matches(QKeySequence::Copy) || event->matches(QKeySequence::Cut))) {
        if (event->matches(QKeySequence::Cut))
            cutSelectedOcrBlocks();
        else
            copySelectedOcrBlocksToClipboard();
        event->accept();
        return;
    }
    // Shift+Tab may arrive as Backtab or as Tab with Shift held; both walk backwards.
    const bool backTab
        = key == Qt::Key_Backtab || (key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier));
    if ((key == Qt::Key_Tab || backTab) && editMode && !ocrBlocks.empty()) {
        cycleTextBlocks(!backTab);
        event->accept();
        return;
    }

    switch (key) {
    case Qt::Key_Escape:
        // Escape takes back one level at a time: an armed insert tool with everything belonging to
        // it, else the shown region, else the active block. With none of these the key goes to the
        // base class.
        if (editTool == EditTool::InsertText || editTool == EditTool::InsertImage) {
            hideInlineEditor();
            clearImagePlacementPreview();
            returnToSelectTool();
            if (selection->regionShown())
                clearLastRegionSelection();
            if (editMode && activeOcrBlock >= 0)
                deactivateOcrBlock();
            event->accept();
            return;
        }
        if (selection->regionShown()) {
            clearLastRegionSelection();
            if (editMode && activeOcrBlock >= 0)
                deactivateOcrBlock();
            event->accept();
            return;
        }
        if (editMode && activeOcrBlock >= 0) {
            deactivateOcrBlock();
            event->accept();
            return;
        }
        break;
    case Qt::Key_Delete:
        if (editMode && !selectedOcrBlocks.isEmpty()) {
            deleteSelectedOcrBlocks();
            event->accept();
            return;
        }
        break;
    // Zoom keys without Ctrl are swallowed rather than scrolling the view.
    case Qt::Key_Plus:
    case Qt::Key_Equal:
        // The two factors undo each other: a zoom of 1 goes to 1.25 and back to 1, as long as
        // setZoom takes the values as given. Equal counts as plus because many keyboards have both
        // on one key, so Shift is not needed.
        if (ctrl)
            setZoom(zoom * 1.25);
        event->accept();
        return;
    case Qt::Key_Minus:
        if (ctrl)
            setZoom(zoom / 1.25);
        event->accept();
        return;
    case Qt::Key_0:
        if (ctrl)
            zoomFit();
        event->accept();
        return;
    case Qt::Key_Home:
        if (hasPages()) {
            goToPage(0);
            event->accept();
            return;
        }
        break;
    case Qt::Key_End:
        if (document) {
            // A document without pages gives -1 here, which goToPage ignores.
            goToPage(document->pageCount() - 1);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Left:
    case Qt::Key_Up:
    case Qt::Key_PageUp:
        // In single-page view these keys turn pages and are used up even on the first page, where
        // goToPage ignores -1. In other modes they reach the base class and scroll.
        if (viewMode == ViewMode::SinglePage) {
            goToPage(currentPage - 1);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Right:
    case Qt::Key_Down:
    case Qt::Key_PageDown:
        if (viewMode == ViewMode::SinglePage) {
            goToPage(currentPage + 1);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QAbstractScrollArea::keyPressEvent(event);
}

// A page out of range is ignored without a sign, so the key handlers can pass currentPage - 1 or +
// 1 unchecked.
void PdfView::goToPage(int page)
{
    if (!document || page < 0 || page >= document->pageCount())
        return;
    setCurrentPage(page);
}

// Starts at the neighbour of the active block, or at the first or last one when none is active,
// and activates the first text block it meets. If the active block is the only text block, the
// pass ends on it again.
void PdfView::cycleTextBlocks(bool forward)
{
    const int n = int(ocrBlocks.size());
    if (n == 0)
        return;
    // One pass at most: a page of pictures only activates nothing.
    int index = forward ? (activeOcrBlock >= 0 ? activeOcrBlock + 1 : 0)
                        : (activeOcrBlock <= 0 ? n - 1 : activeOcrBlock - 1);
    for (int step = 0; step < n; ++step) {
        // Wraps at both ends. The remainder keeps its sign in C++, so n is added before the second
        // one: with 5 blocks, 5 becomes 0 and -1 becomes 4.
        index = ((index % n) + n) % n;
        if (!ocrBlocks[size_t(index)].isImage) {
            activateOcrBlock(index);
            return;
        }
        index += forward ? 1 : -1;
    }
}

// A runner, when set, chooses the action in place of the menu on screen. Null means that nothing
// was chosen.
QAction *PdfView::runContextMenu(QMenu &menu, const QPoint &globalPos)
{
    if (contextMenuRunner)
        return contextMenuRunner(menu, globalPos);
    return menu.exec(globalPos);
}

void PdfView::showDocumentContextMenu(const QPoint &viewportPos, const QPoint &globalPos)
{
    // No menu appears away from the selection.
    if (!lastSelectionContainsViewportPoint(viewportPos))
        return;
    QMenu menu(this);
    if (selection->regionShown()) {
        QAction *recognise = menu.addAction(uiTranslate(QStringLiteral("Распознать текст")));
        QAction *copyTable = menu.addAction(uiTranslate(QStringLiteral("Копировать таблицу…")));
        QAction *editTable = menu.addAction(uiTranslate(QStringLiteral("Редактировать таблицу…")));
        QAction *chosen = runContextMenu(menu, globalPos);
        // Read and checked only after the menu has closed: its event loop runs while it is open,
        // so the region or the document may have changed by then.
        const int page = selection->regionPage();
        const QRectF rect = selection->regionRect();
        const bool pageValid = document && page >= 0 && page < document->pageCount();
        if (!chosen || !pageValid)
            return;
        // Recognition needs a region with an area; the table actions are passed on without that
        // check.
        if (chosen == recognise && selection->regionHasArea())
            emit ocrRegionRequested(page, rect);
        else if (chosen == copyTable || chosen == editTable)
            emit tableRegionRequested(page, rect, chosen == editTable);
        return;
    }
    // Taken before the menu opens, so what is copied is the text that was selected at that moment.
    const QString trimmed = selection->text().trimmed();
    if (trimmed.isEmpty())
        return;
    QAction *copy = menu.addAction(uiTranslate(QStringLiteral("Копировать")));
    copy->setShortcut(QKeySequence::Copy);
    if (runContextMenu(menu, globalPos) == copy) {
        QGuiApplication::clipboard()->setText(trimmed, QClipboard::Clipboard);
        emit textSelected(trimmed);
    }
}

// Prefers the point under the mouse, and otherwise takes the middle of the visible part of the
// current page. `page` and `point` are written only when it returns true.
bool PdfView::pastePosition(int &page, QPointF &point) const
{
    if (!document || !document->isOpen())
        return false;
    const QPoint cursor = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(cursor)) {
        const int under = pageAtPoint(cursor);
        // A pointer in the gap between pages falls through to the current page.
        if (under >= 0) {
            page = under;
            point = viewToPage(under, cursor);
            return true;
        }
    }
    if (currentPage < 0 || currentPage >= document->pageCount())
        return false;
    const QRect shown
        = pdfRectToScreenRect(currentPage, QRectF(QPointF(0, 0), pagePointSize(currentPage)))
              .toAlignedRect()
              .intersected(viewport()->rect());
    // The current page may be scrolled out of sight; then there is no visible place to paste.
    if (shown.isEmpty())
        return false;
    page = currentPage;
    // The middle of what is shown, not of the page: with x from 0 to 599 and y from 100 to 499
    // visible, it is (299, 299), converted to page points.
    point = viewToPage(
        page, QPoint((shown.left() + shown.right()) / 2, (shown.top() + shown.bottom()) / 2));
    return true;
}
