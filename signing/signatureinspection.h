#pragma once
// Checks the signatures of one file as it lies on disk: the detached CMS
// files beside it (name.pdf.sig, name.sig) and the signatures embedded in a
// PDF. Integrity only: each signature decodes, every signer's signature
// matches the signed bytes, and which certificate each signer used. Chains,
// trust, revocation, time stamps and whether later changes of a PDF are
// permitted are not judged, and every success text says so.
//
// The checks run only in the inspection worker ("--qorl-inspect-signature"),
// never in the window; the window reads the worker's JSON lines. The
// certificate property rows are made in the window, from public data only.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

class SignatureInspection
{
public:
    enum State : qint32 {
        Confirmed = 0,
        Broken = 1, // does not match the file, or damaged
        NotVerified = 2,
        EarlierRevision = 3, // embedded, verifies, but data follows the signed range
    };

    struct Entry {
        QString source; // absolute path of a detached file, or "Встроенная подпись N"
        qint32 state = NotVerified;
        QString details;
        QList<QByteArray> certificates; // DER of each signer that verified
    };

    struct Report {
        QList<Entry> entries;
        QString error; // the file as a whole could not be checked
    };

    using Properties = QList<QPair<QString, QString>>;

    SignatureInspection() = delete;

    static Report inspectFile(const QString &path);
    static Entry verifyDetached(const QByteArray &content, const QByteArray &signature);
    static QStringList detachedCandidates(const QString &path);
    // Public rows of a DER certificate; empty when the bytes hold none.
    static Properties certificateProperties(const QByteArray &der);

    // The worker writes its texts in the program's source language, some of
    // them filled in (the number of an embedded signature, an error code);
    // the window shows them in the interface language through these.
    static Report translated(const Report &report);
    // A property row's name, a critical extension's mark included.
    static QString translatedPropertyName(const QString &name);

    // The worker: argument list with the program first (3 or 4 items).
    static int runWorker(const QStringList &arguments);
    static QJsonObject reportToJson(const Report &report);
    // All or nothing: `report` is replaced only when the object is sound.
    static bool reportFromJson(const QJsonObject &object, Report *report);

    // What an unchanged file is recognised by: metadata of the file and of
    // its detached signatures, 64 lower-case hexadecimal characters.
    static QByteArray fileFingerprint(const QString &path);
    // The worker's cheap answer: true when the caller's fingerprint (the
    // fourth argument) is the file's current one and the "unchanged" line is
    // written. `fingerprint` gets the current one either way. It reads file
    // metadata only, so the small signing worker program answers it without
    // the PDF engine.
    static bool answerUnchanged(const QStringList &arguments, QByteArray *fingerprint);
    // One compact JSON line on standard output, flushed at once.
    static void writeWorkerMessage(const QJsonObject &object);

    // The single DER object at the start of the bytes (trailing zero bytes
    // allowed), or empty.
    static QByteArray derObject(const QByteArray &bytes);

    // Limits of what one check reads and of what a reader accepts.
    static constexpr qint64 kMaxFileBytes = 512LL * 1024 * 1024;
    static constexpr qint64 kMaxSignatureBytes = 16LL * 1024 * 1024;
    static constexpr int kMaxSigners = 64;
    static constexpr int kMaxReportEntries = 160;
    static constexpr int kMaxEntryCertificates = 64;
};
