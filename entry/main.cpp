// The program's entry. One executable is three programs: a headless worker
// when its first argument is a worker switch, a file-manager verb run that
// shows only the verb's dialog, and otherwise the interactive editor, of
// which each user runs one; later starts hand their documents to it.

#include "app/deferredicon.h"
#include "app/documentinstance.h"
#include "app/earlyopen.h"
#include "app/fileassociation.h"
#include "app/startup.h"
#include "app/startwarmup.h"
#include "app/toolkittranslation.h"
#include "entry/workerentries.h"
#include "mainwindow/mainwindow.h"
#include "platform/sysmemory/sysmemory.h"
#include "view/pdfview.h"

#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QTimer>

namespace {

int runShellVerb(QApplication &app, const QString &verb, const QStringList &paths)
{
    // This process neither hands its files to a running editor nor becomes
    // one: it lives exactly as long as the verb's dialog.
    MainWindow window;
    QTimer::singleShot(
        0, &window, [&window, verb, paths] { window.runShellAction(verb, paths, true); });
    return app.exec();
}

void bringToFront(MainWindow &window)
{
    if (window.windowState() & Qt::WindowMinimized)
        window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
    window.raise();
    window.activateWindow();
}

} // namespace

int qMain(int argc, char **argv)
{
    SystemMemory::useFewAllocatorArenas();
    const Startup::WorkerEntries workers = programWorkers();
    if (const std::optional<int> code = Startup::runCoreWorker(argc, argv, workers))
        return *code;

    Startup::useOnlyExistingSessionBus();
    // A widget worker draws no text: only the window's starts read the fonts
    // ahead.
    std::optional<Startup::FontConfigurationWarmUp> fonts;
    if (!Startup::isWidgetWorkerSwitch(argc, argv))
        fonts.emplace();
    Startup::ApplicationArguments appArgs(argc, argv);
    QApplication app(appArgs.argc(), appArgs.argv());
    Startup::setUpApplication(app);
    const QStringList args = QCoreApplication::arguments();
    if (const std::optional<int> code = Startup::runApplicationWorker(args, workers))
        return *code;

    PdfFileAssociations::repairCurrentUser();
    const QString verb = Startup::shellVerb(args);
    QSettings settings;
    app.setProperty("uiLanguage",
        settings.value(QStringLiteral("ui/language"), QStringLiteral("ru")).toString());
    followUiLanguageInToolkitTexts();
    app.setProperty("qorlShellDialogMode", !verb.isEmpty());
    if (!verb.isEmpty())
        return runShellVerb(app, verb, args.mid(2));

    DocumentInstance instance(Startup::instanceFolder());
    const QStringList paths = Startup::documentPaths(args);
    switch (instance.start(paths)) {
    case 0:
        break;
    case 1:
        return 0;
    default:
        QMessageBox::warning(
            nullptr, Startup::applicationDisplayName(), instance.lastError(), QMessageBox::Ok);
        return 1;
    }

    // The window's first paint reads a picture, which loads every picture
    // module: they load on the pool meanwhile.
    Startup::loadImageFormatsInBackground();
    // The first document opens on the pool during the splash and while the
    // window is built, and its first page is drawn there too; the window's
    // open takes both over.
    if (!paths.isEmpty())
        EarlyOpen::start(paths.first(), &PdfView::renderOpeningPicture);
    // The splash runs its stages first; the window is built once it is gone.
    Startup::runPreloader(Startup::preloaderStepMsFromEnvironment());
    MainWindow window;
    window.documentOpener = EarlyOpen::opener(window.documentOpener);
    // The buttons' pictures are drawn on the pool while the window shows.
    prepareDeferredSvgIcons(&window);
    window.show();
    // The primary's own files travel the same way as those of later starts:
    // queued in the instance and delivered once the event loop runs.
    const QPointer<MainWindow> target(&window);
    instance.setOpenHandler([target](const QStringList &paths) {
        if (!target)
            return;
        bringToFront(*target);
        for (const QString &path : paths)
            target->openFile(path);
    });
    const int code = app.exec();
    EarlyOpen::drop();
    return code;
}

int main(int argc, char **argv)
{
    return qMain(argc, argv);
}
