/*
 * Bridges the Qt-facing signing interface to the toolkit-free core and fetches time stamps over
 * HTTP. Signing converts the certificate, options and content feed to core types, lets the core
 * build the message, and converts the results back. Content is pulled through nested callbacks, so
 * it need not be held as one block. A time-stamp request hashes the data, posts a DER query, and
 * then checks the answer step by step: form, status, imprint, nonce and finally the token's own
 * signature. The signer reaches a time stamper through the callback in its options, not by calling
 * the client directly.
 */
#include "platform/crypto/cmssigning.h"

#include "platform/crypto/core/cryptocore.h"
#include "platform/crypto/httpexchange.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/ts.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <climits>
#include <memory>

namespace Crypto {

namespace {

// Turns an OpenSSL free function into a stateless deleter type, so the owning pointers below
// release their objects on every return path.
template <typename T, void (*F)(T *)> struct Deleter {
    void operator()(T *p) const { F(p); }
};
using TsReqPtr = std::unique_ptr<TS_REQ, Deleter<TS_REQ, TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;
using IntPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;

// Both overloads pass the length explicitly, because DER and digests may contain zero bytes that
// would cut a C string short.
std::string bytesOf(const QByteArray &bytes)
{
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QByteArray bytesOf(const std::string &bytes)
{
    return QByteArray(bytes.data(), qsizetype(bytes.size()));
}

} // namespace

// Copies a certificate description field by field into the core's type, with text as UTF-8 and
// dates as seconds since the epoch.
CryptoCore::Certificate toCore(const Certificate &c)
{
    CryptoCore::Certificate out;
    out.der = bytesOf(c.der);
    out.subject = c.subject.toStdString();
    out.issuer = c.issuer.toStdString();
    out.serial = c.serial.toStdString();
    out.thumbprint = c.thumbprint.toStdString();
    out.publicKeyAlgorithmOid = c.publicKeyAlgorithmOid.toStdString();
    out.notBeforeValid = c.notBefore.isValid();
    // An invalid date becomes 0, which is also the valid moment 1970-01-01 00:00 UTC, so readers
    // must look at the flag beside it first.
    out.notBefore = out.notBeforeValid ? c.notBefore.toSecsSinceEpoch() : 0;
    out.notAfterValid = c.notAfter.isValid();
    out.notAfter = out.notAfterValid ? c.notAfter.toSecsSinceEpoch() : 0;
    out.hasKeyUsage = c.hasKeyUsage;
    out.signingKeyUsage = c.signingKeyUsage;
    out.providerName = c.providerName.toStdString();
    out.containerName = c.containerName.toStdString();
    // Paths take the file system's encoding instead of plain UTF-8, because the core opens them by
    // their byte names.
    out.sourcePath = QFile::encodeName(c.sourcePath).toStdString();
    out.keyPath = QFile::encodeName(c.keyPath).toStdString();
    out.keyNeedsPassword = c.keyNeedsPassword;
    return out;
}

bool probePrivateKey(const Certificate &certificate, const QString &password)
{
    std::string secret = password.toStdString();
    const bool ok = CryptoCore::probePrivateKey(toCore(certificate), secret);
    // Overwrites this function's own copy of the password once the core is done with it; the
    // caller's QString is left as it is.
    std::fill(secret.begin(), secret.end(), '\0');
    return ok;
}

QString digestOidFor(const Certificate &certificate)
{
    return QString::fromStdString(CryptoCore::digestOidFor(toCore(certificate)));
}

Sha256::Sha256()
    : m_context(new CryptoCore::Sha256)
{
}

Sha256::~Sha256()
{
    // The cast back to the real type is required: deleting through a void pointer would not run
    // the destructor. Copying is disabled in the class, so the context has one owner.
    delete static_cast<CryptoCore::Sha256 *>(m_context);
}

void Sha256::add(const char *data, qint64 size)
{
    static_cast<CryptoCore::Sha256 *>(m_context)->add(data, size);
}

QByteArray Sha256::result()
{
    return bytesOf(static_cast<CryptoCore::Sha256 *>(m_context)->result());
}

QByteArray sha256(const QList<Span> &spans)
{
    CryptoCore::Sha256 hash;
    for (const Span &span : spans)
        hash.add(span.data, span.size);
    return bytesOf(hash.result());
}

// Wraps a Qt feed as a core feed. The inner writer only forwards stretches and their result, so a
// refusal by the core travels back to the feed and can end it early.
CryptoCore::ContentFeed toCoreFeed(ContentFeed feed)
{
    // The feed is moved into the lambda because the result may outlive this call. The writer, in
    // contrast, is captured by reference below and is valid only while the feed runs.
    return [feed = std::move(feed)](const CryptoCore::ContentWriter &write, std::string *why) {
        QString text;
        const bool ok
            = feed([&write](const char *data, qint64 size) { return write(data, size); }, &text);
        if (!ok)
            *why = text.toStdString();
        return ok;
    };
}

// Copies the list of spans but not the bytes they point to, so that memory must stay alive and
// unchanged until the feed has last run. A refused write ends it with false and leaves the error
// text unset, since the refusal comes from the writer.
ContentFeed spansFeed(const QList<Span> &spans)
{
    return [spans](const ContentWriter &write, QString *) {
        for (const Span &span : spans) {
            if (!write(span.data, span.size))
                return false;
        }
        return true;
    };
}

// Runs the core signer on converted arguments. On failure der is left untouched and error is set,
// while contentSha256, when given, is assigned in both cases.
bool signCms(const Certificate &certificate, const ContentFeed &content, const CmsOptions &options,
    QByteArray *der, QByteArray *contentSha256, QString *error)
{
    CryptoCore::CmsOptions core;
    core.detached = options.detached;
    core.password = options.password.toStdString();
    if (options.timeStamp) {
        const TimeStamper stamper = options.timeStamp;
        // Adapts the caller's stamper to core types. The token is handed over only on success;
        // otherwise the stamper's own text becomes the reason for the failure.
        core.timeStamp = [stamper](const std::string &value, std::string *token, std::string *why) {
            QByteArray tokenBytes;
            QString text;
            if (!stamper(bytesOf(value), &tokenBytes, &text)) {
                *why = text.toStdString();
                return false;
            }
            *token = bytesOf(tokenBytes);
            return true;
        };
    }
    const CryptoCore::ContentFeed feed = toCoreFeed(content);
    std::string signature;
    std::string digest;
    std::string why;
    const bool ok = CryptoCore::signCms(
        toCore(certificate), feed, core, &signature, contentSha256 ? &digest : nullptr, &why);
    std::fill(core.password.begin(), core.password.end(), '\0');
    if (contentSha256)
        *contentSha256 = bytesOf(digest);
    if (!ok) {
        *error = QString::fromStdString(why);
        return false;
    }
    *der = bytesOf(signature);
    return true;
}

// ---- RFC 3161 -------------------------------------------------------------

namespace {

enum class PostResult { Ok, Unreachable, TimedOut, BadAddress };

// Sends one query and sorts the outcome into the cases the caller reports. The answer is set only
// for Ok, and detail only for Unreachable.
PostResult post(const QString &address, const QByteArray &body, qint64 deadlineEpochMs,
    QByteArray *answer, QString *detail)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return PostResult::BadAddress;
    // A deadline already passed, perhaps during earlier work, counts as a timeout without touching
    // the network.
    const qint64 left = deadlineEpochMs - QDateTime::currentMSecsSinceEpoch();
    if (left <= 0)
        return PostResult::TimedOut;
    Http::Request request;
    request.address = address;
    request.body = body;
    request.contentType = QByteArrayLiteral("application/timestamp-query");
    request.accept = QByteArrayLiteral("application/timestamp-reply");
    request.deadlineEpochMs = deadlineEpochMs;
    const Http::Reply reply = Http::exchange(request);
    if (!reply.finished)
        return PostResult::TimedOut;
    // A reply with a status is described by it, such as "HTTP 404"; without one the connection
    // itself failed and the transport's text is used.
    if (reply.networkError || reply.status != 200) {
        *detail
            = reply.status > 0 ? QStringLiteral("HTTP %1").arg(reply.status) : reply.errorString;
        return PostResult::Unreachable;
    }
    *answer = reply.body;
    return PostResult::Ok;
}

// Joins the server's free-text remarks with "; ". That text is optional in a response, so without
// it the numeric status is shown, for example "status 2".
QString statusText(TS_STATUS_INFO *info)
{
    QStringList parts;
    const STACK_OF(ASN1_UTF8STRING) *texts = TS_STATUS_INFO_get0_text(info);
    for (int i = 0; texts && i < sk_ASN1_UTF8STRING_num(texts); ++i) {
        const ASN1_UTF8STRING *s = sk_ASN1_UTF8STRING_value(texts, i);
        parts.append(QString::fromUtf8(
            reinterpret_cast<const char *>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s)));
    }
    if (parts.isEmpty())
        parts.append(
            QStringLiteral("status %1").arg(ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(info))));
    return parts.join(QStringLiteral("; "));
}

