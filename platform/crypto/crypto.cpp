/*
 * Gives Qt callers the core's certificate stores in Qt types, and builds and checks certificate
 * chains with OpenSSL, revocation included. Store calls pass folder lists and store names to
 * CryptoCore and convert what comes back. checkChain gathers anchors and intermediates from the
 * certificates folders and the stores, lets X509_verify_cert report faults through a callback into
 * one VerifyRecord, then asks OCSP and, where that does not decide, CRLs about the elements that
 * have their issuer in the chain. Fetched answers are cached on disk and verified again when read,
 * and one deadline bounds the network fetches of a check.
 */
#include "platform/crypto/crypto.h"

#include "platform/crypto/core/cryptocore.h"
#include "platform/crypto/core/cryptocore_openssl.h"
#include "platform/crypto/httpexchange.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <sys/stat.h>

namespace Crypto {

namespace {

// The text goes to the core's per-thread slot, so lastError() serves failures raised here and in
// the core alike.
void setError(const QString &text)
{
    CryptoCore::setLastError(text.toStdString());
}

// OpenSSL's own words for what failed last, emptied from its queue.
QString opensslError()
{
    return QString::fromStdString(CryptoCore::takeOpensslError());
}

struct StoreFree {
    void operator()(X509_STORE *p) const { X509_STORE_free(p); }
};
struct CtxFree {
    void operator()(X509_STORE_CTX *p) const { X509_STORE_CTX_free(p); }
};
// Frees the certificates along with the stack, so whatever is pushed into a StackPtr must bring a
// reference of its own. A stack of borrowed certificates needs plain sk_X509_free instead, as in
// ocspVerdict.
struct StackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct CrlFree {
    void operator()(X509_CRL *p) const { X509_CRL_free(p); }
};
using CryptoCore::BioPtr;
using CryptoCore::KeyPtr;
using CryptoCore::X509Ptr;
using StackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

// Both conversions pass the length explicitly, because DER holds zero bytes and a C-string
// conversion would cut it at the first one.
std::string bytesOf(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

// The BIO reads straight from the array's memory without copying it, so `bytes` must outlive the
// returned BIO.
BioPtr memoryBio(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

bool looksLikePem(const QByteArray &bytes)
{
    return bytes.contains("-----BEGIN ");
}

// Goes through the core's reader, which keeps recently decoded certificates. checkChain profits
// when it reads the same intermediates for a second attempt.
X509Ptr readX509(const QByteArray &bytes)
{
    return CryptoCore::readX509(bytesOf(bytes));
}

QByteArray derOf(X509 *cert)
{
    return bytesOf(CryptoCore::derOf(cert));
}

// Every certificate of a PEM bundle or one DER certificate.
QList<QByteArray> certificatesOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<QByteArray> ders;
    BioPtr bio = memoryBio(bytes);
    if (looksLikePem(bytes)) {
        // The loop ends at the first block that cannot be read, which is also how the end of the
        // bundle shows itself. Certificates read before a damaged block are kept, those after it
        // are not reached.
        while (X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            X509Ptr owned(cert);
            ders.append(derOf(cert));
        }
    } else if (X509 *cert = d2i_X509_bio(bio.get(), nullptr)) {
        X509Ptr owned(cert);
        ders.append(derOf(cert));
    }
    // An empty entry stands for a certificate that could not be encoded again; callers may count
    // on each entry having bytes.
    ders.removeAll(QByteArray());
    // Reaching the end of a PEM bundle leaves an error in OpenSSL's queue. Left there, it would
    // turn up in the text of some later, unrelated failure.
    ERR_clear_error();
    return ders;
}

// An unreadable date becomes a null QDateTime rather than 1970: timeOf(false, 0) is invalid, while
// timeOf(true, 0) is 1970-01-01 00:00 UTC.
QDateTime timeOf(bool valid, int64_t seconds)
{
    return valid ? QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC) : QDateTime();
}

Certificate convert(const CryptoCore::Certificate &c)
{
    Certificate out;
    out.der = bytesOf(c.der);
    out.subject = QString::fromStdString(c.subject);
    out.issuer = QString::fromStdString(c.issuer);
    out.serial = QString::fromStdString(c.serial);
    out.thumbprint = QString::fromStdString(c.thumbprint);
    out.publicKeyAlgorithmOid = QString::fromStdString(c.publicKeyAlgorithmOid);
    out.notBefore = timeOf(c.notBeforeValid, c.notBefore);
    out.notAfter = timeOf(c.notAfterValid, c.notAfter);
    out.hasKeyUsage = c.hasKeyUsage;
    out.signingKeyUsage = c.signingKeyUsage;
    out.providerName = QString::fromStdString(c.providerName);
    out.containerName = QString::fromStdString(c.containerName);
    // Paths are in the file system's encoding, the counterpart of encodeName in encodedFolders, so
    // they are decoded with decodeName and not as UTF-8 like the texts above.
    out.sourcePath = QFile::decodeName(QByteArray::fromStdString(c.sourcePath));
    out.keyPath = QFile::decodeName(QByteArray::fromStdString(c.keyPath));
    out.keyNeedsPassword = c.keyNeedsPassword;
    return out;
}

QString appDataFolder()
{
    QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).trimmed();
    // Qt gives an empty location when it cannot determine one. Without the fallback the stores
    // would end up as "/certificates" at the root of the file system.
    if (location.isEmpty())
        location = QDir::homePath() + QStringLiteral("/.qorl-pdf-reader");
    return location;
}

using CryptoCore::ReadOptions;

std::vector<std::string> encodedFolders(const QStringList &folders)
{
    std::vector<std::string> out;
    for (const QString &folder : folders)
        out.push_back(QFile::encodeName(folder).toStdString());
    return out;
}

StoreContents fromCore(const CryptoCore::StoreContents &core)
{
    StoreContents contents;
    for (const CryptoCore::Certificate &cert : core.certificates)
        contents.certificates.append(convert(cert));
    for (const CryptoCore::UnlistedFile &file : core.unlisted)
        contents.unlisted.append({ QString::fromStdString(file.storeName),
            QFile::decodeName(QByteArray::fromStdString(file.path)),
            QString::fromStdString(file.reason) });
    contents.error = QString::fromStdString(core.error);
    return contents;
}

// Appends to `extras` and keeps what it already holds. The default options bind keys and open
// PKCS#12 files, which is the full listing readStore wants; checkChain passes cheaper ones.
StoreContents readStoreWithExtras(
    StoreLocation location, QList<QByteArray> *extras, const ReadOptions &options = ReadOptions())
{
    std::vector<std::string> more;
    const StoreContents contents = fromCore(CryptoCore::readStoreFolders(
        encodedFolders(storeFolders(location)), storeName(location).toStdString(), &more, options));
    for (const std::string &der : more)
        extras->append(bytesOf(der));
    return contents;
}

} // namespace

