/*
 * Finds certificates and their private keys in store folders, signs content as CMS with them, and
 * replaces output files in one step. A folder's files are grouped by base name; a group yields at
 * most one certificate, and the key path recorded on it is where signing later loads the key from.
 * Parsed certificates and the last opened key stay in a process-wide memo under one mutex, so
 * listing, probing and signing the same bytes need not decode them again. OpenSSL's error queue is
 * cleared around most operations, because text taken from it would otherwise mix in entries left
 * by earlier calls.
 */
#include "platform/crypto/core/cryptocore.h"

#include "pdf/core/linkrule.h"
#include "pdf/core/siblingfiles.h"
#include "platform/crypto/core/cryptocore_openssl.h"

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <map>
#include <memory>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace CryptoCore {

namespace {

// One text per thread, so a failure on one thread cannot replace what another is about to read.
// lastError() returns a reference to it, which changes with the thread's next setLastError().
thread_local std::string t_lastError;

// A text with its one "%1" filled in.
std::string filled(std::string pattern, const std::string &argument)
{
    // A pattern without the marker comes back unchanged, and a "%1" inside the argument is not
    // expanded again.
    const size_t at = pattern.find("%1");
    if (at != std::string::npos)
        pattern.replace(at, 2, argument);
    return pattern;
}

// Works on ASCII letters by hand, so the locale has no influence and the bytes of multi-byte UTF-8
// characters pass through unchanged.
std::string lowerAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z')
            c = char(c - 'A' + 'a');
    }
    return text;
}

std::string upperAscii(std::string text)
{
    for (char &c : text) {
        if (c >= 'a' && c <= 'z')
            c = char(c - 'a' + 'A');
    }
    return text;
}

} // namespace

// Replaces *bytes with the file's contents. When the open fails *bytes keeps its old value; when a
// later read fails it holds what was read so far, so only a true result makes it usable. `error`
// may be null.
bool readWholeFile(const std::string &path, std::string *bytes, int *error)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (error)
            *error = errno;
        return false;
    }
    bytes->clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal that arrives before any data is no failure; the same read is tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // errno is taken before the close, which could overwrite it.
        if (n < 0) {
            if (error)
                *error = errno;
            ::close(fd);
            return false;
        }
        if (n == 0)
            break;
        bytes->append(buffer, size_t(n));
    }
    ::close(fd);
    return true;
}

// Decodes the sequence that starts at `at`. An invalid lead byte or a sequence cut off by the end
// of the text gives U+FFFD with length 1, so a caller stepping by `length` always moves forward.
uint32_t utf8CodePointAt(const std::string &text, size_t at, size_t *length)
{
    const unsigned char c = static_cast<unsigned char>(text[at]);
    // The high bits of the lead byte tell how many bytes follow: 0xE2 >> 4 is 14, so two more are
    // expected.
    const int extra = c < 0x80 ? 0
        : (c >> 5) == 6        ? 1
        : (c >> 4) == 14       ? 2
        : (c >> 3) == 30       ? 3
                               : -1;
    // The last byte needed must lie inside the text: with two extra bytes at position 0, a 3-byte
    // text passes (2 < 3) and a 2-byte text does not.
    if (extra < 0 || at + size_t(extra) >= text.size() + (extra == 0 ? 1 : 0)) {
        if (length)
            *length = 1;
        return 0xFFFD;
    }
    uint32_t value = extra == 0 ? c
        : extra == 1            ? (c & 0x1f)
        : extra == 2            ? (c & 0x0f)
                                : (c & 0x07);
    // Each following byte adds six bits. E2 80 A8 starts as 0x2, becomes 0x80, then 0x2028, a
    // separator that isSpace() counts as space.
    for (int i = 1; i <= extra; ++i)
        value = (value << 6) | (static_cast<unsigned char>(text[at + size_t(i)]) & 0x3f);
    if (length)
        *length = size_t(extra) + 1;
    return value;
}

namespace {

// Overwrites the contents before dropping them. OPENSSL_cleanse is used because a plain memset on
// memory about to be discarded may be optimised away; clearing first would leave a size of zero
// and nothing would be overwritten.
void wipe(std::string *bytes)
{
    if (!bytes->empty())
        OPENSSL_cleanse(&(*bytes)[0], bytes->size());
    bytes->clear();
}

} // namespace

// ---- small helpers --------------------------------------------------------

BioPtr memoryBio(const std::string &bytes)
{
    // The BIO reads straight from the string's memory without copying it, so `bytes` must outlive
    // the BIO and stay unmodified meanwhile.
    return BioPtr(BIO_new_mem_buf(bytes.data(), int(bytes.size())));
}

// Searched anywhere in the bytes, because PEM files may carry readable text before the first
// block.
bool looksLikePem(const std::string &bytes)
{
    return bytes.find("-----BEGIN ") != std::string::npos;
}

// Asks the memo first and parses only on a miss. The result is the caller's own reference either
// way. On failure it is null and the reasons stay in OpenSSL's queue, where parseCertificate()
// collects them; the clearing at the start keeps older entries out of that text.
X509Ptr readX509(const std::string &bytes)
{
    ERR_clear_error();
    if (X509 *known = KeyMemo::takeCertificate(bytes))
        return X509Ptr(known);
    BioPtr bio = memoryBio(bytes);
    X509 *cert = looksLikePem(bytes) ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                     : d2i_X509_bio(bio.get(), nullptr);
    // Takes a further reference for the memo and ignores null, so a failed parse is not
    // remembered.
    KeyMemo::keepCertificate(bytes, cert);
    return X509Ptr(cert);
}

// With a null output pointer OpenSSL allocates the buffer itself, which is why it is freed here. A
// failed encoding gives an empty string.
std::string derOf(X509 *cert)
{
    unsigned char *out = nullptr;
    const int length = i2d_X509(cert, &out);
    std::string der;
    if (length > 0)
        der.assign(reinterpret_cast<char *>(out), size_t(length));
    OPENSSL_free(out);
    return der;
}

// The bytes 0A FF become "0A:FF". Upper case and the colons are part of the contract: thumbprints
// are compared as text in this form.
std::string hexPairs(const std::string &bytes)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 3);
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i)
            text += ':';
        const unsigned char b = static_cast<unsigned char>(bytes[i]);
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Used for thumbprints, which identify a certificate; the digest for signing is chosen by
// digestOidFor().
std::string sha1(const std::string &bytes)
{
    unsigned char digest[SHA_DIGEST_LENGTH];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha1(), nullptr);
    return std::string(reinterpret_cast<char *>(digest), length);
}

const std::string &lastError()
{
    return t_lastError;
}

void setLastError(const std::string &text)
{
    t_lastError = text;
}

// Empties the queue, oldest entry first, and joins the entries with "; ". A second call right
// after therefore returns an empty text.
std::string takeOpensslError()
{
    std::string text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.empty())
            text += "; ";
        text += buffer;
    }
    return text;
}

// ---- the kept keys and certificates --------------------------------------

