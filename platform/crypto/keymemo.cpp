/*
 * Keeps one private key under a digest and up to four certificates under their own bytes, so a
 * repeated decoding can be skipped. Callers ask with a take function first and hand over what they
 * decoded with the matching keep function. One mutex guards both stores, and each holds its own
 * OpenSSL reference, so an object handed out outlives its replacement here.
 */
#include "platform/crypto/keymemo.h"

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <array>
#include <mutex>

namespace Crypto::KeyMemo {

namespace {

std::mutex g_mutex;
QByteArray g_fingerprint;
EVP_PKEY *g_key = nullptr;

struct KeptCertificate {
    QByteArray bytes;
    X509 *certificate = nullptr;
};
std::array<KeptCertificate, 4> g_certificates;
size_t g_nextCertificate = 0;

} // namespace

QByteArray fingerprint(Form form, const QByteArray &bytes, const QByteArray &secret)
{
    // The buffer has room for the largest digest and is cut to the 32 bytes SHA-256 writes. Bytes
    // "ab" with secret "c" and bytes "a" with secret "bc" differ through the hashed sizes 2 and 1.
    QByteArray digest(EVP_MAX_MD_SIZE, '\0');
    unsigned int length = 0;
    EVP_MD_CTX *context = EVP_MD_CTX_new();
    const char kind = char(form);
    const quint64 size = quint64(bytes.size());
    EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
    EVP_DigestUpdate(context, &kind, 1);
    // The length keeps the bytes and the password apart.
    EVP_DigestUpdate(context, &size, sizeof size);
    EVP_DigestUpdate(context, bytes.constData(), size_t(bytes.size()));
    EVP_DigestUpdate(context, secret.constData(), size_t(secret.size()));
    EVP_DigestFinal_ex(context, reinterpret_cast<unsigned char *>(digest.data()), &length);
    EVP_MD_CTX_free(context);
    digest.resize(int(length));
    return digest;
}

EVP_PKEY *take(const QByteArray &fingerprint)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_key || fingerprint.isEmpty() || fingerprint != g_fingerprint)
        return nullptr;
    EVP_PKEY_up_ref(g_key);
    return g_key;
}

void keep(const QByteArray &fingerprint, EVP_PKEY *key)
{
    if (!key)
        return;
    // The new reference is taken before the old one is dropped, so keeping the same key again
    // cannot free it in between.
    EVP_PKEY_up_ref(key);
    std::lock_guard<std::mutex> lock(g_mutex);
    EVP_PKEY_free(g_key);
    g_key = key;
    g_fingerprint = fingerprint;
}

X509 *takeCertificate(const QByteArray &bytes)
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

void keepCertificate(const QByteArray &bytes, X509 *certificate)
{
    if (!certificate || bytes.isEmpty())
        return;
    X509_up_ref(certificate);
    std::lock_guard<std::mutex> lock(g_mutex);
    KeptCertificate &slot = g_certificates[g_nextCertificate];
    // Slots are filled in turn, 0 to 3 and then 0 again, so a fifth certificate replaces the first
    // however often that one was found.
    g_nextCertificate = (g_nextCertificate + 1) % g_certificates.size();
    X509_free(slot.certificate);
    slot.bytes = bytes;
    slot.certificate = certificate;
}

} // namespace Crypto::KeyMemo