// ---- public: stores -------------------------------------------------------

QString storeName(StoreLocation location)
{
    return location == StoreLocation::CurrentUser ? QStringLiteral("CurrentUser\\MY")
                                                  : QStringLiteral("LocalMachine\\MY");
}

// The comparison is exact, case included, and goes through storeName so that the two functions
// stay inverse to each other. An unknown name leaves *location as it was.
bool storeFromName(const QString &name, StoreLocation *location)
{
    if (name == storeName(StoreLocation::CurrentUser)) {
        *location = StoreLocation::CurrentUser;
        return true;
    }
    if (name == storeName(StoreLocation::LocalMachine)) {
        *location = StoreLocation::LocalMachine;
        return true;
    }
    return false;
}

QString userCertificatesFolder()
{
    return appDataFolder() + QStringLiteral("/certificates");
}

QStringList machineCertificatesFolders()
{
    QStringList folders;
    const QString user = QDir::cleanPath(appDataFolder());
    for (const QString &location :
        QStandardPaths::standardLocations(QStandardPaths::AppDataLocation)) {
        // Qt lists the user's writable folder among the standard locations too. Skipping it keeps
        // the user's certificates out of the machine store and stops allCertificatesFolders from
        // naming one folder twice. Both sides are cleaned first, so "/a/b/" and "/a/b" count as
        // the same folder.
        if (QDir::cleanPath(location) == user)
            continue;
        folders.append(location + QStringLiteral("/certificates"));
    }
    return folders;
}

// The user's store is one folder, made on first use. The machine's store is one "my" folder per
// system location; those are only named here, never created, and may not exist.
QStringList storeFolders(StoreLocation location)
{
    if (location == StoreLocation::CurrentUser) {
        const QString certificates = userCertificatesFolder();
        const QString my = certificates + QStringLiteral("/my");
        // Only a missing folder is created and closed to others. Once it exists its permissions
        // are left alone, so a mode the user has set is not overwritten at each reading.
        if (!QFileInfo::exists(my)) {
            // Private keys may lie here: nobody else may look in.
            QDir().mkpath(certificates);
            ::chmod(QFile::encodeName(certificates).constData(), 0700);
            // The parent's mode is set before this folder is made inside it. mkpath creates with
            // the process's default mode, so each folder needs its own chmod.
            QDir().mkpath(my);
            ::chmod(QFile::encodeName(my).constData(), 0700);
        }
        return { my };
    }
    QStringList folders;
    for (const QString &folder : machineCertificatesFolders())
        folders.append(folder + QStringLiteral("/my"));
    return folders;
}

