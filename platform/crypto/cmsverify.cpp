/*
 * Checks detached CMS signatures over content held in memory, and extracts displayable facts from
 * a certificate. Verification parses the message, attaches the certificates it carries to its
 * signers, and then runs the content through a digest chain for each signer until one fails. The
 * result holds one code for the whole message and the certificates of the signers that passed.
 * Certificate facts come from a separate path that shares just the small OID and error-queue
 * handling with it. Both leave OpenSSL's error queue empty once they have run their checks to the
 * end.
 */
#include "platform/crypto/cmsverify.h"

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/objects.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace Crypto {

namespace {

struct CmsFree {
    void operator()(CMS_ContentInfo *p) const { CMS_ContentInfo_free(p); }
};
// Frees the whole chain, so a filter with a sink pushed onto it needs one owner.
struct BioFree {
    void operator()(BIO *p) const { BIO_free_all(p); }
};
struct X509Free {
    void operator()(X509 *p) const { X509_free(p); }
};
struct MdFree {
    void operator()(EVP_MD *p) const { EVP_MD_free(p); }
};
using CmsPtr = std::unique_ptr<CMS_ContentInfo, CmsFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using FetchedMd = std::unique_ptr<EVP_MD, MdFree>;

// Extension texts longer than this are shown as their bytes instead.
constexpr qint64 kMaxExtensionText = 1024 * 1024;

// Gives null for empty input, for bytes that do not parse, and for CMS types other than signed
// data, so callers have one case to handle.
CmsPtr readSignedData(const QByteArray &der)
{
    if (der.isEmpty())
        return {};
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    CmsPtr cms(d2i_CMS_ContentInfo(nullptr, &p, long(der.size())));
    if (!cms || OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed)
        return {};
    return cms;
}

QString oidText(const ASN1_OBJECT *object)
{
    if (!object)
        return {};
    // The first call only measures. The length leaves out the closing zero, so the buffer gets one
    // byte more and is cut back afterwards: 2.16.840.1.101.3.4.2.1 measures 22 and needs 23. The
    // last argument asks for dotted numbers instead of a name.
    const int length = OBJ_obj2txt(nullptr, 0, object, 1);
    if (length <= 0)
        return {};
    QByteArray text(length + 1, '\0');
    OBJ_obj2txt(text.data(), length + 1, object, 1);
    text.truncate(length);
    return QString::fromLatin1(text);
}

// The digest of a signer: the provider's implementation when there is one,
// else the built-in table; null for an algorithm this build lacks.
const EVP_MD *digestOf(const X509_ALGOR *algorithm, FetchedMd *fetched)
{
    if (!algorithm)
        return nullptr;
    // A failed fetch is expected here and leads to the table lookup. The mark lets its errors be
    // dropped without losing those queued before.
    ERR_set_mark();
    // A fetched digest is owned by the caller's holder, which must outlive every use of the
    // returned pointer; one from the table needs no release.
    fetched->reset(EVP_MD_fetch(nullptr, oidText(algorithm->algorithm).toLatin1().constData(),
        nullptr));
    if (*fetched) {
        ERR_clear_last_mark();
        return fetched->get();
    }
    ERR_pop_to_mark();
    return EVP_get_digestbyobj(algorithm->algorithm);
}

// Feeds the content through a digest filter; the signer's check then takes
// the digest from the filter.
BioPtr digestChain(const EVP_MD *md, const QList<Span> &content)
{
    BioPtr chain(BIO_new(BIO_f_md()));
    BIO *sink = BIO_new(BIO_s_null());
    if (!chain || !sink) {
        // Until BIO_push joins them the sink is not covered by the chain's owner, so the early
        // returns free it by hand.
        BIO_free(sink);
        return {};
    }
    if (BIO_set_md(chain.get(), md) <= 0) {
        BIO_free(sink);
        return {};
    }
    BIO_push(chain.get(), sink);
    for (const Span &span : content) {
        qint64 done = 0;
        while (done < span.size) {
            // BIO_write takes an int length, so long stretches go in pieces of at most 1 GiB: a 3
            // GiB span takes three writes.
            const int piece = int(qMin<qint64>(span.size - done, 1 << 30));
            if (BIO_write(chain.get(), span.data + done, piece) != piece)
                return {};
            done += piece;
        }
    }
    return chain;
}

// Checks one signer in two steps, the content digest first and the signature over the signed
// attributes second. The order decides which code is reported when both would fail.
quint32 checkSigner(CMS_SignerInfo *si, const QList<Span> &content)
{
    EVP_PKEY *key = nullptr;
    X509 *signer = nullptr;
    X509_ALGOR *digestAlgorithm = nullptr;
    X509_ALGOR *signatureAlgorithm = nullptr;
    // The pointers received here belong to the message. Key and certificate are null if no carried
    // certificate matched the signer.
    CMS_SignerInfo_get0_algs(si, &key, &signer, &digestAlgorithm, &signatureAlgorithm);
    if (!signer || !key)
        return CmsSignerNotFound;
    FetchedMd fetched;
    const EVP_MD *md = digestOf(digestAlgorithm, &fetched);
    if (!md)
        return CmsBadAlgorithm;
    const BioPtr chain = digestChain(md, content);
    if (!chain)
        return CmsUnreadable;
    // The count is -1 when the signer has no signed attributes at all. Its signature then covers
    // the content digest directly.
    const bool signedAttributes = CMS_signed_get_attr_count(si) >= 0;
    const int contentCheck = CMS_SignerInfo_verify_content(si, chain.get());
    // With signed attributes this step compares the digest with the messageDigest attribute, so a
    // failure means changed content. Without them it checks the signature itself, and a failure
    // cannot be told apart further.
    if (contentCheck == 0)
        return signedAttributes ? CmsHashMismatch : CmsBadSignature;
    if (contentCheck < 0) {
        // A key type without a verifier, or a digest of the wrong length.
        const unsigned long error = ERR_peek_last_error();
        // A messageDigest attribute of the wrong length can never equal the computed digest, so it
        // is reported as a mismatch and not as an unsupported algorithm.
        return ERR_GET_REASON(error) == CMS_R_MESSAGEDIGEST_ATTRIBUTE_WRONG_LENGTH
            ? CmsHashMismatch
            : CmsBadAlgorithm;
    }
    if (signedAttributes) {
        // The content step only compared a digest with an attribute. This one proves that the
        // attributes, and through them the content, were signed by the key.
        const int attributesCheck = CMS_SignerInfo_verify(si);
        if (attributesCheck == 0)
            return CmsBadSignature;
        if (attributesCheck < 0) {
            const unsigned long error = ERR_peek_last_error();
            return ERR_GET_REASON(error) == CMS_R_VERIFICATION_FAILURE ? CmsBadSignature
                                                                          : CmsBadAlgorithm;
        }
    }
    return CmsOk;
}

QByteArray derOf(X509 *cert)
{
    const int length = i2d_X509(cert, nullptr);
    if (length <= 0)
        return {};
    QByteArray der(length, '\0');
    // i2d_X509 advances the pointer it is given, so it gets a separate one and the array's start
    // stays intact.
    auto *p = reinterpret_cast<unsigned char *>(der.data());
    i2d_X509(cert, &p);
    return der;
}

QByteArray digestOfBytes(const EVP_MD *md, const QByteArray &bytes)
{
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.constData(), size_t(bytes.size()), out, &length, md, nullptr) != 1)
        return {};
    return QByteArray(reinterpret_cast<const char *>(out), int(length));
}

