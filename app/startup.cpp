/*
 * Prepares the interactive program before its main window appears: icon and display name, the
 * meaning of the command line, the session bus address and a splash with timed stages. The bus
 * decision is split into gathering facts from the process and judging them, and the splash pause
 * likewise into reading the variable and checking its value. The bus address has to be set before
 * anything connects to the session bus, and the splash needs a running widget application.
 */
#include "app/startup.h"

#include "app/deferredicon.h"
#include "app/translation.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <cstring>
#include <signal.h>

namespace Startup {

namespace {

// Each switch listed in shellVerb must begin with this text, since its length decides where the
// verb starts.
const char kShellPrefix[] = "--qorl-shell-";

// One splash step: the bar's position out of 100 and the UTF-8 source text, translated when it is
// shown.
struct Stage {
    int percent;
    const char *text;
};

} // namespace

void setUpApplication(QCoreApplication &app)
{
    setUpCoreApplication(app);
    // The toolkit warns about a missing icon file on every use; a build
    // without the icon resource simply has no icon.
    if (QFile::exists(applicationIconPath()))
        QApplication::setWindowIcon(deferredSvgIcon(applicationIconPath()));
    QGuiApplication::setApplicationDisplayName(applicationDisplayName());
}

// Only an exact match in the first argument counts: "--qorl-shell-merge" loses its 13-character
// prefix and gives "merge".
QString shellVerb(const QStringList &args)
{
    if (args.size() < 2)
        return {};
    const QString &first = args.at(1);
    for (const char *verb :
        { "--qorl-shell-merge", "--qorl-shell-compress", "--qorl-shell-sign" }) {
        if (first == QLatin1String(verb))
            return first.mid(int(std::strlen(kShellPrefix)));
    }
    return {};
}

// Nothing is filtered or checked for existence, so a switch would become a path too; test for
// switches before calling this.
QStringList documentPaths(const QStringList &args)
{
    QStringList paths;
    for (int i = 1; i < args.size(); ++i)
        paths << QFileInfo(args.at(i)).absoluteFilePath();
    return paths;
}

// Qt builds this path from the organisation and application names, so setUpCoreApplication must
// have run first. The folder is not created here.
QString instanceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QByteArray sessionBusAddress(const SessionBusFacts &facts)
{
    if (!facts.address.isEmpty())
        return {};
    // A runtime folder of /run/user/1000 gives "unix:path=/run/user/1000/bus" if that entry
    // exists; no connection is tried.
    if (!facts.runtimeDir.isEmpty()) {
        const QString bus = QDir(facts.runtimeDir).filePath(QStringLiteral("bus"));
        if (QFileInfo::exists(bus))
            return "unix:path=" + QFile::encodeName(bus);
    }
    // The display number without host and screen: ":1.0" -> "1".
    QByteArray display = facts.display.mid(facts.display.lastIndexOf(':') + 1);
    // Without a dot the whole rest is kept, so ":1" also gives "1". An unset DISPLAY stays empty
    // and skips the file lookup below.
    display.truncate(display.indexOf('.') < 0 ? display.size() : display.indexOf('.'));
    if (!facts.home.isEmpty() && !facts.machineId.isEmpty() && !display.isEmpty()) {
        QFile launched(QDir(facts.home).filePath(QStringLiteral(".dbus/session-bus/%1-%2")
                .arg(QString::fromLatin1(facts.machineId), QString::fromLatin1(display))));
        if (launched.open(QIODevice::ReadOnly)) {
            QByteArray address;
            qint64 pid = 0;
            for (const QByteArray &line : launched.readAll().split('\n')) {
                if (line.startsWith("DBUS_SESSION_BUS_ADDRESS="))
                    address = line.mid(int(std::strlen("DBUS_SESSION_BUS_ADDRESS=")));
                else if (line.startsWith("DBUS_SESSION_BUS_PID="))
                    pid = line.mid(int(std::strlen("DBUS_SESSION_BUS_PID="))).toLongLong();
            }
            // Signal 0 delivers nothing and only tests that the process exists and may be
            // signalled. The pid must be positive because kill treats 0 and negative numbers as
            // process groups; an unreadable number parses to 0 and is refused as well.
            if (!address.isEmpty() && pid > 0 && ::kill(pid_t(pid), 0) == 0)
                return address;
        }
    }
    // Being non-empty, this answer does get written to the environment by
    // useOnlyExistingSessionBus.
    return "disabled:";
}

// The variable is set for this whole process, and child processes started later with its
// environment inherit it.
void useOnlyExistingSessionBus()
{
    SessionBusFacts facts;
    facts.address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    facts.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    facts.home = QDir::homePath();
    facts.display = qgetenv("DISPLAY");
    // The first file with a non-empty id wins. Trimming removes the line end, which would
    // otherwise become part of the file name looked up in sessionBusAddress.
    for (const char *path : { "/etc/machine-id", "/var/lib/dbus/machine-id" }) {
        QFile id(QString::fromLatin1(path));
        if (id.open(QIODevice::ReadOnly)) {
            facts.machineId = id.readAll().trimmed();
            if (!facts.machineId.isEmpty())
                break;
        }
    }
    const QByteArray address = sessionBusAddress(facts);
    if (!address.isEmpty())
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
}

// "0" gives 0 and "5000" is cut to 1000, while "abc", "-5" and a number too large for int all fall
// back to 120.
int preloaderStepMs(const std::optional<QByteArray> &value)
{
    if (!value)
        return kDefaultPreloaderStepMs;
    bool ok = false;
    const int ms = value->toInt(&ok, 10);
    if (!ok || ms < 0)
        return kDefaultPreloaderStepMs;
    // The pauses block the GUI thread; a stray large value must not freeze
    // the program for minutes.
    return qMin(ms, kMaxPreloaderStepMs);
}

// A variable that is set but empty is parsed like any other value, fails, and ends at the default
// too.
int preloaderStepMsFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("QORL_PRELOADER_STEP_MS"))
        return preloaderStepMs(std::nullopt);
    return preloaderStepMs(qgetenv("QORL_PRELOADER_STEP_MS"));
}

