// The frame as its parts see it: the adapter that implements WindowContext
// over the window. The window owns it and hands it to every part it builds;
// nothing of the window beyond this interface reaches a part.

#include "mainwindow/mainwindow.h"

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QLabel>
#include <QProgressBar>
#include <QTabWidget>

// Holds only a reference to the window and no state of its own, so every getter reads the window's
// present values and the object must not be used after the window is gone. Most calls are
// forwarded as they are; the methods defined further down add range checks, null checks or the
// signals that tell the other parts.
class FrameContext final : public WindowContext
{
public:
    explicit FrameContext(MainWindow &window)
        : w(window)
    {
    }

    QWidget *frameWidget() override { return &w; }
    PdfDocument &document() const override { return *w.currentDocument; }
    bool hasDocument() const override { return w.isLoaded(); }
    std::shared_ptr<PdfDocument> openDocument(const PdfDocument *document) const override;
    PdfView &pdfView() const override { return *w.view; }
    bool openFile(const QString &path) override { return w.openFile(path); }
    int addUntitledDocument(const std::shared_ptr<PdfDocument> &document) override
    {
        return w.addUntitledDocument(document);
    }
    int tabCount() const override { return int(w.openDocuments.size()); }
    int currentTab() const override { return w.activeDocumentIndex; }
    std::shared_ptr<PdfDocument> tabDocument(int index) const override;
    QString tabPath(int index) const override;
    void setTabPath(int index, const QString &path) override;
    Prompts &prompts() const override { return w.prompts(); }
    CommandTable &commands() override { return *w.m_commandTable; }
    WindowEvents &events() override { return *w.m_events; }

    bool isBusy() const override { return w.isBusy(); }
    // With a kind this reads that one flag; the overload without a kind asks the window as a
    // whole.
    bool isBusy(Busy kind) const override { return busyFlag(kind); }
    void beginBusy(Busy kind) override { w.beginBusySection(busyFlag(kind)); }
    // Ending a section may also schedule the opening of queued paths, once no other flag keeps the
    // window busy. The flags are plain booleans and do not count: one end clears any number of
    // begins of the same kind.
    void endBusy(Busy kind) override { w.endBusySection(busyFlag(kind)); }

    bool commitBlockEdits() override { return w.applyPendingOcrEdits(); }
    bool writeBlockEdits(PdfDocument &target, QString *error) const override
    {
        return w.writeBlockEdits(target, error);
    }
    bool commitBlockEditsBeforeDocumentChange() override
    {
        return w.commitBlockEditsBeforeDocumentChange();
    }
    void dropBlocksFromPage(int firstChanged) override;
    bool loadNativeTextLayerForPage(int page, bool showStatus) override
    {
        return w.loadNativeTextLayerForPage(page, showStatus);
    }
    void pageContentReplaced(int page) override { w.pageContentReplaced(page); }
    void refreshAfterDocumentReplaced() override;
    void pageListChanged() override;
    void documentModified() override { w.updateTitle(); }

    bool isEditMode() const override { return w.editMode; }
    void setEditMode(bool on) override;
    int blockLayerPage() const override { return w.ocrPage; }
    void setBlockLayerPage(int page) override;
    Region lastRegion() const override { return { w.selectionPage, w.selectionRect }; }
    void setLastRegion(const Region &region) override;

    void showStatus(const QString &text) override;
    void showProgress(int percent) override;
    void showHomeTab() override;

private:
    bool &busyFlag(Busy kind) const;

    MainWindow &w;
};

std::unique_ptr<WindowContext> MainWindow::makeContext()
{
    return std::make_unique<FrameContext>(*this);
}

// Turns a plain pointer into shared ownership, so that a caller can keep the document alive past
// the closing of its tab. Only addresses are compared and the argument is never dereferenced. A
// null argument gives null, even if a record holds no document.
std::shared_ptr<PdfDocument> FrameContext::openDocument(const PdfDocument *document) const
{
    for (const MainWindow::OpenDocumentState &record : w.openDocuments) {
        if (document && record.document.get() == document)
            return record.document;
    }
    return nullptr;
}

