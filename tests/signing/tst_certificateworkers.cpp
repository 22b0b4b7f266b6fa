// The certificate-list and revocation workers of the program against a PKI
// made at test time and a loopback OCSP/CRL peer, with openssl as judge.

#include "platform/crypto/crypto.h"
#include "signing/signatureservice.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QElapsedTimer>

#include <signal.h>
#include <unistd.h>

namespace {

// Both verbs tested here, --qorl-cert-list and --qorl-cert-revocation-check, start from this one
// executable. The mode "search" test expects the check itself to end up in qorl-certworker.
QString program()
{
    return testsupport::binDir() + QStringLiteral("/qorl-worker");
}

// Returns the first record whose subject starts with "CN=" + cn + ",". The comma closes the name,
// so "Expired" would not match a subject "CN=Expired Two, ...", and a subject made of a common
// name alone is not found at all. With the same name in both stores the user's record wins,
// because the listing puts that store first.
QJsonObject byCommonName(const QJsonArray &list, const QString &cn)
{
    for (const QJsonValue &value : list) {
        const QJsonObject object = value.toObject();
        if (object.value(QStringLiteral("subject"))
                .toString()
                .startsWith(QStringLiteral("CN=") + cn + QLatin1Char(',')))
            return object;
    }
    // No match gives an empty object, whose fields read as empty strings and false. A test that
    // expects false must therefore first check that the record exists, as listVerdicts does.
    return {};
}

} // namespace

// The tests share one PKI folder, one running peer, one settings file and one listing taken at the
// start. A test that changes the peer mode, the revocation mode or a store puts it back, usually
// before its first check on the result, because a failing QVERIFY or QCOMPARE returns from the
// slot at once and later slots would inherit the change.
class TestCertificateWorkers : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Root of all that is made for the run: both stores, the settings, the trust anchors, the
    // issuing CA's files and the peer's mode file lie under it, so they go when m_dir is
    // destroyed.
    QString m_pki;
    // Runs from initTestCase to cleanupTestCase. It is a member because the revocation tests need
    // the same port answering throughout.
    QProcess m_peer;
    // The port as the peer printed it. It stays text because its one later use is in the responder
    // URL given to openssl.
    QString m_port;
    // A snapshot: files changed in the stores later do not show here, so tests that alter a store
    // run the listing again. It also supplies the ids that idOf gives to the revocation tests.
    QJsonObject m_list; // the list worker's answer in the mode "sign"

    // XDG_DATA_HOME from environment() followed by organisation and application name, as
    // QStandardPaths builds a data folder. The three must agree: change the names in initTestCase
    // or the variable, and this path no longer points at the store being read.
    QString storeFolder() const
    {
        return m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my");
    }
    // The same layout under XDG_DATA_DIRS, which serves as the machine-wide store
    // "LocalMachine\MY".
    QString machineFolder() const
    {
        return m_pki + QStringLiteral("/machine/qorl/qorl-quillop/certificates/my");
    }

    // The system's environment with the data, settings and trust locations moved into the PKI
    // folder. Both SSL variables are needed: with SSL_CERT_FILE alone, OpenSSL's default directory
    // could still add the machine's own roots, and the untrusted-chain verdicts would depend on
    // where the test runs.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_pki + QStringLiteral("/data"));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), m_pki + QStringLiteral("/machine"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_pki + QStringLiteral("/config"));
        env.insert(QStringLiteral("SSL_CERT_FILE"), m_pki + QStringLiteral("/anchors.pem"));
        env.insert(QStringLiteral("SSL_CERT_DIR"), m_pki + QStringLiteral("/no-anchors"));
        return env;
    }

    // Switches the peer through a file, so it keeps running on the same port. Clearing the caches
    // is part of the switch, so a test that wants kept answers to survive must write peer-mode
    // itself, as the two cache tests do.
    void setPeerMode(const QString &mode)
    {
        QFile file(m_pki + QStringLiteral("/peer-mode"));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(mode.toLatin1());
        // A CRL or OCSP answer cached by an earlier run would answer for the peer.
        for (const char *cache : { "crl-cache", "ocsp-cache" })
            QDir(m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/")
                + QLatin1String(cache))
                .removeRecursively();
    }

    // Writes the setting to the file that the workers read; sync puts it there before the next
    // worker starts. It relies on initTestCase having set XDG_CONFIG_HOME and the application
    // names in this process first, or it would write to another settings file.
    void setRevocationMode(const QString &mode)
    {
        QSettings settings;
        settings.setValue(QStringLiteral("signing/revocationMode"), mode);
        settings.sync();
    }

    // Runs one worker to its end in the test environment and keeps its two output streams apart,
    // since the JSON answer is checked on standard output alone.
    testsupport::ToolResult runWorker(const QStringList &args, int timeoutMs = 60000)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program(), args);
        testsupport::ToolResult result;
        result.started = process.waitForStarted(10000);
        process.waitForFinished(timeoutMs);
        // A crash is reported as -1, which differs from the codes expected here: 0 for success, 2
        // for wrong usage and 3 for a failed check.
        result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        result.out = process.readAllStandardOutput();
        result.err = process.readAllStandardError();
        return result;
    }

    // The id has the form store|thumbprint, for example "CurrentUser\MY|AA:BB:...". An unknown
    // name gives an empty string; revocationWorker checks for that, so that a missing certificate
    // is not mistaken for a refused one.
    QString idOf(const QString &cn)
    {
        return byCommonName(m_list.value(QStringLiteral("certificates")).toArray(), cn)
            .value(QStringLiteral("id"))
            .toString();
    }