StoreContents readStore(StoreLocation location)
{
    QList<QByteArray> extras;
    return readStoreWithExtras(location, &extras);
}

Certificate fromCore(const CryptoCore::Certificate &certificate)
{
    return convert(certificate);
}

// On failure *certificate is untouched and the reason is in lastError(), set by the core.
bool parseCertificate(const QByteArray &bytes, Certificate *certificate)
{
    CryptoCore::Certificate parsed;
    if (!CryptoCore::parseCertificate(bytesOf(bytes), &parsed))
        return false;
    *certificate = convert(parsed);
    return true;
}

// Folders go to the core in the order storeFolders gives them. *certificate is written only when a
// match was found.
bool findInStore(StoreLocation location, const QString &thumbprint, Certificate *certificate)
{
    CryptoCore::Certificate found;
    if (!CryptoCore::findInFolders(encodedFolders(storeFolders(location)),
            storeName(location).toStdString(), thumbprint.toStdString(), &found))
        return false;
    *certificate = convert(found);
    return true;
}

QString lastError()
{
    return QString::fromStdString(CryptoCore::lastError());
}

void setLastError(const QString &text)
{
    setError(text);
}

QString takeOpensslError()
{
    return opensslError();
}

// ---- chains and revocation ------------------------------------------------

namespace {

// Reads in name order, so the result does not depend on how the file system lists the files.
// Subfolders are not entered, a missing folder gives an empty list, and a file without a readable
// certificate adds nothing.
QList<QByteArray> folderCertificates(const QString &folder)
{
    QList<QByteArray> ders;
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files)
        ders.append(certificatesOfFile(info.filePath()));
    return ders;
}

// The user's folder comes first, and byCrl relies on that order: the first usable CRL it meets
// decides, so a user's own CRL goes before a machine-wide one.
QStringList allCertificatesFolders()
{
    return QStringList { userCertificatesFolder() } + machineCertificatesFolders();
}

// Folds OpenSSL's many verification errors into the few bits of ChainResult::errors. Several codes
// share a bit, so the exact cause survives only in the details text. A code that is not listed is
// still reported, as InvalidExtension; a new case belongs above the default.
quint32 bitOfError(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return NotTimeValid;
    case X509_V_ERR_CERT_REVOKED:
        return Revoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
    case X509_V_ERR_EE_KEY_TOO_SMALL:
        return NotSignatureValid;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
        return NotValidForUsage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return UntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    // OpenSSL reports this one when the chain holds a single certificate that is not self-signed,
    // so its signature cannot be checked for want of an issuer. That makes it an incomplete chain,
    // not a bad signature.
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        return PartialChain;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return InvalidBasicConstraints;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return InvalidNameConstraints;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        return InvalidPolicy;
    default:
        return InvalidExtension;
    }
}

// What one verification found: the bits of its faults joined by OR, and a line of text for each.
// checkChain adds the revocation findings to the same record afterwards.
struct VerifyRecord {
    quint32 errors = 0;
    QStringList details;
};

