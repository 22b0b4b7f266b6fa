// The installer launcher with a fake system installer script, and the private
// copy of the package that the installer is given.

#include "platform/installer/installerlauncher.h"
#include "platform/installer/installersource.h"
#include "tests/support/testsupport.h"

#include <QtTest>

#include <csignal>
#include <sys/stat.h>

using testsupport::fixture;

namespace {

QString fakeInstaller()
{
    return fixture(QStringLiteral("updater/fake-msiexec.sh"));
}

// A missing or unreadable file gives an empty hash, so a test can poll this before the script has
// written anything. Each line is split at its first '=', so "a=b=c" yields the value "b=c"; lines
// without '=' or starting with it are skipped.
QHash<QString, QString> readRecord(const QString &path)
{
    QHash<QString, QString> values;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return values;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const qsizetype eq = line.indexOf('=');
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// Polls exitCode() about every 20 ms, with qWait() keeping the event loop turning. The state is
// checked too, so a launcher that has left Running ends the wait whatever code it reports. After
// 20 seconds the result is still StillActive, which makes the caller's comparison fail instead of
// hanging the test.
long waitForExit(InstallerLauncher &launcher)
{
    long code = InstallerCodes::StillActive;
    QDeadlineTimer deadline(20000);
    while (!deadline.hasExpired()) {
        code = launcher.exitCode();
        if (code != InstallerCodes::StillActive
            || launcher.state() != InstallerLauncher::State::Running)
            break;
        QTest::qWait(20);
    }
    return code;
}

// Uses lstat(), so a symbolic link is judged itself and not its target. The mask drops the file
// type bits: 0100400 becomes 0400. A failed lookup gives 0, which matches neither mode expected
// below.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

} // namespace

// The tests drive the launcher through FAKE_MSIEXEC_* variables, which must be set before start(),
// and then compare exit code, state and message text. The private copy tests call prepareSource()
// directly and start no installer.
class TestInstallerLauncher : public QObject
{
    Q_OBJECT
private:
    // Shared by all tests and kept until the object goes, so files of one test are still there in
    // the next. Tests therefore use names of their own or remove a leftover first.
    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QVERIFY(QFileInfo(fakeInstaller()).isExecutable());
    }

    // Qt Test calls this after every test function and data row, failed ones included, so a
    // "decline" mode or a sleep does not leak into the next run.
    void cleanup()
    {
        qunsetenv("FAKE_MSIEXEC_MODE");
        qunsetenv("FAKE_MSIEXEC_RECORD");
        qunsetenv("FAKE_MSIEXEC_SLEEP");
    }

    void arguments()
    {
        // The paths contain a space to show that each stays a single list element without added
        // quotes.
        QCOMPARE(InstallerLauncher::installArguments(
                     QStringLiteral("/u/a b/update.msi"), QStringLiteral("/u/a b/install.log")),
            QStringList(
                { "/i", "/u/a b/update.msi", "/passive", "/norestart", "MSIRESTARTMANAGERCONTROL=0",
                    "MSIRMSHUTDOWN=0", "MSIDISABLERMRESTART=1", "/L*v", "/u/a b/install.log" }));
        QCOMPARE(installerLogPath(QStringLiteral("/u/x/update.msi")),
            QStringLiteral("/u/x/install.log"));
    }

    void configuredProgram()
    {
        qputenv("QORL_INSTALLER_PROGRAM", "  /opt/fake/msiexec  ");
        QCOMPARE(InstallerLauncher::systemInstaller(), QStringLiteral("/opt/fake/msiexec"));
        qunsetenv("QORL_INSTALLER_PROGRAM");
    }

    void exitCodes_data()
    {
        QTest::addColumn<QByteArray>("mode");
        // The rows need the L suffix, because Qt Test checks each value's type against its column
        // and an int does not match long.
        QTest::addColumn<long>("code");
        QTest::addColumn<QString>("text");
        // Has to equal what installerLogPath() derives from update.msi in exitCodes(), since the
        // failure texts end with this path.
        const QString log = m_dir.filePath(QStringLiteral("install.log"));
        QTest::newRow("done")
            << QByteArray("0") << 0L
            << "Установка завершена. Перезапустите программу, чтобы использовать новую версию.";
        QTest::newRow("restart") << QByteArray("3010") << 3010L
                                 << "Windows Installer завершил установку и сообщил, что требуется "
                                    "перезагрузка Windows. Автоматическая перезагрузка отключена.";
        QTest::newRow("failed")
            << QByteArray("1603") << 1603L
            << "Установка не завершена (код 1603). Программа остаётся открытой. Журнал: " + log;
        QTest::newRow("user cancel")
            << QByteArray("1602") << 1602L
            << "Установка не завершена (код 1602). Программа остаётся открытой. Журнал: " + log;
    }