private slots:
    // The order matters: the peer must be up before anything reads the PKI, the environment and
    // names must be set before the first settings access, and the mode must be "sign" before the
    // listing is taken that the other tests compare with.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pki = m_dir.filePath(QStringLiteral("pki"));
        // The script's errors go straight to the test's log, while its standard output stays
        // readable here for the port line.
        m_peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_peer.start(QStringLiteral("python3"),
            { qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/signing/testpki.py"),
                QStringLiteral("peer"), m_pki });
        QVERIFY(m_peer.waitForStarted());
        // The port line is also the sign that the peer is ready. The long wait leaves room for the
        // certificates and keys to be made first.
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.canReadLine(), 90000);
        m_port = QString::fromLatin1(m_peer.readLine().trimmed());
        QVERIFY(m_port.toInt() > 0);

        // This process reads the same stores and settings as its workers.
        const QProcessEnvironment env = environment();
        // Needed for the tests that call SignatureService directly instead of starting a worker.
        // It must precede setRevocationMode below, whose QSettings takes its folder from
        // XDG_CONFIG_HOME.
        for (const QString &key : env.keys())
            qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
        // These two names become the "qorl/qorl-quillop" part of the store paths and the settings
        // path. This process does not get them from the worker program, so it has to set them
        // itself.
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
        setRevocationMode(QStringLiteral("sign"));

        const testsupport::ToolResult list = runWorker({ QStringLiteral("--qorl-cert-list") });
        QCOMPARE(list.exitCode, 0);
        // One newline, and that at the end, means the answer is a single line with nothing printed
        // before or after it.
        QCOMPARE(list.out.count('\n'), 1);
        QVERIFY(list.out.endsWith('\n'));
        m_list = QJsonDocument::fromJson(list.out).object();
        QCOMPARE(m_list.value(QStringLiteral("ok")).toBool(), true);
    }

    // The end of its standard input is the only request to stop that the peer gets. If it still
    // runs after five seconds, the QProcess destructor kills it.
    void cleanupTestCase()
    {
        m_peer.closeWriteChannel();
        m_peer.waitForFinished(5000);
    }

    // Every record's thumbprint and DER are openssl's, and the machine's
    // certificates follow the user's.
    void listMatchesOpenssl()
    {
        const QJsonArray list = m_list.value(QStringLiteral("certificates")).toArray();
        QStringList files;
        // Only PEM and CRT files are judged here; certificates held in PKCS#12 files are covered
        // by the rows of listVerdicts.
        for (const QString &folder : { storeFolder(), machineFolder() }) {
            for (const QFileInfo &info : QDir(folder).entryInfoList(
                     { QStringLiteral("*.pem"), QStringLiteral("*.crt") }, QDir::Files, QDir::Name))
                files.append(info.filePath());
        }
        // This file matches the pattern but holds no certificate, so openssl would have nothing to
        // print. unlistedFiles checks how it is reported.
        files.removeAll(storeFolder() + QStringLiteral("/junk.pem"));
        // A lower bound, so that a wrong folder or an empty PKI fails here instead of leaving the
        // loop below with nothing to compare.
        QVERIFY(files.size() >= 15);
        for (const QString &file : files) {
            const testsupport::ToolResult print = testsupport::run(QStringLiteral("openssl"),
                { QStringLiteral("x509"), QStringLiteral("-in"), file, QStringLiteral("-noout"),
                    QStringLiteral("-fingerprint"), QStringLiteral("-sha1") });
            // openssl prints a label, "=" and the fingerprint, and the part after the sign is
            // kept. A SHA-1 value has 20 bytes: 40 hex digits and 19 colons make the 59 characters
            // checked next. If openssl fails, the text is empty and the check names the file.
            const QString thumbprint
                = QString::fromLatin1(print.out.trimmed()).section(QLatin1Char('='), 1);
            QVERIFY2(thumbprint.size() == 59, qPrintable(file));
            const testsupport::ToolResult der = testsupport::run(QStringLiteral("openssl"),
                { QStringLiteral("x509"), QStringLiteral("-in"), file, QStringLiteral("-outform"),
                    QStringLiteral("DER") });
            // The search does not stop at the first match, so each record with this thumbprint
            // must pass, its store included. A certificate placed in both stores would fail here,
            // which is why the test that makes such a copy removes it again and this one uses the
            // earlier snapshot.
            bool found = false;
            for (const QJsonValue &value : list) {
                const QJsonObject record = value.toObject();
                if (record.value(QStringLiteral("thumbprint")).toString() != thumbprint)
                    continue;
                found = true;
                QCOMPARE(QByteArray::fromBase64(
                             record.value(QStringLiteral("der")).toString().toLatin1()),
                    der.out);
                // The id is derived from two other fields of the record. findCertificateById takes
                // it apart again, so its form is part of the contract between listing and lookup.
                QCOMPARE(record.value(QStringLiteral("id")).toString(),
                    record.value(QStringLiteral("storeName")).toString() + QLatin1Char('|')
                        + thumbprint);
                const QString expectedStore = file.startsWith(machineFolder())
                    ? QStringLiteral("LocalMachine\\MY")
                    : QStringLiteral("CurrentUser\\MY");
                QCOMPARE(record.value(QStringLiteral("storeName")).toString(), expectedStore);
            }
            QVERIFY2(found, qPrintable(file));
        }
        // Once a machine record has been seen, each later one must be a machine record too. User,
        // user, machine passes; user, machine, user fails at the third. The check after the loop
        // makes sure that there was a machine record to order at all.
        bool machineSeen = false;
        for (const QJsonValue &value : list) {
            const bool machine = value.toObject().value(QStringLiteral("storeName")).toString()
                == QLatin1String("LocalMachine\\MY");
            QVERIFY2(!machineSeen || machine, "a user certificate after a machine one");
            machineSeen = machineSeen || machine;
        }
        QVERIFY(machineSeen);
    }

    // Names most specific first with the system's keys; the serial as
    // openssl prints it, most significant byte first.
    void namesAndSerial()
    {
        // This is the certificate in rsa-good.pem, whose serial is read with openssl below. Its
        // Cyrillic names also show that non-ASCII subject fields come through the JSON intact.
        const QJsonObject record = byCommonName(
            m_list.value(QStringLiteral("certificates")).toArray(), QStringLiteral("Иванов Иван"));
        QCOMPARE(record.value(QStringLiteral("subject")).toString(),
            QStringLiteral(
                "CN=Иванов Иван, G=Иван, SN=Иванов, T=Директор, O=Проверка, L=Москва, C=RU"));
        QCOMPARE(record.value(QStringLiteral("issuer")).toString(),
            QStringLiteral("CN=Test Issuing CA, O=Проверка, C=RU"));
        QCOMPARE(
            record.value(QStringLiteral("publicKeyAlgorithm")).toString(), QStringLiteral("RSA"));
        const testsupport::ToolResult serial = testsupport::run(QStringLiteral("openssl"),
            { QStringLiteral("x509"), QStringLiteral("-in"),
                storeFolder() + QStringLiteral("/rsa-good.pem"), QStringLiteral("-noout"),
                QStringLiteral("-serial") });
        // openssl prints "serial=" and plain hex, while the record separates bytes with colons. An
        // odd number of digits gets a leading zero first, so "ABC" becomes "0ABC" and then
        // "0A:BC"; without it the pairs would be "AB" and "C".
        QString hex = QString::fromLatin1(serial.out.trimmed()).section(QLatin1Char('='), 1);
        if (hex.size() % 2)
            hex.prepend(QLatin1Char('0'));
        QStringList pairs;
        for (int i = 0; i < hex.size(); i += 2)
            pairs.append(hex.mid(i, 2));
        QCOMPARE(record.value(QStringLiteral("serial")).toString(), pairs.join(QLatin1Char(':')));
        QVERIFY(
            QDateTime::fromString(record.value(QStringLiteral("validFrom")).toString(), Qt::ISODate)
                .isValid());
    }

    // The probe reads one file as the listing does.
    void probeMatchesList()
    {
        // A certificate without the key usage extension exercises one more field: the probe must
        // report hasKeyUsage as false, while digitalSignatureAllowed still agrees with the
        // listing, where this certificate is available for signing.
        const QJsonObject listed = byCommonName(
            m_list.value(QStringLiteral("certificates")).toArray(), QStringLiteral("No Key Usage"));
        int code = -1;
        const QJsonObject probed = testsupport::devtool(
            { QStringLiteral("cert"), storeFolder() + QStringLiteral("/no-ku.pem") }, &code);
        QCOMPARE(code, 0);
        // The id is among the compared fields, so the probe must name the same store as the
        // listing and not just read the same certificate.
        for (const char *key :
            { "der", "id", "subject", "issuer", "serial", "thumbprint", "publicKeyAlgorithm",
                "validFrom", "validTo", "validNow", "digitalSignatureAllowed" })
            QCOMPARE(probed.value(QLatin1String(key)), listed.value(QLatin1String(key)));
        QCOMPARE(probed.value(QStringLiteral("hasKeyUsage")).toBool(), false);
        // The same file that the listing reports as holding no certificate makes the probe exit
        // with 1.
        testsupport::devtool(
            { QStringLiteral("cert"), storeFolder() + QStringLiteral("/junk.pem") }, &code);
        QCOMPARE(code, 1);
    }

    // One row per way a certificate and its key can lie in the store. The container is the name of
    // the file holding the key: a .key file, or the .p12 file even when the certificate itself
    // lies beside it.
    void listVerdicts_data()
    {
        QTest::addColumn<QString>("cn");
        QTest::addColumn<bool>("available");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("hasKey");
        QTest::addColumn<QString>("container");
        const QString noKey = QStringLiteral("нет привязки к закрытому ключу или контейнеру");
        const QString dates = QStringLiteral("сертификат просрочен или ещё не начал действовать");
        const QString usage = QStringLiteral("сертификат не предназначен для цифровой подписи");
        QTest::newRow("rsa") << "Иванов Иван" << true << "" << true << "rsa-good.key";
        QTest::newRow("ec") << "EC Signer" << true << "" << true << "ec-good.key";
        // Having a key and being available are separate: this row and the two date rows keep
        // hasKey true and the container named, although the certificate cannot be used for
        // signing.
        QTest::newRow("encryption only")
            << "Encryption Only" << false << usage << true << "enc-only.key";
        QTest::newRow("no key usage") << "No Key Usage" << true << "" << true << "no-ku.key";
        QTest::newRow("expired") << "Expired" << false << dates << true << "expired.key";
        QTest::newRow("not yet valid")
            << "Not Yet Valid" << false << dates << true << "not-yet.key";
        QTest::newRow("no key") << "No Key" << false << noKey << false << "";
        // A key file that does not fit the certificate counts as no key at all, so this row
        // expects the same reason and empty container as the one before. The stray key file itself
        // is reported in unlistedFiles.
        QTest::newRow("key of another") << "Mismatched Key" << false << noKey << false << "";
        // A key under a password is still offered as available: the listing ties it to its
        // certificate without being given the password.
        QTest::newRow("encrypted key") << "Encrypted Key" << true << "" << true << "enc-key.key";
        QTest::newRow("pkcs12 empty password")
            << "p12-empty" << true << "" << true << "p12-empty.p12";
        QTest::newRow("pkcs12 certificate in the clear")
            << "p12-nocertpbe" << true << "" << true << "p12-nocertpbe.p12";
        QTest::newRow("pkcs12 certificate beside")
            << "p12-beside" << true << "" << true << "p12-beside.p12";
        QTest::newRow("machine") << "Machine Signer" << true << "" << true << "machine-good.key";
    }
    void listVerdicts()
    {
        QFETCH(QString, cn);
        QFETCH(bool, available);
        QFETCH(QString, reason);
        QFETCH(bool, hasKey);
        QFETCH(QString, container);
        const QJsonObject record
            = byCommonName(m_list.value(QStringLiteral("certificates")).toArray(), cn);
        // This comes first because the fields of a missing record read as false and empty, and
        // several of the comparisons below would then hold.
        QVERIFY2(!record.isEmpty(), qPrintable(cn));
        QCOMPARE(record.value(QStringLiteral("available")).toBool(), available);
        QCOMPARE(record.value(QStringLiteral("unavailableReason")).toString(), reason);
        // In this mode both fields carry the same text, empty for an available certificate.
        QCOMPARE(record.value(QStringLiteral("validationStatus")).toString(), reason);
        QCOMPARE(record.value(QStringLiteral("hasPrivateKey")).toBool(), hasKey);
        QCOMPARE(record.value(QStringLiteral("privateKeyUsable")).toBool(), hasKey);
        QCOMPARE(record.value(QStringLiteral("containerName")).toString(), container);
        // The provider is named only where a key was found, so an empty name goes together with an
        // empty container.
        QCOMPARE(record.value(QStringLiteral("providerName")).toString(),
            hasKey ? QStringLiteral("OpenSSL") : QString());
        // Outside "search" nothing is checked for revocation.
        QCOMPARE(record.value(QStringLiteral("revocationChecked")).toBool(), false);
        QCOMPARE(record.value(QStringLiteral("revoked")).toBool(), false);
    }

    // Files that give no certificate are named with their reason; the
    // PKCS#12 file written with a password and nothing beside it is one.
    void unlistedFiles()
    {
        // Keyed by file name because the full paths contain the temporary folder and differ from
        // run to run.
        QHash<QString, QString> reasons;
        for (const QJsonValue &value : m_list.value(QStringLiteral("unlistedFiles")).toArray()) {
            const QJsonObject entry = value.toObject();
            QCOMPARE(entry.value(QStringLiteral("storeName")).toString(),
                QStringLiteral("CurrentUser\\MY"));
            reasons.insert(QFileInfo(entry.value(QStringLiteral("path")).toString()).fileName(),
                entry.value(QStringLiteral("reason")).toString());
        }
        // An exact count, so a file that is newly refused fails the test even if the four expected
        // ones are still reported.
        QCOMPARE(reasons.size(), 4);
        QVERIFY(
            reasons.value(QStringLiteral("p12-default.p12")).contains(QStringLiteral("паролем")));
        QVERIFY(reasons.value(QStringLiteral("broken.p12")).contains(QStringLiteral("повреждён")));
        QCOMPARE(reasons.value(QStringLiteral("junk.pem")),
            QStringLiteral("файл не содержит сертификата"));
        // Here the certificate is listed, without a key, and only the key file is reported. The
        // other three entries are files from which no certificate could be taken.
        QCOMPARE(reasons.value(QStringLiteral("mismatch.key")),
            QStringLiteral("ключ не соответствует сертификату"));
    }

    // An unreadable store folder is reported, and the other store still
    // lists; with no certificate at all the worker fails with exit 3.
    void unreadableStore()
    {
        if (::geteuid() == 0)
            QSKIP("the superuser reads every folder");
        // Without read and search permission the folder can be neither listed nor entered. It is
        // opened again right after the run and before any check, since a failing check would
        // otherwise leave the store closed for the tests that follow.
        QFile::setPermissions(storeFolder(), QFileDevice::WriteOwner);
        testsupport::ToolResult list = runWorker({ QStringLiteral("--qorl-cert-list") });
        QFile::setPermissions(storeFolder(),
            QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        const QJsonObject answer = QJsonDocument::fromJson(list.out).object();
        // The exit code and "ok" say different things: "ok" is false because a store could not be
        // read, yet the code is 0 because there still is a certificate to offer, the machine
        // store's single one.
        QCOMPARE(list.exitCode, 0);
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
        QVERIFY(!answer.value(QStringLiteral("error")).toString().isEmpty());
        QCOMPARE(answer.value(QStringLiteral("certificates")).toArray().size(), 1);
    }

    // No certificate anywhere: an empty list, no error; the user's folder
    // is made for private keys, closed to others.
    void emptyStores()
    {
        // Starts the process itself because runWorker uses the shared environment, while this test
        // needs both data variables to point at folders that do not exist yet.
        QTemporaryDir empty;
        QProcess process;
        QProcessEnvironment env = environment();
        env.insert(QStringLiteral("XDG_DATA_HOME"), empty.filePath(QStringLiteral("data")));
        env.insert(QStringLiteral("XDG_DATA_DIRS"), empty.filePath(QStringLiteral("machine")));
        process.setProcessEnvironment(env);
        process.start(program(), { QStringLiteral("--qorl-cert-list") });
        QVERIFY(process.waitForFinished(30000));
        QCOMPARE(process.exitCode(), 0);
        const QJsonObject answer
            = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(), QString());
        QVERIFY(answer.value(QStringLiteral("certificates")).isArray());
        QCOMPARE(answer.value(QStringLiteral("certificates")).toArray().size(), 0);
        // Nothing in the test creates this folder, so its presence shows that the worker did.
        const QFileInfo folder(
            empty.filePath(QStringLiteral("data/qorl/qorl-quillop/certificates")));
        QVERIFY(folder.isDir());
        // The sum is zero only if none of the three bits is set: a folder with mode 0700 passes,
        // one with 0755 fails on all three.
        QCOMPARE(int(folder.permissions()
                     & (QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::ExeOther)),
            0);
    }

    // One certificate in both stores is listed twice, the user's first.
    void sameCertificateInBothStores()
    {
        // The key is copied along with the certificate under one new base name, so the machine's
        // copy is a complete pair like the original.
        for (const QString &suffix : { QStringLiteral(".pem"), QStringLiteral(".key") })
            QVERIFY(QFile::copy(storeFolder() + QStringLiteral("/ec-good") + suffix,
                machineFolder() + QStringLiteral("/ec-copy") + suffix));
        // The listing is called in this process, which works because initTestCase gave it the same
        // environment. The copies are removed before any result is checked, so that a failure
        // leaves no duplicate for later tests.
        const QList<SigningCertificate> list = SignatureService::availableCertificates(nullptr);
        for (const QString &suffix : { QStringLiteral(".pem"), QStringLiteral(".key") })
            QFile::remove(machineFolder() + QStringLiteral("/ec-copy") + suffix);
        QStringList ids;
        for (const SigningCertificate &c : list) {
            if (c.subject.startsWith(QStringLiteral("CN=EC Signer,")))
                ids.append(c.id);
        }
        QCOMPARE(ids.size(), 2);
        QVERIFY(ids.at(0).startsWith(QStringLiteral("CurrentUser\\MY|")));
        // The thumbprint is the same and only the store part differs, which is what keeps the two
        // ids apart.
        QCOMPARE(ids.at(1),
            QStringLiteral("LocalMachine\\MY|") + ids.at(0).section(QLatin1Char('|'), 1));
    }

    // A lookup reads plain certificate files before PKCS#12 files and skips
    // files by their bytes' hash: every certificate the list shows is still
    // found by its id, with the key the list named, a PEM file written with
    // CRLF and a leading note included.
    void findEveryListedCertificate()
    {
        const QString signer = storeFolder() + QStringLiteral("/rsa-good.pem");
        const QByteArray original = testsupport::readAll(signer);
        // The destructor writes the original bytes back on every way out of the test, including
        // the early returns of the checks. Without it one failure here would leave the changed
        // file for all tests after it.
        struct Restore {
            QString path;
            QByteArray bytes;
            ~Restore()
            {
                QFile file(path);
                if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
                    file.write(bytes);
            }
        } restore { signer, original };
        {
            // The inner block closes the file before the listing runs; until then the new bytes
            // may still sit in the buffer.
            QFile file(signer);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // The note has the form of a header line, and it stands outside the PEM block, so a
            // reader has to skip it. The original is copied first because replace changes the
            // array it is called on.
            file.write("Subject: a note before the block\r\n"
                + QByteArray(original).replace("\n", "\r\n"));
        }
        // Taken after the rewrite, so the changed file has to pass both the listing and the
        // lookup.
        const QList<SigningCertificate> list = SignatureService::availableCertificates(nullptr);
        int checked = 0;
        bool sawSigner = false;
        for (const SigningCertificate &listed : list) {
            if (listed.storeName != QLatin1String("CurrentUser\\MY"))
                continue;
            Crypto::Certificate found;
            QVERIFY2(SignatureService::findCertificateById(listed.id, &found), qPrintable(listed.id));
            QCOMPARE(found.thumbprint, listed.thumbprint);
            // The lookup must arrive at the same key file and not just the same certificate,
            // because it reads the files in its own order.
            QCOMPARE(found.containerName, listed.containerName);
            sawSigner = sawSigner || listed.containerName == QLatin1String("rsa-good.key");
            ++checked;
        }
        // Shows that the rewritten certificate was listed with its key and went through the loop.
        // The count below it guards against a loop that checked almost nothing.
        QVERIFY(sawSigner);
        QVERIFY(checked >= 10);
    }

    // The two halves of an id are compared differently: the thumbprint in either letter case, the
    // store name exactly. Anything other than two parts around one bar is refused, and a known
    // thumbprint under the wrong store is not found.
    void findById_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<bool>("found");
        const QString id = idOf(QStringLiteral("EC Signer"));
        const QString thumbprint = id.section(QLatin1Char('|'), 1);
        QTest::newRow("as listed") << id << true;
        QTest::newRow("lower-case thumbprint")
            << QStringLiteral("CurrentUser\\MY|") + thumbprint.toLower() << true;
        QTest::newRow("three parts") << id + QStringLiteral("|x") << false;
        QTest::newRow("store in other letter case")
            << QStringLiteral("currentuser\\my|") + thumbprint << false;
        QTest::newRow("no bar") << thumbprint << false;
        // This certificate is in the user's store only, so the row depends on the copy made by
        // sameCertificateInBothStores having been removed.
        QTest::newRow("other store") << QStringLiteral("LocalMachine\\MY|") + thumbprint << false;
        QTest::newRow("unknown store")
            << QStringLiteral("CurrentUser\\ROOT|") + thumbprint << false;
        QTest::newRow("empty") << QString() << false;
    }
    void findById()
    {
        QFETCH(QString, id);
        QFETCH(bool, found);
        Crypto::Certificate certificate;
        QCOMPARE(SignatureService::findCertificateById(id, &certificate), found);
        if (found)
            QCOMPARE(
                certificate.subject, QStringLiteral("CN=EC Signer, OU=Отдел, O=Проверка, C=RU"));
    }

    // Each row pairs a certificate with a behaviour of the peer. Only a fully checked certificate
    // ends with 0; a revoked one, a broken chain and a check that could not be completed all end
    // with 3 and are told apart by the status text.
    void revocationWorker_data()
    {
        QTest::addColumn<QString>("cn");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("status");
        const QString good = QStringLiteral("ключ доступен, цепочка доверия и отзыв проверены");
        // This text stands for a check that brought no usable proof: the answer was garbage or
        // forged, or there was nothing that could be fetched. The next one stands for a peer that
        // failed, dropped the connection or hung.
        const QString unknown = QStringLiteral("не удалось проверить отзыв на портале УЦ/CRL/OCSP");
        const QString offline = QStringLiteral("портал УЦ/CRL/OCSP недоступен");
        QTest::newRow("good") << "Иванов Иван"
                              << "up" << 0 << good;
        QTest::newRow("good ec") << "EC Signer"
                                 << "up" << 0 << good;
        QTest::newRow("revoked by ocsp") << "Revoked"
                                         << "up" << 3 << "сертификат отозван";
        QTest::newRow("revoked by crl only") << "CRL Only Revoked"
                                             << "up" << 3 << "сертификат отозван";
        QTest::newRow("untrusted root") << "Untrusted Chain"
                                        << "up" << 3 << "корневой сертификат не доверенный";
        QTest::newRow("missing intermediate") << "Missing Intermediate"
                                              << "up" << 3 << "не построена цепочка доверия";
        QTest::newRow("expired") << "Expired"
                                 << "up" << 3 << "срок действия сертификата/цепочки истёк";
        QTest::newRow("only http and https are fetched") << "Other Schemes"
                                                         << "up" << 3 << unknown;
        QTest::newRow("peer sends garbage") << "Иванов Иван"
                                            << "garbage" << 3 << unknown;
        QTest::newRow("peer forges") << "Иванов Иван"
                                     << "forged" << 3 << unknown;
        QTest::newRow("peer fails") << "Иванов Иван"
                                    << "500" << 3 << offline;
        // The certificate really is revoked, but a CRL that was tampered with may not establish
        // even that, so the expected result is "could not be checked" and not "revoked".
        QTest::newRow("forged CRL") << "CRL Only Revoked"
                                    << "forged" << 3 << unknown;
        QTest::newRow("peer drops the connection") << "Иванов Иван"
                                                   << "reset" << 3 << offline;
        QTest::newRow("peer hangs") << "EC Signer"
                                    << "hang" << 3 << offline;
        // The empty name makes the test use a well-formed id that matches no certificate.
        QTest::newRow("unknown id") << ""
                                    << "up" << 3 << "сертификат не найден в хранилище Windows";
    }
    void revocationWorker()
    {
        QFETCH(QString, cn);
        QFETCH(QString, peer);
        QFETCH(int, exitCode);
        QFETCH(QString, status);
        // This also empties both caches, so an answer fetched for an earlier row cannot hide what
        // the peer does in this one.
        setPeerMode(peer);
        const QString id = cn.isEmpty() ? QStringLiteral("CurrentUser\\MY|00:11") : idOf(cn);
        QVERIFY(!id.isEmpty());
        QElapsedTimer clock;
        clock.start();
        // The additional argument after the id must change nothing.
        const testsupport::ToolResult check = runWorker(
            { QStringLiteral("--qorl-cert-revocation-check"), id, QStringLiteral("ignored") });
        // Within the list worker's wait for it (20 s at the least).
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        // The peer is set back before the checks, so a failing row does not leave the next test
        // with a hanging or forging peer.
        setPeerMode(QStringLiteral("up"));
        QCOMPARE(check.out.count('\n'), 1);
        const QJsonObject answer = QJsonDocument::fromJson(check.out).object();
        QCOMPARE(check.exitCode, exitCode);
        // "ok" and the exit code must always agree in this worker, unlike in the list worker,
        // where "ok" may be false with code 0.
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), exitCode == 0);
        QVERIFY2(answer.value(QStringLiteral("status")).toString().contains(status),
            qPrintable(answer.value(QStringLiteral("status")).toString()));
        // An answer that cannot be trusted is never taken for "good", and
        // one that was never asked for is not "unreachable".
        if (peer == QLatin1String("garbage") || peer == QLatin1String("forged")
            || cn == QLatin1String("Other Schemes"))
            QVERIFY(!answer.value(QStringLiteral("status"))
                         .toString()
                         .contains(QStringLiteral("недоступен")));
    }

    // An OCSP answer is kept until its next update: asked once, it answers
    // while the responder is away. A kept answer about another certificate
    // answers nothing, and the check goes to the responder again.
    void ocspAnswerKeptUntilNextUpdate()
    {
        // One file per answer lies here. The test counts these files and later swaps one, so it
        // depends on how the worker names them.
        const QString cache
            = m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/ocsp-cache");
        const QString good = idOf(QStringLiteral("EC Signer"));
        const QString revoked = idOf(QStringLiteral("Revoked"));
        auto check = [this](const QString &id) {
            const testsupport::ToolResult run
                = runWorker({ QStringLiteral("--qorl-cert-revocation-check"), id });
            return QJsonDocument::fromJson(run.out).object();
        };
        setPeerMode(QStringLiteral("up"));
        QVERIFY(check(good).value(QStringLiteral("ok")).toBool());
        QCOMPARE(check(revoked).value(QStringLiteral("status")).toString(),
            QStringLiteral("сертификат отозван"));
        // The leaves' and their issuer's answers.
        QCOMPARE(QDir(cache).entryList(QDir::Files).size(), 3);

        // Written directly because setPeerMode would also delete the cached answers this step is
        // about. From here on a correct verdict can only come from the cache.
        QFile mode(m_pki + QStringLiteral("/peer-mode"));
        QVERIFY(mode.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mode.write("reset");
        mode.close();
        QVERIFY(check(good).value(QStringLiteral("ok")).toBool());
        QCOMPARE(check(revoked).value(QStringLiteral("status")).toString(),
            QStringLiteral("сертификат отозван"));

        // The good leaf's kept answer swapped for the revoked leaf's: it
        // does not speak of the good leaf, so the away responder decides.
        auto cacheFile = [&](const QString &pem) {
            Crypto::Certificate leaf;
            Crypto::Certificate issuer;
            if (!Crypto::parseCertificate(testsupport::readAll(pem), &leaf)
                || !Crypto::parseCertificate(
                    testsupport::readAll(m_pki + QStringLiteral("/ca-inter/cert.pem")), &issuer))
                return QString();
            return cache + QLatin1Char('/')
                + QString::fromLatin1(
                    QCryptographicHash::hash(issuer.der + leaf.der, QCryptographicHash::Sha1)
                        .toHex())
                + QStringLiteral(".ocsp");
        };
        const QString goodFile = cacheFile(storeFolder() + QStringLiteral("/ec-good.pem"));
        const QString revokedFile = cacheFile(storeFolder() + QStringLiteral("/revoked.pem"));
        QVERIFY(QFile::exists(goodFile));
        QVERIFY(QFile::exists(revokedFile));
        // QFile::copy does not overwrite, so the good leaf's answer must go first.
        QVERIFY(QFile::remove(goodFile));
        QVERIFY(QFile::copy(revokedFile, goodFile));
        // The peer still drops connections at this point, so a check that rejects the swapped
        // answer has nowhere else to get one.
        const QJsonObject away = check(good);
        setPeerMode(QStringLiteral("up"));
        // Both halves matter: the foreign answer may not pass the certificate, and its "revoked"
        // may not be carried over to a leaf it does not name.
        QVERIFY(!away.value(QStringLiteral("ok")).toBool());
        QVERIFY2(!away.value(QStringLiteral("status")).toString().contains(
                     QStringLiteral("отозван")),
            qPrintable(away.value(QStringLiteral("status")).toString()));
    }

    // A CRL fetched once answers from the cache while the peer is away; one
    // laid in the CRL folder answers without any fetch.
    void crlFromCacheAndFolder()
    {
        const QString certificates = m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates");
        const QString id = idOf(QStringLiteral("CRL Only Revoked"));
        // Starts a fresh worker on each call, so nothing is remembered between calls except what
        // lies on disk.
        auto status = [this, &id] {
            const testsupport::ToolResult check
                = runWorker({ QStringLiteral("--qorl-cert-revocation-check"), id });
            return QJsonDocument::fromJson(check.out)
                .object()
                .value(QStringLiteral("status"))
                .toString();
        };
        // Starts from empty caches, which makes the count of one CRL below exact.
        setPeerMode(QStringLiteral("up"));
        QCOMPARE(status(), QStringLiteral("сертификат отозван"));
        QCOMPARE(
            QDir(certificates + QStringLiteral("/crl-cache")).entryList(QDir::Files).size(), 1);

        // Away, the caches kept: the intermediate's OCSP answer and the
        // leaf's CRL still answer.
        QFile mode(m_pki + QStringLiteral("/peer-mode"));
        // As in the OCSP test, the mode is written by hand to keep the caches.
        QVERIFY(mode.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mode.write("reset");
        mode.close();
        QCOMPARE(status(), QStringLiteral("сертификат отозван"));

        // The same dead peer, but now with the caches emptied: the verdict disappears. That shows
        // the run before was answered from the cache, and it leaves a clean start for the CRL
        // folder.
        setPeerMode(QStringLiteral("reset"));
        QVERIFY(!status().contains(QStringLiteral("сертификат отозван")));
        // This folder is separate from crl-cache, so switching the peer mode does not clear it and
        // the file has to be removed by hand below.
        QVERIFY(QDir().mkpath(certificates + QStringLiteral("/crl")));
        QVERIFY(QFile::copy(m_pki + QStringLiteral("/ca-inter/crl.der"),
            certificates + QStringLiteral("/crl/inter.crl")));
        const QString fromFolder = status();
        QFile::remove(certificates + QStringLiteral("/crl/inter.crl"));
        setPeerMode(QStringLiteral("up"));
        // The trailing "; " is part of the check: more text follows the verdict here, while the
        // earlier runs gave the verdict alone. Comparing for equality would fail.
        QVERIFY2(
            fromFolder.startsWith(QStringLiteral("сертификат отозван; ")), qPrintable(fromFolder));
    }

    // The worker's verdict is openssl's for the same certificates.
    void revocationAgreesWithOpenssl_data()
    {
        // Both the file and the common name are needed: openssl takes the certificate from the
        // file, and the worker takes an id from the listing.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("cn");
        QTest::newRow("good") << "rsa-good.pem"
                              << "Иванов Иван";
        QTest::newRow("revoked") << "revoked.pem"
                                 << "Revoked";
    }
    void revocationAgreesWithOpenssl()
    {
        QFETCH(QString, file);
        QFETCH(QString, cn);
        setPeerMode(QStringLiteral("up"));
        // openssl asks the same peer directly. -VAfile names the issuing CA as a trusted signer of
        // the response, so its verdict does not depend on the chain up to the root.
        const testsupport::ToolResult ocsp = testsupport::run(QStringLiteral("openssl"),
            { QStringLiteral("ocsp"), QStringLiteral("-issuer"),
                m_pki + QStringLiteral("/ca-inter/cert.pem"), QStringLiteral("-cert"),
                storeFolder() + QLatin1Char('/') + file, QStringLiteral("-url"),
                QStringLiteral("http://127.0.0.1:%1/ocsp/inter").arg(m_port),
                QStringLiteral("-VAfile"), m_pki + QStringLiteral("/ca-inter/cert.pem") });
        // openssl ocsp also exits with 0 for a revoked certificate, so the verdict has to be read
        // from its output. A third answer, "unknown", is caught by the check two lines below.
        QCOMPARE(ocsp.exitCode, 0);
        const bool opensslRevoked = ocsp.out.contains(": revoked");
        QVERIFY(opensslRevoked || ocsp.out.contains(": good"));
        const testsupport::ToolResult check
            = runWorker({ QStringLiteral("--qorl-cert-revocation-check"), idOf(cn) });
        const QString status = QJsonDocument::fromJson(check.out)
                                   .object()
                                   .value(QStringLiteral("status"))
                                   .toString();
        QCOMPARE(status.contains(QStringLiteral("сертификат отозван")), opensslRevoked);
        QCOMPARE(check.exitCode, opensslRevoked ? 3 : 0);
    }

    // Wrong usage has its own code, 2, apart from 3 for a failed check. The answer is still JSON,
    // so a caller can parse it as it does any other.
    void revocationWorkerWithoutId()
    {
        const testsupport::ToolResult check
            = runWorker({ QStringLiteral("--qorl-cert-revocation-check") });
        QCOMPARE(check.exitCode, 2);
        const QJsonObject answer = QJsonDocument::fromJson(check.out).object();
        QCOMPARE(answer.value(QStringLiteral("ok")).toBool(), false);
        QCOMPARE(answer.value(QStringLiteral("status")).toString(),
            QStringLiteral("Usage: --qorl-cert-revocation-check <certificate-id>"));
    }

    // In the mode "search" one revocation worker runs per usable certificate,
    // and the revoked one is told apart; no password reaches a command line.
    void searchMode()
    {
        setPeerMode(QStringLiteral("up"));
        setRevocationMode(QStringLiteral("search"));
        const QString trace = m_dir.filePath(QStringLiteral("execve.txt"));
        // strace follows the child processes with -f, and -s 512 keeps long program paths and ids
        // from being cut at the default length. The trace goes to a file, which leaves standard
        // output with just the worker's JSON, and strace passes on the exit code of the program it
        // runs.
        const testsupport::ToolResult traced = [&] {
            QProcess process;
            process.setProcessEnvironment(environment());
            process.start(QStringLiteral("strace"),
                { QStringLiteral("-f"), QStringLiteral("-s"), QStringLiteral("512"),
                    QStringLiteral("-e"), QStringLiteral("trace=execve"), QStringLiteral("-o"),
                    trace, program(), QStringLiteral("--qorl-cert-list") });
            testsupport::ToolResult result;
            result.started = process.waitForStarted();
            process.waitForFinished(120000);
            result.exitCode = process.exitCode();
            result.out = process.readAllStandardOutput();
            return result;
        }();
        // Back to "sign" before the checks, so that a failure does not leave later listings
        // starting revocation workers.
        setRevocationMode(QStringLiteral("sign"));
        QVERIFY(traced.started);
        QCOMPARE(traced.exitCode, 0);
        const QJsonArray list = QJsonDocument::fromJson(traced.out)
                                    .object()
                                    .value(QStringLiteral("certificates"))
                                    .toArray();
        // Repeats the condition for a certificate to be given a worker: it has a key, is within
        // its dates and may sign. The count comes from the same answer, so the test holds when the
        // PKI gains certificates.
        int usable = 0;
        for (const QJsonValue &value : list) {
            const QJsonObject c = value.toObject();
            if (c.value(QStringLiteral("hasPrivateKey")).toBool()
                && c.value(QStringLiteral("validNow")).toBool()
                && c.value(QStringLiteral("digitalSignatureAllowed")).toBool())
                ++usable;
        }
        // Each check runs in the certificate worker program (reached through
        // the signing worker program the list worker starts them from).
        const QByteArray log = testsupport::readAll(trace);
        const QByteArray checker
            = (testsupport::binDir() + QStringLiteral("/qorl-certworker")).toUtf8();
        // The pattern covers the program path, the repeated path as first argument and the verb,
        // so other programs started along the way do not count. The count must be exact: fewer
        // means a certificate was skipped, more means one was checked twice.
        QCOMPARE(log.count("execve(\"" + checker + "\", [\"" + checker
                     + "\", \"--qorl-cert-revocation-check\""),
            usable);
        QVERIFY(!log.contains("Secret-123"));

        const QJsonObject revoked = byCommonName(list, QStringLiteral("Revoked"));
        QCOMPARE(revoked.value(QStringLiteral("revoked")).toBool(), true);
        // A revoked certificate has revocationChecked false: for a certificate that was given a
        // worker, the flag says that the check passed, not that it ran.
        QCOMPARE(revoked.value(QStringLiteral("revocationChecked")).toBool(), false);
        QCOMPARE(revoked.value(QStringLiteral("available")).toBool(), false);
        QCOMPARE(revoked.value(QStringLiteral("unavailableReason")).toString(),
            QStringLiteral("сертификат отозван"));
        const QJsonObject good = byCommonName(list, QStringLiteral("EC Signer"));
        QCOMPARE(good.value(QStringLiteral("available")).toBool(), true);
        QCOMPARE(good.value(QStringLiteral("revocationChecked")).toBool(), true);
        // No worker for one without a key: checked all the same.
        const QJsonObject noKey = byCommonName(list, QStringLiteral("No Key"));
        QCOMPARE(noKey.value(QStringLiteral("revocationChecked")).toBool(), true);
        // Although marked as checked, it stays unavailable for its own reason, the missing key,
        // which the search does not replace.
        QCOMPARE(noKey.value(QStringLiteral("unavailableReason")).toString(),
            QStringLiteral("нет привязки к закрытому ключу или контейнеру"));
    }

    // A list worker killed while its revocation worker waits on a hanging
    // peer leaves nothing behind.
    void killedListWorkerLeavesNoChild()
    {
        // The hanging peer keeps the revocation worker alive long enough to be found and to
        // outlive its parent if nothing ended it.
        setPeerMode(QStringLiteral("hang"));
        setRevocationMode(QStringLiteral("search"));
        QProcess list;
        list.setProcessEnvironment(environment());
        list.start(program(), { QStringLiteral("--qorl-cert-list") });
        QVERIFY(list.waitForStarted());
        const qint64 pid = list.processId();
        // arg fills both places with the same number: the thread id of a process's main thread
        // equals the process id, so this lists the children started by the main thread.
        const QString children = QStringLiteral("/proc/%1/task/%1/children").arg(pid);
        QString child;
        // The assignment inside the condition is intended: each poll reads the file again, and the
        // last value is kept for the check after the kill.
        QTRY_VERIFY_WITH_TIMEOUT(
            !(child = QString::fromLatin1(testsupport::readAll(children).trimmed())).isEmpty(),
            20000);
        ::kill(pid_t(pid), SIGKILL);
        QVERIFY(list.waitForFinished(5000));
        setRevocationMode(QStringLiteral("sign"));
        // Either the process entry is gone, or its state, the field after the name in parentheses,
        // is Z: it has ended and only waits to be collected by its new parent.
        auto gone = [&child] {
            const QByteArray stat
                = testsupport::readAll(QStringLiteral("/proc/%1/stat").arg(child));
            return stat.isEmpty() || stat.contains(") Z ");
        };
        QTRY_VERIFY_WITH_TIMEOUT(gone(), 5000);
        setPeerMode(QStringLiteral("up"));
    }

    // The enumeration's reading of stand-in revocation workers.
    void standInRevocationWorker_data()
    {
        // Each body is a shell script run in place of the real worker. Together the rows fix the
        // order of judgement: a crash first, then an unreadable answer, then the exit code, which
        // overrides "ok": true.
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("reason");
        QTest::addColumn<bool>("revoked");
        QTest::newRow("revoked") << QByteArray(
            "echo '{\"ok\":false,\"status\":\"сертификат отозван\"}'; exit 3")
                                 << "сертификат отозван" << true;
        QTest::newRow("ok but exit 3")
            << QByteArray("echo '{\"ok\":true,\"status\":\"странно\"}'; exit 3") << "странно"
            << false;
        // With no status to quote, the enumeration falls back to its own general text, so the
        // reason is never empty for a failed check.
        QTest::newRow("ok, empty status, exit 3")
            << QByteArray("echo '{\"ok\":true}'; exit 3")
            << "не удалось проверить цепочку доверия/отзыв" << false;
        QTest::newRow("prints nothing")
            << QByteArray("exit 0") << "изолированная проверка вернула некорректный ответ" << false;
        QTest::newRow("crashes") << QByteArray("kill -SEGV $$")
                                 << "криптопровайдер аварийно завершил проверку отзыва" << false;
        // The script ends with echo's exit code 0, and an empty reason means the certificate is
        // available.
        QTest::newRow("passes") << QByteArray("echo '{\"ok\":true,\"status\":\"ok\"}'") << ""
                                << false;
    }
    void standInRevocationWorker()
    {
        QFETCH(QByteArray, body);
        QFETCH(QString, reason);
        QFETCH(bool, revoked);
        const QString stand = testsupport::shellProgram(
            m_dir.filePath(QStringLiteral("stand-in")), m_dir.path(), body);
        QVERIFY(!stand.isEmpty());
        // The replacement is a property of this process's application object, which a child
        // process would not inherit. That is why the listing is called directly and not through
        // runWorker.
        qApp->setProperty("qorlSignatureWorkerProgram", stand);
        setRevocationMode(QStringLiteral("search"));
        QString error;
        const QList<SigningCertificate> list = SignatureService::availableCertificates(&error);
        setRevocationMode(QStringLiteral("sign"));
        // Setting an invalid QVariant removes the property, so later listings use the real worker
        // program again.
        qApp->setProperty("qorlSignatureWorkerProgram", QVariant());
        // A failed check belongs to its certificate and is not reported as an error of the
        // listing.
        QVERIFY(error.isEmpty());
        bool seen = false;
        for (const SigningCertificate &c : list) {
            if (!c.subject.startsWith(QStringLiteral("CN=EC Signer,")))
                continue;
            seen = true;
            QCOMPARE(c.unavailableReason, reason);
            QCOMPARE(c.available, reason.isEmpty());
            QCOMPARE(c.revoked, revoked);
            // Only a passed check sets the flag, so it follows the empty reason, as in searchMode.
            QCOMPARE(c.revocationChecked, reason.isEmpty());
        }
        QVERIFY(seen);
    }

    // A program that does not exist must block each certificate that would have been checked, with
    // a reason of its own, and not let it through as unchecked.
    void notStartedRevocationWorker()
    {
        qApp->setProperty(
            "qorlSignatureWorkerProgram", m_dir.filePath(QStringLiteral("missing-program")));
        setRevocationMode(QStringLiteral("search"));
        const QList<SigningCertificate> list = SignatureService::availableCertificates(nullptr);
        setRevocationMode(QStringLiteral("sign"));
        qApp->setProperty("qorlSignatureWorkerProgram", QVariant());
        int usable = 0;
        for (const SigningCertificate &c : list) {
            // Certificates outside this condition get no worker and keep their own reasons, so
            // they are left out of the comparison.
            if (c.hasPrivateKey && c.validNow && c.digitalSignatureAllowed) {
                ++usable;
                QCOMPARE(c.unavailableReason,
                    QStringLiteral("не удалось запустить изолированную проверку отзыва"));
            }
        }
        // Makes sure the comparison in the loop ran for several certificates.
        QVERIFY(usable > 5);
    }
};

// A core application without a GUI is enough, and it allows the test to run without a display.
QTEST_GUILESS_MAIN(TestCertificateWorkers)
#include "tst_certificateworkers.moc"
