#include "app/startup.h"

#include "app/translation.h"
#include "text/coretranslation.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QIcon>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QProgressBar>
#include <QStandardPaths>
#include <QThread>
#include <QVBoxLayout>
#include <cstdio>
#include <cstring>
#include <signal.h>

namespace Startup {

namespace {

const char kOcrPage[] = "--qorl-ocr-page";
const char kInspectSignature[] = "--qorl-inspect-signature";
const char kCompressionEstimate[] = "--qorl-compression-estimate";
const char kCompressionFit[] = "--qorl-compression-fit";
const char kRevocationCheck[] = "--qorl-cert-revocation-check";
const char kCertificateList[] = "--qorl-cert-list";
const char kSignFile[] = "--qorl-sign-file";
const char kShellPrefix[] = "--qorl-shell-";

const char *const kWidgetWorkerSwitches[]
    = { kCompressionEstimate, kCompressionFit, kRevocationCheck, kCertificateList, kSignFile };

void printLine(const QByteArray &line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stdout);
    std::fflush(stdout);
}

QByteArray compactLine(const QJsonObject &object)
{
    return QJsonDocument(object).toJson(QJsonDocument::Compact) + '\n';
}

// A switch this build has no worker for ends with a failure its parent can
// read, never with an editor window nobody asked for.
int unavailable(const char *name)
{
    printLine(compactLine({ { QStringLiteral("ok"), false },
        { QStringLiteral("error"),
            QStringLiteral("%1 is not available in this build").arg(QLatin1String(name)) } }));
    return 1;
}

int runEntry(
    const char *name, const std::function<int(const QStringList &)> &entry, const QStringList &args)
{
    return entry ? entry(args) : unavailable(name);
}

struct Stage {
    int percent;
    const char *text;
};

} // namespace

QString organizationName()
{
    return QStringLiteral("qorl");
}

QString applicationName()
{
    return QStringLiteral("qorl-quillop");
}

QString applicationDisplayName()
{
    return QStringLiteral("КОРЛ PDF Редактор");
}

QString applicationVersion()
{
    return QStringLiteral("1.0.26");
}

QString applicationIconPath()
{
    return QStringLiteral(":/resources/icons/qorl-app.svg");
}

std::optional<int> runCoreWorker(int argc, char **argv, const WorkerEntries &workers)
{
    if (argc <= 1)
        return std::nullopt;
    const char *first = argv[1];
    const bool ocr = std::strcmp(first, kOcrPage) == 0;
    const bool inspect = std::strcmp(first, kInspectSignature) == 0;
    if (!ocr && !inspect)
        return std::nullopt;
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (ocr)
        return runEntry(kOcrPage, workers.ocrPage, args);
    return runEntry(kInspectSignature, workers.inspectSignature, args);
}

bool isWidgetWorkerSwitch(int argc, char **argv)
{
    if (argc <= 1)
        return false;
    for (const char *name : kWidgetWorkerSwitches) {
        if (std::strcmp(argv[1], name) == 0)
            return true;
    }
    return false;
}

ApplicationArguments::ApplicationArguments(int argc, char **argv)
    : m_argc(argc)
    , m_argv(argv, argv + argc)
{
    if (isWidgetWorkerSwitch(argc, argv)) {
        // The toolkit takes these two out of the argument list again, so the
        // worker sees exactly what its parent passed.
        static char platformOption[] = "-platform";
        static char offscreen[] = "offscreen";
        m_argv.push_back(platformOption);
        m_argv.push_back(offscreen);
        m_argc += 2;
    }
    m_argv.push_back(nullptr);
}

void setUpApplication(QCoreApplication &app)
{
    const QString self = QCoreApplication::applicationFilePath();
    app.setProperty("qorlSignatureWorkerProgram", self);
    app.setProperty("qorlOcrWorkerProgram", self);
    // The size search starts one forecast process of this program per preset.
    app.setProperty("qorlCompressionWorkerProgram", self);
    // The small page-search helper beside the program; without it long
    // documents are searched page by page in this process.
    app.setProperty("qorlSearchWorkerProgram",
        QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("qorl-pagesearch")));
    QCoreApplication::setOrganizationName(organizationName());
    QCoreApplication::setApplicationVersion(applicationVersion());
    // The toolkit warns about a missing icon file on every use; a build
    // without the icon resource simply has no icon.
    if (QFile::exists(applicationIconPath()))
        QApplication::setWindowIcon(QIcon(applicationIconPath()));
    QCoreApplication::setApplicationName(applicationName());
    QGuiApplication::setApplicationDisplayName(applicationDisplayName());
    // The document core's messages reach the user in the interface language.
    setCoreTranslator(&uiTranslate);
}

