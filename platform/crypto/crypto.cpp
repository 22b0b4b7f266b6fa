#include "platform/crypto/crypto.h"

#include "platform/crypto/httpexchange.h"
#include "platform/crypto/keymemo.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QSaveFile>
#include <QStandardPaths>
#include <QUrl>

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ocsp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>
#include <sys/stat.h>

namespace Crypto {

namespace {

thread_local QString t_lastError;

void setError(const QString &text)
{
    t_lastError = text;
}

// OpenSSL's own words for what failed last, emptied from its queue.
QString opensslError()
{
    QString text;
    while (const unsigned long code = ERR_get_error()) {
        char buffer[256];
        ERR_error_string_n(code, buffer, sizeof buffer);
        if (!text.isEmpty())
            text += QStringLiteral("; ");
        text += QString::fromLatin1(buffer);
    }
    return text;
}

struct X509Free {
    void operator()(X509 *p) const { X509_free(p); }
};
struct KeyFree {
    void operator()(EVP_PKEY *p) const { EVP_PKEY_free(p); }
};
struct BioFree {
    void operator()(BIO *p) const { BIO_free(p); }
};
struct StoreFree {
    void operator()(X509_STORE *p) const { X509_STORE_free(p); }
};
struct CtxFree {
    void operator()(X509_STORE_CTX *p) const { X509_STORE_CTX_free(p); }
};
struct StackFree {
    void operator()(STACK_OF(X509) * p) const { sk_X509_pop_free(p, X509_free); }
};
struct P12Free {
    void operator()(PKCS12 *p) const { PKCS12_free(p); }
};
struct CrlFree {
    void operator()(X509_CRL *p) const { X509_CRL_free(p); }
};
using X509Ptr = std::unique_ptr<X509, X509Free>;
using KeyPtr = std::unique_ptr<EVP_PKEY, KeyFree>;
using BioPtr = std::unique_ptr<BIO, BioFree>;
using StackPtr = std::unique_ptr<STACK_OF(X509), StackFree>;
using CrlPtr = std::unique_ptr<X509_CRL, CrlFree>;

BioPtr memoryBio(const QByteArray &bytes)
{
    return BioPtr(BIO_new_mem_buf(bytes.constData(), int(bytes.size())));
}

bool looksLikePem(const QByteArray &bytes)
{
    return bytes.contains("-----BEGIN ");
}

X509Ptr readX509(const QByteArray &bytes)
{
    ERR_clear_error();
    if (X509 *known = KeyMemo::takeCertificate(bytes))
        return X509Ptr(known);
    BioPtr bio = memoryBio(bytes);
    X509 *cert = looksLikePem(bytes) ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)
                                     : d2i_X509_bio(bio.get(), nullptr);
    KeyMemo::keepCertificate(bytes, cert);
    return X509Ptr(cert);
}

// Every certificate of a PEM bundle or one DER certificate.
QList<QByteArray> certificatesOfFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    const QByteArray bytes = file.readAll();
    QList<QByteArray> ders;
    BioPtr bio = memoryBio(bytes);
    if (looksLikePem(bytes)) {
        while (X509 *cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr)) {
            X509Ptr owned(cert);
            unsigned char *out = nullptr;
            const int length = i2d_X509(cert, &out);
            if (length > 0)
                ders.append(QByteArray(reinterpret_cast<char *>(out), length));
            OPENSSL_free(out);
        }
    } else if (X509 *cert = d2i_X509_bio(bio.get(), nullptr)) {
        X509Ptr owned(cert);
        unsigned char *out = nullptr;
        const int length = i2d_X509(cert, &out);
        if (length > 0)
            ders.append(QByteArray(reinterpret_cast<char *>(out), length));
        OPENSSL_free(out);
    }
    ERR_clear_error();
    return ders;
}

QByteArray derOf(X509 *cert)
{
    unsigned char *out = nullptr;
    const int length = i2d_X509(cert, &out);
    QByteArray der;
    if (length > 0)
        der = QByteArray(reinterpret_cast<char *>(out), length);
    OPENSSL_free(out);
    return der;
}

QString hexPairs(const QByteArray &bytes)
{
    return QString::fromLatin1(bytes.toHex(':').toUpper());
}

// The short attribute names of the system's distinguished names.
QString attributeKey(const ASN1_OBJECT *object)
{
    switch (OBJ_obj2nid(object)) {
    case NID_commonName:
        return QStringLiteral("CN");
    case NID_surname:
        return QStringLiteral("SN");
    case NID_givenName:
        return QStringLiteral("G");
    case NID_organizationName:
        return QStringLiteral("O");
    case NID_organizationalUnitName:
        return QStringLiteral("OU");
    case NID_localityName:
        return QStringLiteral("L");
    case NID_stateOrProvinceName:
        return QStringLiteral("S");
    case NID_countryName:
        return QStringLiteral("C");
    case NID_pkcs9_emailAddress:
        return QStringLiteral("E");
    case NID_title:
        return QStringLiteral("T");
    case NID_streetAddress:
        return QStringLiteral("STREET");
    case NID_serialNumber:
        return QStringLiteral("SERIALNUMBER");
    default:
        break;
    }
    char buffer[128];
    OBJ_obj2txt(buffer, sizeof buffer, object, 1);
    return QStringLiteral("OID.") + QString::fromLatin1(buffer);
}