namespace KeyMemo {

namespace {

// Guards all the variables below. The reference counts are raised while it is held, so an entry
// cannot be freed between being found and being handed out.
std::mutex g_mutex;
// Tells which file bytes and password g_key came from; changed only together with it.
std::string g_fingerprint;
// A single key is kept, the most recent one, and the memo owns one reference to it.
EVP_PKEY *g_key = nullptr;

struct KeptCertificate {
    std::string bytes;
    // The memo's own reference, null while the slot is unused.
    X509 *certificate = nullptr;
};
// Four slots filled in turn, so a fifth certificate replaces the one kept longest, however often
// that was used.
std::array<KeptCertificate, 4> g_certificates;
// The slot the next certificate goes into: 0, 1, 2, 3, then 0 again.
size_t g_nextCertificate = 0;

} // namespace

// Hashes the form, the length, the file bytes and the password into one value. A key opened with a
// password is thus handed out again only for the same file and the same password, and the memo
// does not have to store the password itself.
std::string fingerprint(Form form, const std::string &bytes, const std::string &secret)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const char kind = char(form);
    const uint64_t size = uint64_t(bytes.size());
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    // The form goes in so that equal bytes read as another kind of file do not match.
    EVP_DigestUpdate(context, &kind, 1);
    // The length keeps the bytes and the password apart.
    EVP_DigestUpdate(context, &size, sizeof size);
    EVP_DigestUpdate(context, bytes.data(), bytes.size());
    EVP_DigestUpdate(context, secret.data(), secret.size());
    EVP_DigestFinal_ex(context, digest, &length);
    EVP_MD_CTX_free(context);
    return std::string(reinterpret_cast<char *>(digest), length);
}

// Returns a new reference that the caller must free, or null when another key, or none, is kept.
// An empty fingerprint matches nothing.
EVP_PKEY *take(const std::string &fingerprint)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_key || fingerprint.empty() || fingerprint != g_fingerprint)
        return nullptr;
    EVP_PKEY_up_ref(g_key);
    return g_key;
}

// Replaces the kept key. Null is ignored, so a file that failed to open does not push out a usable
// key.
void keep(const std::string &fingerprint, EVP_PKEY *key)
{
    if (!key)
        return;
    // The new reference is taken before the old key is freed; when both are the same object it
    // would otherwise lose its last owner in between.
    EVP_PKEY_up_ref(key);
    std::lock_guard<std::mutex> lock(g_mutex);
    EVP_PKEY_free(g_key);
    g_key = key;
    g_fingerprint = fingerprint;
}

// Compares the complete bytes, not the decoded certificate, so the PEM and the DER form of one
// certificate are separate entries. A hit is a new reference for the caller.
X509 *takeCertificate(const std::string &bytes)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    for (const KeptCertificate &kept : g_certificates) {
        if (kept.certificate && kept.bytes == bytes) {
            X509_up_ref(kept.certificate);
            return kept.certificate;
        }
    }
    return nullptr;
}

// Does not look for an existing entry: two threads that both missed may store the same bytes
// twice, and takeCertificate() then uses the first match.
void keepCertificate(const std::string &bytes, X509 *certificate)
{
    if (!certificate || bytes.empty())
        return;
    X509_up_ref(certificate);
    std::lock_guard<std::mutex> lock(g_mutex);
    KeptCertificate &slot = g_certificates[g_nextCertificate];
    g_nextCertificate = (g_nextCertificate + 1) % g_certificates.size();
    // Releases the memo's reference to the evicted certificate; users who took it earlier hold
    // their own. Freeing the null of an unused slot does nothing.
    X509_free(slot.certificate);
    slot.bytes = bytes;
    slot.certificate = certificate;
}

} // namespace KeyMemo

// ---- describing a certificate --------------------------------------------

namespace {

// The short attribute names of the system's distinguished names.
std::string attributeKey(const ASN1_OBJECT *object)
{
    switch (OBJ_obj2nid(object)) {
    case NID_commonName:
        return "CN";
    case NID_surname:
        return "SN";
    case NID_givenName:
        return "G";
    case NID_organizationName:
        return "O";
    case NID_organizationalUnitName:
        return "OU";
    case NID_localityName:
        return "L";
    case NID_stateOrProvinceName:
        return "S";
    case NID_countryName:
        return "C";
    case NID_pkcs9_emailAddress:
        return "E";
    case NID_title:
        return "T";
    case NID_streetAddress:
        return "STREET";
    case NID_serialNumber:
        return "SERIALNUMBER";
    default:
        break;
    }
    char buffer[128];
    OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return std::string("OID.") + buffer;
}

// The code point a UTF-8 sequence starting at `p` holds (a malformed one
// counts as no space).
uint32_t codePointAt(const std::string &text, size_t at)
{
    return utf8CodePointAt(text, at);
}

// Steps back over bytes of the form 10xxxxxx to the lead byte. For "a" followed by E2 80 A8 it
// goes from 3 to 1. The text must not be empty, or size() - 1 would wrap around.
size_t lastCodePointStart(const std::string &text)
{
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xc0) == 0x80)
        --at;
    return at;
}

// White space as the toolkit's character class counts it (separators and
// the control characters of spacing).
bool isSpace(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

// A value is quoted when it holds a character that separates names or
// has space at either end; quotes inside are doubled.
std::string quotedValue(const std::string &value)
{
    static const char special[] = ",+=\"<>#;\n\r";
    // The emptiness test comes first because both code point lookups need at least one byte.
    bool quote = !value.empty()
        && (isSpace(codePointAt(value, 0))
            || isSpace(codePointAt(value, lastCodePointStart(value))));
    if (!quote && value.find_first_of(special) != std::string::npos)
        quote = true;
    if (!quote)
        return value;
    // For example A "B" becomes "A ""B""": each inner quote doubled, and one pair around the
    // whole.
    std::string escaped = "\"";
    for (const char c : value) {
        escaped += c;
        if (c == '"')
            escaped += '"';
    }
    return escaped + '"';
}

// Most specific first (the encoding's last relative name first), relative
// names of several values joined by " + ".
std::string nameText(const X509_NAME *name)
{
    if (!name)
        return {};
    const int count = X509_NAME_entry_count(name);
    std::vector<std::vector<std::string>> sets;
    int lastSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        // The index of the relative name this entry belongs to; entries that share it form one
        // multi-valued name.
        const int set = X509_NAME_ENTRY_set(entry);
        unsigned char *utf8 = nullptr;
        // A negative length means the value could not be converted. The attribute is then still
        // listed with an empty value, and the pointer stays null, which may be freed.
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        const std::string value = length >= 0
            ? std::string(reinterpret_cast<char *>(utf8), size_t(length))
            : std::string();
        OPENSSL_free(utf8);
        const std::string part
            = attributeKey(X509_NAME_ENTRY_get_object(entry)) + '=' + quotedValue(value);
        // A changed index opens a new group. The entries C, O, CN in three sets end up as "CN=...,
        // O=..., C=...", since the groups are read backwards below while the order inside a group
        // is kept.
        if (set != lastSet || sets.empty())
            sets.emplace_back();
        sets.back().push_back(part);
        lastSet = set;
    }
    std::string text;
    for (auto it = sets.crbegin(); it != sets.crend(); ++it) {
        if (!text.empty())
            text += ", ";
        for (size_t j = 0; j < it->size(); ++j) {
            if (j)
                text += " + ";
            text += (*it)[j];
        }
    }
    // Failed conversions above may have queued errors that the caller does not expect.
    ERR_clear_error();
    return text;
}

// The serial's content octets as encoded (a leading zero octet kept).
std::string serialText(const ASN1_INTEGER *serial)
{
    if (!serial)
        return {};
    unsigned char *out = nullptr;
    // Encodes the whole INTEGER and strips its header afterwards, which keeps a leading zero: 02
    // 02 00 8F gives "00:8F".
    const int length = i2d_ASN1_INTEGER(serial, &out);
    std::string encoded;
    if (length > 0)
        encoded.assign(reinterpret_cast<char *>(out), size_t(length));
    OPENSSL_free(out);
    if (encoded.size() < 2)
        return {};
    // Skip the tag and the length octets.
    size_t offset = 2;
    // With the high bit set, the low seven bits count further length octets. 81 80 means one more
    // octet, so the content starts at offset 3 instead of 2.
    const unsigned char first = static_cast<unsigned char>(encoded[1]);
    if (first & 0x80)
        offset += first & 0x7f;
    return offset <= encoded.size() ? hexPairs(encoded.substr(offset)) : std::string();
}

