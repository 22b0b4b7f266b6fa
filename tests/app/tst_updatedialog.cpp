// The update installation dialog end to end: download from a local HTTPS
// server, the checks of the package built with wixl, and a fake system
// installer that ends with the codes Windows Installer uses.

#include "app/updatedialog.h"
#include "app/updatedownload.h"
#include "platform/installer/installerlauncher.h"
#include "platform/msi/msidatabase.h"
#include "tests/app/updatetestserver.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

#include <fcntl.h>
#include <sys/stat.h>

using testsupport::fixture;

namespace {

// Runs the fixture script, which writes an MSI with the given upgrade code and version to the path
// in out. The script is found through QORL_SOURCE_DIR, so that variable has to be set before the
// tests start. The calls sit inside QVERIFY in initTestCase, where a failure keeps the test
// functions from running.
bool buildMsi(const QString &out, const QString &upgradeCode, const QString &version)
{
    const testsupport::ToolResult r = testsupport::run("/usr/bin/python3",
        { qEnvironmentVariable("QORL_SOURCE_DIR") + "/tests/fixtures/fx_updater.py", "msi", out,
            upgradeCode, version });
    // Both conditions count: a script that ends with 0 but leaves no file is still a failed build.
    return r.exitCode == 0 && QFileInfo::exists(out);
}

// Parses the key=value lines left by the fake installer. Tests poll this while the installer may
// not have written anything yet, so they ask for a key with contains() before they use its value.
// If a key occurs twice, the later line wins.
QHash<QString, QString> readRecord(const QString &path)
{
    QHash<QString, QString> values;
    for (const QByteArray &line : testsupport::readAll(path).split('\n')) {
        const qsizetype eq = line.indexOf('=');
        // The split is at the first '=', so a value may contain more of them: "log=/a=b" gives
        // "log" and "/a=b". Lines without '=' (index -1) or with an empty key (index 0) are
        // skipped.
        if (eq > 0)
            values.insert(QString::fromUtf8(line.left(eq)), QString::fromUtf8(line.mid(eq + 1)));
    }
    return values;
}

// Returns the permission bits of the path itself: lstat does not follow a symbolic link. A failed
// lstat gives 0, which matches none of the modes the tests expect, so a vanished file makes the
// comparison fail.
mode_t modeOf(const QString &path)
{
    struct stat st {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    // The mask drops the file type and keeps the permission, setuid, setgid and sticky bits: a
    // regular file with 0100400 becomes 0400.
    return st.st_mode & 07777;
}

// Moves the access and modification times back by the given number of days. Call it after the last
// write, since writing a file or adding an entry to a folder sets the modification time to now
// again.
bool setAge(const QString &path, int days)
{
    const QDateTime when = QDateTime::currentDateTime().addDays(-days);
    struct timespec times[2];
    times[0].tv_sec = times[1].tv_sec = when.toSecsSinceEpoch();
    times[0].tv_nsec = times[1].tv_nsec = 0;
    // AT_SYMLINK_NOFOLLOW ages a link itself. Without it, ageing the link in oldFoldersCleaned
    // would change the folder it points to instead.
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// The result is in lower case, as toHex() produces it; package() turns it to upper case for the
// announcement.
QString sha256Hex(const QByteArray &data)
{
    return QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex());
}

// The status texts here are compared in full, so a change of wording in the dialog has to be
// repeated in these constants.
const QString kInstalled = QStringLiteral(
    "Установка завершена. Перезапустите программу, чтобы использовать новую версию.");
const QString kRestart = QStringLiteral(
    "Windows Installer завершил установку и сообщил, что требуется перезагрузка Windows. "
    "Автоматическая перезагрузка отключена.");
const QString kDeclined = QStringLiteral(
    "Запрос прав Windows отменён. Программа остаётся открытой; установку можно повторить.");
const QString kChanged
    = QStringLiteral("Установщик изменился после загрузки. Скачайте обновление заново.");
const QString kOtherProduct
    = QStringLiteral("Этот MSI предназначен для другого продукта или версии. Установка отменена.");

} // namespace

// Each test hands the dialog a JSON description of an update and then watches its status text,
// buttons and files. The dialog starts the download by itself, and after a good package and a true
// answer from the save callback it also starts the installer, so a test needs no click for the
// first attempt. The server, the temporary folder and the good package are built once and shared;
// init() resets the installer's record and mode before every test function and data row.
class TestUpdateDialog : public QObject
{
    Q_OBJECT
private:
    // Created in initTestCase, after the test CA has been set up, and kept for the whole run, so
    // its request counts add up across tests.
    std::unique_ptr<updatetest::Server> m_https;
    QTemporaryDir m_dir;
    QByteArray m_good;
    QString m_record;

