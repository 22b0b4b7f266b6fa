// The open documents as tabs: opening a path (the one entry every path of
// the program takes), switching, closing, the tab bar and the title.

#include "mainwindow/mainwindow.h"
#include "mainwindow/windowchrome.h"
#include "mainwindow/windowcontext.h"

#include "app/damagedfile.h"
#include "app/earlyopen.h"
#include "app/prompts.h"
#include "app/startup.h"
#include "app/translation.h"
#include "mainwindow/busyoverlay.h"
#include "pdf/pdfdocument.h"
#include "view/firstpaint.h"
#include "view/pdfview.h"
#include "view/rendercache.h"
#include "view/searchhits.h"
#include "view/thumbnails.h"

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QLabel>
#include <QSignalBlocker>
#include <QStyle>
#include <QTabBar>
#include <QThreadPool>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>

namespace {

// Compares paths the way the tabs do: the file itself when it exists, so
// another spelling of the same file finds its tab.
QString documentKey(const QString &path)
{
    // canonicalFilePath() resolves links and relative parts but is empty for a file that does not
    // exist. The absolute path then stands in, so a tab whose file has been deleted can still be
    // found.
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

// Stacks the tab bar, the signature row, the view and the floating bar from top to bottom. The
// view must exist already: it is only moved into the workspace here.
QWidget *MainWindow::buildWorkspace()
{
    auto *workspace = new QWidget(this);
    workspace->setObjectName(QStringLiteral("Workspace"));
    auto *layout = new QVBoxLayout(workspace);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    documentTabs = new QTabBar(workspace);
    documentTabs->setObjectName(QStringLiteral("DocumentTabs"));
    documentTabs->setDocumentMode(true);
    documentTabs->setTabsClosable(true);
    documentTabs->setExpanding(false);
    documentTabs->setUsesScrollButtons(true);
    documentTabs->setFixedHeight(36);
    // The bar stays hidden until refreshDocumentTabs() finds at least one open document.
    documentTabs->hide();
    layout->addWidget(documentTabs, 0);
    layout->addWidget(buildSignatureRow(workspace), 0);
    // The bar reports -1 when it has no current tab, and the active index when nothing really
    // changes; neither may start a switch.
    connect(documentTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != activeDocumentIndex)
            activateDocument(index);
    });
    connect(documentTabs, &QTabBar::tabCloseRequested, this,
        [this](int index) { closeDocumentAt(index); });

    view->setParent(workspace);
    view->setObjectName(QStringLiteral("DocumentScroll"));
    view->viewport()->setObjectName(QStringLiteral("DocumentCanvas"));
    layout->addWidget(view, 1);
    busyOverlay = new BusyOverlay(view);
    floatingBar = m_chrome->buildFloatingBar();
    layout->addWidget(floatingBar, 0, Qt::AlignHCenter);
    return workspace;
}