// Registers the slot for the VerifyRecord pointer once per process; the static initialiser runs a
// single time even when threads race for it. The code that stores the pointer and the callback
// that fetches it must both use this index.
int recordIndex()
{
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

// OpenSSL calls this for passed checks as well, with `ok` set, and those are let through
// unrecorded. A failed one adds its bit and a line such as "depth 0: certificate has expired",
// where depth 0 is the leaf. As it returns 1 even then, X509_verify_cert's own result says nothing
// about the chain: the record does.
int recordingCallback(int ok, X509_STORE_CTX *ctx)
{
    if (ok)
        return 1;
    auto *record = static_cast<VerifyRecord *>(X509_STORE_CTX_get_ex_data(ctx, recordIndex()));
    const int error = X509_STORE_CTX_get_error(ctx);
    if (record) {
        record->errors |= bitOfError(error);
        record->details.append(QStringLiteral("depth %1: %2")
                                   .arg(X509_STORE_CTX_get_error_depth(ctx))
                                   .arg(QString::fromLatin1(X509_verify_cert_error_string(error))));
    }
    // Go on: every fault of the chain is wanted, not just the first.
    return 1;
}

// One deadline for a whole check; each fetch gets what is left of it.
class Deadline
{
public:
    // Stores the end as a point in time, so copies and repeated calls share one budget. With 10000
    // ms and a first fetch that took 4000, the next gets 6000. A negative budget counts as 0,
    // which stops fetches but not the use of local CRLs and cached answers.
    explicit Deadline(int ms)
        : m_end(QDateTime::currentMSecsSinceEpoch() + qMax(0, ms))
    {
    }
    qint64 remainingMs() const
    {
        return qMax<qint64>(0, m_end - QDateTime::currentMSecsSinceEpoch());
    }

private:
    qint64 m_end;
};

// Offline means that no usable reply came and a later try may fare better; Refused means the
// address is of a kind that is not fetched at all. Only Offline leads to the OfflineRevocation
// bit.
enum class FetchResult { Ok, Offline, Refused };

// A GET (empty body) or POST over http or https, within the deadline.
FetchResult fetch(const QString &address, const QByteArray &body, const QByteArray &contentType,
    const Deadline &deadline, QByteArray *answer, QString *detail)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        *detail = QStringLiteral("%1: only http and https addresses are fetched").arg(address);
        return FetchResult::Refused;
    }
    if (deadline.remainingMs() <= 0) {
        *detail = QStringLiteral("%1: no time left").arg(address);
        return FetchResult::Offline;
    }
    Http::Request request;
    request.address = address;
    request.body = body;
    request.contentType = contentType;
    request.deadlineEpochMs = QDateTime::currentMSecsSinceEpoch() + deadline.remainingMs();
    request.transferTimeout = true;
    const Http::Reply reply = Http::exchange(request);
    if (!reply.finished) {
        *detail = QStringLiteral("%1: no answer in time").arg(address);
        return FetchResult::Offline;
    }
    // A server that answers with, say, 404 or 503 counts as Offline too. `answer` is written only
    // for a 200 reply, so callers must look at the result first.
    if (reply.networkError || reply.status != 200) {
        *detail
            = QStringLiteral("%1: %2 (HTTP %3)").arg(address, reply.errorString).arg(reply.status);
        return FetchResult::Offline;
    }
    *answer = reply.body;
    return FetchResult::Ok;
}

QStringList ocspAddresses(X509 *cert)
{
    QStringList addresses;
    STACK_OF(OPENSSL_STRING) *list = X509_get1_ocsp(cert);
    for (int i = 0; list && i < sk_OPENSSL_STRING_num(list); ++i)
        addresses.append(QString::fromLatin1(sk_OPENSSL_STRING_value(list, i)));
    // The list and its strings belong to the caller, and X509_email_free is OpenSSL's matching
    // release for it. A certificate without an OCSP address gives a null list, which both the loop
    // and the release accept.
    X509_email_free(list);
    return addresses;
}

QStringList crlAddresses(X509 *cert)
{
    QStringList addresses;
    auto *points = static_cast<STACK_OF(DIST_POINT) *>(
        X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    for (int i = 0; points && i < sk_DIST_POINT_num(points); ++i) {
        DIST_POINT *point = sk_DIST_POINT_value(points, i);
        // Type 0 is a full name, a list of general names that may hold URIs. The other form is a
        // name relative to the issuer; reading it through `fullname` would take the wrong member
        // of the union.
        if (!point->distpoint || point->distpoint->type != 0)
            continue;
        GENERAL_NAMES *names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            GENERAL_NAME *name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI)
                continue;
            const ASN1_IA5STRING *uri = name->d.uniformResourceIdentifier;
            // The length is passed because an ASN.1 string is a counted one, not one that must end
            // in a zero byte.
            addresses.append(
                QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(uri)),
                    ASN1_STRING_length(uri)));
        }
    }
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    ERR_clear_error();
    return addresses;
}

// Good and Revoked are decisive and end the search. Unknown and Offline let it go on to the next
// address or source, and differ only in what checkChain reports at the end.
enum class Revocation { Good, Revoked, Unknown, Offline };