// Writes *seconds only on success. The null check matters because ASN1_TIME_to_tm takes a null
// time to mean the current moment.
bool timeOf(const ASN1_TIME *time, int64_t *seconds)
{
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return false;
    // timegm would carry out-of-range fields over into the next unit instead of refusing them, so
    // they are refused before it is called.
    if (parts.tm_mon < 0 || parts.tm_mon > 11 || parts.tm_mday < 1 || parts.tm_mday > 31
        || parts.tm_hour < 0 || parts.tm_hour > 23 || parts.tm_min < 0 || parts.tm_min > 59
        || parts.tm_sec < 0 || parts.tm_sec > 59)
        return false;
    *seconds = int64_t(timegm(&parts));
    return true;
}

void describe(X509 *cert, Certificate *out)
{
    // Set first, because the thumbprint below is the digest of this DER and not of the file it
    // came from.
    out->der = derOf(cert);
    out->subject = nameText(X509_get_subject_name(cert));
    out->issuer = nameText(X509_get_issuer_name(cert));
    out->serial = serialText(X509_get0_serialNumber(cert));
    out->thumbprint = hexPairs(sha1(out->der));
    // Points into the certificate after the call, so it is not freed here.
    ASN1_OBJECT *algorithm = nullptr;
    if (X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert))
            == 1
        && algorithm) {
        char buffer[128];
        if (OBJ_obj2txt(buffer, sizeof buffer, algorithm, 1) > 0)
            out->publicKeyAlgorithmOid = buffer;
    }
    // notBefore holds a time only when this flag is true; the same goes for notAfter.
    out->notBeforeValid = timeOf(X509_get0_notBefore(cert), &out->notBefore);
    out->notAfterValid = timeOf(X509_get0_notAfter(cert), &out->notAfter);
    const uint32_t flags = X509_get_extension_flags(cert);
    out->hasKeyUsage = (flags & EXFLAG_KUSAGE) != 0;
    const uint32_t usage = X509_get_key_usage(cert);
    // Without the extension OpenSSL reports all usage bits as set, so the presence flag has to be
    // checked along with them.
    out->signingKeyUsage
        = out->hasKeyUsage && (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION));
    ERR_clear_error();
}

} // namespace

// On failure *certificate is left as it was and the reason goes to setLastError(). On success it
// is reset first, so paths or key details of an earlier use do not remain.
bool parseCertificate(const std::string &bytes, Certificate *certificate)
{
    X509Ptr cert = readX509(bytes);
    if (!cert) {
        setLastError(filled("не удалось прочитать сертификат: %1", takeOpensslError()));
        return false;
    }
    *certificate = Certificate();
    describe(cert.get(), certificate);
    return true;
}

// ---- store files ----------------------------------------------------------

namespace {

// Expects the suffix in lower case and without its dot, as readStoreFolder() stores it.
bool isCertificateSuffix(const std::string &suffix)
{
    return suffix == "pem" || suffix == "crt" || suffix == "cer" || suffix == "der";
}

bool isPkcs12Suffix(const std::string &suffix)
{
    return suffix == "p12" || suffix == "pfx";
}

// Answers a password request with an empty one, so reading fails at once; with no callback at all
// OpenSSL would ask on the terminal.
int noPassword(char *, int, int, void *)
{
    return 0;
}

enum class KeyState { Missing, Usable, Encrypted, Unreadable, Mismatch };

// Tells whether a key file belongs to `cert` without having a password. A key that can be read is
// left in the memo for later use.
KeyState checkKeyFile(const std::string &path, X509 *cert)
{
    std::string bytes;
    if (!readWholeFile(path, &bytes))
        return KeyState::Unreadable;
    // Both kinds of encrypted PEM key carry this word in their header lines. Such a key is not
    // compared with the certificate here; that takes the password and happens in
    // probePrivateKey().
    if (bytes.find("ENCRYPTED") != std::string::npos)
        return KeyState::Encrypted;
    ERR_clear_error();
    const bool pem = looksLikePem(bytes);
    // The same fingerprint loadKey() computes for this file with an empty password, so a signing
    // that follows can take the key from the memo.
    const std::string fingerprint
        = KeyMemo::fingerprint(pem ? KeyMemo::Form::Pem : KeyMemo::Form::Der, bytes, {});
    KeyPtr key(KeyMemo::take(fingerprint));
    if (!key) {
        BioPtr bio = memoryBio(bytes);
        key.reset(pem ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &noPassword, nullptr)
                      : d2i_PrivateKey_bio(bio.get(), nullptr));
        KeyMemo::keep(fingerprint, key.get());
    }
    if (!key) {
        ERR_clear_error();
        return KeyState::Unreadable;
    }
    // Compares the public part of the key with the certificate's public key; nothing is signed.
    const bool fits = X509_check_private_key(cert, key.get()) == 1;
    ERR_clear_error();
    return fits ? KeyState::Usable : KeyState::Mismatch;
}

struct P12Free {
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};

// `certificates` and `extras` hold DER. `reason` matters only when `certificates` is empty, and
// then explains why to the user.
struct Pkcs12Read {
    bool readable = false; // the file is a PKCS#12 structure
    bool opened = false; // it opened with an empty password
    std::vector<std::string> certificates; // the leaf first, when known
    std::vector<std::string> extras;
    std::string reason;
};

// Certificates of the bags that are not encrypted, without any password.
std::vector<std::string> plainCertificateBags(PKCS12 *p12)
{
    std::vector<std::string> ders;
    STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12);
    if (!safes)
        return ders;
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes, i);
        // Only plain data safes can be unpacked without a password; encrypted ones are passed
        // over.
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        STACK_OF(PKCS12_SAFEBAG) *bags = PKCS12_unpack_p7data(safe);
        if (!bags)
            continue;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, j);
            // A certificate bag can hold another kind than X.509, hence the second test.
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag
                || PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                continue;
            // The bag hands out a newly made certificate, which has to be freed once its DER is
            // taken.
            if (X509 *cert = PKCS12_SAFEBAG_get1_cert(bag)) {
                ders.push_back(derOf(cert));
                X509_free(cert);
            }
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    ERR_clear_error();
    return ders;
}

Pkcs12Read readPkcs12(const std::string &path)
{
    Pkcs12Read result;
    std::string bytes;
    if (!readWholeFile(path, &bytes)) {
        result.reason = "файл не читается";
        return result;
    }
    ERR_clear_error();
    BioPtr bio = memoryBio(bytes);
    std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) {
        ERR_clear_error();
        result.reason = "файл PKCS#12 повреждён";
        return result;
    }
    result.readable = true;
    // An empty password: PKCS#12 tells the empty string from no password.
    for (const char *password : { "", static_cast<const char *>(nullptr) }) {
        // The integrity check rejects a wrong password before any parsing. The length
        // distinguishes the two cases: 0 for the empty string, -1 with null for no password.
        if (PKCS12_verify_mac(p12.get(), password, password ? 0 : -1) != 1)
            continue;
        EVP_PKEY *key = nullptr;
        X509 *cert = nullptr;
        STACK_OF(X509) *ca = nullptr;
        if (PKCS12_parse(p12.get(), password, &key, &cert, &ca) == 1) {
            KeyPtr keyOwned(key);
            X509Ptr certOwned(cert);
            std::unique_ptr<STACK_OF(X509), StackFree> caOwned(ca);
            // Parsing can succeed on a file without a private key; that does not count as opened,
            // as there is nothing to sign with.
            result.opened = key != nullptr;
            if (cert)
                result.certificates.push_back(derOf(cert));
            for (int i = 0; ca && i < sk_X509_num(ca); ++i)
                result.extras.push_back(derOf(sk_X509_value(ca, i)));
            ERR_clear_error();
            // OpenSSL returns here the certificate that fits the key. Without one the next
            // password is tried, and after that the bags stored in the clear.
            if (cert)
                return result;
        }
        ERR_clear_error();
    }
    // Written with a password: only bags stored in the clear can be read.
    const std::vector<std::string> plain = plainCertificateBags(p12.get());
    if (!plain.empty()) {
        // These come in the order of the bags, not leaf first, so the caller picks the leaf with
        // leafIndex().
        result.certificates = plain;
        return result;
    }
    result.reason = "файл PKCS#12 защищён паролем; положите рядом сертификат с тем "
                    "же именем (.pem, .crt, .cer)";
    return result;
}

