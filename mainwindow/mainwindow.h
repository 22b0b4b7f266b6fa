#pragma once
// The application's one top-level window: the open documents as tabs, the
// page view that shows the active one, the document operations every other
// part of the program calls (open, save, close, title and tabs), the busy
// contract of long commands and the file-manager verbs run from a hidden
// window.
//
// The code is split by concern: mainwindow.cpp (construction, destruction,
// end of the desktop session), documents.cpp (open, tabs, activate, close),
// saving.cpp (save, save as, questions before closing, auto-save),
// blockedits.cpp (committing block edits, the page's own text layer),
// editmode.cpp (the read/edit switch), shortcuts.cpp, busy.cpp (long
// commands and the queue of paths they hold back), shellrun.cpp (file-manager
// verbs), unavailablecommands.cpp (commands of subsystems not built yet),
// leftpanel.cpp (the left panel and the page and zoom controls),
// navigation.cpp (page, zoom and layout commands and the page controls'
// state), outline.cpp (the outline tree), pageoperations.cpp (inserting,
// deleting and moving pages), pagecontent.cpp (what a command that rewrote
// a page refreshes), tablecommand.cpp (the table region command),
// search.cpp (the search command and its windows), ocrcommand.cpp (the
// whole-document recognition command and its dialog), documentocr.cpp (the
// recognition run) and documentocradoption.cpp (bringing its result into the
// open document).

#include "ocr/layoutdetector.h"
#include "pdf/pdfdocument.h"

#include <QElapsedTimer>
#include <QMainWindow>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class BusyOverlay;
class PageThumbnailPanel;
class PdfDocument;
class PdfView;
class Prompts;
class QAbstractButton;
class QAction;
class QComboBox;
class QLabel;
class QListWidget;
class QImage;
class QProgressBar;
class QPushButton;
class QSessionManager;
class QSpinBox;
class QTabBar;
class QTabWidget;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class SearchDialog;
class SearchHits;
class UpdateChecker;
struct TableData;

// The zoom box's presets, "10%" to "400%".
extern const QStringList ZOOM_PRESETS;

// The per-user data folder: the platform's writable application-data folder,
// else "~/.qorl-pdf-reader". Not created here.
QString appDataDirectory();

class MainWindow : public QMainWindow
{
    Q_OBJECT
public:
    // One document tab.
    struct OpenDocumentState {
        std::shared_ptr<PdfDocument> document;
        QString path; // absolute; its file name is the tab's caption
        int page = 0;
        double zoom = 1.0;
        int viewMode = 1; // PdfView::ViewMode, continuous
        bool editMode = false;
    };

    // What the end of the desktop session finds: a busy window or a foreign
    // modal dialog refuses it, nothing unsaved lets it go, otherwise the
    // user is asked.
    enum class SessionEnd { Refuse, Free, Ask };

    // Builds the window without showing it. In the file-manager verbs'
    // dialog-only mode (application property `qorlShellDialogMode`) the
    // stored geometry and window state are not restored and the layout model
    // is not loaded.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // --- Documents and tabs (documents.cpp) ---
    // Opens the file as a new tab, or activates the tab that already shows
    // it. Reading and parsing run on the thread pool while the window stays
    // responsive and shows that it is busy; the file is opened by its
    // absolute path. An empty path gives false; while the window is busy the
    // path is queued (true) and opened when the long operation ends. A file
    // that cannot be opened is reported to the user and gives false.
    bool openFile(const QString &path);
    // The index of the tab that shows the same file (by canonical path when
    // the file exists, else by absolute path), or -1.
    int openDocumentIndexForPath(const QString &path) const;
    // Makes the tab at `index` current, restoring its page, zoom, view mode
    // and edit mode; an index out of range does nothing.
    void activateDocument(int index);
    // Copies the view's page, zoom and mode into the active tab's record.
    void saveActiveDocumentUiState();
    void refreshDocumentTabs();
    // Window title: the current document's file name (" *" when modified),
    // " — " and the application's display name; then the tab bar.
    void updateTitle();
    // Closes the tab at `index` (asking about unsaved changes); true when it
    // was closed.
    bool closeDocumentAt(int index);

