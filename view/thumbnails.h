#pragma once
// The strip of page thumbnails in the window's left panel: one item per page
// of the shown document, rendered lazily on a thread of their own (a few
// pages handed to it ahead), the current page highlighted, pages picked,
// reordered by dragging and reached by a context menu. It never changes the
// document: every request leaves as a signal, and the window tells it
// afterwards what changed.
//
// thumbnails.cpp holds binding, the render loop, the icons and the page
// renumbering; thumbnailmenu.cpp the context menu and the drag and drop.

#include "paint/imageeditors.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QListWidget>
#include <QSet>
#include <QStringList>
#include <functional>
#include <memory>

class PdfDocument;
class Prompts;
template <typename T> class QFutureWatcher;
class QThreadPool;
class QMenu;
class QMimeData;

class PageThumbnailPanel : public QListWidget
{
    Q_OBJECT
public:
    // Object names of the context menu's entries; the window disables the
    // ones whose command this build does not have.
    static const QString EditImageCommand; // the built-in editor
    static const QString EditImageInCommand; // the entries of "edit in" (applications, choose)
    static const QString EditImageInMenu; // the "edit in" submenu itself
    static const QString InsertBeforeCommand;
    static const QString InsertAfterCommand;
    static const QString ImportBeforeCommand;
    static const QString ImportAfterCommand;
    static const QString DeletePageCommand;

    explicit PageThumbnailPanel(QWidget *parent = nullptr);
    ~PageThumbnailPanel() override;

    // --- Binding and refreshing (thumbnails.cpp) ---
    // Rebuilds the panel for a document (null: empty). The panel keeps its
    // own share of the document while it shows it.
    void setDocument(PdfDocument *doc);
    PdfDocument *shownDocument() const { return document.get(); }
    // The page contents changed: a different page count rebuilds the panel;
    // otherwise every thumbnail is dropped, the items keep their old icons,
    // and the visible and current pages render again (the rest when they
    // scroll into view).
    void refresh();
    // One page's content changed: it renders again.
    void refreshPage(int index);
    // The page list changed: the kept thumbnails follow their pages, the
    // items are renumbered, and only new and visible pages render.
    void pagesInserted(int at, int count);
    void pagesRemoved(int at, int count);
    void pageMoved(int from, int to);

    // Highlights a page without emitting pageSelected.
    void setCurrentPage(int index);
    int highlightedPage() const { return currentPage; }
    void enqueueThumbnail(int index);
    void enqueueVisibleThumbnails();
    void renderNextThumbnail();
    QIcon thumbnailIcon(int index) const;
    void updateThumbnailIcon(int index);
    bool hasThumbnail(int index) const { return thumbnails.contains(index); }
    // The pictures kept, with their icons, stay within a byte budget: the
    // least recently shown leave first (never the highlighted page) and
    // render again when they scroll back into view.
    static constexpr qint64 kDefaultByteBudget = qint64(8) << 20;
    void setByteBudget(qint64 bytes);
    qint64 keptBytes() const { return thumbnailBytes; }
    int keptCount() const { return int(thumbnails.size()); }
    QImage thumbnail(int index) const { return thumbnails.value(index); }
    // Pages whose render started since the panel was made, in order; read
    // by tests and benchmarks.
    const QList<int> &renderHistory() const { return startedRenders; }
    bool isRendering() const { return !renders.isEmpty(); }
    // The one thread every panel renders its thumbnails on, in the order
    // they were handed to it; tests hold it to keep renders waiting.
    static QThreadPool *renderThread();

    // --- Context menu and dragging (thumbnailmenu.cpp) ---
    // The menu for a row (null without a row or document); its entries emit
    // the request signals when triggered. The caller owns it.
    QMenu *createContextMenu(int row);
    // Entries (by object name) shown disabled: commands this build lacks.
    void setUnavailableMenuCommands(const QStringList &objectNames);
    // What a drag of a row carries, and the row a drop at a viewport point
    // gives the dragged row (its index after the move).
    QMimeData *pageDragData(int row) const;
    int dropTargetRow(int from, const QPoint &viewportPoint) const;

    // The window's dialogs, for choosing an outside program.
    std::function<Prompts *()> prompts;

signals:
    void pageSelected(int index);
    void movePageRequested(int from, int to);
    void deletePageRequested(int index);
    void insertPageRequested(int beforeIndex);
    void importPageRequested(int beforeIndex);
    void editPageImageRequested(int index);
    void editPageImageExternallyRequested(int index, ImageEditorApplication application);

private slots:
    void onThumbnailReady(int pageIndex, QImage image);
    void onItemActivated(QListWidgetItem *item);

protected:
    void contextMenuEvent(QContextMenuEvent *event) override;
    void startDrag(Qt::DropActions supportedActions) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    // thumbnails.cpp
    // One item per page, labelled and keyed by its row.
    void rebuildItems(int count);
    // Carries thumbnails, the queue and the highlight over to new page
    // numbers (`newIndex` gives -1 for a page that is gone), then renders
    // the `fresh` pages and the visible ones.
    void renumberPages(
        int newCount, const std::function<int(int)> &newIndex, const QList<int> &fresh);
    void enqueueVisibleLater();
    // The kept pictures and their byte count, least recently shown first.
    void keepThumbnail(int page, const QImage &image);
    void dropThumbnail(int page);
    void forgetThumbnails();
    void touchThumbnail(int page);
    void trimThumbnails();
    static qint64 thumbnailCost(const QImage &image);
    QIcon blankThumbnailIcon();

    // thumbnailmenu.cpp
    void fillEditorMenu(QMenu *menu, int row);
    void chooseProgram(int row);
    int draggedRow(const QMimeData *data) const;

    std::shared_ptr<PdfDocument> document;
    QList<int> renderQueue;
    // A render handed to the thumbnail runner and not yet back. A page may
    // be there more than once: renders asked for under an earlier numbering
    // or document are dropped when they arrive.
    struct RenderJob;
    struct Render {
        QFutureWatcher<QImage> *watcher = nullptr;
        std::shared_ptr<RenderJob> job;
        int page = -1;
        quint64 generation = 0; // the numbering it was asked for under
        bool stale = false; // its page changed after it was asked for
    };
    QList<Render> renders; // oldest first
    quint64 generation = 0;
    // Renders of an earlier numbering or document that have not started
    // never do, and give their share of the document back at once.
    void cancelEarlierRenders();
    QHash<int, QImage> thumbnails;
    QList<int> recentThumbnails; // least recently shown first
    qint64 thumbnailBytes = 0;
    qint64 byteBudget = kDefaultByteBudget;
    QIcon blankIcon; // shared by every row without a picture
    QSet<int> queuedPages;
    int currentPage = -1;

    QStringList unavailableMenuCommands;
    QList<int> startedRenders;
};