// The leaf among a PKCS#12 file's readable certificates: one that issued no
// other of them (the first when all did).
size_t leafIndex(const std::vector<std::string> &ders)
{
    // An entry that does not parse stays in the list as null, so that positions in `certs` and
    // `ders` keep matching.
    std::vector<X509Ptr> certs;
    for (const std::string &der : ders)
        certs.push_back(readX509(der));
    for (size_t i = 0; i < certs.size(); ++i) {
        if (!certs[i])
            continue;
        bool issuedAnother = false;
        for (size_t j = 0; j < certs.size(); ++j) {
            // Skipping i == j keeps a self-signed certificate from counting as the issuer of
            // another. For the order [CA, leaf] index 0 is ruled out because it issued index 1,
            // and 1 is returned.
            if (i != j && certs[j]
                && X509_check_issued(certs[i].get(), certs[j].get()) == X509_V_OK)
                issuedAnother = true;
        }
        if (!issuedAnother)
            return i;
    }
    return 0;
}

// True once `contents` holds the one certificate a lookup asks for: the
// reading stops there, as the files after it could only be found later.
bool holdsWanted(const StoreContents &contents, const ReadOptions &options)
{
    // No wanted thumbprint means a full listing, which has no early stop. onlyThumbprint must be
    // in upper case, as only the other side is converted.
    if (options.onlyThumbprint.empty())
        return false;
    for (const Certificate &cert : contents.certificates) {
        if (upperAscii(cert.thumbprint) == options.onlyThumbprint)
            return true;
    }
    return false;
}

// The thumbprint of a file holding one certificate, from its bytes alone
// (DER, or one PEM block decoded as OpenSSL's PEM reader decodes it);
// empty when that cannot be told so simply.
std::string quickThumbprint(const std::string &bytes)
{
    // Without a PEM marker the bytes are hashed as they are. A DER file with trailing bytes gives
    // another value here and is passed over on the quick pass; the second pass of findInFolders()
    // decodes it.
    std::string der = bytes;
    if (looksLikePem(bytes)) {
        static const std::string begin = "-----BEGIN CERTIFICATE-----";
        static const std::string end = "-----END CERTIFICATE-----";
        const size_t from = bytes.find(begin);
        const size_t to = bytes.find(end);
        // Gives up on a second certificate or on any block after the certificate. The empty result
        // sends the caller to the full parser.
        if (from == std::string::npos || to == std::string::npos || to < from
            || bytes.find(begin, from + 1) != std::string::npos
            || bytes.find("-----BEGIN ", to) != std::string::npos)
            return {};
        const std::string body = bytes.substr(from + begin.size(), to - from - begin.size());
        // Base64 text is longer than what it decodes to, so the size of the body is enough room.
        der.assign(body.size(), '\0');
        EVP_ENCODE_CTX *context = EVP_ENCODE_CTX_new();
        EVP_DecodeInit(context);
        int length = 0;
        int tail = 0;
        const bool ok
            = EVP_DecodeUpdate(context, reinterpret_cast<unsigned char *>(&der[0]), &length,
                  reinterpret_cast<const unsigned char *>(body.data()), int(body.size()))
                >= 0
            && EVP_DecodeFinal(context, reinterpret_cast<unsigned char *>(&der[0]) + length, &tail)
                == 1;
        EVP_ENCODE_CTX_free(context);
        if (!ok)
            return {};
        // Cuts the buffer to the bytes decoded; the zeros left behind them would change the
        // digest.
        der.resize(size_t(length + tail));
    }
    if (der.empty())
        return {};
    return hexPairs(sha1(der));
}

struct FolderEntry {
    std::string name;
    std::string path;
    bool readable = false;
};

// The regular files of a folder (links followed), hidden ones included,
// in name order; false when the folder does not exist.
bool listFolder(const std::string &folder, std::vector<FolderEntry> *entries, bool *readable)
{
    struct stat st {
    };
    // stat follows links, so a link to a folder is accepted. Any failure counts as no such folder.
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        return false;
    *readable = ::access(folder.c_str(), R_OK) == 0;
    DIR *dir = ::opendir(folder.c_str());
    // The folder exists but cannot be opened: true with no entries, which readStoreFolder()
    // reports together with *readable being false.
    if (!dir)
        return true;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name == "." || name == "..")
            continue;
        FolderEntry item;
        item.name = name;
        item.path = folder + '/' + name;
        struct stat file {
        };
        // Subfolders, devices and dangling links are left out without a report.
        if (::stat(item.path.c_str(), &file) != 0 || !S_ISREG(file.st_mode))
            continue;
        item.readable = ::access(item.path.c_str(), R_OK) == 0;
        entries->push_back(item);
    }
    ::closedir(dir);
    // readdir gives no particular order; sorting makes the listing, and which of several matches
    // is found first, repeatable.
    std::sort(entries->begin(), entries->end(),
        [](const FolderEntry &a, const FolderEntry &b) { return a.name < b.name; });
    return true;
}

