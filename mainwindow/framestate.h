#pragma once
// What the frame keeps, held apart from its header: its documents, tabs,
// view and busy flags; the parts it built and the calls its own files make
// into them; the chrome's widgets that the chrome fills and the frame's files
// and tests read; and the records behind the window context's edit mode,
// block layer page and last region. Feature state lives in the parts, never
// here.

#include <QRectF>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class DialogsPart;
class DocumentOcrPart;
class EditCommandsPart;
class ImportPart;
class LayoutModelPart;
class MarkupPart;
class NavigationPart;
class OpeningPart;
class OutlinePart;
class PageImagePart;
class PageOcrPart;
class PageOperationsPart;
class PageTextLayerPart;
class PageThumbnailPanel;
class PdfDocument;
class PdfView;
class QTabBar;
class SavingPart;
class SearchPart;
class SettingsPart;
class SignatureStatusPart;
class TableCommandPart;
class TextFormatPart;
class UpdatesPart;
class WindowChrome;
class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QTabWidget;
class QWidget;

// The open documents, the view that shows the active one and the flags of
// the busy contract (MainWindow::beginBusySection).
struct FrameDocuments {
    // One document tab.
    struct OpenDocumentState {
        std::shared_ptr<PdfDocument> document;
        QString path; // absolute; its file name is the tab's caption
        int page = 0;
        double zoom = 1.0;
        int viewMode = 1; // PdfView::ViewMode, continuous
        bool editMode = false;
    };

    bool operationBusy = false;
    bool ocrBusy = false;
    bool documentOcrRunning = false;
    QStringList pendingOpenPaths; // opened once nothing holds the window busy
    PdfView *view = nullptr;
    QTabBar *documentTabs = nullptr;
    std::shared_ptr<PdfDocument> placeholderDocument; // current while no tab is open
    PdfDocument *currentDocument = nullptr; // never null
    std::vector<OpenDocumentState> openDocuments; // in tab order
    int activeDocumentIndex = -1;
};

// The chrome and the parts, built once by the frame's construction file
// (parts.cpp) and owned by the window; tests reach a part through them.
class FrameParts
{
public:
    WindowChrome *windowChrome() const { return m_chrome; }
    EditCommandsPart *editCommands() const { return m_editCommands; }
    PageOcrPart *pageOcr() const { return m_pageOcr; }
    SearchPart *searchPart() const { return m_search; }
    MarkupPart *markupPart() const { return m_markup; }
    DocumentOcrPart *documentOcr() const { return m_documentOcr; }
    PageOperationsPart *pageOperations() const { return m_pageOperations; }
    PageTextLayerPart *pageTextLayer() const { return m_pageTextLayer; }
    OutlinePart *outline() const { return m_outline; }
    TextFormatPart *textFormat() const { return m_textFormat; }
    TableCommandPart *tableCommand() const { return m_tableCommand; }
    PageImagePart *pageImage() const { return m_pageImage; }
    DialogsPart *dialogs() const { return m_dialogs; }
    NavigationPart *navigation() const { return m_navigation; }
    SavingPart *saving() const { return m_saving; }
    OpeningPart *opening() const { return m_opening; }
    ImportPart *importPart() const { return m_import; }
    SignatureStatusPart *signatureStatus() const { return m_signatureStatus; }
    UpdatesPart *updates() const { return m_updates; }
    LayoutModelPart *layoutModel() const { return m_layoutModel; }

protected:
    WindowChrome *m_chrome = nullptr;
    EditCommandsPart *m_editCommands = nullptr;
    PageOcrPart *m_pageOcr = nullptr;
    SearchPart *m_search = nullptr;
    MarkupPart *m_markup = nullptr;
    DocumentOcrPart *m_documentOcr = nullptr;
    PageOperationsPart *m_pageOperations = nullptr;
    PageTextLayerPart *m_pageTextLayer = nullptr;
    OutlinePart *m_outline = nullptr;
    TextFormatPart *m_textFormat = nullptr;
    TableCommandPart *m_tableCommand = nullptr;
    PageImagePart *m_pageImage = nullptr;
    DialogsPart *m_dialogs = nullptr;
    NavigationPart *m_navigation = nullptr;
    SavingPart *m_saving = nullptr;
    OpeningPart *m_opening = nullptr;
    SettingsPart *m_settings = nullptr;
    ImportPart *m_import = nullptr;
    SignatureStatusPart *m_signatureStatus = nullptr;
    UpdatesPart *m_updates = nullptr;
    LayoutModelPart *m_layoutModel = nullptr;