// The token's signature against the certificate it carries, and that
// certificate's critical timeStamping usage (its only one).
bool tokenSigned(PKCS7 *token, QString *detail)
{
    // PKCS7_verify writes out the signed content as it checks it. Only the verdict matters here,
    // so the content goes to a null sink.
    BIO *out = BIO_new(BIO_s_null());
    // PKCS7_NOVERIFY skips building a certificate chain, which is why no store is passed; the
    // signature itself is still checked. The certificates can only come from the token.
    const int ok = PKCS7_verify(token, nullptr, nullptr, nullptr, out, PKCS7_NOVERIFY);
    BIO_free(out);
    if (ok != 1) {
        *detail = takeOpensslError();
        if (detail->isEmpty())
            *detail = QStringLiteral("signature does not verify");
        return false;
    }
    STACK_OF(X509) *signers = PKCS7_get0_signers(token, nullptr, 0);
    // Exactly one signer is accepted, since the usage check below looks at a single certificate.
    X509 *signer = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    bool fits = false;
    if (signer) {
        const int at = X509_get_ext_by_NID(signer, NID_ext_key_usage, -1);
        const bool critical = at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(signer, at)) == 1;
        // Equality, not a bit test: a certificate that allows timeStamping together with, say,
        // serverAuth is refused. The flag makes sure the extension is present at all.
        fits = critical && (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE)
            && X509_get_extended_key_usage(signer) == XKU_TIMESTAMP;
    }
    // The list was allocated for the caller but its certificates still belong to the token, so
    // only the list is freed.
    sk_X509_free(signers);
    ERR_clear_error();
    if (!fits)
        *detail = QStringLiteral("no critical timeStamping usage");
    return fits;
}

} // namespace