// Blocks for about five times `stepMs`, the final stage included: some 600 ms at the default, 5
// seconds at the maximum.
void runPreloader(int stepMs)
{
    static const Stage stages[] = {
        { 18, "Загрузка модулей просмотра PDF..." },
        { 42, "Подготовка панели инструментов..." },
        { 68, "Проверка ресурсов и иконок..." },
        { 88, "Инициализация рабочего окна..." },
        { 100, "Готово" },
    };

    // It has no parent to delete it, so the function does so at the end; the widgets and layouts
    // below go with it.
    auto *splash = new QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setObjectName(QStringLiteral("Preloader"));
    // Lets the 12-pixel margin and the card's rounded corners show the desktop instead of a filled
    // rectangle.
    splash->setAttribute(Qt::WA_TranslucentBackground);
    splash->setFixedSize(430, 178);

    auto *outer = new QVBoxLayout(splash);
    outer->setContentsMargins(12, 12, 12, 12);
    auto *card = new QFrame(splash);
    card->setObjectName(QStringLiteral("PreloaderCard"));
    outer->addWidget(card);
    auto *cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(22, 18, 22, 18);
    cardLayout->setSpacing(12);

    auto *top = new QHBoxLayout;
    top->setSpacing(12);
    auto *icon = new QLabel(card);
    // The application's own icon where it has one: its pictures are drawn
    // once for every window that shows it.
    if (!QApplication::windowIcon().isNull())
        icon->setPixmap(QApplication::windowIcon().pixmap(38, 38));
    else if (QFile::exists(applicationIconPath()))
        icon->setPixmap(QIcon(applicationIconPath()).pixmap(38, 38));
    top->addWidget(icon);
    auto *titles = new QVBoxLayout;
    titles->setSpacing(1);
    auto *title = new QLabel(uiTranslate(applicationDisplayName()), card);
    title->setObjectName(QStringLiteral("PreloaderTitle"));
    auto *subtitle
        = new QLabel(uiTranslate(QStringLiteral("Подготовка рабочего пространства")), card);
    subtitle->setObjectName(QStringLiteral("PreloaderSubtitle"));
    titles->addWidget(title);
    titles->addWidget(subtitle);
    top->addLayout(titles, 1);
    cardLayout->addLayout(top);

    auto *stage = new QLabel(uiTranslate(QString::fromUtf8(stages[0].text)), card);
    stage->setObjectName(QStringLiteral("PreloaderStage"));
    cardLayout->addWidget(stage);
    auto *progress = new QProgressBar(card);
    progress->setObjectName(QStringLiteral("PreloaderProgress"));
    progress->setRange(0, 100);
    progress->setTextVisible(false);
    progress->setFixedHeight(6);
    cardLayout->addWidget(progress);

    // The selectors find their widgets by the object names set above; a name changed in one place
    // only loses its style.
    splash->setStyleSheet(QStringLiteral(
        "QFrame#PreloaderCard{background:#F8FAFC;border:1px solid #D7DEE8;border-radius:10px;}"
        "QLabel#PreloaderTitle{font-family:'Segoe "
        "UI';font-size:17px;font-weight:700;color:#101418;}"
        "QLabel#PreloaderSubtitle{font-family:'Segoe UI';font-size:12px;color:#64748B;}"
        "QLabel#PreloaderStage{font-family:'Segoe UI';font-size:12px;color:#334155;}"
        "QProgressBar#PreloaderProgress{background:#E2E8F0;border:none;border-radius:3px;}"
        "QProgressBar#PreloaderProgress::chunk{background:#0EA5E9;border-radius:3px;}"));
    splash->show();

    // Each step must be processed before the pause, because msleep handles no events and the new
    // text might otherwise not be painted in time.
    for (const Stage &s : stages) {
        progress->setValue(s.percent);
        stage->setText(uiTranslate(QString::fromUtf8(s.text)));
        // Also lets the single-instance server take requests of later starts.
        QCoreApplication::processEvents();
        // Zero runs through the stages without waiting. The test also keeps a negative value from
        // turning into a huge unsigned pause.
        if (stepMs > 0)
            QThread::msleep(ulong(stepMs));
    }
    // Closing only hides the dialog, as it is not set to delete itself, so the delete that follows
    // is the only one.
    splash->close();
    delete splash;
}

} // namespace Startup