// A value is quoted when it holds a character that separates names or
// has space at either end; quotes inside are doubled.
QString quotedValue(const QString &value)
{
    static const QString special = QStringLiteral(",+=\"<>#;\n\r");
    bool quote = value.isEmpty() ? false : (value.front().isSpace() || value.back().isSpace());
    for (const QChar c : value) {
        if (special.contains(c)) {
            quote = true;
            break;
        }
    }
    if (!quote)
        return value;
    QString escaped = value;
    escaped.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Most specific first (the encoding's last relative name first), relative
// names of several values joined by " + ".
QString nameText(const X509_NAME *name)
{
    if (!name)
        return {};
    const int count = X509_NAME_entry_count(name);
    QList<QStringList> sets;
    int lastSet = -1;
    for (int i = 0; i < count; ++i) {
        const X509_NAME_ENTRY *entry = X509_NAME_get_entry(name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        unsigned char *utf8 = nullptr;
        const int length = ASN1_STRING_to_UTF8(&utf8, X509_NAME_ENTRY_get_data(entry));
        const QString value
            = length >= 0 ? QString::fromUtf8(reinterpret_cast<char *>(utf8), length) : QString();
        OPENSSL_free(utf8);
        const QString part = attributeKey(X509_NAME_ENTRY_get_object(entry)) + QLatin1Char('=')
            + quotedValue(value);
        if (set != lastSet || sets.isEmpty())
            sets.append(QStringList());
        sets.last().append(part);
        lastSet = set;
    }
    QStringList parts;
    for (auto it = sets.crbegin(); it != sets.crend(); ++it)
        parts.append(it->join(QStringLiteral(" + ")));
    ERR_clear_error();
    return parts.join(QStringLiteral(", "));
}

// The serial's content octets as encoded (a leading zero octet kept).
QString serialText(const ASN1_INTEGER *serial)
{
    if (!serial)
        return {};
    unsigned char *out = nullptr;
    const int length = i2d_ASN1_INTEGER(serial, &out);
    QByteArray encoded;
    if (length > 0)
        encoded = QByteArray(reinterpret_cast<char *>(out), length);
    OPENSSL_free(out);
    if (encoded.size() < 2)
        return {};
    // Skip the tag and the length octets.
    int offset = 2;
    const unsigned char first = static_cast<unsigned char>(encoded.at(1));
    if (first & 0x80)
        offset += first & 0x7f;
    return hexPairs(encoded.mid(offset));
}

QDateTime timeOf(const ASN1_TIME *time)
{
    struct tm parts = {};
    if (!time || ASN1_TIME_to_tm(time, &parts) != 1)
        return {};
    const QDate date(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
    const QTime clock(parts.tm_hour, parts.tm_min, parts.tm_sec);
    if (!date.isValid() || !clock.isValid())
        return {};
    return QDateTime(date, clock, Qt::UTC);
}

void describe(X509 *cert, Certificate *out)
{
    out->der = derOf(cert);
    out->subject = nameText(X509_get_subject_name(cert));
    out->issuer = nameText(X509_get_issuer_name(cert));
    out->serial = serialText(X509_get0_serialNumber(cert));
    out->thumbprint = hexPairs(QCryptographicHash::hash(out->der, QCryptographicHash::Sha1));
    ASN1_OBJECT *algorithm = nullptr;
    if (X509_PUBKEY_get0_param(&algorithm, nullptr, nullptr, nullptr, X509_get_X509_PUBKEY(cert))
            == 1
        && algorithm) {
        char buffer[128];
        if (OBJ_obj2txt(buffer, sizeof buffer, algorithm, 1) > 0)
            out->publicKeyAlgorithmOid = QString::fromLatin1(buffer);
    }
    out->notBefore = timeOf(X509_get0_notBefore(cert));
    out->notAfter = timeOf(X509_get0_notAfter(cert));
    const uint32_t flags = X509_get_extension_flags(cert);
    out->hasKeyUsage = (flags & EXFLAG_KUSAGE) != 0;
    const uint32_t usage = X509_get_key_usage(cert);
    out->signingKeyUsage
        = out->hasKeyUsage && (usage & (KU_DIGITAL_SIGNATURE | KU_NON_REPUDIATION));
    ERR_clear_error();
}

QString appDataFolder()
{
    QString location = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation).trimmed();
    if (location.isEmpty())
        location = QDir::homePath() + QStringLiteral("/.qorl-pdf-reader");
    return location;
}

// ---- store files ----------------------------------------------------------

const QStringList kCertificateSuffixes = { QStringLiteral("pem"), QStringLiteral("crt"),
    QStringLiteral("cer"), QStringLiteral("der") };
const QStringList kPkcs12Suffixes = { QStringLiteral("p12"), QStringLiteral("pfx") };

int noPassword(char *, int, int, void *)
{
    return 0;
}

enum class KeyState { Missing, Usable, Encrypted, Unreadable, Mismatch };

KeyState checkKeyFile(const QString &path, X509 *cert)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return KeyState::Unreadable;
    const QByteArray bytes = file.readAll();
    if (bytes.contains("ENCRYPTED"))
        return KeyState::Encrypted;
    ERR_clear_error();
    const bool pem = looksLikePem(bytes);
    const QByteArray fingerprint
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
    const bool fits = X509_check_private_key(cert, key.get()) == 1;
    ERR_clear_error();
    return fits ? KeyState::Usable : KeyState::Mismatch;
}

struct Pkcs12Read {
    bool readable = false; // the file is a PKCS#12 structure
    bool opened = false; // it opened with an empty password
    QList<QByteArray> certificates; // the leaf first, when known
    QList<QByteArray> extras;
    QString reason;
};

// Certificates of the bags that are not encrypted, without any password.
QList<QByteArray> plainCertificateBags(PKCS12 *p12)
{
    QList<QByteArray> ders;
    STACK_OF(PKCS7) *safes = PKCS12_unpack_authsafes(p12);
    if (!safes)
        return ders;
    for (int i = 0; i < sk_PKCS7_num(safes); ++i) {
        PKCS7 *safe = sk_PKCS7_value(safes, i);
        if (OBJ_obj2nid(safe->type) != NID_pkcs7_data)
            continue;
        STACK_OF(PKCS12_SAFEBAG) *bags = PKCS12_unpack_p7data(safe);
        if (!bags)
            continue;
        for (int j = 0; j < sk_PKCS12_SAFEBAG_num(bags); ++j) {
            const PKCS12_SAFEBAG *bag = sk_PKCS12_SAFEBAG_value(bags, j);
            if (PKCS12_SAFEBAG_get_nid(bag) != NID_certBag
                || PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate)
                continue;
            if (X509 *cert = PKCS12_SAFEBAG_get1_cert(bag)) {
                ders.append(derOf(cert));
                X509_free(cert);
            }
        }
        sk_PKCS12_SAFEBAG_pop_free(bags, PKCS12_SAFEBAG_free);
    }
    sk_PKCS7_pop_free(safes, PKCS7_free);
    ERR_clear_error();
    return ders;
}

Pkcs12Read readPkcs12(const QString &path)
{
    Pkcs12Read result;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        result.reason = QStringLiteral("файл не читается");
        return result;
    }
    const QByteArray bytes = file.readAll();
    ERR_clear_error();
    BioPtr bio = memoryBio(bytes);
    std::unique_ptr<PKCS12, P12Free> p12(d2i_PKCS12_bio(bio.get(), nullptr));
    if (!p12) {
        ERR_clear_error();
        result.reason = QStringLiteral("файл PKCS#12 повреждён");
        return result;
    }
    result.readable = true;
    // An empty password: PKCS#12 tells the empty string from no password.
    for (const char *password : { "", static_cast<const char *>(nullptr) }) {
        if (PKCS12_verify_mac(p12.get(), password, password ? 0 : -1) != 1)
            continue;
        EVP_PKEY *key = nullptr;
        X509 *cert = nullptr;
        STACK_OF(X509) *ca = nullptr;
        if (PKCS12_parse(p12.get(), password, &key, &cert, &ca) == 1) {
            KeyPtr keyOwned(key);
            X509Ptr certOwned(cert);
            StackPtr caOwned(ca);
            result.opened = key != nullptr;
            if (cert)
                result.certificates.append(derOf(cert));
            for (int i = 0; ca && i < sk_X509_num(ca); ++i)
                result.extras.append(derOf(sk_X509_value(ca, i)));
            ERR_clear_error();
            if (cert)
                return result;
        }
        ERR_clear_error();
    }
    // Written with a password: only bags stored in the clear can be read.
    const QList<QByteArray> plain = plainCertificateBags(p12.get());
    if (!plain.isEmpty()) {
        result.certificates = plain;
        return result;
    }
    result.reason = QStringLiteral("файл PKCS#12 защищён паролем; положите рядом сертификат с тем "
                                   "же именем (.pem, .crt, .cer)");
    return result;
}

// The leaf among a PKCS#12 file's readable certificates: one that issued no
// other of them (the first when all did).
int leafIndex(const QList<QByteArray> &ders)
{
    std::vector<X509Ptr> certs;
    for (const QByteArray &der : ders)
        certs.push_back(readX509(der));
    for (int i = 0; i < int(certs.size()); ++i) {
        if (!certs[size_t(i)])
            continue;
        bool issuedAnother = false;
        for (int j = 0; j < int(certs.size()); ++j) {
            if (i != j && certs[size_t(j)]
                && X509_check_issued(certs[size_t(i)].get(), certs[size_t(j)].get()) == X509_V_OK)
                issuedAnother = true;
        }
        if (!issuedAnother)
            return i;
    }
    return 0;
}

// What a reading needs: a listing binds keys and reports every file; a
// lookup wants one certificate, a chain only the certificates.
struct ReadOptions {
    bool bindKeys = true;
    QString onlyThumbprint; // upper-case; empty: every certificate
    bool skipPkcs12 = false; // leave out the groups a PKCS#12 file holds
    // Skip a certificate file whose bytes plainly hold another certificate,
    // before OpenSSL decodes it (a lookup's quick first pass).
    bool quickSkip = false;
};

// True once `contents` holds the one certificate a lookup asks for: the
// reading stops there, as the files after it could only be found later.
bool holdsWanted(const StoreContents &contents, const ReadOptions &options)
{
    if (options.onlyThumbprint.isEmpty())
        return false;
    for (const Certificate &cert : contents.certificates) {
        if (cert.thumbprint.toUpper() == options.onlyThumbprint)
            return true;
    }
    return false;
}

// The thumbprint of a file holding one certificate, from its bytes alone
// (DER, or one PEM block); empty when that cannot be told so simply.
QString quickThumbprint(const QByteArray &bytes)
{
    QByteArray der = bytes;
    if (looksLikePem(bytes)) {
        static const QByteArray begin = "-----BEGIN CERTIFICATE-----";
        static const QByteArray end = "-----END CERTIFICATE-----";
        const qsizetype from = bytes.indexOf(begin);
        const qsizetype to = bytes.indexOf(end);
        if (from < 0 || to < from || bytes.indexOf(begin, from + 1) >= 0
            || bytes.indexOf("-----BEGIN ", to) >= 0)
            return {};
        const QByteArray body = bytes.mid(from + begin.size(), to - from - begin.size());
        const auto decoded = QByteArray::fromBase64Encoding(
            QByteArray(body).replace('\r', "").replace('\n', ""),
            QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded)
            return {};
        der = decoded.decoded;
    }
    if (der.isEmpty())
        return {};
    return hexPairs(QCryptographicHash::hash(der, QCryptographicHash::Sha1));
}

void readStoreFolder(const QString &folder, const QString &store, StoreContents *contents,
    QList<QByteArray> *extras, const ReadOptions &options)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    const QFileInfoList entries
        = dir.entryInfoList(QDir::Files | QDir::Readable | QDir::Hidden, QDir::Name);
    // A lookup's quick pass reports nothing, so it does not list the
    // folder a second time for the files it could not read.
    const QFileInfoList all = options.quickSkip
        ? entries
        : dir.entryInfoList(QDir::Files | QDir::Hidden, QDir::Name);
    if (all.isEmpty() && !QFileInfo(folder).isReadable()) {
        contents->error = QStringLiteral("папка хранилища %1 не читается").arg(folder);
        return;
    }
    for (const QFileInfo &info : all) {
        if (!info.isReadable())
            contents->unlisted.append(
                { store, info.filePath(), QStringLiteral("файл не читается") });
    }
    // Files grouped by base name, the groups in sorted name order.
    QMap<QString, QMap<QString, QString>> groups;
    QStringList order;
    for (const QFileInfo &info : entries) {
        const QString base = info.completeBaseName();
        if (!groups.contains(base))
            order.append(base);
        groups[base].insert(info.suffix().toLower(), info.filePath());
    }
    for (const QString &base : order) {
        if (holdsWanted(*contents, options))
            return;
        const QMap<QString, QString> &files = groups.value(base);
        QString certPath;
        QString keyPath;
        QString p12Path;
        QStringList others;
        for (auto it = files.cbegin(); it != files.cend(); ++it) {
            if (kCertificateSuffixes.contains(it.key()) && certPath.isEmpty())
                certPath = it.value();
            else if (it.key() == QLatin1String("key") && keyPath.isEmpty())
                keyPath = it.value();
            else if (kPkcs12Suffixes.contains(it.key()) && p12Path.isEmpty())
                p12Path = it.value();
            else
                others.append(it.value());
        }
        for (const QString &other : others)
            contents->unlisted.append({ store, other,
                QStringLiteral("не сертификат, не ключ и не PKCS#12 (.pem, .crt, .cer, .der, .key, "
                               ".p12, .pfx)") });

        if (options.skipPkcs12 && !p12Path.isEmpty())
            continue;
        bool certCovered = false;
        if (!p12Path.isEmpty()) {
            const Pkcs12Read p12 = readPkcs12(p12Path);
            if (!p12.certificates.isEmpty()) {
                const int leaf = leafIndex(p12.certificates);
                for (int i = 0; i < p12.certificates.size(); ++i) {
                    if (i != leaf)
                        extras->append(p12.certificates.at(i));
                }
                extras->append(p12.extras);
                Certificate cert;
                if (parseCertificate(p12.certificates.at(leaf), &cert)) {
                    cert.sourcePath = p12Path;
                    cert.keyPath = p12Path;
                    cert.providerName = QStringLiteral("OpenSSL");
                    cert.containerName = QFileInfo(p12Path).fileName();
                    cert.keyNeedsPassword = !p12.opened;
                    contents->certificates.append(cert);
                    certCovered = true;
                }
            } else if (!certPath.isEmpty() && p12.readable) {
                // Its certificate lies beside it; the bag stays closed until signing.
                Certificate cert;
                QFile file(certPath);
                if (file.open(QIODevice::ReadOnly) && parseCertificate(file.readAll(), &cert)) {
                    cert.sourcePath = certPath;
                    cert.keyPath = p12Path;
                    cert.providerName = QStringLiteral("OpenSSL");
                    cert.containerName = QFileInfo(p12Path).fileName();
                    cert.keyNeedsPassword = true;
                    contents->certificates.append(cert);
                    certCovered = true;
                } else {
                    contents->unlisted.append(
                        { store, certPath, QStringLiteral("файл не содержит сертификата") });
                    contents->unlisted.append({ store, p12Path, p12.reason });
                    certCovered = true;
                }
            } else {
                contents->unlisted.append({ store, p12Path, p12.reason });
            }
        }
        if (!certCovered && !certPath.isEmpty()) {
            QFile file(certPath);
            Certificate cert;
            const QByteArray bytes = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            if (options.quickSkip && !options.onlyThumbprint.isEmpty()) {
                const QString quick = quickThumbprint(bytes);
                if (!quick.isEmpty() && quick != options.onlyThumbprint)
                    continue;
            }
            if (bytes.isEmpty() || !parseCertificate(bytes, &cert)) {
                contents->unlisted.append(
                    { store, certPath, QStringLiteral("файл не содержит сертификата") });
                if (!keyPath.isEmpty())
                    contents->unlisted.append(
                        { store, keyPath, QStringLiteral("ключ без сертификата") });
                continue;
            }
            cert.sourcePath = certPath;
            if (!options.onlyThumbprint.isEmpty() && cert.thumbprint != options.onlyThumbprint)
                continue;
            if (!keyPath.isEmpty() && options.bindKeys) {
                X509Ptr x509 = readX509(cert.der);
                const KeyState state = checkKeyFile(keyPath, x509.get());
                switch (state) {
                case KeyState::Usable:
                case KeyState::Encrypted:
                    cert.keyPath = keyPath;
                    cert.providerName = QStringLiteral("OpenSSL");
                    cert.containerName = QFileInfo(keyPath).fileName();
                    cert.keyNeedsPassword = state == KeyState::Encrypted;
                    break;
                case KeyState::Mismatch:
                    contents->unlisted.append(
                        { store, keyPath, QStringLiteral("ключ не соответствует сертификату") });
                    break;
                case KeyState::Unreadable:
                case KeyState::Missing:
                    contents->unlisted.append(
                        { store, keyPath, QStringLiteral("файл ключа не читается или повреждён") });
                    break;
                }
            }
            contents->certificates.append(cert);
        } else if (certPath.isEmpty() && p12Path.isEmpty() && !keyPath.isEmpty()) {
            contents->unlisted.append({ store, keyPath, QStringLiteral("ключ без сертификата") });
        }
    }
}

