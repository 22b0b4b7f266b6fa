#pragma once
// The document canvas: one scroll area that lays out the pages of one
// PdfDocument, renders them on the thread pool and paints them with the
// search, selection and region overlays. It shows a document through a plain
// pointer and never owns it; background renders hold their own share.
//
// The code is split by concern: pdfview.cpp (construction, binding, setters,
// search highlights), pagelayout.cpp (geometry, coordinate systems, zoom,
// rotation, modes, scrolling), rendercache.cpp (background renders and the
// picture cache), painting.cpp, input.cpp (tools, edit mode, mouse and keys,
// context menu, paste position), links.cpp (following links) and
// textselection.cpp (selectable lines of a page, text and region drags).
// State that stands on its own lives in classes of its own: RenderCache
// (rendercache.h), SearchHighlights (searchhighlights.h), PageSelection
// (pageselection.h), PageTextCache (pagetextcache.h) and InlineTextBox
// (inlinebox.h).
// Block editing adds its files under view/editing/.

#include "pdf/pdfdocument.h"
#include "text/textblock.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QElapsedTimer>
#include <QFuture>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class BlockEditorFrame;
class BlockPaintMemo;
class InlineTextBox;
class PageGeometry;
class PageSelection;
class PageTextCache;
class Prompts;
class QAction;
class QMenu;
class QPainter;
class QKeyEvent;
class QRubberBand;
class QTextBlockFormat;
class QTextCharFormat;
class QTextEdit;
class RenderCache;
class SearchHighlights;
struct RenderStats;
struct SelectableLine;

