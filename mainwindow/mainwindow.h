#pragma once
// The application's one top-level window: the open documents as tabs, the
// document operations every other part of the program calls (open, save,
// title and tabs) and the file-manager verbs run from a hidden window.

#include <QMainWindow>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class PdfDocument;
class Prompts;
class QLabel;
class QTabBar;
class UpdateChecker;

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
        int viewMode = 1; // continuous
        bool editMode = false;
    };

    // Builds the window without showing it. In the file-manager verbs'
    // dialog-only mode (application property `qorlShellDialogMode`) the
    // stored geometry and window state are not restored.
    explicit MainWindow(QWidget *parent = nullptr);
    ~MainWindow() override;

    // Opens the file as a new tab, or activates the tab that already shows
    // it. An empty path gives false; while the window is busy the path is
    // queued and opened when the long operation ends. A file that cannot be
    // opened is reported to the user and gives false.
    bool openFile(const QString &path);

    // The index of the tab that shows the same file (by canonical path when
    // the file exists, else by absolute path), or -1.
    int openDocumentIndexForPath(const QString &path) const;

    // Makes the tab at `index` current; an index out of range does nothing.
    void activateDocument(int index);

    // Window title: the current document's file name (" *" when modified),
    // " — " and the application's display name; then the tab bar.
    void updateTitle();
    void refreshDocumentTabs();

    // A file-manager verb ("merge", "compress", "sign") for the given paths.
    // With quitWhenDone the event loop ends when the verb is done and the
    // window is still hidden.
    void runShellAction(const QString &verb, const QStringList &paths, bool quitWhenDone);

    // Every question, notice and file choice of the window goes through
    // this object; tests install one that answers from a script.
    Prompts &prompts() const { return *m_prompts; }
    void setPrompts(std::unique_ptr<Prompts> prompts);

    // A long operation holds the window: opening only queues, closing waits.
    bool isBusy() const { return operationBusy || ocrBusy || documentOcrRunning; }

    // Update check: silent once two seconds after start (when
    // "updates/checkOnStartup" is on), interactive from the commands.
    void checkForUpdatesImpl(bool silent);
    // Saves every open document before an installer runs; false when the
    // user cancelled or something stays unsaved.
    bool prepareForUpdate();
    // Any open document is modified or holds block edits not yet written.
    bool hasUnsavedDocuments() const;

public slots:
    void onSave();
    void onSaveAs();
    void checkForUpdates();

public:
    // State the commands of the whole program read and set.
    bool operationBusy = false;
    QStringList pendingOpenPaths;
    QTabBar *documentTabs = nullptr;
    QLabel *statusLabel = nullptr;
    std::shared_ptr<PdfDocument> placeholderDocument; // current while no tab is open
    PdfDocument *currentDocument = nullptr; // never null
    std::vector<OpenDocumentState> openDocuments; // in tab order
    int activeDocumentIndex = -1;
    bool ocrBusy = false;
    bool documentOcrRunning = false;
    // The check in progress and the open installation dialog live here.
    UpdateChecker *updateChecker = nullptr;

private:
    QWidget *buildWorkspace();
    void restoreWindowState();
    void endShellRun(bool quitWhenDone, int exitCode);

    bool shellDialogMode = false;
    std::unique_ptr<Prompts> m_prompts;
};