// Returns true when the document was opened, already has a tab or was queued, and false when the
// path is empty, pending edits could not be applied, or the opening failed or was cancelled.
bool MainWindow::openFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    // A request made while the window is busy is only queued, once per path, so true here does not
    // mean that the document is on screen.
    if (isBusy()) {
        if (!pendingOpenPaths.contains(path))
            pendingOpenPaths << path;
        return true;
    }
    // The document keeps the absolute path, so a later save never resolves
    // against whatever the working folder is by then.
    const QString absolute = QFileInfo(path).absoluteFilePath();
    // Looked up before anything is read, so opening the same file again switches to its tab
    // instead of loading a second copy.
    const int existing = openDocumentIndexForPath(absolute);
    if (existing >= 0) {
        activateDocument(existing);
        return true;
    }
    // Asked before the busy section begins, so a refusal leaves nothing to undo and the current
    // tab stays as it was.
    if (activeDocumentIndex >= 0 && view->ocrBlocksDirty && !applyPendingOcrEdits())
        return false;

    // Each return below must be preceded by endBusySection(). An event loop runs in between, so
    // other requests can arrive while this one is under way.
    beginBusySection(operationBusy);
    // The start's own first document may be open already (app/earlyopen.h).
    std::shared_ptr<PdfDocument> document = EarlyOpen::claim(absolute);
    QFuture<QImage> earlyFirstPage = EarlyOpen::takeFirstPage(*document);
    // An early open that has ended needs no wait: the window's first paint
    // then shows the document instead of the busy cover.
    bool earlyOpened = false;
    // earlyOpened counts only when takeEndedOpen() returns true. Otherwise the document still has
    // to be opened, or waited for, in the background.
    OpenOutcome outcome = EarlyOpen::takeEndedOpen(*document, &earlyOpened)
        ? (earlyOpened ? OpenOutcome::Opened : OpenOutcome::Failed)
        : openInBackground(document, absolute);
    // A cancelled opening never leads to the password question. The outcome of openProtected()
    // replaces the first one and is handled by the same checks below.
    if (outcome == OpenOutcome::Failed && document->passwordRequired())
        outcome = openProtected(document, absolute);
    if (outcome != OpenOutcome::Opened) {
        // A failure is explained in a message, with the document's own reason if it gives one. A
        // cancelled opening was the user's choice, so only the status line is reset.
        if (outcome == OpenOutcome::Failed) {
            const QString reason = document->lastError().trimmed();
            const QString text = reason.isEmpty()
                ? uiTranslate(QStringLiteral("Не удалось открыть файл:\n%1")).arg(absolute)
                : uiTranslate(QStringLiteral("Не удалось открыть файл:\n%1\n\n%2"))
                      .arg(absolute, reason);
            prompts().info(this, QStringLiteral("Ошибка"), text);
        } else {
            statusLabel->setText(uiTranslate(QStringLiteral("Готово")));
        }
        endBusySection(operationBusy);
        return false;
    }

    // The record must be in the list before activation, because activateDocument() finds the
    // document by its index there.
    openDocuments.push_back({ document, absolute, 0, 1.0, 1, false });
    activateDocument(int(openDocuments.size()) - 1);
    // activateDocument() can return without switching, so the first page's picture is handed over
    // only if the view really shows this document.
    if (view->shownDocument() == document.get())
        view->adoptOpeningRender(0, earlyFirstPage);
    // Painting now asks for the first pages' pictures; the page is on screen
    // before its text layer is read, which renders it once more.
    const quint64 paintedBefore = view->renderStats().picturesPainted;
    // The picture counter was read before this repaint, so a picture painted during it already
    // counts for the wait below.
    if (view->isVisible())
        view->viewport()->repaint();
    // A document without pages would never paint a picture, so there is nothing to wait for.
    if (document->pageCount() > 0)
        waitForPagePicturePainted(*view, paintedBefore, 1500);
    const QString name = QFileInfo(absolute).fileName();
    // The result only picks the wording; a page without a text layer still counts as opened.
    statusLabel->setText(loadNativeTextLayerForPage(view->currentPage, false)
            ? uiTranslate(QStringLiteral("Открыт: %1 · текстовый слой готов")).arg(name)
            : uiTranslate(QStringLiteral("Открыт: %1")).arg(name));
    emit m_events->fileOpened(absolute);
    endBusySection(operationBusy);
    // Comes after the busy section has ended, so a warning does not keep the window busy while it
    // is read.
    warnIfDamaged(this, prompts(), *document);
    return true;
}

// Adds a document that has no file yet. Its empty path makes the tab read "Безымянный". Returns
// the index of the new record, or -1 for a null document.
int MainWindow::addUntitledDocument(const std::shared_ptr<PdfDocument> &document)
{
    if (!document)
        return -1;
    openDocuments.push_back({ document, QString(), 0, 1.0, 1, false });
    const int index = int(openDocuments.size()) - 1;
    activateDocument(index);
    return index;
}

// Blocks the caller but not the window: the nested loop ends when the task finishes or the user
// cancels, and the watcher's state then tells which. Without a password the replaceable
// documentOpener does the work; with one, the document is opened directly.
MainWindow::OpenOutcome MainWindow::openInBackground(
    const std::shared_ptr<PdfDocument> &document, const QString &path, const QString &password)
{
    // Reading and parsing a large or hostile file can take many seconds:
    // they run on the pool while this loop keeps the window painting and
    // answering, and the user may give up waiting.
    QEventLoop loop;
    QFutureWatcher<bool> watcher;
    // Connected before the future is set, so even a task that ends at once is noticed: its signal
    // waits for the loop to run.
    connect(&watcher, &QFutureWatcherBase::finished, &loop, &QEventLoop::quit);
    const QMetaObject::Connection cancel
        = connect(busyOverlay, &BusyOverlay::cancelled, &loop, &QEventLoop::quit);
    busyOverlay->start(uiTranslate(QStringLiteral("Открытие: %1")).arg(QFileInfo(path).fileName()));

    // Copied here so that the pool thread does not read a member of the window.
    const auto opener = documentOpener;
    // Everything is captured by value, the shared pointer included, because after a cancel this
    // function returns while the task may still be running.
    watcher.setFuture(
        QtConcurrent::run(QThreadPool::globalInstance(), [document, path, opener, password] {
            return password.isEmpty() ? opener(*document, path) : document->open(path, password);
        }));
    loop.exec();

    busyOverlay->stop();
    disconnect(cancel);
    if (!watcher.isFinished())
        return OpenOutcome::Cancelled; // the task finishes with its own share and drops it
    return watcher.result() ? OpenOutcome::Opened : OpenOutcome::Failed;
}