StoreContents readStoreWithExtras(
    StoreLocation location, QList<QByteArray> *extras, const ReadOptions &options = ReadOptions())
{
    StoreContents contents;
    const QString store = storeName(location);
    for (const QString &folder : storeFolders(location)) {
        StoreContents part;
        readStoreFolder(folder, store, &part, extras, options);
        contents.certificates.append(part.certificates);
        contents.unlisted.append(part.unlisted);
        if (contents.error.isEmpty())
            contents.error = part.error;
        if (holdsWanted(contents, options))
            break;
    }
    return contents;
}

} // namespace

// ---- public: stores -------------------------------------------------------

QString storeName(StoreLocation location)
{
    return location == StoreLocation::CurrentUser ? QStringLiteral("CurrentUser\\MY")
                                                  : QStringLiteral("LocalMachine\\MY");
}

bool storeFromName(const QString &name, StoreLocation *location)
{
    if (name == storeName(StoreLocation::CurrentUser)) {
        *location = StoreLocation::CurrentUser;
        return true;
    }
    if (name == storeName(StoreLocation::LocalMachine)) {
        *location = StoreLocation::LocalMachine;
        return true;
    }
    return false;
}

QString userCertificatesFolder()
{
    return appDataFolder() + QStringLiteral("/certificates");
}

