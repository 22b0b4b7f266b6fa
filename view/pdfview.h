#pragma once
// The document canvas: one scroll area that lays out the pages of one
// PdfDocument, renders them on the thread pool and paints them with the
// search, selection and region overlays. It shows a document through a plain
// pointer and never owns it; background renders hold their own share.
//
// The code is split by concern: pdfview.cpp (construction, binding, setters),
// pagelayout.cpp (geometry, coordinate systems, zoom, rotation, modes,
// scrolling), rendercache.cpp (background renders and the picture cache) and
// painting.cpp. Block editing adds its files under view/editing/.

#include "pdf/pdfdocument.h"
#include "text/textblock.h"
#include "view/pagegeometry.h"

#include <QAbstractScrollArea>
#include <QHash>
#include <QImage>
#include <QList>
#include <QPoint>
#include <QRectF>
#include <QSet>
#include <QString>
#include <functional>
#include <vector>

class QRubberBand;

class PdfView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    enum class EditTool { Hand = 0, Select = 1, InsertText = 2, InsertImage = 3 };
    Q_ENUM(EditTool)
    enum class ViewMode { SinglePage = 0, Continuous = 1 };
    Q_ENUM(ViewMode)

    // One finished page render.
    struct PageCache {
        int page = -1;
        double zoom = 1.0;
        int rotation = 0;
        PdfRenderLayer layer = PdfRenderLayer::AllContent;
        bool transparent = false;
        QImage image;
    };

    // What the render cache has done since the view was made; the benchmark
    // and the tests read it.
    struct RenderStats {
        quint64 started = 0;
        quint64 failed = 0;
        QHash<int, int> startedPerPage;
        quint64 paints = 0; // paints that showed pages
        quint64 picturesPainted = 0; // page pictures those paints drew
    };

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
    void setEditMode(bool on);
    void setEditTool(EditTool tool);
    EditTool currentEditTool() const { return editTool; }
    bool isEditMode() const { return editMode; }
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
    void invalidateCache();
    // After other code changed page content: every page renders again.
    void invalidatePageCache();
    const RenderStats &renderStats() const { return stats; }
    int cachedPictureCount() const { return int(pageCache.size()); }
    int rendersRunning() const { return rendersInFlight; }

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
    // Read by the main window; changed only through the operations above.
    double zoom = 1.0; // pixels per point, 0.1..8
    int currentPage = 0;
    ViewMode viewMode = ViewMode::Continuous;
    int ocrBlocksPage = -1; // page of the editable blocks, -1 none
    bool ocrBlocksDirty = false; // the block layer holds uncommitted edits

    // Installed by the main window after construction.
    std::function<bool(TextBlock &)> ocrBlockPreparer;
    std::function<std::vector<TextBlock>(PdfDocument &, int)> editableOutlineProvider;

protected:
    void paintEvent(QPaintEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void resizeEvent(QResizeEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;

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

    // rendercache.cpp
    void renderFinished(int generation, const QString &key, const PageCache &entry);
    void trimCache();

    // painting.cpp
    void paintBackground(QPainter &painter);
    void paintPage(QPainter &painter, int page, const QRect &pageRect);
    void paintOverlays(QPainter &painter, int page);

    PdfDocument *document = nullptr;
    int rotation = 0; // whole-view rotation; nothing changes it
    QHash<int, int> pageRotations; // view-only rotation by page, 1..359
    bool darkCanvas = false;
    bool editMode = false;
    QString emptyPlaceholderText;

    std::vector<PageCache> pageCache; // least recently used first
    int renderGeneration = 0;
    int rendersInFlight = 0;
    QSet<QString> pendingRenderKeys;
    // Renders of this generation that gave no picture: not asked again until
    // the next invalidation, so a page that cannot render stays white instead
    // of being requested after every repaint.
    QSet<QString> failedRenderKeys;
    QImage nullPageImage;
    QList<int> lastPaintedPages; // pages the last paint showed
    RenderStats stats;

    QRubberBand *rubberBand = nullptr;
    QString selectedText;
    int searchPage = -1;
    QList<QRectF> searchRects; // PDF points
    int currentSearchRect = -1;
    int textSelectionPage = -1;
    QList<QRectF> textSelectionRects; // PDF points
    int regionPage = -1;
    QRectF regionRect; // page points, origin top-left
    bool regionVisible = false;

    std::vector<TextBlock> ocrBlocks;
    EditTool editTool = EditTool::Select;
    bool ocrDebugLabelsVisible = false;

    QImage canvasBackground; // the background at the viewport's size
    bool canvasBackgroundDark = false;
    bool keepingCurrentPage = false; // setCurrentPage is scrolling its page into view
    mutable PageGeometry pageGeometry;
    mutable bool geometryValid = false;
};
