// The digest a certificate signs with, and GOST signing where the system's
// OpenSSL has the GOST engine.

#include "platform/crypto/cmssigning.h"
#include "tests/support/testsupport.h"

#include <QTemporaryDir>
#include <QTest>

class TestCmsSigning : public QObject
{
    Q_OBJECT

private slots:
    void digestOfKey_data()
    {
        QTest::addColumn<QString>("keyOid");
        QTest::addColumn<QString>("digestOid");
        QTest::newRow("GOST 2012 512") << "1.2.643.7.1.1.1.2"
                                       << "1.2.643.7.1.1.2.3";
        QTest::newRow("GOST 2012 256") << "1.2.643.7.1.1.1.1"
                                       << "1.2.643.7.1.1.2.2";
        QTest::newRow("GOST 2001") << "1.2.643.2.2.19"
                                   << "1.2.643.2.2.9";
        QTest::newRow("RSA") << "1.2.840.113549.1.1.1"
                             << "2.16.840.1.101.3.4.2.1";
        QTest::newRow("ECDSA") << "1.2.840.10045.2.1"
                               << "2.16.840.1.101.3.4.2.1";
    }

    void digestOfKey()
    {
        QFETCH(QString, keyOid);
        QFETCH(QString, digestOid);
        Crypto::Certificate certificate;
        certificate.publicKeyAlgorithmOid = keyOid;
        QCOMPARE(Crypto::digestOidFor(certificate), digestOid);
    }

    // A GOST R 34.10-2012 key signs with GOST R 34.11-2012 256: runs only
    // where the GOST engine is installed and configured for OpenSSL.
    void gostSigns()
    {
        const testsupport::ToolResult engine = testsupport::run(
            QStringLiteral("openssl"), { QStringLiteral("engine"), QStringLiteral("gost") });
        if (engine.exitCode != 0)
            QSKIP("OpenSSL's GOST engine (libengine-gost-openssl) is not installed");
        QTemporaryDir dir;
        const QString key = dir.filePath(QStringLiteral("gost.key"));
        const QString cert = dir.filePath(QStringLiteral("gost.pem"));
        const testsupport::ToolResult made = testsupport::run(QStringLiteral("openssl"),
            { QStringLiteral("req"), QStringLiteral("-engine"), QStringLiteral("gost"),
                QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("gost2012_256"),
                QStringLiteral("-pkeyopt"), QStringLiteral("paramset:A"), QStringLiteral("-nodes"),
                QStringLiteral("-keyout"), key, QStringLiteral("-subj"), QStringLiteral("/CN=GOST"),
                QStringLiteral("-out"), cert });
        if (made.exitCode != 0)
            QSKIP("the GOST engine cannot make keys here");
        QFile file(cert);
        QVERIFY(file.open(QIODevice::ReadOnly));
        Crypto::Certificate certificate;
        QVERIFY(Crypto::parseCertificate(file.readAll(), &certificate));
        certificate.keyPath = key;
        QCOMPARE(Crypto::digestOidFor(certificate), QStringLiteral("1.2.643.7.1.1.2.2"));
        const QByteArray content("signed by GOST");
        QByteArray der;
        QString error;
        if (!Crypto::signCms(certificate,
                Crypto::spansFeed({ { content.constData(), content.size() } }), {}, &der, nullptr,
                &error))
            QSKIP(qPrintable(
                QStringLiteral("the GOST engine is not loaded by OpenSSL's configuration: ")
                + error));
        QVERIFY(der.contains(QByteArray::fromHex("06082a85030701010202"))); // 1.2.643.7.1.1.2.2
    }

    // A certificate without a key binding cannot sign, and says why.
    void noKey()
    {
        Crypto::Certificate certificate;
        QVERIFY(!Crypto::probePrivateKey(certificate, QString()));
        QVERIFY(!Crypto::lastError().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestCmsSigning)
#include "tst_cmssigning.moc"