QStringList machineCertificatesFolders()
{
    QStringList folders;
    const QString user = QDir::cleanPath(appDataFolder());
    for (const QString &location :
        QStandardPaths::standardLocations(QStandardPaths::AppDataLocation)) {
        if (QDir::cleanPath(location) == user)
            continue;
        folders.append(location + QStringLiteral("/certificates"));
    }
    return folders;
}

QStringList storeFolders(StoreLocation location)
{
    if (location == StoreLocation::CurrentUser) {
        const QString certificates = userCertificatesFolder();
        const QString my = certificates + QStringLiteral("/my");
        if (!QFileInfo::exists(my)) {
            // Private keys may lie here: nobody else may look in.
            QDir().mkpath(certificates);
            ::chmod(QFile::encodeName(certificates).constData(), 0700);
            QDir().mkpath(my);
            ::chmod(QFile::encodeName(my).constData(), 0700);
        }
        return { my };
    }
    QStringList folders;
    for (const QString &folder : machineCertificatesFolders())
        folders.append(folder + QStringLiteral("/my"));
    return folders;
}

StoreContents readStore(StoreLocation location)
{
    QList<QByteArray> extras;
    return readStoreWithExtras(location, &extras);
}

bool parseCertificate(const QByteArray &bytes, Certificate *certificate)
{
    X509Ptr cert = readX509(bytes);
    if (!cert) {
        setError(QStringLiteral("не удалось прочитать сертификат: %1").arg(opensslError()));
        return false;
    }
    *certificate = Certificate();
    describe(cert.get(), certificate);
    return true;
}