int MainWindow::openDocumentIndexForPath(const QString &path) const
{
    // Both sides go through documentKey(), so a relative path or a link finds the tab of the file
    // it leads to.
    const QString target = documentKey(path);
    for (size_t i = 0; i < openDocuments.size(); ++i) {
        if (documentKey(openDocuments[i].path) == target)
            return int(i);
    }
    return -1;
}

// Leaves the old tab first, by applying its edits and storing its view state, then moves the index
// and currentDocument together and restores what the new tab had stored.
void MainWindow::activateDocument(int index)
{
    if (index < 0 || index >= int(openDocuments.size()))
        return;
    if (index == activeDocumentIndex
        && openDocuments[size_t(index)].document.get() == currentDocument)
        return;
    // When the edits cannot be applied the old tab stays active. A click has already moved the
    // bar's highlight, so the bar is rebuilt to put it back.
    if (activeDocumentIndex >= 0 && !applyPendingOcrEdits()) {
        refreshDocumentTabs();
        return;
    }
    // Must run before activeDocumentIndex changes, or the old tab's page and zoom would be written
    // into the new tab's record.
    saveActiveDocumentUiState();

    activeDocumentIndex = index;
    // A copy, so it stays valid and keeps its share of the document even if the list changes
    // during the calls below.
    const OpenDocumentState record = openDocuments[size_t(index)];
    currentDocument = record.document.get();

    view->setDocument(currentDocument);
    thumbnailPanel->setDocument(currentDocument);
    view->setViewMode(PdfView::ViewMode(record.viewMode));
    if (record.zoom > 0)
        view->setZoom(record.zoom);
    // The stored page may lie beyond the end: page 7 of a document with 5 pages becomes 4, counted
    // from 0. The page count is tested first because clamp needs an upper bound that is not below
    // 0.
    if (currentDocument->isOpen() && currentDocument->pageCount() > 0)
        view->setCurrentPage(std::clamp(record.page, 0, currentDocument->pageCount() - 1));

    editMode = record.editMode;
    view->setEditMode(editMode);
    view->setEditTool(PdfView::EditTool::Select);

    // What belonged to the tab being left is not carried over.
    context().setBlockLayerPage(-1);
    emit m_events->currentDocumentChanged();
    selectionPage = -1;
    selectionRect = QRectF(0, 0, 0, 0);
    // Edit mode needs the text blocks of the page now shown. Without it the blocks are cleared, so
    // none remain from the previous document.
    if (editMode)
        loadNativeTextLayerForPage(view->currentPage, false);
    else
        view->clearOcrBlocks();

    refreshDocumentTabs();
    updateEditModeUi();
    updateTitle();
    updatePageControls();
}

void MainWindow::saveActiveDocumentUiState()
{
    if (activeDocumentIndex < 0 || activeDocumentIndex >= int(openDocuments.size()) || !view)
        return;
    OpenDocumentState &record = openDocuments[size_t(activeDocumentIndex)];
    // Writes nothing when the index and currentDocument disagree, since the view's values would
    // then belong to another document.
    if (record.document.get() != currentDocument)
        return;
    record.page = view->currentPage;
    record.zoom = view->zoom;
    record.viewMode = int(view->viewMode);
    record.editMode = editMode;
}

// Rebuilds the whole bar, so a tab's number equals its index in openDocuments; the handlers for
// switching and closing rely on that.
void MainWindow::refreshDocumentTabs()
{
    if (!documentTabs)
        return;
    // Removing and adding tabs changes the current one. Without the blocker each change would call
    // activateDocument() in the middle of the rebuild.
    const QSignalBlocker blocker(documentTabs);
    while (documentTabs->count() > 0)
        documentTabs->removeTab(0);
    for (const OpenDocumentState &record : openDocuments) {
        QString caption = record.path.isEmpty() ? uiTranslate(QStringLiteral("Безымянный"))
                                                : QFileInfo(record.path).fileName();
        const bool shown = record.document.get() == currentDocument;
        // Every document is asked whether it is modified. For the shown one, unsaved changes known
        // to the window's parts also earn the star.
        if (record.document
            && (record.document->isModified() || (shown && m_partCalls.currentHasUnsavedChanges())))
            caption += QStringLiteral(" *");
        const int tab = documentTabs->addTab(caption);
        documentTabs->setTabToolTip(tab, record.path);
        // The toolkit's close button has only a tool tip, which screen
        // readers do not read as its name.
        const auto side = QTabBar::ButtonPosition(documentTabs->style()->styleHint(
            QStyle::SH_TabBar_CloseButtonPosition, nullptr, documentTabs));
        if (QWidget *close = documentTabs->tabButton(tab, side))
            close->setAccessibleName(uiTranslate(QStringLiteral("Закрыть")));
    }
    documentTabs->setVisible(!openDocuments.empty());
    if (activeDocumentIndex >= 0 && activeDocumentIndex < documentTabs->count())
        documentTabs->setCurrentIndex(activeDocumentIndex);
}

