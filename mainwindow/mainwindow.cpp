// The window's frame: construction in its fixed order, destruction, closing
// the window and the end of the desktop session.

#include "mainwindow/mainwindow.h"

#include "app/deferredicon.h"
#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/toolkittranslation.h"
#include "app/translation.h"
#include "app/widgetlocalizer.h"
#include "mainwindow/busyoverlay.h"
#include "mainwindow/commandtable.h"
#include "mainwindow/ribbonkit.h"
#include "mainwindow/settings.h"
#include "mainwindow/windowchrome.h"
#include "mainwindow/windowcontext.h"
#include "pdf/pdfdocument.h"
#include "view/editing/nativetextlayer.h"
#include "view/pdfview.h"
#include "view/thumbnails.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , documentOpener([](PdfDocument &document, const QString &path) { return document.open(path); })
    , m_prompts(std::make_unique<Prompts>())
    , m_events(new WindowEvents(this))
    , m_context(makeContext())
{
    placeholderDocument = std::make_shared<PdfDocument>();
    currentDocument = placeholderDocument.get();
    shellDialogMode = qApp->property("qorlShellDialogMode").toBool();

    // Every widget shown anywhere in the program is translated in place on
    // the next turn of the event loop.
    qApp->installEventFilter(new ShowEventLocalizer(this));
    followUiLanguageInToolkitTexts();
    connect(qApp, &QGuiApplication::commitDataRequest, this,
        [this](QSessionManager &manager) { onCommitDataRequest(manager); });
    // The application's icon, where the start set one, serves the window
    // too: the pictures the window manager gets are then drawn only once.
    if (QApplication::windowIcon().isNull() && QFile::exists(I(QStringLiteral("qorl-app"))))
        setWindowIcon(deferredSvgIcon(I(QStringLiteral("qorl-app"))));

    thumbnailPanel = new PageThumbnailPanel(this);
    thumbnailPanel->setObjectName(QStringLiteral("ThumbScroll"));
    view = new PdfView(this);
    view->setPrompts(m_prompts.get());
    // The commands exist before the chrome that triggers them: the frame's,
    // then each part's, then those of the subsystems this build lacks.
    m_commandTable = new CommandTable(this);
    provideCommands();
    createParts();
    declareUnavailableCommands();

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    column->addWidget(m_chrome->buildRibbon(), 0);
    placePartBars(column);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildLeftPanel(), 0);
    row->addWidget(buildWorkspace(), 1);
    column->addLayout(row, 1);

    // The status line is kept off screen: commands still write their
    // outcome and progress into it, where tools and tests read them.
    auto *statusBar = new QWidget(central);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(8, 0, 8, 0);
    statusLayout->setSpacing(8);
    statusLabel = new QLabel(uiTranslate(QStringLiteral("Готово")), statusBar);
    statusLayout->addWidget(statusLabel, 1);
    progressBar = new QProgressBar(statusBar);
    progressBar->setFixedWidth(150);
    progressBar->setRange(0, 100);
    progressBar->hide();
    statusLayout->addWidget(progressBar, 0);
    statusBar->hide();

    setCentralWidget(central);
    connectView();
    connectThumbnails();
    m_chrome->setupShortcuts();
    resize(1500, 920);
    updateTitle();
    updatePageControls();
    updateEditModeUi();

    qApp->setProperty("uiLanguage",
        QSettings().value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString());
    // A dialog-only run never shows this window unless a dialog asks for it,
    // and then it comes up at its plain size.
    if (!shellDialogMode)
        restoreWindowState();
    m_commandTable->command(StoredSettings::darkTheme(QSettings()) ? QStringLiteral("theme-dark")
                                                   : QStringLiteral("theme-light"))
        ->trigger();
    applyStoredSettings();
    if (!shellDialogMode)
        emit m_events->started();
}

MainWindow::~MainWindow()
{
    // The view keeps a plain pointer: it lets go before the documents do.
    view->setDocument(nullptr);
    thumbnailPanel->setDocument(nullptr);
}

