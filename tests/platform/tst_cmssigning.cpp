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
    // Each row pairs a key's algorithm with the digest expected for it: the three GOST keys each
    // have their own, while RSA and ECDSA share one.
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
        // Only the algorithm field is filled in: the digest is chosen from it alone, so no real
        // certificate is needed.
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
        // Makes a self-signed certificate and its key in one call; -nodes leaves the key
        // unencrypted, so signing below needs no password.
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
        // A failure here skips rather than fails: the openssl call above names the engine itself,
        // while signing inside this process depends on what OpenSSL's configuration loads.
        if (!Crypto::signCms(certificate,
                Crypto::spansFeed({ { content.constData(), content.size() } }), {}, &der, nullptr,
                &error))
            QSKIP(qPrintable(
                QStringLiteral("the GOST engine is not loaded by OpenSSL's configuration: ")
                + error));
        // The signature must name the digest in DER: 06 is the object identifier tag, 08 the
        // length, 2a stands for 1.2 (1 × 40 + 2) and 85 03 for 643 (5 × 128 + 3).
        QVERIFY(der.contains(QByteArray::fromHex("06082a85030701010202"))); // 1.2.643.7.1.1.2.2
    }

    // A certificate without a key binding cannot sign, and says why.
    void noKey()
    {
        Crypto::Certificate certificate;
        // The default certificate has no key path; the probe must return false and leave its
        // reason in lastError(), since it takes no error argument.
        QVERIFY(!Crypto::probePrivateKey(certificate, QString()));
        QVERIFY(!Crypto::lastError().isEmpty());
    }

    // A key is decoded once for the probe and the signature, but a key
    // file rewritten under the same name is read anew: the old key neither
    // passes the probe nor signs in its place, and a password that once
    // opened a key does not open it without being given again.
    void keyFileReadAnewWhenChanged()
    {
        QTemporaryDir dir;
        // Writes name.key and name.pem. Keys a and b are unencrypted; c is made without -nodes and
        // so is encrypted with "pw".
        auto make = [&dir](const QString &name, const QStringList &extra) {
            const QStringList args = QStringList { QStringLiteral("req"), QStringLiteral("-x509"),
                QStringLiteral("-newkey"), QStringLiteral("rsa:2048"), QStringLiteral("-keyout"),
                dir.filePath(name + ".key"), QStringLiteral("-subj"), QStringLiteral("/CN=") + name,
                QStringLiteral("-out"), dir.filePath(name + ".pem") }
                + extra;
            return testsupport::run(QStringLiteral("openssl"), args).exitCode == 0;
        };
        QVERIFY(make(QStringLiteral("a"), { QStringLiteral("-nodes") }));
        QVERIFY(make(QStringLiteral("b"), { QStringLiteral("-nodes") }));
        QVERIFY(
            make(QStringLiteral("c"), { QStringLiteral("-passout"), QStringLiteral("pass:pw") }));
        // Whatever the name, the key path is the same key.key, so a test step changes the key only
        // by replacing that file. A certificate that cannot be read leaves der empty, which the
        // check below catches.
        auto certificateOf = [&dir](const QString &name) {
            QFile file(dir.filePath(name + QStringLiteral(".pem")));
            Crypto::Certificate certificate;
            if (file.open(QIODevice::ReadOnly))
                Crypto::parseCertificate(file.readAll(), &certificate);
            certificate.keyPath = dir.filePath(QStringLiteral("key.key"));
            return certificate;
        };
        // QFile::copy() does not overwrite, so the old key goes first; the result of remove() is
        // ignored because the first call finds nothing to remove.
        auto placeKey = [&dir](const QString &name) {
            const QString key = dir.filePath(QStringLiteral("key.key"));
            QFile::remove(key);
            return QFile::copy(dir.filePath(name + QStringLiteral(".key")), key);
        };
        const Crypto::Certificate a = certificateOf(QStringLiteral("a"));
        const Crypto::Certificate c = certificateOf(QStringLiteral("c"));
        QVERIFY(!a.der.isEmpty() && !c.der.isEmpty());
        const QByteArray content("content");
        const Crypto::ContentFeed feed
            = Crypto::spansFeed({ { content.constData(), content.size() } });
        QByteArray der;
        QString error;

        QVERIFY(placeKey(QStringLiteral("a")));
        // Probing and signing with the right key first gives a decoded key that a later call could
        // wrongly reuse.
        QVERIFY(Crypto::probePrivateKey(a, QString()));
        QVERIFY2(Crypto::signCms(a, feed, {}, &der, nullptr, &error), qPrintable(error));
        QVERIFY(placeKey(QStringLiteral("b")));
        // The file name is unchanged but the key in it no longer matches a's public key; a key
        // remembered by name alone would pass here.
        QVERIFY(!Crypto::probePrivateKey(a, QString()));
        // b's key under a's certificate: refused, not a signature that cannot verify.
        QVERIFY(!Crypto::signCms(a, feed, {}, &der, nullptr, &error));
        QVERIFY(placeKey(QStringLiteral("a")));
        // With a's key back in place signing works again, so the refusal is not remembered either.
        QVERIFY2(Crypto::signCms(a, feed, {}, &der, nullptr, &error), qPrintable(error));

        QVERIFY(placeKey(QStringLiteral("c")));
        // The right password has to come first: only after the key has been opened once do the
        // empty and the wrong password show that an opened key is not handed out without its
        // password.
        QVERIFY(Crypto::probePrivateKey(c, QStringLiteral("pw")));
        QVERIFY(!Crypto::probePrivateKey(c, QString()));
        QVERIFY(!Crypto::probePrivateKey(c, QStringLiteral("other")));
    }

    // The chain is built first without the PKCS#12 files' extra
    // certificates; an intermediate kept only inside one still completes it.
    void intermediateOnlyInPkcs12()
    {
        QTemporaryDir dir;
        // The output of a failed command goes to the test log, since callers see only false.
        auto openssl = [](const QStringList &args) {
            const testsupport::ToolResult r = testsupport::run(QStringLiteral("openssl"), args);
            if (r.exitCode != 0)
                qWarning() << args << r.err;
            return r.exitCode == 0;
        };
        auto at = [&dir](const char *name) { return dir.filePath(QString::fromLatin1(name)); };
        QFile ext(at("ca.ext"));
        QVERIFY(ext.open(QIODevice::WriteOnly));
        ext.write("basicConstraints=critical,CA:TRUE\nkeyUsage=critical,keyCertSign,cRLSign\n");
        // Closing writes out the buffered text before openssl, a separate process, reads the file.
        ext.close();
        QFile leafExt(at("leaf.ext"));
        QVERIFY(leafExt.open(QIODevice::WriteOnly));
        leafExt.write("basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\n");
        leafExt.close();
        const QString root = Crypto::userCertificatesFolder() + QStringLiteral("/root");
        const QString my = Crypto::userCertificatesFolder() + QStringLiteral("/my");
        QVERIFY(QDir().mkpath(root) && QDir().mkpath(my));
        QVERIFY(openssl({ "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "30", "-subj",
            "/CN=P12 Root", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
            "keyUsage=critical,keyCertSign,cRLSign", "-keyout", at("root.key"), "-out",
            root + "/p12-root.pem" }));
        // Two steps: a new key with its request, then a certificate signed by the given CA. The
        // extensions come from the file passed to the second step, so the same helper makes both a
        // CA (ca.ext) and end certificates (leaf.ext).
        auto issue = [&](const char *name, const char *subject, const QString &caCert,
                         const QString &caKey, const char *extensions) {
            return openssl({ "req", "-newkey", "rsa:2048", "-nodes", "-subj", subject, "-keyout",
                       at(name) + ".key", "-out", at(name) + ".csr" })
                && openssl({ "x509", "-req", "-in", at(name) + ".csr", "-CA", caCert, "-CAkey",
                    caKey, "-CAcreateserial", "-days", "30", "-extfile", at(extensions), "-out",
                    at(name) + ".pem" });
        };
        // The chain is leaf, inter, root; inter comes first because its certificate and key sign
        // the other two.
        QVERIFY(issue("inter", "/CN=P12 Inter", root + "/p12-root.pem", at("root.key"), "ca.ext"));
        QVERIFY(issue("leaf", "/CN=P12 Leaf", at("inter.pem"), at("inter.key"), "leaf.ext"));
        QVERIFY(issue("other", "/CN=P12 Other", at("inter.pem"), at("inter.key"), "leaf.ext"));
        // The intermediate travels only inside another signer's PKCS#12 file.
        QVERIFY(openssl({ "pkcs12", "-export", "-inkey", at("other.key"), "-in", at("other.pem"),
            "-certfile", at("inter.pem"), "-passout", "pass:", "-out", my + "/p12-other.p12" }));
        // The leaf is stored without its issuer, so the "my" folder offers inter only through
        // p12-other.p12.
        QVERIFY(QFile::copy(at("leaf.pem"), my + "/p12-leaf.pem"));

        QFile leafFile(at("leaf.pem"));
        QVERIFY(leafFile.open(QIODevice::ReadOnly));
        Crypto::Certificate leaf;
        QVERIFY(Crypto::parseCertificate(leafFile.readAll(), &leaf));
        Crypto::ChainOptions options;
        // Leaves revocation out, so the error count depends on the chain alone.
        options.checkRevocation = false;
        Crypto::ChainResult chain = Crypto::checkChain(leaf, options);
        QVERIFY(chain.built);
        QVERIFY2(chain.errors == 0, qPrintable(chain.details.join(QLatin1Char('\n'))));
        // Without it the chain stops short.
        QVERIFY(QFile::remove(my + "/p12-other.p12"));
        chain = Crypto::checkChain(leaf, options);
        // built stays true although the issuer is gone; only errors tells a complete chain from
        // one that stops short, so a caller has to look at both.
        QVERIFY(chain.built);
        QVERIFY(chain.errors != 0);
        QVERIFY(QDir(Crypto::userCertificatesFolder()).removeRecursively());
    }
};

QTEST_GUILESS_MAIN(TestCmsSigning)
#include "tst_cmssigning.moc"
