#pragma once
// OpenSSL handles shared by the core and the certificate library over it
// (chains and revocation): certificates and keys decoded once per process.

#include <memory>
#include <string>

#include <openssl/bio.h>
#include <openssl/cms.h>
#include <openssl/evp.h>
#include <openssl/x509.h>

namespace CryptoCore {

template <typename T, void (*F)(T *)> struct Deleter {
    void operator()(T *p) const { F(p); }
};
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
struct BioFree {
    void operator()(BIO *p) const { BIO_free(p); }
};
using BioPtr = std::unique_ptr<BIO, BioFree>;

BioPtr memoryBio(const std::string &bytes);
bool looksLikePem(const std::string &bytes);
// A certificate from PEM or DER bytes, kept decoded for the next caller.
X509Ptr readX509(const std::string &bytes);
std::string derOf(X509 *cert);
// "AB:CD:…" of the bytes.
std::string hexPairs(const std::string &bytes);
std::string sha1(const std::string &bytes);

// The last private key this process decoded. A signing worker meets the
// same key three times (the store binds it to its certificate, the probe
// checks it, the signature uses it), and OpenSSL 3 sets up its whole
// decoder chain for every decoding, which costs more than the signature
// itself. A key is found again only by the same bytes read the same way
// with the same password, so a key file that changed is decoded anew.
// Certificates likewise, the last few kept by their bytes.
namespace KeyMemo {
enum class Form : char { Pem = 'P', Der = 'D', Pkcs12 = 'X' };
std::string fingerprint(Form form, const std::string &bytes, const std::string &secret);
EVP_PKEY *take(const std::string &fingerprint); // a reference of the caller's own, or null
void keep(const std::string &fingerprint, EVP_PKEY *key);
X509 *takeCertificate(const std::string &bytes);
void keepCertificate(const std::string &bytes, X509 *certificate);
} // namespace KeyMemo

} // namespace CryptoCore
