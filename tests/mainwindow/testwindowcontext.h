/*
 * Stands in for the main window: calls that would reach the rest of it become counters, lists or
 * plain fields, while documents and blocks go through a real view. A test sets commitAnswer or
 * scripts the prompts, runs the part under test and then reads the public fields. The view holds
 * only a raw pointer to the document that current owns, so the two have to change together. The
 * tab calls present that document as a single tab at index 0.
 */
#pragma once
// A frame for testing one part of the window alone: a real view over a real
// document, scripted prompts, the command table and the frame's signals,
// with no MainWindow. Status texts, progress and the busy flags are kept
// for the test to read.

#include "mainwindow/commandtable.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "tests/support/scriptedprompts.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"

#include <QWidget>

#include <map>
#include <memory>

class TestWindowContext : public WindowContext
{
public:
    // The frame is the parent of the other three objects and deletes them, which is why they are
    // raw pointers.
    TestWindowContext()
        : frame(new QWidget)
        , view(new PdfView(frame.get()))
        , table(new CommandTable(frame.get()))
        , signalsObject(new WindowEvents(frame.get()))
    {
        view->setPrompts(&scripted);
        view->resize(800, 1000);
    }
    // Members die in reverse order, so the document goes before the frame and its view; detaching
    // it first keeps the view from holding a dead pointer.
    ~TestWindowContext() override { view->setDocument(nullptr); }

    // Opens `path` as the current document; false when it cannot be read.
    bool open(const QString &path)
    {
        // Opened into a new object, so a failure leaves the current document and the view as they
        // were.
        auto opened = std::make_shared<PdfDocument>();
        if (!opened->open(path))
            return false;
        // Assigning current may free the old document, so the view has to let go of it first. The
        // signal comes last, when both agree.
        view->setDocument(nullptr);
        current = opened;
        view->setDocument(current.get());
        emit signalsObject->currentDocumentChanged();
        return true;
    }

    QWidget *frameWidget() override { return frame.get(); }
    PdfDocument &document() const override { return *current; }
    bool hasDocument() const override { return current->isOpen(); }
    std::shared_ptr<PdfDocument> openDocument(const PdfDocument *document) const override
    {
        return document == current.get() && current->isOpen() ? current : nullptr;
    }
    PdfView &pdfView() const override { return *view; }
    bool openFile(const QString &path) override
    {
        // Recorded before opening, so failed attempts are listed too.
        openedPaths << path;
        return open(path);
    }
    // The current document is the one tab while it is open.
    int addUntitledDocument(const std::shared_ptr<PdfDocument> &document) override
    {
        current = document;
        view->setDocument(current.get());
        return 0;
    }
    int tabCount() const override { return current->isOpen() ? 1 : 0; }
    int currentTab() const override { return current->isOpen() ? 0 : -1; }
    std::shared_ptr<PdfDocument> tabDocument(int index) const override
    {
        return index == 0 && current->isOpen() ? current : nullptr;
    }
    QString tabPath(int index) const override
    {
        return index == 0 && current->isOpen() ? current->filePath() : QString();
    }
    void setTabPath(int, const QString &) override { }
    Prompts &prompts() const override { return const_cast<ScriptedPrompts &>(scripted); }
    CommandTable &commands() override { return *table; }
    WindowEvents &events() override { return *signalsObject; }

    bool isBusy() const override
    {
        // endBusy leaves its entry in the map as false, so the values must be checked, not whether
        // the map is empty.
        for (const auto &flag : busy)
            if (flag.second)
                return true;
        return false;
    }
    bool isBusy(Busy kind) const override
    {
        const auto it = busy.find(kind);
        return it != busy.end() && it->second;
    }
    // A flag, not a count: two begins are undone by one end.
    void beginBusy(Busy kind) override { busy[kind] = true; }
    void endBusy(Busy kind) override { busy[kind] = false; }

    bool commitBlockEdits() override
    {
        ++commits;
        return commitAnswer;
    }
    bool writeBlockEdits(PdfDocument &, QString *error) const override
    {
        // error is written without a null check, so callers must pass a string when commitAnswer
        // is false.
        if (!commitAnswer)
            *error = QStringLiteral("no");
        return commitAnswer;
    }
    bool commitBlockEditsBeforeDocumentChange() override
    {
        ++commitsBeforeChange;
        return commitAnswer;
    }
    void dropBlocksFromPage(int firstChanged) override
    {
        // With firstChanged 3, blocks on page 3 or 5 are dropped and those on page 2 stay.
        if (view->ocrBlocksPage >= firstChanged)
            view->clearOcrBlocks();
        if (layerPage >= firstChanged)
            layerPage = -1;
    }
    bool loadNativeTextLayerForPage(int page, bool) override
    {
        const std::vector<TextBlock> blocks = nativeTextBlocksForPage(*current, page);
        // A page without native text leaves the shown blocks and layerPage untouched.
        if (blocks.empty())
            return false;
        view->setOcrBlocks(blocks, page, false);
        layerPage = page;
        return true;
    }
    void pageContentReplaced(int page) override { replacedPages << page; }
    void refreshAfterDocumentReplaced() override
    {
        ++documentsReplaced;
        emit signalsObject->documentContentReplaced();
    }
    void pageListChanged() override { ++pageListChanges; }
    void documentModified() override { ++modifiedCalls; }

    bool isEditMode() const override { return editMode; }
    void setEditMode(bool on) override
    {
        editMode = on;
        view->setEditMode(on);
    }
    int blockLayerPage() const override { return layerPage; }
    void setBlockLayerPage(int page) override
    {
        layerPage = page;
        // Emitted on every call, even when the page stays the same.
        emit signalsObject->blockLayerReset();
    }
    Region lastRegion() const override { return region; }
    void setLastRegion(const Region &value) override { region = value; }

    void showStatus(const QString &text) override { status = text; }
    void showProgress(int percent) override
    {
        progress = percent;
        progressSeen << percent;
    }
    void showHomeTab() override { ++homeTabShown; }

    // Must stay declared before the pointers below, whose objects are built with it as parent.
    std::unique_ptr<QWidget> frame;
    PdfView *view;
    CommandTable *table;
    WindowEvents *signalsObject;
    ScriptedPrompts scripted;
    // Starts as an unopened document, not null, so document() and isOpen() work before any file is
    // opened.
    std::shared_ptr<PdfDocument> current = std::make_shared<PdfDocument>();
    std::map<Busy, bool> busy;
    bool commitAnswer = true;
    int commits = 0;
    int commitsBeforeChange = 0;
    int documentsReplaced = 0;
    QList<int> replacedPages;
    QStringList openedPaths;
    int modifiedCalls = 0;
    int pageListChanges = 0;
    bool editMode = false;
    // -1 means that no page has a block layer.
    int layerPage = -1;
    Region region;
    QString status;
    int progress = -1;
    QList<int> progressSeen; // every value shown, in order
    int homeTabShown = 0;
};
