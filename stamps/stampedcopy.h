#pragma once
// The copy of a PDF with a visible stamp on one page, which is then signed in
// place of the user's own file, and the small name helpers around it.

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <functional>

// Where and how large a stamp goes on a page.
struct SignatureStampOptions {
    int page = 0;  // 0-based; clamped into the document's pages
    // "bottom-right", "bottom-left", "top-right", "top-left" or "center";
    // any other text (also "Center") is "bottom-right".
    QString position = QStringLiteral("bottom-right");
    double widthMm = 82;
    double heightMm = 34;
    double marginMm = 12;
    QString templateId = QStringLiteral("default");
};

// What a stamp shows of the signer's certificate, as plain values: the
// signing side hands its certificate record over in this form.
struct StampCertificate {
    QString subject;
    QString issuer;
    QString serial;
    QString thumbprint;
    QString publicKeyAlgorithm;
    QDateTime validFrom;  // invalid: not known
    QDateTime validTo;
    QString providerName;
    QString containerName;
    QString storeName;
};

// The certificate of a PEM or DER file, for stamping outside a signing run.
bool stampCertificateFromFile(const QString &path, StampCertificate *certificate, QString *error);

// The sixteen placeholder values of a stamp: the certificate's fields, the
// signing time and the document hash (raw bytes) in upper-case groups of 16.
QHash<QString, QString> stampPlaceholderValues(
    const StampCertificate &certificate, const QByteArray &documentHash, const QDateTime &signedAt);

// Writes `outputPath`: the source with the stamp drawn at 1180 x 490 pixels
// and placed on the chosen page. Where the file takes it, the copy is the
// source's bytes unchanged with the stamp appended as an update; otherwise
// (encrypted, repaired on reading) the engine writes the whole file anew.
// The source is only read; the copy is written beside its place and renamed
// when complete, so a failure leaves no file.
bool createStampedPdfCopy(const QString &sourcePath, const QString &outputPath,
    const StampCertificate &certificate, const QByteArray &documentHash, const QDateTime &signedAt,
    const SignatureStampOptions &options, QString *error = nullptr);

// The same, with the hash the stamp shows worked out by `documentHash` from
// the source as it is read for the copy: once the source is open and its
// size and date taken, its structure is read and its bytes copied on a
// helper thread while `documentHash` reads them on the calling one, so a
// large document costs about its longer step and not the sum of both.
// `documentHash` gives an empty hash with its reason in `error` when the
// source cannot be read; that reason is then the copy's error. A source
// changed after it was opened is never stamped with the update (the write
// finds the change).
using StampDocumentHash = std::function<QByteArray(QString *error)>;
bool createStampedPdfCopyHashingSource(const QString &sourcePath, const QString &outputPath,
    const StampCertificate &certificate, const StampDocumentHash &documentHash,
    const QDateTime &signedAt, const SignatureStampOptions &options, QString *error = nullptr);

// Where the stamped copy's box lands on a page of `pageSize` points, origin
// at the lower-left corner.
QRectF stampBoxOnPage(const QSizeF &pageSize, const SignatureStampOptions &options);

// "<base>_подписан.pdf" (or "_signed" outside Russian) in the reference's
// folder, never doubling the word; whether it exists is the caller's concern.
QString stampedPdfPathForSignature(const QString &sourcePath, const QString &referencePath);

// The first CN=, SN=, G=, O= or OU= part of a distinguished name, else the
// whole simplified name.
QString compactCertificateName(QString distinguishedName);
