// The certificate list in the revocation mode "search" over 20 signing
// certificates, against a loopback OCSP/CRL peer, beside a shell loop of
// `openssl verify` and `openssl ocsp` doing the same checks for the same
// certificates (the leaf and its intermediate asked over OCSP). Each round
// is a whole process; paired rounds, medians.
// Usage: qorl-bench-certs [rounds]

#include "tools/bench/peertiming.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QTemporaryDir>

#ifndef QORL_SOURCE_DIR
#define QORL_SOURCE_DIR "."
#endif

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int rounds = args.size() > 1 ? qMax(1, args.at(1).toInt()) : 5;
    const int count = 20;

    QTemporaryDir dir;
    const QString pki = dir.filePath(QStringLiteral("pki"));
    QProcess peer;
    peer.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    peer.start(QStringLiteral("python3"),
        { QStringLiteral(QORL_SOURCE_DIR "/tests/signing/testpki.py"), QStringLiteral("peer"), pki,
            QString::number(count) });
    if (!peer.waitForStarted() || !peer.waitForReadyRead(300000)) {
        std::fprintf(stderr, "the test PKI could not be made\n");
        return 1;
    }
    const QString port = QString::fromLatin1(peer.readLine().trimmed());

    // Only the bulk signers stay in the store: every one of them is usable
    // and gets a revocation worker.
    const QString my = pki + QStringLiteral("/data/qorl/qorl-quillop/certificates/my");
    QStringList leaves;
    for (const QFileInfo &info : QDir(my).entryInfoList(QDir::Files, QDir::Name)) {
        if (!info.fileName().startsWith(QLatin1String("bulk-")))
            QFile::remove(info.filePath());
        else if (info.suffix() == QLatin1String("pem"))
            leaves.append(info.filePath());
    }
    qputenv("XDG_DATA_HOME", QFile::encodeName(pki + QStringLiteral("/data")));
    qputenv("XDG_DATA_DIRS", QFile::encodeName(pki + QStringLiteral("/no-machine")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(pki + QStringLiteral("/config")));
    qputenv("SSL_CERT_FILE", QFile::encodeName(pki + QStringLiteral("/anchors.pem")));
    qputenv("SSL_CERT_DIR", QFile::encodeName(pki + QStringLiteral("/no-anchors")));
    {
        QSettings settings(
            pki + QStringLiteral("/config/qorl/qorl-quillop.conf"), QSettings::IniFormat);
        settings.setValue(QStringLiteral("signing/revocationMode"), QStringLiteral("search"));
    }
    // The worker program the editor starts its workers from.
    const QString program
        = QCoreApplication::applicationDirPath() + QStringLiteral("/qorl-worker");

    // One check first: every certificate must come out checked and good.
    QProcess check;
    check.start(program, { QStringLiteral("--qorl-cert-list") });
    check.waitForFinished(-1);
    const QJsonArray list = QJsonDocument::fromJson(check.readAllStandardOutput())
                                .object()
                                .value(QStringLiteral("certificates"))
                                .toArray();
    int good = 0;
    for (const QJsonValue &value : list)
        good += value.toObject().value(QStringLiteral("revocationChecked")).toBool() ? 1 : 0;
    std::printf(
        "certificates: %d listed, %d checked good (of %d)\n", int(list.size()), good, count);
    if (good != count)
        return 1;

    const QString url = QStringLiteral("http://127.0.0.1:%1/ocsp/").arg(port);
    const QString root = pki + QStringLiteral("/ca-root/cert.pem");
    const QString inter = pki + QStringLiteral("/ca-inter/cert.pem");
    QString loop = QStringLiteral(
        "for c in %1; do openssl verify -CAfile %2 -untrusted %3 \"$c\" || exit 1; "
        "openssl ocsp -issuer %3 -cert \"$c\" -url %4inter -VAfile %3 || exit 1; "
        "openssl ocsp -issuer %2 -cert %3 -url %4root -VAfile %2 || exit 1; done")
                       .arg(leaves.join(QLatin1Char(' ')), root, inter, url);

    std::vector<bench::Contender> contenders = {
        { QStringLiteral("qorl"), program, { QStringLiteral("--qorl-cert-list") }, {}, {} },
        { QStringLiteral("openssl"), QStringLiteral("/bin/sh"), { QStringLiteral("-c"), loop }, {},
            {} },
    };
    bench::runRounds(contenders, rounds);
    std::printf("certificate list with chain and revocation checks, %d certificates, %d rounds\n",
        count, rounds);
    bench::printRounds(contenders, count, "certs");
    peer.closeWriteChannel();
    peer.waitForFinished(5000);
    return 0;
}