    void exitCodes()
    {
        QFETCH(QByteArray, mode);
        QFETCH(long, code);
        QFETCH(QString, text);
        const QString package = m_dir.filePath(QStringLiteral("update.msi"));
        // The result is not checked: only the first row makes the copy, and for later rows
        // QFile::copy() returns false because it never overwrites.
        QFile::copy(fixture(QStringLiteral("updater/other-product.msi")), package);
        const QString log = installerLogPath(package);
        // A log left by the previous row would satisfy the existence check at the end.
        QFile::remove(log);
        qputenv("FAKE_MSIEXEC_MODE", mode);

        InstallerLauncher launcher;
        QCOMPARE(launcher.state(), InstallerLauncher::State::Idle);
        QVERIFY(launcher.start(fakeInstaller(), InstallerLauncher::installArguments(package, log),
            m_dir.filePath(QStringLiteral("output.txt"))));
        QCOMPARE(waitForExit(launcher), code);
        QCOMPARE(launcher.state(), InstallerLauncher::State::Finished);
        QCOMPARE(InstallerTexts::finished(code, log), text);
        QCOMPARE(InstallerTexts::isInstalled(code), code == 0 || code == 3010);
        QVERIFY2(QFileInfo::exists(log), "the installer got the log path");
    }

    // Here start() succeeds and the refusal shows only once the process has ended: the state
    // becomes NotStarted instead of Finished, and startError() holds 1223, which has a message of
    // its own.
    void elevationDeclined()
    {
        qputenv("FAKE_MSIEXEC_MODE", "decline");
        const QString record = m_dir.filePath(QStringLiteral("record.txt"));
        qputenv("FAKE_MSIEXEC_RECORD", record.toUtf8());
        InstallerLauncher launcher;
        QVERIFY(launcher.start(fakeInstaller(),
            InstallerLauncher::installArguments(
                fixture("updater/other-product.msi"), m_dir.filePath("declined.log")),
            m_dir.filePath(QStringLiteral("output.txt"))));
        QCOMPARE(waitForExit(launcher), InstallerCodes::Failure);
        QCOMPARE(launcher.state(), InstallerLauncher::State::NotStarted);
        QCOMPARE(launcher.startError(), 1223UL);
        QCOMPARE(InstallerTexts::startFailed(launcher.startError()),
            QStringLiteral("Запрос прав Windows отменён. Программа остаётся открытой; установку "
                           "можно повторить."));
        QVERIFY(!QFileInfo::exists(m_dir.filePath("declined.log")));
    }