    // What the frame's own files ask of a part, set where the parts are
    // built, so those files need none of the parts' headers.
    struct PartCalls {
        // The saving part's questions, asked by the tabs, the title, closing
        // and the end of the desktop session.
        std::function<bool()> currentHasUnsavedChanges;
        std::function<bool()> hasUnsavedDocuments;
        std::function<bool()> confirmSave;
        std::function<bool(PdfDocument &document, bool reasonAlone)> confirmSaveOtherDocument;
        std::function<bool()> confirmSaveAllDocuments;
        // The text-layer part's reads: asked for by a page change in reading
        // mode, outdated by a synchronous load and told what it showed.
        std::function<void(int page)> requestTextLayer;
        std::function<void()> supersedeTextLayerReads;
        std::function<void(int page)> rememberTextLayer;
        // The navigation part's page controls, after the page or the page
        // count changed.
        std::function<void()> updateNavigationControls;
        // The whole-document recognition: its dialog, and the document it
        // runs over now (null: none).
        std::function<void()> showDocumentOcr;
        std::function<const PdfDocument *()> documentUnderRecognition;
        // The Home page's font controls follow the active text editor.
        std::function<void(bool enabled)> setFontControlsEnabled;
        // The signature row hears the current file (empty: none) and
        // whether the document differs from it.
        std::function<void(const QString &path, bool modified)> showSignatureFile;
        // A dialog of a part's that does not keep the desktop session from
        // ending (the update installation), or null.
        std::function<const QWidget *()> sessionEndDialog;
    } m_partCalls;

    // The file-manager verbs' dialogs, which their parts open; set where
    // the parts are built, so the verb run needs none of their headers.
    struct ShellVerbDialogs {
        // Shows the page tools over `files`; calls `done` when it closes.
        std::function<void(const QStringList &files, std::function<void()> done)> pageTools;
        // The compressed-PDF export of the open document.
        std::function<void()> compressedPdf;
        // The signing dialog over `files`, naming the `others` it skips.
        std::function<void(const QStringList &files, const QStringList &others)> signature;
    } m_verbDialogs;
};

struct FrameChrome {
    QTabWidget *ribbon = nullptr;
    QWidget *floatingBar = nullptr;
    // The status line, kept off screen, and its progress bar.
    QLabel *statusLabel = nullptr;
    QProgressBar *progressBar = nullptr;
    // The page thumbnails; the navigation part's left panel shows them.
    PageThumbnailPanel *thumbnailPanel = nullptr;
    // Document buttons of the ribbon the page controls enable.
    QAbstractButton *saveButton = nullptr;
    QAbstractButton *ocrButton = nullptr;
    QAbstractButton *compressButton = nullptr;
    QAbstractButton *insertPageButton = nullptr;
    QAbstractButton *removePageButton = nullptr;
    // The checkable read/edit toggle, the lead button of the Home tab's tools.
    QAbstractButton *editModeButton = nullptr;
    QAbstractButton *undoButton = nullptr;
    QAbstractButton *redoButton = nullptr;
    // The Insert page's choice of where imported pages go.
    QComboBox *importPositionCombo = nullptr;
};

struct FrameRecords {
    bool editMode = false; // the active tab's
    int ocrPage = -1; // the page the view's block layer belongs to
    int selectionPage = -1; // page of the last region the view reported
    QRectF selectionRect; // that region in page points, origin top-left
};
