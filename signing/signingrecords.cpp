/*
 * Turns a SigningCertificate into a JSON object and back, one key per field. Both directions spell
 * the keys out by hand, so a field added to the struct has to be added to toJson and fromJson
 * under the same key or it is lost on the way. Dates go through a pair of text helpers that share
 * one format, and the certificate bytes travel as Base64.
 */
#include "signing/signingrecords.h"

namespace {

// Local date and time to the second; "" for an invalid one.
QString dateText(const QDateTime &time)
{
    if (!time.isValid())
        return QString();
    // Qt::ISODate drops the milliseconds and writes no offset for local time: 12:00 UTC on a
    // machine at UTC+3 becomes 15:00:00.
    return time.toLocalTime().toString(Qt::ISODate);
}

QDateTime dateFromText(const QString &text)
{
    if (text.isEmpty())
        return {};
    // Text without an offset is read as local time, which matches dateText; text that does not
    // parse gives an invalid QDateTime.
    return QDateTime::fromString(text, Qt::ISODate);
}

} // namespace

QJsonObject SigningCertificate::toJson() const
{
    QJsonObject o;
    // A JSON string holds text, not raw bytes; Base64 is plain ASCII, so Latin-1 loses nothing.
    o.insert(QStringLiteral("der"), QString::fromLatin1(der.toBase64()));
    o.insert(QStringLiteral("id"), id);
    o.insert(QStringLiteral("subject"), subject);
    o.insert(QStringLiteral("issuer"), issuer);
    o.insert(QStringLiteral("serial"), serial);
    o.insert(QStringLiteral("thumbprint"), thumbprint);
    o.insert(QStringLiteral("providerName"), providerName);
    o.insert(QStringLiteral("containerName"), containerName);
    o.insert(QStringLiteral("storeName"), storeName);
    o.insert(QStringLiteral("publicKeyAlgorithm"), publicKeyAlgorithm);
    o.insert(QStringLiteral("validFrom"), dateText(validFrom));
    o.insert(QStringLiteral("validTo"), dateText(validTo));
    o.insert(QStringLiteral("hasPrivateKey"), hasPrivateKey);
    o.insert(QStringLiteral("privateKeyUsable"), privateKeyUsable);
    o.insert(QStringLiteral("validNow"), validNow);
    o.insert(QStringLiteral("digitalSignatureAllowed"), digitalSignatureAllowed);
    o.insert(QStringLiteral("revocationChecked"), revocationChecked);
    o.insert(QStringLiteral("revoked"), revoked);
    o.insert(QStringLiteral("available"), available);
    o.insert(QStringLiteral("unavailableReason"), unavailableReason);
    o.insert(QStringLiteral("validationStatus"), validationStatus);
    return o;
}

SigningCertificate SigningCertificate::fromJson(const QJsonObject &o)
{
    // A missing key or a value of another type reads as an empty string or false, so an incomplete
    // object still gives a certificate, one with `available` false unless stated.
    SigningCertificate c;
    c.der = QByteArray::fromBase64(o.value(QStringLiteral("der")).toString().toLatin1());
    c.id = o.value(QStringLiteral("id")).toString();
    c.subject = o.value(QStringLiteral("subject")).toString();
    c.issuer = o.value(QStringLiteral("issuer")).toString();
    c.serial = o.value(QStringLiteral("serial")).toString();
    c.thumbprint = o.value(QStringLiteral("thumbprint")).toString();
    c.providerName = o.value(QStringLiteral("providerName")).toString();
    c.containerName = o.value(QStringLiteral("containerName")).toString();
    c.storeName = o.value(QStringLiteral("storeName")).toString();
    c.publicKeyAlgorithm = o.value(QStringLiteral("publicKeyAlgorithm")).toString();
    c.validFrom = dateFromText(o.value(QStringLiteral("validFrom")).toString());
    c.validTo = dateFromText(o.value(QStringLiteral("validTo")).toString());
    c.hasPrivateKey = o.value(QStringLiteral("hasPrivateKey")).toBool();
    c.privateKeyUsable = o.value(QStringLiteral("privateKeyUsable")).toBool();
    c.validNow = o.value(QStringLiteral("validNow")).toBool();
    c.digitalSignatureAllowed = o.value(QStringLiteral("digitalSignatureAllowed")).toBool();
    c.revocationChecked = o.value(QStringLiteral("revocationChecked")).toBool();
    c.revoked = o.value(QStringLiteral("revoked")).toBool();
    c.available = o.value(QStringLiteral("available")).toBool();
    c.unavailableReason = o.value(QStringLiteral("unavailableReason")).toString();
    c.validationStatus = o.value(QStringLiteral("validationStatus")).toString();
    return c;
}
