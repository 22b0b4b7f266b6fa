// The window's construction file: the one place that knows every part. It
// builds them in a fixed order, each handed the frame's context, and
// routes the few frame calls that reach a part.

#include "mainwindow/mainwindow.h"
#include "mainwindow/windowchrome.h"

#include "mainwindow/parts/compresspdfpart.h"
#include "mainwindow/parts/dialogspart.h"
#include "mainwindow/parts/documentocrpart.h"
#include "mainwindow/parts/editcommandspart.h"
#include "mainwindow/parts/exportpart.h"
#include "mainwindow/parts/facsimilepart.h"
#include "mainwindow/parts/importpart.h"
#include "mainwindow/parts/layoutmodelpart.h"
#include "mainwindow/parts/markuppart.h"
#include "mainwindow/parts/navigationpart.h"
#include "mainwindow/parts/openingpart.h"
#include "mainwindow/parts/outlinepart.h"
#include "mainwindow/parts/pageimagepart.h"
#include "mainwindow/parts/pageocrpart.h"
#include "mainwindow/parts/pageoperationspart.h"
#include "mainwindow/parts/pagetoolspart.h"
#include "mainwindow/parts/pagetextlayerpart.h"
#include "mainwindow/parts/printpart.h"
#include "mainwindow/parts/savingpart.h"
#include "mainwindow/parts/scanpart.h"
#include "mainwindow/parts/searchpart.h"
#include "mainwindow/parts/settingspart.h"
#include "mainwindow/parts/signaturestatuspart.h"
#include "mainwindow/parts/signingpart.h"
#include "mainwindow/parts/tablecommandpart.h"
#include "mainwindow/parts/textformatpart.h"
#include "mainwindow/parts/updatespart.h"

#include "import/pagetoolsdialog.h"
#include "pdf/pdfdocument.h"

#include <QFrame>
#include <QVBoxLayout>

