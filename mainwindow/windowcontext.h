#pragma once
// What a part of the window (a feature with state of its own: search,
// recognition, markup, page operations …) may use of the frame that hosts
// it. A part is handed this interface when the frame builds it and sees
// nothing else of the window; parts talk to one another through the frame's
// signals (WindowEvents) or the command table, never directly.

#include <QObject>
#include <QRectF>
#include <QString>

#include <memory>

class CommandTable;
class PdfDocument;
class PdfView;
class Prompts;
class QWidget;

// Signals the frame sends to every part.
class WindowEvents : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The view's block layer was dropped or now belongs to another page, so
    // anything offered for the old layer (the recognition bar) goes.
    void blockLayerReset();
    // Another document (or none) became current.
    void currentDocumentChanged();
    // The current document's content was replaced as a whole (a recognised
    // copy adopted): what was found or shown of the old content goes.
    void documentContentReplaced();
    // Pages of the current document were inserted, deleted, moved or
    // replaced: whatever holds page numbers of it reads them again.
    void pageListChanged();
    // A file was opened as a new tab, by its absolute path.
    void fileOpened(const QString &absolutePath);
    // The stored settings were applied again (at start and after the
    // settings dialog): each takes what concerns it.
    void settingsApplied();
    // The window is built for a normal start (never in the file-manager
    // verbs' dialog-only runs): what waits for the start begins.
    void started();
};

class WindowContext
{
public:
    // The long commands that hold the window busy, each by a flag of its own.
    enum class Busy { Operation, Ocr, DocumentOcr };
    // The region the view reported last, in page points with the origin at
    // the top left; page -1 when there is none.
    struct Region {
        int page = -1;
        QRectF rect;
    };

    virtual ~WindowContext() = default;

    // The top-level widget: parent of the part's dialogs and prompts.
    virtual QWidget *frameWidget() = 0;
    // The current document; never null (an empty document while no tab is
    // open). hasDocument tells whether it is an open file.
    virtual PdfDocument &document() const = 0;
    virtual bool hasDocument() const = 0;
    // The open tab's hold on `document`; empty when no tab shows it (any
    // more). Lets work that outlives a call keep the document alive and
    // find out whether its tab was closed meanwhile.
    virtual std::shared_ptr<PdfDocument> openDocument(const PdfDocument *document) const = 0;
    virtual PdfView &pdfView() const = 0;
    // Opens the file as a new tab, or shows the tab that has it; queued
    // while the window is busy. False when it cannot be opened (the user
    // was told why).
    virtual bool openFile(const QString &path) = 0;
    // A document made in memory (imported or scanned pages) becomes a new
    // tab without a path and is shown; its index.
    virtual int addUntitledDocument(const std::shared_ptr<PdfDocument> &document) = 0;
    // The open tabs in tab order and the one shown (-1: none); each holds
    // its document and the path it is saved under, which saving under
    // another name changes.
    virtual int tabCount() const = 0;
    virtual int currentTab() const = 0;
    virtual std::shared_ptr<PdfDocument> tabDocument(int index) const = 0;
    virtual QString tabPath(int index) const = 0;
    virtual void setTabPath(int index, const QString &path) = 0;
    // Every question, notice and file choice goes through this object.
    virtual Prompts &prompts() const = 0;
    virtual CommandTable &commands() = 0;
    virtual WindowEvents &events() = 0;

    // The busy contract: see MainWindow::beginBusySection.
    virtual bool isBusy() const = 0;
    virtual bool isBusy(Busy kind) const = 0;
    virtual void beginBusy(Busy kind) = 0;
    virtual void endBusy(Busy kind) = 0;

    // Commits the view's block edits into the document and keeps the block
    // layer; false (after a warning) when they cannot be committed and the
    // caller must stop.
    virtual bool commitBlockEdits() = 0;
    // Writes the view's pending block edits, the open editor's text
    // included, into `target` (the current document or a copy of it) and
    // leaves the view as it is; false with the reason in `error`.
    virtual bool writeBlockEdits(PdfDocument &target, QString *error) const = 0;
    // Every operation that replaces the document or changes its page list
    // calls this first and stops on false.
    virtual bool commitBlockEditsBeforeDocumentChange() = 0;
    // After the page list changed from `firstChanged` on: the block layer
    // of such a page (already committed) no longer names its page and goes.
    virtual void dropBlocksFromPage(int firstChanged) = 0;
    // Shows the page's own text layer as editable blocks; true when the view
    // now holds blocks of that page.
    virtual bool loadNativeTextLayerForPage(int page, bool showStatus) = 0;
    // After a command rewrote the content of `page` in the current document.
    virtual void pageContentReplaced(int page) = 0;
    // After the current document's content was replaced as a whole: cached
    // renderings, search hits and thumbnails of the old content go, and the
    // parts hear documentContentReplaced.
    virtual void refreshAfterDocumentReplaced() = 0;
    // The title, tabs and page controls after pages were inserted, deleted,
    // moved or replaced.
    virtual void pageListChanged() = 0;
    // The title and tabs after the document's modified state changed.
    virtual void documentModified() = 0;

    // The active tab's edit mode; turning it on or off also updates the
    // tab's record and the toggle.
    virtual bool isEditMode() const = 0;
    virtual void setEditMode(bool on) = 0;
    // The page the view's block layer belongs to as far as the window knows
    // (-1: none); resetting it also sends blockLayerReset.
    virtual int blockLayerPage() const = 0;
    virtual void setBlockLayerPage(int page) = 0;
    virtual Region lastRegion() const = 0;
    virtual void setLastRegion(const Region &region) = 0;

    // The status line every command writes its outcome into, and its
    // progress bar (a value below 0 hides it).
    virtual void showStatus(const QString &text) = 0;
    virtual void showProgress(int percent) = 0;
    // The ribbon's first page, where the block editor's controls are.
    virtual void showHomeTab() = 0;
};