// With three tabs the indexes 0 to 2 are valid; -1 or 3 gives null, so callers must check the
// result.
std::shared_ptr<PdfDocument> FrameContext::tabDocument(int index) const
{
    if (index < 0 || index >= int(w.openDocuments.size()))
        return nullptr;
    return w.openDocuments[size_t(index)].document;
}

QString FrameContext::tabPath(int index) const
{
    if (index < 0 || index >= int(w.openDocuments.size()))
        return QString();
    return w.openDocuments[size_t(index)].path;
}

// An index outside the tabs is silently ignored. Only the record's path changes; the window title
// is not refreshed here.
void FrameContext::setTabPath(int index, const QString &path)
{
    if (index >= 0 && index < int(w.openDocuments.size()))
        w.openDocuments[size_t(index)].path = path;
}

// Returns a reference to the window's own flag, so that beginning, ending and querying a kind all
// work on the same boolean. The operation kind leaves the switch and shares the final return,
// which gives every path a valid reference.
bool &FrameContext::busyFlag(Busy kind) const
{
    switch (kind) {
    case Busy::Ocr:
        return w.ocrBusy;
    case Busy::DocumentOcr:
        return w.documentOcrRunning;
    case Busy::Operation:
        break;
    }
    return w.operationBusy;
}

// The cached pages and search highlights of the old content go first, so listeners to the signal
// do not find them still in the view. Block edits are not written here: they have to be committed
// before the document is replaced.
void FrameContext::refreshAfterDocumentReplaced()
{
    w.view->invalidatePageCache();
    w.view->clearSearchHighlights();
    emit w.m_events->documentContentReplaced();
    if (w.thumbnailPanel)
        w.thumbnailPanel->setDocument(w.currentDocument);
}

// Clears blocks without writing them, so edits worth keeping must be committed beforehand. With
// firstChanged 3, a layer on page 5 is dropped and one on page 2 stays; 0 drops a layer on any
// page, and -1 is below it and left alone. The view's page and the window's page are tested
// separately because they are stored separately.
void FrameContext::dropBlocksFromPage(int firstChanged)
{
    if (w.view->ocrBlocksPage >= firstChanged)
        w.view->clearOcrBlocks();
    if (w.ocrPage >= firstChanged)
        w.ocrPage = -1;
}

// The signal comes last, after the title and page controls have been updated for the new list.
void FrameContext::pageListChanged()
{
    w.updateTitle();
    w.updatePageControls();
    emit w.m_events->pageListChanged();
}

void FrameContext::setEditMode(bool on)
{
    // An unchanged mode stops here, which spares the view and the stored tab state a needless
    // update.
    if (w.editMode == on)
        return;
    w.editMode = on;
    w.view->setEditMode(on);
    // Saved only after the window and the view have both taken the new mode.
    w.saveActiveDocumentUiState();
    w.updateEditModeUi();
}

// A page of -1 means that no page has a block layer. The signal goes out even when the number
// stays the same, since the blocks on that page may have changed.
void FrameContext::setBlockLayerPage(int page)
{
    w.ocrPage = page;
    emit w.m_events->blockLayerReset();
}

// Page and rectangle are stored together, as lastRegion() hands them back as one pair.
void FrameContext::setLastRegion(const Region &region)
{
    w.selectionPage = region.page;
    w.selectionRect = region.rect;
}

void FrameContext::showStatus(const QString &text)
{
    if (w.statusLabel)
        w.statusLabel->setText(text);
}

void FrameContext::showProgress(int percent)
{
    if (!w.progressBar)
        return;
    // Any negative value hides the bar; 0 still shows it, empty.
    if (percent < 0) {
        w.progressBar->hide();
        return;
    }
    // Set on each call so that the value counts as a percentage whatever range the bar had before.
    w.progressBar->setRange(0, 100);
    w.progressBar->setValue(percent);
    w.progressBar->show();
}

// Relies on the home page being the first tab of the ribbon.
void FrameContext::showHomeTab()
{
    if (w.ribbon)
        w.ribbon->setCurrentIndex(0);
}
