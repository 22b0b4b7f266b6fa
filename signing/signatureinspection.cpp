/*
 * Checks the detached and embedded signatures of one file in a worker process and carries the
 * outcome to the window as JSON. runWorker frames the run: it takes a fingerprint, lets
 * inspectFile gather one entry per signature, and compares the fingerprint again before answering.
 * Detached and embedded signatures both end in verifySpans, which normalises the CMS bytes and has
 * them checked against the signed spans. On the receiving side reportFromJson rebuilds the report
 * with strict checks and translated puts its texts into the user's language. Only cryptographic
 * integrity is judged, not trust in the certificates.
 */
#include "signing/signatureinspection.h"

#include "app/translation.h"
#include "pdf/pdfdocument.h"
#include "platform/crypto/cmsverify.h"
#include "platform/workerlife/workerlife.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

#include <cstdio>
#include <exception>

namespace {

const char kMalformed[] = "Некорректный формат CMS/PKCS#7 подписи.";
// Texts the worker fills in; the window finds them again to translate them.
const char kEmbeddedSource[] = "Встроенная подпись %1";
const char kNotConfirmed[] = "Подпись не подтверждена (CryptoAPI: 0x%1). Файл мог "
                             "измениться либо отсутствует нужный криптопровайдер.";
// Stands in front of another complete text; translated recognises it at the start of the details
// and cuts it off, so it must stay a prefix.
const char kDataAfterSigning[] = "После подписания в PDF добавлены данные. Подписана предыдущая "
                                 "редакция; допустимость изменений не проверялась.\n";
// Appended to an extension's OID by certificateProperties and split off again by
// translatedPropertyName.
const char kCriticalMark[] = " (критическое)";

QString malformedText()
{
    return QString::fromUtf8(kMalformed);
}

// What a file looked like when it was read; compared afterwards to notice a
// file written while it was being checked.
struct FileStamp {
    // A missing file has size -1, which keeps it apart from an empty one.
    qint64 size = -1;
    qint64 modified = 0;

    static FileStamp of(const QString &path)
    {
        const QFileInfo info(path);
        FileStamp stamp;
        stamp.size = info.exists() ? info.size() : -1;
        stamp.modified = info.lastModified().toMSecsSinceEpoch();
        return stamp;
    }
    bool operator==(const FileStamp &other) const
    {
        return size == other.size && modified == other.modified;
    }
    bool operator!=(const FileStamp &other) const { return !(*this == other); }
};

QString hexCode(quint32 code)
{
    return QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0'));
}

// The cast to uchar matters: a byte such as 0xFF may be negative as a char and would not print as
// two digits. The bytes 0A FF with ":" in upper case give "0A:FF".
QString hexPairs(const QByteArray &bytes, const QString &separator, bool upper)
{
    QStringList pairs;
    pairs.reserve(bytes.size());
    for (const char byte : bytes) {
        const QString pair = QStringLiteral("%1").arg(uchar(byte), 2, 16, QLatin1Char('0'));
        pairs << (upper ? pair.toUpper() : pair);
    }
    return pairs.join(separator);
}

// An invalid time gives an empty text.
QString timeText(const QDateTime &time)
{
    if (!time.isValid())
        return {};
    return time.toUTC().toString(Qt::ISODate);
}

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Call only after isHexDigit: any other character would be counted as if it were one of A to F.
int hexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return c - 'A' + 10;
}

// The excluded gap of a byte range must hold exactly the signature's
// contents as a hexadecimal string, so the signed ranges are the whole file
// but the signature itself.
bool gapMatches(const char *gap, qint64 length, const QByteArray &contents)
{
    if (length < 2 || gap[0] != '<' || gap[length - 1] != '>')
        return false;
    qint64 produced = 0;
    // The first digit of a pair waits here until the second arrives; -1 means that none is
    // waiting. "<30 8>" yields 0x30 and then, from the lone 8, 0x80.
    int high = -1;
    for (qint64 i = 1; i < length - 1; ++i) {
        const char c = gap[i];
        // White space may stand anywhere, even between the two digits of one byte.
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r')
            continue;
        if (!isHexDigit(c))
            return false;
        if (high < 0) {
            high = hexValue(c);
            continue;
        }
        const char byte = char((high << 4) | hexValue(c));
        high = -1;
        // The bounds test comes first, so a gap with more digits than the contents fails without
        // reading past them.
        if (produced >= contents.size() || contents.at(produced) != byte)
            return false;
        ++produced;
    }
    if (high >= 0) {
        // An odd last digit stands for its high half.
        if (produced >= contents.size() || contents.at(produced) != char(high << 4))
            return false;
        ++produced;
    }
    // Equal so far is not enough: a gap that ends early must fail as well.
    return produced == contents.size();
}

