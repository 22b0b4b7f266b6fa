#pragma once
// Checking CMS signatures for integrity and reading the public facts of a
// certificate. Integrity only: the signer certificate is taken from the
// message itself, and neither its chain, its trust, its revocation nor any
// time stamp is looked at.
//
// Failures carry the codes of the system's message API, so callers judge
// them the same way whichever library did the work.

#include "platform/crypto/cmssigning.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

namespace Crypto {

// Codes a signer check can end with.
enum CmsCode : quint32 {
    CmsOk = 0,
    CmsBadSignature = 0x80090006, // the signature value does not verify
    CmsBadAlgorithm = 0x80090008, // a digest or key algorithm this build lacks
    CmsHashMismatch = 0x80091007, // the content's digest differs from the signed one
    CmsSignerNotFound = 0x8009100E, // the message carries no certificate of the signer
    CmsUnreadable = 0x80091004, // the signer record cannot be read
};

struct CmsSigners {
    int count = -1; // signers of the message; -1 when it is no signed-data message
    // The DER certificate of each signer that verified, in signer order,
    // up to the first that did not.
    QList<QByteArray> certificates;
    quint32 code = CmsOk; // of the first signer that did not verify
};

// Signers of a DER signed-data message, counted only (`count`).
CmsSigners countCmsSigners(const QByteArray &der);

// Verifies every signer of the DER message over the content, taken as the
// stretches in order (nothing is copied), stopping at the first failure.
// More than `maxSigners` signers verifies none (count is set).
CmsSigners verifyDetachedCms(const QByteArray &der, const QList<Span> &content, int maxSigners);

struct CertificateExtension {
    QString oid; // dotted
    bool critical = false;
    QString text; // readable form; empty when OpenSSL cannot print it
    QByteArray value; // the encoded extension value
};

// The public facts of a DER certificate beyond those of Certificate.
struct CertificateFacts {
    Certificate certificate; // subject, issuer, serial, validity
    int version = 0; // the field as encoded: 2 for an X.509 v3 certificate
    QString signatureAlgorithmOid;
    int keyBits = 0;
    QList<CertificateExtension> extensions; // in certificate order
    QByteArray sha1;
    QByteArray sha256;
};

// False when the bytes are empty or hold no DER certificate.
bool certificateFacts(const QByteArray &der, CertificateFacts *facts);

} // namespace Crypto
