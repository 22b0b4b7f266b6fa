#include "mainwindow/mainwindow.h"

#include "app/dialogkit.h"
#include "app/prompts.h"
#include "app/shellverbs.h"
#include "app/startup.h"
#include "app/translation.h"
#include "app/updatecheck.h"
#include "app/updatesave.h"
#include "app/widgetlocalizer.h"
#include "pdf/pdfdocument.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QSettings>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTimer>
#include <QVBoxLayout>

namespace {

// Compares paths the way the tabs do: the file itself when it exists, so
// another spelling of the same file finds its tab.
QString documentKey(const QString &path)
{
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? info.absoluteFilePath() : canonical;
}

} // namespace

MainWindow::MainWindow(QWidget *parent)
    : QMainWindow(parent)
    , m_prompts(std::make_unique<Prompts>())
{
    placeholderDocument = std::make_shared<PdfDocument>();
    currentDocument = placeholderDocument.get();
    shellDialogMode = qApp->property("qorlShellDialogMode").toBool();

    // Every widget shown anywhere in the program is translated in place on
    // the next turn of the event loop.
    qApp->installEventFilter(new ShowEventLocalizer(this));
    if (QFile::exists(I(QStringLiteral("qorl-app"))))
        setWindowIcon(QIcon(I(QStringLiteral("qorl-app"))));

    auto *central = new QWidget(this);
    auto *column = new QVBoxLayout(central);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addWidget(buildWorkspace(), 1);
    column->addLayout(row, 1);

    // The status line is kept off screen: commands still write their
    // outcome into its label, where tools and tests read it.
    auto *statusBar = new QWidget(central);
    statusBar->setObjectName(QStringLiteral("StatusBar"));
    auto *statusLayout = new QHBoxLayout(statusBar);
    statusLayout->setContentsMargins(8, 0, 8, 0);
    statusLayout->setSpacing(8);
    statusLabel = new QLabel(uiTranslate(QStringLiteral("Готово")), statusBar);
    statusLayout->addWidget(statusLabel, 1);
    statusBar->hide();

    setCentralWidget(central);
    resize(1500, 920);
    updateTitle();

    qApp->setProperty("uiLanguage",
        QSettings().value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString());
    // A dialog-only run never shows this window unless a dialog asks for it,
    // and then it comes up at its plain size.
    if (!shellDialogMode)
        restoreWindowState();

    updateChecker = new UpdateChecker(
        this,
        [this](const QString &text) {
            if (statusLabel)
                statusLabel->setText(text);
        },
        [this] { return prepareForUpdate(); });
    if (!shellDialogMode) {
        QTimer::singleShot(2000, this, [this] {
            if (updateCheckOnStartup())
                checkForUpdatesImpl(true);
        });
    }
}

MainWindow::~MainWindow() = default;

void MainWindow::setPrompts(std::unique_ptr<Prompts> prompts)
{
    if (prompts)
        m_prompts = std::move(prompts);
}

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
    documentTabs->setExpanding(false);
    documentTabs->setUsesScrollButtons(true);
    documentTabs->setFixedHeight(36);
    documentTabs->hide();
    connect(documentTabs, &QTabBar::currentChanged, this, [this](int index) {
        if (index >= 0 && index != activeDocumentIndex)
            activateDocument(index);
    });
    layout->addWidget(documentTabs, 0);
    layout->addStretch(1);
    return workspace;
}

void MainWindow::restoreWindowState()
{
    QSettings settings;
    const QByteArray geometry
        = settings.value(QStringLiteral("window/normalGeometry")).toByteArray();
    if (!geometry.isEmpty())
        restoreGeometry(geometry);
    if (settings.value(QStringLiteral("window/maximized"), false).toBool())
        QTimer::singleShot(0, this, [this] { showMaximized(); });
    else if (settings.value(QStringLiteral("window/fullscreen"), false).toBool())
        QTimer::singleShot(0, this, [this] { showFullScreen(); });
}

