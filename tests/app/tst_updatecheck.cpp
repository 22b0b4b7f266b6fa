// The update check: the manifest decision on its own, and whole checks
// against a local HTTPS server (test CA trusted only inside this test).

#include "app/updatecheck.h"
#include "app/updatedialog.h"
#include "tests/app/updatetestserver.h"
#include "tests/support/testsupport.h"

#include <QtTest>
#include <QtWidgets>

using Outcome = UpdateDecision::Outcome;

namespace {

// Nests the channels under the product's key as the checker reads them. An empty topChannel or
// latestVersion leaves its key out altogether, so the rows can test a manifest without it.
QByteArray manifest(const QJsonObject &channels, const QString &topChannel = QString(),
    const QString &latestVersion = QString())
{
    QJsonObject product { { "channels", channels } };
    if (!latestVersion.isEmpty())
        product.insert("latestVersion", latestVersion);
    QJsonObject root { { "products", QJsonObject { { "qorl-quillop", product } } } };
    if (!topChannel.isEmpty())
        root.insert("channel", topChannel);
    return QJsonDocument(root).toJson(QJsonDocument::Compact);
}

// The package is filed under windows-x64 alone, the platform whose name the expected messages
// show.
QJsonObject channel(const QJsonObject &package)
{
    return QJsonObject { { "platforms", QJsonObject { { "windows-x64", package } } } };
}

// A complete installer entry. An empty version leaves the key out, so the product's latestVersion
// has to supply it.
QJsonObject msiPackage(const QString &version, const QString &url = "https://example.invalid/q.msi")
{
    // The size is 1024 * 1024 bytes, which the message shows as 1.00 МБ. The notes key is there to
    // show that the package is passed on with all its keys.
    QJsonObject p { { "url", url }, { "type", "msi" }, { "sha256", QString(64, 'a') },
        { "size", 1048576 }, { "notes", "kept as it is" } };
    if (!version.isEmpty())
        p.insert("version", version);
    return p;
}

// Searches the window's children at every depth. A dialog that is closed but not yet deleted is
// still a child, so visibility decides.
QList<QDialog *> visibleDialogs(QWidget *window)
{
    QList<QDialog *> result;
    for (QDialog *d : window->findChildren<QDialog *>())
        if (d->isVisible())
            result << d;
    return result;
}

// Returns null when no button has the name. Several tests rely on that to show that a result
// offers no action.
QPushButton *buttonNamed(QWidget *dialog, const QString &objectName)
{
    for (QPushButton *b : dialog->findChildren<QPushButton *>())
        if (b->objectName() == objectName)
            return b;
    return nullptr;
}

} // namespace

// The decision tests call decideUpdate with a reply built by hand, while the whole checks put a
// manifest on a local server, point QORL_UPDATE_URL or the settings at it and wait for
// checkFinished. What the user would see is then read from the status texts and from the dialogs
// under the window. Links are caught by openUrl instead of reaching a browser.
class TestUpdateCheck : public QObject
{
    Q_OBJECT
public slots:
    // QDesktopServices calls this by its name, so it has to stay a slot that takes one QUrl.
    void openUrl(const QUrl &url) { m_opened << url; }

private:
    // Both servers are started once and shared by the tests, which keep apart by using paths of
    // their own.
    std::unique_ptr<updatetest::Server> m_https;
    std::unique_ptr<updatetest::Server> m_http;
    // Links opened since the last cleanup, in order.
    QList<QUrl> m_opened;

    // What one check produced: the status callback adds to statuses, and the checkFinished handler
    // stores the decision before it sets finished.
    struct Run {
        UpdateDecision decision;
        bool finished = false;
        QStringList statuses;
    };

    // One whole check with a fresh window and checker.
    void runCheck(QWidget &window, UpdateChecker &checker, Run &run, bool silent)
    {
        // Connected before check() so that a signal sent during the call is seen too. The
        // connection outlives this helper: a second check with the same checker also writes to the
        // earlier Run, which must therefore still exist.
        QObject::connect(&checker, &UpdateChecker::checkFinished, &window,
            [&run](const UpdateDecision &d, bool) {
                run.decision = d;
                run.finished = true;
            });
        checker.check(silent);
        // The wait runs the event loop, which the network reply needs. A timeout leaves only this
        // helper, and the calling test goes on to its own checks.
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 20000);
        // The checker must be idle again once the result is out, or a following check would be
        // ignored.
        QVERIFY(!checker.isChecking());
    }

