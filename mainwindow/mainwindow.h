#pragma once
// The application's one top-level window, the frame that hosts the chrome
// (windowchrome.h) and the parts: the open documents as tabs, the view that
// shows the active one, the document operations the rest of the program
// calls, the busy contract of long commands and the file-manager verbs run
// from a hidden window. The parts in parts/ see it only through
// WindowContext, an adapter it owns (context.cpp); parts.cpp builds them and
// is the only file of the frame that knows them. Its state sits in
// framestate.h. Its files: mainwindow.cpp, context.cpp, framecommands.cpp,
// unavailablecommands.cpp, documents.cpp, blockedits.cpp, editmode.cpp,
// busy.cpp, shellrun.cpp, navigation.cpp, pagecontent.cpp, settings.cpp and
// dialogs/.

#include "mainwindow/framestate.h"
#include "pdf/pdfdocument.h"

#include <QMainWindow>
#include <functional>

class BusyOverlay;
class CommandTable;
class PdfDocument;
class Prompts;
class QSessionManager;
class QVBoxLayout;
class WindowContext;
class WindowEvents;

class MainWindow : public QMainWindow,
                   public FrameDocuments,
                   public FrameParts,
                   private FrameChrome,
                   private FrameRecords
{
    Q_OBJECT
public:
    // What the end of the desktop session finds: a busy window or a foreign
    // modal dialog refuses it, nothing unsaved lets it go, otherwise the
    // user is asked.
    enum class SessionEnd { Refuse, Free, Ask };

    // Builds the window without showing it. In the file-manager verbs'
    // dialog-only mode (application property `qorlShellDialogMode`) the
    // stored geometry and window state are not restored and the parts do not
    // hear WindowEvents::started (no layout model, update check or reopened
    // document).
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
    int addUntitledDocument(const std::shared_ptr<PdfDocument> &document);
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
    // A page change in reading mode reads it on the pool instead (the
    // text-layer part) and shows it when it arrives.
    bool loadNativeTextLayerForPage(int page, bool showStatus);

    // --- Edit mode (editmode.cpp) ---
    // Brings the edit-mode toggle in line with `editMode`.
    void updateEditModeUi();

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
    // the block layer, the view's selection, search hits, the remembered
    // region and the cached renderings and thumbnail of the old content are
    // dropped, and the title shows the document as modified.
    void pageContentReplaced(int page);

    // --- Stored settings (the settings part; parts.cpp) ---
    // Everything the stored settings decide, applied again, then every
    // window translated again.
    void applyStoredSettings();

public slots:
    // The settings dialog (dialogs/settingsdialog.cpp); modeless.
    void showSettingsDialog();
    void onClose();
    void onToggleEditMode();

    // --- Page changes (navigation.cpp) ---
    // The page controls (the navigation part's) and the document buttons,
    // from the current document and page.
    void updatePageControls();
    // The view turned to another page: block edits of the page being left
    // are committed first, and when that fails the view goes back to it.
    void onPageChanged(int page);

    // --- The password form (dialogs/passworddialog.cpp) ---
    // Chooses a PDF and opens it; a protected one asks for its password.
    void showPasswordDialog();

public:
    // The chrome's widgets and the records behind the context's edit mode,
    // block layer page and last region (framestate.h).
    FrameChrome &chrome() { return *this; }
    FrameRecords &records() { return *this; }

    // --- What the parts see (context.cpp) ---
    // The frame as its parts get it: an adapter that forwards to the window.
    WindowContext &context() { return *m_context; }
    // The one command table; the frame owns it, every part provides into it.
    CommandTable &commands() { return *m_commandTable; }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    QWidget *buildWorkspace();
    void connectView();
    void connectThumbnails();
    void restoreWindowState();
    // The commands of the frame and of the features not yet in parts.
    void provideCommands();
    // The commands whose subsystem this build lacks (unavailablecommands.cpp).
    void declareUnavailableCommands();
    // Builds the parts in their fixed order, each handed the frame's
    // context, and fills m_partCalls; then the parts' widgets take their
    // places: bars under the ribbon, the signature row under the tabs, the
    // left panel with the page thumbnails (parts.cpp).
    void createParts();
    void placePartBars(QVBoxLayout *column);
    QWidget *buildSignatureRow(QWidget *workspace);
    QWidget *buildLeftPanel();
    // The commit proper; `warn` shows the failure to the user.
    bool commitPendingOcrEdits(bool warn);
    bool isLoaded() const;
    enum class OpenOutcome { Opened, Failed, Cancelled };
    // With a password, the file is opened with it instead of through
    // documentOpener.
    OpenOutcome openInBackground(const std::shared_ptr<PdfDocument> &document, const QString &path,
        const QString &password = QString());
    // A file that wants a password (passworddialog.cpp): a password the user
    // let the program remember in this process is tried first, then the
    // password form asks until the file opens or the user cancels.
    OpenOutcome openProtected(const std::shared_ptr<PdfDocument> &document, const QString &path);
    void endShellRun(bool quitWhenDone, int exitCode);

    bool shellDialogMode = false;
    BusyOverlay *busyOverlay = nullptr;
    std::unique_ptr<Prompts> m_prompts;
    WindowEvents *m_events = nullptr;
    CommandTable *m_commandTable = nullptr;
    // The context adapter reads the frame's records and forwards to its
    // calls (context.cpp); it is built before anything a part could reach.
    friend class FrameContext;
    std::unique_ptr<WindowContext> makeContext();
    std::unique_ptr<WindowContext> m_context;
    // The view's pending block edits written into `target` (blockedits.cpp).
    bool writeBlockEdits(PdfDocument &target, QString *error) const;
    // Every tab goes and the placeholder becomes current (documents.cpp).
    void releaseAllDocuments();
};