class PdfView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class EditTool { Hand = 0, Select = 1, InsertText = 2, InsertImage = 3 };
    Q_ENUM(EditTool)
    enum class ViewMode { SinglePage = 0, Continuous = 1 };
    Q_ENUM(ViewMode)

    explicit PdfView(QWidget *parent = nullptr);
    ~PdfView() override;

    // --- Frame (pdfview.cpp) ---
    // Binds a document (null: none). The document must be held by a
    // std::shared_ptr, or its pages cannot be rendered (they stay white).
    void setDocument(PdfDocument *doc);
    PdfDocument *shownDocument() const { return document; }
    void setCanvasTheme(bool dark);
    void setEmptyPlaceholderText(const QString &text);
    void setOcrDebugLabelsVisible(bool visible);
    bool ocrDebugLabelsShown() const { return ocrDebugLabelsVisible; }
    // Drops the editable block layer.
    void clearOcrBlocks();
    // Search hits of one page (PDF points, origin bottom-left), `current`
    // emphasised and scrolled into view.
    void setSearchHighlights(int page, const QList<QRectF> &rects, int current);
    void clearSearchHighlights();

    // --- Layout, coordinates, zoom and rotation (pagelayout.cpp) ---
    int effectiveRotation(int page) const;
    const QHash<int, int> &viewPageRotations() const { return pageRotations; }
    // Displayed size of a page in pixels (view rotation applied).
    QSize pageDisplaySize(int page) const;
    // Top-left of the page in content pixels.
    QPoint pageOffset(int page) const;
    // Content height and width of the current layout in pixels.
    int contentHeight() const;
    int contentWidth() const;
    // PDF points (origin bottom-left) of a page to viewport pixels.
    QRectF pdfRectToScreenRect(int page, const QRectF &rect) const;
    // Viewport point to page points (origin top-left of the unturned page).
    QPointF viewToPage(int page, QPoint viewportPoint) const;
    // Viewport rectangle on the blocks page to PDF points.
    QRectF screenContentRectToPdf(QRect viewportRect) const;
    int pageAtPoint(QPoint viewportPoint) const;
    QPointF selectionPdfPointForViewportPoint(int page, const QPoint &viewportPoint) const;
    QPoint viewportPointForPageTopPoint(int page, const QPointF &pagePoint) const;
    QRect viewportRectForPageTopRect(int page, const QRectF &pageRect) const;
    // Pages that intersect the viewport, in index order.
    QList<int> visiblePages() const;

    void setZoom(double z);
    void zoomIn();
    void zoomOut();
    void zoomFit();
    void zoomFitWidth();
    void setViewMode(ViewMode mode);
    void setCurrentPage(int page);
    void ensurePageVisible(int page);
    void rotateCurrentPageView(int delta);
    // The document's page list changed: view rotations follow their pages
    // and the current page keeps showing the same page where it still exists.
    void pagesInserted(int at, int count);
    void pagesRemoved(int at, int count);
    void pageMoved(int from, int to);
    void updateScrollBars();
    int dominantVisiblePage() const;
    void updateCurrentPageFromViewport();

    // --- Render cache (rendercache.cpp) ---
    // The cached picture of a page at the current zoom and view rotation, or
    // a null picture after asking for a render. Valid until the cache changes.
    const QImage &cachedPageLayer(int page, PdfRenderLayer layer, bool transparent);
    void requestPageRender(
        int page, double zoom, int rotation, PdfRenderLayer layer, bool transparent);
    QString pageRenderKey(
        int page, double zoom, int rotation, PdfRenderLayer layer, bool transparent) const;
    // A document opens at 100 % unless its first page is wider than this
    // (in points) or the window too narrow: such a page fills the width.
    static constexpr double kNaturalZoom = 1.0;
    static constexpr double kFitPagesWiderThan = 800.0;
    // A page drawn before the window shows its document, as it shows at
    // 100 %; a null picture for a page that would fill the width instead.
    static QImage renderOpeningPicture(PdfDocument &document, int page);
    // Takes such a drawing, which may still be running, as the page's
    // picture when the view shows the page at 100 %; true if taken.
    bool adoptOpeningRender(int page, QFuture<QImage> render);
    void invalidateCache();
    // After other code changed page content: every page renders again.
    void invalidatePageCache();
    // What the render cache has done since the view was made; the benchmark
    // and the tests read it (rendercache.h).
    const RenderStats &renderStats() const;
    int cachedPictureCount() const;
    qint64 cachedPictureBytes() const;
    int rendersRunning() const;

    // --- Tools, edit mode, pointer and keys (input.cpp) ---
    // Switching edit mode drops the text selection and the region; leaving
    // it also closes the block editor and returns to the select tool.
    void setEditMode(bool on);
    void setEditTool(EditTool tool);
    EditTool currentEditTool() const { return editTool; }
    bool isEditMode() const { return editMode; }
    // Only repaints: the picture placement preview is drawn by its command.
    void clearImagePlacementPreview();
    // The pointer shape of the current tool where nothing under it says
    // otherwise (the select tool's own: none).
    void showToolCursor();
    // Follows the link under a viewport point with the select tool outside
    // edit mode; true when something was opened (links.cpp).
    bool activateLinkAtViewportPoint(const QPoint &pos);
    // The region menu, or "Копировать" for selected text, when the point
    // lies on the region or the selection.
    void showDocumentContextMenu(const QPoint &viewportPos, const QPoint &globalPos);
    // Where pasted material goes: the page point under the pointer, else the
    // centre of the current page's visible part (page points, top-left).
    bool pastePosition(int &page, QPointF &point) const;
    // The questions before opening links that leave the document go here;
    // null means the program's own dialogs. Not owned.
    void setPrompts(Prompts *prompts);
    // Context menus run through this when set (tests pick an entry without
    // a modal loop); it returns the chosen action or null.
    std::function<QAction *(QMenu &, const QPoint &globalPos)> contextMenuRunner;

    // --- Text selection and regions (textselection.cpp) ---
    // Highlights (PDF points) of a selection from `start` to `end`, PDF
    // points of `page`, in reading order; `text` receives the selected text.
    QList<QRectF> collectTextSelectionHighlights(
        int page, const QPointF &start, const QPointF &end, QString *text) const;
    bool selectableTextAtViewportPoint(const QPoint &pos) const;
    void updateInteractiveSelectionPreview();
    QRectF currentSelectionPageTopRect() const;
    QRect currentSelectionViewportRect() const;
    bool lastSelectionContainsViewportPoint(const QPoint &pos) const;
    void clearLastRegionSelection();
    void clearSelection();
    // State of the selection for the window and the tests.
    QString selectionText() const;
    int selectionPage() const;
    const QList<QRectF> &selectionRects() const;
    bool regionShown() const;
    int lastRegionPage() const;
    QRectF lastRegionRect() const;
    int searchHighlightPage() const;
    const QList<QRectF> &searchHighlightRects() const;
    int currentSearchHighlight() const;
    // How many times a page's text was read from the document for selection
    // and hover (the text is kept per page and page revision).
    quint64 pageTextExtractions() const;

    // ===== inline text box (inlinebox.cpp) =====
    // Opens the box over a rectangle of a page (page points, origin
    // top-left); confirming it emits textInserted with that rectangle.
    void showInlineEditor(int page, QRectF rect);
    // Hands the typed text over (when not blank) and closes the box.
    void commitInlineEditor();
    // Closes the box and drops its text; safe when none is open.
    void hideInlineEditor();
    bool inlineEditorOpen() const;
    // Raises the open box and gives its editor the focus.
    void focusInlineEditor();
    // The open box's frame and editor (null when closed), for the window
    // and the tests.
    QWidget *inlineEditorBox() const;
    QTextEdit *inlineTextEditor() const;
    // ===== end of the inline text box =====