bool findInStore(StoreLocation location, const QString &thumbprint, Certificate *certificate)
{
    const QString wanted = thumbprint.toUpper();
    ReadOptions options;
    options.onlyThumbprint = wanted;
    // Opening a PKCS#12 file costs a key derivation or two, far more than
    // reading a certificate file: those are opened only when no plain
    // certificate file is the one asked for (a certificate kept both ways
    // is found with its plain key file). The first pass also passes over
    // files whose bytes hash to another thumbprint without decoding them;
    // the second reads everything as a listing does.
    for (const bool quick : { true, false }) {
        options.skipPkcs12 = quick;
        options.quickSkip = quick;
        QList<QByteArray> extras;
        const StoreContents contents = readStoreWithExtras(location, &extras, options);
        for (const Certificate &cert : contents.certificates) {
            if (cert.thumbprint.toUpper() == wanted) {
                *certificate = cert;
                return true;
            }
        }
    }
    return false;
}

QString lastError()
{
    return t_lastError;
}

void setLastError(const QString &text)
{
    setError(text);
}

QString takeOpensslError()
{
    return opensslError();
}

// ---- chains and revocation ------------------------------------------------

namespace {

QList<QByteArray> folderCertificates(const QString &folder)
{
    QList<QByteArray> ders;
    const QFileInfoList files
        = QDir(folder).entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
    for (const QFileInfo &info : files)
        ders.append(certificatesOfFile(info.filePath()));
    return ders;
}

QStringList allCertificatesFolders()
{
    return QStringList { userCertificatesFolder() } + machineCertificatesFolders();
}

quint32 bitOfError(int error)
{
    switch (error) {
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
        return NotTimeValid;
    case X509_V_ERR_CERT_REVOKED:
        return Revoked;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
    case X509_V_ERR_EE_KEY_TOO_SMALL:
        return NotSignatureValid;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_DIGITAL_SIGNATURE:
        return NotValidForUsage;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
        return UntrustedRoot;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
    case X509_V_ERR_CERT_CHAIN_TOO_LONG:
        return PartialChain;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
        return InvalidBasicConstraints;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
        return InvalidNameConstraints;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
        return InvalidPolicy;
    default:
        return InvalidExtension;
    }
}

struct VerifyRecord {
    quint32 errors = 0;
    QStringList details;
};

int recordIndex()
{
    static const int index = X509_STORE_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
    return index;
}

int recordingCallback(int ok, X509_STORE_CTX *ctx)
{
    if (ok)
        return 1;
    auto *record = static_cast<VerifyRecord *>(X509_STORE_CTX_get_ex_data(ctx, recordIndex()));
    const int error = X509_STORE_CTX_get_error(ctx);
    if (record) {
        record->errors |= bitOfError(error);
        record->details.append(QStringLiteral("depth %1: %2")
                                   .arg(X509_STORE_CTX_get_error_depth(ctx))
                                   .arg(QString::fromLatin1(X509_verify_cert_error_string(error))));
    }
    // Go on: every fault of the chain is wanted, not just the first.
    return 1;
}

// One deadline for a whole check; each fetch gets what is left of it.
class Deadline
{
public:
    explicit Deadline(int ms)
        : m_end(QDateTime::currentMSecsSinceEpoch() + qMax(0, ms))
    {
    }
    qint64 remainingMs() const
    {
        return qMax<qint64>(0, m_end - QDateTime::currentMSecsSinceEpoch());
    }

private:
    qint64 m_end;
};

enum class FetchResult { Ok, Offline, Refused };

// A GET (empty body) or POST over http or https, within the deadline.
FetchResult fetch(const QString &address, const QByteArray &body, const QByteArray &contentType,
    const Deadline &deadline, QByteArray *answer, QString *detail)
{
    const QUrl url(address);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        *detail = QStringLiteral("%1: only http and https addresses are fetched").arg(address);
        return FetchResult::Refused;
    }
    if (deadline.remainingMs() <= 0) {
        *detail = QStringLiteral("%1: no time left").arg(address);
        return FetchResult::Offline;
    }
    Http::Request request;
    request.address = address;
    request.body = body;
    request.contentType = contentType;
    request.deadlineEpochMs = QDateTime::currentMSecsSinceEpoch() + deadline.remainingMs();
    request.transferTimeout = true;
    const Http::Reply reply = Http::exchange(request);
    if (!reply.finished) {
        *detail = QStringLiteral("%1: no answer in time").arg(address);
        return FetchResult::Offline;
    }
    if (reply.networkError || reply.status != 200) {
        *detail
            = QStringLiteral("%1: %2 (HTTP %3)").arg(address, reply.errorString).arg(reply.status);
        return FetchResult::Offline;
    }
    *answer = reply.body;
    return FetchResult::Ok;
}

