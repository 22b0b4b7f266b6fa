#include "platform/crypto/cmssigning.h"

#include "platform/crypto/httpexchange.h"
#include "platform/crypto/keymemo.h"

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

template <typename T, void (*F)(T *)> struct Deleter {
    void operator()(T *p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
using TsReqPtr = std::unique_ptr<TS_REQ, Deleter<TS_REQ, TS_REQ_free>>;
using TsRespPtr = std::unique_ptr<TS_RESP, Deleter<TS_RESP, TS_RESP_free>>;
using IntPtr = std::unique_ptr<ASN1_INTEGER, Deleter<ASN1_INTEGER, ASN1_INTEGER_free>>;

struct BioFree {
    void operator()(BIO *p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memoryBio(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

// The password travels to OpenSSL through this callback only.
int passwordCallback(char *buffer, int size, int, void *user)
{
    const QByteArray *password = static_cast<const QByteArray *>(user);
    if (!password || password->isEmpty() || password->size() > size)
        return 0;
    memcpy(buffer, password->constData(), size_t(password->size()));
    return int(password->size());
}

void wipe(QByteArray *bytes)
{
    OPENSSL_cleanse(bytes->data(), size_t(bytes->size()));
    bytes->clear();
}

X509Ptr certificateOf(const Certificate &certificate)
{
    if (X509 *known = KeyMemo::takeCertificate(certificate.der))
        return X509Ptr(known);
    const unsigned char *p = reinterpret_cast<const unsigned char *>(certificate.der.constData());
    X509 *cert = d2i_X509(nullptr, &p, long(certificate.der.size()));
    KeyMemo::keepCertificate(certificate.der, cert);
    return X509Ptr(cert);
}

KeyPtr loadKey(const Certificate &certificate, const QString &password, QString *error)
{
    if (certificate.keyPath.isEmpty()) {
        *error = QStringLiteral("нет привязки к закрытому ключу");
        return nullptr;
    }
    QFile file(certificate.keyPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = file.errorString();
        return nullptr;
    }
    QByteArray bytes = file.readAll();
    QByteArray secret = password.toUtf8();
    const QString suffix = QFileInfo(certificate.keyPath).suffix().toLower();
    const bool pkcs12 = suffix == QLatin1String("p12") || suffix == QLatin1String("pfx");
    const QByteArray fingerprint = KeyMemo::fingerprint(pkcs12 ? KeyMemo::Form::Pkcs12
            : bytes.contains("-----BEGIN ")                    ? KeyMemo::Form::Pem
                                                               : KeyMemo::Form::Der,
        bytes, secret);
    if (EVP_PKEY *known = KeyMemo::take(fingerprint)) {
        wipe(&secret);
        wipe(&bytes);
        return KeyPtr(known);
    }
    ERR_clear_error();
    KeyPtr key;
    if (pkcs12) {
        BioPtr bio = memoryBio(bytes);
        PKCS12 *p12 = d2i_PKCS12_bio(bio.get(), nullptr);
        if (p12) {
            QList<const char *> tries;
            if (!secret.isEmpty())
                tries.append(secret.constData());
            else
                tries = { "", nullptr };
            for (const char *pass : tries) {
                EVP_PKEY *k = nullptr;
                X509 *c = nullptr;
                STACK_OF(X509) *ca = nullptr;
                if (PKCS12_parse(p12, pass, &k, &c, &ca) == 1 && k) {
                    key.reset(k);
                    X509_free(c);
                    sk_X509_pop_free(ca, X509_free);
                    break;
                }
                EVP_PKEY_free(k);
                X509_free(c);
                sk_X509_pop_free(ca, X509_free);
            }
            PKCS12_free(p12);
        }
    } else {
        BioPtr bio = memoryBio(bytes);
        key.reset(bytes.contains("-----BEGIN ")
                ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &passwordCallback, &secret)
                : d2i_PrivateKey_bio(bio.get(), nullptr));
    }
    wipe(&secret);
    wipe(&bytes);
    KeyMemo::keep(fingerprint, key.get());
    if (!key) {
        const QString detail = takeOpensslError();
        *error = certificate.keyNeedsPassword && password.isEmpty()
            ? QStringLiteral("ключ защищён паролем")
            : (detail.isEmpty() ? QStringLiteral("ключ не читается") : detail);
    }
    ERR_clear_error();
    return key;
}

QString objectText(const ASN1_OBJECT *object)
{
    char buffer[128];
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 ? QString::fromLatin1(buffer, qMin(n, int(sizeof buffer) - 1)) : QString();
}

QByteArray derOfCms(CMS_ContentInfo *cms)
{
    unsigned char *out = nullptr;
    const int n = i2d_CMS_ContentInfo(cms, &out);
    if (n <= 0)
        return {};
    QByteArray bytes(reinterpret_cast<const char *>(out), n);
    OPENSSL_free(out);
    return bytes;
}

} // namespace

bool probePrivateKey(const Certificate &certificate, const QString &password)
{
    QString error;
    KeyPtr key = loadKey(certificate, password, &error);
    if (!key) {
        setLastError(error);
        return false;
    }
    X509Ptr cert = certificateOf(certificate);
    if (!cert || X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        setLastError(QStringLiteral("ключ не соответствует сертификату"));
        return false;
    }
    return true;
}

QString digestOidFor(const Certificate &certificate)
{
    QString signatureOid;
    if (X509Ptr cert = certificateOf(certificate)) {
        const X509_ALGOR *algorithm = nullptr;
        X509_get0_signature(nullptr, &algorithm, cert.get());
        if (algorithm) {
            const ASN1_OBJECT *object = nullptr;
            X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
            signatureOid = objectText(object);
        }
    }
    const QString key = certificate.publicKeyAlgorithmOid;
    if (key == QLatin1String("1.2.643.7.1.1.1.2")
        || signatureOid == QLatin1String("1.2.643.7.1.1.3.3"))
        return QStringLiteral("1.2.643.7.1.1.2.3");
    if (key == QLatin1String("1.2.643.7.1.1.1.1")
        || signatureOid == QLatin1String("1.2.643.7.1.1.3.2"))
        return QStringLiteral("1.2.643.7.1.1.2.2");
    if (key == QLatin1String("1.2.643.2.2.19") || signatureOid == QLatin1String("1.2.643.2.2.3"))
        return QStringLiteral("1.2.643.2.2.9");
    return QStringLiteral("2.16.840.1.101.3.4.2.1");
}

Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_context), EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
}

void Sha256::add(const char *data, qint64 size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_context), data, size_t(size));
}