RevocationAnswer revocationAnswer(
    const QStringList &args, const std::function<bool(const QString &, QString *)> &check)
{
    RevocationAnswer answer;
    QJsonObject object;
    if (args.size() < 3) {
        object.insert(QStringLiteral("ok"), false);
        object.insert(QStringLiteral("status"),
            QStringLiteral("Usage: --qorl-cert-revocation-check <certificate-id>"));
        answer.exitCode = 2;
    } else {
        QString status;
        const bool ok = check(args.at(2), &status);
        object.insert(QStringLiteral("ok"), ok);
        object.insert(QStringLiteral("status"), status);
        answer.exitCode = ok ? 0 : 3;
    }
    answer.line = compactLine(object);
    return answer;
}

std::optional<int> runApplicationWorker(const QStringList &args, const WorkerEntries &workers)
{
    if (args.size() <= 1)
        return std::nullopt;
    const QString &first = args.at(1);
    if (first == QLatin1String(kCompressionEstimate))
        return runEntry(kCompressionEstimate, workers.compressionEstimate, args);
    if (first == QLatin1String(kCompressionFit))
        return runEntry(kCompressionFit, workers.compressionFit, args);
    if (first == QLatin1String(kRevocationCheck)) {
        // The usage answer needs no certificate store; a check does.
        if (args.size() >= 3 && !workers.checkCertificateRevocation)
            return unavailable(kRevocationCheck);
        const RevocationAnswer answer = revocationAnswer(args, workers.checkCertificateRevocation);
        printLine(answer.line);
        return answer.exitCode;
    }
    if (first == QLatin1String(kCertificateList))
        return workers.certificateList ? workers.certificateList() : unavailable(kCertificateList);
    if (first == QLatin1String(kSignFile))
        return runEntry(kSignFile, workers.signFile, args);
    return std::nullopt;
}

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

QStringList documentPaths(const QStringList &args)
{
    QStringList paths;
    for (int i = 1; i < args.size(); ++i)
        paths << QFileInfo(args.at(i)).absoluteFilePath();
    return paths;
}

QString instanceFolder()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation);
}

QByteArray sessionBusAddress(const SessionBusFacts &facts)
{
    if (!facts.address.isEmpty())
        return {};
    if (!facts.runtimeDir.isEmpty()) {
        const QString bus = QDir(facts.runtimeDir).filePath(QStringLiteral("bus"));
        if (QFileInfo::exists(bus))
            return "unix:path=" + QFile::encodeName(bus);
    }
    // The display number without host and screen: ":1.0" -> "1".
    QByteArray display = facts.display.mid(facts.display.lastIndexOf(':') + 1);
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
            if (!address.isEmpty() && pid > 0 && ::kill(pid_t(pid), 0) == 0)
                return address;
        }
    }
    return "disabled:";
}

void useOnlyExistingSessionBus()
{
    SessionBusFacts facts;
    facts.address = qgetenv("DBUS_SESSION_BUS_ADDRESS");
    facts.runtimeDir = qEnvironmentVariable("XDG_RUNTIME_DIR");
    facts.home = QDir::homePath();
    facts.display = qgetenv("DISPLAY");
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

int preloaderStepMsFromEnvironment()
{
    if (!qEnvironmentVariableIsSet("QORL_PRELOADER_STEP_MS"))
        return preloaderStepMs(std::nullopt);
    return preloaderStepMs(qgetenv("QORL_PRELOADER_STEP_MS"));
}

void runPreloader(int stepMs)
{
    static const Stage stages[] = {
        { 18, "Загрузка модулей просмотра PDF..." },
        { 42, "Подготовка панели инструментов..." },
        { 68, "Проверка ресурсов и иконок..." },
        { 88, "Инициализация рабочего окна..." },
        { 100, "Готово" },
    };

    auto *splash = new QDialog(nullptr, Qt::SplashScreen | Qt::FramelessWindowHint);
    splash->setObjectName(QStringLiteral("Preloader"));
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
    if (QFile::exists(applicationIconPath()))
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

    splash->setStyleSheet(QStringLiteral(
        "QFrame#PreloaderCard{background:#F8FAFC;border:1px solid #D7DEE8;border-radius:10px;}"
        "QLabel#PreloaderTitle{font-family:'Segoe "
        "UI';font-size:17px;font-weight:700;color:#101418;}"
        "QLabel#PreloaderSubtitle{font-family:'Segoe UI';font-size:12px;color:#64748B;}"
        "QLabel#PreloaderStage{font-family:'Segoe UI';font-size:12px;color:#334155;}"
        "QProgressBar#PreloaderProgress{background:#E2E8F0;border:none;border-radius:3px;}"
        "QProgressBar#PreloaderProgress::chunk{background:#0EA5E9;border-radius:3px;}"));
    splash->show();

    for (const Stage &s : stages) {
        progress->setValue(s.percent);
        stage->setText(uiTranslate(QString::fromUtf8(s.text)));
        // Also lets the single-instance server take requests of later starts.
        QCoreApplication::processEvents();
        if (stepMs > 0)
            QThread::msleep(ulong(stepMs));
    }
    splash->close();
    delete splash;
}

} // namespace Startup