    // Publishes the body on the test server and returns the matching announcement. Size and digest
    // are computed from that same body, so a refusal in a test that uses the result unchanged
    // comes from what the package contains, not from a damaged transfer. The digest is announced
    // in upper case while the tests compare in lower case, so the successful installs also show
    // that the case of the hex digits does not matter.
    QJsonObject package(
        const QString &path, const QByteArray &body, const QString &version = "1.0.27")
    {
        m_https->setBody(path, body);
        return QJsonObject { { "version", version }, { "url", m_https->url(path).toString() },
            { "size", body.size() }, { "sha256", sha256Hex(body).toUpper() }, { "type", "msi" } };
    }

    // The private copies made for the installer from one dialog's download.
    static QStringList stagedFolders(const WindowsUpdateDialog &dialog)
    {
        QStringList result;
        const QString folder = QFileInfo(dialog.updateDownload()->filePath()).absolutePath();
        // Looks only at direct children of the download folder, because the iterator is not told
        // to enter subfolders. An empty result means no private copy is left.
        QDirIterator it(folder, { "run-*" }, QDir::Dirs);
        while (it.hasNext())
            result << it.next();
        return result;
    }

private slots:
    void initTestCase()
    {
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        // The running program counts as 1.0.26, one step below the 1.0.27 that most announcements
        // offer.
        QCoreApplication::setApplicationVersion("1.0.26");
        updatetest::trustTestCaOnly();
        QVERIFY(m_dir.isValid());
        m_https = std::make_unique<updatetest::Server>(true);
        QVERIFY(m_https->isListening());
        const QString good = m_dir.filePath("good.msi");
        QVERIFY(buildMsi(good, productUpgradeCode(), "1.0.27"));
        m_good = testsupport::readAll(good);
        // The product's own code compared ignoring case.
        const QString lower = m_dir.filePath("lower.msi");
        QVERIFY(buildMsi(lower, productUpgradeCode().toLower(), "1.0.27"));
        m_https->setBody("/lower.msi", testsupport::readAll(lower));
        // Holds 1.0.28 inside but is later announced as 1.0.27, which gives a package whose digest
        // is right and whose version is wrong.
        const QString newer = m_dir.filePath("newer.msi");
        QVERIFY(buildMsi(newer, productUpgradeCode(), "1.0.28"));
        m_https->setBody("/newer.msi", testsupport::readAll(newer));
        m_record = m_dir.filePath("installer-record.txt");
        // Environment variables are passed on to child processes, so the script started in place
        // of the system installer sees the record path and the mode that a test sets before the
        // launch.
        qputenv("QORL_INSTALLER_PROGRAM", fixture("updater/fake-msiexec.sh").toUtf8());
        qputenv("FAKE_MSIEXEC_RECORD", m_record.toUtf8());
    }

    void init()
    {
        // A record left by the previous row would satisfy the wait for its "sha256" key at once,
        // and the test would then check the wrong run.
        QFile::remove(m_record);
        // Tests leave their own mode or delay behind, for example "decline" after a retry, so both
        // go back to a quick success here.
        qputenv("FAKE_MSIEXEC_MODE", "0");
        qunsetenv("FAKE_MSIEXEC_SLEEP");
    }

    void installerOutcome_data()
    {
        QTest::addColumn<QByteArray>("mode");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("installEnabled");
        // Codes 0 and 3010 both count as installed and leave the install button disabled. The
        // other two codes are failures that allow a retry; their text has %1 for the log path,
        // which is known only once the dialog has chosen its download folder.
        QTest::newRow("0") << QByteArray("0") << kInstalled << false;
        QTest::newRow("3010") << QByteArray("3010") << kRestart << false;
        QTest::newRow("1603") << QByteArray("1603")
                              << "Установка не завершена (код 1603). Программа "
                                 "остаётся открытой. Журнал: %1"
                              << true;
        QTest::newRow("1602") << QByteArray("1602")
                              << "Установка не завершена (код 1602). Программа "
                                 "остаётся открытой. Журнал: %1"
                              << true;
    }