signals:
    void pageChanged(int index);
    void zoomChanged(double zoom);
    void textSelected(const QString &text);
    void selectionRectReady(int page, QRectF rect);
    void ocrRegionRequested(int page, QRectF rect);
    void tableRegionRequested(int page, QRectF rect, bool edit);
    void imageBlockActivated(int pageIndex, QRectF pdfRect);
    void imageBlockEditRequested(QImage image);
    void imageRectReady(int page, QRectF pageRect);
    void textInserted(int page, QRectF pageRect, QString text);
    void pasteRequested();
    void editToolChanged(PdfView::EditTool tool);
    void activeTextEditorAvailable(bool available);
    void activeTextFormatChanged(QString family, int size, bool bold, bool italic, bool underline,
        bool strikeOut, bool superscript, bool subscript, Qt::Alignment alignment);
    void ocrBlocksEdited();
    void undoRedoAvailabilityChanged(bool canUndo, bool canRedo);

public:
    // --- Outlines of the blocks of other pages (editing/otherpageoutlines.cpp) ---
    // One block of a page other than the blocks page, as its outline shows it.
    struct EditableOutline {
        QRectF rect; // PDF points, origin bottom-left
        double rotation = 0;
        bool isImage = false;
        bool isTable = false;
    };
    // Asks for the outlines of a page in the background; painting calls it
    // for the visible pages other than the blocks page in edit mode.
    void requestEditableOutlines(int page);
    // The outlines built for a page, or null when none are (yet).
    const QList<EditableOutline> *editableOutlinesOf(int page) const;
    bool editableOutlinesBuilding() const { return editableOutlinesRunning; }

    // One whole state of the editable block layer: the element of the undo
    // and redo stacks.
    struct EditSnapshot {
        std::vector<TextBlock> blocks;
        std::vector<int> groupIds;
        QSet<int> selectedBlocks;
        QString label; // what the change was; kept, never shown
        int blocksPage = -1;
        int activeBlock = -1;
        int nextGroupId = 1;
        bool dirty = false;
        int cursorPosition = -1;
        int cursorAnchor = -1;
        // Blocks of the page deleted from the layer since it was loaded: a
        // commit removes what they stood for from the page.
        std::vector<TextBlock> deletedBlocks;
    };

    // --- Editable block layer (editing/blocklayer.cpp) ---
    // Replaces the layer by `blocks` of `page`; `dirty` when they hold
    // changes the PDF does not have yet. The undo history starts empty.
    void setOcrBlocks(const std::vector<TextBlock> &blocks, int page, bool dirty);
    // The blocks with the open editor's text written into the active one:
    // what a commit writes into the page.
    std::vector<TextBlock> ocrBlocksWithEdits() const;
    // The page's blocks the user deleted from this layer, whose content a
    // commit must remove (blocks the user inserted are not among them).
    std::vector<TextBlock> deletedPageBlocks() const;
    // The one way an editing operation reports a change of the layer.
    void markOcrBlocksDirty();

    // --- Snapshots, undo and redo (editing/snapshots.cpp) ---
    EditSnapshot makeEditSnapshot(const QString &label, bool withEditorText) const;
    // Every editing operation pushes before it changes the layer.
    void pushUndoSnapshot(const QString &label, bool withEditorText);
    // One snapshot per typing run in the active editor.
    void captureActiveEditorUndoIfNeeded(const QString &label, bool force);
    // One snapshot per move, resize or turn of the active block's frame.
    void captureBlockInteractionUndoIfNeeded(const QString &label);
    void restoreEditSnapshot(const EditSnapshot &snapshot);
    void undo();
    void redo();
    bool canUndo() const;
    bool canRedo() const;
    void clearUndoHistory();
    void emitUndoRedoAvailability();
    static constexpr int kMaxUndoSnapshots = 100;

    // --- Block selection and screen geometry (editing/blockselection.cpp) ---
    void selectOcrBlock(int index, bool additive);
    void selectOcrBlocksInRect(const QRect &rubberBand);
    void clearOcrBlockSelection();
    // The topmost block under a viewport point, rotated blocks included; -1.
    int hoveredOcrBlock(QPointF viewportPoint) const;
    // A block's rectangle in viewport pixels, grown over its edited text;
    // the null QRect when there is none.
    QRect ocrBlockScreenRect(int index) const;
    QRectF ocrGroupScreenRect(int groupId) const;

    // --- Deleting blocks (editing/deleteblocks.cpp) ---
    void deleteSelectedOcrBlocks();

    // --- Merging, splitting into words, stacking order (editing/grouping.cpp,
    // editing/ungrouping.cpp, editing/blockorder.cpp) ---
    // Two or more selected text blocks become one, opened in the editor.
    void groupSelectedOcrBlocks();
    // Every selected block becomes one block per word.
    void ungroupSelectedOcrBlocksToWords();
    // Stacking order modes of reorderSelectedOcrBlocks.
    enum BlockOrder { OrderForward = 0, OrderBackward = 1, OrderToFront = 2, OrderToBack = 3 };
    void reorderSelectedOcrBlocks(int mode);

    // --- Block context menu and clipboard (editing/blockmenu.cpp) ---
    // The selected blocks' text (or else a picture block's image) on the
    // clipboard.
    void copySelectedOcrBlocksToClipboard();
    // Copy, then delete as one undoable step.
    void cutSelectedOcrBlocks();
    // Entries of the block menu (by object name) shown disabled: commands
    // whose code this build lacks.
    void setUnavailableBlockMenuCommands(const QStringList &objectNames);
    static const QString BlockEditImageCommand;
    static const QString BlockRecognizeCommand;
    static const QString BlockCutCommand;
    static const QString BlockCopyCommand;
    static const QString BlockCopyTableCommand;
    static const QString BlockEditTableCommand;
    static const QString BlockDeleteCommand;
    static const QString BlockOrderMenu;
    static const QString BlockForwardCommand;
    static const QString BlockBackwardCommand;
    static const QString BlockToFrontCommand;
    static const QString BlockToBackCommand;
    static const QString BlockGroupCommand;
    static const QString BlockUngroupCommand;

    // --- Adding blocks (editing/addingblocks.cpp) ---
    // Rectangles are PDF points with the origin at the page's top-left
    // corner. Adding to another page than the blocks page first gives the
    // layer an empty layer of that page (undo returns to the old one).
    void appendEditableTextBlock(int page, const QRectF &topLeftRect, const QString &text,
        const QString &fontFamily, float fontSize, const QColor &color);
    // One picture block per image at the matching rectangle, grouped when
    // `group` is set and there are several; false (nothing changed) when an
    // argument is rejected.
    bool appendPositionedImageBlocks(int page, const QList<QRectF> &topLeftRects,
        const QList<QImage> &images, bool group);
    // The images in one centred row inside the rectangle, as one group.
    void appendEditableImageBlocks(int page, const QRectF &topLeftRect, const QList<QImage> &images);
    void appendEditableImageBlock(int page, const QRectF &topLeftRect, const QImage &image);
    // Gives the one selected picture block `image` at its rectangle, as one
    // undoable step; false (nothing changed) for a null image or when the
    // selection is not exactly one picture block.
    bool updateSelectedImageBlock(const QImage &image);

    // --- The active block and its editor (editing/activation.cpp) ---
    // Opens the editor over a block (an index out of range closes it);
    // the block being edited before is written back first.
    void activateOcrBlock(int index);
    // Writes the editor back into its block and closes it.
    void deactivateOcrBlock();
    // Places the frame over the active block, scrolling it into view first
    // when asked.
    void repositionBlockEditor(bool ensureVisible);
    // After a zoom change by `ratio` (new / old): the editor's document
    // follows, without changing what it writes back.
    void rescaleActiveBlockEditor(double ratio);
    // Grows the active text block to its edited content; never shrinks it.
    void fitActiveTextBlockToContent();
    // Replaces the active block's text by plain text (a recognised picture).
    void updateActiveBlockText(const QString &text);
    void onBlockFrameRectChanged(QRect contentRect);
    void onBlockFrameRotationChanged(double degrees);
    // The editor formatting and insertion act on: the active text block's
    // editor while its frame is shown, else the shown inline box's; null.
    QTextEdit *activeTextEditor() const;
    bool hasActiveTextEditor() const;
    // The active block is a text block laid out line by line (no HTML).
    bool activeBlockUsesFixedLineLayout() const;
    // Before an operation moves blocks to other indices: the editor is
    // written into its block, and the active block follows it to the index
    // `newIndex` gives (-1: the block goes away and the editor closes), so
    // the editor's text never lands in another block.
    void remapActiveOcrBlock(const std::function<int(int)> &newIndex);

    // --- Editor documents and events (editing/editorevents.cpp) ---
    // Watches an editor: its keys, its format at the cursor and its edits.
    void connectActiveTextEditorSignals(QTextEdit *editor);

    // --- Formatting the active editor's text (editing/formatting.cpp) ---
    void setActiveTextFontFamily(const QString &family);
    void setActiveTextFontSize(int size); // points
    void setActiveTextBold(bool on);
    void setActiveTextItalic(bool on);
    void setActiveTextUnderline(bool on);
    void setActiveTextStrikeOut(bool on);
    void setActiveTextSuperscript(bool on);
    void setActiveTextSubscript(bool on);
    void setActiveTextColor(const QColor &color);
    void setActiveTextBackgroundColor(const QColor &color);
    void clearActiveTextFormatting();
    void setActiveTextAlignment(Qt::Alignment alignment);
    void adjustActiveTextIndent(int delta);
    void setActiveTextBulletedList();
    void setActiveTextNumberedList();
    // The paths every character and paragraph change takes: one undo step,
    // the block written back, refitted and the controls told.
    void mergeActiveTextFormat(const QTextCharFormat &format);
    void mergeActiveBlockFormat(const QTextBlockFormat &format);
    // Inserts text at the cursor; false when empty or no editor is active.
    bool insertTextIntoActiveEditor(const QString &text);
    // Reports the format at the cursor (activeTextFormatChanged and
    // activeTextEditorAvailable).
    void emitActiveTextFormat();

    // --- The editor frame and the block context menu ---
    // The block editor frame over the active block, as the pointer handlers
    // see it: it exists and is shown; its drag is running; a press offered
    // to it (true when it takes the drag), the drag's moves and its end; a
    // viewport point over one of its handles.
    bool blockEditorFrameVisible() const;
    bool blockEditorFrameInteracting() const;
    // The one block editor frame, made on the viewport the first time it
    // is asked for and afterwards only shown, hidden and configured.
    BlockEditorFrame *ensureBlockEditorFrame();
    bool beginBlockFrameInteraction(const QPoint &viewportPoint, const QPoint &globalPoint);
    void updateBlockFrameInteraction(const QPoint &globalPoint, Qt::KeyboardModifiers modifiers);
    void endBlockFrameInteraction(const QPoint &viewportPoint);
    bool blockFrameHandleAt(const QPoint &viewportPoint) const;
    void showOcrBlockContextMenu(const QPoint &viewportPos, const QPoint &globalPos);

    // Read by the main window; changed only through the operations above.
    double zoom = 1.0; // pixels per point, 0.1..8
    int currentPage = 0;
    ViewMode viewMode = ViewMode::Continuous;
    int ocrBlocksPage = -1; // page of the editable blocks, -1 none
    bool ocrBlocksDirty = false; // the block layer holds uncommitted edits

    // The block layer; read by the window, tests and tools, changed only
    // through the operations above.
    std::vector<TextBlock> ocrBlocks; // drawing order: later is on top
    std::vector<int> ocrGroupIds; // one per block, 0 = not grouped
    QSet<int> selectedOcrBlocks;
    int activeOcrBlock = -1; // block whose editor is open
    int nextOcrGroupId = 1;
    quint64 ocrBlockGeneration = 0; // grows with every change of the layer
    std::vector<EditSnapshot> undoStack; // oldest first
    std::vector<EditSnapshot> redoStack;

    // Installed by the main window after construction.
    std::function<bool(TextBlock &)> ocrBlockPreparer;
    std::function<std::vector<TextBlock>(PdfDocument &, int)> editableOutlineProvider;