SignatureInspection::Entry verifySpans(const QList<Crypto::Span> &content, const QByteArray &signature)
{
    SignatureInspection::Entry entry;
    // The size is tested before any decoding, so an oversized signature costs no further work.
    if (signature.size() > SignatureInspection::kMaxSignatureBytes) {
        entry.state = SignatureInspection::Broken;
        entry.details = malformedText();
        return entry;
    }
    QByteArray der;
    // 0x30 is the tag of a DER sequence, with which a CMS message begins. Base64 of such a message
    // begins with "M", so the first byte tells the binary form from the text form.
    if (!signature.isEmpty() && uchar(signature.at(0)) == 0x30) {
        der = SignatureInspection::derObject(signature);
    } else {
        QByteArray text = signature.trimmed();
        for (const char *label : { "PKCS7", "CMS" }) {
            const QByteArray begin = QByteArray("-----BEGIN ") + label + "-----";
            const QByteArray end = QByteArray("-----END ") + label + "-----";
            // The length test keeps the two marker lines from overlapping in a short text, which
            // would make the middle part negative. Text without markers is decoded as plain
            // base64.
            if (text.size() >= begin.size() + end.size() && text.startsWith(begin)
                && text.endsWith(end)) {
                text = text.mid(begin.size(), text.size() - begin.size() - end.size());
            }
        }
        // The strict decoding below rejects line breaks and blanks, so they have to go first.
        text.replace('\r', QByteArray()).replace('\n', QByteArray());
        text.replace(' ', QByteArray()).replace('\t', QByteArray());
        const QByteArray::FromBase64Result decoded
            = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
        if (decoded)
            der = SignatureInspection::derObject(decoded.decoded);
    }
    // Failed base64, a broken outer structure and stray bytes after it all arrive here as an empty
    // result.
    if (der.isEmpty()) {
        entry.state = SignatureInspection::Broken;
        entry.details = malformedText();
        return entry;
    }
    const Crypto::CmsSigners signers
        = Crypto::verifyDetachedCms(der, content, SignatureInspection::kMaxSigners);
    if (signers.count < 1 || signers.count > SignatureInspection::kMaxSigners) {
        entry.details = QStringLiteral("Не удалось прочитать подписантов CMS.");
        return entry;
    }
    // Set before the result code is looked at, so an entry whose check failed carries its
    // certificates too.
    entry.certificates = signers.certificates;
    if (signers.code != Crypto::CmsOk) {
        // A bad signature or a differing hash proves a mismatch and counts as broken. Any other
        // code, for example for a missing provider, only says that the check could not be done.
        entry.state = (signers.code == Crypto::CmsBadSignature
                          || signers.code == Crypto::CmsHashMismatch)
            ? SignatureInspection::Broken
            : SignatureInspection::NotVerified;
        entry.details = QString::fromUtf8(kNotConfirmed).arg(hexCode(signers.code));
        return entry;
    }
    entry.state = SignatureInspection::Confirmed;
    entry.details = QStringLiteral("Проверена криптографическая целостность. Доверие к цепочке "
                                   "сертификатов, отзыв и метки времени не проверялись.");
    return entry;
}

SignatureInspection::Entry detachedEntry(const QString &candidate, const QByteArray &fileBytes)
{
    SignatureInspection::Entry entry;
    entry.source = candidate;
    QFile file(candidate);
    FileStamp noted;
    // The size is tested before reading, and the read allows one byte more than the limit, so
    // growth in between shows up in the comparison with the stamp below.
    if (file.open(QIODevice::ReadOnly) && file.size() <= SignatureInspection::kMaxSignatureBytes) {
        const QByteArray signature = file.read(SignatureInspection::kMaxSignatureBytes + 1);
        noted = FileStamp::of(candidate);
        if (file.error() == QFileDevice::NoError && signature.size() == noted.size) {
            entry = SignatureInspection::verifyDetached(fileBytes, signature);
            // The result of verifyDetached replaced the whole entry, so the source must be set
            // again.
            entry.source = candidate;
        } else {
            entry.details = QStringLiteral("Ошибка чтения файла подписи.");
        }
    } else {
        noted = FileStamp::of(candidate);
        entry.details = QStringLiteral("Файл подписи недоступен или слишком велик.");
    }
    // The stamp taken after reading is compared once more when the check is over; a difference
    // takes back even a confirmed result.
    if (FileStamp::of(candidate) != noted) {
        entry.state = SignatureInspection::NotVerified;
        entry.details = QStringLiteral("Файл подписи изменился во время проверки.");
    }
    return entry;
}

