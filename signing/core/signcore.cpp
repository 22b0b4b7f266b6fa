/*
 * Signs content with a certificate's key and does the work around it with the standard library and
 * system calls: reading a JSON request, writing a JSON answer, and finding settings and
 * certificate folders. A parsed request becomes a Request, signing turns that into a Result, and
 * the Result becomes one answer line. The JSON and settings readers accept only plain forms and
 * report the rest as undecided, so that the caller can turn to the toolkit's reader. The folder
 * functions depend on a Places that findPlaces has filled.
 */
#include "signing/core/signcore.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace SignCore {

namespace {

// What a file may hold to be signed in memory-bounded pieces as one
// message: the toolkit's largest array.
const int64_t kSizeLimit = INT_MAX;

// Only the first "%1" is replaced and the inserted text is not searched again, so an error message
// that itself contains "%1" comes out unchanged. A pattern without the mark is returned as it is.
std::string replaced(std::string pattern, const std::string &argument)
{
    const size_t at = pattern.find("%1");
    if (at != std::string::npos)
        pattern.replace(at, 2, argument);
    return pattern;
}

// White space as the toolkit's character class counts it.
bool isSpace(uint32_t c)
{
    return (c >= 0x09 && c <= 0x0d) || c == 0x20 || c == 0x85 || c == 0xa0 || c == 0x1680
        || (c >= 0x2000 && c <= 0x200a) || c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f
        || c == 0x3000;
}

// Empty text counts as blank. The walk goes by code point, not by byte, because spaces such as
// U+00A0 take more than one byte in UTF-8.
bool blank(const std::string &text)
{
    for (size_t at = 0; at < text.size();) {
        size_t length = 1;
        if (!isSpace(CryptoCore::utf8CodePointAt(text, at, &length)))
            return false;
        at += length;
    }
    return true;
}

} // namespace