std::string fileNameOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Adds the folder's certificates to `contents`, along with the files that gave none and why.
// Certificates that accompany a PKCS#12 leaf go to `extras` as DER. A folder that does not exist
// adds nothing and is no error.
void readStoreFolder(const std::string &folder, const std::string &store, StoreContents *contents,
    std::vector<std::string> *extras, const ReadOptions &options)
{
    std::vector<FolderEntry> all;
    bool folderReadable = false;
    if (!listFolder(folder, &all, &folderReadable))
        return;
    if (all.empty() && !folderReadable) {
        contents->error = filled("папка хранилища %1 не читается", folder);
        return;
    }
    if (!options.quickSkip) {
        // A lookup's quick pass reports nothing.
        for (const FolderEntry &entry : all) {
            if (!entry.readable)
                contents->unlisted.push_back({ store, entry.path, "файл не читается" });
        }
    }
    // Files grouped by base name, the groups in sorted name order.
    std::map<std::string, std::map<std::string, std::string>> groups;
    // Base names in the order they are first met in the sorted listing.
    std::vector<std::string> order;
    for (const FolderEntry &entry : all) {
        if (!entry.readable)
            continue;
        // Splits at the last dot: "a.b.pem" has base "a.b" and suffix "pem".
        const size_t dot = entry.name.rfind('.');
        const std::string base = dot == std::string::npos ? entry.name : entry.name.substr(0, dot);
        const std::string suffix
            = dot == std::string::npos ? std::string() : lowerAscii(entry.name.substr(dot + 1));
        if (!groups.count(base))
            order.push_back(base);
        groups[base][suffix] = entry.path;
    }
    for (const std::string &base : order) {
        if (holdsWanted(*contents, options))
            return;
        const std::map<std::string, std::string> &files = groups[base];
        std::string certPath;
        std::string keyPath;
        std::string p12Path;
        std::vector<std::string> others;
        // The map runs through suffixes alphabetically, and the first of a kind is used. With
        // a.crt and a.pem the .crt file becomes the certificate and the .pem file ends up in
        // `others`.
        for (const auto &file : files) {
            if (isCertificateSuffix(file.first) && certPath.empty())
                certPath = file.second;
            else if (file.first == "key" && keyPath.empty())
                keyPath = file.second;
            else if (isPkcs12Suffix(file.first) && p12Path.empty())
                p12Path = file.second;
            else
                others.push_back(file.second);
        }
        for (const std::string &other : others)
            contents->unlisted.push_back({ store, other,
                "не сертификат, не ключ и не PKCS#12 (.pem, .crt, .cer, .der, .key, .p12, .pfx)" });

        // Skips the whole group, its plain certificate file included, because the container beside
        // it would decide the key path.
        if (options.skipPkcs12 && !p12Path.empty())
            continue;
        bool certCovered = false;
        if (!p12Path.empty()) {
            const Pkcs12Read p12 = readPkcs12(p12Path);
            if (!p12.certificates.empty()) {
                // One certificate of the container represents it in the listing; the remaining
                // ones are passed on as extras.
                const size_t leaf = leafIndex(p12.certificates);
                for (size_t i = 0; i < p12.certificates.size(); ++i) {
                    if (i != leaf)
                        extras->push_back(p12.certificates[i]);
                }
                extras->insert(extras->end(), p12.extras.begin(), p12.extras.end());
                Certificate cert;
                if (parseCertificate(p12.certificates[leaf], &cert)) {
                    cert.sourcePath = p12Path;
                    cert.keyPath = p12Path;
                    cert.providerName = "OpenSSL";
                    cert.containerName = fileNameOf(p12Path);
                    // Without an empty password that yields the key, signing has to ask for one.
                    cert.keyNeedsPassword = !p12.opened;
                    contents->certificates.push_back(cert);
                    // Keeps the certificate file beside the container from being listed as a
                    // second entry. If parsing failed, that file still gets its turn below.
                    certCovered = true;
                }
            } else if (!certPath.empty() && p12.readable) {
                // Its certificate lies beside it; the bag stays closed until signing.
                Certificate cert;
                std::string bytes;
                if (readWholeFile(certPath, &bytes) && parseCertificate(bytes, &cert)) {
                    cert.sourcePath = certPath;
                    cert.keyPath = p12Path;
                    cert.providerName = "OpenSSL";
                    cert.containerName = fileNameOf(p12Path);
                    cert.keyNeedsPassword = true;
                    contents->certificates.push_back(cert);
                } else {
                    contents->unlisted.push_back(
                        { store, certPath, "файл не содержит сертификата" });
                    contents->unlisted.push_back({ store, p12Path, p12.reason });
                }
                // Set after a failure too: both files have been reported by then, and the block
                // below would report the certificate file again.
                certCovered = true;
            } else {
                // A damaged container is reported but leaves certCovered false, so a certificate
                // beside it is still read on its own.
                contents->unlisted.push_back({ store, p12Path, p12.reason });
            }
        }
        if (!certCovered && !certPath.empty()) {
            std::string bytes;
            // The result is not checked because a failed open leaves `bytes` empty, which is
            // reported below.
            readWholeFile(certPath, &bytes);
            if (options.quickSkip && !options.onlyThumbprint.empty()) {
                const std::string quick = quickThumbprint(bytes);
                // An empty quick thumbprint means it could not be told, so the file is parsed
                // after all.
                if (!quick.empty() && quick != options.onlyThumbprint)
                    continue;
            }
            Certificate cert;
            if (bytes.empty() || !parseCertificate(bytes, &cert)) {
                contents->unlisted.push_back({ store, certPath, "файл не содержит сертификата" });
                if (!keyPath.empty())
                    contents->unlisted.push_back({ store, keyPath, "ключ без сертификата" });
                continue;
            }
            cert.sourcePath = certPath;
            // Tested before the key is looked at, so a lookup does not open the key files of other
            // certificates.
            if (!options.onlyThumbprint.empty() && cert.thumbprint != options.onlyThumbprint)
                continue;
            if (!keyPath.empty() && options.bindKeys) {
                // Reading by cert.der also stores the certificate in the memo under the bytes
                // certificateOf() looks for; a PEM file's own bytes would not match there.
                X509Ptr x509 = readX509(cert.der);
                const KeyState state = checkKeyFile(keyPath, x509.get());
                switch (state) {
                // An encrypted key is bound on the strength of its name alone; whether it fits is
                // known only once its password is given.
                case KeyState::Usable:
                case KeyState::Encrypted:
                    cert.keyPath = keyPath;
                    cert.providerName = "OpenSSL";
                    cert.containerName = fileNameOf(keyPath);
                    cert.keyNeedsPassword = state == KeyState::Encrypted;
                    break;
                // The certificate itself is still listed, but without a key path, and loadKey()
                // then refuses it.
                case KeyState::Mismatch:
                    contents->unlisted.push_back(
                        { store, keyPath, "ключ не соответствует сертификату" });
                    break;
                case KeyState::Unreadable:
                case KeyState::Missing:
                    contents->unlisted.push_back(
                        { store, keyPath, "файл ключа не читается или повреждён" });
                    break;
                }
            }
            contents->certificates.push_back(cert);
        } else if (certPath.empty() && p12Path.empty() && !keyPath.empty()) {
            contents->unlisted.push_back({ store, keyPath, "ключ без сертификата" });
        }
    }
}

} // namespace

// Reads the folders in order and joins the results. The order is also a priority, since a lookup
// ends with the first folder that holds the wanted certificate. Only the first error text is kept.
StoreContents readStoreFolders(const std::vector<std::string> &folders, const std::string &store,
    std::vector<std::string> *extras, const ReadOptions &options)
{
    StoreContents contents;
    for (const std::string &folder : folders) {
        StoreContents part;
        readStoreFolder(folder, store, &part, extras, options);
        contents.certificates.insert(
            contents.certificates.end(), part.certificates.begin(), part.certificates.end());
        contents.unlisted.insert(
            contents.unlisted.end(), part.unlisted.begin(), part.unlisted.end());
        if (contents.error.empty())
            contents.error = part.error;
        if (holdsWanted(contents, options))
            break;
    }
    return contents;
}

// The thumbprint may be in either case but needs colons between the pairs. *certificate is written
// only when the result is true.
bool findInFolders(const std::vector<std::string> &folders, const std::string &store,
    const std::string &thumbprint, Certificate *certificate)
{
    const std::string wanted = upperAscii(thumbprint);
    ReadOptions options;
    options.onlyThumbprint = wanted;
    // Opening a PKCS#12 file costs a key derivation or two, far more than
    // reading a certificate file: those are opened only when no plain
    // certificate file is the one asked for (a certificate kept both ways
    // is found with its plain key file). The first pass also passes over
    // files whose bytes hash to another thumbprint without decoding them;
    // the second reads everything as a listing does.
    for (const bool quick : { true, false }) {
        // Both shortcuts go together: on for the first pass, off for the second.
        options.skipPkcs12 = quick;
        options.quickSkip = quick;
        std::vector<std::string> extras;
        const StoreContents contents = readStoreFolders(folders, store, &extras, options);
        for (const Certificate &cert : contents.certificates) {
            if (upperAscii(cert.thumbprint) == wanted) {
                *certificate = cert;
                return true;
            }
        }
    }
    return false;
}