QStringList ocspAddresses(X509 *cert)
{
    QStringList addresses;
    STACK_OF(OPENSSL_STRING) *list = X509_get1_ocsp(cert);
    for (int i = 0; list && i < sk_OPENSSL_STRING_num(list); ++i)
        addresses.append(QString::fromLatin1(sk_OPENSSL_STRING_value(list, i)));
    X509_email_free(list);
    return addresses;
}

QStringList crlAddresses(X509 *cert)
{
    QStringList addresses;
    auto *points = static_cast<STACK_OF(DIST_POINT) *>(
        X509_get_ext_d2i(cert, NID_crl_distribution_points, nullptr, nullptr));
    for (int i = 0; points && i < sk_DIST_POINT_num(points); ++i) {
        DIST_POINT *point = sk_DIST_POINT_value(points, i);
        if (!point->distpoint || point->distpoint->type != 0)
            continue;
        GENERAL_NAMES *names = point->distpoint->name.fullname;
        for (int j = 0; j < sk_GENERAL_NAME_num(names); ++j) {
            GENERAL_NAME *name = sk_GENERAL_NAME_value(names, j);
            if (name->type != GEN_URI)
                continue;
            const ASN1_IA5STRING *uri = name->d.uniformResourceIdentifier;
            addresses.append(
                QString::fromLatin1(reinterpret_cast<const char *>(ASN1_STRING_get0_data(uri)),
                    ASN1_STRING_length(uri)));
        }
    }
    sk_DIST_POINT_pop_free(points, DIST_POINT_free);
    ERR_clear_error();
    return addresses;
}

enum class Revocation { Good, Revoked, Unknown, Offline };

// Where OCSP answers are kept until their next update, one file per
// certificate and issuer.
QString ocspCacheFile(X509 *cert, X509 *issuer)
{
    return userCertificatesFolder() + QStringLiteral("/ocsp-cache/")
        + QString::fromLatin1(
            QCryptographicHash::hash(derOf(issuer) + derOf(cert), QCryptographicHash::Sha1).toHex())
        + QStringLiteral(".ocsp");
}

// The verdict of a successful OCSP answer about `id`: signed by the issuer
// itself or by a responder it certified, and current. `request`, when
// given, must carry the nonce the answer echoes. `nextUpdate` tells
// whether the answer names its next update.
Revocation ocspVerdict(const QByteArray &answer, OCSP_REQUEST *request, OCSP_CERTID *id,
    X509 *issuer, const QString &address, QStringList *details, bool *nextUpdateKnown)
{
    Revocation here = Revocation::Unknown;
    const unsigned char *cursor = reinterpret_cast<const unsigned char *>(answer.constData());
    OCSP_RESPONSE *response = d2i_OCSP_RESPONSE(nullptr, &cursor, long(answer.size()));
    OCSP_BASICRESP *basic = nullptr;
    if (!response || OCSP_response_status(response) != OCSP_RESPONSE_STATUS_SUCCESSFUL
        || !(basic = OCSP_response_get1_basic(response))) {
        details->append(QStringLiteral("OCSP %1: not a successful answer").arg(address));
    } else if (request && OCSP_check_nonce(request, basic) != 1) {
        details->append(QStringLiteral("OCSP %1: the nonce does not match").arg(address));
    } else {
        std::unique_ptr<X509_STORE, StoreFree> trust(X509_STORE_new());
        X509_STORE_add_cert(trust.get(), issuer);
        X509_STORE_set_flags(trust.get(), X509_V_FLAG_PARTIAL_CHAIN);
        STACK_OF(X509) *issuers = sk_X509_new_null();
        sk_X509_push(issuers, issuer);
        const int verified = OCSP_basic_verify(basic, issuers, trust.get(), 0);
        sk_X509_free(issuers);
        int status = -1;
        int reason = 0;
        ASN1_GENERALIZEDTIME *revokedAt = nullptr;
        ASN1_GENERALIZEDTIME *thisUpdate = nullptr;
        ASN1_GENERALIZEDTIME *nextUpdate = nullptr;
        if (verified != 1) {
            details->append(QStringLiteral("OCSP %1: the answer's signature does not verify (%2)")
                                .arg(address, opensslError()));
        } else if (OCSP_resp_find_status(
                       basic, id, &status, &reason, &revokedAt, &thisUpdate, &nextUpdate)
            != 1) {
            details->append(QStringLiteral("OCSP %1: no status for the certificate").arg(address));
        } else if (OCSP_check_validity(thisUpdate, nextUpdate, 300, -1) != 1) {
            details->append(QStringLiteral("OCSP %1: the answer is not current").arg(address));
        } else if (status == V_OCSP_CERTSTATUS_GOOD) {
            here = Revocation::Good;
        } else if (status == V_OCSP_CERTSTATUS_REVOKED) {
            here = Revocation::Revoked;
            details->append(QStringLiteral("OCSP %1: revoked").arg(address));
        } else {
            details->append(QStringLiteral("OCSP %1: status unknown").arg(address));
        }
        *nextUpdateKnown = nextUpdate != nullptr;
    }
    OCSP_BASICRESP_free(basic);
    OCSP_RESPONSE_free(response);
    ERR_clear_error();
    return here;
}