bool MainWindow::openFile(const QString &path)
{
    if (path.isEmpty())
        return false;
    if (operationBusy || ocrBusy) {
        if (!pendingOpenPaths.contains(path))
            pendingOpenPaths << path;
        return true;
    }
    const QString absolute = QFileInfo(path).absoluteFilePath();
    const int existing = openDocumentIndexForPath(absolute);
    if (existing >= 0) {
        activateDocument(existing);
        return true;
    }

    auto document = std::make_shared<PdfDocument>();
    if (!document->open(path)) {
        const QString reason = document->lastError().trimmed();
        const QString text = reason.isEmpty()
            ? uiTranslate(QStringLiteral("Не удалось открыть файл:\n%1")).arg(path)
            : uiTranslate(QStringLiteral("Не удалось открыть файл:\n%1\n\n%2")).arg(path, reason);
        prompts().info(this, QStringLiteral("Ошибка"), text);
        return false;
    }
    openDocuments.push_back({ document, absolute, 0, 1.0, 1, false });
    activateDocument(int(openDocuments.size()) - 1);
    statusLabel->setText(uiTranslate(QStringLiteral("Открыт: %1")).arg(QFileInfo(path).fileName()));
    return true;
}

int MainWindow::openDocumentIndexForPath(const QString &path) const
{
    const QString target = documentKey(path);
    for (size_t i = 0; i < openDocuments.size(); ++i) {
        if (documentKey(openDocuments[i].path) == target)
            return int(i);
    }
    return -1;
}

void MainWindow::activateDocument(int index)
{
    if (index < 0 || index >= int(openDocuments.size()))
        return;
    if (index == activeDocumentIndex
        && openDocuments[size_t(index)].document.get() == currentDocument)
        return;
    activeDocumentIndex = index;
    currentDocument = openDocuments[size_t(index)].document.get();
    refreshDocumentTabs();
    updateTitle();
}

void MainWindow::refreshDocumentTabs()
{
    if (!documentTabs)
        return;
    const QSignalBlocker blocker(documentTabs);
    while (documentTabs->count() > 0)
        documentTabs->removeTab(0);
    for (const OpenDocumentState &record : openDocuments) {
        QString caption = record.path.isEmpty() ? uiTranslate(QStringLiteral("Безымянный"))
                                                : QFileInfo(record.path).fileName();
        if (record.document && record.document->isModified())
            caption += QStringLiteral(" *");
        const int tab = documentTabs->addTab(caption);
        documentTabs->setTabToolTip(tab, record.path);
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
        if (currentDocument->isModified())
            title += QStringLiteral(" *");
        setWindowTitle(title + QStringLiteral(" — ") + appName);
    }
    refreshDocumentTabs();
}

void MainWindow::onSave()
{
    if (!currentDocument->isOpen())
        return;
    if (!currentDocument->save(currentDocument->filePath())) {
        prompts().error(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить файл:\n%1"))
                .arg(currentDocument->lastError()));
        return;
    }
    updateTitle();
    statusLabel->setText(uiTranslate(QStringLiteral("Сохранено")));
}

void MainWindow::onSaveAs()
{
    if (!currentDocument->isOpen())
        return;
    QString path = prompts().saveFileName(this, QStringLiteral("Сохранить как"),
        currentDocument->filePath(), QStringLiteral("PDF файлы (*.pdf)"));
    if (path.isEmpty())
        return;
    if (!path.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive))
        path += QStringLiteral(".pdf");
    if (!currentDocument->saveAs(path)) {
        prompts().error(this, QStringLiteral("Ошибка"),
            uiTranslate(QStringLiteral("Не удалось сохранить файл.")));
        return;
    }
    if (activeDocumentIndex >= 0 && activeDocumentIndex < int(openDocuments.size()))
        openDocuments[size_t(activeDocumentIndex)].path = QFileInfo(path).absoluteFilePath();
    updateTitle();
    statusLabel->setText(
        uiTranslate(QStringLiteral("Сохранено как: %1")).arg(QFileInfo(path).fileName()));
}