SignatureInspection::Entry embeddedEntry(
    int number, const PdfDocument::EmbeddedSignature &signature, const QByteArray &fileBytes)
{
    SignatureInspection::Entry entry;
    const QString source = QString::fromUtf8(kEmbeddedSource).arg(number);
    entry.source = source;
    const qint64 size = fileBytes.size();
    const QList<int> &range = signature.byteRange;
    // Both forms carry a detached CMS over the bytes of the file, which is what verifySpans
    // checks.
    const bool knownForm = signature.subFilter == QLatin1String("adbe.pkcs7.detached")
        || signature.subFilter == QLatin1String("ETSI.CAdES.detached");
    // 64-bit sums: a crafted range whose end passes the 32-bit limit must
    // not wrap into the file.
    const qint64 a = range.size() == 4 ? range.at(0) : -1;
    const qint64 b = range.size() == 4 ? range.at(1) : -1;
    const qint64 c = range.size() == 4 ? range.at(2) : -1;
    const qint64 d = range.size() == 4 ? range.at(3) : -1;
    // A range without four numbers has a = -1 and fails here. Past this point the first part
    // starts at 0, the gap is not empty and the second part ends within the file, so the pointers
    // below stay inside it. In a file of 200000 bytes, 0 1500 132574 67426 fits exactly.
    if (!knownForm || range.size() != 4 || a != 0 || b < 0 || b >= c || d < 0 || c + d > size) {
        entry.details = QStringLiteral("Неподдерживаемый формат или некорректный ByteRange PDF.");
        return entry;
    }
    // The signature does not cover the bytes of the gap, so anything there besides the contents
    // would go unnoticed.
    if (!gapMatches(fileBytes.constData() + b, c - b, signature.contents)) {
        entry.details
            = QStringLiteral("Исключённая область ByteRange не совпадает с Contents подписи.");
        return entry;
    }
    // The two signed ranges are digested where they lie in the file.
    const QList<Crypto::Span> signedBytes { { fileBytes.constData(), b },
        { fileBytes.constData() + c, d } };
    entry = verifySpans(signedBytes, signature.contents);
    entry.source = source;
    // Bytes after the second range are not signed. With c + d = 200000 in a file of 210000 bytes,
    // the last 10000 came later. Only a confirmed entry is changed; a broken one stays broken.
    if (entry.state == SignatureInspection::Confirmed && c + d < size) {
        entry.state = SignatureInspection::EarlierRevision;
        entry.details.prepend(QString::fromUtf8(kDataAfterSigning));
    }
    return entry;
}

} // namespace

namespace {

// End of the BER element at `pos`, or -1. Signers such as NSS write the
// outer structures with indefinite lengths; those end at their
// end-of-contents mark, found by walking the elements inside. All offsets
// are 64-bit and checked against the bytes at hand, so a length field near
// 2^32 or a crafted nesting never reads outside them.
qint64 berEnd(const uchar *data, qint64 size, qint64 pos, int depth)
{
    // An element needs at least a tag byte and a length byte. The depth limit keeps nested input
    // from using up the stack.
    if (depth > 64 || pos + 2 > size)
        return -1;
    const uchar tag = data[pos++];
    // Five set low bits mean that the tag number follows in further bytes. At most seven
    // continuing bytes are stepped over, and the one after them must be the last.
    if ((tag & 0x1f) == 0x1f) {
        // A high tag number continues while the top bit is set.
        int guard = 0;
        while (pos < size && (data[pos] & 0x80) && ++guard < 8)
            ++pos;
        if (pos >= size || (data[pos] & 0x80))
            return -1;
        ++pos;
    }
    if (pos >= size)
        return -1;
    const uchar first = data[pos++];
    // Short form: the byte is the length itself. For 30 03 at offset 0 the contents begin at 2 and
    // the end is 5.
    if (first < 0x80) {
        const qint64 end = pos + first;
        return end <= size ? end : -1;
    }
    if (first == 0x80) {
        if (!(tag & 0x20))
            return -1; // only constructed elements may have indefinite length
        while (pos + 2 <= size) {
            // Two zero bytes at this level close the element, and the end returned lies past them.
            if (data[pos] == 0 && data[pos + 1] == 0)
                return pos + 2;
            // Each element inside takes at least two bytes, so the position grows on every turn
            // and the loop must end.
            pos = berEnd(data, size, pos, depth + 1);
            if (pos < 0)
                return -1;
        }
        return -1;
    }
    // Long form: the low seven bits say how many length bytes follow. 30 82 01 00 has two, giving
    // 256, so an element at offset 0 ends at 4 + 256 = 260. Four bytes at most keep the sum far
    // from the 64-bit limit.
    const int n = first & 0x7f;
    if (n > 4 || pos + n > size)
        return -1;
    qint64 length = 0;
    for (int i = 0; i < n; ++i)
        length = (length << 8) | data[pos + i];
    pos += n;
    const qint64 end = pos + length;
    return end <= size ? end : -1;
}

} // namespace