Revocation byOcsp(X509 *cert, X509 *issuer, const QStringList &addresses, const Deadline &deadline,
    QStringList *details)
{
    // An answer fetched earlier holds until its next update: a batch signed
    // with revocation checks asks the responder once per certificate, not
    // once per file. It was checked with its nonce when it came; its
    // signature, status and time are checked again here. One that names no
    // next update is never kept.
    const QString cachePath = ocspCacheFile(cert, issuer);
    if (!addresses.isEmpty()) {
        QFile cached(cachePath);
        if (cached.open(QIODevice::ReadOnly)) {
            OCSP_CERTID *id = OCSP_cert_to_id(nullptr, cert, issuer);
            QStringList ignored;
            bool nextUpdateKnown = false;
            const Revocation verdict = id
                ? ocspVerdict(cached.readAll(), nullptr, id, issuer, addresses.first(), &ignored,
                      &nextUpdateKnown)
                : Revocation::Unknown;
            OCSP_CERTID_free(id);
            if (nextUpdateKnown && (verdict == Revocation::Good || verdict == Revocation::Revoked)) {
                if (verdict == Revocation::Revoked)
                    details->append(QStringLiteral("OCSP %1: revoked").arg(addresses.first()));
                return verdict;
            }
        }
    }
    Revocation verdict = Revocation::Unknown;
    bool anyOffline = false;
    for (const QString &address : addresses) {
        OCSP_REQUEST *request = OCSP_REQUEST_new();
        OCSP_CERTID *id = OCSP_cert_to_id(nullptr, cert, issuer);
        OCSP_CERTID *idCopy = id ? OCSP_CERTID_dup(id) : nullptr;
        if (!request || !id || !OCSP_request_add0_id(request, id)
            || OCSP_request_add1_nonce(request, nullptr, -1) != 1) {
            OCSP_REQUEST_free(request);
            OCSP_CERTID_free(idCopy);
            details->append(QStringLiteral("OCSP request: %1").arg(opensslError()));
            continue;
        }
        unsigned char *out = nullptr;
        const int length = i2d_OCSP_REQUEST(request, &out);
        const QByteArray body(reinterpret_cast<char *>(out), qMax(0, length));
        OPENSSL_free(out);
        QByteArray answer;
        QString detail;
        const FetchResult fetched
            = fetch(address, body, "application/ocsp-request", deadline, &answer, &detail);
        Revocation here = Revocation::Unknown;
        if (fetched != FetchResult::Ok) {
            details->append(QStringLiteral("OCSP ") + detail);
            if (fetched == FetchResult::Offline)
                anyOffline = true;
        } else {
            bool nextUpdateKnown = false;
            here = ocspVerdict(answer, request, idCopy, issuer, address, details, &nextUpdateKnown);
            if (nextUpdateKnown && (here == Revocation::Good || here == Revocation::Revoked)) {
                // A cache that cannot be written costs only a later fetch.
                QDir().mkpath(QFileInfo(cachePath).absolutePath());
                QSaveFile cache(cachePath);
                if (cache.open(QIODevice::WriteOnly)) {
                    cache.write(answer);
                    cache.commit();
                }
            }
        }
        OCSP_REQUEST_free(request);
        OCSP_CERTID_free(idCopy);
        ERR_clear_error();
        if (here == Revocation::Good || here == Revocation::Revoked)
            return here;
    }
    if (anyOffline)
        verdict = Revocation::Offline;
    return verdict;
}

CrlPtr readCrl(const QByteArray &bytes)
{
    BioPtr bio = memoryBio(bytes);
    X509_CRL *crl = looksLikePem(bytes)
        ? PEM_read_bio_X509_CRL(bio.get(), nullptr, nullptr, nullptr)
        : d2i_X509_CRL_bio(bio.get(), nullptr);
    ERR_clear_error();
    return CrlPtr(crl);
}

// A CRL counts when the issuer signed it and it is current.
bool crlUsable(X509_CRL *crl, X509 *issuer)
{
    if (!crl || X509_NAME_cmp(X509_CRL_get_issuer(crl), X509_get_subject_name(issuer)) != 0)
        return false;
    EVP_PKEY *key = X509_get0_pubkey(issuer);
    if (!key || X509_CRL_verify(crl, key) != 1) {
        ERR_clear_error();
        return false;
    }
    const ASN1_TIME *thisUpdate = X509_CRL_get0_lastUpdate(crl);
    const ASN1_TIME *nextUpdate = X509_CRL_get0_nextUpdate(crl);
    if (!thisUpdate || X509_cmp_current_time(thisUpdate) > 0)
        return false;
    if (nextUpdate && X509_cmp_current_time(nextUpdate) <= 0)
        return false;
    return true;
}

Revocation crlVerdict(X509_CRL *crl, X509 *cert)
{
    X509_REVOKED *entry = nullptr;
    return X509_CRL_get0_by_cert(crl, &entry, cert) == 1 ? Revocation::Revoked : Revocation::Good;
}

QString crlCacheFolder()
{
    return userCertificatesFolder() + QStringLiteral("/crl-cache");
}