void MainWindow::updateTitle()
{
    const QString appName = Startup::applicationDisplayName();
    if (!currentDocument->isOpen()) {
        setWindowTitle(appName);
    } else {
        QString title = QFileInfo(currentDocument->filePath()).fileName();
        if (m_partCalls.currentHasUnsavedChanges())
            title += QStringLiteral(" *");
        setWindowTitle(title + QStringLiteral(" — ") + appName);
    }
    // The signature button speaks of the file on disk; it is told whether
    // the document still matches it.
    m_partCalls.showSignatureFile(
        currentDocument->isOpen() ? currentDocument->filePath() : QString(),
        m_partCalls.currentHasUnsavedChanges());
    // The active tab shows the same star as the title, so both are brought up to date together.
    refreshDocumentTabs();
}

// Returns true only if the tab was closed. Everything that can refuse comes before the first
// change, so a refusal leaves the tabs as they were.
bool MainWindow::closeDocumentAt(int index)
{
    if (index < 0 || index >= int(openDocuments.size()))
        return false;
    const OpenDocumentState &record = openDocuments[size_t(index)];
    // Only the document being recognised is held back; other tabs can be closed while OCR runs.
    if (documentOcrRunning && record.document
        && m_partCalls.documentUnderRecognition() == record.document.get()) {
        statusLabel->setText(
            uiTranslate(QStringLiteral("Остановите OCR перед закрытием этого документа.")));
        return false;
    }

    const bool wasActive = index == activeDocumentIndex;
    if (wasActive) {
        if (!m_partCalls.confirmSave())
            return false;
        // The view and currentDocument hold plain pointers, so they let go before the record,
        // perhaps the last owner, is erased. The index of -1 keeps the next activation from
        // storing view state into a wrong record.
        view->setDocument(nullptr);
        activeDocumentIndex = -1;
        currentDocument = placeholderDocument.get();
    } else if (record.document && record.document->isModified()
        && !m_partCalls.confirmSaveOtherDocument(*record.document, false)) {
        return false;
    }

    // The reference record points into this list and must not be used from here on.
    openDocuments.erase(openDocuments.begin() + index);

    // With no document left to activate, this branch resets the window itself and sends the same
    // signal and updates as activateDocument().
    if (openDocuments.empty()) {
        activeDocumentIndex = -1;
        currentDocument = placeholderDocument.get();
        view->setDocument(nullptr);
        thumbnailPanel->setDocument(nullptr);
        editMode = false;
        view->setEditMode(false);
        context().setBlockLayerPage(-1);
        emit m_events->currentDocumentChanged();
        refreshDocumentTabs();
        updateEditModeUi();
        updateTitle();
        updatePageControls();
    } else if (wasActive) {
        activeDocumentIndex = -1;
        // The right-hand neighbour moves into the freed place and becomes active. Closing the last
        // of three tabs, index 2, gives min(2, 1), the new last one.
        activateDocument(std::min(index, int(openDocuments.size()) - 1));
    } else {
        // Records after the closed one move down by one: with tab 3 active, closing tab 1 makes it
        // tab 2. The document shown does not change.
        if (index < activeDocumentIndex)
            --activeDocumentIndex;
        refreshDocumentTabs();
        updateTitle();
    }
    return true;
}

// Lets the views and currentDocument go before the list drops its shares. It neither asks about
// unsaved changes nor updates the tabs or title, so that is up to the caller.
void MainWindow::releaseAllDocuments()
{
    view->setDocument(nullptr);
    thumbnailPanel->setDocument(nullptr);
    activeDocumentIndex = -1;
    currentDocument = placeholderDocument.get();
    openDocuments.clear();
}

// Closes the active tab only, with the usual question about saving; without an active tab it does
// nothing.
void MainWindow::onClose()
{
    if (activeDocumentIndex >= 0)
        closeDocumentAt(activeDocumentIndex);
}