// Everything is wired through lambdas that capture `this` and read the part pointer when they run,
// not when they are stored. A hook may therefore name a part built further down, as long as nobody
// calls it before that part is assigned. Values captured directly, such as `compress`, `signing`
// and `pageTools`, must exist before the lambda that copies them.
void MainWindow::createParts()
{
    // The frame's calls reach the parts when they are made, so they may be
    // set before the parts exist.
    PartCalls &calls = m_partCalls;
    calls.currentHasUnsavedChanges = [this] { return m_saving->currentHasUnsavedChanges(); };
    calls.hasUnsavedDocuments = [this] { return m_saving->hasUnsavedDocuments(); };
    calls.confirmSave = [this] { return m_saving->confirmSave(); };
    calls.confirmSaveOtherDocument = [this](PdfDocument &document, bool reasonAlone) {
        return m_saving->confirmSaveOtherDocument(document, reasonAlone);
    };
    calls.confirmSaveAllDocuments = [this] { return m_saving->confirmSaveAllDocuments(); };
    calls.requestTextLayer = [this](int page) { m_pageTextLayer->request(page); };
    calls.supersedeTextLayerReads = [this] { m_pageTextLayer->supersede(); };
    calls.rememberTextLayer = [this](int page) { m_pageTextLayer->remember(page); };
    calls.updateNavigationControls = [this] { m_navigation->updatePageControls(); };
    calls.showDocumentOcr = [this] { m_documentOcr->showOcrProgressDialog(); };
    // An empty shared pointer gives null here, so null means the part holds no document. The raw
    // pointer does not keep the document alive.
    calls.documentUnderRecognition = [this] { return m_documentOcr->document().get(); };
    calls.setFontControlsEnabled = [this](bool on) { m_textFormat->setControlsEnabled(on); };
    calls.showSignatureFile = [this](const QString &path, bool modified) {
        m_signatureStatus->handOver(path, modified);
    };
    calls.sessionEndDialog = [this] { return m_updates->installDialog(); };

    // Passing `this` as parent makes the window delete the parts with itself, so the member
    // pointers are plain references and nothing here needs a matching delete.
    m_pageOcr = new PageOcrPart(context(), this);
    m_search = new SearchPart(context(), this);
    m_markup = new MarkupPart(context(), this);
    m_documentOcr = new DocumentOcrPart(context(), this);
    m_pageOperations = new PageOperationsPart(context(), this);
    // Unlike the members read inside lambdas, thumbnailPanel is evaluated at this point, so the
    // panel has to be built before createParts runs. The same holds for each later
    // attachThumbnails call.
    m_pageOperations->attachThumbnails(thumbnailPanel);
    m_pageTextLayer = new PageTextLayerPart(context(), this);
    m_outline = new OutlinePart(context(), this);
    m_textFormat = new TextFormatPart(context(), this);
    m_tableCommand = new TableCommandPart(context(), this);
    m_pageImage = new PageImagePart(context(), this);
    m_pageImage->attachThumbnails(thumbnailPanel);
    m_dialogs = new DialogsPart(context(), this);
    m_navigation = new NavigationPart(context(), this);
    m_navigation->attachThumbnails(thumbnailPanel);
    m_saving = new SavingPart(context(), this);
    m_opening = new OpeningPart(context(), this);
    // m_chrome is assigned only at the end of this method, so the insertion index may not be asked
    // for while the parts are still being built.
    m_import = new ImportPart(context(), [this] { return m_chrome->importInsertionIndex(); }, this);
    m_import->attachThumbnails(thumbnailPanel);
    // Opening hands files over for import as pages through this function, so OpeningPart needs no
    // knowledge of ImportPart.
    m_opening->pageImporter = [this](const QStringList &paths, int beforeIndex) {
        m_import->importFilesAsPages(paths, beforeIndex);
    };
    m_settings = new SettingsPart(context(), this);
    m_signatureStatus = new SignatureStatusPart(context(), this);
    m_updates = new UpdatesPart(
        context(), [this] { return m_saving->prepareForUpdate(); }, this);
    m_layoutModel = new LayoutModelPart(context(), this);
    // Kept only as a local because the lambdas below copy the pointer; the window owns the part.
    // The opener passed in shows a written copy as a new tab.
    auto *compress
        = new CompressPdfPart(context(), [this](const QString &path) { return openFile(path); }, this);
    ExportPart::Hooks exportHooks;
    // With `shell` false a written copy is opened in a tab right away, and the export learns from
    // the returned bool whether a file was written at all.
    exportHooks.compressedExport = [compress](const QString &path) {
        return compress->showCompressedPdfExportDialog(path, false);
    };
    // No pointer is kept to these three, as nothing else here calls them; the parent argument
    // alone holds them for the window's lifetime.
    new ExportPart(context(), std::move(exportHooks), this);
    new PrintPart(context(), this);
    new FacsimilePart(context(), this);
    auto *signing
        = new SigningPart(context(), [this](const QString &path) { return openFile(path); }, this);
    auto *pageTools = new PageToolsPart(context(), this);
    pageTools->setFileInserter([this](const QStringList &paths, int index) {
        m_import->importFilesAsPages(paths, index);
    });
    m_verbDialogs.pageTools = [pageTools](const QStringList &files, std::function<void()> done) {
        QDialog *dialog = pageTools->showPageToolsDialog(files, true);
        // finished is emitted for accepting and rejecting alike, so `done` runs either way. It is
        // called unchecked and must hold a callable, since an empty std::function throws.
        QObject::connect(dialog, &QDialog::finished, pageTools, [done] { done(); });
    };
    m_verbDialogs.compressedPdf = [compress] {
        // The empty path means no file name was chosen beforehand, and `shell` true leaves the
        // frame alone unless the user asks to open the result.
        compress->showCompressedPdfExportDialog(QString(), true);
    };
    m_verbDialogs.signature = [signing](const QStringList &files, const QStringList &others) {
        // `files` must hold at least one path, because first() has no valid answer on an empty
        // list.
        signing->showSignatureDialog(true, files, others, files.first());
    };
    // A scan with nothing open becomes a new tab without a path, as
    // imported pages do.
    auto *scan = new ScanPart(
        context(),
        [this](const QString &pdfPath) {
            auto document = std::make_shared<PdfDocument>();
            // Importing at index 0 fills the empty document from its start. If either step fails,
            // the shared pointer drops the half-built document and no tab appears.
            if (!document->createEmpty() || !document->importPdfPages(pdfPath, 0, nullptr))
                return false;
            // The result is a tab index, so a negative value is reported to the scan as failure.
            return addUntitledDocument(document) >= 0;
        },
        this);
    scan->attachThumbnails(thumbnailPanel);

    EditCommandsPart::Hooks editHooks;
    editHooks.newTextFamily = [this] { return m_textFormat->newTextFamily(); };
    editHooks.newTextSize = [this] { return m_textFormat->newTextSize(); };
    editHooks.offerPageRecognition = [this] { m_pageOcr->ensureOcrReady(); };
    m_editCommands = new EditCommandsPart(context(), std::move(editHooks), this);

    // Being built last, WindowChrome finds the parts its hooks use already assigned, so a hook may
    // run even inside its constructor.
    WindowChrome::Hooks hooks;
    hooks.textFormatGroups = [this] {
        return QList<QWidget *> { m_textFormat->buildFontGroup(),
            m_textFormat->buildParagraphGroup() };
    };
    hooks.setFormatBoxWidths = [this](int familyWidth, int sizeWidth) {
        m_textFormat->setBoxWidths(familyWidth, sizeWidth);
    };
    hooks.superscriptOrZoomIn = [this] { m_textFormat->superscriptOrZoomIn(); };
    hooks.zoomControls = [this](QWidget *bar) { return m_navigation->buildZoomControls(bar); };
    hooks.pageControls = [this](QWidget *bar) { return m_navigation->buildPageControls(bar); };
    hooks.leftPanelShown = [this] {
        // A panel not built yet counts as shown. Once it exists, isVisible() also gives false
        // while a parent is hidden, so a hidden window reports its panel as not shown.
        const QWidget *panel = m_navigation->leftPanel();
        return !panel || panel->isVisible();
    };
    hooks.showDocumentOcr = [this] { m_documentOcr->showOcrProgressDialog(); };
    m_chrome = new WindowChrome(context(), chrome(), std::move(hooks), this);
}

// Needs createParts to have run, as do the three methods below: each goes straight through a part
// pointer without checking it.
void MainWindow::placePartBars(QVBoxLayout *column)
{
    column->addWidget(m_pageOcr->bar(), 0);
}

QWidget *MainWindow::buildSignatureRow(QWidget *workspace)
{
    return m_signatureStatus->buildRow(workspace);
}

QWidget *MainWindow::buildLeftPanel()
{
    // The outline's page is created by one part and placed by another, so both must exist before
    // the panel is built.
    return m_navigation->buildLeftPanel(m_outline->page());
}

void MainWindow::applyStoredSettings()
{
    m_settings->applyStoredSettings();
}
