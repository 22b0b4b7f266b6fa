// The toolkit-free signing core against the toolkit's own readers and
// writers: what the lean worker decides by itself it must decide as the
// full worker would, and whatever it is not sure of it must leave to it.

#include "platform/crypto/crypto.h"
#include "signing/core/signcore.h"
#include "signing/filesigning.h"
#include "signing/workerprogram.h"

#include <QCoreApplication>
#include <QDir>
#include <QJsonDocument>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Each test gives the same input to the small core and to the toolkit and compares the results, so
// expected values are seldom written out. Where the small reader reports that it is unsure, the
// test ends there, as the toolkit's answer is then the one that counts. Tests that change the
// environment restore it before their first comparison that may fail on the results. The worker
// choice is the exception and is compared with program names listed in its rows.
class TestSignCore : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Creates missing parent folders first. The file is closed, and so written out, when the
    // function returns.
    void writeFile(const QString &path, const QByteArray &bytes)
    {
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }

private slots:
    // Both names must be set before any settings or standard path is asked for: they make the
    // qorl/qorl-quillop part of the paths that the later tests expect.
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
    }

    // Whatever the small reader takes, it takes as the toolkit does: the
    // kind of document and every field of the request.
    void requestJson_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("sure"); // the small reader decides by itself
        // Four backslashes here are two in the JSON and one in the value, which reads
        // CurrentUser\MY|AB:CD.
        const QByteArray plain = "{\"inputPath\":\"/a/d.pdf\",\"outputPath\":\"/a/d.pdf.sig\","
                                 "\"certificateId\":\"CurrentUser\\\\MY|AB:CD\",\"mode\":3}";
        QTest::newRow("plain") << plain << true;
        QTest::newRow("spaced") << QByteArray(" \n{ \"mode\" : 1 ,\t\"inputPath\":\"x\" }\r\n")
                                << true;
        // The last two escapes are one character: 0x10000 + (0x3d << 10) + 0x200 = 0x1f600. The
        // core has to join them and write a single four-byte UTF-8 sequence, or the comparison
        // with the toolkit's string fails.
        QTest::newRow("escapes") << QByteArray(
            "{\"inputPath\":\"a\\\"b\\\\c\\/d\\n\\t\\u0416\\ud83d\\ude00\"}")
                                 << true;
        QTest::newRow("utf-8") << QByteArray("{\"inputPath\":\"/дом/отчёт.pdf\"}") << true;
        // An inputPath inside a nested value must not be taken for the request's own. The mode is
        // written 1.0 and is still a whole number.
        QTest::newRow("nested values") << QByteArray(
            "{\"x\":[1,{\"inputPath\":\"no\"},[]],\"inputPath\":\"yes\",\"y\":{\"mode\":4},"
            "\"mode\":1.0}") << true;
        // Here and in the mode rows below only agreement is asked for: which repeated value wins,
        // and what a string, a fraction or a number far beyond int becomes, is settled by the
        // toolkit.
        QTest::newRow("repeated key") << QByteArray("{\"mode\":1,\"mode\":0}") << true;
        QTest::newRow("mode exponent") << QByteArray("{\"mode\":1e0}") << true;
        QTest::newRow("mode string") << QByteArray("{\"mode\":\"4\"}") << true;
        QTest::newRow("mode fraction") << QByteArray("{\"mode\":2.5}") << true;
        QTest::newRow("mode negative zero") << QByteArray("{\"mode\":-0}") << true;
        QTest::newRow("mode huge") << QByteArray("{\"mode\":1e300}") << true;
        QTest::newRow("wrong types")
            << QByteArray("{\"inputPath\":7,\"tsaUrl\":null,\"mode\":true}") << true;
        // Valid JSON but not an object: the reader may be sure of it, and the test then compares
        // the kind and stops.
        QTest::newRow("array") << QByteArray("[{\"mode\":0}]") << true;
        QTest::newRow("empty object") << QByteArray("{}") << true;
        // Half of a surrogate pair stands for no character, so there is no plain UTF-8 text to
        // give back.
        QTest::newRow("lone surrogate") << QByteArray("{\"inputPath\":\"\\ud800\"}") << false;
        // The byte 0xff does not occur in UTF-8.
        QTest::newRow("bad utf-8") << QByteArray("{\"inputPath\":\"\xff\"}") << false;
        QTest::newRow("trailing comma") << QByteArray("{\"mode\":0,}") << false;
        QTest::newRow("garbage after") << QByteArray("{\"mode\":0} x") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    // Being unsure is a proper outcome and has to match the row too: a reader that gave up on
    // plain input would fail here.
    void requestJson()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, sure);
        SignCore::JsonValue value;
        const SignCore::JsonRead read = SignCore::readJson(json.toStdString(), &value);
        QCOMPARE(read != SignCore::JsonRead::Unsure, sure);
        if (!sure)
            return;
        QJsonParseError error;
        const QJsonDocument document = QJsonDocument::fromJson(json, &error);
        // The reader must not be sure of anything the toolkit rejects.
        QCOMPARE(error.error, QJsonParseError::NoError);
        QCOMPARE(read == SignCore::JsonRead::Object, document.isObject());
        if (!document.isObject())
            return;
        // The same JSON goes through both converters, so fields absent from the row compare the
        // defaults of the two.
        const SignCore::Request ours = SignCore::requestFromJson(value);
        const SignatureRequest theirs = FileSigning::requestFromJson(document.object());
        QCOMPARE(QString::fromStdString(ours.inputPath), theirs.inputPath);
        QCOMPARE(QString::fromStdString(ours.outputPath), theirs.outputPath);
        QCOMPARE(QString::fromStdString(ours.certificateId), theirs.certificateId);
        QCOMPARE(QString::fromStdString(ours.tsaUrl), theirs.tsaUrl);
        QCOMPARE(ours.mode, theirs.mode);
    }

    // The answer line byte for byte as the toolkit's compact writer gives it.
    void answerLine_data()
    {
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("signer");
        QTest::newRow("success") << true << QString()
                                 << QStringLiteral("CN=Иванов Иван, O=\"A, B\"");
        QTest::newRow("refusal") << false << QStringLiteral("Нет: \"x\"\\y\n\t\x01\x1f/\u007f")
                                 << QString();
    }

    // Both results are filled with equal values, field by field; a field added to one has to be
    // added to the other here.
    void answerLine()
    {
        QFETCH(bool, ok);
        QFETCH(QString, error);
        QFETCH(QString, signer);
        SignCore::Result core;
        core.ok = ok;
        core.error = error.toStdString();
        core.signer = signer.toStdString();
        core.outputPath = "/дом/d.pdf.sig";
        core.outputSize = 1883;
        // The digest is 32 raw bytes, not hex text, so turning it into text is part of what is
        // compared.
        core.documentSha256 = std::string(32, '\xab');
        // The 123 at the end are milliseconds, which shows whether both writers treat the fraction
        // of a second alike.
        core.signedAtMs = 1766138400123;
        core.mode = 3;
        SignatureResult result;
        result.ok = ok;
        result.error = error;
        result.signer = signer;
        result.outputPath = QStringLiteral("/дом/d.pdf.sig");
        result.outputSize = 1883;
        result.documentSha256 = QByteArray(32, '\xab');
        result.signedAt = QDateTime::fromMSecsSinceEpoch(core.signedAtMs);
        result.mode = 3;
        // The toolkit's compact form has no line end, so one is added. Its objects keep their keys
        // sorted, and the core must write them in that order.
        QCOMPARE(QByteArray::fromStdString(SignCore::answerLine(core)),
            QJsonDocument(FileSigning::resultToJson(result)).toJson(QJsonDocument::Compact) + '\n');
        // The object is given ok first, yet it is written as {"error":...,"ok":false}, which is
        // the order failureLine() has to produce.
        const QJsonObject failure { { QStringLiteral("ok"), false },
            { QStringLiteral("error"), error } };
        QCOMPARE(QByteArray::fromStdString(SignCore::failureLine(error.toStdString())),
            QJsonDocument(failure).toJson(QJsonDocument::Compact) + '\n');
    }

    // The store folders and settings files found from the environment, as
    // the toolkit's standard paths find them.
    void places_data()
    {
        QTest::addColumn<QByteArray>("dataHome"); // "-": unset
        QTest::addColumn<QByteArray>("dataDirs");
        QTest::addColumn<QByteArray>("configHome");
        QTest::newRow("set") << QByteArray("/d/home") << QByteArray("/d/one:/d/two")
                             << QByteArray("/c");
        QTest::newRow("unset") << QByteArray("-") << QByteArray("-") << QByteArray("-");
        // A trailing slash, an empty entry, a dot, a relative path, a repeat and a parent step.
        // Cleaned up, the absolute ones come down to /d/one, /d/two and /d/three.
        QTest::newRow("untidy dirs")
            << QByteArray("/d/home") << QByteArray("/d/one/::/d/./two//:rel/x:/d/one:/d/x/../three")
            << QByteArray("/c");
        // The user's own folder is listed among the machine's as well; both sides must agree on
        // whether it counts there.
        QTest::newRow("user among dirs")
            << QByteArray("/d/home") << QByteArray("/d/home:/d/two") << QByteArray("/c");
    }

    void places()
    {
        QFETCH(QByteArray, dataHome);
        QFETCH(QByteArray, dataDirs);
        QFETCH(QByteArray, configHome);
        const QByteArray saved[]
            = { qgetenv("XDG_DATA_HOME"), qgetenv("XDG_DATA_DIRS"), qgetenv("XDG_CONFIG_HOME") };
        const char *names[] = { "XDG_DATA_HOME", "XDG_DATA_DIRS", "XDG_CONFIG_HOME" };
        const QByteArray values[] = { dataHome, dataDirs, configHome };
        // A dash removes the variable, which is how the built-in default folders are reached.
        for (int i = 0; i < 3; ++i) {
            if (values[i] == "-")
                qunsetenv(names[i]);
            else
                qputenv(names[i], values[i]);
        }
        // Everything that depends on the variables is read between setting and restoring them, the
        // toolkit's side included.
        SignCore::Places places;
        const bool found = SignCore::findPlaces(&places);
        const QString userData = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        const QStringList machine = Crypto::machineCertificatesFolders();
        const QString config
            = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
        // Restored before the checks, because a failed one leaves the function at once and later
        // tests would run with these folders.
        for (int i = 0; i < 3; ++i)
            qputenv(names[i], saved[i]);
        QVERIFY(found);
        QCOMPARE(QString::fromStdString(places.userData), userData);
        // The core lists base folders while the toolkit's list ends in /certificates, so the
        // ending is added. The order of the folders is compared too.
        QStringList ours;
        for (const std::string &folder : places.machineData)
            ours << QString::fromStdString(folder) + QStringLiteral("/certificates");
        QCOMPARE(ours, machine);
        QCOMPARE(QString::fromStdString(places.userSettings),
            config + QStringLiteral("/qorl/qorl-quillop.conf"));
    }

    // A setting read by the small reader is the toolkit's value; a file it
    // cannot read plainly is left to the toolkit.
    void settings_data()
    {
        QTest::addColumn<QByteArray>("program"); // the program's file; "-": none
        QTest::addColumn<QByteArray>("organization"); // the organization's file
        QTest::addColumn<bool>("sure");
        QTest::newRow("plain") << QByteArray("[General]\nx=1\n\n[signing]\nrevocationMode=never\n")
                               << QByteArray("-") << true;
        // Spaces around key and value and the CR at the line end must not become part of the
        // value.
        QTest::newRow("spaces and CRLF")
            << QByteArray("[signing]\r\n  revocationMode = search \r\n") << QByteArray("-") << true;
        // The same key under [ui] must not be taken: the reader is sure, and what it is sure of is
        // that the setting is absent.
        QTest::newRow("other sections")
            << QByteArray("[ui]\nrevocationMode=never\n[signing]\nx=2\n") << QByteArray("-")
            << true;
        QTest::newRow("no file") << QByteArray("-") << QByteArray("-") << true;
        // The program's file exists but lacks the key, so the search goes on to the organization's
        // file. The next row has the key in both, and there the program's value, search, wins.
        QTest::newRow("organization's") << QByteArray("[signing]\nx=1\n")
                                        << QByteArray("[signing]\nrevocationMode=never\n") << true;
        QTest::newRow("program's first") << QByteArray("[signing]\nrevocationMode=search\n")
                                         << QByteArray("[signing]\nrevocationMode=never\n") << true;
        QTest::newRow("quoted") << QByteArray("[signing]\nrevocationMode=\"never\"\n")
                                << QByteArray("-") << false;
        // The toolkit reads an unquoted comma as a separator and returns a list, not a text.
        QTest::newRow("list") << QByteArray("[signing]\nrevocationMode=never, sign\n")
                              << QByteArray("-") << false;
        // In this format a backslash in a key separates groups, so the toolkit finds
        // signing/revocationMode under [General]. A reader that looks only for a [signing] section
        // would wrongly report it absent, hence unsure.
        QTest::newRow("escaped key")
            << QByteArray("[General]\nsigning\\revocationMode=never\n") << QByteArray("-") << false;
        QTest::newRow("twice") << QByteArray(
            "[signing]\nrevocationMode=never\nrevocationMode=sign\n")
                               << QByteArray("-") << false;
    }

    void settings()
    {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, organization);
        QFETCH(bool, sure);
        // A folder for each row, so that no row meets the files of another.
        const QString config
            = m_dir.filePath(QStringLiteral("config-%1").arg(QTest::currentDataTag()));
        const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
        if (program != "-")
            writeFile(config + QStringLiteral("/qorl/qorl-quillop.conf"), program);
        if (organization != "-")
            writeFile(config + QStringLiteral("/qorl.conf"), organization);
        SignCore::Places places;
        QVERIFY(SignCore::findPlaces(&places));
        places.systemSettings.clear(); // the machine's own files are not the test's
        std::string value;
        // Two separate answers: read tells whether the reader is sure, found whether the setting
        // exists. With no file at all, read is true and found is false.
        bool found = false;
        const bool read
            = SignCore::readSetting(places, "signing", "revocationMode", &value, &found);
        // The toolkit keeps its folders from its first use: pointed at them anew.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, config);
        // The system scope is pointed at a folder the test does not create, to match the cleared
        // list above.
        QSettings::setPath(QSettings::NativeFormat, QSettings::SystemScope, config + "/none");
        const QVariant theirs = QSettings().value(QStringLiteral("signing/revocationMode"));
        // Put back before the comparisons, any of which may leave the function.
        qputenv("XDG_CONFIG_HOME", saved);
        QCOMPARE(read, sure);
        if (!sure)
            return;
        QCOMPARE(found, theirs.isValid());
        if (found)
            QCOMPARE(QString::fromStdString(value), theirs.toString());
    }

    // The program the window signs a file with: the lean worker only for
    // what it serves itself, and only beside the program's own workers.
    void workerChoice_data()
    {
        // Modes 0, 1 and 3 go to the lean program if the revocation mode is never or search. Modes
        // 2 and 4, checking at signing, and an unset revocation mode go to qorl-certworker.
        QTest::addColumn<QString>("configured"); // the signing worker program's name
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("revocation");
        QTest::addColumn<QString>("started");
        QTest::newRow("detached") << "qorl-signworker" << 0 << "never"
                                  << "qorl-signfile";
        QTest::newRow("attached") << "qorl-signworker" << 1 << "search"
                                  << "qorl-signfile";
        QTest::newRow("stamped copy") << "qorl-signworker" << 3 << "never"
                                      << "qorl-signfile";
        QTest::newRow("time stamp") << "qorl-signworker" << 2 << "never"
                                    << "qorl-certworker";
        QTest::newRow("embedded") << "qorl-signworker" << 4 << "never"
                                  << "qorl-certworker";
        QTest::newRow("revocation at signing") << "qorl-signworker" << 0 << "sign"
                                               << "qorl-certworker";
        QTest::newRow("revocation unset") << "qorl-signworker" << 0 << ""
                                          << "qorl-certworker";
        // A configured name that is not the program's own signing worker is used as it stands,
        // although mode 0 with never would otherwise go to the lean one.
        QTest::newRow("a stand-in") << "stand-in.sh" << 0 << "never"
                                    << "stand-in.sh";
    }

    void workerChoice()
    {
        QFETCH(QString, configured);
        QFETCH(int, mode);
        QFETCH(QString, revocation);
        QFETCH(QString, started);
        const QString folder = m_dir.filePath(QStringLiteral("programs"));
        QDir().mkpath(folder);
        for (const char *name :
            { "qorl-signworker", "qorl-certworker", "qorl-signfile", "stand-in.sh" }) {
            const QString program = folder + QLatin1Char('/') + QLatin1String(name);
            writeFile(program, "#!/bin/sh\n");
            QFile::setPermissions(program, QFileDevice::ReadOwner | QFileDevice::ExeOwner);
        }
        // User settings go to a folder of the test's own, so the real ones are neither read nor
        // changed.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.filePath("choice"));
        QSettings settings;
        // The settings file lasts from row to row, so an empty value must remove the key;
        // otherwise the "sign" stored by the row before would still be there.
        if (revocation.isEmpty())
            settings.remove(QStringLiteral("signing/revocationMode"));
        else
            settings.setValue(QStringLiteral("signing/revocationMode"), revocation);
        // Writes the value to disk before the choice is asked for, so it does not depend on this
        // object's pending changes.
        settings.sync();
        qApp->setProperty("qorlSignatureWorkerProgram", folder + QLatin1Char('/') + configured);
        QCOMPARE(QFileInfo(fileSigningWorkerProgram(mode)).fileName(), started);
    }
};

// A core application is enough, as no widget is made here; it still carries the property that
// names the worker.
QTEST_GUILESS_MAIN(TestSignCore)
#include "tst_signcore.moc"