// Where OCSP answers are kept until their next update, one file per
// certificate and issuer.
QString ocspCacheFile(X509 *cert, X509 *issuer)
{
    return userCertificatesFolder() + QStringLiteral("/ocsp-cache/")
        + QString::fromLatin1(
            QCryptographicHash::hash(derOf(issuer) + derOf(cert), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".ocsp");
}

// The verdict of a successful OCSP answer about `id`: signed by the issuer
// itself or by a responder it certified, and current. `request`, when
// given, must carry the nonce the answer echoes. `nextUpdate` tells
// whether the answer names its next update.
Revocation ocspVerdict(const QByteArray &answer, OCSP_REQUEST *request, OCSP_CERTID *id,
    X509 *issuer, const QString &address, QStringList *details, bool *nextUpdateKnown)
{
    Revocation here = Revocation::Unknown;
    // d2i moves the pointer it is given past what it has parsed, hence a separate cursor.
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(answer.constData());
    OCSP_RESPONSE *response = d2i_OCSP_RESPONSE(nullptr, &cursor, long(answer.size()));
    OCSP_BASICRESP *basic = nullptr;
    if (!response || OCSP_response_status(response) != OCSP_RESPONSE_STATUS_SUCCESSFUL
        || !(basic = OCSP_response_get1_basic(response))) {
        details->append(QStringLiteral("OCSP %1: not a successful answer").arg(address));
    } else if (request && OCSP_check_nonce(request, basic) != 1) {
        // Only 1, both nonces present and equal, passes. A responder that leaves the nonce out
        // gives -1, so its answer is not used either and the certificate goes on to the next
        // address or the CRLs.
        details->append(QStringLiteral("OCSP %1: the nonce does not match").arg(address));
    } else {
        std::unique_ptr<X509_STORE, StoreFree> trust(X509_STORE_new());
        X509_STORE_add_cert(trust.get(), issuer);
        // Lets the issuer end the chain although it is usually an intermediate and not
        // self-signed. Without the flag OpenSSL would look for a root above it and find none in
        // this store.
        X509_STORE_set_flags(trust.get(), X509_V_FLAG_PARTIAL_CHAIN);
        // Offers the issuer as a possible signer, for answers that it signed itself and that do
        // not carry its certificate. The stack only borrows it, so the stack alone is freed below.
        STACK_OF(X509) *issuers = sk_X509_new_null();
        sk_X509_push(issuers, issuer);
        const int verified = OCSP_basic_verify(basic, issuers, trust.get(), 0);
        sk_X509_free(issuers);
        int status = -1;
        int reason = 0;
        ASN1_GENERALIZEDTIME *revokedAt = nullptr;
        ASN1_GENERALIZEDTIME *thisUpdate = nullptr;
        ASN1_GENERALIZEDTIME *nextUpdate = nullptr;
        // The order matters: the signature comes first, as status and times mean nothing before it
        // holds, and the times come before the status, so an outdated "good" does not count.
        if (verified != 1) {
            details->append(QStringLiteral("OCSP %1: the answer's signature does not verify (%2)")
                                .arg(address, opensslError()));
        } else if (OCSP_resp_find_status(
                       basic, id, &status, &reason, &revokedAt, &thisUpdate, &nextUpdate)
            != 1) {
            details->append(QStringLiteral("OCSP %1: no status for the certificate").arg(address));
        } else if (OCSP_check_validity(thisUpdate, nextUpdate, 300, -1) != 1) {
            // The check allows clocks to differ by 300 seconds and sets no limit on the answer's
            // age (-1). An answer dated 4 minutes ahead passes, one dated 6 minutes ahead does
            // not.
            details->append(QStringLiteral("OCSP %1: the answer is not current").arg(address));
        } else if (status == V_OCSP_CERTSTATUS_GOOD) {
            here = Revocation::Good;
        } else if (status == V_OCSP_CERTSTATUS_REVOKED) {
            here = Revocation::Revoked;
            details->append(QStringLiteral("OCSP %1: revoked").arg(address));
        } else {
            details->append(QStringLiteral("OCSP %1: status unknown").arg(address));
        }
        *nextUpdateKnown = nextUpdate != nullptr;
    }
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(response);
    ERR_clear_error();
    return here;
}

Revocation byOcsp(X509 *cert, X509 *issuer, const QStringList &addresses, const Deadline &deadline,
    QStringList *details)
{
    // An answer fetched earlier holds until its next update: a batch signed
    // with revocation checks asks the responder once per certificate, not
    // once per file. It was checked with its nonce when it came; its
    // signature, status and time are checked again here. One that names no
    // next update is never kept.
    const QString cachePath = ocspCacheFile(cert, issuer);
    if (!addresses.isEmpty()) {
        QFile cached(cachePath);
        if (cached.open(QIODevice::ReadOnly)) {
            OCSP_CERTID *id = OCSP_cert_to_id(nullptr, cert, issuer);
            // What is wrong with a cached answer is no finding about the certificate: a stale file
            // simply leads to a new request. Only a revocation is written to the real details
            // below.
            QStringList ignored;
            bool nextUpdateKnown = false;
            const Revocation verdict = id ? ocspVerdict(cached.readAll(), nullptr, id, issuer,
                                           addresses.first(), &ignored, &nextUpdateKnown)
                                          : Revocation::Unknown;
            OCSP_CERTID_free(id);
            if (nextUpdateKnown
                && (verdict == Revocation::Good || verdict == Revocation::Revoked)) {
                if (verdict == Revocation::Revoked)
                    details->append(QStringLiteral("OCSP %1: revoked").arg(addresses.first()));
                return verdict;
            }
        }
    }
    Revocation verdict = Revocation::Unknown;
    bool anyOffline = false;
    for (const QString &address : addresses) {
        // Each address gets a new request and with it a new random nonce.
        OCSP_REQUEST *request = OCSP_REQUEST_new();
        OCSP_CERTID *id = OCSP_cert_to_id(nullptr, cert, issuer);
        // Adding `id` to the request hands it over, so it is freed with the request. The copy
        // serves the lookup in the answer and is freed separately.
        OCSP_CERTID *idCopy = id ? OCSP_CERTID_dup(id) : nullptr;
        if (!request || !id || !OCSP_request_add0_id(request, id)
            || OCSP_request_add1_nonce(request, nullptr, -1) != 1) {
            OCSP_REQUEST_free(request);
            OCSP_CERTID_free(idCopy);
            details->append(QStringLiteral("OCSP request: %1").arg(opensslError()));
            continue;
        }
        unsigned char *out = nullptr;
        // With a null `out` OpenSSL allocates the buffer itself, which is why it is copied into
        // `body` and released with OPENSSL_free.
        const int length = i2d_OCSP_REQUEST(request, &out);
        const QByteArray body(reinterpret_cast<char *>(out), qMax(0, length));
        OPENSSL_free(out);
        QByteArray answer;
        QString detail;
        const FetchResult fetched
            = fetch(address, body, "application/ocsp-request", deadline, &answer, &detail);
        Revocation here = Revocation::Unknown;
        if (fetched != FetchResult::Ok) {
            details->append(QStringLiteral("OCSP ") + detail);
            if (fetched == FetchResult::Offline)
                anyOffline = true;
        } else {
            bool nextUpdateKnown = false;
            here = ocspVerdict(answer, request, idCopy, issuer, address, details, &nextUpdateKnown);
            // Only decisive answers are stored. An Unknown one is asked for again next time, when
            // the responder may know more.
            if (nextUpdateKnown && (here == Revocation::Good || here == Revocation::Revoked)) {
                // A cache that cannot be written costs only a later fetch.
                QDir().mkpath(QFileInfo(cachePath).absolutePath());
                QSaveFile cache(cachePath);
                if (cache.open(QIODevice::WriteOnly)) {
                    cache.write(answer);
                    cache.commit();
                }
            }
        }
        OCSP_REQUEST_free(request);
        OCSP_CERTID_free(idCopy);
        ERR_clear_error();
        if (here == Revocation::Good || here == Revocation::Revoked)
            return here;
    }
    // One address that could not be reached is enough for Offline, even if another one replied
    // without a verdict, since the missing reply might have decided. A Refused address alone
    // leaves Unknown.
    if (anyOffline)
        verdict = Revocation::Offline;
    return verdict;
}

// Gives null for bytes that are no CRL; crlUsable accepts null, so callers need no check of their
// own.
CrlPtr readCrl(const QByteArray &bytes)
{
    BioPtr bio = memoryBio(bytes);
    X509_CRL *crl = looksLikePem(bytes)
        ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)
        : d2i_X509_CRL_bio(bio.get(), nullptr);
    ERR_clear_error();
    return CrlPtr(crl);
}