    // Follows one run from download to exit code, then checks the private copy, the log and the
    // buttons, and finally what stays on disk after the dialog is closed. Rows that end in failure
    // also go through a second, declined attempt.
    void installerOutcome()
    {
        QFETCH(QByteArray, mode);
        QFETCH(QString, text);
        QFETCH(bool, installEnabled);
        qputenv("FAKE_MSIEXEC_MODE", mode);
        int saves = 0;
        auto *dialog = new WindowsUpdateDialog(package("/good.msi", m_good), [&saves] {
            ++saves;
            return true;
        });
        // The dialog deletes itself on close, so it lives on the heap and the guard turns null
        // once it is gone.
        QPointer<WindowsUpdateDialog> guard(dialog);
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        dialog->show();
        QCOMPARE(dialog->objectName(), QString("AppDialog"));
        QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);

        // The package and log values are read from the same record right after this wait, so the
        // script must have written them by the time the "sha256" line appears.
        QTRY_VERIFY_WITH_TIMEOUT(readRecord(m_record).contains("sha256"), 20000);
        const QHash<QString, QString> record = readRecord(m_record);
        const QString staged = record.value("package");
        // The log lies beside the downloaded package.
        const QString log = installerLogPath(dialog->updateDownload()->filePath());
        // Only the failure texts contain %1; the others are compared as they stand, without
        // calling arg().
        QTRY_COMPARE_WITH_TIMEOUT(
            dialog->statusText(), text.contains("%1") ? text.arg(log) : text, 20000);
        QCOMPARE(saves, 1);

        // The installer got a private read-only copy whose digest is the announced one.
        QCOMPARE(record.value("sha256"), sha256Hex(m_good));
        QCOMPARE(record.value("log"), log);
        QVERIFY(QFileInfo::exists(log));
        const QString download = dialog->updateDownload()->filePath();
        QVERIFY(staged != download);
        // The copy lies one level below the download's folder: for update-A/run-B/x.msi, going up
        // twice gives update-A, the folder that holds the download.
        QCOMPARE(QFileInfo(QFileInfo(staged).absolutePath()).absolutePath(),
            QFileInfo(download).absolutePath());
        QVERIFY(QFileInfo(staged).absolutePath().section('/', -1).startsWith("run-"));
        // Exact modes: the owner may read the copy but not write it, and no one else can enter its
        // folder. This also shows that the copy still exists after the installer has ended, since
        // modeOf gives 0 for a missing file.
        QCOMPARE(modeOf(staged), mode_t(0400));
        QCOMPARE(modeOf(QFileInfo(staged).absolutePath()), mode_t(0700));
        QVERIFY(download.startsWith(updateDownloadRoot() + "/update-"));

        QVERIFY(!dialog->isInstalling());
        QCOMPARE(dialog->installButton()->isEnabled(), installEnabled);
        QCOMPARE(dialog->cancelButton()->text(), QString("Закрыть"));
        QVERIFY(dialog->cancelButton()->isEnabled());

        if (installEnabled) {
            // A retry keeps the log the status named, whatever the retry does.
            const QByteArray logged = testsupport::readAll(log);
            qputenv("FAKE_MSIEXEC_MODE", "decline");
            dialog->installButton()->click();
            QTRY_COMPARE_WITH_TIMEOUT(dialog->statusText(), kDeclined, 30000);
            QCOMPARE(testsupport::readAll(log), logged);
        }

        // The folder handed to the installer stays after the dialog is gone.
        dialog->cancelButton()->click();
        // Deletion on close is deferred to the event loop, so the guard has to be polled; a plain
        // check right after the click could still see the dialog.
        QTRY_VERIFY(!guard);
        QVERIFY(QFileInfo::exists(download));
        QVERIFY(QFileInfo::exists(log));
        // (After the declined retry no installer holds the private copy.)
        QCOMPARE(QFileInfo::exists(staged), !installEnabled);
    }

