#pragma once
// The values the signing side passes around, in the window and across the
// worker boundary (as JSON, each field under its own name).

#include <QByteArray>
#include <QDateTime>
#include <QJsonObject>
#include <QString>

enum class SignatureMode : int {
    DetachedCms = 0,
    AttachedCms = 1,
    CadesT = 2,
    StampedPdfDetached = 3,
    EmbeddedPdf = 4,
};

// One certificate offered for signing.
struct SigningCertificate {
    QByteArray der;
    QString id; // storeName + "|" + thumbprint
    QString subject;
    QString issuer;
    QString serial;
    QString thumbprint;
    QString providerName;
    QString containerName;
    QString storeName;
    QString publicKeyAlgorithm;
    QDateTime validFrom; // local time
    QDateTime validTo;
    bool hasPrivateKey = false;
    bool privateKeyUsable = false;
    bool validNow = false;
    bool digitalSignatureAllowed = false;
    bool revocationChecked = false;
    bool revoked = false;
    bool available = false;
    QString unavailableReason;
    QString validationStatus;

    QJsonObject toJson() const;
    static SigningCertificate fromJson(const QJsonObject &object);
};

struct SignatureRequest {
    QString inputPath;
    QString outputPath;
    QString certificateId;
    int mode = 0;
    QString tsaUrl;
    QString certificatePath;
    QString privateKeyPath;
    QString keyPassword;
    QString pkcs12Path;
    QString pkcs12Password;
};

struct SignatureResult {
    bool ok = false;
    QString error;
    QString outputPath;
    qint64 outputSize = 0;
    QByteArray documentSha256;
    QString signer;
    QDateTime signedAt;
    int mode = 0;
};
