#pragma once
// Starts the system installer for a verified update package and watches it
// until it ends, reporting its result the way Windows Installer codes it
// (0 done, 3010 done but a restart is needed, 1602 cancelled, 1603 failed).
//
// The installer is a configured command run through QProcess: the program
// named by the environment variable "QORL_INSTALLER_PROGRAM", else "msiexec"
// found on the search path. Exit statuses of a process are only eight bits
// wide here, so the command may state its full result on its standard output
// as one JSON line:
//   {"exitCode": 3010}            the installer's result code
//   {"elevation": "declined"}     the administrator prompt was declined, the
//                                 installer did not run
// Without such a line the exit status is the result. A crash reads as 1603.

#include <QString>
#include <QStringList>

#include <memory>

class QProcess;

namespace InstallerCodes {
inline constexpr long Success = 0;
inline constexpr long StillActive = 259;
inline constexpr long UserCancelled = 1602;
inline constexpr long Failure = 1603;
inline constexpr long RestartRequired = 3010;
// Windows error codes a failed start reports.
inline constexpr unsigned long ErrorFileNotFound = 2;
inline constexpr unsigned long ErrorAccessDenied = 5;
inline constexpr unsigned long ErrorInvalidParameter = 87;
inline constexpr unsigned long ErrorCancelled = 1223;
} // namespace InstallerCodes

class InstallerLauncher
{
public:
    enum class State {
        Idle, // nothing started yet
        Running, // started, not seen to end
        Finished, // ended; exitCode() holds its result
        NotStarted, // the start failed or the elevation was declined; see startError()
    };

    InstallerLauncher();
    // A running installer is left running: it must outlive the program, which
    // it closes before it replaces its files.
    ~InstallerLauncher();
    InstallerLauncher(const InstallerLauncher &) = delete;
    InstallerLauncher &operator=(const InstallerLauncher &) = delete;

    // The installer program to run; empty when none is configured or found.
    static QString systemInstaller();

    // The arguments of a passive install of `package` that never restarts the
    // machine nor the program and writes a verbose log to `logPath`.
    static QStringList installArguments(const QString &package, const QString &logPath);

    // Starts `program` and waits until it runs. Its standard output and error
    // go to `outputPath` (so it needs no pipe back to this process and may go
    // on after the program ends). False with startError() when it did not
    // start.
    bool start(const QString &program, const QStringList &arguments, const QString &outputPath);

    // The result so far, as the Windows process exit code would read:
    // StillActive while running, Failure when there is nothing to read. Never
    // blocks.
    long exitCode();

    State state();
    unsigned long startError() const { return m_startError; }

private:
    void collect();

    std::unique_ptr<QProcess> m_process;
    QString m_outputPath;
    State m_state = State::Idle;
    long m_exitCode = InstallerCodes::Failure;
    unsigned long m_startError = 0;
};

// The status texts of the installer run (Russian source texts).
namespace InstallerTexts {
// The text for a start that failed with a Windows error code.
QString startFailed(unsigned long windowsError);
// The text for an installer that ended with `code`; logPath is named for
// codes other than 0 and 3010.
QString finished(long code, const QString &logPath);
// The text shown once the installer runs.
QString running(const QString &logPath);
// True when `code` means the update was installed.
bool isInstalled(long code);
} // namespace InstallerTexts

// The installer's verbose log: "install.log" beside the package, native separators.
QString installerLogPath(const QString &packagePath);