    // --- Saving and the questions before closing (saving.cpp) ---
    // The unsaved-changes question for the current document; true when the
    // caller may go on.
    bool confirmSave();
    // The question for every modified document; with `closing` every
    // document is released afterwards. True when the caller may go on.
    bool confirmSaveAllDocuments(bool closing);
    // Any open document is modified.
    bool hasUnsavedDocuments() const;
    // The current document is modified or the view holds block edits not
    // yet committed into it.
    bool currentHasUnsavedChanges() const;
    // Saves the current document over its own file after committing the
    // view's block edits; true only when both succeeded (failures are
    // shown to the user).
    bool saveCurrentDocument();
    // Reads "doc/autoSave" and "doc/autoSaveMinutes" (1..120) into the
    // auto-save timer.
    void applyAutoSaveSettings();

    // --- Block edits (blockedits.cpp) ---
    // Commits the view's block edits into the document; false (after a
    // warning) when they cannot be committed and the caller must stop.
    bool applyPendingOcrEdits();
    // Every operation that replaces the document or changes its page list
    // (page operations, rotation, import, adopting a recognised copy) calls
    // this first and stops on false: pending block edits are committed and
    // the block layer, whose page index may no longer hold, is dropped.
    bool commitBlockEditsBeforeDocumentChange();
    // Shows the page's own text layer as editable blocks; true when the view
    // now holds (or already held, with edits) blocks of that page, false
    // when the page has no usable text layer.
    bool loadNativeTextLayerForPage(int page, bool showStatus);

    // --- Edit mode (editmode.cpp) ---
    // Brings the edit-mode toggle in line with `editMode`.
    void updateEditModeUi();
    // Saves every open document before an installer runs; false when the
    // user cancelled or something stays unsaved.
    bool prepareForUpdate();

    // --- Busy contract (busy.cpp) ---
    // A long operation holds the window: opening only queues, closing and the
    // end of the session are refused.
    bool isBusy() const { return operationBusy || ocrBusy || documentOcrRunning; }
    // A command that must not be interrupted by another document opening
    // calls beginBusySection on its flag (operationBusy, ocrBusy or
    // documentOcrRunning) when it starts and endBusySection on the same flag
    // when it ends, whatever the outcome. Ending clears the flag and, once
    // nothing holds the window busy, opens the paths queued meanwhile, one
    // per turn of the event loop.
    void beginBusySection(bool &flag);
    void endBusySection(bool &flag);

    // --- End of the desktop session (mainwindow.cpp) ---
    SessionEnd sessionEndState() const;
    void onCommitDataRequest(QSessionManager &manager);

    // --- File-manager verbs (shellrun.cpp) ---
    // A file-manager verb ("merge", "compress", "sign") for the given paths.
    // With quitWhenDone the event loop ends when the verb is done and the
    // window is still hidden.
    void runShellAction(const QString &verb, const QStringList &paths, bool quitWhenDone);

    // Every question, notice and file choice of the window goes through
    // this object; tests install one that answers from a script.
    Prompts &prompts() const { return *m_prompts; }
    void setPrompts(std::unique_ptr<Prompts> prompts);

    // Reads a document from its file; runs on a pool thread. Tests replace
    // it to hold an open in progress.
    std::function<bool(PdfDocument &, const QString &)> documentOpener;

    // --- Page content (pagecontent.cpp) ---
    // After a command rewrote the content of `page` in the current document:
    // the block layer, search hits, the remembered region and the cached
    // renderings and thumbnail of the old content are dropped, and the title
    // shows the document as modified.
    void pageContentReplaced(int page);

    // Update check: silent once two seconds after start (when
    // "updates/checkOnStartup" is on), interactive from the commands.
    void checkForUpdatesImpl(bool silent);

    // --- Search (search.cpp) ---
    // The hit list of the current document's search lives in `search`
    // (lastSearchQuery, searchResults, searchSignature, searchIndex); it is
    // forgotten when another document becomes current.

