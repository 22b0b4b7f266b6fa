#pragma once
// Signing certificates as this system keeps them on a desktop without a
// system certificate store: folders of certificate, key and PKCS#12 files,
// read anew on every call, and chain and revocation checks over OpenSSL.
//
// Stores. "CurrentUser\MY" is certificates/my/ under the user's application
// data folder, "LocalMachine\MY" the same folder under each system-wide data
// folder (XDG_DATA_DIRS). A store entry is
//   - a certificate file (PEM or DER; .pem .crt .cer .der) with an optional
//     key file of the same base name (.key): the key binding;
//   - a PKCS#12 file (.p12 .pfx). One that opens with an empty password is
//     read whole; one written with a password is listed when its
//     certificate bag can be read without it or when a certificate file of
//     the same base name lies beside it; its password is asked only when
//     the key is used.
// A file that cannot be listed is reported with its reason, never dropped
// silently. Nothing under the certificate folders is written except the
// CRL cache.
//
// Anchors: OpenSSL's default paths (SSL_CERT_FILE / SSL_CERT_DIR) and
// certificates/root/; intermediates: certificates/ca/, the extras of the
// PKCS#12 files and the personal stores; CRLs: certificates/crl/, the
// cache (kept until nextUpdate) and the distribution points.

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace CryptoCore {
struct Certificate;
}

namespace Crypto {

enum class StoreLocation { CurrentUser, LocalMachine };

// "CurrentUser\MY" or "LocalMachine\MY".
QString storeName(StoreLocation location);
// The store of a name spelt exactly as above; false for any other.
bool storeFromName(const QString &name, StoreLocation *location);

// The folders of a store, in reading order. The user's folder is made (0700)
// when it is missing.
QStringList storeFolders(StoreLocation location);
// The user's certificates/ folder and the system-wide ones.
QString userCertificatesFolder();
QStringList machineCertificatesFolders();

// One certificate as a store gives it, with the facts the signing side
// judges it by.
struct Certificate {
    QByteArray der;
    QString subject; // most specific first: "CN=…, O=…, C=RU"
    QString issuer;
    QString serial; // "0A:1B:…", most significant byte first
    QString thumbprint; // SHA-1 of the DER, "AB:CD:…" (59 characters)
    QString publicKeyAlgorithmOid; // dotted, empty when none
    QDateTime notBefore; // UTC; invalid when unreadable
    QDateTime notAfter;
    bool hasKeyUsage = false; // a key-usage extension is present
    bool signingKeyUsage = false; // it holds digitalSignature or nonRepudiation
    // The key binding: "OpenSSL" and the key file's (or PKCS#12 file's)
    // name; both empty without a usable binding.
    QString providerName;
    QString containerName;
    QString sourcePath; // the file the certificate was read from
    QString keyPath; // the key or PKCS#12 file of the binding
    bool keyNeedsPassword = false; // asked only when the key is used
};

// A store file that gave no certificate, or a key that did not fit.
struct UnlistedFile {
    QString storeName;
    QString path;
    QString reason;
};

struct StoreContents {
    QList<Certificate> certificates; // files in sorted name order
    QList<UnlistedFile> unlisted;
    QString error; // set when the store's folder could not be read
};

StoreContents readStore(StoreLocation location);

// One certificate from PEM or DER bytes; false with lastError() set when
// the bytes hold none.
bool parseCertificate(const QByteArray &bytes, Certificate *certificate);

// The certificate of a store whose thumbprint equals `thumbprint` (compared
// upper-cased); false when none.
bool findInStore(StoreLocation location, const QString &thumbprint, Certificate *certificate);

// Chain error bits, one per kind of fault found (values of the system's
// chain status).
enum ChainError : quint32 {
    NotTimeValid = 0x00000001,
    Revoked = 0x00000004,
    NotSignatureValid = 0x00000008,
    NotValidForUsage = 0x00000010,
    UntrustedRoot = 0x00000020,
    RevocationUnknown = 0x00000040,
    Cyclic = 0x00000080,
    InvalidExtension = 0x00000100,
    InvalidPolicy = 0x00000200,
    InvalidBasicConstraints = 0x00000400,
    InvalidNameConstraints = 0x00000800,
    PartialChain = 0x00010000,
    OfflineRevocation = 0x01000000,
};

struct ChainOptions {
    bool checkRevocation = true;
    // The whole check, revocation fetches included, ends by this many
    // milliseconds; a fetch still running then counts as offline.
    int deadlineMs = 15000;
};

struct ChainResult {
    bool built = false; // false: the check itself could not run (lastError)
    quint32 errors = 0; // ChainError bits
    QStringList details; // one line per fault, OpenSSL's words, for logs
};

// Builds and verifies the chain of `certificate` at the current time and
// checks the revocation of every element but the anchor: by OCSP from the
// authority information access (with a nonce), else by CRL (local, cache,
// distribution points). An OCSP or CRL answer counts only when it is
// signed by the issuer (or a responder the issuer certified), carries the
// nonce that was sent and is current; anything else is "unknown". Only http
// and https addresses are fetched.
ChainResult checkChain(const Certificate &certificate, const ChainOptions &options);

// The same certificate in the terms of the core this library wraps.
CryptoCore::Certificate toCore(const Certificate &certificate);
Certificate fromCore(const CryptoCore::Certificate &certificate);

// The text of the calling thread's last failure in this library.
QString lastError();

// For the library's own files: sets lastError(), and empties OpenSSL's
// queue of failures into one text.
void setLastError(const QString &text);
QString takeOpensslError();

} // namespace Crypto