QByteArray Sha256::result()
{
    QByteArray digest(32, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_context),
        reinterpret_cast<unsigned char *>(digest.data()), &length);
    return digest;
}

QByteArray sha256(const QList<Span> &spans)
{
    QByteArray digest(32, '\0');
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    for (const Span &span : spans)
        EVP_DigestUpdate(context, span.data, size_t(span.size));
    unsigned int length = 0;
    EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    EVP_MD_CTX_free(context);
    return digest;
}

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

bool signCms(const Certificate &certificate, const ContentFeed &content, const CmsOptions &options,
    QByteArray *der, QByteArray *contentSha256, QString *error)
{
    ERR_clear_error();
    QString keyError;
    KeyPtr key = loadKey(certificate, options.password, &keyError);
    X509Ptr cert = certificateOf(certificate);
    if (!key || !cert) {
        *error = key ? QStringLiteral("сертификат не читается") : keyError;
        return false;
    }
    const QByteArray oid = digestOidFor(certificate).toLatin1();
    ASN1_OBJECT *digestObject = OBJ_txt2obj(oid.constData(), 1);
    const EVP_MD *md = digestObject ? EVP_get_digestbyobj(digestObject) : nullptr;
    ASN1_OBJECT_free(digestObject);
    if (!md) {
        *error = QStringLiteral("алгоритм хеширования %1 недоступен").arg(QString::fromLatin1(oid));
        return false;
    }
    unsigned int flags = CMS_BINARY | CMS_PARTIAL;
    if (options.detached)
        flags |= CMS_DETACHED;
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    CMS_SignerInfo *signer = cms
        ? CMS_add1_signer(cms.get(), cert.get(), key.get(), md, CMS_BINARY | CMS_CADES)
        : nullptr;
    // The content goes through the digest (and, attached, into the
    // message) as it comes, never joined into one more copy of the file.
    BIO *stream = signer ? CMS_dataInit(cms.get(), nullptr) : nullptr;
    const bool sha256Signed = EVP_MD_get_type(md) == NID_sha256;
    EVP_MD_CTX *beside = nullptr;
    if (contentSha256 && !sha256Signed) {
        beside = EVP_MD_CTX_new();
        EVP_DigestInit_ex(beside, EVP_sha256(), nullptr);
    }
    bool written = stream != nullptr;
    QString readError;
    if (written) {
        written = content(
            [stream, beside](const char *data, qint64 size) {
                for (qint64 at = 0; at < size;) {
                    const int n = int(qMin<qint64>(size - at, 1 << 30));
                    if (BIO_write(stream, data + at, n) != n)
                        return false;
                    if (beside)
                        EVP_DigestUpdate(beside, data + at, size_t(n));
                    at += n;
                }
                return true;
            },
            &readError);
    }
    const bool finished
        = written && BIO_flush(stream) == 1 && CMS_dataFinal(cms.get(), stream) == 1;
    if (stream)
        BIO_free_all(stream);
    if (beside) {
        contentSha256->resize(32);
        unsigned int length = 0;
        EVP_DigestFinal_ex(
            beside, reinterpret_cast<unsigned char *>(contentSha256->data()), &length);
        EVP_MD_CTX_free(beside);
    }
    if (!finished) {
        *error = readError.isEmpty() ? takeOpensslError() : readError;
        return false;
    }
    if (contentSha256 && sha256Signed) {
        // The signed message digest is the content's SHA-256 already.
        const ASN1_OCTET_STRING *digest
            = static_cast<const ASN1_OCTET_STRING *>(CMS_signed_get0_data_by_OBJ(
                signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        if (!digest) {
            *error = takeOpensslError();
            return false;
        }
        *contentSha256 = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(digest)),
            ASN1_STRING_length(digest));
    }
    key.reset();
    if (options.timeStamp) {
        ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(signer);
        const QByteArray signatureValue(
            reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
            ASN1_STRING_length(value));
        QByteArray token;
        if (!options.timeStamp(signatureValue, &token, error))
            return false;
        if (CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                token.constData(), int(token.size()))
            != 1) {
            *error = takeOpensslError();
            return false;
        }
    }
    *der = derOfCms(cms.get());
    if (der->isEmpty()) {
        *error = takeOpensslError();
        return false;
    }
    return true;
}