int64_t nowMs()
{
    struct timespec now {
    };
    clock_gettime(CLOCK_REALTIME, &now);
    return int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Checks the certificate first and signs only when every check has passed; the first failure ends
// the run with its message. The caller may pass the certificate in `found`, which skips the
// lookup. The signature and the content's digest go to the output strings, and writing them
// anywhere is left to the caller.
Result signContent(const Request &request, const CryptoCore::ContentFeed &content,
    const Hooks &hooks, std::string *cms, std::string *contentSha256,
    const CryptoCore::Certificate *found)
{
    Result result;
    result.mode = request.mode;
    result.outputPath = request.outputPath;
    result.signedAtMs = nowMs();
    // Returns a copy of the result as filled so far, so a failure still carries the mode, output
    // path and time.
    auto fail = [&result](const std::string &message) {
        result.ok = false;
        result.error = message;
        return result;
    };

    CryptoCore::Certificate certificate;
    if (found)
        certificate = *found;
    else if (!hooks.find || !hooks.find(request.certificateId, &certificate))
        return fail("Не удалось найти выбранный сертификат в хранилище Windows.");
    // A PKCS#12 file brings its own password; the key password applies only when no such file is
    // named.
    const std::string &password
        = request.pkcs12Path.empty() ? request.keyPassword : request.pkcs12Password;
    if (!CryptoCore::probePrivateKey(certificate, password))
        return fail(replaced("Закрытый ключ сертификата недоступен: %1", CryptoCore::lastError()));
    const int64_t now = nowMs();
    // The certificate's times are in seconds and the clock is in milliseconds. Both ends are
    // inclusive: with notAfter at 1000, a time of 1000000 ms passes and 1000001 ms is refused. A
    // date marked as not valid is refused too.
    if (!certificate.notBeforeValid || !certificate.notAfterValid
        || now < certificate.notBefore * 1000 || now > certificate.notAfter * 1000)
        return fail("Сертификат просрочен или ещё не начал действовать.");
    // A certificate that states no key usage at all is accepted; only a stated usage without
    // signing is refused.
    if (certificate.hasKeyUsage && !certificate.signingKeyUsage)
        return fail("Сертификат не предназначен для цифровой подписи.");
    // The chain is judged only if the caller supplies a hook, whose status text then becomes part
    // of the error.
    if (hooks.checkChain) {
        std::string status;
        if (!hooks.checkChain(certificate, &status))
            return fail(replaced("Сертификат не прошёл проверку доверия/отзыва: %1", status));
    }
    // Set after the checks, so a result refused by one of them names no signer.
    result.signer = certificate.subject;

    CryptoCore::CmsOptions options;
    // Mode 1 is the only one that does not ask for a detached signature.
    options.detached = request.mode != 1;
    options.password = password;
    std::string stampError;
    bool stampFailed = false;
    if (request.mode == 2 && hooks.timeStamp) {
        // The wrapper keeps the hook's own message, so a time-stamp failure can be told apart from
        // a signing failure below. It refers to local variables and must not be called after this
        // function returns.
        options.timeStamp = [&](const std::string &value, std::string *token, std::string *error) {
            if (hooks.timeStamp(value, token, error))
                return true;
            stampFailed = true;
            stampError = *error;
            return false;
        };
    }
    std::string error;
    if (!CryptoCore::signCms(certificate, content, options, cms, contentSha256, &error))
        return fail(stampFailed ? stampError : replaced("Не удалось создать подпись: %1", error));
    result.ok = true;
    return result;
}

// Opens the input, has signContent sign it piece by piece, and writes the signature only if that
// succeeded. Errors found before signing go through `fail`; later ones are put into the result
// signContent gave, which keeps its other fields.
Result signDetached(const Request &request, const Hooks &hooks)
{
    Result result;
    result.mode = request.mode;
    result.outputPath = request.outputPath;
    result.signedAtMs = nowMs();
    auto fail = [&result](const std::string &message) {
        result.ok = false;
        result.error = message;
        result.outputSize = 0;
        return result;
    };

    // A blank time-stamp address is refused before anything else is done.
    if (request.mode == 2 && blank(request.tsaUrl))
        return fail("Для CAdES-T укажите адрес TSA-сервера в окне подписи.");
    const std::string tooLarge = "Файл слишком большой для текущего режима подписи в памяти.";
    const std::string cannotOpen = "Не удалось открыть исходный файл: %1";
    struct stat st {
    };
    // Refuses an oversized regular file before opening it: 2147483647 bytes pass, one more does
    // not. If stat fails, nothing is decided here, and the open below supplies the reason.
    if (::stat(request.inputPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)
        && int64_t(st.st_size) > kSizeLimit)
        return fail(tooLarge);
    // An empty path is not passed to open, so errno would be stale; the message below uses ENOENT
    // for that case.
    const int fd
        = request.inputPath.empty() ? -1 : ::open(request.inputPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return fail(
            replaced(cannotOpen, std::strerror(request.inputPath.empty() ? ENOENT : errno)));
    // Opening a directory for reading succeeds, so it has to be recognised separately.
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        return fail(replaced(cannotOpen, "file to open is a directory"));
    }
    // Read in pieces straight into the signature: the file is never held
    // whole, and its hash is the digest the signature signs.
    const CryptoCore::ContentFeed feed
        = CryptoCore::fileFeed(fd, kSizeLimit, tooLarge, replaced(cannotOpen, std::string()));
    std::string cms;
    std::string digest;
    // The feed reads from this descriptor, so it may be closed only after signContent has
    // returned. All outcomes come back as a Result, which lets one close serve them all.
    Result signedResult = signContent(request, feed, hooks, &cms, &digest);
    ::close(fd);
    // The digest stays empty when a check stopped the run before the content was read.
    signedResult.documentSha256 = digest;
    if (!signedResult.ok)
        return signedResult;
    std::string error;
    if (!CryptoCore::writeAtomically(
            request.outputPath, { { cms.data(), int64_t(cms.size()) } }, &error)) {
        // The result still says ok from the signing step and must be turned into a failure here.
        signedResult.ok = false;
        signedResult.error = replaced("Не удалось записать подпись: %1", error);
        return signedResult;
    }
    struct stat written {
    };
    // The size is asked of the file on disk; if that fails, 0 is reported and the result stays ok.
    signedResult.outputSize
        = ::stat(request.outputPath.c_str(), &written) == 0 ? int64_t(written.st_size) : 0;
    return signedResult;
}

// ---- JSON -------------------------------------------------------------------

namespace {

// A recursive-descent reader with one cursor. Each method starts at its first character and leaves
// the cursor just past what it accepted. Nothing is rolled back on failure, so a reader that has
// returned false must not be used again. It keeps a reference to the text, which must outlive it.
class JsonReader
{
public:
    explicit JsonReader(const std::string &text)
        : m_text(text)
    {
    }

    // False: malformed, or a case left to the full reader.
    bool value(JsonValue *out, int depth)
    {
        // Bounds the recursion, and with it the stack: the outermost value has depth 0, so 501
        // nested levels are read and the next is refused.
        if (depth > 500)
            return false;
        skipSpace();
        if (m_at >= m_text.size())
            return false;
        const char c = m_text[m_at];
        if (c == '{')
            return object(out, depth);
        if (c == '[')
            return array(out, depth);
        if (c == '"') {
            out->kind = JsonValue::String;
            return string(&out->string);
        }
        if (c == 't' || c == 'f' || c == 'n')
            return word(out);
        // Any other character lands here too and fails for want of a digit.
        return number(out);
    }

    bool atEnd()
    {
        skipSpace();
        return m_at == m_text.size();
    }

private:
    void skipSpace()
    {
        while (m_at < m_text.size()
            && (m_text[m_at] == ' ' || m_text[m_at] == '\t' || m_text[m_at] == '\n'
                || m_text[m_at] == '\r'))
            ++m_at;
    }

    // Steps over `c` when it comes next.
    bool take(char c)
    {
        if (m_at < m_text.size() && m_text[m_at] == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Nested objects are checked in full for syntax, though their members are dropped. After a
    // comma the loop insists on another key, so {"a":1,} is refused.
    bool object(JsonValue *out, int depth)
    {
        out->kind = JsonValue::Object;
        ++m_at;
        skipSpace();
        if (take('}'))
            return true;
        for (;;) {
            skipSpace();
            std::string key;
            if (m_at >= m_text.size() || m_text[m_at] != '"' || !string(&key))
                return false;
            skipSpace();
            if (!take(':'))
                return false;
            JsonValue member;
            if (!value(&member, depth + 1))
                return false;
            if (depth == 0) {
                // Only the top level's members are kept; the last of a
                // repeated key counts, as with the toolkit's reader.
                member.members.clear();
                out->members[key] = member;
            }
            skipSpace();
            if (take(','))
                continue;
            return take('}');
        }
    }

    // Elements are checked and discarded; the result records only that an array stood here. In
    // [1,] the bracket after the comma is read as a value and fails.
    bool array(JsonValue *out, int depth)
    {
        out->kind = JsonValue::Array;
        ++m_at;
        skipSpace();
        if (take(']'))
            return true;
        for (;;) {
            JsonValue element;
            if (!value(&element, depth + 1))
                return false;
            skipSpace();
            if (take(','))
                continue;
            return take(']');
        }
    }

    bool word(JsonValue *out)
    {
        for (const char *w : { "true", "false", "null" }) {
            const size_t n = std::strlen(w);
            // This matches a prefix only. In "nullx" the word is accepted, and the leftover x then
            // fails in the caller, which expects a comma, a closing bracket or the end.
            if (m_text.compare(m_at, n, w) == 0) {
                m_at += n;
                out->kind = w[0] == 'n' ? JsonValue::Null : JsonValue::Bool;
                out->boolean = w[0] == 't';
                return true;
            }
        }
        return false;
    }

    // Checks the JSON grammar by hand before converting, because strtod alone would also take
    // forms such as hexadecimal or "inf".
    bool number(JsonValue *out)
    {
        const size_t start = m_at;
        if (m_at < m_text.size() && m_text[m_at] == '-')
            ++m_at;
        auto digits = [this]() {
            const size_t from = m_at;
            while (m_at < m_text.size() && m_text[m_at] >= '0' && m_text[m_at] <= '9')
                ++m_at;
            return m_at - from;
        };
        const size_t integer = digits();
        // The index points at the first digit: "0" and "0.5" pass, while "01" has two integer
        // digits starting with 0 and is refused.
        if (integer == 0 || (integer > 1 && m_text[m_at - integer] == '0'))
            return false;
        if (m_at < m_text.size() && m_text[m_at] == '.') {
            ++m_at;
            if (digits() == 0)
                return false;
        }
        if (m_at < m_text.size() && (m_text[m_at] == 'e' || m_text[m_at] == 'E')) {
            ++m_at;
            if (m_at < m_text.size() && (m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            if (digits() == 0)
                return false;
        }
        const std::string token = m_text.substr(start, m_at - start);
        out->kind = JsonValue::Number;
        out->number = std::strtod(token.c_str(), nullptr);
        // A number too large for a double, such as 1e999, becomes infinity and is refused here.
        return std::isfinite(out->number);
    }

    // Appends one code point as UTF-8. U+0416, for example, gives 0xd0 (0xc0 | 0x10) and 0x96
    // (0x80 | 0x16). The caller has already ruled out lone surrogates, and a joined pair cannot
    // exceed 0x10ffff.
    static void append(std::string *out, uint32_t c)
    {
        if (c < 0x80) {
            *out += char(c);
        } else if (c < 0x800) {
            *out += char(0xc0 | (c >> 6));
            *out += char(0x80 | (c & 0x3f));
        } else if (c < 0x10000) {
            *out += char(0xe0 | (c >> 12));
            *out += char(0x80 | ((c >> 6) & 0x3f));
            *out += char(0x80 | (c & 0x3f));
        } else {
            *out += char(0xf0 | (c >> 18));
            *out += char(0x80 | ((c >> 12) & 0x3f));
            *out += char(0x80 | ((c >> 6) & 0x3f));
            *out += char(0x80 | (c & 0x3f));
        }
    }

    // Reads exactly four hex digits, in either case: "00e9" gives 0xe9.
    bool hex4(uint32_t *value)
    {
        if (m_at + 4 > m_text.size())
            return false;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = m_text[m_at++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return false;
        }
        *value = v;
        return true;
    }

    // Strict UTF-8 and paired surrogates only; anything else is the full
    // reader's to judge.
    bool string(std::string *out)
    {
        ++m_at;
        out->clear();
        while (m_at < m_text.size()) {
            const unsigned char c = static_cast<unsigned char>(m_text[m_at]);
            if (c == '"') {
                ++m_at;
                return true;
            }
            // JSON requires control characters to be escaped, so a raw line break inside a string
            // is refused.
            if (c < 0x20)
                return false;
            if (c == '\\') {
                if (++m_at >= m_text.size())
                    return false;
                const char e = m_text[m_at++];
                switch (e) {
                case '"':
                case '\\':
                case '/':
                    *out += e;
                    break;
                case 'b':
                    *out += '\b';
                    break;
                case 'f':
                    *out += '\f';
                    break;
                case 'n':
                    *out += '\n';
                    break;
                case 'r':
                    *out += '\r';
                    break;
                case 't':
                    *out += '\t';
                    break;
                case 'u': {
                    uint32_t unit = 0;
                    if (!hex4(&unit))
                        return false;
                    // A low surrogate is valid only as the second half of a pair, which the next
                    // branch consumes.
                    if (unit >= 0xdc00 && unit <= 0xdfff)
                        return false;
                    if (unit >= 0xd800 && unit <= 0xdbff) {
                        uint32_t low = 0;
                        if (m_at + 2 > m_text.size() || m_text[m_at] != '\\'
                            || m_text[m_at + 1] != 'u')
                            return false;
                        m_at += 2;
                        if (!hex4(&low) || low < 0xdc00 || low > 0xdfff)
                            return false;
                        unit = 0x10000 + ((unit - 0xd800) << 10) + (low - 0xdc00);
                    }
                    if (unit == 0)
                        return false;
                    append(out, unit);
                    break;
                }
                default:
                    return false;
                }
                continue;
            }
            if (c < 0x80) {
                *out += char(c);
                ++m_at;
                continue;
            }
            // The lead byte's top bits give the number of bytes that follow: 0xd0 >> 5 is 6, so
            // one follows. A stray continuation byte matches no case and yields -1.
            const int extra = (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
            if (extra < 0 || m_at + size_t(extra) >= m_text.size())
                return false;
            uint32_t value = extra == 1 ? (c & 0x1f) : extra == 2 ? (c & 0x0f) : (c & 0x07);
            for (int i = 1; i <= extra; ++i) {
                const unsigned char next = static_cast<unsigned char>(m_text[m_at + size_t(i)]);
                if ((next & 0xc0) != 0x80)
                    return false;
                value = (value << 6) | (next & 0x3f);
            }
            // Refuses values written with more bytes than they need: 0xc0 0xaf decodes to 0x2f,
            // below the least two-byte value 0x80. Encoded surrogates and values past the Unicode
            // range go the same way.
            const uint32_t least = extra == 1 ? 0x80 : extra == 2 ? 0x800 : 0x10000;
            if (value < least || value > 0x10ffff || (value >= 0xd800 && value <= 0xdfff))
                return false;
            out->append(m_text, m_at, size_t(extra) + 1);
            m_at += size_t(extra) + 1;
        }
        // The text ended before the closing quote.
        return false;
    }

    const std::string &m_text;
    size_t m_at = 0;
};

// A missing member and one of another type both give an empty string, so the caller cannot tell
// them apart.
std::string stringMember(const JsonValue &object, const char *key)
{
    const auto it = object.members.find(key);
    return it != object.members.end() && it->second.kind == JsonValue::String ? it->second.string
                                                                              : std::string();
}

} // namespace

// Unsure covers malformed text, anything left over after the value, and forms the reader declines.
// The value may then be partly filled and should not be used.
JsonRead readJson(const std::string &bytes, JsonValue *value)
{
    JsonReader reader(bytes);
    *value = JsonValue();
    if (!reader.value(value, 0) || !reader.atEnd())
        return JsonRead::Unsure;
    return value->kind == JsonValue::Object ? JsonRead::Object : JsonRead::NotObject;
}

Request requestFromJson(const JsonValue &object)
{
    Request request;
    request.inputPath = stringMember(object, "inputPath");
    request.outputPath = stringMember(object, "outputPath");
    request.certificateId = stringMember(object, "certificateId");
    request.tsaUrl = stringMember(object, "tsaUrl");
    request.certificatePath = stringMember(object, "certificatePath");
    request.privateKeyPath = stringMember(object, "privateKeyPath");
    request.keyPassword = stringMember(object, "keyPassword");
    request.pkcs12Path = stringMember(object, "pkcs12Path");
    request.pkcs12Password = stringMember(object, "pkcs12Password");
    const auto mode = object.members.find("mode");
    if (mode != object.members.end() && mode->second.kind == JsonValue::Number) {
        const double number = mode->second.number;
        // Only whole numbers from 0 to 4 are taken: 2.0 becomes 2, while 2.5 and 7 leave the
        // default mode. The range is tested before the cast because converting an out-of-range
        // double to int is undefined.
        if (number == std::floor(number) && number >= 0 && number <= 4)
            request.mode = int(number);
    }
    return request;
}

std::string jsonString(const std::string &utf8)
{
    static const char digits[] = "0123456789abcdef";
    std::string out = "\"";
    for (const char ch : utf8) {
        const unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                out += "\\u00";
                out += digits[c >> 4];
                out += digits[c & 15];
            } else {
                out += char(c);
            }
        }
    }
    return out + '"';
}

namespace {

std::string hexOf(const std::string &bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string out;
    for (const char ch : bytes) {
        // Without the unsigned type, bytes from 0x80 up could be negative and index outside the
        // digits.
        const unsigned char c = static_cast<unsigned char>(ch);
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Local time without an offset, as the toolkit writes a local time.
std::string localIsoTime(int64_t ms)
{
    const time_t seconds = time_t(ms / 1000);
    struct tm parts {
    };
    // A time that cannot be broken down gives an empty string.
    if (!localtime_r(&seconds, &parts))
        return {};
    char buffer[32];
    std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &parts);
    return buffer;
}

} // namespace

// Writes the keys in alphabetical order and ends the line with the only newline, since those
// within strings are escaped. The digest is held as raw bytes and turned into hex here. The size
// is written as a string, and as "0" for a failed result; a time of 0 gives an empty signedAt.
std::string answerLine(const Result &result)
{
    std::string line = "{\"documentSha256\":" + jsonString(hexOf(result.documentSha256))
        + ",\"error\":" + jsonString(result.error) + ",\"mode\":" + std::to_string(result.mode)
        + ",\"ok\":" + (result.ok ? "true" : "false")
        + ",\"outputPath\":" + jsonString(result.outputPath)
        + ",\"outputSize\":" + jsonString(std::to_string(result.ok ? result.outputSize : 0))
        + ",\"signedAt\":" + jsonString(result.signedAtMs ? localIsoTime(result.signedAtMs) : "")
        + ",\"signer\":" + jsonString(result.signer) + "}\n";
    return line;
}

std::string failureLine(const std::string &error)
{
    return "{\"error\":" + jsonString(error) + ",\"ok\":false}\n";
}

// ---- places ------------------------------------------------------------------

namespace {

// Both names go into the settings and data paths below, so changing either one moves where
// settings and certificates are looked for.
const char kOrganization[] = "qorl";
const char kApplication[] = "qorl-quillop";

// Unset and empty variables look the same to the callers, which then use their defaults.
std::string environment(const char *name)
{
    const char *value = std::getenv(name);
    return value ? value : "";
}

// The path with "." and ".." taken out and no doubled or trailing slash.
std::string cleanPath(const std::string &path)
{
    // Works on the text alone and does not follow symbolic links. "/a/./b//../c/" becomes "/a/c",
    // and a ".." at the root has no effect.
    std::vector<std::string> parts;
    size_t at = 0;
    while (at <= path.size()) {
        const size_t slash = path.find('/', at);
        const std::string part
            = path.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
        if (part == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        if (slash == std::string::npos)
            break;
        at = slash + 1;
    }
    std::string out;
    for (const std::string &part : parts)
        out += '/' + part;
    return out.empty() ? "/" : out;
}

bool exists(const std::string &path)
{
    struct stat st {
    };
    // Any error other than ENOENT, such as a folder that may not be searched, counts as existing,
    // so readSetting backs off instead of assuming there is no file.
    return ::stat(path.c_str(), &st) == 0 || errno != ENOENT;
}

std::string trimmedAscii(const std::string &text)
{
    size_t from = 0;
    size_t to = text.size();
    // The carriage return is included so that lines ending in CRLF read the same as others.
    while (from < to && (text[from] == ' ' || text[from] == '\t' || text[from] == '\r'))
        ++from;
    while (to > from && (text[to - 1] == ' ' || text[to - 1] == '\t' || text[to - 1] == '\r'))
        --to;
    return text.substr(from, to - from);
}

// Plain means the file was read to its end in simple form, whether or not it held the key.
enum class FileRead { Missing, Plain, Unsure };

// One settings file: whether it sets `section`/`key`, and to what. Unsure
// for any line of that section (or a key that could mean it) in a form the
// toolkit's reader would decode.
FileRead readSettingsFile(const std::string &path, const std::string &section,
    const std::string &key, std::string *value, bool *found)
{
    std::string bytes;
    int error = 0;
    // Only a file that is not there counts as missing; one that cannot be read might hold the key.
    if (!CryptoCore::readWholeFile(path, &bytes, &error))
        return error == ENOENT ? FileRead::Missing : FileRead::Unsure;
    std::string current;
    *found = false;
    size_t at = 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            end = bytes.size();
        const std::string line = trimmedAscii(bytes.substr(at, end - at));
        at = end + 1;
        if (line.empty() || line[0] == ';' || line[0] == '#')
            continue;
        if (line[0] == '[') {
            if (line.back() != ']')
                return FileRead::Unsure;
            // A lone "[" has already failed the test for a closing bracket, so the line has at
            // least two characters and the length cannot wrap.
            current = line.substr(1, line.size() - 2);
            // An escaped section name could decode to the one wanted, so the file is left
            // undecided.
            if (current.find_first_of("%\\\"") != std::string::npos)
                return FileRead::Unsure;
            continue;
        }
        const size_t equals = line.find('=');
        // On a line without "=", the position is npos and the whole line becomes the name; the
        // check further down catches it if it equals the key.
        const std::string name = trimmedAscii(line.substr(0, equals));
        if (line.back() == '\\' || name.find_first_of("%\\\"") != std::string::npos) {
            // An escaped or continued key might be this one.
            if (line.find(key) != std::string::npos || current == section)
                return FileRead::Unsure;
            continue;
        }
        if (current != section || name != key)
            continue;
        // A key without a value, or one set twice, is not decided here.
        if (equals == std::string::npos || *found)
            return FileRead::Unsure;
        const std::string text = trimmedAscii(line.substr(equals + 1));
        // These characters can change how a value is decoded; an unquoted comma, for instance,
        // makes it a list. The scan goes on after a plain hit, so a later odd line can still make
        // the answer Unsure with the outputs already filled.
        if (text.find_first_of("\"\\,;#%@") != std::string::npos)
            return FileRead::Unsure;
        *value = text;
        *found = true;
    }
    return FileRead::Plain;
}

} // namespace

// Works out the settings files and data folders from the environment. False means the rules here
// do not cover the case, and `places` is then still untouched, because both refusals come before
// the first write.
bool findPlaces(Places *places)
{
    const std::string home = environment("HOME");
    if (home.empty() || home[0] != '/')
        return false;
    std::string config = environment("XDG_CONFIG_HOME");
    if (config.empty())
        config = home + "/.config";
    std::string data = environment("XDG_DATA_HOME");
    if (data.empty())
        data = home + "/.local/share";
    // Relative or padded folders: the toolkit's own rules decide those.
    for (const std::string *folder : { &config, &data }) {
        // Neither folder can be empty here, as the defaults have been filled in, so the first
        // character can be read.
        if ((*folder)[0] != '/' || trimmedAscii(*folder) != *folder)
            return false;
    }
    const std::string program = std::string("/") + kOrganization + '/' + kApplication;
    // With HOME=/home/u and no overrides, this is /home/u/.config/qorl/qorl-quillop.conf, and the
    // next is /home/u/.config/qorl.conf.
    places->userSettings = config + program + ".conf";
    places->userOrganizationSettings = config + '/' + kOrganization + ".conf";
    std::string configDirs = environment("XDG_CONFIG_DIRS");
    if (configDirs.empty())
        configDirs = "/etc/xdg";
    places->systemSettings.clear();
    // Splits at colons and skips empty entries. At the last entry `colon` is the string's length,
    // so the step past it ends the loop.
    for (size_t at = 0; at <= configDirs.size();) {
        size_t colon = configDirs.find(':', at);
        if (colon == std::string::npos)
            colon = configDirs.size();
        const std::string dir = configDirs.substr(at, colon - at);
        if (!dir.empty()) {
            places->systemSettings.push_back(dir + program + ".conf");
            places->systemSettings.push_back(dir + '/' + kOrganization + ".conf");
        }
        at = colon + 1;
    }
    // The system-wide folder the toolkit was built with, too.
    places->systemSettings.push_back(std::string("/etc/xdg") + program + ".conf");
    places->systemSettings.push_back(std::string("/etc/xdg/") + kOrganization + ".conf");

    places->userData = data + program;
    // The cleaned form serves comparison only; userData itself keeps the path as configured.
    const std::string user = cleanPath(places->userData);
    std::string dataDirs = environment("XDG_DATA_DIRS");
    std::vector<std::string> dirs;
    if (dataDirs.empty()) {
        dirs = { "/usr/local/share", "/usr/share" };
    } else {
        for (size_t at = 0; at <= dataDirs.size();) {
            size_t colon = dataDirs.find(':', at);
            if (colon == std::string::npos)
                colon = dataDirs.size();
            const std::string dir = dataDirs.substr(at, colon - at);
            if (!dir.empty() && dir[0] == '/') {
                const std::string clean = cleanPath(dir);
                // Keeps the first of several equal folders, compared in cleaned form, so the order
                // of the search path is preserved.
                bool seen = false;
                for (const std::string &d : dirs)
                    seen = seen || d == clean;
                if (!seen)
                    dirs.push_back(clean);
            }
            at = colon + 1;
        }
    }
    places->machineData.clear();
    for (const std::string &dir : dirs) {
        const std::string location = dir + program;
        // If the user's data folder is also on the system path, it is left out here, so the two
        // stores do not name the same folder.
        if (cleanPath(location) != user)
            places->machineData.push_back(location);
    }
    return true;
}

// False means undecided; true with `found` false means that neither user file sets the key. The
// program's own file is asked first, and the organisation's file counts only when the first is
// missing or lacks the key.
bool readSetting(const Places &places, const std::string &section, const std::string &key,
    std::string *value, bool *found)
{
    *found = false;
    // A system-wide file may set a value the user's files lack: the
    // toolkit's reader weighs those.
    for (const std::string &path : places.systemSettings) {
        if (exists(path))
            return false;
    }
    for (const std::string &path : { places.userSettings, places.userOrganizationSettings }) {
        bool here = false;
        switch (readSettingsFile(path, section, key, value, &here)) {
        case FileRead::Unsure:
            return false;
        case FileRead::Missing:
            break;
        case FileRead::Plain:
            if (here) {
                *found = true;
                return true;
            }
            break;
        }
    }
    return true;
}

// Turns a store name into its folders; an unknown name gives false and an empty list. The user's
// folder is created when absent, while the machine folders are only named, so a caller may meet
// some that do not exist.
bool storeFolders(const Places &places, const std::string &store, std::vector<std::string> *folders)
{
    folders->clear();
    if (store == "CurrentUser\\MY") {
        const std::string certificates = places.userData + "/certificates";
        const std::string my = certificates + "/my";
        struct stat st {
        };
        if (::stat(my.c_str(), &st) != 0) {
            // Private keys may lie here: nobody else may look in.
            size_t at = 1;
            // Creates the path one level at a time: each turn cuts it at the next slash, and the
            // last, at npos, takes it whole. Levels that already exist just make mkdir fail. The
            // upper levels get the usual mode less the umask; chmod then sets the last two to 0700
            // whatever the umask is.
            while (at != std::string::npos) {
                at = certificates.find('/', at + 1);
                ::mkdir(certificates.substr(0, at).c_str(), 0777);
            }
            ::chmod(certificates.c_str(), 0700);
            ::mkdir(my.c_str(), 0700);
            ::chmod(my.c_str(), 0700);
        }
        folders->push_back(my);
        return true;
    }
    if (store == "LocalMachine\\MY") {
        for (const std::string &folder : places.machineData)
            folders->push_back(folder + "/certificates/my");
        return true;
    }
    return false;
}

} // namespace SignCore