    // Unlike a declined request, these failures are reported by start() itself: 2 for a program
    // that does not exist, 5 for one that may not be executed.
    void startFailures()
    {
        InstallerLauncher launcher;
        QVERIFY(
            !launcher.start(m_dir.filePath(QStringLiteral("no-such-installer")), {}, QString()));
        QCOMPARE(launcher.state(), InstallerLauncher::State::NotStarted);
        QCOMPARE(launcher.startError(), 2UL);
        QCOMPARE(InstallerTexts::startFailed(launcher.startError()),
            QStringLiteral("Не удалось запустить установщик. Код Windows: 2."));
        QCOMPARE(launcher.exitCode(), InstallerCodes::Failure);

        const QString plain = m_dir.filePath(QStringLiteral("not-executable"));
        QFile f(plain);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\nexit 0\n");
        f.close();
        // The content is a valid script, so the missing execute permission is the only reason left
        // for the failure.
        QVERIFY(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
        InstallerLauncher second;
        QVERIFY(!second.start(plain, {}, QString()));
        QCOMPARE(second.startError(), 5UL);
    }

    void runningInstallerOutlivesLauncher()
    {
        qputenv("FAKE_MSIEXEC_MODE", "0");
        // The delay must outlast the checks inside the block and the 200 ms wait after it, or the
        // process would be gone before kill() looks for it.
        qputenv("FAKE_MSIEXEC_SLEEP", "3");
        const QString record = m_dir.filePath(QStringLiteral("running.txt"));
        // An old record would supply the pid of an earlier process.
        QFile::remove(record);
        qputenv("FAKE_MSIEXEC_RECORD", record.toUtf8());
        qint64 pid = 0;
        {
            InstallerLauncher launcher;
            QVERIFY(launcher.start(fakeInstaller(),
                InstallerLauncher::installArguments(
                    fixture("updater/other-product.msi"), m_dir.filePath("running.log")),
                m_dir.filePath(QStringLiteral("running-output.txt"))));
            QTRY_VERIFY_WITH_TIMEOUT(readRecord(record).contains(QStringLiteral("pid")), 10000);
            pid = readRecord(record).value(QStringLiteral("pid")).toLongLong();
            QCOMPARE(launcher.exitCode(), InstallerCodes::StillActive);
            QCOMPARE(launcher.state(), InstallerLauncher::State::Running);
        }
        // A missing pid converts to 0, and kill() with 0 addresses the caller's own process group
        // and would succeed, so the test must stop here.
        QVERIFY(pid > 0);
        // Gives a process ended by the launcher's destructor time to disappear before the check.
        QTest::qWait(200);
        QCOMPARE(::kill(static_cast<pid_t>(pid), 0), 0); // still running
        // The exit code must still reach the output file although the launcher object no longer
        // exists.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(m_dir.filePath("running-output.txt"))
                && testsupport::readAll(m_dir.filePath("running-output.txt")).contains("exitCode"),
            30000);
        // Once it has ended it is reaped, not left behind as a zombie.
        QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(QStringLiteral("/proc/%1").arg(pid)), 30000);
    }

    void privateCopy()
    {
        const QString package = m_dir.filePath(QStringLiteral("copy-source.msi"));
        QFile::remove(package);
        QVERIFY(QFile::copy(fixture(QStringLiteral("updater/other-product.msi")), package));
        PreparedSource prepared;
        QString error;
        QVERIFY2(
            WindowsInstallerAccess::prepareSource(package, &prepared, &error), qPrintable(error));
        QVERIFY(error.isEmpty());
        // The copy lies in a new "run-" folder beside the package, open to the owner alone, and
        // the file itself is read-only.
        QCOMPARE(QFileInfo(prepared.folder).absolutePath(), QFileInfo(package).absolutePath());
        QVERIFY(QFileInfo(prepared.folder).fileName().startsWith(QLatin1String("run-")));
        QCOMPARE(QFileInfo(prepared.path).absolutePath(), prepared.folder);
        QCOMPARE(modeOf(prepared.folder), mode_t(0700));
        QCOMPARE(modeOf(prepared.path), mode_t(0400));
        QCOMPARE(testsupport::readAll(prepared.path), testsupport::readAll(package));
        // sha256sum prints 64 hex digits before the file name, hence left(64).
        const testsupport::ToolResult judge
            = testsupport::run(QStringLiteral("sha256sum"), { prepared.path });
        QCOMPARE(prepared.sha256, judge.out.left(64));

        // The copy does not follow later changes of the original.
        QFile original(package);
        // Appending changes the original in place, so a hard or symbolic link posing as a copy
        // would change its digest too.
        QVERIFY(original.open(QIODevice::Append));
        original.write("tampered");
        original.close();
        QCOMPARE(testsupport::run(QStringLiteral("sha256sum"), { prepared.path }).out.left(64),
            prepared.sha256);
    }

    void privateCopyRefusals()
    {
        const QString target = m_dir.filePath(QStringLiteral("real.msi"));
        QFile::copy(fixture(QStringLiteral("updater/other-product.msi")), target);
        const QString link = m_dir.filePath(QStringLiteral("link.msi"));
        QVERIFY(QFile::link(target, link));
        const auto runs = [this] {
            return QDir(m_dir.path()).entryList({ QStringLiteral("run-*") }, QDir::Dirs).size();
        };
        // Compared as a count, not against zero, because privateCopy() works in the same directory
        // and its folder may still be there.
        const int before = runs();

        PreparedSource prepared;
        QString error;
        // The link points to a valid package, so it is refused for being a link and not for its
        // content.
        QVERIFY(!WindowsInstallerAccess::prepareSource(link, &prepared, &error));
        QCOMPARE(error,
            QStringLiteral("Не удалось предоставить службе Windows Installer доступ к "
                           "установщику. Код Windows: 87. Установка не запущена."));
        QVERIFY(!WindowsInstallerAccess::prepareSource(
            m_dir.filePath("missing.msi"), &prepared, &error));
        QVERIFY2(error.contains(QStringLiteral("Код Windows: 2.")), qPrintable(error));
        QVERIFY(!WindowsInstallerAccess::prepareSource(m_dir.path(), &prepared, &error));
        QVERIFY(!WindowsInstallerAccess::prepareSource(QString(), &prepared, &error));
        QVERIFY2(error.contains(QStringLiteral("Код Windows: 87.")), qPrintable(error));
        QCOMPARE(runs(), before); // nothing left behind
    }
};

QTEST_GUILESS_MAIN(TestInstallerLauncher)
#include "tst_installerlauncher.moc"