protected:
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool focusNextPrevChild(bool next) override;
    // Keys, paste, typing runs and the context menu of the block editor and
    // the inline box (editing/editorevents.cpp).
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // pagelayout.cpp
    // The page geometry at the current zoom and rotations, rebuilt when
    // either or the document changes.
    const PageGeometry &pageLayout() const;
    void invalidateGeometry();
    bool hasPages() const;
    QSizeF pagePointSize(int page) const;
    // Zoom about a viewport point, keeping the page point under it in place.
    void zoomAboutPoint(double newZoom, QPointF viewportPoint);
    QPoint scrollValues() const;
    // After the page list changed: rotations carried to the new page numbers
    // (-1: the page is gone), the layout and the pictures made again.
    void renumberPages(const std::function<int(int)> &newIndex);

    // input.cpp
    void startDrag(const QPoint &pos);
    void clearTextSelectionState();
    void goToPage(int page);
    void returnToSelectTool();
    // Activates the next (or previous) text block after the active one.
    void cycleTextBlocks(bool forward);
    QAction *runContextMenu(QMenu &menu, const QPoint &globalPos);
    void setHoverCursor(const QPoint &pos);

    // textselection.cpp
    // The page's selectable lines in reading order: the edited blocks on the
    // blocks page in edit mode, else the page's text, read once per page
    // revision.
    std::vector<SelectableLine> pageSelectableLines(int page) const;
    void clearPageTextCache();
    // Page points (origin top-left) of `page` as PDF points.
    QPointF pageTopToPdf(int page, const QPointF &pagePoint) const;

    // painting.cpp
    void paintBackground(QPainter &painter);
    void paintPage(QPainter &painter, int page, const QRect &pageRect);
    // Starts renders of the pages next to those on screen (painting.cpp).
    void renderPagesAhead(const QList<int> &pages);
    // Large pictures render as tiles (painting.cpp): whether a page does at
    // the current zoom, the tiles of its picture that meet a viewport area,
    // and painting those on screen (true when every one had its picture).
    bool pageRendersInTiles(int page) const;
    static QList<QRect> pageTiles(const QRect &pageRect, const QRect &area);
    bool paintPageTiles(QPainter &painter, int page, const QRect &rect);
    int picturesInPaint = 0;
    void paintOverlays(QPainter &painter, int page);
    // editing/blockpainting.cpp: the block layers of edit mode on the blocks
    // page, between the page picture and the overlays.
    void paintBlockLayers(
        QPainter &painter, int page, const QRect &pageRect, const QImage &pagePicture);
    void paintBlockDebugLabel(QPainter &painter, const TextBlock &block, const QRectF &outline);

    // editing/activation.cpp and inlinebox.cpp: what the block layer needs
    // of the block editor and the inline text box.
    // The active block's editor, or null.
    QTextEdit *activeBlockEditor() const;
    // Writes the active editor's document into `block` (a copy of the
    // active block).
    void writeActiveEditorInto(TextBlock &block) const;
    // The inline text-insertion box's editor while its frame is shown, or
    // null; undo and redo then act inside it.
    QTextEdit *visibleInlineEditor() const;
    // editing/addingblocks.cpp: an empty layer of `page` when the blocks
    // belong to another page (the caller has pushed its undo snapshot).
    void switchBlockLayerToPage(int page);
    // inlinebox.cpp: keeps the open box over its rectangle after a scroll.
    void repositionInlineEditor();
    // editing/otherpageoutlines.cpp
    void paintEditableOutlines(QPainter &painter, int page);
    // After page content changed: outlines of pages whose content is no
    // longer what they were built from go; the others stay.
    void dropStaleEditableOutlines();
    void clearEditableOutlines();
    // editing/activation.cpp, editing/editorloading.cpp: the preparer run,
    // the block's document in the editor, the editor let go of.
    bool prepareBlockForEditing(int index);
    void loadBlockIntoEditor(const TextBlock &block);
    void loadRichBlock(QTextEdit *editor, const TextBlock &block);
    void loadNativeLineBlock(QTextEdit *editor, const TextBlock &block);
    void loadFixedLineBlock(QTextEdit *editor, const TextBlock &block);
    void disconnectActiveTextEditor(QTextEdit *editor);
    // editing/editorevents.cpp
    void onActiveEditorTextChanged(QTextEdit *sender);
    bool filterBlockEditorEvent(QTextEdit *editor, QObject *watched, QEvent *event);
    bool filterInlineEditorEvent(QTextEdit *editor, QEvent *event);
    void classifyEditorKey(QTextEdit *editor, QKeyEvent *key);
    bool pasteGoesIntoEditor(QTextEdit *editor) const;
    void showBlockEditorContextMenu(QTextEdit *editor, const QPoint &globalPos);
    // editing/formatting.cpp
    void runListCommand(bool bulleted);
    void writeBackAfterFormatting(QTextEdit *editor);

    // editing/snapshots.cpp: one undo or redo step, the current state going
    // onto `to` under `currentLabel` and the newest of `from` restored.
    void stepHistory(std::vector<EditSnapshot> &from, std::vector<EditSnapshot> &to,
        const QString &currentLabel);

    PdfDocument *document = nullptr;
    int rotation = 0; // whole-view rotation; nothing changes it
    QHash<int, int> pageRotations; // view-only rotation by page, 1..359
    bool darkCanvas = false;
    bool editMode = false;
    QString emptyPlaceholderText;

    RenderCache *renderCache = nullptr; // a child of the view
    QList<int> lastPaintedPages; // pages the last paint showed

    QRubberBand *rubberBand = nullptr;
    std::unique_ptr<SearchHighlights> search;
    std::unique_ptr<PageSelection> selection;

    // Block layer state of the editor (see the block-layer operations).
    std::vector<TextBlock> deletedOcrBlocks; // deleted since the layer was loaded
    int pressedOcrBlock = -1;
    BlockEditorFrame *blockEditorFrame = nullptr;
    // Ink masks and the cleaned page picture under edited blocks, kept
    // between paints of the same page picture.
    std::unique_ptr<BlockPaintMemo> blockPaintMemo;
    bool preparingOcrBlock = false;
    bool fittingBlockToContent = false;
    bool loadingBlockEditor = false;
    bool restoringSnapshot = false;
    bool editorUndoCaptured = false;
    bool blockInteractionUndoCaptured = false;
    int editorUndoBlock = -1;
    int editorTypingKind = 0;
    QElapsedTimer editorTypingTimer; // since the last classified key in the block editor

    std::unique_ptr<InlineTextBox> inlineBox;

    // Outlines of the blocks of other pages (editing/otherpageoutlines.cpp),
    // by page, with the page revision they were built from. They are in page
    // points, so a zoom keeps them; only a change of the page's content
    // builds them again.
    struct PageOutlines {
        quint64 revision = 0;
        QList<EditableOutline> outlines;
    };
    QHash<int, PageOutlines> editableOutlines;
    bool editableOutlinesRunning = false;
    // Grows when the outlines in flight may no longer match the document.
    quint64 editableOutlinesGeneration = 0;
    // Grows with every change of page content the view is told of.
    quint64 editableOutlinesContentEpoch = 0;
    // A build that finished after page content changed: its revision is
    // checked before the next paint trusts it.
    bool editableOutlinesUnchecked = false;

    // Block menu entries this build lacks (editing/blockmenu.cpp).
    QStringList unavailableBlockMenuCommands;

    // Pointer state (input.cpp).
    bool dragging = false;
    int dragMode = 0; // 0 none, 1 text, 2 region, 3 block rubber band
    QPoint pressPos;
    QPoint lastDragPos;
    int pressPage = -1;
    QPointF pressPagePoint; // page points, origin top-left
    QPointF dragPagePoint;
    bool panning = false;
    QPoint panStartPos;
    int panStartScrollX = 0;
    int panStartScrollY = 0;
    Prompts *prompts = nullptr;

    std::unique_ptr<PageTextCache> pageTexts; // read while hovering, so kept across const calls

    EditTool editTool = EditTool::Select;
    bool ocrDebugLabelsVisible = false;

    QImage canvasBackground; // the background at the viewport's size
    bool canvasBackgroundDark = false;
    bool keepingCurrentPage = false; // setCurrentPage is scrolling its page into view
    std::unique_ptr<PageGeometry> pageGeometry; // filled lazily by pageLayout()
    mutable bool geometryValid = false;
};
