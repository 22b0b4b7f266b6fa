#pragma once
// CMS signatures (CAdES-BES, optionally with a signature time stamp) made
// with the key of a certificate's binding, and the RFC 3161 time-stamp
// client that fetches such a stamp. Keys and passwords stay in this
// library's memory: nothing here logs them or writes them anywhere.

#include "platform/crypto/core/cryptocore.h"
#include "platform/crypto/crypto.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <functional>

namespace Crypto {

// Loads the private key of the certificate's binding (key file or PKCS#12
// file; `password` for one written with a password, empty otherwise) and
// checks that it belongs to the certificate. False with lastError() set.
bool probePrivateKey(const Certificate &certificate, const QString &password);

// The dotted digest identifier a certificate signs with: the GOST digest of
// a GOST key or a GOST-signed certificate, SHA-256 for everything else.
QString digestOidFor(const Certificate &certificate);

// Gives the DER of a time-stamp token for a signature value, or false with
// a text for the user.
using TimeStamper
    = std::function<bool(const QByteArray &signatureValue, QByteArray *token, QString *error)>;

struct CmsOptions {
    bool detached = true;
    QString password; // of the key, when it has one
    TimeStamper timeStamp; // set: the token becomes the signer's signature time stamp
};

// One stretch of bytes in memory.
struct Span {
    const char *data = nullptr;
    qint64 size = 0;
};

// SHA-256 of stretches taken in order (OpenSSL's, which uses the
// processor's instructions for it).
QByteArray sha256(const QList<Span> &spans);

// SHA-256 over bytes given piece by piece.
class Sha256
{
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256 &) = delete;
    Sha256 &operator=(const Sha256 &) = delete;
    void add(const char *data, qint64 size);
    QByteArray result(); // once

private:
    void *m_context;
};

// Hands the content to `write` stretch by stretch, in order; false (with
// its text in `error`) when the content could not be read.
using ContentWriter = std::function<bool(const char *data, qint64 size)>;
using ContentFeed = std::function<bool(const ContentWriter &write, QString *error)>;
ContentFeed spansFeed(const QList<Span> &spans);
// The same feed for the toolkit-free core; the copy of `feed` lives in it.
CryptoCore::ContentFeed toCoreFeed(ContentFeed feed);

// One signer, its certificate only, content type, message digest, signing
// time and signing-certificate-v2 signed; DER. The content streams through
// the digest (into the message too when attached) as the feed gives it.
// `contentSha256` (may be null) receives the content's SHA-256 when that is
// the digest signed, else it is computed beside. False with `error` set
// (the time stamper's own text when that failed, else OpenSSL's words).
bool signCms(const Certificate &certificate, const ContentFeed &content, const CmsOptions &options,
    QByteArray *der, QByteArray *contentSha256, QString *error);

// ---- RFC 3161 -------------------------------------------------------------

enum class TimeStampFailure {
    None,
    BadAddress, // not an http or https address
    Unreachable, // no connection, or an HTTP failure
    TimedOut, // no answer before the deadline
    Refused, // the TSA answered with a status other than granted
    Garbage, // the answer is no time-stamp response
    Mismatch, // the token stamps another imprint or carries another nonce
    BadToken, // its signature does not verify, or its signer is no TSA
};

struct TimeStampResult {
    TimeStampFailure failure = TimeStampFailure::None;
    QString detail; // the TSA's status text, or what was wrong, for the user
    QByteArray token; // DER ContentInfo of the token when granted and checked
};

// Posts a request over SHA-256 of `data` (with a 64-bit nonce, asking for
// the TSA's certificate) to `address` and checks the answer: granted, the
// same imprint and nonce, and a token whose signature verifies against the
// certificate it carries, which must have the critical timeStamping
// extended key usage. No trust in the TSA is asked. Waits until
// `deadlineEpochMs` at most.
TimeStampResult requestTimeStamp(
    const QString &address, const QByteArray &data, qint64 deadlineEpochMs);

} // namespace Crypto