void MainWindow::endShellRun(bool quitWhenDone, int exitCode)
{
    if (quitWhenDone && !isVisible())
        QCoreApplication::exit(exitCode);
}

void MainWindow::runShellAction(const QString &verb, const QStringList &paths, bool quitWhenDone)
{
    const ShellVerbs::Plan plan = ShellVerbs::plan(verb, paths);
    // The verbs' own dialogs (page tools, compressed export, signing) join
    // the program with their subsystems; until then a suitable selection
    // ends the run with a failure code instead of pretending to work.
    const auto dialogMissing = [this, quitWhenDone](const char *dialog) {
        qWarning("qorl-quillop: the %s dialog is not part of this build", dialog);
        endShellRun(quitWhenDone, 1);
    };

    switch (plan.action) {
    case ShellVerbs::Plan::Nothing:
        endShellRun(quitWhenDone, 0);
        return;
    case ShellVerbs::Plan::Notice:
        prompts().info(this, plan.title, plan.text);
        endShellRun(quitWhenDone, 0);
        return;
    case ShellVerbs::Plan::PageTools:
        QTimer::singleShot(0, this, [dialogMissing] { dialogMissing("page tools"); });
        return;
    case ShellVerbs::Plan::CompressedPdf:
        openFile(plan.files.first());
        QTimer::singleShot(0, this, [this, quitWhenDone, dialogMissing] {
            if (currentDocument->isOpen()) {
                dialogMissing("compressed PDF export");
                return;
            }
            endShellRun(quitWhenDone, 0);
        });
        return;
    case ShellVerbs::Plan::Signature: {
        const int pdfCount = int(plan.files.size());
        QTimer::singleShot(0, this, [this, pdfCount, dialogMissing] {
            if (pdfCount > 1)
                statusLabel->setText(
                    uiTranslate(QStringLiteral("Подписание PDF 1 из %1")).arg(pdfCount));
            dialogMissing("signing");
        });
        return;
    }
    }
}

void MainWindow::checkForUpdates()
{
    checkForUpdatesImpl(false);
}

void MainWindow::checkForUpdatesImpl(bool silent)
{
    updateChecker->check(silent);
}

bool MainWindow::hasUnsavedDocuments() const
{
    for (const OpenDocumentState &state : openDocuments)
        if (state.document && state.document->isOpen() && state.document->isModified())
            return true;
    return false;
}

bool MainWindow::prepareForUpdate()
{
    UpdateSaveHooks hooks;
    hooks.isBusy = [this] { return isBusy(); };
    hooks.hasUnsavedDocuments = [this] { return hasUnsavedDocuments(); };
    hooks.currentNeedsSave = [this] {
        return currentDocument->isOpen() && currentDocument->isModified();
    };
    hooks.currentHasPath = [this] {
        return activeDocumentIndex >= 0 && activeDocumentIndex < int(openDocuments.size())
               && !openDocuments[size_t(activeDocumentIndex)].path.isEmpty();
    };
    hooks.saveCurrent = [this] { onSave(); };
    hooks.saveCurrentAs = [this] { onSaveAs(); };
    hooks.otherModifiedDocuments = [this] {
        QList<UpdateSaveHooks::OtherDocument> others;
        for (size_t i = 0; i < openDocuments.size(); ++i) {
            if (int(i) == activeDocumentIndex)
                continue;
            const OpenDocumentState &state = openDocuments[i];
            if (!state.document || !state.document->isOpen() || !state.document->isModified())
                continue;
            others.append({state.document, state.path, [this, i](const QString &path) {
                               if (i < openDocuments.size())
                                   openDocuments[i].path = path;
                           }});
        }
        return others;
    };
    hooks.refresh = [this] {
        updateTitle();
        refreshDocumentTabs();
    };
    return prepareDocumentsForUpdate(this, prompts(), hooks);
}