private slots:
    void initTestCase()
    {
        // QSettings() finds its store by these two names, so they are set before any test reads,
        // writes or clears settings.
        QCoreApplication::setOrganizationName("qorl");
        QCoreApplication::setApplicationName("qorl-quillop");
        // The running version for the whole checks: 1.0.27 on a server is an update, 1.0.26 is
        // not. It is also the version sent in the User-Agent header.
        QCoreApplication::setApplicationVersion("1.0.26");
        updatetest::trustTestCaOnly();
        m_https = std::make_unique<updatetest::Server>(true);
        m_http = std::make_unique<updatetest::Server>(false);
        QVERIFY(m_https->isListening() && m_http->isListening());
        // Plain http is caught as well, so an empty m_opened shows that an http link was not
        // opened either.
        QDesktopServices::setUrlHandler("https", this, "openUrl");
        QDesktopServices::setUrlHandler("http", this, "openUrl");
    }

    void cleanupTestCase()
    {
        // The handlers point to this object, so they are removed before it is destroyed.
        QDesktopServices::unsetUrlHandler("https");
        QDesktopServices::unsetUrlHandler("http");
    }

    // Runs after each test and each data row. An address left in the environment would win over
    // the next test's settings, and a left setting would give an address to the test that needs
    // none.
    void cleanup()
    {
        qunsetenv("QORL_UPDATE_URL");
        QSettings().clear();
        m_opened.clear();
    }

    void newerVersion_data()
    {
        QTest::addColumn<QString>("offered");
        QTest::addColumn<QString>("running");
        QTest::addColumn<bool>("newer");
        QTest::newRow("patch") << "1.0.27"
                               << "1.0.26" << true;
        QTest::newRow("same") << "1.0.26"
                              << "1.0.26" << false;
        // As text 1.0.9 would come after 1.0.26, since 9 sorts after 2. As numbers 9 is below 26.
        QTest::newRow("older") << "1.0.9"
                               << "1.0.26" << false;
        // The opposite case: 100 is above 26, though as text 1.0.100 sorts first.
        QTest::newRow("numeric not textual") << "1.0.100"
                                             << "1.0.26" << true;
        // The first three parts are equal, and the extra fourth part decides.
        QTest::newRow("longer is greater") << "1.0.26.1"
                                           << "1.0.26" << true;
        QTest::newRow("suffix ignored") << "1.0.26-rc"
                                        << "1.0.26" << false;
        QTest::newRow("text without number") << "next"
                                             << "1.0.26" << true;
        // Upper case counts: N (78) sorts before a (97). Ignoring case, n would come after a and
        // the offer would be newer.
        QTest::newRow("text lower") << "Next"
                                    << "a" << false;
        // A manifest without a version must not look like an update.
        QTest::newRow("empty offer") << ""
                                     << "1.0.26" << false;
    }

    void newerVersion()
    {
        QFETCH(QString, offered);
        QFETCH(QString, running);
        QFETCH(bool, newer);
        QCOMPARE(isNewerVersion(offered, running), newer);
    }

    // Each row is a manifest, the configured channel and address, and the decision expected from
    // them. A message of * is not compared, and an empty packageVersion means that no package for
    // the installer is expected.
    void decision_data()
    {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("configuredChannel");
        QTest::addColumn<QString>("address");
        // Held as int so that the enum needs no registration as a meta type.
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("link");
        QTest::addColumn<QString>("packageVersion");

        const QString https = "https://updates.test/manifest.json";
        const QString http = "http://updates.test/manifest.json";
        const QJsonObject stable
            = channel(QJsonObject { { "version", "1.0.26" }, { "type", "msi" } });
        // The beta channel is missing, so the package comes from stable, which the manifest names.
        // The message still shows the configured channel, beta.
        QTest::newRow("missing channel falls back to the manifest's")
            << manifest(QJsonObject { { "stable", stable } }, "stable") << "beta" << https
            << int(Outcome::UpToDate) << "Установлена актуальная версия"
            << "Обновлений нет"
            << "Установлена актуальная версия 1.0.26.\nПроверенный канал: beta\nПакет платформы: "
               "windows-x64 · msi"
            << ""
            << "";
        // Neither beta nor lts exists. QJsonObject sorts its keys, so nightly comes before stable
        // although it is added second, and 1.0.30 is offered.
        QTest::newRow("first channel in key order")
            << manifest(QJsonObject { { "stable", channel(msiPackage("1.0.26")) },
                            { "nightly", channel(msiPackage("1.0.30")) } },
                   "lts")
            << "beta" << https << int(Outcome::Available) << "Доступно обновление 1.0.30"
            << "Доступно обновление"
            << "Продукт: КОРЛ PDF Редактор\nТекущая версия: 1.0.26\nДоступная версия: "
               "1.0.30\nПакет: "
               "windows-x64 · msi\nРазмер: 1.00 МБ\nSHA-256: "
                + QString(64, 'a')
            << "https://example.invalid/q.msi"
            << "1.0.30";
        // The package has no version of its own. The expected packageVersion shows that the
        // product's 1.0.27 is written into the package passed on.
        QTest::newRow("product latestVersion")
            << manifest(QJsonObject { { "stable", channel(msiPackage("")) } }, QString(), "1.0.27")
            << "stable" << https << int(Outcome::Available) << "Доступно обновление 1.0.27"
            << "Доступно обновление"
            << "*"
            << "https://example.invalid/q.msi"
            << "1.0.27";
        QTest::newRow("version text without number")
            << manifest(QJsonObject { { "stable", channel(msiPackage("next")) } }) << "stable"
            << https << int(Outcome::Available) << "Доступно обновление next"
            << "Доступно обновление"
            << "*"
            << "https://example.invalid/q.msi"
            << "next";
        // The package's own address is https here: it is the manifest's http address that rules
        // out the installation. The version is still announced, but without a link or a package.
        QTest::newRow("msi over http")
            << manifest(QJsonObject { { "stable", channel(msiPackage("1.0.27")) } }) << "stable"
            << http << int(Outcome::HttpsRequired) << "Доступно обновление 1.0.27"
            << "Обновление Windows"
            << "Для автоматической установки нужен защищённый HTTPS-адрес сервера обновлений."
            << ""
            << "";
        // A type other than msi is offered as a page to open, not installed, so a manifest read
        // over http is accepted and no package is passed on.
        QTest::newRow("download page over https")
            << manifest(QJsonObject { { "stable",
                   channel(QJsonObject { { "version", "1.0.27" }, { "type", "exe" },
                       { "url", "https://example.invalid/get" } }) } })
            << "stable" << http << int(Outcome::Available) << "Доступно обновление 1.0.27"
            << "Доступно обновление"
            << "*"
            << "https://example.invalid/get"
            << "";
        // The reverse case: the page's own scheme decides. The update is still announced, with an
        // empty link.
        QTest::newRow("download page over http is not offered")
            << manifest(QJsonObject { { "stable",
                   channel(QJsonObject { { "version", "1.0.27" }, { "type", "exe" },
                       { "url", "http://example.invalid/get" } }) } })
            << "stable" << https << int(Outcome::Available) << "Доступно обновление 1.0.27"
            << "Доступно обновление"
            << "*"
            << ""
            << "";
        // A file address is dropped like plain http, so refusing http alone would not be enough.
        QTest::newRow("download page with a script link")
            << manifest(QJsonObject { { "stable",
                   channel(QJsonObject { { "version", "1.0.27" }, { "type", "zip" },
                       { "url", "file:///etc/passwd" } }) } })
            << "stable" << https << int(Outcome::Available) << "Доступно обновление 1.0.27"
            << "Доступно обновление"
            << "*"
            << ""
            << "";
        QTest::newRow("not json") << QByteArray("{\"products\": ") << "stable" << https
                                  << int(Outcome::DamagedManifest)
                                  << "Manifest обновлений повреждён"
                                  << "Проверка обновлений"
                                  << "*"
                                  << ""
                                  << "";
        // Valid JSON, but its root is not an object, so it counts as damaged just like the cut-off
        // text above.
        QTest::newRow("json array")
            << QByteArray("[1,2]") << "stable" << https << int(Outcome::DamagedManifest)
            << "Manifest обновлений повреждён"
            << "Проверка обновлений"
            << "*"
            << ""
            << "";
        // The status is a null string here, not an empty one, and decision() tells the two apart.
        QTest::newRow("no product")
            << QByteArray("{\"products\":{\"other\":{}}}") << "stable" << https
            << int(Outcome::NoProduct) << QString() << "Проверка обновлений"
            << "В manifest нет данных для продукта КОРЛ PDF Редактор.\nURL: " + https << ""
            << "";
        // The linux entry is not empty, so the row fails if another platform's package is taken
        // for this one.
        QTest::newRow("no platform")
            << manifest(QJsonObject { { "stable",
                   QJsonObject { { "platforms",
                       QJsonObject { { "linux", QJsonObject { { "a", 1 } } } } } } } })
            << "stable" << https << int(Outcome::NoPackage) << QString() << "Проверка обновлений"
            << "Для этой платформы пока нет пакета обновления.\nТекущая версия: 1.0.26\nURL: "
                + https
            << ""
            << "";
    }

    void decision()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, configuredChannel);
        QFETCH(QString, address);
        QFETCH(int, outcome);
        QFETCH(QString, status);
        QFETCH(QString, title);
        QFETCH(QString, message);
        QFETCH(QString, link);
        QFETCH(QString, packageVersion);
        UpdateCheckReply reply;
        reply.body = body;
        // The final address equals the configured one, as after a request without a redirect.
        reply.finalUrl = QUrl(address);
        const UpdateDecision d = decideUpdate({ address, configuredChannel, "1.0.26" }, reply);
        QCOMPARE(int(d.outcome), outcome);
        QCOMPARE(d.statusText, status);
        // QCOMPARE takes a null and an empty QString as equal, so null is compared on its own.
        QCOMPARE(d.statusText.isNull(), status.isNull());
        QCOMPARE(d.title, title);
        if (message != "*")
            QCOMPARE(d.message, message);
        QCOMPARE(d.link, link);
        QCOMPARE(d.package.value("version").toString(), packageVersion);
        if (!packageVersion.isEmpty()) // the whole platform package travels on
            QCOMPARE(d.package.value("notes").toString(), QString("kept as it is"));
    }

    // The configured address is https but the reply ended at an http one. The final address
    // decides, so the installer is withheld.
    void finalAddressMustStayHttps()
    {
        UpdateCheckReply reply;
        reply.body = manifest(QJsonObject { { "stable", channel(msiPackage("1.0.27")) } });
        reply.finalUrl = QUrl("http://mirror.test/manifest.json");
        const UpdateDecision d
            = decideUpdate({ "https://updates.test/m.json", "stable", "1.0.26" }, reply);
        QCOMPARE(d.outcome, Outcome::HttpsRequired);
        QVERIFY(d.package.isEmpty());
    }

    // The error text goes into the message unchanged, followed by the configured address, since
    // the reply here has no final one.
    void networkErrorText()
    {
        UpdateCheckReply reply;
        reply.networkError = true;
        reply.errorText = "Connection refused";
        const UpdateDecision d
            = decideUpdate({ "https://u.test/m.json", "stable", "1.0.26" }, reply);
        QCOMPARE(d.outcome, Outcome::NetworkError);
        QCOMPARE(d.statusText, QString("Не удалось проверить обновления"));
        QCOMPARE(d.message,
            QString("Не удалось получить manifest обновлений:\nConnection refused\n\nURL: "
                    "https://u.test/m.json"));
        QVERIFY(d.link.isEmpty());
    }

    // The steps build on each other: the built-in address, then the setting over it, then the
    // environment over both. The first comparison needs the clean state that cleanup() leaves.
    void addressFromEnvironmentOrSettings()
    {
        QCOMPARE(updateManifestAddress(), defaultUpdateManifestUrl());
        QSettings().setValue("updates/manifestUrl", "https://settings.test/m.json");
        QCOMPARE(updateManifestAddress(), QString("https://settings.test/m.json"));
        // Spaces and the line break around the value are cut off.
        qputenv("QORL_UPDATE_URL", "  https://env.test/m.json \n");
        QCOMPARE(updateManifestAddress(), QString("https://env.test/m.json"));
        // A value of blanks alone counts as unset, so the setting applies again.
        qputenv("QORL_UPDATE_URL", "   ");
        QCOMPARE(updateManifestAddress(), QString("https://settings.test/m.json"));
        QCOMPARE(updateChannel(), QString("stable"));
        QVERIFY(updateCheckOnStartup());
    }

    // Follows one update through the whole path: check, result dialog, installation dialog,
    // download and the request to save the documents.
    void announcesNewerInstaller()
    {
        const QByteArray msi
            = testsupport::readAll(testsupport::fixture("updater/other-product.msi"));
        // The checksum and the size are taken from the served bytes, so the manifest describes
        // exactly what the download delivers.
        const QString sha = QCryptographicHash::hash(msi, QCryptographicHash::Sha256).toHex();
        m_https->setBody("/pkg.msi", msi);
        QJsonObject package { { "version", "1.0.27" }, { "type", "msi" }, { "sha256", sha },
            { "size", msi.size() }, { "url", m_https->url("/pkg.msi").toString() } };
        m_https->setBody("/announce.json", manifest(QJsonObject { { "stable", channel(package) } }),
            "application/json");
        qputenv("QORL_UPDATE_URL", " " + m_https->url("/announce.json").toEncoded() + " ");

        QWidget window;
        window.resize(900, 700);
        window.show();
        Run run;
        int saves = 0;
        UpdateChecker checker(
            &window, [&run](const QString &s) { run.statuses << s; },
            [&saves] {
                // Answering false means the documents were not saved, which puts the installation
                // off once the download is done.
                ++saves;
                return false;
            });
        // Connected by hand instead of through runCheck(), because the test has to act between the
        // start of the check and its end.
        QObject::connect(&checker, &UpdateChecker::checkFinished, &window,
            [&run](const UpdateDecision &d, bool) {
                run.decision = d;
                run.finished = true;
            });
        checker.check(false);
        // check() returns with the request still running, so the two calls below meet a busy
        // checker.
        QVERIFY(checker.isChecking());
        checker.check(false); // ignored while the first runs
        checker.check(true);
        QTRY_VERIFY_WITH_TIMEOUT(run.finished, 20000);
        // Gives a wrongly started second check the time to show up as another request, status or
        // dialog.
        QTest::qWait(100);
        QCOMPARE(m_https->requests("/announce.json"), 1);
        QCOMPARE(m_https->lastHeader("User-Agent"), QByteArray("QorlPDF/1.0.26"));
        QCOMPARE(run.decision.outcome, Outcome::Available);
        // The exact list also shows that the two ignored calls reported no status.
        QCOMPARE(
            run.statuses, QStringList({ "Проверяю обновления...", "Доступно обновление 1.0.27" }));
        QCOMPARE(run.decision.package.value("sha256").toString(), sha);

        const QList<QDialog *> dialogs = visibleDialogs(&window);
        QCOMPARE(dialogs.size(), 1);
        QDialog *result = dialogs.first();
        QCOMPARE(result->objectName(), QString("AppDialog"));
        QCOMPARE(result->windowTitle(), QString("Доступно обновление"));
        QVERIFY(!result->isModal());
        QPushButton *install = buttonNamed(result, "PrimaryDialogButton");
        QVERIFY(install);
        QCOMPARE(install->text(), QString("Скачать и установить"));
        QCOMPARE(buttonNamed(result, "SecondaryDialogButton")->text(), QString("Закрыть"));
        // The guard turns null when the dialog is deleted, after which result must not be used.
        QPointer<QDialog> resultGuard(result);
        install->click();
        // The wait also runs the event loop, which a deferred deletion needs.
        QTRY_VERIFY(!resultGuard); // closed and deleted
        QPointer<WindowsUpdateDialog> installer = checker.installDialog();
        QVERIFY(installer);
        QVERIFY(installer->isVisible());
        QCOMPARE(installer->windowTitle(), QString("Обновление КОРЛ PDF Редактор"));

        // While the installation dialog is open a check only brings it forward.
        run.finished = false;
        checker.check(false);
        // No check was started, so nothing is left to wait for. The pause and the request count
        // below confirm it.
        QVERIFY(!checker.isChecking());
        QTest::qWait(100);
        QCOMPARE(m_https->requests("/announce.json"), 1);
        QVERIFY(!run.finished);

        // The download runs and then asks for the documents to be saved.
        QTRY_VERIFY_WITH_TIMEOUT(saves == 1, 20000);
        // The callback returned false, so the dialog stays open and tells the user how to go on.
        QCOMPARE(installer->statusText(),
            QString("Установка отложена. Сохраните документы и нажмите «Установить»."));
        // Closing the dialog deletes it, and the checker must then report no installation dialog.
        installer->reject();
        QTRY_VERIFY(!installer);
        QVERIFY(!checker.installDialog());
    }

    // An https address that redirects to http ends as a network error, although the manifest
    // behind it is a valid one with an update.
    void refusedRedirectToHttp()
    {
        m_http->setBody(
            "/plain.json", manifest(QJsonObject { { "stable", channel(msiPackage("1.0.27")) } }));
        m_https->redirect("/redirect.json", m_http->url("/plain.json"));
        const QString address = m_https->url("/redirect.json").toString();
        qputenv("QORL_UPDATE_URL", address.toUtf8());
        QWidget window;
        Run run;
        // No save callback is given, as this check does not get as far as an installation.
        UpdateChecker checker(
            &window, [&run](const QString &s) { run.statuses << s; }, nullptr);
        runCheck(window, checker, run, false);
        QCOMPARE(run.decision.outcome, Outcome::NetworkError);
        QCOMPARE(run.statuses.last(), QString("Не удалось проверить обновления"));
        QVERIFY(run.decision.message.startsWith("Не удалось получить manifest обновлений:\n"));
        // The message names the configured address, not the target of the redirect.
        QVERIFY(run.decision.message.endsWith("\n\nURL: " + address));
        // The http server got no request, so the redirect was refused before it was followed.
        QCOMPARE(m_http->requests("/plain.json"), 0);
        const QList<QDialog *> dialogs = visibleDialogs(&window);
        QCOMPARE(dialogs.size(), 1);
        QCOMPARE(dialogs.first()->windowTitle(), QString("Проверка обновлений"));
        QVERIFY(!buttonNamed(dialogs.first(), "PrimaryDialogButton"));
    }

    void installerOverHttp_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::newRow("interactive") << false;
        QTest::newRow("silent") << true;
    }

    // A manifest at an http address is read and its version announced, but the installer is not
    // offered. The dialog that explains this appears only when the user asked for the check.
    void installerOverHttp()
    {
        QFETCH(bool, silent);
        m_http->setBody(
            "/http.json", manifest(QJsonObject { { "stable", channel(msiPackage("1.0.27")) } }));
        qputenv("QORL_UPDATE_URL", m_http->url("/http.json").toEncoded());
        QWidget window;
        Run run;
        UpdateChecker checker(
            &window, [&run](const QString &s) { run.statuses << s; }, nullptr);
        runCheck(window, checker, run, silent);
        QCOMPARE(run.decision.outcome, Outcome::HttpsRequired);
        QCOMPARE(run.statuses.last(), QString("Доступно обновление 1.0.27"));
        const QList<QDialog *> dialogs = visibleDialogs(&window);
        if (silent) {
            QVERIFY(dialogs.isEmpty());
        } else {
            QCOMPARE(dialogs.size(), 1);
            QCOMPARE(dialogs.first()->windowTitle(), QString("Обновление Windows"));
            QVERIFY(!buttonNamed(dialogs.first(), "PrimaryDialogButton"));
        }
    }

    // A silent check still reports both statuses and leaves out the dialog.
    void silentUpToDate()
    {
        m_https->setBody(
            "/same.json", manifest(QJsonObject { { "stable", channel(msiPackage("1.0.26")) } }));
        qputenv("QORL_UPDATE_URL", m_https->url("/same.json").toEncoded());
        QWidget window;
        Run run;
        UpdateChecker checker(
            &window, [&run](const QString &s) { run.statuses << s; }, nullptr);
        runCheck(window, checker, run, true);
        QCOMPARE(run.decision.outcome, Outcome::UpToDate);
        QCOMPARE(run.statuses,
            QStringList({ "Проверяю обновления...", "Установлена актуальная версия" }));
        QVERIFY(visibleDialogs(&window).isEmpty());
    }

    void silentCheckWithoutAddressStaysQuiet()
    {
        // The rest of the test depends on this: with no built-in address, a clean environment and
        // empty settings leave none at all.
        QCOMPARE(defaultUpdateManifestUrl(), QString());
        QWidget window;
        Run run;
        UpdateChecker checker(
            &window, [&run](const QString &s) { run.statuses << s; }, nullptr);
        QObject::connect(&checker, &UpdateChecker::checkFinished, &window,
            [&run](const UpdateDecision &, bool) { run.finished = true; });
        checker.check(true);
        // The silent call returns without starting anything, so the state is checked at once, with
        // no wait.
        QVERIFY(!checker.isChecking());
        QVERIFY(run.statuses.isEmpty());
        QVERIFY(!run.finished);

        // Asked for, the check still runs and says why it failed.
        Run asked;
        // The same missing address is reported as a network error when the user asks for the
        // check.
        runCheck(window, checker, asked, false);
        QCOMPARE(asked.decision.outcome, Outcome::NetworkError);

        // A configured address is checked at start-up as before.
        m_https->setBody(
            "/set.json", manifest(QJsonObject { { "stable", channel(msiPackage("1.0.26")) } }));
        QSettings().setValue("updates/manifestUrl", m_https->url("/set.json").toString());
        // A fresh Run is needed because finished has to start as false, or the wait would end at
        // once.
        Run configured;
        runCheck(window, checker, configured, true);
        QCOMPARE(configured.decision.outcome, Outcome::UpToDate);
    }

    // An https page is offered even by a silent check, while an http page leaves a silent check
    // with nothing to show.
    void downloadPageLink_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("silent");
        QTest::addColumn<bool>("offered");
        QTest::newRow("https, interactive") << "https://example.invalid/download" << false << true;
        QTest::newRow("https, silent") << "https://example.invalid/download" << true << true;
        QTest::newRow("http, interactive") << "http://example.invalid/download" << false << false;
        QTest::newRow("http, silent") << "http://example.invalid/download" << true << false;
    }

    void downloadPageLink()
    {
        QFETCH(QString, url);
        QFETCH(bool, silent);
        QFETCH(bool, offered);
        m_https->setBody("/page.json",
            manifest(QJsonObject { { "stable",
                channel(
                    QJsonObject { { "version", "2.0" }, { "type", "exe" }, { "url", url } }) } }));
        qputenv("QORL_UPDATE_URL", m_https->url("/page.json").toEncoded());
        QWidget window;
        Run run;
        UpdateChecker checker(
            &window, [&run](const QString &s) { run.statuses << s; }, nullptr);
        runCheck(window, checker, run, silent);
        QCOMPARE(run.decision.outcome, Outcome::Available);
        // An exe is not installed by the program, so no package is passed on, whatever its link.
        QVERIFY(run.decision.package.isEmpty());
        const QList<QDialog *> dialogs = visibleDialogs(&window);
        // Without a link there is nothing to act on, so the silent check stays without a dialog.
        if (silent && !offered) {
            QVERIFY(dialogs.isEmpty());
            return;
        }
        QCOMPARE(dialogs.size(), 1);
        QPushButton *open = buttonNamed(dialogs.first(), "PrimaryDialogButton");
        if (!offered) {
            QVERIFY(!open); // a plain-http page is never handed to the browser
            return;
        }
        QVERIFY(open);
        QCOMPARE(open->text(), QString("Открыть ссылку"));
        open->click();
        // Compares the whole list, so one click must open exactly one address, unchanged.
        QCOMPARE(m_opened, QList<QUrl> { QUrl(url) });
    }

    // Calls the dialog directly with a link that decideUpdate would have dropped. The button
    // exists here, but clicking it opens nothing, so the dialog checks the scheme by itself.
    void resultDialogNeverOpensUnsafeLinks()
    {
        QWidget window;
        QDialog *dialog
            = showUpdateResult(&window, false, "t", "m", "http://example.invalid/x", {}, nullptr);
        QVERIFY(dialog);
        buttonNamed(dialog, "PrimaryDialogButton")->click();
        QVERIFY(m_opened.isEmpty());
        // With true as the second argument and no link, no dialog is made and null is returned, so
        // callers must allow for null.
        QVERIFY(!showUpdateResult(&window, true, "t", "m", QString(), {}, nullptr));
    }
};

QTEST_MAIN(TestUpdateCheck)
#include "tst_updatecheck.moc"
