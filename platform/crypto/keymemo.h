#pragma once
// The last private key this process decoded, for this library's own files.
// A signing worker meets the same key three times (the store binds it to
// its certificate, the probe checks it, the signature uses it), and OpenSSL
// 3 sets up its whole decoder chain for every decoding, which costs more
// than the signature itself. A key is found again only by the same bytes
// read the same way with the same password, so a key file that changed is
// decoded anew.
//
// Certificates likewise: the same one is decoded for the lookup, the key
// check, the probe, the digest choice and the signature, and each decoding
// decodes its public key through that chain too. The last few are kept by
// their bytes (public, so kept as they are).

#include <QByteArray>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace Crypto::KeyMemo {

// How the bytes were decoded: PEM, DER or a PKCS#12 file.
enum class Form : char { Pem = 'P', Der = 'D', Pkcs12 = 'X' };

// Names a decoding without keeping the bytes or the password.
QByteArray fingerprint(Form form, const QByteArray &bytes, const QByteArray &secret);

// The key kept under `fingerprint` with a reference of the caller's own,
// or null.
EVP_PKEY *take(const QByteArray &fingerprint);

// Keeps `key` (takes a reference of its own) in place of the one before.
void keep(const QByteArray &fingerprint, EVP_PKEY *key);

// The certificate decoded from exactly these bytes (PEM or DER) with a
// reference of the caller's own, or null.
X509 *takeCertificate(const QByteArray &bytes);
// Keeps `certificate` (takes a reference of its own) for these bytes.
void keepCertificate(const QByteArray &bytes, X509 *certificate);

} // namespace Crypto::KeyMemo
