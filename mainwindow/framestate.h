#pragma once
// What the frame keeps besides its documents, tabs, view and busy flags,
// held apart from its header: the chrome's widgets that its own files fill
// and its tests read, and the records behind the window context's edit
// mode, block layer page and last region. Feature state lives in the parts,
// never here.

#include <QRectF>

class PageThumbnailPanel;
class QAbstractButton;
class QComboBox;
class QLabel;
class QProgressBar;
class QTabWidget;
class QWidget;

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