    // --- Whole-document recognition (documentocr.cpp) ---
    // Recognises every page of `ocrDocument` that needs it into an invisible
    // text layer, through a working copy merged into the document at the
    // end; the dialog's widgets (each may be null) show progress and offer
    // Pause and Cancel. Returns when the run is over; the window stays
    // responsive meanwhile. Set `documentOcrRunning` and `ocrDocument`
    // before; both are cleared on every way out.
    void runOcrDocument(
        QProgressBar *bar, QListWidget *log, QPushButton *pauseButton, QPushButton *cancelButton);

public slots:
    // Whole-document recognition (ocrcommand.cpp): opens its dialog and
    // starts the run shortly after, or raises the dialog already open.
    void showOcrProgressDialog();
    // Opens a new "Поиск и замена" window (several may be open).
    SearchDialog *showSearchDialog();
    // Steps to the next (or previous) hit of a query.
    void onFindNext(
        const QString &text, bool caseSensitive, bool wholeWord, bool regex, bool backward);
    void onSave();
    void onSaveAs();
    void onClose();
    void checkForUpdates();
    void onToggleEditMode();
    // One tick of the auto-save timer.
    void autoSaveIfNeeded();
    // --- Tables (tablecommand.cpp) ---
    // A table framed on `page` (page points, origin top-left): its grid is
    // found or set by hand, its cells filled from the page text or by OCR,
    // shown in the table editor and, with `edit`, the changed cells are
    // written into the page.
    void onTableRegion(int page, QRectF rect, bool edit);

    // --- Page navigation, zoom and layout (navigation.cpp) ---
    void onPageSpinChanged(int value);
    void onFirstPage();
    void onPrevPage();
    void onNextPage();
    void onLastPage();
    void onThumbnailPageSelected(int index);
    void onZoomIn();
    void onZoomOut();
    void onZoomFit();
    void onZoomFitWidth();
    // The zoom box's text, "150%" or "150": a number above 0 sets the zoom.
    void onZoomComboChanged(const QString &text);
    void onZoomChanged(double zoom);
    void onViewModeSingle();
    void onViewModeContinuous();
    void onToggleThumbnails();
    // The page box, the total, the page count and the enabled states of the
    // page and document buttons, from the current document and page.
    void updatePageControls();
    // The view turned to another page: block edits of the page being left
    // are committed first, and when that fails the view goes back to it.
    void onPageChanged(int page);

    // --- Outline (outline.cpp) ---
    void refreshOutlinePanel();
    void appendOutlineItems(const QList<PdfDocument::OutlineItem> &items, QTreeWidgetItem *parent);
    void onOutlineItemActivated(QTreeWidgetItem *item, int column);

    // --- Page operations (pageoperations.cpp) ---
    // Each commits pending block edits first and stops when that fails;
    // afterwards only the thumbnails of new and visible pages render again.
    void onDeletePageRequested(int index);
    void onInsertPageRequested(int beforeIndex);
    void onMovePageRequested(int from, int to);
    // The current page, after asking.
    void onDeleteCurrentPage();
    // A blank A4 page before the current one.
    void onInsertBlankPage();

public:
    // State the commands of the whole program read and set.
    bool operationBusy = false;
    QStringList pendingOpenPaths;
    PdfView *view = nullptr;
    QWidget *floatingBar = nullptr;
    QTabBar *documentTabs = nullptr;
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    int ocrPage = -1;
    std::shared_ptr<PdfDocument> placeholderDocument; // current while no tab is open
    PdfDocument *currentDocument = nullptr; // never null
    std::vector<OpenDocumentState> openDocuments; // in tab order
    int activeDocumentIndex = -1;
    bool ocrBusy = false;
    bool documentOcrRunning = false;
    LayoutDetector layoutDetector; // the optional document-layout model
    std::shared_ptr<PdfDocument> ocrDocument; // under whole-document recognition
    bool editMode = false;
    // The check in progress and the open installation dialog live here.
    UpdateChecker *updateChecker = nullptr;
    int selectionPage = -1; // page of the last region the view reported
    QRectF selectionRect; // that region in page points, origin top-left
    // Commands of subsystems this build does not have, shown disabled.
    QList<QAction *> unavailableCommands;
    QTimer *autoSaveTimer = nullptr;
    SearchHits *search = nullptr;
    QAction *searchAction = nullptr; // "search": the standard Find key
    // "ocr": whole-document recognition; disabled while a run goes on.
    QAction *ocrAction = nullptr;