// A CRL counts when the issuer signed it and it is current.
bool crlUsable(X509_CRL *crl, X509 *issuer)
{
    // The name is compared before the signature because local folders may hold CRLs of many
    // issuers, and this sorts out the others without a public-key operation.
    if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0)
        return false;
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    if (!key || X509_CRL_verify(crl, key) != 1) {
        ERR_clear_error();
        return false;
    }
    const ASN1_TIME *thisUpdate = X509_CRL_get0_lastUpdate(crl);
    const ASN1_TIME *nextUpdate = X509_CRL_get0_nextUpdate(crl);
    // A positive comparison means the time lies ahead. A CRL is thus refused before its update
    // time and from its next update on, without the 300 seconds of leeway OCSP gets. A CRL that
    // names no next update counts as current.
    if (!thisUpdate || X509_cmp_current_time(thisUpdate) > 0)
        return false;
    if (nextUpdate && X509_cmp_current_time(nextUpdate) <= 0)
        return false;
    return true;
}

// Call it only for a CRL that passed crlUsable: absence from the list means Good. Only 1 is a
// revocation; OpenSSL returns 2 for an entry marked as removed from the CRL, and that gives Good
// as well.
Revocation crlVerdict(X509_CRL *crl, X509 *cert)
{
    X509_REVOKED *entry = nullptr;
    return X509_CRL_get0_by_cert(crl, &entry, cert) == 1 ? Revocation::Revoked : Revocation::Good;
}

