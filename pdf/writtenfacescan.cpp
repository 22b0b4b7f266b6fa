#include "pdf/writtenfacescan.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <zlib.h>

namespace pdfinternal {

namespace {

// Object streams larger than this are not unpacked; they count as "may hold".
constexpr qsizetype kMaxObjectStream = qsizetype(64) << 20;

bool holdsMapReference(const char *data, qsizetype size)
{
    static const QByteArrayView marker("/CIDToGIDMap");
    const QByteArrayView text(data, size);
    for (qsizetype at = text.indexOf(marker); at >= 0; at = text.indexOf(marker, at + 1)) {
        qsizetype i = at + marker.size();
        while (i < size && std::isspace(uchar(data[i])))
            ++i;
        if (i < size && std::isdigit(uchar(data[i])))
            return true; // "12 0 R": a map stream, not a name such as /Identity
    }
    return false;
}

// Inflates a Flate stream that starts at `data`; false when it does not end
// cleanly within `size` bytes or grows beyond the limit.
bool inflateStream(const char *data, qsizetype size, QByteArray *out)
{
    z_stream z {};
    if (inflateInit(&z) != Z_OK)
        return false;
    z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data));
    z.avail_in = uInt(std::min<qsizetype>(size, qsizetype(UINT_MAX)));
    out->clear();
    int result = Z_OK;
    char chunk[65536];
    while (result == Z_OK) {
        z.next_out = reinterpret_cast<Bytef *>(chunk);
        z.avail_out = sizeof chunk;
        result = inflate(&z, Z_NO_FLUSH);
        out->append(chunk, qsizetype(sizeof chunk - z.avail_out));
        if (out->size() > kMaxObjectStream)
            result = Z_MEM_ERROR;
    }
    inflateEnd(&z);
    return result == Z_STREAM_END;
}

} // namespace

bool fileMayHoldWrittenFaces(const QByteArray &bytes)
{
    if (holdsMapReference(bytes.constData(), bytes.size()))
        return true;
    static const QByteArray objectStream("/ObjStm");
    qsizetype at = bytes.indexOf(objectStream);
    if (at < 0)
        return false;
    // The objects of an encrypted file's object streams cannot be read here.
    if (bytes.contains("/Encrypt"))
        return true;
    QByteArray objects;
    for (; at >= 0; at = bytes.indexOf(objectStream, at + 1)) {
        const qsizetype dictEnd = bytes.indexOf("stream", at);
        if (dictEnd < 0)
            return true;
        // The dictionary around /ObjStm names its filter; only Flate is read.
        const qsizetype dictStart = bytes.lastIndexOf("<<", at);
        const QByteArrayView dict(bytes.constData() + dictStart, dictEnd - dictStart);
        if (dictStart < 0 || !dict.contains("/FlateDecode") || dict.contains("/DecodeParms"))
            return true;
        qsizetype data = dictEnd + 6;
        if (data < bytes.size() && bytes.at(data) == '\r')
            ++data;
        if (data < bytes.size() && bytes.at(data) == '\n')
            ++data;
        if (!inflateStream(bytes.constData() + data, bytes.size() - data, &objects))
            return true;
        if (holdsMapReference(objects.constData(), objects.size()))
            return true;
        at = dictEnd;
    }
    return false;
}

} // namespace pdfinternal