void MainWindow::setPrompts(std::unique_ptr<Prompts> prompts)
{
    if (prompts)
        m_prompts = std::move(prompts);
    view->setPrompts(m_prompts.get());
}

void MainWindow::connectView()
{
    // The thumbnails follow first, so that a page change the window takes
    // back leaves them on the page it went back to.
    connect(view, &PdfView::pageChanged, thumbnailPanel, &PageThumbnailPanel::setCurrentPage);
    connect(view, &PdfView::pageChanged, this, &MainWindow::onPageChanged);
    // Block edits live in the view until they are committed: they make the
    // window show unsaved changes without marking the document itself, so
    // undoing back to the saved state leaves nothing unsaved.
    connect(view, &PdfView::ocrBlocksEdited, this, [this] {
        if (!currentDocument->isOpen())
            return;
        updateTitle();
        if (view->ocrBlocksDirty)
            statusLabel->setText(
                uiTranslate(QStringLiteral("Есть несохранённые правки текстовых блоков")));
    });
    connect(view, &PdfView::undoRedoAvailabilityChanged, this, [this](bool canUndo, bool canRedo) {
        if (undoButton)
            undoButton->setEnabled(canUndo);
        if (redoButton)
            redoButton->setEnabled(canRedo);
    });
    // Outlines of the blocks of pages other than the blocks page come from
    // those pages' own text layers.
    view->editableOutlineProvider
        = [](PdfDocument &document, int page) { return nativeTextBlocksForPage(document, page); };
    connect(view, &PdfView::selectionRectReady, this, [this](int page, QRectF rect) {
        selectionPage = page;
        selectionRect = rect;
    });
}

void MainWindow::connectThumbnails()
{
    thumbnailPanel->prompts = [this] { return &prompts(); };
}

void MainWindow::restoreWindowState()
{
    QSettings settings;
    const QByteArray geometry
        = settings.value(QStringLiteral("window/normalGeometry")).toByteArray();
    // Bytes that are no geometry are dropped, so they are not kept for the
    // next start; the window keeps its plain size.
    if (!geometry.isEmpty() && !restoreGeometry(geometry))
        settings.remove(QStringLiteral("window/normalGeometry"));
    if (settings.value(QStringLiteral("window/maximized"), false).toBool())
        QTimer::singleShot(0, this, [this] { showMaximized(); });
    else if (settings.value(QStringLiteral("window/fullscreen"), false).toBool())
        QTimer::singleShot(0, this, [this] { showFullScreen(); });
}

MainWindow::SessionEnd MainWindow::sessionEndState() const
{
    if (isBusy())
        return SessionEnd::Refuse;
    if (QWidget *modal = QApplication::activeModalWidget()) {
        if (modal != m_partCalls.sessionEndDialog())
            return SessionEnd::Refuse;
    }
    if (!view->ocrBlocksDirty && !m_partCalls.hasUnsavedDocuments())
        return SessionEnd::Free;
    return SessionEnd::Ask;
}

void MainWindow::onCommitDataRequest(QSessionManager &manager)
{
    switch (sessionEndState()) {
    case SessionEnd::Refuse:
        manager.cancel();
        return;
    case SessionEnd::Free:
        return;
    case SessionEnd::Ask:
        if (manager.allowsInteraction()) {
            if (!m_partCalls.confirmSaveAllDocuments())
                manager.cancel();
            manager.release();
        } else {
            manager.cancel();
        }
        return;
    }
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    if (isBusy() || !m_partCalls.confirmSaveAllDocuments()) {
        event->ignore();
        return;
    }
    releaseAllDocuments();
    QSettings settings;
    settings.setValue(QStringLiteral("window/maximized"), isMaximized());
    settings.setValue(QStringLiteral("window/fullscreen"), isFullScreen());
    if (!isMaximized() && !isFullScreen())
        settings.setValue(QStringLiteral("window/normalGeometry"), saveGeometry());
    event->accept();
}
