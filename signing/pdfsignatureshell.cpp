/*
 * Builds an incremental update that adds an empty, reserved signature to a PDF, working on raw
 * bytes with a small token reader. prepare follows the last startxref to the newest
 * cross-reference section, walks the /Prev links back to the catalog's entry, and copies the
 * catalog with an /AcroForm added. It then appends the signature, the field, that catalog, a
 * cross-reference section and a trailer. The shell carries the pieces and offsets onward:
 * signedBytes gives what has to be signed and fill puts the resulting CMS into the gap. The calls
 * must come in that order, and after prepare no length may change, because the byte range and the
 * cross-reference offsets are already written.
 */
#include "signing/pdfsignatureshell.h"

#include <QList>
#include <QMap>
#include <QSet>

#include <limits>

namespace {

// Each CMS byte takes two hexadecimal digits, so 131072 digits hold 65536 bytes.
const qint64 kContentsDigits = 131072;

QString text(const char *utf8)
{
    return QString::fromUtf8(utf8);
}

// NUL counts as white space, and peek() also answers NUL past the end, so loops that skip white
// space must test atEnd() themselves.
bool isWhite(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v' || c == '\0';
}

// A delimiter ends a name, a keyword or a run of other characters without being part of it, so
// "/Root/Size" reads as two names.
bool isDelimiter(char c)
{
    return isWhite(c) || c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']'
        || c == '{' || c == '}' || c == '/' || c == '%';
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// A cursor over the file's bytes that reads PDF tokens without taking
// string contents or comments for structure.
class Reader
{
public:
    Reader(const QByteArray &bytes, qint64 at)
        : m_b(bytes)
        , m_at(at)
    {
    }

    qint64 at() const { return m_at; }
    bool atEnd() const { return m_at >= m_b.size(); }
    // Looking past the end gives NUL instead of reading outside the bytes, so callers may look
    // ahead without a bounds check.
    char peek(qint64 ahead = 0) const
    {
        return m_at + ahead < m_b.size() ? m_b.at(m_at + ahead) : '\0';
    }
    bool startsWith(const char *word) const
    {
        const qint64 n = qint64(qstrlen(word));
        return m_at + n <= m_b.size() && memcmp(m_b.constData() + m_at, word, size_t(n)) == 0;
    }

    void skipSpace()
    {
        while (!atEnd()) {
            const char c = peek();
            if (isWhite(c)) {
                ++m_at;
            } else if (c == '%') {
                // The line break itself is left for the white-space branch on the next turn.
                while (!atEnd() && peek() != '\n' && peek() != '\r')
                    ++m_at;
            } else {
                break;
            }
        }
    }

    // An unsigned decimal number; false when none starts here.
    bool number(qint64 *value)
    {
        // `value` is written only on success. With no digit here the cursor stays where it was,
        // but a number too large leaves it among the digits.
        qint64 v = 0;
        const qint64 start = m_at;
        while (!atEnd() && isDigit(peek())) {
            // Below this limit v * 10 + 9 still fits into 64 bits, so the sum two lines down
            // cannot overflow whatever the digit is.
            if (v > (std::numeric_limits<qint64>::max() - 9) / 10)
                return false;
            v = v * 10 + (peek() - '0');
            ++m_at;
        }
        if (m_at == start)
            return false;
        *value = v;
        return true;
    }

    // Matches a whole word only: "R" is found in "R/Info" or at the end of the bytes, but not in
    // "RG". The cursor moves only on a match, so callers can try one word after another.
    bool keyword(const char *word)
    {
        if (!startsWith(word))
            return false;
        const qint64 n = qint64(qstrlen(word));
        if (m_at + n < m_b.size() && !isDelimiter(m_b.at(m_at + n)))
            return false;
        m_at += n;
        return true;
    }

    // Must be called at the "/". The first step goes over that slash, which is itself a delimiter
    // and would end the loop at once. The result keeps the slash and any "#" escapes as written,
    // which is why keys are compared as "/Size" and the like.
    QByteArray name()
    {
        const qint64 start = m_at;
        ++m_at;
        while (!atEnd() && !isDelimiter(peek()))
            ++m_at;
        return m_b.mid(start, m_at - start);
    }

    // Skips one direct object (with "N G R" taken as one); false when the
    // bytes end or hold no object here.
    bool skipObject(int depth = 0)
    {
        // Arrays and dictionaries call back into this method one level deeper each time; the limit
        // keeps deeply nested input from using up the stack.
        if (depth > 100)
            return false;
        skipSpace();
        if (atEnd())
            return false;
        const char c = peek();
        if (c == '(')
            return skipLiteral();
        // Must be tested before the single "<", since a dictionary and a hexadecimal string begin
        // with the same character.
        if (c == '<' && peek(1) == '<')
            return skipDictionary(nullptr, depth);
        if (c == '<')
            return skipUntil('>');
        if (c == '[') {
            ++m_at;
            for (;;) {
                skipSpace();
                if (atEnd())
                    return false;
                if (peek() == ']') {
                    ++m_at;
                    return true;
                }
                if (!skipObject(depth + 1))
                    return false;
            }
        }
        if (c == '/') {
            name();
            return true;
        }
        // A closing bracket here means that a value is missing, as in "/Key >>".
        if (c == ')' || c == '>' || c == ']' || c == '{' || c == '}')
            return false;
        if (isDigit(c)) {
            qint64 first = 0;
            number(&first);
            // The place to return to when no reference follows. In "[10 20 30]" the 10 is read, 20
            // is tried as a generation, no "R" is found, and the cursor goes back to just after 10
            // so that 20 becomes the next element.
            const qint64 after = m_at;
            // "N G R": a reference is one value.
            skipSpace();
            qint64 second = 0;
            if (number(&second)) {
                skipSpace();
                if (keyword("R"))
                    return true;
            }
            m_at = after;
            return true;
        }
        // Other numbers and keywords: a run up to the next delimiter.
        const qint64 start = m_at;
        while (!atEnd() && !isDelimiter(peek()))
            ++m_at;
        // An empty run is a failure; otherwise a caller's loop could go round without moving
        // forward.
        return m_at > start;
    }

    // At "<<": walks to just after the matching ">>"; the top-level keys
    // with the raw text of their values go to `entries` (may be null).
    bool skipDictionary(QList<QPair<QByteArray, QByteArray>> *entries, int depth = 0)
    {
        if (!startsWith("<<"))
            return false;
        m_at += 2;
        for (;;) {
            skipSpace();
            if (atEnd())
                return false;
            if (startsWith(">>")) {
                m_at += 2;
                return true;
            }
            if (peek() != '/')
                return false;
            // Keys are kept in file order with duplicates, and valueOf later takes the first one.
            // On failure `entries` may already hold the pairs read so far.
            const QByteArray key = name();
            skipSpace();
            const qint64 valueStart = m_at;
            // A nested dictionary is walked without a list, so its keys do not mix with the outer
            // ones; it ends up whole inside the raw text of its value.
            if (!skipObject(depth + 1))
                return false;
            if (entries)
                entries->append({ key, m_b.mid(valueStart, m_at - valueStart) });
        }
    }

private:
    // Starts at the opening parenthesis, which raises the level to 1; the string ends when the
    // level is back at 0. In "(a(b)c)" the level goes 1, 2, 1, 0.
    bool skipLiteral()
    {
        int level = 0;
        while (!atEnd()) {
            const char c = peek();
            ++m_at;
            if (c == '\\') {
                // The escaped byte is stepped over unread, so "\)" does not close the string. A
                // backslash as the last byte leaves the cursor one past the end, which atEnd()
                // still reports as the end.
                ++m_at;
            } else if (c == '(') {
                ++level;
            } else if (c == ')') {
                if (--level == 0)
                    return true;
            }
        }
        return false;
    }

    bool skipUntil(char end)
    {
        while (!atEnd()) {
            if (peek() == end) {
                ++m_at;
                return true;
            }
            ++m_at;
        }
        return false;
    }

    // A reference, not a copy: the byte array has to outlive the reader.
    const QByteArray &m_b;
    qint64 m_at;
};

struct XrefEntry {
    qint64 offset = 0;
    int generation = 0;
    bool inUse = false;
};

// One section's own entries by object number, without those of older sections, and its trailer as
// raw key and value texts.
struct XrefSection {
    QMap<qint64, XrefEntry> entries;
    QList<QPair<QByteArray, QByteArray>> trailer;
};

// Stream means that an object header stands where "xref" was expected. It is kept apart from Bad
// only so that prepare can give a different message.
enum class SectionRead { Ok, Stream, Bad };

// The classic section at `offset`: "xref", its subsections, "trailer" and
// the trailer dictionary.
SectionRead readSection(const QByteArray &bytes, qint64 offset, XrefSection *section)
{
    // The reader does not check its starting place, and the offset comes straight from the file.
    if (offset < 0 || offset >= bytes.size())
        return SectionRead::Bad;
    Reader r(bytes, offset);
    r.skipSpace();
    if (!r.keyword("xref")) {
        // "N G obj" at this place is how a cross-reference stream begins, which this code does not
        // read.
        qint64 n = 0;
        if (r.number(&n)) {
            r.skipSpace();
            if (r.number(&n)) {
                r.skipSpace();
                if (r.keyword("obj"))
                    return SectionRead::Stream;
            }
        }
        return SectionRead::Bad;
    }
    for (;;) {
        r.skipSpace();
        if (r.keyword("trailer"))
            break;
        qint64 first = 0;
        qint64 count = 0;
        if (!r.number(&first))
            return SectionRead::Bad;
        r.skipSpace();
        // Bounds the count by the file size before the loop starts: a file of 1800 bytes may claim
        // at most 101 entries in one subsection.
        if (!r.number(&count) || count > bytes.size() / 18 + 1)
            return SectionRead::Bad;
        for (qint64 i = 0; i < count; ++i) {
            XrefEntry entry;
            qint64 generation = 0;
            r.skipSpace();
            if (!r.number(&entry.offset))
                return SectionRead::Bad;
            r.skipSpace();
            if (!r.number(&generation) || generation > 65535)
                return SectionRead::Bad;
            r.skipSpace();
            if (r.peek() != 'n' && r.peek() != 'f')
                return SectionRead::Bad;
            entry.inUse = r.peek() == 'n';
            entry.generation = int(generation);
            // The result needs no check. If the letter runs on into other characters the cursor
            // stays on it, and the next read, which wants a digit or "trailer", ends in Bad.
            r.keyword(entry.inUse ? "n" : "f");
            // A later subsection of the same section does not override.
            if (!section->entries.contains(first + i))
                section->entries.insert(first + i, entry);
        }
    }
    r.skipSpace();
    if (!r.skipDictionary(&section->trailer))
        return SectionRead::Bad;
    return SectionRead::Ok;
}

// The first of several equal keys wins. A missing key gives an empty text, which readNumber and
// readReference then refuse.
QByteArray valueOf(const QList<QPair<QByteArray, QByteArray>> &entries, const char *key)
{
    for (const auto &entry : entries) {
        if (entry.first == key)
            return entry.second;
    }
    return {};
}

bool hasKey(const QList<QPair<QByteArray, QByteArray>> &entries, const char *key)
{
    for (const auto &entry : entries) {
        if (entry.first == key)
            return true;
    }
    return false;
}

// "N G R" as two numbers.
bool readReference(const QByteArray &value, qint64 *number, qint64 *generation)
{
    Reader r(value, 0);
    r.skipSpace();
    if (!r.number(number))
        return false;
    r.skipSpace();
    if (!r.number(generation))
        return false;
    r.skipSpace();
    return r.keyword("R");
}

// The number must be the whole value, so an indirect "12 0 R" is refused and not read as 12.
bool readNumber(const QByteArray &value, qint64 *number)
{
    Reader r(value, 0);
    r.skipSpace();
    if (!r.number(number))
        return false;
    r.skipSpace();
    return r.atEnd();
}

// A 64-bit value has at most 19 digits, so every offset comes out 20 characters wide: 42 becomes
// eighteen zeros and "42". That equal width lets the real byte range replace the zero one in
// place.
QByteArray fixedNumber(qint64 value)
{
    return QByteArray::number(value).rightJustified(20, '0');
}

// An entry is 20 bytes: ten digits, a space, five digits, and the four characters " n " with the
// line feed. PDF readers find entries by this fixed width.
QByteArray xrefEntry(qint64 offset, int generation)
{
    return QByteArray::number(offset).rightJustified(10, '0') + ' '
        + QByteArray::number(generation).rightJustified(5, '0') + " n \n";
}

} // namespace

// Builds a new array on each call, reserving the full size first so that appending a large input
// does not reallocate.
QByteArray PdfSignatureShell::pdf() const
{
    QByteArray bytes;
    bytes.reserve(size());
    bytes.append(input);
    if (lineFeed)
        bytes.append('\n');
    bytes.append(update);
    return bytes;
}

// The result is the same before and after fill, because the digits fill writes are the part left
// out.
QByteArray PdfSignatureShell::signedBytes() const
{
    // A shell that prepare has not filled in still has the offset -1 and yields nothing.
    if (contentsOffset < 1)
        return {};
    const QByteArray whole = pdf();
    // contentsOffset is the first digit, so one less is the "<" and the length plus one more is
    // just past the ">". With an offset of 1001 and 131072 digits the gap runs from 1000 up to,
    // but not including, 132074.
    const qint64 a = contentsOffset - 1;
    const qint64 c = contentsOffset + contentsLength + 1;
    return whole.left(a) + whole.mid(c);
}

namespace PdfSignatureWriter {

// Hexadecimal form needs no escaping of parentheses or backslashes in the name. "A" becomes
// <FEFF0041>; a character outside the basic plane is written as its two surrogate units.
QByteArray textString(const QString &value)
{
    QString clean = value;
    clean.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    QByteArray utf16 = "\xFE\xFF";
    for (const QChar ch : clean) {
        utf16.append(char(ch.unicode() >> 8));
        utf16.append(char(ch.unicode() & 0xFF));
    }
    return '<' + utf16.toHex().toUpper() + '>';
}

// All checks on the input come before anything is built, and `shell` is assigned only at the end,
// so a failure leaves it untouched. `error` may be null.
bool prepare(const QByteArray &input, const QString &signerName, const QDateTime &signingTime,
    PdfSignatureShell *shell, QString *error)
{
    auto fail = [error](const QString &message) {
        if (error)
            *error = message;
        return false;
    };
    // Each incremental update adds its own startxref at the end, so the last one belongs to the
    // newest revision. The 9 below is the length of the word.
    const qint64 startxref = input.lastIndexOf("startxref");
    if (startxref < 0)
        return fail(text("В PDF не найден startxref."));
    Reader r(input, startxref + 9);
    r.skipSpace();
    qint64 newest = 0;
    if (!r.number(&newest))
        return fail(text("В PDF некорректный startxref."));

    // The newest section and the ones before it, for the catalog's entry.
    XrefSection section;
    switch (readSection(input, newest, &section)) {
    case SectionRead::Ok:
        break;
    case SectionRead::Stream:
        return fail(text("В PDF не найден trailer."));
    case SectionRead::Bad:
        return fail(text("В PDF некорректный startxref."));
    }
    const QList<QPair<QByteArray, QByteArray>> trailer = section.trailer;
    if (hasKey(trailer, "/Encrypt"))
        return fail(text("Зашифрованный PDF нельзя подписать встроенной подписью."));
    qint64 size = 0;
    qint64 root = 0;
    qint64 rootGeneration = 0;
    // /Size is one more than the highest object number, so the root must lie below it. The bound
    // on the generation keeps it within the five digits of a cross-reference entry.
    if (!readNumber(valueOf(trailer, "/Size"), &size)
        || !readReference(valueOf(trailer, "/Root"), &root, &rootGeneration) || size <= 0
        || size > 8388607 || root <= 0 || root >= size || rootGeneration > 65535)
        return fail(text("В trailer PDF не найдены /Root или /Size."));

    const QString catalogMissing
        = text("Не найден объект каталога PDF %1 %2 obj.").arg(root).arg(rootGeneration);
    XrefEntry catalog;
    bool found = false;
    // Offsets already visited; without them a /Prev that points back to an earlier stop would keep
    // the loop going forever.
    QSet<qint64> seen { newest };
    XrefSection current = section;
    for (;;) {
        // Going from newest to oldest, the first section that lists the root decides, even if it
        // marks the object as free; the check after the loop then refuses it.
        const auto it = current.entries.constFind(root);
        if (it != current.entries.constEnd()) {
            catalog = *it;
            found = true;
            break;
        }
        qint64 previous = 0;
        if (!readNumber(valueOf(current.trailer, "/Prev"), &previous) || seen.contains(previous))
            break;
        seen.insert(previous);
        // A fresh section for each step: readSection keeps entries already present, so reusing one
        // would mix revisions.
        XrefSection older;
        if (readSection(input, previous, &older) != SectionRead::Ok)
            break;
        current = older;
    }
    if (!found || !catalog.inUse || catalog.generation != rootGeneration
        || catalog.offset >= input.size())
        return fail(catalogMissing);

    // The header at the offset must repeat the root's number and generation, so that a wrong
    // offset does not get some other object copied as the catalog.
    Reader object(input, catalog.offset);
    object.skipSpace();
    qint64 number = 0;
    qint64 generation = 0;
    if (!object.number(&number) || number != root)
        return fail(catalogMissing);
    object.skipSpace();
    if (!object.number(&generation) || generation != rootGeneration)
        return fail(catalogMissing);
    object.skipSpace();
    if (!object.keyword("obj"))
        return fail(catalogMissing);
    object.skipSpace();
    if (!object.startsWith("<<"))
        return fail(text("Каталог PDF не является словарём."));
    // startsWith did not move the cursor, so the copied text begins with "<<" and, after
    // skipDictionary, ends with ">>". The insertion further down relies on that ending.
    const qint64 dictionaryStart = object.at();
    QList<QPair<QByteArray, QByteArray>> catalogEntries;
    if (!object.skipDictionary(&catalogEntries))
        return fail(text("Не удалось прочитать словарь каталога PDF."));
    if (hasKey(catalogEntries, "/AcroForm"))
        return fail(text("PDF уже содержит AcroForm. Встроенная подпись для таких PDF будет "
                         "добавлена отдельным этапом."));
    const QByteArray dictionary = input.mid(dictionaryStart, object.at() - dictionaryStart);

    // Offsets of the update count from the end of the input with its line
    // feed; the file itself is put together once, at the end.
    const bool lineFeed = input.isEmpty() || !input.endsWith('\n');
    // For 1000 input bytes without a final line feed the update begins at 1001, otherwise at 1000.
    const qint64 base = input.size() + (lineFeed ? 1 : 0);

    // /Size itself is the first free object number. With /Size 12 the signature is object 12, the
    // field 13, and the new trailer says 14.
    const qint64 signatureNumber = size;
    const qint64 fieldNumber = size + 1;
    // i18n-ignore-begin: the file's own words, the same in every language
    const QString name = signerName.isEmpty() ? text("Подписант") : signerName;
    const QByteArray when = signingTime.toString(QStringLiteral("yyyyMMddHHmmss")).toLatin1();
    // Holds the place of the byte range, whose numbers depend on the length of the update still to
    // be written.
    const QByteArray zeroRange = "[" + fixedNumber(0) + ' ' + fixedNumber(0) + ' ' + fixedNumber(0)
        + ' ' + fixedNumber(0) + ']';

    QByteArray update;
    const qint64 signatureOffset = base;
    update += QByteArray::number(signatureNumber) + " 0 obj\n";
    update += "<< /Type /Sig\n/Filter /Adobe.PPKLite\n/SubFilter /adbe.pkcs7.detached\n";
    // "/ByteRange " is 11 characters long, so this is the offset of the opening bracket.
    const qint64 rangeAt = base + update.size() + 11;
    update += "/ByteRange " + zeroRange + '\n';
    // "/Contents " is 10 characters long, so this is the offset of the "<".
    const qint64 contentsBracket = base + update.size() + 10;
    update += "/Contents <" + QByteArray(kContentsDigits, '0') + ">\n";
    update += "/M (D:" + when + ")\n";
    update += "/Name " + textString(name) + '\n';
    update += "/Reason " + textString(text("Документ подписан в qorl PDF Reader")) + '\n';
    // i18n-ignore-end
    update += ">>\nendobj\n";

    // The /Size in the field name makes names differ between successive updates of one file, since
    // each update raises it.
    const qint64 fieldOffset = base + update.size();
    update += QByteArray::number(fieldNumber) + " 0 obj\n<< /FT /Sig /T (QorlSignature"
        + QByteArray::number(size) + ") /V " + QByteArray::number(signatureNumber)
        + " 0 R /Ff 0 >>\nendobj\n";

    const qint64 catalogOffset = base + update.size();
    // The entry goes in just before the closing ">>", and the rest of the catalog stays byte for
    // byte. The leading line feed separates it from whatever token stood last.
    QByteArray newCatalog = dictionary;
    newCatalog.insert(newCatalog.size() - 2,
        "\n/AcroForm << /SigFlags 3 /Fields [" + QByteArray::number(fieldNumber) + " 0 R] >>\n");
    // The catalog keeps its number and generation, so existing references to it now lead to this
    // copy through the newer section.
    update += QByteArray::number(root) + ' ' + QByteArray::number(rootGeneration) + " obj\n"
        + newCatalog + "\nendobj\n";

    // Only the three objects written here are listed: the root alone, then the signature and field
    // as a pair because their numbers are consecutive. Everything else is found through /Prev.
    const qint64 xrefOffset = base + update.size();
    update += "xref\n" + QByteArray::number(root) + " 1\n"
        + xrefEntry(catalogOffset, int(rootGeneration)) + QByteArray::number(signatureNumber)
        + " 2\n" + xrefEntry(signatureOffset, 0) + xrefEntry(fieldOffset, 0);

    // Every key of the trailer in force survives (/Info, /ID and the rest)
    // but those the update itself decides.
    QByteArray carried;
    for (const auto &entry : trailer) {
        // /XRefStm is dropped because it belongs to the older section; the other three keys are
        // written anew below and would otherwise appear twice.
        if (entry.first == "/Size" || entry.first == "/Root" || entry.first == "/Prev"
            || entry.first == "/XRefStm")
            continue;
        carried += ' ' + entry.first + ' ' + entry.second;
    }
    update += "trailer\n<< /Size " + QByteArray::number(size + 2) + " /Root "
        + QByteArray::number(root) + ' ' + QByteArray::number(rootGeneration) + " R /Prev "
        + QByteArray::number(newest) + carried + " >>\nstartxref\n" + QByteArray::number(xrefOffset)
        + "\n%%EOF\n";

    shell->input = input;
    shell->lineFeed = lineFeed;
    // The range covers 0 up to the "<" and from just past the ">" to the end. With a = 1500, c is
    // 1500 + 131072 + 2 = 132574, and d is whatever remains of the new file.
    const qint64 a = contentsBracket;
    const qint64 c = a + kContentsDigits + 2;
    const qint64 d = base + update.size() - c;
    const QByteArray range = "[" + fixedNumber(0) + ' ' + fixedNumber(a) + ' ' + fixedNumber(c)
        + ' ' + fixedNumber(d) + ']';
    // These two checks tie the counted 11 and 10 above to the text really written; they run only
    // where assertions are enabled.
    Q_ASSERT(update.mid(rangeAt - base, zeroRange.size()) == zeroRange);
    Q_ASSERT(update.at(a - base) == '<');
    // Old and new text have the same width, so none of the offsets already written moves.
    update.replace(rangeAt - base, range.size(), range);
    shell->update = update;
    shell->contentsOffset = a + 1;
    shell->contentsLength = kContentsDigits;
    return true;
}

// Meant for one call on a prepared shell: a shorter second message would leave the tail of the
// first one behind it. A message that is too large changes nothing.
bool fill(PdfSignatureShell *shell, const QByteArray &cms, QString *error)
{
    const QByteArray digits = cms.toHex().toUpper();
    if (digits.size() > shell->contentsLength) {
        if (error)
            *error = text("CMS-подпись слишком большая для зарезервированного поля PDF.");
        return false;
    }
    // contentsOffset counts in the whole file while the digits lie in the update, hence the
    // subtraction. The input is not touched.
    memcpy(shell->update.data() + (shell->contentsOffset - shell->updateOffset()),
        digits.constData(), size_t(digits.size()));
    return true;
}

} // namespace PdfSignatureWriter