// ---- RFC 3161 -------------------------------------------------------------

namespace {

enum class PostResult { Ok, Unreachable, TimedOut, BadAddress };

PostResult post(const QString &address, const QByteArray &body, qint64 deadlineEpochMs,
    QByteArray *answer, QString *detail)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty()
        || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return PostResult::BadAddress;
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
    if (reply.networkError || reply.status != 200) {
        *detail
            = reply.status > 0 ? QStringLiteral("HTTP %1").arg(reply.status) : reply.errorString;
        return PostResult::Unreachable;
    }
    *answer = reply.body;
    return PostResult::Ok;
}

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
    BIO *out = BIO_new(BIO_s_null());
    const int ok = PKCS7_verify(token, nullptr, nullptr, nullptr, out, PKCS7_NOVERIFY);
    BIO_free(out);
    if (ok != 1) {
        *detail = takeOpensslError();
        if (detail->isEmpty())
            *detail = QStringLiteral("signature does not verify");
        return false;
    }
    STACK_OF(X509) *signers = PKCS7_get0_signers(token, nullptr, 0);
    X509 *signer = signers && sk_X509_num(signers) == 1 ? sk_X509_value(signers, 0) : nullptr;
    bool fits = false;
    if (signer) {
        const int at = X509_get_ext_by_NID(signer, NID_ext_key_usage, -1);
        const bool critical = at >= 0 && X509_EXTENSION_get_critical(X509_get_ext(signer, at)) == 1;
        fits = critical && (X509_get_extension_flags(signer) & EXFLAG_XKUSAGE)
            && X509_get_extended_key_usage(signer) == XKU_TIMESTAMP;
    }
    sk_X509_free(signers);
    ERR_clear_error();
    if (!fits)
        *detail = QStringLiteral("no critical timeStamping usage");
    return fits;
}

} // namespace

TimeStampResult requestTimeStamp(
    const QString &address, const QByteArray &data, qint64 deadlineEpochMs)
{
    TimeStampResult result;
    ERR_clear_error();
    unsigned char digest[32];
    unsigned int digestLength = 0;
    EVP_Digest(data.constData(), size_t(data.size()), digest, &digestLength, EVP_sha256(), nullptr);

    unsigned char nonceBytes[8];
    RAND_bytes(nonceBytes, sizeof nonceBytes);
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
    TS_REQ_set_nonce(request.get(), nonce.get());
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
    if (!response
        || p != reinterpret_cast<const unsigned char *>(answer.constData()) + answer.size()) {
        ERR_clear_error();
        result.failure = TimeStampFailure::Garbage;
        return result;
    }
    TS_STATUS_INFO *status = TS_RESP_get_status_info(response.get());
    const long code = ASN1_INTEGER_get(TS_STATUS_INFO_get0_status(status));
    if (code != 0 && code != 1) {
        result.failure = TimeStampFailure::Refused;
        result.detail = statusText(status);
        return result;
    }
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
    const bool sameImprint = OBJ_obj2nid(stampedAlgorithm) == NID_sha256
        && ASN1_STRING_length(stampedDigest) == int(digestLength)
        && memcmp(ASN1_STRING_get0_data(stampedDigest), digest, digestLength) == 0;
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
