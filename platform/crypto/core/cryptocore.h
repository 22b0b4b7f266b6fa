#pragma once
// The OpenSSL work of signing a file, without the toolkit: the store files
// (certificate, key and PKCS#12 files), the private key and its check, the
// CMS/CAdES-BES signature, SHA-256 and the output's atomic write. The
// certificate library (platform/crypto) wraps it in the toolkit's types, and
// the lean signing worker calls it as it is, so a detached signature needs
// nothing but the C++ library and libcrypto loaded. Texts are UTF-8.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace CryptoCore {

// The whole of a file; false with *error (an errno value) when it cannot be read.
bool readWholeFile(const std::string &path, std::string *bytes, int *error = nullptr);
// The code point of the UTF-8 sequence at `at` and, in *length, its bytes; a
// malformed sequence gives U+FFFD and a length of 1.
uint32_t utf8CodePointAt(const std::string &text, size_t at, size_t *length = nullptr);

struct Certificate {
    std::string der;
    std::string subject; // most specific first: "CN=…, O=…, C=RU"
    std::string issuer;
    std::string serial; // "0A:1B:…"
    std::string thumbprint; // SHA-1 of the DER, "AB:CD:…"
    std::string publicKeyAlgorithmOid;
    bool notBeforeValid = false; // false: unreadable
    int64_t notBefore = 0; // seconds since the epoch, UTC
    bool notAfterValid = false;
    int64_t notAfter = 0;
    bool hasKeyUsage = false;
    bool signingKeyUsage = false;
    std::string providerName; // "OpenSSL" with a usable key binding
    std::string containerName;
    std::string sourcePath;
    std::string keyPath;
    bool keyNeedsPassword = false;
};

struct UnlistedFile {
    std::string storeName;
    std::string path;
    std::string reason;
};

struct StoreContents {
    std::vector<Certificate> certificates;
    std::vector<UnlistedFile> unlisted;
    std::string error;
};

// What a reading needs: a listing binds keys and reports every file; a
// lookup wants one certificate, a chain only the certificates.
struct ReadOptions {
    bool bindKeys = true;
    std::string onlyThumbprint; // upper-case; empty: every certificate
    bool skipPkcs12 = false; // leave out the groups a PKCS#12 file holds
    // Skip a certificate file whose bytes plainly hold another certificate,
    // before OpenSSL decodes it (a lookup's quick first pass).
    bool quickSkip = false;
};

// The store's folders read in order; `extras` gains the further
// certificates of PKCS#12 files (intermediates for a chain).
StoreContents readStoreFolders(const std::vector<std::string> &folders, const std::string &store,
    std::vector<std::string> *extras, const ReadOptions &options);

// The certificate of the folders whose thumbprint is `thumbprint`
// (compared upper-cased); false when none.
bool findInFolders(const std::vector<std::string> &folders, const std::string &store,
    const std::string &thumbprint, Certificate *certificate);

// One certificate from PEM or DER bytes; false with lastError() set.
bool parseCertificate(const std::string &bytes, Certificate *certificate);

// The text of the calling thread's last failure here.
const std::string &lastError();
void setLastError(const std::string &text);
// OpenSSL's queue of failures as one text, emptied.
std::string takeOpensslError();

// Loads the key of the certificate's binding and checks it belongs to the
// certificate. False with lastError() set.
bool probePrivateKey(const Certificate &certificate, const std::string &password);

// The dotted digest a certificate signs with (GOST for GOST keys, else SHA-256).
std::string digestOidFor(const Certificate &certificate);

// One stretch of bytes in memory.
struct Span {
    const char *data = nullptr;
    int64_t size = 0;
};

class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const char *data, int64_t size);
    std::string result(); // 32 bytes, once

private:
    void *m_context;
};
std::string sha256(const std::vector<Span> &spans);

using ContentWriter = std::function<bool(const char *data, int64_t size)>;
using ContentFeed = std::function<bool(const ContentWriter &write, std::string *error)>;
using TimeStamper = std::function<bool(
    const std::string &signatureValue, std::string *token, std::string *error)>;

struct CmsOptions {
    bool detached = true;
    std::string password;
    TimeStamper timeStamp; // set: the token becomes the signature time stamp
};

// One signer, its certificate only; content type, message digest, signing
// time and signing-certificate-v2 signed; DER. `contentSha256` (may be
// null) receives the content's SHA-256. False with `error` set.
bool signCms(const Certificate &certificate, const ContentFeed &content, const CmsOptions &options,
    std::string *der, std::string *contentSha256, std::string *error);

// The content of the file at `path` in pieces of 1 MiB; a file over
// `limit` bytes fails with `tooLarge`, a read failure with `readFailed`
// followed by the system's reason.
ContentFeed fileFeed(
    int fd, int64_t limit, const std::string &tooLarge, const std::string &readFailed);

// Writes the spans into a new file beside `path` (the file a link there
// leads to), syncs its data once and renames it over the target. The
// folder is not synced: a signature is made again in a moment. False with
// the system's reason in `error`; the target is then as it was.
bool writeAtomically(const std::string &path, const std::vector<Span> &spans, std::string *error);

// The reason for a failed file operation (an errno value), in Russian for
// the reasons a write meets and the system's words for the rest.
std::string systemErrorText(int error);

} // namespace CryptoCore
