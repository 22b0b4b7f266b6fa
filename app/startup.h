#pragma once
// What the program's entry decides before the main window exists: which of
// its modes this process runs in (headless worker, file-manager verb or the
// interactive editor), the application's identity, the worker entries, the
// documents named on the command line and the start-up splash.

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

class QCoreApplication;

namespace Startup {

// Application identity.
QString organizationName(); // "qorl"
QString applicationName(); // "qorl-quillop"
QString applicationDisplayName(); // "КОРЛ PDF Редактор"
QString applicationVersion(); // "1.0.26"
QString applicationIconPath(); // ":/resources/icons/qorl-app.svg"

// The worker entries the program is built with. Each takes the whole
// argument list (program path and switch included) and returns the exit
// code. An entry stays empty until its subsystem is part of the program.
struct WorkerEntries {
    std::function<int(const QStringList &)> ocrPage; // "--qorl-ocr-page"
    std::function<int(const QStringList &)> inspectSignature; // "--qorl-inspect-signature"
    std::function<int(const QStringList &)> compressionEstimate; // "--qorl-compression-estimate"
    std::function<int(const QStringList &)> compressionFit; // "--qorl-compression-fit"
    // "--qorl-cert-revocation-check": the certificate id and the status text.
    std::function<bool(const QString &, QString *)> checkCertificateRevocation;
    std::function<int()> certificateList; // "--qorl-cert-list", no arguments
    std::function<int(const QStringList &)> signFile; // "--qorl-sign-file"
};

// The two workers that run before any application object exists, in a bare
// core application: when argv[1] is exactly one of their switches (and
// there is more than one argument), runs it and gives its exit code.
std::optional<int> runCoreWorker(int argc, char **argv, const WorkerEntries &workers);

// Whether argv[1] is one of the switches of the workers that run in the
// widget application. Those show no window, so the entry gives them the
// offscreen platform and they run on machines without a display.
bool isWidgetWorkerSwitch(int argc, char **argv);

// The arguments for the widget application: argv unchanged, or with the
// offscreen platform option added for a widget worker. Owns the strings.
class ApplicationArguments
{
public:
    ApplicationArguments(int argc, char **argv);
    int &argc() { return m_argc; }
    char **argv() { return m_argv.data(); }

private:
    int m_argc = 0;
    std::vector<char *> m_argv;
};

// The program worker processes are started from: the small worker program
// "qorl-worker" beside this executable when it is there, else this
// executable, which runs every worker switch too.
QString workerProgram();
// The program the signing side's workers are started from: "qorl-signworker"
// beside this executable (core, network and OpenSSL only; it hands a full
// signature inspection on to the worker program), else workerProgram().
QString signingWorkerProgram();

// What a worker process needs: the worker-program properties, organisation,
// version and application name, and the interface translation for the
// document core's messages.
void setUpCoreApplication(QCoreApplication &app);

// setUpCoreApplication, then the window icon and the display name.
void setUpApplication(QCoreApplication &app);

// The five workers tested after the application is set up, in this order:
// compression estimate, compression fit, revocation check, certificate
// list, signing. When args[1] matches one, runs it and gives its exit code.
std::optional<int> runApplicationWorker(const QStringList &args, const WorkerEntries &workers);

// The revocation answer: one compact JSON line {"ok":…,"status":…} and the
// exit code (2 without a certificate id, 0 when the check passed, 3 when
// not).
struct RevocationAnswer {
    int exitCode = 2;
    QByteArray line;
};
RevocationAnswer revocationAnswer(
    const QStringList &args, const std::function<bool(const QString &, QString *)> &check);

// The verb of a file-manager start ("merge", "compress", "sign"), or empty
// when args[1] is none of the three verb switches.
QString shellVerb(const QStringList &args);

// The documents of an interactive start: every argument after the program
// path as an absolute path against the current folder, in order.
QStringList documentPaths(const QStringList &args);

// The per-user folder of the single running editor's lock.
QString instanceFolder();

// The session bus this process may use, decided before the toolkit first
// asks for it. A bus that exists is used: the one named in the environment,
// the user's bus in the runtime folder, or a bus an earlier start on this
// display launched (~/.dbus/session-bus/MACHINE-DISPLAY, its daemon still
// running). When there is none, the answer is an address that makes every
// connection attempt fail at once: otherwise the bus library would start a
// bus of its own (dbus-launch), which costs the start a fifth of a second
// and leaves a daemon behind. Empty: leave the environment as it is.
struct SessionBusFacts {
    QByteArray address; // DBUS_SESSION_BUS_ADDRESS
    QString runtimeDir; // XDG_RUNTIME_DIR
    QString home;
    QByteArray display; // DISPLAY
    QByteArray machineId;
};
QByteArray sessionBusAddress(const SessionBusFacts &facts);
// Reads the facts of this process and sets the address it decides.
void useOnlyExistingSessionBus();

// The splash pause per stage in milliseconds, from the value of
// "QORL_PRELOADER_STEP_MS" (nullopt when unset): 120 unless the value is a
// decimal integer from 0 up, and never more than kMaxPreloaderStepMs.
inline constexpr int kDefaultPreloaderStepMs = 120;
inline constexpr int kMaxPreloaderStepMs = 1000;
int preloaderStepMs(const std::optional<QByteArray> &value);
int preloaderStepMsFromEnvironment();

// Shows the splash through its five stages, pausing `stepMs` on the GUI
// thread after each, then closes it.
void runPreloader(int stepMs);

} // namespace Startup