// ---- keys and signatures --------------------------------------------------

namespace {

// The password travels to OpenSSL through this callback only.
int passwordCallback(char *buffer, int size, int, void *user)
{
    // Returning 0 makes the read fail. That covers a missing password and one longer than
    // OpenSSL's buffer, which is refused rather than cut short. The buffer needs no terminating
    // zero, as the returned length counts.
    const std::string *password = static_cast<const std::string *>(user);
    if (!password || password->empty() || int(password->size()) > size)
        return 0;
    memcpy(buffer, password->data(), password->size());
    return int(password->size());
}

// The DER-only counterpart of readX509(), sharing its memo. Null when the stored bytes do not
// parse.
X509Ptr certificateOf(const Certificate &certificate)
{
    if (X509 *known = KeyMemo::takeCertificate(certificate.der))
        return X509Ptr(known);
    // d2i_X509 moves the pointer it is given, so it gets one of its own.
    const unsigned char *p = reinterpret_cast<const unsigned char *>(certificate.der.data());
    X509 *cert = d2i_X509(nullptr, &p, long(certificate.der.size()));
    KeyMemo::keepCertificate(certificate.der, cert);
    return X509Ptr(cert);
}

// `suffix` is lower case without a dot: "KEY.P12" matches "p12". Only the file name is searched,
// so a dot in a folder's name does not count.
bool hasSuffix(const std::string &path, const char *suffix)
{
    const size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot != std::string::npos && lowerAscii(name.substr(dot + 1)) == suffix;
}

// Gives the private key for a certificate from the memo or from its file. Returns null with *error
// filled on failure; on success *error is not touched. Whether the key fits the certificate is
// left to the caller.
KeyPtr loadKey(const Certificate &certificate, const std::string &password, std::string *error)
{
    if (certificate.keyPath.empty()) {
        *error = "нет привязки к закрытому ключу";
        return nullptr;
    }
    std::string bytes;
    int readError = 0;
    if (!readWholeFile(certificate.keyPath, &bytes, &readError)) {
        *error = std::strerror(readError);
        return nullptr;
    }
    // A local copy that can be wiped afterwards; the caller's password is const and remains the
    // caller's to clear.
    std::string secret = password;
    // PKCS#12 is recognised by the file's suffix, not by its contents.
    const bool pkcs12
        = hasSuffix(certificate.keyPath, "p12") || hasSuffix(certificate.keyPath, "pfx");
    // Computed before the wiping below, since it covers the file bytes and the password.
    const std::string fingerprint = KeyMemo::fingerprint(pkcs12 ? KeyMemo::Form::Pkcs12
            : looksLikePem(bytes)                               ? KeyMemo::Form::Pem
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
            std::vector<const char *> tries;
            // A given password is the only one tried. Without one, both the empty string and no
            // password are tried, as readPkcs12() does when it lists the file.
            if (!secret.empty())
                tries.push_back(secret.c_str());
            else
                tries = { "", nullptr };
            for (const char *pass : tries) {
                EVP_PKEY *k = nullptr;
                X509 *c = nullptr;
                STACK_OF(X509) *ca = nullptr;
                // Parsing may succeed without a key, which is treated like a wrong password:
                // whatever came back is freed and the next candidate is tried.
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
        key.reset(looksLikePem(bytes)
                ? PEM_read_bio_PrivateKey(bio.get(), nullptr, &passwordCallback, &secret)
                : d2i_PrivateKey_bio(bio.get(), nullptr));
    }
    // Neither the password nor the file's bytes are needed past this point, so they are cleared
    // before any return.
    wipe(&secret);
    wipe(&bytes);
    KeyMemo::keep(fingerprint, key.get());
    if (!key) {
        // When a password is known to be needed and none was given, saying so takes precedence
        // over OpenSSL's own text.
        const std::string detail = takeOpensslError();
        *error = certificate.keyNeedsPassword && password.empty()
            ? "ключ защищён паролем"
            : (detail.empty() ? "ключ не читается" : detail);
    }
    ERR_clear_error();
    return key;
}

std::string objectText(const ASN1_OBJECT *object)
{
    char buffer[128];
    // OBJ_obj2txt returns the full length even if the text was cut, so the length is limited to
    // the 127 characters the buffer can hold.
    const int n = OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return n > 0 ? std::string(buffer, size_t(std::min(n, int(sizeof buffer) - 1))) : std::string();
}

} // namespace

// Opens the key and compares it with the certificate without signing. The key stays in the memo,
// so signing next with the same password does not open the file again.
bool probePrivateKey(const Certificate &certificate, const std::string &password)
{
    std::string error;
    KeyPtr key = loadKey(certificate, password, &error);
    if (!key) {
        setLastError(error);
        return false;
    }
    X509Ptr cert = certificateOf(certificate);
    if (!cert || X509_check_private_key(cert.get(), key.get()) != 1) {
        ERR_clear_error();
        setLastError("ключ не соответствует сертификату");
        return false;
    }
    return true;
}

// Picks the digest from the certificate's public key algorithm or, failing that, from the
// algorithm its issuer signed it with. The first match wins: key "1.2.643.7.1.1.1.1" gives
// "1.2.643.7.1.1.2.2". Anything else gets the last value. If the certificate does not parse, the
// key algorithm decides alone.
std::string digestOidFor(const Certificate &certificate)
{
    std::string signatureOid;
    if (X509Ptr cert = certificateOf(certificate)) {
        const X509_ALGOR *algorithm = nullptr;
        X509_get0_signature(nullptr, &algorithm, cert.get());
        if (algorithm) {
            const ASN1_OBJECT *object = nullptr;
            X509_ALGOR_get0(&object, nullptr, nullptr, algorithm);
            signatureOid = objectText(object);
        }
    }
    const std::string &key = certificate.publicKeyAlgorithmOid;
    if (key == "1.2.643.7.1.1.1.2" || signatureOid == "1.2.643.7.1.1.3.3")
        return "1.2.643.7.1.1.2.3";
    if (key == "1.2.643.7.1.1.1.1" || signatureOid == "1.2.643.7.1.1.3.2")
        return "1.2.643.7.1.1.2.2";
    if (key == "1.2.643.2.2.19" || signatureOid == "1.2.643.2.2.3")
        return "1.2.643.2.2.9";
    return "2.16.840.1.101.3.4.2.1";
}

// A running digest: add() any number of times, then result() once, which finishes the context.
// m_context is untyped, so each method casts it back.
Sha256::Sha256()
    : m_context(EVP_MD_CTX_new())
{
    EVP_DigestInit_ex(static_cast<EVP_MD_CTX *>(m_context), EVP_sha256(), nullptr);
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free(static_cast<EVP_MD_CTX *>(m_context));
}

void Sha256::add(const char *data, int64_t size)
{
    EVP_DigestUpdate(static_cast<EVP_MD_CTX *>(m_context), data, size_t(size));
}

std::string Sha256::result()
{
    std::string digest(32, '\0');
    unsigned int length = 0;
    EVP_DigestFinal_ex(static_cast<EVP_MD_CTX *>(m_context),
        reinterpret_cast<unsigned char *>(&digest[0]), &length);
    return digest;
}

// Hashes the spans in order as if they were joined; no spans give the digest of empty input.
std::string sha256(const std::vector<Span> &spans)
{
    Sha256 hash;
    for (const Span &span : spans)
        hash.add(span.data, span.size);
    return hash.result();
}

// Builds the message in stages: an empty structure, the signer, the content streamed through the
// digest, the signature, the optional time stamp, and the encoding. *der and *contentSha256 are
// meaningful only when the result is true. contentSha256 may be null.
bool signCms(const Certificate &certificate, const ContentFeed &content, const CmsOptions &options,
    std::string *der, std::string *contentSha256, std::string *error)
{
    using CmsPtr = std::unique_ptr<CMS_ContentInfo, Deleter<CMS_ContentInfo, CMS_ContentInfo_free>>;
    ERR_clear_error();
    std::string keyError;
    KeyPtr key = loadKey(certificate, options.password, &keyError);
    X509Ptr cert = certificateOf(certificate);
    if (!key || !cert) {
        *error = key ? "сертификат не читается" : keyError;
        return false;
    }
    const std::string oid = digestOidFor(certificate);
    ASN1_OBJECT *digestObject = OBJ_txt2obj(oid.c_str(), 1);
    // Null when this OpenSSL build has no such digest. The object is freed before the check so
    // that both outcomes release it.
    const EVP_MD *md = digestObject ? EVP_get_digestbyobj(digestObject) : nullptr;
    ASN1_OBJECT_free(digestObject);
    if (!md) {
        *error = filled("алгоритм хеширования %1 недоступен", oid);
        return false;
    }
    // CMS_PARTIAL puts off the signature until CMS_dataFinal, as the content has not been read
    // yet. CMS_BINARY keeps OpenSSL from converting line endings, which would change the digest.
    unsigned int flags = CMS_BINARY | CMS_PARTIAL;
    if (options.detached)
        flags |= CMS_DETACHED;
    CmsPtr cms(CMS_sign(nullptr, nullptr, nullptr, nullptr, flags));
    // CMS_CADES adds a signed attribute that identifies the signer's certificate.
    CMS_SignerInfo *signer = cms
        ? CMS_add1_signer(cms.get(), cert.get(), key.get(), md, CMS_BINARY | CMS_CADES)
        : nullptr;
    // The content goes through the digest (and, attached, into the
    // message) as it comes, never joined into one more copy of the file.
    BIO *stream = signer ? CMS_dataInit(cms.get(), nullptr) : nullptr;
    const bool sha256Signed = EVP_MD_get_type(md) == NID_sha256;
    EVP_MD_CTX *beside = nullptr;
    // A second digest runs alongside only when the signature uses something other than SHA-256;
    // otherwise the value is taken from the message afterwards.
    if (contentSha256 && !sha256Signed) {
        beside = EVP_MD_CTX_new();
        EVP_DigestInit_ex(beside, EVP_sha256(), nullptr);
    }
    // A null structure, signer or stream from the steps above ends here as "not written", and
    // OpenSSL's error is reported further down.
    bool written = stream != nullptr;
    std::string readError;
    if (written) {
        written = content(
            [stream, beside](const char *data, int64_t size) {
                for (int64_t at = 0; at < size;) {
                    // BIO_write takes an int length, so large pieces are split: 3 GiB go out as
                    // three writes of 1 GiB.
                    const int n = int(std::min<int64_t>(size - at, int64_t(1) << 30));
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
    // The order counts: signing happens in CMS_dataFinal and is reached only when the feed has
    // delivered everything and the stream is flushed, so partial content is not signed.
    const bool finished
        = written && BIO_flush(stream) == 1 && CMS_dataFinal(cms.get(), stream) == 1;
    // CMS_dataFinal reads the digest out of this chain, so it can be freed only now.
    if (stream)
        BIO_free_all(stream);
    if (beside) {
        // Finished after a failure as well, so that the context is released on every path.
        contentSha256->assign(32, '\0');
        unsigned int length = 0;
        EVP_DigestFinal_ex(
            beside, reinterpret_cast<unsigned char *>(&(*contentSha256)[0]), &length);
        EVP_MD_CTX_free(beside);
    }
    // The feed's own message is preferred; it is empty when writing into the message failed.
    if (!finished) {
        *error = readError.empty() ? takeOpensslError() : readError;
        return false;
    }
    if (contentSha256 && sha256Signed) {
        // The signed message digest is the content's SHA-256 already.
        const ASN1_OCTET_STRING *digest
            = static_cast<const ASN1_OCTET_STRING *>(CMS_signed_get0_data_by_OBJ(
                signer, OBJ_nid2obj(NID_pkcs9_messageDigest), -3, V_ASN1_OCTET_STRING));
        // The -3 above also gives null if the attribute occurs twice or has more than one value.
        // The result belongs to the signer and is copied, not freed.
        if (!digest) {
            *error = takeOpensslError();
            return false;
        }
        contentSha256->assign(reinterpret_cast<const char *>(ASN1_STRING_get0_data(digest)),
            size_t(ASN1_STRING_length(digest)));
    }
    // The signature exists by now, so this reference to the key is dropped before the time stamp
    // callback runs; the memo keeps its own.
    key.reset();
    // The stamp covers the signature value, so it can only come after signing. It is stored as an
    // unsigned attribute, which leaves the signature valid. The callback fills *error itself when
    // it fails.
    if (options.timeStamp) {
        ASN1_OCTET_STRING *value = CMS_SignerInfo_get0_signature(signer);
        const std::string signatureValue(
            reinterpret_cast<const char *>(ASN1_STRING_get0_data(value)),
            size_t(ASN1_STRING_length(value)));
        std::string token;
        if (!options.timeStamp(signatureValue, &token, error))
            return false;
        if (CMS_unsigned_add1_attr_by_NID(signer, NID_id_smime_aa_timeStampToken, V_ASN1_SEQUENCE,
                token.data(), int(token.size()))
            != 1) {
            *error = takeOpensslError();
            return false;
        }
    }
    unsigned char *out = nullptr;
    const int n = i2d_CMS_ContentInfo(cms.get(), &out);
    if (n <= 0) {
        der->clear();
        *error = takeOpensslError();
        return false;
    }
    der->assign(reinterpret_cast<const char *>(out), size_t(n));
    OPENSSL_free(out);
    return true;
}

// Makes a feed that reads `fd` from its current position to the end. The descriptor is neither
// closed nor rewound: it must stay open until the feed has run, and a second run would start where
// the first stopped.
ContentFeed fileFeed(
    int fd, int64_t limit, const std::string &tooLarge, const std::string &readFailed)
{
    return [=](const ContentWriter &write, std::string *error) {
        // Not cleared and not large: a buffer the size of the file would
        // cost a page fault per page before the first byte is read.
        const size_t size = size_t(1) << 17;
        std::unique_ptr<char[]> buffer(new char[size]);
        const struct {
            char *data() const { return p; }
            size_t size() const { return n; }
            char *p;
            size_t n;
        } chunk { buffer.get(), size };
        int64_t total = 0;
        for (;;) {
            const ssize_t n = ::read(fd, chunk.data(), chunk.size());
            if (n < 0 && errno == EINTR)
                continue;
            // The limit is inclusive and is checked before a piece is passed on. With a limit of
            // 200000, a first piece of 131072 bytes is written, and a second of that size is
            // refused because the total would be 262144.
            if (n < 0 || total + n > limit) {
                *error = n < 0 ? readFailed + std::strerror(errno) : tooLarge;
                return false;
            }
            if (n == 0)
                return true;
            total += n;
            // *error stays untouched here, so the caller can tell a refused write from a failed
            // read.
            if (!write(chunk.data(), n))
                return false;
        }
    };
}

// ---- the output's write ---------------------------------------------------

namespace {

// Limits both searches for an unused name; when they run out the write fails with EEXIST instead
// of looping on.
constexpr int kNameTries = 100;

using SiblingFiles::removeAbandonedSiblings;
using SiblingFiles::sameFile;
using SiblingFiles::siblingName;
using SiblingFiles::takeOwnerAndMode;

// Continues after partial writes until everything is out. A size of zero succeeds without a call,
// and *error is set only on failure.
bool writeAll(int fd, const char *data, int64_t size, int *error)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size_t(std::min<int64_t>(size, int64_t(1) << 30)));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *error = n < 0 ? errno : ENOSPC; // a write that makes no progress has run out of room
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

mode_t currentUmask()
{
    std::string status;
    if (readWholeFile("/proc/self/status", &status)) {
        const size_t at = status.find("Umask:");
        // Six is the length of "Umask:"; strtoul skips the tab after it and reads octal, so "0027"
        // gives 027.
        if (at != std::string::npos)
            return mode_t(std::strtoul(status.c_str() + at + 6, nullptr, 8) & 0777);
    }
    return 022;
}

} // namespace

std::string systemErrorText(int error)
{
    switch (error) {
    case EACCES:
    case EPERM:
        return "Нет прав на запись";
    case EROFS:
        return "Диск или папка доступны только для чтения";
    case ENOSPC:
    case EDQUOT:
        return "На диске не хватает места";
    case EFBIG:
        return "Файл больше, чем здесь разрешено";
    case EIO:
        return "Ошибка ввода-вывода диска";
    case EISDIR:
        return "Это папка, а не файл";
    // writeAtomically() accepts a missing file as a new one, so what remains under this code is
    // mainly a missing folder.
    case ENOENT:
        return "Папка не найдена";
    case ENOTDIR:
        return "Часть пути не является папкой";
    case ELOOP:
        return "Слишком много ссылок в пути";
    case ENAMETOOLONG:
        return "Слишком длинное имя файла";
    default:
        return std::strerror(error);
    }
}

// Writes the contents to a separate file in the same folder, syncs it and then gives it the final
// name, so other processes see the old file or the complete new one. On failure the old file stays
// in place.
bool writeAtomically(const std::string &path, const std::vector<Span> &spans, std::string *error)
{
    int err = 0;
    auto fail = [&](int code) {
        *error = systemErrorText(code);
        return false;
    };
    if (path.empty())
        return fail(ENOENT);
    // Links are resolved first, because a rename onto a link would replace the link itself and not
    // the file it points to.
    const std::string real = LinkRule::followLinks(path, unsigned(::geteuid()), &err);
    if (real.empty())
        return fail(err);
    struct stat st {
    };
    bool existed = false;
    mode_t mode = 0;
    uid_t uid = 0;
    gid_t gid = 0;
    if (::stat(real.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(EISDIR);
        // Renaming needs rights on the folder only, so a write-protected file would be replaced
        // without this check. It asks with the effective ids, and errno comes from it when the
        // file is a regular one.
        if (!S_ISREG(st.st_mode) || ::faccessat(AT_FDCWD, real.c_str(), W_OK, AT_EACCESS) != 0)
            return fail(S_ISREG(st.st_mode) ? errno : EACCES);
        existed = true;
        mode = st.st_mode & 07777;
        uid = st.st_uid;
        gid = st.st_gid;
    } else if (errno != ENOENT) {
        return fail(errno);
    }
    const std::string folder = LinkRule::folderOf(real);
    const std::string name = fileNameOf(real);
    // An unnamed file gets its name only once complete, so a killed worker
    // leaves nothing; a file system without them gets a unique sibling.
    std::string sibling;
    // Created in the target's folder because neither a link nor a rename can cross file systems. A
    // replacement stays at 0600 until it gets the old file's owner and mode; a new file gets 0666
    // less the umask.
    int fd = ::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, existed ? 0600 : 0666);
    // These three codes mean that unnamed files are not supported here; anything else is a real
    // failure.
    if (fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
        return fail(errno);
    // The lock belongs to the open file, so it still holds when the file is linked under a sibling
    // name further down.
    if (fd >= 0)
        ::flock(fd, LOCK_EX);
    else
        removeAbandonedSiblings(folder, name);
    for (int attempt = 0; fd < 0 && attempt < kNameTries; ++attempt) {
        const std::string candidate = folder + '/' + siblingName(name);
        // O_EXCL guarantees that the file is newly made and not one another process already has
        // open.
        fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0 && errno != EEXIST)
            return fail(errno);
        if (fd < 0)
            continue;
        // Another writer's clean-up may have taken the fresh file for an
        // abandoned one; then another name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, candidate)) {
            ::close(fd);
            fd = -1;
            continue;
        }
        // From here on abandon() also removes the name.
        sibling = candidate;
        // The file was made with 0600, and fchmod does not apply the umask by itself: with 022 the
        // result is 0644.
        if (!existed)
            ::fchmod(fd, 0666 & ~currentUmask());
    }
    if (fd < 0)
        return fail(EEXIST);
    // The code is passed by value, so the caller's errno is read before the unlink and close can
    // change it. An unnamed file disappears with the close.
    auto abandon = [&](int code) {
        if (!sibling.empty())
            ::unlink(sibling.c_str());
        ::close(fd);
        return fail(code);
    };
    for (const Span &span : spans) {
        if (!writeAll(fd, span.data, span.size, &err))
            return abandon(err);
    }
    // Done after the bytes are written, since writing can clear the set-user-id and set-group-id
    // bits.
    if (existed) {
        if (const int failed = takeOwnerAndMode(fd, mode, uid, gid))
            return abandon(failed);
    }
    // A replaced file's owner and mode are synced with its bytes; a new
    // name needs only the bytes.
    int rc;
    // The sync must come before the final name is given; otherwise a crash could leave that name
    // on a file whose data never reached the disk.
    do
        rc = existed ? ::fsync(fd) : ::fdatasync(fd);
    while (rc != 0 && errno == EINTR);
    if (rc != 0)
        return abandon(errno);
    if (sibling.empty()) {
        // Linking through this path gives an unnamed file a name without special rights. If /proc
        // is not there the link fails with ENOENT, and the variant working on the descriptor
        // itself is tried.
        const std::string self = "/proc/self/fd/" + std::to_string(fd);
        // A new file gets its final name at once: the link fails rather
        // than replace a file that appeared meanwhile, which the rename
        // below then replaces as it replaces an existing one.
        if (!existed) {
            rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, real.c_str(), AT_SYMLINK_FOLLOW);
            if (rc != 0 && errno == ENOENT)
                rc = ::linkat(fd, "", AT_FDCWD, real.c_str(), AT_EMPTY_PATH);
            // Finished without a rename. Any failure falls through to the sibling name below.
            if (rc == 0) {
                ::close(fd);
                return true;
            }
        }
        // A link cannot replace an existing name, so the file first gets a temporary one that the
        // rename can move over the target.
        for (int attempt = 0; sibling.empty() && attempt < kNameTries; ++attempt) {
            const std::string candidate = folder + '/' + siblingName(name);
            rc = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, candidate.c_str(), AT_SYMLINK_FOLLOW);
            if (rc != 0 && errno == ENOENT)
                rc = ::linkat(fd, "", AT_FDCWD, candidate.c_str(), AT_EMPTY_PATH);
            if (rc == 0)
                sibling = candidate;
            else if (errno != EEXIST)
                return abandon(errno);
        }
        if (sibling.empty())
            return abandon(EEXIST);
    }
    // Swaps the names in one step. The descriptor is closed only afterwards, so the file stays
    // locked as long as it bears the sibling name.
    if (::rename(sibling.c_str(), real.c_str()) != 0)
        return abandon(errno);
    ::close(fd);
    return true;
}

} // namespace CryptoCore