    // The left panel: page thumbnails and the outline.
    PageThumbnailPanel *thumbnailPanel = nullptr;
    QWidget *leftPanel = nullptr;
    QTabWidget *leftPanelTabs = nullptr;
    QTreeWidget *outlineTree = nullptr;
    QLabel *panelPageCountLabel = nullptr;
    // The page and zoom controls under the view.
    QSpinBox *pageSpin = nullptr;
    QLabel *pageTotalLabel = nullptr;
    QAbstractButton *firstPageButton = nullptr;
    QAbstractButton *prevPageButton = nullptr;
    QAbstractButton *nextPageButton = nullptr;
    QAbstractButton *lastPageButton = nullptr;
    QComboBox *zoomCombo = nullptr;
    // Document buttons the page controls enable; null until the ribbon
    // that holds them is built.
    QAbstractButton *saveButton = nullptr;
    QAbstractButton *ocrButton = nullptr;
    QAbstractButton *compressButton = nullptr;
    QAbstractButton *insertPageButton = nullptr;
    QAbstractButton *removePageButton = nullptr;
    // The checkable read/edit toggle (a tool button); the Home tab lays it out.
    QAbstractButton *editModeButton = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildWorkspace();
    QWidget *buildLeftPanel();
    // The page navigation and zoom controls, for now the whole bar under
    // the view.
    QWidget *buildFloatingBar();
    void connectView();
    void setupSearch();
    void connectThumbnails();
    void restoreWindowState();
    void loadLayoutModel();
    void addUnavailableCommands();
    // The unsaved-changes question for a document of a tab not shown; true
    // when the caller may go on. A failed save shows the document's reason,
    // alone or after "cannot save the file".
    bool confirmSaveOtherDocument(PdfDocument &document, bool reasonAlone);
    // The commit proper; `warn` shows the failure to the user.
    bool commitPendingOcrEdits(bool warn);
    void setUpEditModeControls();
    void setupShortcuts();
    void setupOcrCommand();
    void setRecognizeCommandEnabled(bool enabled);
    // What the merge of a recognition run brought into the document.
    struct OcrMergeOutcome {
        bool failed = false; // nothing adopted; counts as an error
        int addedPages = 0;
        QList<int> changedPages; // changed during the run, left out
    };
    // Merges and adopts, again until the document held still, the merge
    // was cancelled (`mergeCancelled` turns true meanwhile) or it failed.
    OcrMergeOutcome mergeRecognisedPages(const std::shared_ptr<PdfDocument> &document,
        const std::shared_ptr<PdfDocument> &workingCopy,
        const QMap<int, std::vector<TextBlock>> &writtenPages, const PdfDocument::Revision &start,
        QProgressBar *bar, const bool &mergeCancelled);
    // The view after a recognised copy replaced the content on screen.
    void refreshAfterRecognisedCopy(int visiblePage, const std::vector<TextBlock> &pageBlocks);
    // After the page list changed from `firstChanged` on: the block layer of
    // such a page (already committed) no longer names its page and goes.
    void dropBlocksFromPage(int firstChanged);
    // A page operation that failed in the core.
    void reportPageOperationFailure();
    bool isLoaded() const;
    enum class OpenOutcome { Opened, Failed, Cancelled };
    OpenOutcome openInBackground(const std::shared_ptr<PdfDocument> &document, const QString &path);
    void rememberRecentFile(const QString &absolutePath);
    void endShellRun(bool quitWhenDone, int exitCode);
    // Per-cell OCR behind a progress dialog the user may cancel; nothing
    // when cancelled or when the languages cannot be loaded (after a warning).
    std::optional<TableData> recognizeTableCells(
        const QImage &picture, const TableData &table, bool withFonts);

    bool shellDialogMode = false;
    bool autoSaveFailing = false; // the last auto-save failed; told once per streak
    bool zoomBoxTyping = false; // the zoom comes from the zoom box being edited
    const QTreeWidgetItem *lastOutlineLink = nullptr; // the outline address opened last
    QElapsedTimer lastOutlineLinkTime;
    BusyOverlay *busyOverlay = nullptr;
    std::unique_ptr<Prompts> m_prompts;
};
