/*
 * Runs an installer as a separate process and works out how it ended. start() launches it with its
 * output sent to a file and sets the state to Running or NotStarted. After that the state moves on
 * only when asked: state() and exitCode() call collect(), which notices the end and combines the
 * exit status with a result line from that file. startError() does not collect, so a declined
 * elevation shows there only after one of those two was called.
 */
#include "platform/installer/installerlauncher.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>

namespace {

// The last line of the installer's output that states its result.
QJsonObject resultLine(const QString &outputPath)
{
    QFile file(outputPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The output is the installer's own chatter plus at most one result line;
    // a megabyte from the end is plenty to find it.
    const qint64 window = 1 << 20;
    // Seeking may land in the middle of a line; such a fragment matters only if the search below
    // gets back that far.
    if (file.size() > window)
        file.seek(file.size() - window);
    const QList<QByteArray> lines = file.readAll().split('\n');
    // Searched from the end, so the last result wins: {"exitCode": 0} followed later by
    // {"exitCode": 3010} gives 3010.
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        const QByteArray line = it->trimmed();
        if (!line.startsWith('{'))
            continue;
        // Text that is not valid JSON gives an empty object here, has neither key and is passed
        // over like other chatter.
        const QJsonObject object = QJsonDocument::fromJson(line).object();
        if (object.contains(QLatin1String("exitCode"))
            || object.contains(QLatin1String("elevation")))
            return object;
    }
    return {};
}

// Destroying a QProcess would kill the installer, which must outlive us. It
// has no pipes to this process; the object lets it run on, is told when it
// ends (the toolkit reaps it then) and deletes itself.
void letRunOn(std::unique_ptr<QProcess> process)
{
    QProcess *running = process.release();
    QObject::connect(running, &QProcess::finished, running, &QObject::deleteLater);
}

} // namespace

InstallerLauncher::InstallerLauncher() = default;

InstallerLauncher::~InstallerLauncher()
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        letRunOn(std::move(m_process));
}

QString InstallerLauncher::systemInstaller()
{
    // A value of blanks alone counts as unset. Anything else is taken whole as the program, so
    // arguments in it are not split off.
    const QString configured = qEnvironmentVariable("QORL_INSTALLER_PROGRAM").trimmed();
    if (!configured.isEmpty())
        return configured;
    return QStandardPaths::findExecutable(QStringLiteral("msiexec"));
}

QStringList InstallerLauncher::installArguments(const QString &package, const QString &logPath)
{
    // Each entry reaches the program as one argument, so paths with spaces need no quotes. The
    // package must directly follow /i, and the log path /L*v.
    return { QStringLiteral("/i"), QDir::toNativeSeparators(package), QStringLiteral("/passive"),
        QStringLiteral("/norestart"), QStringLiteral("MSIRESTARTMANAGERCONTROL=0"),
        QStringLiteral("MSIRMSHUTDOWN=0"), QStringLiteral("MSIDISABLERMRESTART=1"),
        QStringLiteral("/L*v"), QDir::toNativeSeparators(logPath) };
}

bool InstallerLauncher::start(
    const QString &program, const QStringList &arguments, const QString &outputPath)
{
    if (m_process && m_process->state() != QProcess::NotRunning)
        letRunOn(std::move(m_process)); // never kill an installer that runs
    m_process.reset();
    // Results of an earlier run are cleared before anything can fail, so a failed start does not
    // show its old code or error.
    m_exitCode = InstallerCodes::Failure;
    m_startError = 0;
    m_outputPath = outputPath;

    if (program.isEmpty()) {
        m_state = State::NotStarted;
        m_startError = InstallerCodes::ErrorFileNotFound;
        return false;
    }
    auto process = std::make_unique<QProcess>();
    process->setProgram(program);
    process->setArguments(arguments);
    process->setProcessChannelMode(QProcess::MergedChannels);
    process->setStandardInputFile(QProcess::nullDevice());
    process->setStandardOutputFile(
        outputPath.isEmpty() ? QProcess::nullDevice() : outputPath, QIODevice::Truncate);
    // All channels are already tied to files or the null device, so the object itself is opened
    // for neither reading nor writing.
    process->start(QIODevice::NotOpen);
    if (!process->waitForStarted(30000)) {
        // The cause is worked out from the file afterwards: none there gives 2, a folder or a file
        // without execute permission 5, anything else 87.
        const QFileInfo info(program);
        if (!info.exists())
            m_startError = InstallerCodes::ErrorFileNotFound;
        else if (!info.isFile() || !info.isExecutable())
            m_startError = InstallerCodes::ErrorAccessDenied;
        else
            m_startError = InstallerCodes::ErrorInvalidParameter;
        m_state = State::NotStarted;
        return false;
    }
    m_process = std::move(process);
    m_state = State::Running;
    return true;
}