    // A declined elevation request keeps the download, so the button offers to install and not to
    // download again, but the private copy is removed. A second attempt with the same dialog then
    // succeeds.
    void elevationDeclinedThenRetried()
    {
        qputenv("FAKE_MSIEXEC_MODE", "decline");
        WindowsUpdateDialog dialog(package("/good.msi", m_good), [] { return true; });
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), kDeclined, 20000);
        QVERIFY(!dialog.isInstalling());
        QVERIFY(dialog.isDownloaded());
        QCOMPARE(dialog.installButton()->text(), QString("Установить"));
        QVERIFY(dialog.installButton()->isEnabled());
        QCOMPARE(dialog.cancelButton()->text(), QString("Отмена"));
        QVERIFY(dialog.cancelButton()->isEnabled());
        QVERIFY(stagedFolders(dialog).isEmpty());

        qputenv("FAKE_MSIEXEC_MODE", "0");
        QFile::remove(m_record);
        dialog.installButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), kInstalled, 20000);
        QCOMPARE(m_https->requests("/good.msi") >= 1, true);
    }

    void refusedBeforeLaunch_data()
    {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("source");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("message");
        // An empty source means the body is not a fixture file: the test takes it from the
        // packages built in initTestCase, chosen by route.
        QTest::newRow("another upgrade code")
            << "/other.msi" << fixture("updater/other-product.msi") << "1.0.27" << kOtherProduct;
        QTest::newRow("another version") << "/newer.msi" << QString() << "1.0.27" << kOtherProduct;
        // The package holds 1.0.27 and the announcement says 1.0.27.0. The extra zero field is
        // enough for a refusal, so the two versions have to agree exactly.
        QTest::newRow("version with suffix")
            << "/good.msi" << QString() << "1.0.27.0" << kOtherProduct;
        QTest::newRow("not an installer")
            << "/junk.msi" << fixture("updater/not-an-msi.msi") << "1.0.27"
            << "Загруженный файл не является корректным установщиком MSI.";
    }

    // The files here arrive intact, with the announced size and digest, and are turned down when
    // their content is examined. The dialog then no longer counts the file as downloaded and
    // offers a new download.
    void refusedBeforeLaunch()
    {
        QFETCH(QString, route);
        QFETCH(QString, source);
        QFETCH(QString, version);
        QFETCH(QString, message);
        QByteArray body = source.isEmpty() ? QByteArray() : testsupport::readAll(source);
        if (route == "/newer.msi")
            body = testsupport::readAll(m_dir.filePath("newer.msi"));
        if (route == "/good.msi")
            body = m_good;
        WindowsUpdateDialog dialog(package(route, body, version), [] { return true; });
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), message, 20000);
        QVERIFY(!QFileInfo::exists(m_record)); // the installer never ran
        QVERIFY(!dialog.isDownloaded());
        QCOMPARE(dialog.installButton()->text(), QString("Повторить загрузку"));
        QVERIFY(dialog.installButton()->isEnabled());
        QVERIFY(stagedFolders(dialog).isEmpty());
    }

    // Without the package reader the download cannot be judged: the dialog
    // says the program is at fault, keeps the file and offers no new
    // download; the installer never runs.
    void missingReaderKeepsTheDownload()
    {
        MsiDatabase::setModulePathForTests(m_dir.filePath("absent/libqorl-msi.so"));
        // QCOMPARE and QVERIFY return from the function when they fail, so the path is restored by
        // a scope guard. The module path is shared by the whole process, and without the reset the
        // following tests would find no reader either.
        const auto restore = qScopeGuard([] { MsiDatabase::setModulePathForTests({}); });
        WindowsUpdateDialog dialog(package("/good.msi", m_good), [] { return true; });
        dialog.show();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(),
            QString("Не удалось проверить установщик: не удалось загрузить модуль libqorl-msi.so. "
                    "Переустановите программу."),
            20000);
        QVERIFY(!QFileInfo::exists(m_record));
        QVERIFY(dialog.isDownloaded());
        QVERIFY(dialog.installButton()->text() != QString("Повторить загрузку"));
        QVERIFY(stagedFolders(dialog).isEmpty());
    }

    // The dialog is not shown here, yet it still reaches the installed state: download and
    // installation do not depend on the window being visible.
    void upgradeCodeComparedIgnoringCase()
    {
        const QByteArray body = testsupport::readAll(m_dir.filePath("lower.msi"));
        WindowsUpdateDialog dialog(package("/lower.msi", body), [] { return true; });
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), kInstalled, 20000);
    }

    // Covers the save callback first and the changed file second. A refusal from the callback
    // postpones the installation and keeps the download; a changed file is rejected and has to be
    // fetched again.
    void postponedThenAlteredFile()
    {
        int saves = 0;
        bool allowSave = false;
        WindowsUpdateDialog dialog(package("/good.msi", m_good), [&] {
            ++saves;
            return allowSave;
        });
        dialog.show();
        const QString postponed("Установка отложена. Сохраните документы и нажмите «Установить».");
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), postponed, 20000);
        QVERIFY(dialog.installButton()->isEnabled());
        QCOMPARE(dialog.installButton()->text(), QString("Установить"));
        // The automatic attempt after the download made the first call of the callback, so this
        // click brings the count to 2. The new status is compared without waiting because the
        // callback is asked within the click.
        dialog.installButton()->click(); // asks again
        QCOMPARE(saves, 2);
        QCOMPARE(dialog.statusText(), postponed);

        // Somebody changes the downloaded file before the installation.
        QFile file(dialog.updateDownload()->filePath());
        // One appended byte changes both the size and the digest.
        QVERIFY(file.open(QIODevice::Append));
        file.write("X");
        file.close();
        allowSave = true;
        dialog.installButton()->click();
        // No wait is needed: the file is checked again before the click returns.
        QCOMPARE(dialog.statusText(), kChanged);
        QVERIFY(!QFileInfo::exists(m_record));
        QCOMPARE(dialog.installButton()->text(), QString("Повторить загрузку"));
        QVERIFY(stagedFolders(dialog).isEmpty());

        // The button downloads anew and the fresh file installs.
        const int before = m_https->requests("/good.msi");
        dialog.installButton()->click();
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), kInstalled, 20000);
        QCOMPARE(m_https->requests("/good.msi"), before + 1);
        QCOMPARE(readRecord(m_record).value("sha256"), sha256Hex(m_good));
    }

    // While the installer runs, the dialog must withstand both ways of dismissing it, and it
    // becomes final only when the installer ends.
    void noCloseWhileInstalling()
    {
        // The delay keeps the fake installer alive long enough to check the running state; init()
        // removes it before the next test.
        qputenv("FAKE_MSIEXEC_SLEEP", "2");
        WindowsUpdateDialog dialog(package("/good.msi", m_good), [] { return true; });
        dialog.show();
        QTRY_VERIFY_WITH_TIMEOUT(dialog.isInstalling(), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(readRecord(m_record).contains("sha256"), 20000);
        const QString staged = readRecord(m_record).value("package");
        QCOMPARE(dialog.statusText(),
            InstallerTexts::running(installerLogPath(dialog.updateDownload()->filePath())));
        // The comparison above takes its text from the program's own function, so it would accept
        // any wording. This one fixes the actual words.
        QVERIFY(dialog.statusText().startsWith("Установщик запущен. Windows Installer закроет "
                                               "программу и установит обновление.\nЖурнал: "));
        QVERIFY(!dialog.installButton()->isEnabled());
        QVERIFY(!dialog.cancelButton()->isEnabled());
        // reject() is called directly and then reached through the Escape key, which QDialog maps
        // to the same slot.
        dialog.reject();
        QTest::keyClick(&dialog, Qt::Key_Escape);
        QVERIFY(dialog.isVisible());
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(), kInstalled, 20000);
    }

    void failedDownloadOffersRetry()
    {
        QJsonObject p = package("/good.msi", m_good);
        // Changes nothing but the scheme, so the address is refused for not being HTTPS although
        // size and digest are present.
        p.insert("url", QString(p.value("url").toString()).replace("https://", "http://"));
        WindowsUpdateDialog dialog(p, [] { return true; });
        QTRY_COMPARE_WITH_TIMEOUT(dialog.statusText(),
            QString("Некорректные данные обновления: нужны HTTPS, размер и SHA-256 установщика."),
            5000);
        QCOMPARE(dialog.installButton()->text(), QString("Повторить загрузку"));
        QVERIFY(dialog.installButton()->isEnabled());
        p.remove("size"); // absent size is refused too
        WindowsUpdateDialog second(p, [] { return true; });
        QTRY_VERIFY(second.installButton()->isEnabled());
    }

    // Closing the dialog during a download must delete its folder, whereas after a finished
    // download that was handed to the installer the folder stays, as installerOutcome checks.
    void closingBeforeDownloadRemovesFolder()
    {
        updatetest::Response stalled;
        stalled.body = m_good;
        stalled.stallAfter = 1000;
        m_https->set("/stall.msi", stalled);
        QJsonObject p = package("/good.msi", m_good);
        // The announcement keeps the size and digest of the good package, which is also the body
        // of the stalled response, so the dialog has no reason to refuse before the transfer
        // begins.
        p.insert("url", m_https->url("/stall.msi").toString());
        auto *dialog = new WindowsUpdateDialog(p, [] { return true; });
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<WindowsUpdateDialog> guard(dialog);
        dialog->show();
        // Both figures print as 0.0 because the amounts are so small: 1000 bytes are about 0.001
        // MB.
        QTRY_VERIFY_WITH_TIMEOUT(
            dialog->statusText().startsWith("Загрузка установщика: 0.0 из 0.0 МБ"), 20000);
        // The path is taken while the dialog is alive, since the dialog and its download object
        // are gone when the folder is checked.
        const QString folder = QFileInfo(dialog->updateDownload()->filePath()).absolutePath();
        QVERIFY(QFileInfo::exists(folder));
        dialog->cancelButton()->click();
        QTRY_VERIFY(!guard);
        QVERIFY(!QFileInfo::exists(folder));
    }

    // Places entries on both sides of each cleaning rule in the real download root: age, name
    // pattern, symbolic link and plain file. Only a real folder with the update- prefix that is
    // old enough may disappear.
    void oldFoldersCleaned()
    {
        const QString root = updateDownloadRoot();
        QVERIFY(QDir().mkpath(root));
        const auto makeFolder = [&](const QString &name, int days) {
            const QString path = root + "/" + name;
            QDir().mkpath(path);
            QFile f(path + "/update.msi");
            f.open(QIODevice::WriteOnly);
            f.write("old");
            f.close();
            setAge(path + "/update.msi", days);
            // The folder is aged last, because creating the file inside it has just refreshed its
            // modification time.
            setAge(path, days);
            return path;
        };
        // The ages 31 and 29 days lie on either side of the limit. The folder of 40 days is old
        // enough but has the wrong prefix, so it must stay.
        const QString old = makeFolder("update-old111", 31);
        const QString young = makeFolder("update-young1", 29);
        const QString unrelated = makeFolder("keep-old1111", 40);
        // An old folder outside the root, reached through a symbolic link.
        const QString outside = m_dir.filePath("outside-old");
        QDir().mkpath(outside);
        QFile marker(outside + "/marker");
        marker.open(QIODevice::WriteOnly);
        marker.close();
        setAge(outside, 60);
        const QString link = root + "/update-link11";
        // The root outlives a test run, and QFile::link fails if the name is already taken, so a
        // link from an earlier run is removed first.
        QFile::remove(link);
        QVERIFY(QFile::link(outside, link));
        setAge(link, 60);
        // A plain old file with the folder pattern.
        QFile plain(root + "/update-file11");
        plain.open(QIODevice::WriteOnly);
        plain.close();
        setAge(plain.fileName(), 60);

        // The dialog cleans the root when it opens.
        {
            QJsonObject p = package("/good.msi", m_good);
            // The address is not HTTPS, so no download starts. The event loop does not run in this
            // block either, so the cleaning has to happen directly, not in a queued call.
            p.insert("url", "http://127.0.0.1:9/none.msi");
            WindowsUpdateDialog dialog(p, [] { return true; });
        }
        QVERIFY(!QFileInfo::exists(old));
        QVERIFY(QFileInfo::exists(young + "/update.msi"));
        QVERIFY(QFileInfo::exists(unrelated));
        // isSymLink() looks at the link itself, whereas exists() would follow it to the target.
        // The marker then shows that the cleaning did not reach through the link.
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(QFileInfo::exists(outside + "/marker"));
        QVERIFY(QFileInfo::exists(plain.fileName()));

        // The age rule itself, against a given clock.
        QCOMPARE(cleanOldUpdateFolders(root, QDateTime::currentDateTime().addDays(2)),
            1); // the 29-day one
        QVERIFY(!QFileInfo::exists(young));
        QVERIFY(QFileInfo::exists(outside + "/marker"));
        // A root that does not exist is a normal case and gives 0.
        QCOMPARE(cleanOldUpdateFolders(root + "/missing"), 0);
    }
};

// With QtWidgets included, this macro creates a QApplication, which the dialogs need before they
// can be constructed.
QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
