#pragma once
// The test signer the signing benchmarks use: the test PKI's good RSA
// certificate, its id as the program names it, and the same key in an NSS
// database for pdfsig.

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace bench {

// Runs a program to its end; false (with its error output printed) unless
// it exited 0. Its standard output goes to `out` when given.
inline bool runQuiet(const QString &program, const QStringList &args, QByteArray *out = nullptr)
{
    QProcess p;
    p.start(program, args);
    if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(
            stderr, "%s failed: %s\n", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

struct BenchSigner {
    QString cert;
    QString key;
    QString id;  // "CurrentUser\MY|<thumbprint>"
    QString nss; // the NSS database folder
};

// The signer of the test PKI in `pki`, with its NSS database made in `work`;
// false when a tool failed.
inline bool prepareBenchSigner(
    const QString &pki, const QString &work, const QString &devtool, BenchSigner *signer)
{
    const QString my = pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my");
    signer->cert = my + QStringLiteral("/rsa-good.pem");
    signer->key = my + QStringLiteral("/rsa-good.key");
    QByteArray certJson;
    if (!runQuiet(devtool, { QStringLiteral("cert"), signer->cert }, &certJson))
        return false;
    signer->id = QStringLiteral("CurrentUser\\MY|")
        + QJsonDocument::fromJson(certJson).object().value(QStringLiteral("thumbprint")).toString();
    signer->nss = work + QStringLiteral("/nss");
    const QString p12 = work + QStringLiteral("/signer.p12");
    QDir().mkpath(signer->nss);
    return runQuiet(QStringLiteral("openssl"),
               { QStringLiteral("pkcs12"), QStringLiteral("-export"), QStringLiteral("-inkey"),
                   signer->key, QStringLiteral("-in"), signer->cert, QStringLiteral("-name"),
                   QStringLiteral("signer"), QStringLiteral("-passout"), QStringLiteral("pass:bench"),
                   QStringLiteral("-out"), p12 })
        && runQuiet(QStringLiteral("certutil"),
            { QStringLiteral("-N"), QStringLiteral("--empty-password"), QStringLiteral("-d"),
                QStringLiteral("sql:") + signer->nss })
        && runQuiet(QStringLiteral("pk12util"),
            { QStringLiteral("-i"), p12, QStringLiteral("-d"), QStringLiteral("sql:") + signer->nss,
                QStringLiteral("-W"), QStringLiteral("bench") });
}

} // namespace bench
