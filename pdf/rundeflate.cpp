#include "pdf/rundeflate.h"

#include <algorithm>
#include <cstring>

namespace rundeflate {

namespace {

constexpr int kMinMatch = 3;
constexpr int kMaxMatch = 258;
constexpr qsizetype kWindow = 32768;

// A code as it goes into the stream: its bits (the Huffman part reversed,
// deflate sends Huffman codes from their top bit) and how many there are.
struct Code {
    quint32 bits = 0;
    int count = 0;
};

quint32 reversed(quint32 code, int count)
{
    quint32 out = 0;
    for (int i = 0; i < count; ++i) {
        out = (out << 1) | (code & 1);
        code >>= 1;
    }
    return out;
}

// The fixed literal/length code of a symbol (0-287).
Code fixedSymbol(int symbol)
{
    if (symbol < 144)
        return { reversed(quint32(0x30 + symbol), 8), 8 };
    if (symbol < 256)
        return { reversed(quint32(0x190 + symbol - 144), 9), 9 };
    if (symbol < 280)
        return { reversed(quint32(symbol - 256), 7), 7 };
    return { reversed(quint32(0xC0 + symbol - 280), 8), 8 };
}

struct Tables {
    Code literal[256];
    Code length[kMaxMatch + 1]; // the length's symbol and its extra bits

    Tables()
    {
        for (int i = 0; i < 256; ++i)
            literal[i] = fixedSymbol(i);
        static const int base[29] = { 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35,
            43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258 };
        static const int extra[29]
            = { 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0 };
        for (int len = kMinMatch; len <= kMaxMatch; ++len) {
            int k = 28;
            while (base[k] > len)
                --k;
            const Code symbol = fixedSymbol(257 + k);
            length[len] = { symbol.bits | (quint32(len - base[k]) << symbol.count),
                symbol.count + extra[k] };
        }
    }
};

const Tables &tables()
{
    static const Tables t;
    return t;
}

// A distance's code (five bits) and its extra bits; 1 to 32768.
Code distanceCode(qsizetype distance)
{
    static const int base[30] = { 1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257,
        385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577 };
    static const int extra[30] = { 0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9,
        10, 10, 11, 11, 12, 12, 13, 13 };
    int k = 29;
    while (base[k] > distance)
        --k;
    return { reversed(quint32(k), 5) | (quint32(distance - base[k]) << 5), 5 + extra[k] };
}

class BitWriter
{
public:
    explicit BitWriter(uchar *out)
        : m_out(out)
    {
    }
    void put(Code code)
    {
        m_bits |= quint64(code.bits) << m_count;
        m_count += code.count;
        if (m_count >= 32) {
            const quint32 word = quint32(m_bits);
            const uchar bytes[4]
                = { uchar(word), uchar(word >> 8), uchar(word >> 16), uchar(word >> 24) };
            std::memcpy(m_out, bytes, 4);
            m_out += 4;
            m_bits >>= 32;
            m_count -= 32;
        }
    }
    // Pads with zero bits to the next byte; the end of the output.
    uchar *align()
    {
        while (m_count > 0) {
            *m_out++ = uchar(m_bits);
            m_bits >>= 8;
            m_count -= 8;
        }
        m_bits = 0;
        m_count = 0;
        return m_out;
    }

private:
    uchar *m_out;
    quint64 m_bits = 0;
    int m_count = 0;
};

// Whether a match of the shortest length starts here: most places in
// drawn detail have none, and this answers for them without a call.
inline bool startsAlike(const uchar *a, const uchar *b)
{
    return a[0] == b[0] && a[1] == b[1] && a[2] == b[2];
}

// How many bytes from `a` on equal those from `b` on, at most `limit`.
inline qsizetype matching(const uchar *a, const uchar *b, qsizetype limit)
{
    qsizetype n = 0;
    while (n + 8 <= limit) {
        quint64 x;
        quint64 y;
        std::memcpy(&x, a + n, 8);
        std::memcpy(&y, b + n, 8);
        if (x != y)
            return n + (__builtin_ctzll(x ^ y) >> 3);
        n += 8;
    }
    while (n < limit && a[n] == b[n])
        ++n;
    return n;
}

} // namespace

qsizetype packInto(const uchar *data, qsizetype size, int pixelBytes, qsizetype rowBytes,
    bool final, QByteArray *out)
{
    return packAfter(data, 0, size, pixelBytes, rowBytes, final, out);
}

qsizetype packAfter(const uchar *data, qsizetype history, qsizetype size, int pixelBytes,
    qsizetype rowBytes, bool final, QByteArray *out)
{
    history = std::clamp<qsizetype>(history, 0, kWindow);
    const Tables &t = tables();
    const qsizetype left = std::clamp<qsizetype>(pixelBytes, 1, kWindow);
    const bool above = rowBytes > 0 && rowBytes <= kWindow && rowBytes != left;
    const Code leftCode = distanceCode(left);
    const Code aboveCode = above ? distanceCode(rowBytes) : Code{};

    // At most nine bits a literal, and a match costs at most 31 bits for
    // its three bytes or more; then the block's frame.
    const qsizetype bound = size / 8 * 11 + 64;
    if (out->size() < bound)
        out->resize(bound);
    auto *start = reinterpret_cast<uchar *>(out->data());
    BitWriter bits(start);
    bits.put({ final ? 3u : 2u, 3 }); // last block or not; fixed codes

    qsizetype i = 0;
    while (i < size) {
        const qsizetype limit = std::min<qsizetype>(kMaxMatch, size - i);
        qsizetype best = 0;
        Code distance;
        if (limit >= kMinMatch) {
            if (i + history >= left && startsAlike(data + i, data + i - left)) {
                best = matching(data + i, data + i - left, limit);
                distance = leftCode;
            }
            if (above && i + history >= rowBytes && best < limit
                && startsAlike(data + i, data + i - rowBytes)) {
                const qsizetype n = matching(data + i, data + i - rowBytes, limit);
                if (n > best) {
                    best = n;
                    distance = aboveCode;
                }
            }
        }
        if (best >= kMinMatch) {
            bits.put(t.length[best]);
            bits.put(distance);
            i += best;
        } else {
            bits.put(t.literal[data[i]]);
            ++i;
        }
    }
    bits.put({ 0, 7 }); // the end of the block
    if (!final) {
        // An empty stored block brings the stream to a byte boundary.
        bits.put({ 0, 3 });
        uchar *end = bits.align();
        const uchar empty[4] = { 0x00, 0x00, 0xFF, 0xFF };
        std::memcpy(end, empty, 4);
        return qsizetype(end + 4 - start);
    }
    return qsizetype(bits.align() - start);
}

QByteArray pack(const uchar *data, qsizetype size, int pixelBytes, qsizetype rowBytes, bool final)
{
    QByteArray out;
    out.truncate(packInto(data, size, pixelBytes, rowBytes, final, &out));
    return out;
}

} // namespace rundeflate