// Gives OpenSSL's readable form of an extension, or empty text when it has no printer for it or
// the text is empty or too long. The caller keeps the raw value as well.
QString extensionText(X509_EXTENSION *extension)
{
    const BioPtr bio(BIO_new(BIO_s_mem()));
    if (!bio || X509V3_EXT_print(bio.get(), extension, 0, 0) != 1)
        return {};
    const char *data = nullptr;
    const long length = BIO_get_mem_data(bio.get(), &data);
    if (length <= 0 || length >= kMaxExtensionText)
        return {};
    // The data still belongs to the BIO, so it is copied into the string before the BIO is freed
    // on return.
    return QString::fromUtf8(data, int(length)).trimmed();
}

} // namespace

CmsSigners countCmsSigners(const QByteArray &der)
{
    CmsSigners result;
    const CmsPtr cms = readSignedData(der);
    if (!cms)
        return result;
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    // A missing signer list gives -1, which keeps it apart from a list with no entries.
    result.count = signers ? sk_CMS_SignerInfo_num(signers) : -1;
    return result;
}

// Verifies signers in message order and stops at the first failure, whose code stands for the
// whole message. If the second of three fails, the list holds the first one's certificate and the
// third is not checked.
CmsSigners verifyDetachedCms(const QByteArray &der, const QList<Span> &content, int maxSigners)
{
    CmsSigners result;
    ERR_clear_error();
    const CmsPtr cms = readSignedData(der);
    if (!cms)
        return result;
    STACK_OF(CMS_SignerInfo) *signers = CMS_get0_SignerInfos(cms.get());
    result.count = signers ? sk_CMS_SignerInfo_num(signers) : -1;
    // A count outside 1 to maxSigners returns before any hashing. This bounds the work, because
    // the content is digested anew for each signer.
    if (result.count < 1 || result.count > maxSigners)
        return result;
    // Each signer's certificate comes from the message and nowhere else.
    CMS_set1_signers_certs(cms.get(), nullptr, 0);
    for (int i = 0; i < result.count; ++i) {
        CMS_SignerInfo *si = sk_CMS_SignerInfo_value(signers, i);
        result.code = checkSigner(si, content);
        if (result.code != CmsOk)
            break;
        X509 *signer = nullptr;
        CMS_SignerInfo_get0_algs(si, nullptr, &signer, nullptr, nullptr);
        if (signer)
            result.certificates << derOf(signer);
    }
    ERR_clear_error();
    return result;
}