// Builds the query, posts it and checks the answer, returning at the first failure with its kind
// set. The token is filled in only after all checks have passed.
TimeStampResult requestTimeStamp(
    const QString &address, const QByteArray &data, qint64 deadlineEpochMs)
{
    TimeStampResult result;
    // OpenSSL queues errors per thread; leftovers from earlier work would otherwise show up in the
    // detail text if the token check fails.
    ERR_clear_error();
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &digestLength, EVP_sha256(), nullptr);

    unsigned char nonceBytes[8];
    RAND_bytes(nonceBytes, sizeof nonceBytes);
    // With the top bit clear the number fits eight bytes in DER, where a first byte of 0x80 or
    // more would need an extra leading zero: 0xff becomes 0x7f.
    nonceBytes[0] &= 0x7f; // a positive 64-bit number
    BIGNUM *nonceNumber = BN_bin2bn(nonceBytes, sizeof nonceBytes, nullptr);
    IntPtr nonce(BN_to_ASN1_INTEGER(nonceNumber, nullptr));
    BN_free(nonceNumber);

    TsReqPtr request(TS_REQ_new());
    TS_MSG_IMPRINT *imprint = TS_MSG_IMPRINT_new();
    X509_ALGOR *algorithm = X509_ALGOR_new();
    X509_ALGOR_set0(algorithm, OBJ_nid2obj(NID_sha256), V_ASN1_NULL, nullptr);
    TS_MSG_IMPRINT_set_algo(imprint, algorithm);
    TS_MSG_IMPRINT_set_msg(imprint, digest, int(digestLength));
    TS_REQ_set_version(request.get(), 1);
    TS_REQ_set_msg_imprint(request.get(), imprint);
    // The TS setters store copies. The nonce therefore stays owned here for the comparison with
    // the answer, and the algorithm and imprint are freed below.
    TS_REQ_set_nonce(request.get(), nonce.get());
    // Asks the server to include its certificate. Without it tokenSigned() would have nothing to
    // check the signature against.
    TS_REQ_set_cert_req(request.get(), 1);
    X509_ALGOR_free(algorithm);
    TS_MSG_IMPRINT_free(imprint);
    unsigned char *requestDer = nullptr;
    const int requestLength = i2d_TS_REQ(request.get(), &requestDer);
    const QByteArray body(reinterpret_cast<const char *>(requestDer), qMax(0, requestLength));
    OPENSSL_free(requestDer);

    QByteArray answer;
    switch (post(address.trimmed(), body, deadlineEpochMs, &answer, &result.detail)) {
    case PostResult::BadAddress:
        result.failure = TimeStampFailure::BadAddress;
        return result;
    case PostResult::TimedOut:
        result.failure = TimeStampFailure::TimedOut;
        return result;
    case PostResult::Unreachable:
        result.failure = TimeStampFailure::Unreachable;
        return result;
    case PostResult::Ok:
        break;
    }

    const unsigned char *p = reinterpret_cast<const unsigned char *>(answer.constData());
    TsRespPtr response(d2i_TS_RESP(nullptr, &p, long(answer.size())));
    // The parser moves p past what it read. It must end exactly at the end of the answer, so a
    // valid response followed by extra bytes is rejected too.
    if (!response
        || p != reinterpret_cast<const unsigned char *>(answer.constData()) + answer.size()) {
        ERR_clear_error();
        result.failure = TimeStampFailure::Garbage;
        return result;
    }
    TS_STATUS_INFO *status = TS_RESP_get_status_info(response.get());
    const long code = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    // Status 0 is granted and 1 is granted with modifications; both carry a token, and the other
    // values are refusals.
    if (code != 0 && code != 1) {
        result.failure = TimeStampFailure::Refused;
        result.detail = statusText(status);
        return result;
    }
    // Both pointers belong to the response and must not be freed here.
    PKCS7 *token = TS_RESP_get_token(response.get());
    TS_TST_INFO *info = TS_RESP_get_tst_info(response.get());
    if (!token || !info) {
        result.failure = TimeStampFailure::Garbage;
        return result;
    }
    TS_MSG_IMPRINT *stamped = TS_TST_INFO_get_msg_imprint(info);
    const ASN1_OCTET_STRING *stampedDigest = TS_MSG_IMPRINT_get_msg(stamped);
    const ASN1_OBJECT *stampedAlgorithm = nullptr;
    X509_ALGOR_get0(&stampedAlgorithm, nullptr, nullptr, TS_MSG_IMPRINT_get_algo(stamped));
    const ASN1_INTEGER *stampedNonce = TS_TST_INFO_get_nonce(info);
    // The token must name SHA-256 and hold the same 32 bytes that were sent; otherwise it stamps
    // something else.
    const bool sameImprint = OBJ_obj2nid(stampedAlgorithm) == NID_sha256
        && ASN1_STRING_length(stampedDigest) == int(digestLength)
        && memcmp(ASN1_STRING_get0_data(stampedDigest), digest, digestLength) == 0;
    // The nonce ties the answer to this very request, so a token without one is refused like a
    // wrong one. If both checks fail, the detail names the imprint.
    if (!sameImprint || !stampedNonce || ASN1_INTEGER_cmp(stampedNonce, nonce.get()) != 0) {
        result.failure = TimeStampFailure::Mismatch;
        result.detail = sameImprint ? QStringLiteral("nonce") : QStringLiteral("imprint");
        return result;
    }
    if (!tokenSigned(token, &result.detail)) {
        result.failure = TimeStampFailure::BadToken;
        return result;
    }
    unsigned char *tokenDer = nullptr;
    const int tokenLength = i2d_PKCS7(token, &tokenDer);
    if (tokenLength <= 0) {
        result.failure = TimeStampFailure::BadToken;
        return result;
    }
    result.token = QByteArray(reinterpret_cast<const char *>(tokenDer), tokenLength);
    OPENSSL_free(tokenDer);
    result.detail.clear();
    return result;
}

} // namespace Crypto