// Returns the outer element alone, or nothing when the bytes are not one sequence. A 3000-byte
// message in a field of 65536 bytes comes back as 3000 bytes, without the 62536 zeros.
QByteArray SignatureInspection::derObject(const QByteArray &bytes)
{
    if (bytes.size() < 2 || uchar(bytes.at(0)) != 0x30)
        return {};
    const auto *data = reinterpret_cast<const uchar *>(bytes.constData());
    const qint64 total = berEnd(data, bytes.size(), 0, 0);
    if (total < 0)
        return {};
    // Trailing zero bytes are the padding of a PDF /Contents string.
    for (qint64 i = total; i < bytes.size(); ++i) {
        // A non-zero byte after the end is not padding, and then the whole input is refused.
        if (data[i] != 0)
            return {};
    }
    return bytes.left(total);
}

// The span points into `content` without copying it, so the array must stay alive and unchanged
// during the call.
SignatureInspection::Entry SignatureInspection::verifyDetached(
    const QByteArray &content, const QByteArray &signature)
{
    return verifySpans({ { content.constData(), content.size() } }, signature);
}

// An empty error with no entries means that the file carries no signatures; problems with the file
// itself go into `error`, those of one signature into its entry.
SignatureInspection::Report SignatureInspection::inspectFile(const QString &path)
{
    Report report;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes) {
        report.error = QStringLiteral(
            "Файл недоступен или превышает лимит фоновой проверки (512 МБ).");
        return report;
    }
    const QStringList candidates = detachedCandidates(path);
    // peek does not move the file position, so the read below still starts at the first byte. The
    // header may stand anywhere within the first 1024 bytes.
    const bool isPdf = file.peek(1024).contains("%PDF-");
    // With nothing to check the file is not read in full.
    if (!isPdf && candidates.isEmpty())
        return report;

    QByteArray bytes = file.read(kMaxFileBytes + 1);
    const bool readFailed = file.error() != QFileDevice::NoError;
    const FileStamp noted = FileStamp::of(path);
    file.close();
    // Catches a short read as well as a file whose size changed while it was being read.
    if (readFailed || bytes.size() != noted.size) {
        report.error = QStringLiteral("Не удалось прочитать файл целиком.");
        return report;
    }

    // Detached signatures come first in the report and embedded ones follow.
    for (const QString &candidate : candidates)
        report.entries << detachedEntry(candidate, bytes);

    if (isPdf) {
        QList<PdfDocument::EmbeddedSignature> signatures;
        {
            // The engine's copy goes before the signatures are checked, so a
            // large file is held twice at most.
            PdfDocument document;
            if (!document.openBytes(bytes)) {
                // Detached entries gathered above stay in the report beside this error.
                report.error = QStringLiteral("Не удалось проверить встроенные подписи PDF.");
                return report;
            }
            signatures = document.embeddedSignatures();
        }
        // Counts from 1 in the order the engine lists the signatures; the number becomes part of
        // the entry's name.
        int number = 0;
        for (const PdfDocument::EmbeddedSignature &signature : signatures)
            report.entries << embeddedEntry(++number, signature, bytes);
    }

    // The entries describe the bytes read earlier, so they are dropped once the file on disk
    // differs.
    if (FileStamp::of(path) != noted) {
        report.entries.clear();
        report.error = QStringLiteral("Файл изменился во время проверки. Повторите проверку.");
    }
    return report;
}