Revocation byCrl(X509 *cert, X509 *issuer, const Deadline &deadline, QStringList *details)
{
    // Local CRLs first, then the cache, then the distribution points.
    QStringList localFiles;
    for (const QString &folder : allCertificatesFolders()) {
        const QFileInfoList files = QDir(folder + QStringLiteral("/crl"))
                                        .entryInfoList(QDir::Files | QDir::Readable, QDir::Name);
        for (const QFileInfo &info : files)
            localFiles.append(info.filePath());
    }
    const QStringList addresses = crlAddresses(cert);
    for (const QString &address : addresses) {
        localFiles.append(crlCacheFolder() + QLatin1Char('/')
            + QString::fromLatin1(
                QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex())
            + QStringLiteral(".crl"));
    }
    for (const QString &path : localFiles) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            continue;
        CrlPtr crl = readCrl(file.readAll());
        if (crlUsable(crl.get(), issuer))
            return crlVerdict(crl.get(), cert);
    }
    bool anyOffline = false;
    for (const QString &address : addresses) {
        QByteArray answer;
        QString detail;
        const FetchResult fetched = fetch(address, {}, {}, deadline, &answer, &detail);
        if (fetched != FetchResult::Ok) {
            details->append(QStringLiteral("CRL ") + detail);
            if (fetched == FetchResult::Offline)
                anyOffline = true;
            continue;
        }
        CrlPtr crl = readCrl(answer);
        if (!crlUsable(crl.get(), issuer)) {
            details->append(
                QStringLiteral("CRL %1: not signed by the issuer, or not current").arg(address));
            continue;
        }
        // Kept until its next update; a cache that cannot be written costs
        // only a later fetch.
        QDir().mkpath(crlCacheFolder());
        QSaveFile cache(crlCacheFolder() + QLatin1Char('/')
            + QString::fromLatin1(
                QCryptographicHash::hash(address.toUtf8(), QCryptographicHash::Sha1).toHex())
            + QStringLiteral(".crl"));
        if (cache.open(QIODevice::WriteOnly)) {
            cache.write(answer);
            cache.commit();
        }
        return crlVerdict(crl.get(), cert);
    }
    return anyOffline ? Revocation::Offline : Revocation::Unknown;
}

} // namespace

ChainResult checkChain(const Certificate &certificate, const ChainOptions &options)
{
    ChainResult result;
    const Deadline deadline(options.deadlineMs);
    X509Ptr leaf = readX509(certificate.der);
    if (!leaf) {
        setError(QStringLiteral("не удалось прочитать сертификат: %1").arg(opensslError()));
        return result;
    }
    std::unique_ptr<X509_STORE, StoreFree> store(X509_STORE_new());
    if (!store) {
        setError(opensslError());
        return result;
    }
    // SSL_CERT_FILE and SSL_CERT_DIR choose the default anchors.
    X509_STORE_set_default_paths(store.get());
    ERR_clear_error();
    for (const QString &folder : allCertificatesFolders()) {
        for (const QByteArray &der : folderCertificates(folder + QStringLiteral("/root"))) {
            if (X509Ptr anchor = readX509(der))
                X509_STORE_add_cert(store.get(), anchor.get());
        }
    }
    ERR_clear_error();
    // Intermediates: certificates/ca/ and the store files. Opening the
    // PKCS#12 files for their extra certificates costs key derivations, so
    // the chain is first built without them; only a chain that does not
    // verify that way is built again with them, as it may need one.
    QList<QByteArray> intermediates;
    for (const QString &folder : allCertificatesFolders())
        intermediates.append(folderCertificates(folder + QStringLiteral("/ca")));
    auto addStores = [&intermediates](bool withPkcs12) {
        for (StoreLocation location : { StoreLocation::CurrentUser, StoreLocation::LocalMachine }) {
            QList<QByteArray> extras;
            ReadOptions certificatesOnly;
            certificatesOnly.bindKeys = false;
            certificatesOnly.skipPkcs12 = !withPkcs12;
            const StoreContents contents = readStoreWithExtras(location, &extras, certificatesOnly);
            intermediates.append(extras);
            for (const Certificate &cert : contents.certificates)
                intermediates.append(cert.der);
        }
    };
    const QList<QByteArray> fromFolders = intermediates;
    addStores(false);

    StackPtr untrusted;
    std::unique_ptr<X509_STORE_CTX, CtxFree> ctx;
    VerifyRecord record;
    auto verify = [&]() {
        ctx.reset();
        untrusted.reset(sk_X509_new_null());
        for (const QByteArray &der : std::as_const(intermediates)) {
            if (X509 *cert = readX509(der).release())
                sk_X509_push(untrusted.get(), cert);
        }
        ERR_clear_error();
        record = VerifyRecord();
        ctx.reset(X509_STORE_CTX_new());
        if (!ctx || X509_STORE_CTX_init(ctx.get(), store.get(), leaf.get(), untrusted.get()) != 1)
            return false;
        X509_STORE_CTX_set_ex_data(ctx.get(), recordIndex(), &record);
        X509_STORE_CTX_set_verify_cb(ctx.get(), &recordingCallback);
        X509_verify_cert(ctx.get());
        return true;
    };
    bool started = verify();
    if (started && record.errors != 0) {
        intermediates = fromFolders;
        addStores(true);
        started = verify();
    }
    if (!started) {
        setError(QStringLiteral("не удалось начать проверку цепочки: %1").arg(opensslError()));
        return result;
    }
    result.built = true;

    StackPtr chain(X509_STORE_CTX_get1_chain(ctx.get()));
    ERR_clear_error();
    if (options.checkRevocation && chain) {
        const int count = sk_X509_num(chain.get());
        // Every element that has its issuer in the chain: all but the anchor
        // of a whole chain; a partial chain's top has no issuer to ask about.
        for (int i = 0; i + 1 < count; ++i) {
            X509 *cert = sk_X509_value(chain.get(), i);
            X509 *issuer = sk_X509_value(chain.get(), i + 1);
            Revocation verdict = Revocation::Unknown;
            const QStringList ocsp = ocspAddresses(cert);
            if (!ocsp.isEmpty())
                verdict = byOcsp(cert, issuer, ocsp, deadline, &record.details);
            if (verdict != Revocation::Good && verdict != Revocation::Revoked) {
                const Revocation byList = byCrl(cert, issuer, deadline, &record.details);
                if (byList == Revocation::Good || byList == Revocation::Revoked
                    || verdict == Revocation::Unknown)
                    verdict = byList;
            }
            switch (verdict) {
            case Revocation::Good:
                break;
            case Revocation::Revoked:
                record.errors |= Revoked;
                break;
            case Revocation::Offline:
                record.errors |= RevocationUnknown | OfflineRevocation;
                break;
            case Revocation::Unknown:
                record.errors |= RevocationUnknown;
                break;
            }
        }
    }
    result.errors = record.errors;
    result.details = record.details;
    return result;
}

} // namespace Crypto