void InstallerLauncher::collect()
{
    if (m_state != State::Running || !m_process)
        return;
    if (m_process->state() != QProcess::NotRunning) {
        // Reap the process if it has ended, without blocking.
        m_process->waitForFinished(0);
        if (m_process->state() != QProcess::NotRunning)
            return;
    }
    // An exit status keeps only the low eight bits: 3010 would arrive as 194 (3010 - 11 * 256),
    // which is why the result line may replace it below.
    long code = m_process->exitStatus() == QProcess::NormalExit ? m_process->exitCode()
                                                                : InstallerCodes::Failure;
    const QJsonObject line = resultLine(m_outputPath);
    // Checked first and whatever the exit status: after a declined prompt the run counts as not
    // started, with startError() 1223.
    if (line.value(QLatin1String("elevation")).toString() == QLatin1String("declined")) {
        m_state = State::NotStarted;
        m_startError = InstallerCodes::ErrorCancelled;
        m_exitCode = InstallerCodes::Failure;
        return;
    }
    // Only a JSON number counts, and only after a normal exit; a crash stays 1603 even if a code
    // was printed before it.
    if (m_process->exitStatus() == QProcess::NormalExit
        && line.value(QLatin1String("exitCode")).isDouble())
        code = static_cast<long>(line.value(QLatin1String("exitCode")).toDouble());
    m_exitCode = code;
    m_state = State::Finished;
}

long InstallerLauncher::exitCode()
{
    collect();
    switch (m_state) {
    case State::Running:
        return InstallerCodes::StillActive;
    case State::Finished:
        return m_exitCode;
    // Idle and NotStarted both read as 1603 here; state() tells them apart.
    default:
        return InstallerCodes::Failure;
    }
}

InstallerLauncher::State InstallerLauncher::state()
{
    collect();
    return m_state;
}

namespace InstallerTexts {

QString startFailed(unsigned long windowsError)
{
    if (windowsError == InstallerCodes::ErrorCancelled)
        return QStringLiteral("Запрос прав Windows отменён. Программа остаётся открытой; установку "
                              "можно повторить.");
    return QStringLiteral("Не удалось запустить установщик. Код Windows: %1.").arg(windowsError);
}

QString finished(long code, const QString &logPath)
{
    if (code == InstallerCodes::Success)
        return QStringLiteral(
            "Установка завершена. Перезапустите программу, чтобы использовать новую версию.");
    if (code == InstallerCodes::RestartRequired)
        return QStringLiteral("Windows Installer завершил установку и сообщил, что требуется "
                              "перезагрузка Windows. Автоматическая перезагрузка отключена.");
    // Each arg() call fills the lowest-numbered marker left, so the code must go in before the
    // path.
    return QStringLiteral(
        "Установка не завершена (код %1). Программа остаётся открытой. Журнал: %2")
        .arg(code)
        .arg(logPath);
}

QString running(const QString &logPath)
{
    return QStringLiteral("Установщик запущен. Windows Installer закроет программу и установит "
                          "обновление.\nЖурнал: %1")
        .arg(logPath);
}

bool isInstalled(long code)
{
    return code == InstallerCodes::Success || code == InstallerCodes::RestartRequired;
}

} // namespace InstallerTexts

QString installerLogPath(const QString &packagePath)
{
    return QDir::toNativeSeparators(
        QFileInfo(packagePath).absolutePath() + QStringLiteral("/install.log"));
}