// Gives name and value rows in display order, or no rows when the certificate cannot be read. The
// names are the untranslated ones that translatedPropertyName expects.
SignatureInspection::Properties SignatureInspection::certificateProperties(const QByteArray &der)
{
    Properties rows;
    Crypto::CertificateFacts facts;
    if (!Crypto::certificateFacts(der, &facts))
        return rows;
    const Crypto::Certificate &certificate = facts.certificate;
    rows << qMakePair(QStringLiteral("Владелец"), certificate.subject);
    rows << qMakePair(QStringLiteral("Издатель"), certificate.issuer);
    // X.509 stores the version counted from zero, so a stored 2 is version 3.
    rows << qMakePair(QStringLiteral("Версия"), QString::number(facts.version + 1));
    rows << qMakePair(QStringLiteral("Серийный номер"), certificate.serial.toUpper());
    rows << qMakePair(QStringLiteral("Действует с"), timeText(certificate.notBefore));
    rows << qMakePair(QStringLiteral("Действует до"), timeText(certificate.notAfter));
    rows << qMakePair(QStringLiteral("Алгоритм ключа (OID)"), certificate.publicKeyAlgorithmOid);
    rows << qMakePair(QStringLiteral("Размер ключа, бит"), QString::number(facts.keyBits));
    rows << qMakePair(QStringLiteral("Алгоритм подписи (OID)"), facts.signatureAlgorithmOid);
    for (const Crypto::CertificateExtension &extension : facts.extensions) {
        const QString name
            = extension.critical ? extension.oid + QString::fromUtf8(kCriticalMark) : extension.oid;
        // An extension without a readable text is shown as the hexadecimal pairs of its raw value.
        const QString value = extension.text.isEmpty()
            ? hexPairs(extension.value, QStringLiteral(" "), false)
            : extension.text;
        rows << qMakePair(name, value);
    }
    rows << qMakePair(QStringLiteral("Отпечаток SHA-1"), hexPairs(facts.sha1, QStringLiteral(":"), true));
    rows << qMakePair(
        QStringLiteral("Отпечаток SHA-256"), hexPairs(facts.sha256, QStringLiteral(":"), true));
    return rows;
}

namespace {

// `text` as the worker filled `pattern` in ("%1" once), translated with the
// filled part put back; false when the text was not made from the pattern.
bool translateFilled(const QString &text, const char *pattern, QString *out)
{
    // The pattern with its "%1" is the key for the translation, not the filled text. For
    // "Встроенная подпись 3" the head is everything before the 3, the tail is empty, and "3" goes
    // into the translated pattern.
    const QString source = QString::fromUtf8(pattern);
    const int at = source.indexOf(QLatin1String("%1"));
    const QString head = source.left(at);
    const QString tail = source.mid(at + 2);
    // The length test keeps head and tail from matching the same characters in a short text.
    if (text.size() < head.size() + tail.size() || !text.startsWith(head) || !text.endsWith(tail))
        return false;
    *out = uiTranslate(source).arg(text.mid(head.size(), text.size() - head.size() - tail.size()));
    return true;
}

// The two filled patterns are tried first; any other text goes to uiTranslate whole, so it has to
// match its source text exactly.
QString translateWorkerText(const QString &text)
{
    QString out;
    for (const char *pattern : { kEmbeddedSource, kNotConfirmed }) {
        if (translateFilled(text, pattern, &out))
            return out;
    }
    return uiTranslate(text);
}

} // namespace

QString SignatureInspection::translatedPropertyName(const QString &name)
{
    const QString mark = QString::fromUtf8(kCriticalMark);
    // The OID before the mark stays as it is and only the mark is translated.
    if (name.endsWith(mark))
        return name.chopped(mark.size()) + uiTranslate(mark);
    return uiTranslate(name);
}

SignatureInspection::Report SignatureInspection::translated(const Report &report)
{
    Report out = report;
    out.error = translateWorkerText(report.error);
    const QString later = QString::fromUtf8(kDataAfterSigning);
    for (Entry &entry : out.entries) {
        // A detached signature is named by its path, which stays as it is.
        QString name;
        if (translateFilled(entry.source, kEmbeddedSource, &name))
            entry.source = name;
        // Two separate texts were joined here, so each has to be looked up by itself and joined
        // again.
        if (entry.details.startsWith(later)) {
            entry.details
                = uiTranslate(later) + translateWorkerText(entry.details.mid(later.size()));
        } else {
            entry.details = translateWorkerText(entry.details);
        }
    }
    return out;
}