QString crlCacheFolder()
{
    return userCertificatesFolder() + QStringLiteral("/crl-cache");
}

Revocation byCrl(X509 *cert, X509 *issuer, const Deadline &deadline, QStringList *details)
{
    // Local CRLs first, then the cache, then the distribution points.
    QStringList localFiles;
    for (const QString &folder : allCertificatesFolders()) {
        const QFileInfoList files = QDir(folder + QStringLiteral("/crl"))
                                        .entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo &info : files)
            localFiles.append(info.filePath());
    }
    const QStringList addresses = crlAddresses(cert);
    // The cache name is the SHA-1 of the address, and the writing further down must build it the
    // same way, or files would be stored that are never found again.
    for (const QString &address : addresses) {
        localFiles.append(crlCacheFolder() + QLatin1Char('/')
            + QString::fromLatin1(
                QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex())
            + QStringLiteral(".crl"));
    }
    for (const QString &path : localFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        CrlPtr crl = readCrl(file.readAll());
        // The first usable CRL decides and the rest are not read. A cached one past its next
        // update fails here, is fetched again below and replaced.
        if (crlUsable(crl.get(), issuer))
            return crlVerdict(crl.get(), cert);
    }
    bool anyOffline = false;
    for (const QString &address : addresses) {
        QByteArray answer;
        QString detail;
        const FetchResult fetched = fetch(address, {}, {}, deadline, &answer, &detail);
        if (fetched != FetchResult::Ok) {
            details->append(QStringLiteral("CRL ") + detail);
            if (fetched == FetchResult::Offline)
                anyOffline = true;
            continue;
        }
        CrlPtr crl = readCrl(answer);
        if (!crlUsable(crl.get(), issuer)) {
            details->append(
                QStringLiteral("CRL %1: not signed by the issuer, or not current").arg(address));
            continue;
        }
        // Kept until its next update; a cache that cannot be written costs
        // only a later fetch.
        QDir().mkpath(crlCacheFolder());
        // QSaveFile puts the data in place only on commit, so another process reading the cache
        // does not meet a half-written list.
        QSaveFile cache(crlCacheFolder() + QLatin1Char('/')
            + QString::fromLatin1(
                QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex())
            + QStringLiteral(".crl"));
        if (cache.open(QIODevice::WriteOnly)) {
            cache.write(answer);
            cache.commit();
        }
        return crlVerdict(crl.get(), cert);
    }
    return anyOffline ? Revocation::Offline : Revocation::Unknown;
}

} // namespace

