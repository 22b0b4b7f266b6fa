// The signing worker of the program against a PKI, a loopback OCSP/CRL peer
// and a time-stamp server made at test time, with openssl, pdfsig and qpdf
// as judges.

#include "platform/crypto/crypto.h"
#include "signing/filesigning.h"
#include "tests/support/testsupport.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QJsonDocument>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QString program()
{
    return testsupport::binDir() + QStringLiteral("/qorl-signfile");
}

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(file.write(bytes), bytes.size());
}

// A small PDF with a classic cross-reference table, a title and an author.
QByteArray samplePdf(const QByteArray &catalog = "<< /Type /Catalog /Pages 2 0 R >>")
{
    const QList<QByteArray> objects { catalog, "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >>",
        "<< /Title (Sample title) /Author (Sample author) >>" };
    return testsupport::handWrittenPdf(objects, "/Root 1 0 R /Info 4 0 R /ID [<0011><0011>]");
}

struct Answer {
    int exitCode = -1;
    QJsonObject line;
    QByteArray out;
};

} // namespace

class TestFileSigning : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_pki;
    QString m_work;
    QProcess m_peer;
    QString m_port;
    QString m_chain; // root and issuing CA, for openssl

    QString storeFolder() const
    {
        return m_pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my");
    }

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

    QString path(const QString &name) const { return m_work + QLatin1Char('/') + name; }
    QString tsa() const { return QStringLiteral("http://127.0.0.1:%1/tsa").arg(m_port); }

    void setSetting(const QString &key, const QVariant &value)
    {
        QSettings settings;
        if (value.isValid())
            settings.setValue(key, value);
        else
            settings.remove(key);
        settings.sync();
    }

    void setTsaMode(const QString &mode)
    {
        writeBytes(m_pki + QStringLiteral("/tsa-mode"), mode.toLatin1());
    }

    QString idOf(const QString &name)
    {
        Crypto::Certificate certificate;
        if (!Crypto::parseCertificate(
                fileBytes(storeFolder() + QLatin1Char('/') + name + QStringLiteral(".pem")),
                &certificate))
            return {};
        return QStringLiteral("CurrentUser\\MY|") + certificate.thumbprint;
    }

    Answer runWorker(const QStringList &args, int timeoutMs = 60000)
    {
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(program(), args);
        Answer answer;
        if (!process.waitForStarted(10000) || !process.waitForFinished(timeoutMs))
            return answer;
        answer.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        answer.out = process.readAllStandardOutput();
        answer.line = QJsonDocument::fromJson(answer.out).object();
        return answer;
    }

    Answer sign(const QString &input, const QString &output, const QString &certificate, int mode,
        const QString &tsaUrl = QString(), int timeoutMs = 60000)
    {
        SignatureRequest request;
        request.inputPath = input;
        request.outputPath = output;
        request.certificateId = idOf(certificate);
        request.mode = mode;
        request.tsaUrl = tsaUrl;
        const QString requestPath = path(QStringLiteral("request.json"));
        QString error;
        if (!FileSigning::writeRequestFile(request, requestPath, &error))
            return {};
        return runWorker({ QStringLiteral("--qorl-sign-file"), requestPath }, timeoutMs);
    }

    testsupport::ToolResult tool(const QString &name, const QStringList &args)
    {
        return testsupport::run(name, args);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_pki = m_dir.filePath(QStringLiteral("pki"));
        m_work = m_dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(m_work));
        m_peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_peer.start(QStringLiteral("python3"),
            { qEnvironmentVariable("QORL_SOURCE_DIR") + QStringLiteral("/tests/signing/testpki.py"),
                QStringLiteral("peer"), m_pki });
        QVERIFY(m_peer.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(m_peer.canReadLine(), 90000);
        m_port = QString::fromLatin1(m_peer.readLine().trimmed());
        QVERIFY(m_port.toInt() > 0);

        const QProcessEnvironment env = environment();
        for (const QString &key : env.keys())
            qputenv(key.toLocal8Bit().constData(), env.value(key).toLocal8Bit());
        QCoreApplication::setOrganizationName(QStringLiteral("qorl"));
        QCoreApplication::setApplicationName(QStringLiteral("qorl-quillop"));
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("sign"));

        m_chain = path(QStringLiteral("chain.pem"));
        writeBytes(m_chain,
            fileBytes(m_pki + QStringLiteral("/ca-root/cert.pem"))
                + fileBytes(m_pki + QStringLiteral("/ca-inter/cert.pem")));
        writeBytes(path(QStringLiteral("d.pdf")), samplePdf());
    }

    void cleanupTestCase()
    {
        m_peer.closeWriteChannel();
        m_peer.waitForFinished(5000);
    }

    // Detached and attached CAdES-BES: openssl verifies both against the
    // test root; the answer's hash and size are the file's.
    void cmsModes()
    {
        const QString input = path(QStringLiteral("d.pdf"));
        const QString detached = path(QStringLiteral("d.pdf.sig"));
        Answer answer = sign(input, detached, QStringLiteral("rsa-good"), 0);
        QCOMPARE(answer.exitCode, 0);
        QVERIFY(answer.out.endsWith('\n'));
        QCOMPARE(answer.out.count('\n'), 1);
        QCOMPARE(answer.line.value(QStringLiteral("ok")).toBool(), true);
        QCOMPARE(answer.line.value(QStringLiteral("mode")).toInt(), 0);
        testsupport::ToolResult verify = tool(QStringLiteral("openssl"),
            { QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-cades"),
                QStringLiteral("-binary"), QStringLiteral("-inform"), QStringLiteral("DER"),
                QStringLiteral("-in"), detached, QStringLiteral("-content"), input,
                QStringLiteral("-CAfile"), m_chain, QStringLiteral("-out"),
                QStringLiteral("/dev/null") });
        QVERIFY2(verify.exitCode == 0, verify.err.constData());
        const testsupport::ToolResult sum = tool(QStringLiteral("sha256sum"), { input });
        QCOMPARE(answer.line.value(QStringLiteral("documentSha256")).toString().toLatin1(),
            sum.out.left(64));
        const testsupport::ToolResult size
            = tool(QStringLiteral("stat"), { QStringLiteral("-c%s"), detached });
        QCOMPARE(answer.line.value(QStringLiteral("outputSize")).toString().toLatin1(),
            size.out.trimmed());
        QVERIFY(answer.line.value(QStringLiteral("signer"))
                    .toString()
                    .startsWith(QStringLiteral("CN=Иванов Иван")));

        const QString attached = path(QStringLiteral("d.p7m"));
        answer = sign(input, attached, QStringLiteral("ec-good"), 1);
        QCOMPARE(answer.exitCode, 0);
        const QString content = path(QStringLiteral("x"));
        verify = tool(QStringLiteral("openssl"),
            { QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-cades"),
                QStringLiteral("-binary"), QStringLiteral("-inform"), QStringLiteral("DER"),
                QStringLiteral("-in"), attached, QStringLiteral("-CAfile"), m_chain,
                QStringLiteral("-out"), content });
        QVERIFY2(verify.exitCode == 0, verify.err.constData());
        QCOMPARE(fileBytes(content), fileBytes(input));
    }

    // A signature written over an older one keeps that file's owner, group
    // and mode, as a saved document does.
    void replacedSignatureKeepsOwnerAndMode()
    {
        if (::geteuid() != 0)
            QSKIP("giving the old file another owner needs root");
        const QString input = path(QStringLiteral("d.pdf"));
        const QString signature = path(QStringLiteral("kept.sig"));
        writeBytes(signature, "an older signature");
        QVERIFY(::chown(QFile::encodeName(signature).constData(), 4321, 8765) == 0);
        QVERIFY(::chmod(QFile::encodeName(signature).constData(), 0640) == 0);
        const Answer answer = sign(input, signature, QStringLiteral("rsa-good"), 0);
        QCOMPARE(answer.exitCode, 0);
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(signature).constData(), &st) == 0);
        QCOMPARE(int(st.st_uid), 4321);
        QCOMPARE(int(st.st_gid), 8765);
        QCOMPARE(int(st.st_mode & 07777), 0640);
        QVERIFY(fileBytes(signature) != "an older signature");
    }

    // The request's mode as the worker reads it: anything but a whole
    // number within 0..4 signs detached.
    void requestMode_data()
    {
        QTest::addColumn<QJsonValue>("mode");
        QTest::addColumn<int>("expected");
        QTest::newRow("seven") << QJsonValue(7) << 0;
        QTest::newRow("minus one") << QJsonValue(-1) << 0;
        QTest::newRow("string") << QJsonValue(QStringLiteral("4")) << 0;
        QTest::newRow("fraction") << QJsonValue(1.5) << 0;
        QTest::newRow("missing") << QJsonValue(QJsonValue::Undefined) << 0;
        QTest::newRow("attached") << QJsonValue(1) << 1;
    }

    void requestMode()
    {
        QFETCH(QJsonValue, mode);
        QFETCH(int, expected);
        const QString output = path(QStringLiteral("mode.out"));
        QFile::remove(output);
        QJsonObject object { { QStringLiteral("inputPath"), path(QStringLiteral("d.pdf")) },
            { QStringLiteral("outputPath"), output },
            { QStringLiteral("certificateId"), idOf(QStringLiteral("ec-good")) } };
        if (!mode.isUndefined())
            object.insert(QStringLiteral("mode"), mode);
        const QString request = path(QStringLiteral("mode.json"));
        writeBytes(request, QJsonDocument(object).toJson(QJsonDocument::Compact));
        const Answer answer = runWorker({ QStringLiteral("--qorl-sign-file"), request });
        QCOMPARE(answer.exitCode, 0);
        QCOMPARE(answer.line.value(QStringLiteral("mode")).toInt(), expected);
        const testsupport::ToolResult print = tool(QStringLiteral("openssl"),
            { QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), output });
        QCOMPARE(print.out.contains("eContent: <ABSENT>"), expected == 0);
    }

    // The worker's own failures: command line, unreadable and malformed
    // requests.
    void workerFailures()
    {
        Answer answer = runWorker({ QStringLiteral("--qorl-sign-file") });
        QCOMPARE(answer.exitCode, 2);
        QCOMPARE(answer.line.value(QStringLiteral("error")).toString(),
            QStringLiteral("Usage: --qorl-sign-file <request-json>"));
        answer = runWorker(
            { QStringLiteral("--qorl-sign-file"), path(QStringLiteral("absent.json")) });
        QCOMPARE(answer.exitCode, 3);
        QVERIFY(answer.line.value(QStringLiteral("error"))
                    .toString()
                    .startsWith(QStringLiteral("Не удалось открыть параметры подписи: ")));
        writeBytes(path(QStringLiteral("array.json")), "[{\"mode\":0}]");
        answer
            = runWorker({ QStringLiteral("--qorl-sign-file"), path(QStringLiteral("array.json")) });
        QCOMPARE(answer.exitCode, 4);
        QCOMPARE(answer.line,
            (QJsonObject { { QStringLiteral("ok"), false },
                { QStringLiteral("error"), QStringLiteral("Некорректные параметры подписи.") } }));
    }

    // The embedded signature: pdfsig finds it valid over the whole file,
    // qpdf finds the file sound, and the input is its untouched prefix.
    void embeddedPdf()
    {
        const QString input = path(QStringLiteral("report.PDF"));
        QFile::remove(input);
        QVERIFY(QFile::copy(path(QStringLiteral("d.pdf")), input));
        const QString output = path(QStringLiteral("report.signed.pdf"));
        const Answer answer = sign(input, output, QStringLiteral("rsa-good"), 4);
        QCOMPARE(answer.exitCode, 0);
        const QByteArray signedPdf = fileBytes(output);
        QCOMPARE(answer.line.value(QStringLiteral("documentSha256")).toString(),
            QString::fromLatin1(
                QCryptographicHash::hash(signedPdf, QCryptographicHash::Sha256).toHex()));
        QVERIFY(signedPdf.startsWith(fileBytes(input)));

        testsupport::ToolResult check
            = tool(QStringLiteral("pdfsig"), { QStringLiteral("-nocert"), output });
        QVERIFY2(check.out.contains("Signature is Valid."), check.out.constData());
        QVERIFY(check.out.contains("Total document signed"));
        check = tool(QStringLiteral("qpdf"), { QStringLiteral("--check"), output });
        QVERIFY2(check.exitCode == 0, check.out.constData());
        check = tool(QStringLiteral("pdfinfo"), { output });
        QVERIFY(check.out.contains("Sample title"));
        QVERIFY(check.out.contains("Sample author"));
        check = tool(QStringLiteral("qpdf"), { QStringLiteral("--json=2"), output });
        QVERIFY2(QString::fromUtf8(check.out).contains(
                     QStringLiteral("\"/Name\": \"u:CN=Иванов Иван, G=Иван")),
            check.out.right(2000).constData());

        // One byte of the signed range changed, and bytes appended.
        QByteArray changed = signedPdf;
        const qint64 title = changed.indexOf("Sample title");
        changed[title] = 'T';
        writeBytes(path(QStringLiteral("changed.pdf")), changed);
        check = tool(QStringLiteral("pdfsig"),
            { QStringLiteral("-nocert"), path(QStringLiteral("changed.pdf")) });
        QVERIFY2(check.out.contains("Digest Mismatch."), check.out.constData());
        writeBytes(path(QStringLiteral("appended.pdf")), signedPdf + "% more\n");
        check = tool(QStringLiteral("pdfsig"),
            { QStringLiteral("-nocert"), path(QStringLiteral("appended.pdf")) });
        QVERIFY2(check.out.contains("Not total document signed"), check.out.constData());
    }

    // With the test root trusted in an NSS database and the OCSP peer up,
    // pdfsig trusts the signer, and sees a revoked one signed in the mode
    // "never" as revoked.
    void embeddedTrust()
    {
        const QString nss = path(QStringLiteral("nss"));
        QVERIFY(QDir().mkpath(nss));
        const QString db = QStringLiteral("sql:") + nss;
        QCOMPARE(tool(QStringLiteral("certutil"),
                     { QStringLiteral("-N"), QStringLiteral("--empty-password"),
                         QStringLiteral("-d"), db })
                     .exitCode,
            0);
        QCOMPARE(tool(QStringLiteral("certutil"),
                     { QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"),
                         QStringLiteral("root"), QStringLiteral("-t"), QStringLiteral("CT,C,C"),
                         QStringLiteral("-i"), m_pki + QStringLiteral("/ca-root/cert.pem") })
                     .exitCode,
            0);
        // The signature carries the signer's certificate only.
        QCOMPARE(tool(QStringLiteral("certutil"),
                     { QStringLiteral("-A"), QStringLiteral("-d"), db, QStringLiteral("-n"),
                         QStringLiteral("inter"), QStringLiteral("-t"), QStringLiteral(",,"),
                         QStringLiteral("-i"), m_pki + QStringLiteral("/ca-inter/cert.pem") })
                     .exitCode,
            0);

        const QString good = path(QStringLiteral("trusted.pdf"));
        QCOMPARE(
            sign(path(QStringLiteral("d.pdf")), good, QStringLiteral("ec-good"), 4).exitCode, 0);
        testsupport::ToolResult check
            = tool(QStringLiteral("pdfsig"), { QStringLiteral("-nssdir"), db, good });
        QVERIFY2(check.out.contains("Certificate is Trusted"), check.out.constData());

        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("never"));
        const QString revoked = path(QStringLiteral("revoked.pdf"));
        const Answer answer
            = sign(path(QStringLiteral("d.pdf")), revoked, QStringLiteral("revoked"), 4);
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("sign"));
        QCOMPARE(answer.exitCode, 0);
        check = tool(QStringLiteral("pdfsig"), { QStringLiteral("-nssdir"), db, revoked });
        QVERIFY2(check.out.contains("Certificate has been Revoked."), check.out.constData());
    }

    // CAdES-T: the stamp is the signer's signature-time-stamp attribute and
    // openssl ts verifies it over the signature value.
    void cadesT()
    {
        setTsaMode(QStringLiteral("up"));
        const QString input = path(QStringLiteral("d.pdf"));
        const QString output = path(QStringLiteral("stamped.sig"));
        const Answer answer = sign(input, output, QStringLiteral("ec-good"), 2,
            QStringLiteral("  ") + tsa() + QStringLiteral("\n"));
        QVERIFY2(answer.exitCode == 0, answer.out.constData());
        testsupport::ToolResult check = tool(QStringLiteral("openssl"),
            { QStringLiteral("cms"), QStringLiteral("-verify"), QStringLiteral("-binary"),
                QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), output,
                QStringLiteral("-content"), input, QStringLiteral("-CAfile"), m_chain,
                QStringLiteral("-out"), QStringLiteral("/dev/null") });
        QVERIFY2(check.exitCode == 0, check.err.constData());
        check = tool(QStringLiteral("openssl"),
            { QStringLiteral("cms"), QStringLiteral("-cmsout"), QStringLiteral("-print"),
                QStringLiteral("-inform"), QStringLiteral("DER"), QStringLiteral("-in"), output });
        QVERIFY(check.out.contains("id-smime-aa-timeStampToken"));

        // The signature value and the token where openssl's parse puts them.
        check = tool(QStringLiteral("openssl"),
            { QStringLiteral("asn1parse"), QStringLiteral("-inform"), QStringLiteral("DER"),
                QStringLiteral("-in"), output });
        const QList<QByteArray> lines = check.out.split('\n');
        const QRegularExpression item(
            QStringLiteral("^\\s*(\\d+):d=\\s*\\d+\\s+hl=(\\d+)\\s+l=\\s*(\\d+)"));
        int attribute = -1;
        for (int i = 0; i < lines.size(); ++i) {
            if (lines.at(i).contains("id-smime-aa-timeStampToken"))
                attribute = i;
        }
        QVERIFY(attribute > 0);
        int signatureLine = attribute;
        while (signatureLine > 0 && !lines.at(signatureLine).contains("OCTET STRING"))
            --signatureLine;
        const QByteArray bytes = fileBytes(output);
        auto slice = [&](const QByteArray &line, bool contentsOnly) {
            const QRegularExpressionMatch m = item.match(QString::fromLatin1(line));
            const qint64 offset = m.captured(1).toLongLong();
            const qint64 header = m.captured(2).toLongLong();
            const qint64 length = m.captured(3).toLongLong();
            return contentsOnly ? bytes.mid(offset + header, length)
                                : bytes.mid(offset, header + length);
        };
        QVERIFY(lines.at(attribute + 2).contains("SEQUENCE"));
        writeBytes(path(QStringLiteral("token.der")), slice(lines.at(attribute + 2), false));
        writeBytes(path(QStringLiteral("value.bin")), slice(lines.at(signatureLine), true));
        check = tool(QStringLiteral("openssl"),
            { QStringLiteral("ts"), QStringLiteral("-verify"), QStringLiteral("-token_in"),
                QStringLiteral("-in"), path(QStringLiteral("token.der")), QStringLiteral("-data"),
                path(QStringLiteral("value.bin")), QStringLiteral("-CAfile"), m_chain });
        QVERIFY2(check.out.contains("Verification: OK"), check.out + check.err);
    }

    void cadesTRefusals_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("address"); // "peer", "down" or the address
        QTest::addColumn<QString>("error"); // the text's beginning
        QTest::newRow("blank") << QStringLiteral("up") << QStringLiteral(" \t ")
                               << QStringLiteral(
                                      "Для CAdES-T укажите адрес TSA-сервера в окне подписи.");
        QTest::newRow("not http") << QStringLiteral("up") << QStringLiteral("ftp://127.0.0.1/tsa")
                                  << QStringLiteral(
                                         "Некорректный адрес TSA-сервера: ftp://127.0.0.1/tsa");
        QTest::newRow("down") << QStringLiteral("up") << QStringLiteral("down")
                              << QStringLiteral("TSA-сервер недоступен: ");
        QTest::newRow("http error") << QStringLiteral("500") << QStringLiteral("peer")
                                    << QStringLiteral("TSA-сервер недоступен: HTTP 500");
        QTest::newRow("rejection")
            << QStringLiteral("reject") << QStringLiteral("peer")
            << QStringLiteral(
                   "TSA-сервер отказал в штампе времени: policy refused by the test TSA");
        QTest::newRow("garbage") << QStringLiteral("garbage") << QStringLiteral("peer")
                                 << QStringLiteral(
                                        "Ответ TSA-сервера не является штампом времени.");
        QTest::newRow("other imprint")
            << QStringLiteral("imprint") << QStringLiteral("peer")
            << QStringLiteral("Штамп времени TSA-сервера выдан не для этой подписи.");
        QTest::newRow("other nonce")
            << QStringLiteral("nonce") << QStringLiteral("peer")
            << QStringLiteral("Штамп времени TSA-сервера выдан не для этой подписи.");
        QTest::newRow("no timeStamping usage")
            << QStringLiteral("noeku") << QStringLiteral("peer")
            << QStringLiteral("Штамп времени TSA-сервера не прошёл проверку: ");
    }

    // Every TSA failure refuses with exit 5 and no output; a blank address
    // is refused before any connection.
    void cadesTRefusals()
    {
        QFETCH(QString, mode);
        QFETCH(QString, address);
        QFETCH(QString, error);
        setTsaMode(mode);
        if (address == QLatin1String("peer"))
            address = tsa();
        if (address == QLatin1String("down")) {
            QTcpServer closed;
            QVERIFY(closed.listen(QHostAddress::LocalHost));
            address = QStringLiteral("http://127.0.0.1:%1/tsa").arg(closed.serverPort());
        }
        const QString log = m_pki + QStringLiteral("/tsa-log");
        const QByteArray before = fileBytes(log);
        const QString output = path(QStringLiteral("refused.sig"));
        const Answer answer
            = sign(path(QStringLiteral("d.pdf")), output, QStringLiteral("ec-good"), 2, address);
        setTsaMode(QStringLiteral("up"));
        QCOMPARE(answer.exitCode, 5);
        QCOMPARE(answer.line.value(QStringLiteral("ok")).toBool(), false);
        const QString text = answer.line.value(QStringLiteral("error")).toString();
        QVERIFY2(text.startsWith(error), qPrintable(text));
        QCOMPARE(answer.line.value(QStringLiteral("outputSize")).toString(), QStringLiteral("0"));
        QVERIFY(!QFile::exists(output));
        if (QTest::currentDataTag() == QLatin1String("blank"))
            QCOMPARE(fileBytes(log), before);
    }

    // A TSA that never answers: the worker answers by its own bound,
    // "signing/signTimeoutSec" clamped to 30 s, naming it.
    void cadesTTimeOut()
    {
        setSetting(QStringLiteral("signing/signTimeoutSec"), 10);
        setTsaMode(QStringLiteral("hang"));
        QElapsedTimer timer;
        timer.start();
        const QString output = path(QStringLiteral("late.sig"));
        const Answer answer = sign(
            path(QStringLiteral("d.pdf")), output, QStringLiteral("ec-good"), 2, tsa(), 90000);
        const qint64 elapsed = timer.elapsed();
        setTsaMode(QStringLiteral("up"));
        setSetting(QStringLiteral("signing/signTimeoutSec"), QVariant());
        QCOMPARE(answer.exitCode, 5);
        QCOMPARE(answer.line.value(QStringLiteral("error")).toString(),
            QStringLiteral("TSA-сервер не ответил за 30 сек."));
        QVERIFY2(elapsed > 25000 && elapsed < 30000, qPrintable(QString::number(elapsed)));
        QVERIFY(!QFile::exists(output));
    }

    void refusals_data()
    {
        QTest::addColumn<QString>("input"); // a file of the work folder, or a qpdf recipe
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("error");
        const QString notFound
            = QStringLiteral("Не удалось найти выбранный сертификат в хранилище Windows.");
        QTest::newRow("enc-only") << QStringLiteral("d.pdf") << QStringLiteral("enc-only") << 0
                                  << QStringLiteral(
                                         "Сертификат не предназначен для цифровой подписи.");
        QTest::newRow("revoked")
            << QStringLiteral("d.pdf") << QStringLiteral("revoked") << 0
            << QStringLiteral("Сертификат не прошёл проверку доверия/отзыва: сертификат отозван");
        QTest::newRow("revoked embedded")
            << QStringLiteral("d.pdf") << QStringLiteral("revoked") << 4
            << QStringLiteral("Сертификат не прошёл проверку доверия/отзыва: сертификат отозван");
        QTest::newRow("expired") << QStringLiteral("d.pdf") << QStringLiteral("expired") << 0
                                 << QStringLiteral(
                                        "Сертификат просрочен или ещё не начал действовать.");
        QTest::newRow("no key") << QStringLiteral("d.pdf") << QStringLiteral("no-key") << 0
                                << QStringLiteral("Закрытый ключ сертификата недоступен: ");
        QTest::newRow("key with a password")
            << QStringLiteral("d.pdf") << QStringLiteral("enc-key") << 0
            << QStringLiteral("Закрытый ключ сертификата недоступен: ключ защищён паролем");
        QTest::newRow("mismatched key")
            << QStringLiteral("d.pdf") << QStringLiteral("mismatch") << 0
            << QStringLiteral("Закрытый ключ сертификата недоступен: ");
        QTest::newRow("unknown certificate")
            << QStringLiteral("d.pdf") << QString() << 0 << notFound;
        QTest::newRow("unknown certificate embedded")
            << QStringLiteral("d.pdf") << QString() << 4 << notFound;
        QTest::newRow("not a pdf name")
            << QStringLiteral("report.pdf.bak") << QStringLiteral("ec-good") << 4
            << QStringLiteral("Встроенная подпись доступна только для PDF.");
        QTest::newRow("missing input") << QStringLiteral("absent.pdf") << QStringLiteral("ec-good")
                                       << 0 << QStringLiteral("Не удалось открыть исходный файл: ");
        QTest::newRow("object streams")
            << QStringLiteral("qpdf:--object-streams=generate") << QStringLiteral("ec-good") << 4
            << QStringLiteral("В PDF не найден trailer.");
        QTest::newRow("encrypted")
            << QStringLiteral("qpdf:--encrypt:u:o:256:--") << QStringLiteral("ec-good") << 4
            << QStringLiteral("Зашифрованный PDF нельзя подписать встроенной подписью.");
        QTest::newRow("acroform") << QStringLiteral("acroform.pdf") << QStringLiteral("ec-good")
                                  << 4 << QStringLiteral("PDF уже содержит AcroForm.");
    }

    // Refusals end with exit 5, the text, and no output file.
    void refusals()
    {
        QFETCH(QString, input);
        QFETCH(QString, certificate);
        QFETCH(int, mode);
        QFETCH(QString, error);
        const QString source = path(QStringLiteral("d.pdf"));
        QString file = path(input);
        if (input.startsWith(QLatin1String("qpdf:"))) {
            file = path(QStringLiteral("qpdf-made.pdf"));
            QStringList args = input.mid(5).split(QLatin1Char(':'));
            args << source << file;
            const testsupport::ToolResult made = tool(QStringLiteral("qpdf"), args);
            QVERIFY2(made.exitCode == 0, made.err.constData());
        } else if (input == QLatin1String("report.pdf.bak")) {
            writeBytes(file, fileBytes(source));
        } else if (input == QLatin1String("acroform.pdf")) {
            writeBytes(file, samplePdf("<< /Type /Catalog /AcroForm<</Fields[]>> /Pages 2 0 R >>"));
        }
        const QString output = path(QStringLiteral("refused.out"));
        QFile::remove(output);
        const Answer answer = sign(
            file, output, certificate.isEmpty() ? QStringLiteral("absent") : certificate, mode);
        QCOMPARE(answer.exitCode, 5);
        const QString text = answer.line.value(QStringLiteral("error")).toString();
        QVERIFY2(text.startsWith(error), qPrintable(text));
        QVERIFY(!QFile::exists(output));
        QCOMPARE(answer.line.value(QStringLiteral("mode")).toInt(), mode);
    }

    // The certificate worker program the window starts: a signature that
    // asks no network step loads no network module (the dynamic loader's
    // own account); one with a time stamp opens it and is stamped.
    void networkModuleOnlyWhenAsked()
    {
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("never"));
        setTsaMode(QStringLiteral("up"));
        const QString input = path(QStringLiteral("d.pdf"));
        struct Case {
            int mode;
            QString output;
            QString tsaUrl;
            bool network;
        };
        for (const Case &c : { Case { 0, path(QStringLiteral("plain.sig")), QString(), false },
                 Case { 2, path(QStringLiteral("plain-t.sig")), tsa(), true } }) {
            SignatureRequest request;
            request.inputPath = input;
            request.outputPath = c.output;
            request.certificateId = idOf(QStringLiteral("rsa-good"));
            request.mode = c.mode;
            request.tsaUrl = c.tsaUrl;
            const QString requestPath = path(QStringLiteral("loads.json"));
            QFile::remove(requestPath);
            QString error;
            QVERIFY(FileSigning::writeRequestFile(request, requestPath, &error));
            QProcess process;
            QProcessEnvironment env = environment();
            env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
            process.setProcessEnvironment(env);
            process.start(testsupport::binDir() + QStringLiteral("/qorl-certworker"),
                { QStringLiteral("--qorl-sign-file"), requestPath });
            QVERIFY(process.waitForFinished(60000));
            const QByteArray out = process.readAllStandardOutput();
            QVERIFY2(process.exitCode() == 0, out.constData());
            QVERIFY(QFileInfo(c.output).size() > 0);
            const QByteArray log = process.readAllStandardError();
            QVERIFY2(log.contains("libcrypto"), log.left(2000).constData());
            QCOMPARE(log.contains("libQt6Network"), c.network);
            QCOMPARE(log.contains("libqorl-http"), c.network);
        }
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("sign"));
    }

    // The lean worker serves detached and attached signatures with no
    // network step without the toolkit, and answers every such request,
    // success or refusal, as the full worker does; what needs more it hands
    // to the full worker, whose answer it then is.
    void leanWorkerAnswersAsTheFullOne_data()
    {
        QTest::addColumn<QString>("certificate");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("input"); // a name in the work folder
        QTest::addColumn<QString>("output");
        QTest::addColumn<bool>("lean"); // served without the toolkit
        QTest::addColumn<int>("exitCode");
        QTest::newRow("detached") << QStringLiteral("rsa-good") << 0 << QStringLiteral("d.pdf")
                                  << QStringLiteral("lean.sig") << true << 0;
        QTest::newRow("attached") << QStringLiteral("ec-good") << 1 << QStringLiteral("d.pdf")
                                  << QStringLiteral("lean.p7m") << true << 0;
        QTest::newRow("stamped copy's signature")
            << QStringLiteral("rsa-good") << 3 << QStringLiteral("d.pdf")
            << QStringLiteral("lean-3.sig") << true << 0;
        QTest::newRow("key file with its password")
            << QStringLiteral("enc-key") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.sig") << true << 0;
        QTest::newRow("pkcs12 without a password")
            << QStringLiteral("p12-empty.p12") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.sig") << true << 0;
        QTest::newRow("pkcs12 with its password")
            << QStringLiteral("p12-nocertpbe.p12") << 1 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.p7m") << true << 0;
        QTest::newRow("pkcs12 with a wrong password")
            << QStringLiteral("p12-nocertpbe.p12") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("machine store")
            << QStringLiteral("machine-good") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.sig") << true << 0;
        QTest::newRow("enc-only") << QStringLiteral("enc-only") << 0 << QStringLiteral("d.pdf")
                                  << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("expired") << QStringLiteral("expired") << 0 << QStringLiteral("d.pdf")
                                 << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("no key") << QStringLiteral("no-key") << 0 << QStringLiteral("d.pdf")
                                << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("key with a password")
            << QStringLiteral("enc-key") << 1 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.p7m") << true << 5;
        QTest::newRow("mismatched key")
            << QStringLiteral("mismatch") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("unknown certificate")
            << QStringLiteral("absent") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("missing input")
            << QStringLiteral("ec-good") << 0 << QStringLiteral("absent.pdf")
            << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("input is a folder")
            << QStringLiteral("ec-good") << 0 << QStringLiteral("folder")
            << QStringLiteral("lean.sig") << true << 5;
        QTest::newRow("output folder missing")
            << QStringLiteral("ec-good") << 0 << QStringLiteral("d.pdf")
            << QStringLiteral("no-such-folder/lean.sig") << true << 5;
        QTest::newRow("output is a folder")
            << QStringLiteral("ec-good") << 0 << QStringLiteral("d.pdf") << QStringLiteral("folder")
            << true << 5;
        QTest::newRow("blank time-stamp address")
            << QStringLiteral("ec-good") << 2 << QStringLiteral("d.pdf")
            << QStringLiteral("lean-t.sig") << false << 5;
        QTest::newRow("embedded") << QStringLiteral("ec-good") << 4 << QStringLiteral("d.pdf")
                                  << QStringLiteral("lean.signed.pdf") << false << 0;
    }

    void leanWorkerAnswersAsTheFullOne()
    {
        QFETCH(QString, certificate);
        QFETCH(int, mode);
        QFETCH(QString, input);
        QFETCH(QString, output);
        QFETCH(bool, lean);
        QFETCH(int, exitCode);
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("never"));
        QDir().mkpath(path(QStringLiteral("folder")));
        SignatureRequest request;
        request.inputPath = path(input);
        request.outputPath = path(output);
        request.certificateId = idOf(certificate);
        request.mode = mode;
        const QString tag = QString::fromLatin1(QTest::currentDataTag());
        if (certificate.endsWith(QLatin1String(".p12"))
            || certificate == QLatin1String("machine-good")) {
            // Found as the store lists it: the bag's certificate, or the
            // system-wide store's.
            const bool machine = certificate == QLatin1String("machine-good");
            const Crypto::StoreContents store = Crypto::readStore(
                machine ? Crypto::StoreLocation::LocalMachine : Crypto::StoreLocation::CurrentUser);
            for (const Crypto::Certificate &listed : store.certificates) {
                if (QFileInfo(listed.sourcePath).fileName().startsWith(certificate))
                    request.certificateId
                        = Crypto::storeName(machine ? Crypto::StoreLocation::LocalMachine
                                                    : Crypto::StoreLocation::CurrentUser)
                        + QLatin1Char('|') + listed.thumbprint;
            }
            QVERIFY(!request.certificateId.isEmpty());
            if (!machine)
                request.pkcs12Path = storeFolder() + QLatin1Char('/') + certificate;
        }
        if (tag.endsWith(QLatin1String("with its password")))
            (request.pkcs12Path.isEmpty() ? request.keyPassword : request.pkcs12Password)
                = QStringLiteral("Secret-123"); // the test PKI's password
        if (tag == QLatin1String("pkcs12 with a wrong password"))
            request.pkcs12Password = QStringLiteral("wrong");
        if (request.certificateId.isEmpty())
            request.certificateId = QStringLiteral("CurrentUser\\MY|00:11");
        const QString requestPath = path(QStringLiteral("lean.json"));
        QFile::remove(requestPath);
        QString error;
        QVERIFY(FileSigning::writeRequestFile(request, requestPath, &error));
        struct Run {
            int exitCode = -1;
            QJsonObject line;
            QByteArray log;
        };
        auto run = [&](const QString &name) {
            QProcess process;
            QProcessEnvironment env = environment();
            env.insert(QStringLiteral("LD_DEBUG"), QStringLiteral("libs"));
            process.setProcessEnvironment(env);
            process.start(testsupport::binDir() + QLatin1Char('/') + name,
                { QStringLiteral("--qorl-sign-file"), requestPath });
            Run result;
            if (!process.waitForFinished(60000) || process.exitStatus() != QProcess::NormalExit)
                return result;
            result.exitCode = process.exitCode();
            result.line = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
            result.log = process.readAllStandardError();
            return result;
        };
        const bool folderOutput = output == QLatin1String("folder");
        if (!folderOutput)
            QFile::remove(request.outputPath);
        Run full = run(QStringLiteral("qorl-worker"));
        const QByteArray fullOutput = fileBytes(request.outputPath);
        if (!folderOutput)
            QFile::remove(request.outputPath);
        Run ours = run(QStringLiteral("qorl-signfile"));
        setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("sign"));
        QCOMPARE(ours.log.contains("libQt6Core"), !lean);
        QCOMPARE(ours.exitCode, exitCode);
        QCOMPARE(full.exitCode, exitCode);
        QVERIFY(ours.line.contains(QStringLiteral("ok")));
        // The same answer but for the moment of signing and what depends on
        // it (an ECDSA signature's length, the embedded signature's file).
        full.line.remove(QStringLiteral("signedAt"));
        const QString signedAt = ours.line.take(QStringLiteral("signedAt")).toString();
        const QString size = ours.line.take(QStringLiteral("outputSize")).toString();
        full.line.remove(QStringLiteral("outputSize"));
        if (mode == 4) {
            const QString hash = ours.line.take(QStringLiteral("documentSha256")).toString();
            full.line.remove(QStringLiteral("documentSha256"));
            if (ours.exitCode == 0)
                QCOMPARE(hash,
                    QString::fromLatin1(QCryptographicHash::hash(
                        fileBytes(request.outputPath), QCryptographicHash::Sha256)
                                            .toHex()));
        }
        QCOMPARE(ours.line, full.line);
        QCOMPARE(
            size, QString::number(ours.exitCode == 0 ? QFileInfo(request.outputPath).size() : 0));
        if (ours.exitCode != 0) {
            QCOMPARE(QFileInfo(request.outputPath).isFile(), false);
            return;
        }
        QVERIFY(QDateTime::fromString(signedAt, Qt::ISODate).isValid());
        QVERIFY(qAbs(fileBytes(request.outputPath).size() - fullOutput.size()) <= 2);
        if (mode == 4)
            return;
        QStringList args { QStringLiteral("cms"), QStringLiteral("-verify"),
            QStringLiteral("-cades"), QStringLiteral("-binary"), QStringLiteral("-inform"),
            QStringLiteral("DER"), QStringLiteral("-in"), request.outputPath,
            QStringLiteral("-CAfile"), m_chain, QStringLiteral("-out"),
            path(QStringLiteral("lean.content")) };
        if (mode != 1)
            args << QStringLiteral("-content") << request.inputPath;
        const testsupport::ToolResult verify = tool(QStringLiteral("openssl"), args);
        QVERIFY2(verify.exitCode == 0, verify.err.constData());
        QCOMPARE(fileBytes(path(QStringLiteral("lean.content"))), fileBytes(request.inputPath));
    }

    // A worker killed while it signs a large file leaves no output file:
    // the full worker (revocation checked at signing) and the lean one.
    void killedWorkerLeavesNothing_data()
    {
        QTest::addColumn<QString>("revocation");
        QTest::newRow("full worker") << QStringLiteral("sign");
        QTest::newRow("lean worker") << QStringLiteral("never");
    }

    void killedWorkerLeavesNothing()
    {
        QFETCH(QString, revocation);
        setSetting(QStringLiteral("signing/revocationMode"), revocation);
        auto restore = qScopeGuard([this] {
            setSetting(QStringLiteral("signing/revocationMode"), QStringLiteral("sign"));
        });
        const QString input = path(QStringLiteral("large.bin"));
        {
            QFile file(input);
            QVERIFY(file.open(QIODevice::WriteOnly));
            QVERIFY(file.resize(300LL * 1024 * 1024));
        }
        SignatureRequest request;
        request.inputPath = input;
        request.outputPath = path(QStringLiteral("large.p7m"));
        request.certificateId = idOf(QStringLiteral("ec-good"));
        request.mode = 1;
        QString error;
        QVERIFY(FileSigning::writeRequestFile(request, path(QStringLiteral("large.json")), &error));
        QProcess process;
        process.setProcessEnvironment(environment());
        process.start(
            program(), { QStringLiteral("--qorl-sign-file"), path(QStringLiteral("large.json")) });
        QVERIFY(process.waitForStarted());
        // Killed once the whole input is read: signing and writing remain.
        const QString io = QStringLiteral("/proc/%1/io").arg(process.processId());
        auto readBytes = [&io]() -> qint64 {
            const QByteArray text = fileBytes(io);
            const qint64 at = text.indexOf("rchar: ");
            return at < 0 ? 0 : text.mid(at + 7, text.indexOf('\n', at) - at - 7).toLongLong();
        };
        QTRY_VERIFY_WITH_TIMEOUT(
            readBytes() >= 300LL * 1024 * 1024 || process.state() == QProcess::NotRunning, 60000);
        QVERIFY2(
            process.state() == QProcess::Running, "the worker ended before it could be killed");
        ::kill(pid_t(process.processId()), SIGKILL);
        QVERIFY(process.waitForFinished(10000));
        QCOMPARE(process.exitStatus(), QProcess::CrashExit);
        QVERIFY(!QFile::exists(request.outputPath));
        // Nor anything beside it.
        QCOMPARE(
            QDir(m_work).entryList({ QStringLiteral("large.p7m*") }, QDir::Files | QDir::Hidden),
            QStringList());
        QFile::remove(input);
    }
};

QTEST_GUILESS_MAIN(TestFileSigning)
#include "tst_filesigning.moc"