// Certificates are binary and JSON holds only text, so they travel as base64; the state travels as
// its number. reportFromJson expects exactly these keys.
QJsonObject SignatureInspection::reportToJson(const Report &report)
{
    QJsonArray entries;
    for (const Entry &entry : report.entries) {
        QJsonArray certificates;
        for (const QByteArray &der : entry.certificates)
            certificates.append(QString::fromLatin1(der.toBase64()));
        entries.append(QJsonObject { { QStringLiteral("source"), entry.source },
            { QStringLiteral("state"), entry.state }, { QStringLiteral("details"), entry.details },
            { QStringLiteral("certificates"), certificates } });
    }
    return { { QStringLiteral("error"), report.error }, { QStringLiteral("entries"), entries } };
}

// Reads into a local report and hands it over only when every part was accepted, so on false
// `*report` is unchanged.
bool SignatureInspection::reportFromJson(const QJsonObject &object, Report *report)
{
    if (!report)
        return false;
    const QJsonValue error = object.value(QStringLiteral("error"));
    const QJsonValue entries = object.value(QStringLiteral("entries"));
    // A missing key is neither a string nor an array, so it fails here just like one of the wrong
    // type.
    if (!error.isString() || !entries.isArray())
        return false;
    const QJsonArray list = entries.toArray();
    if (list.size() > kMaxReportEntries)
        return false;
    Report read;
    read.error = error.toString();
    for (const QJsonValue &value : list) {
        const QJsonObject item = value.toObject();
        const QJsonValue source = item.value(QStringLiteral("source"));
        const QJsonValue details = item.value(QStringLiteral("details"));
        const QJsonValue certificates = item.value(QStringLiteral("certificates"));
        const QJsonValue stateValue = item.value(QStringLiteral("state"));
        if (!source.isString() || !details.isString() || !certificates.isArray())
            return false;
        qint64 state = -1;
        // JSON numbers are doubles. Only a whole number is accepted: 1.5 leaves the state at -1,
        // and the range test below then refuses the report.
        if (stateValue.isDouble()) {
            const double number = stateValue.toDouble();
            if (number == double(qint64(number)))
                state = qint64(number);
        }
        if (state < 0 || state > 3)
            return false;
        const QJsonArray certificateList = certificates.toArray();
        if (certificateList.size() > kMaxEntryCertificates)
            return false;
        Entry entry;
        entry.source = source.toString();
        entry.details = details.toString();
        entry.state = qint32(state);
        for (const QJsonValue &certificate : certificateList) {
            if (!certificate.isString())
                return false;
            // Strict decoding turns a damaged certificate into a refusal of the whole report
            // instead of a shortened certificate.
            const QByteArray::FromBase64Result decoded = QByteArray::fromBase64Encoding(
                certificate.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded || decoded.decoded.isEmpty())
                return false;
            entry.certificates << decoded.decoded;
        }
        read.entries << entry;
    }
    *report = read;
    return true;
}

// The exit code tells how the run ended: 0 when an answer was written, even one that carries an
// error, 2 for a wrong number of arguments, and 3 or 4 for an exception. The third argument is the
// path, and an optional fourth is the fingerprint of an earlier run.
int SignatureInspection::runWorker(const QStringList &arguments)
{
    if (arguments.size() < 3 || arguments.size() > 4)
        return 2;
    // A damaged file may crash the engine: the worker then ends quietly,
    // leaves no core file behind and never outlives the window.
    WorkerLife::endWithParent();
    WorkerLife::noCoreFile();
    try {
        const QString path = arguments.at(2);
        QByteArray fingerprint;
        // An unchanged file is answered here, before any of the file's contents are read.
        if (answerUnchanged(arguments, &fingerprint))
            return 0;
        writeWorkerMessage({ { QStringLiteral("type"), QStringLiteral("checking") } });
        Report report = inspectFile(path);
        QByteArray answered = fingerprint;
        // This goes further than the stamps inside inspectFile: it also notices a signature file
        // that was added or removed, and a change of metadata alone.
        if (fileFingerprint(path) != fingerprint) {
            report.entries.clear();
            report.error = QStringLiteral(
                "Документ или подпись изменились во время проверки. Проверка будет повторена.");
            // An empty fingerprint never equals a real one, which has 64 digits, so a later run
            // given this value checks the file again.
            answered.clear();
        }
        writeWorkerMessage({ { QStringLiteral("type"), QStringLiteral("result") },
            { QStringLiteral("fingerprint"), QString::fromLatin1(answered) },
            { QStringLiteral("report"), reportToJson(report) } });
        return 0;
    } catch (const std::exception &) {
        return 3;
    } catch (...) {
        return 4;
    }
}