// `built` tells that the verification ran, not that the chain is good; that is for `errors` to
// say. If it is false, the reason is in lastError(). Faults, a missing issuer included, come back
// as bits with `built` true.
ChainResult checkChain(const Certificate &certificate, const ChainOptions &options)
{
    ChainResult result;
    const Deadline deadline(options.deadlineMs);
    X509Ptr leaf = readX509(certificate.der);
    if (!leaf) {
        setError(QStringLiteral("не удалось прочитать сертификат: %1").arg(opensslError()));
        return result;
    }
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) {
        setError(opensslError());
        return result;
    }
    // SSL_CERT_FILE and SSL_CERT_DIR choose the default anchors.
    X509_STORE_set_default_paths(store.get());
    // Default anchors that cannot be loaded are no failure, as the folders below may supply what
    // is needed. The queue is emptied so that a later error text does not quote them.
    ERR_clear_error();
    for (const QString &folder : allCertificatesFolders()) {
        for (const QByteArray &der : folderCertificates(folder + QStringLiteral("/root"))) {
            if (X509Ptr anchor = readX509(der))
                X509_STORE_add_cert(store.get(), anchor.get());
        }
    }
    ERR_clear_error();
    // Intermediates: certificates/ca/ and the store files. Opening the
    // PKCS#12 files for their extra certificates costs key derivations, so
    // the chain is first built without them; only a chain that does not
    // verify that way is built again with them, as it may need one.
    QList<QByteArray> intermediates;
    for (const QString &folder : allCertificatesFolders())
        intermediates.append(folderCertificates(folder + QStringLiteral("/ca")));
    // Adds the certificates of both stores without binding keys, which a chain has no use for.
    auto addStores = [&intermediates](bool withPkcs12) {
        for (StoreLocation location : { StoreLocation::CurrentUser, StoreLocation::LocalMachine }) {
            QList<QByteArray> extras;
            ReadOptions certificatesOnly;
            certificatesOnly.bindKeys = false;
            certificatesOnly.skipPkcs12 = !withPkcs12;
            const StoreContents contents = readStoreWithExtras(location, &extras, certificatesOnly);
            intermediates.append(extras);
            for (const Certificate &cert : contents.certificates)
                intermediates.append(cert.der);
        }
    };
    // Kept so that a second attempt can start from the folders' certificates alone and not list
    // the stores' certificates twice.
    const QList<QByteArray> fromFolders = intermediates;
    addStores(false);

    // The context points to the stack without owning it. Declared in this order, the context is
    // destroyed first when the function ends.
    StackPtr untrusted;
    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx;
    VerifyRecord record;
    auto verify = [&]() {
        // The old context goes before the stack it refers to is replaced.
        ctx.reset();
        untrusted.reset(sk_X509_new_null());
        for (const QByteArray &der : std::as_const(intermediates)) {
            // release() hands the certificate's reference to the stack, which frees it later
            // through StackFree.
            if (X509 *cert = readX509(der).release())
                sk_X509_push(untrusted.get(), cert);
        }
        ERR_clear_error();
        // A second attempt starts with an empty record; otherwise the faults of the first would
        // remain though the added intermediates cured them.
        record = VerifyRecord();
        ctx.reset(X509_STORE_CTX_new());
        if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
            return false;
        // The callback finds the record through this pointer, so it must be set before
        // X509_verify_cert runs, and `record` must stay where it is.
        X509_STORE_CTX_set_ex_data(ctx.get(), recordIndex(), &record);
        X509_STORE_CTX_set_verify_cb(ctx.get(), &recordingCallback);
        X509_verify_cert(ctx.get());
        return true;
    };
    bool started = verify();
    // Any fault leads to the second attempt, also one that more certificates cannot cure, such as
    // an expired leaf; that costs the PKCS#12 reading but loses nothing.
    if (started && record.errors != 0) {
        intermediates = fromFolders;
        addStores(true);
        started = verify();
    }
    if (!started) {
        setError(QStringLiteral("не удалось начать проверку цепочки: %1").arg(opensslError()));
        return result;
    }
    result.built = true;

    // The chain comes with references of its own, leaf first, each issuer directly after the
    // certificate it issued.
    StackPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
    ERR_clear_error();
    if (options.checkRevocation && chain) {
        const int count = sk_X509_num(chain.get());
        // Every element that has its issuer in the chain: all but the anchor
        // of a whole chain; a partial chain's top has no issuer to ask about.
        for (int i = 0; i + 1 < count; ++i) {
            X509 *cert = sk_X509_value(chain.get(), i);
            X509 *issuer = sk_X509_value(chain.get(), i + 1);
            Revocation verdict = Revocation::Unknown;
            const QStringList ocsp = ocspAddresses(cert);
            if (!ocsp.isEmpty())
                verdict = byOcsp(cert, issuer, ocsp, deadline, &record.details);
            // CRLs are asked only when OCSP did not decide. A decisive list wins; otherwise an
            // Offline from OCSP is kept, and only Unknown gives way. OCSP Offline with CRL Unknown
            // stays Offline, while OCSP Unknown with CRL Offline becomes Offline.
            if (verdict != Revocation::Good && verdict != Revocation::Revoked) {
                const Revocation byList = byCrl(cert, issuer, deadline, &record.details);
                if (byList == Revocation::Good || byList == Revocation::Revoked
                    || verdict == Revocation::Unknown)
                    verdict = byList;
            }
            switch (verdict) {
            case Revocation::Good:
                break;
            case Revocation::Revoked:
                record.errors |= Revoked;
                break;
            case Revocation::Offline:
                // Offline sets the general bit as well, so a caller that tests only
                // RevocationUnknown notices both cases.
                record.errors |= RevocationUnknown | OfflineRevocation;
                break;
            case Revocation::Unknown:
                record.errors |= RevocationUnknown;
                break;
            }
        }
    }
    result.errors = record.errors;
    result.details = record.details;
    return result;
}

} // namespace Crypto