// Fills facts only on success: everything is gathered in a local value first, so a false result
// leaves the caller's structure as it was.
bool certificateFacts(const QByteArray &der, CertificateFacts *facts)
{
    if (der.isEmpty() || !facts)
        return false;
    const auto *p = reinterpret_cast<const unsigned char *>(der.constData());
    const X509Ptr cert(d2i_X509(nullptr, &p, long(der.size())));
    if (!cert) {
        ERR_clear_error();
        return false;
    }
    CertificateFacts out;
    if (!parseCertificate(der, &out.certificate))
        return false;
    // The encoded version counts from zero, so an X.509 v3 certificate gives 2 here.
    out.version = int(X509_get_version(cert.get()));
    const ASN1_BIT_STRING *signature = nullptr;
    const X509_ALGOR *signatureAlgorithm = nullptr;
    X509_get0_signature(&signature, &signatureAlgorithm, cert.get());
    if (signatureAlgorithm)
        out.signatureAlgorithmOid = oidText(signatureAlgorithm->algorithm);
    if (EVP_PKEY *key = X509_get0_pubkey(cert.get()))
        out.keyBits = EVP_PKEY_get_bits(key);
    const int count = X509_get_ext_count(cert.get());
    for (int i = 0; i < count; ++i) {
        X509_EXTENSION *extension = X509_get_ext(cert.get(), i);
        CertificateExtension row;
        row.oid = oidText(X509_EXTENSION_get_object(extension));
        // The comparison maps a negative error return to not critical, as well as zero.
        row.critical = X509_EXTENSION_get_critical(extension) > 0;
        if (const ASN1_OCTET_STRING *value = X509_EXTENSION_get_data(extension))
            row.value = QByteArray(reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
                ASN1_STRING_length(value));
        row.text = extensionText(extension);
        out.extensions << row;
    }
    // The fingerprints are taken over the bytes passed in, not over a new encoding of the parsed
    // certificate.
    out.sha1 = digestOfBytes(EVP_sha1(), der);
    out.sha256 = digestOfBytes(EVP_sha256(), der);
    ERR_clear_error();
    *facts = out;
    return true;
}

} // namespace Crypto
