// The picture-per-page PDF: its encoders, its objects and its exact size.

#include "pdf/rasterpdfwriter.h"

#include <QIODevice>
#include <QPainter>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#if !defined(JCS_EXTENSIONS)
#error "libjpeg-turbo is needed: 32-bit rows are handed to it as they are"
#endif

namespace rasterpdf {

namespace {

constexpr char kObjectStart[] = " 0 obj\n";
constexpr char kObjectEnd[] = "\nendobj\n";
constexpr int kFrameBytes = 15;  // " 0 obj\n" and "\nendobj\n"
// A grey above this is a white pixel of a 1-bit page.
constexpr int kMonoWhiteAbove = 205;

QByteArray decimal(qint64 value)
{
    return QByteArray::number(value);
}

}  // namespace

namespace {

// libjpeg reports a failure by calling error_exit, which must not return:
// it jumps back to the encoder, which then gives nothing.
struct JpegErrors {
    jpeg_error_mgr base;
    std::jmp_buf back;
};

[[noreturn]] void jumpBack(j_common_ptr cinfo)
{
    std::longjmp(reinterpret_cast<JpegErrors *>(cinfo->err)->back, 1);
}

void ignoreMessage(j_common_ptr) {}

// The JPEG stream grows straight in a QByteArray.
struct JpegSink {
    jpeg_destination_mgr base;
    QByteArray *bytes;
};

constexpr qsizetype kSinkStep = 256 * 1024;

// Nothing may be thrown through libjpeg: running out of memory fails the
// encoding as libjpeg's own failures do.
bool resized(QByteArray *bytes, qsizetype size)
{
    try {
        bytes->resize(size);
    } catch (...) {
        return false;
    }
    return true;
}

void startSink(j_compress_ptr cinfo)
{
    auto *sink = reinterpret_cast<JpegSink *>(cinfo->dest);
    if (!resized(sink->bytes, kSinkStep))
        jumpBack(reinterpret_cast<j_common_ptr>(cinfo));
    sink->base.next_output_byte = reinterpret_cast<JOCTET *>(sink->bytes->data());
    sink->base.free_in_buffer = size_t(kSinkStep);
}

boolean growSink(j_compress_ptr cinfo)
{
    // Called when the buffer is full, whatever free_in_buffer says.
    auto *sink = reinterpret_cast<JpegSink *>(cinfo->dest);
    const qsizetype used = sink->bytes->size();
    if (!resized(sink->bytes, used * 2))
        jumpBack(reinterpret_cast<j_common_ptr>(cinfo));
    sink->base.next_output_byte = reinterpret_cast<JOCTET *>(sink->bytes->data()) + used;
    sink->base.free_in_buffer = size_t(used);
    return TRUE;
}

void endSink(j_compress_ptr cinfo)
{
    auto *sink = reinterpret_cast<JpegSink *>(cinfo->dest);
    sink->bytes->resize(sink->bytes->size() - qsizetype(sink->base.free_in_buffer));
}

// The rows of the picture (8-bit grey, or 32-bit RGB in memory order) as a
// baseline JPEG with optimised Huffman tables; false on any failure. The
// code between setjmp and the last libjpeg call holds no object that needs
// destroying, so that the jump back skips nothing.
bool encodeJpeg(const QImage &picture, bool grey, int quality, QByteArray *out)
{
    const int width = picture.width();
    const int height = picture.height();
    // Grey rows are widened to whole blocks in this buffer where needed.
    const size_t stride = (size_t(width) + DCTSIZE - 1) / DCTSIZE * DCTSIZE;
    const bool widen = grey && stride != size_t(width);
    std::vector<JSAMPLE> padded(widen ? stride * DCTSIZE : 0);
    jpeg_compress_struct cinfo{};
    JpegErrors errors;
    cinfo.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = jumpBack;
    errors.base.output_message = ignoreMessage;
    JpegSink sink;
    sink.base.init_destination = startSink;
    sink.base.empty_output_buffer = growSink;
    sink.base.term_destination = endSink;
    sink.bytes = out;
    if (setjmp(errors.back)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    cinfo.dest = &sink.base;
    cinfo.image_width = JDIMENSION(width);
    cinfo.image_height = JDIMENSION(height);
    cinfo.input_components = grey ? 1 : 4;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_BGRX;
#else
    cinfo.in_color_space = grey ? JCS_GRAYSCALE : JCS_EXT_XRGB;
#endif
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    if (!grey) {
        jpeg_start_compress(&cinfo, TRUE);
        while (cinfo.next_scanline < cinfo.image_height) {
            JSAMPROW row = const_cast<JSAMPROW>(picture.constScanLine(int(cinfo.next_scanline)));
            jpeg_write_scanlines(&cinfo, &row, 1);
        }
    } else {
        // Grey rows go to the transform as they are, eight at a time, where
        // libjpeg would first copy them byte by byte: the rows are widened
        // to whole blocks and the last row repeated below the picture, as
        // libjpeg pads them itself, so the stream is the same.
        cinfo.raw_data_in = TRUE;
        jpeg_start_compress(&cinfo, TRUE);
        JSAMPROW rows[DCTSIZE];
        JSAMPARRAY planes[1] = {rows};
        for (int top = 0; top < height; top += DCTSIZE) {
            for (int k = 0; k < DCTSIZE; ++k) {
                const uchar *line = picture.constScanLine(std::min(top + k, height - 1));
                if (widen) {
                    JSAMPLE *row = padded.data() + stride * size_t(k);
                    std::memcpy(row, line, size_t(width));
                    std::memset(row + width, line[width - 1], stride - size_t(width));
                    rows[k] = row;
                } else {
                    rows[k] = const_cast<JSAMPROW>(line);
                }
            }
            jpeg_write_raw_data(&cinfo, planes, DCTSIZE);
        }
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

}  // namespace

QByteArray imageToJpegBytes(QImage picture, int quality, bool grayscale)
{
    if (picture.isNull())
        return {};
    if (picture.hasAlphaChannel()) {
        // JPEG has no transparency: what shows through is the white of paper.
        QImage opaque(picture.size(), QImage::Format_RGB32);
        if (opaque.isNull())
            return {};
        opaque.fill(Qt::white);
        QPainter painter(&opaque);
        painter.drawImage(0, 0, picture);
        painter.end();
        picture = opaque;
    }
    // The encoder reads 32-bit rows as they are; any other colour format is
    // made 32-bit first. A grey picture (a grey scan's own pixels) stays
    // grey: colour channels would only repeat it.
    const bool grey = grayscale || picture.format() == QImage::Format_Grayscale8;
    if (grey)
        picture = picture.convertToFormat(QImage::Format_Grayscale8);
    else if (picture.format() != QImage::Format_RGB32)
        picture = picture.convertToFormat(QImage::Format_RGB32);
    if (picture.isNull())
        return {};
    QByteArray bytes;
    if (!encodeJpeg(picture, grey, std::clamp(quality, 1, 100), &bytes))
        return {};
    return bytes;
}

QByteArray imageToMonoFlateBytes(const QImage &picture)
{
    if (picture.isNull())
        return {};
    // A drawn page (opaque 32-bit) is judged row by row: a row of grey
    // pixels (red, green and blue equal), as text pages are throughout, by
    // that grey, which is what Qt's colour-managed conversion gives for
    // them; any other row through that conversion. Converting every row
    // took longer than packing and compressing together.
    const bool rgb = picture.format() == QImage::Format_RGB32;
    const QImage grey = rgb || picture.format() == QImage::Format_Grayscale8
                            ? picture
                            : picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    const int width = grey.width();
    const int height = grey.height();
    const qsizetype rowBytes = (qsizetype(width) + 7) / 8;
    QByteArray packed(rowBytes * height, '\0');
    const auto pack = [width](const uchar *values, int step, uchar *row) {
        for (int x = 0; x < width; ++x, values += step) {
            if (*values > kMonoWhiteAbove)
                row[x / 8] |= uchar(0x80 >> (x % 8));
        }
    };
    const auto rowAt = [&](int y) {
        return reinterpret_cast<uchar *>(packed.data()) + rowBytes * y;
    };
    const auto isGreyRow = [&](int y) {
        const auto *src = reinterpret_cast<const quint32 *>(grey.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            const quint32 p = src[x];
            if (((p >> 8) & 0xffffu) != (p & 0xffu) * 0x101u)
                return false;
        }
        return true;
    };
    for (int y = 0; y < height;) {
        if (!rgb) {
            pack(grey.constScanLine(y), 1, rowAt(y));
            ++y;
            continue;
        }
        if (isGreyRow(y)) {
            // Blue, the lowest byte of each pixel in memory on little-endian
            // machines; any byte of the three elsewhere.
            const uchar *bytes = grey.constScanLine(y);
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
            pack(bytes, 4, rowAt(y));
#else
            pack(bytes + 3, 4, rowAt(y));
#endif
            ++y;
            continue;
        }
        // Rows in colour that follow each other are converted together.
        int end = y + 1;
        while (end < height && !isGreyRow(end))
            ++end;
        const QImage block(grey.constScanLine(y), width, end - y, grey.bytesPerLine(),
                           QImage::Format_RGB32);
        const QImage blockGrey = block.convertToFormat(QImage::Format_Grayscale8);
        if (blockGrey.isNull())
            return {};
        for (int k = 0; k < end - y; ++k)
            pack(blockGrey.constScanLine(k), 1, rowAt(y + k));
        y = end;
    }
    const QByteArray compressed = qCompress(packed, 9);
    // qCompress puts the length in front of the zlib stream; the file holds
    // the stream alone.
    if (compressed.size() <= 4)
        return {};
    return compressed.mid(4);
}

namespace {

// Rows first…last-1 of the picture as RGB, packed as raw deflate blocks that
// end on a byte boundary (the last strip ends the stream), so strips packed
// apart join into one stream; `adler` gets the checksum of the strip's bytes.
bool packRgbStrip(const QImage &picture, int first, int last, bool final, QByteArray &out, uLong &adler)
{
    const int width = picture.width();
    z_stream stream{};
    // The fastest level: on painted pages it packs within a few per cent of
    // the default level in well under half the time.
    if (deflateInit2(&stream, Z_BEST_SPEED, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    adler = adler32(0L, Z_NULL, 0);
    QByteArray row(qsizetype(width) * 3, '\0');
    char chunk[65536];
    bool ok = true;
    // Pages painted opaque or with plain alpha are read in place; any other
    // format one row at a time.
    const bool direct = picture.format() == QImage::Format_RGB32
                        || picture.format() == QImage::Format_ARGB32;
    // An opaque picture needs no blending with the paper.
    const bool opaque = picture.format() == QImage::Format_RGB32;
    for (int y = first; y < last && ok; ++y) {
        QImage line;
        if (!direct) {
            line = picture.copy(0, y, width, 1).convertToFormat(QImage::Format_ARGB32);
            if (line.isNull()) {
                ok = false;
                break;
            }
        }
        const auto *src = reinterpret_cast<const QRgb *>(direct ? picture.constScanLine(y)
                                                                : line.constScanLine(0));
        auto *dst = reinterpret_cast<uchar *>(row.data());
        for (int x = 0; opaque && x < width; ++x) {
            const QRgb p = src[x];
            dst[3 * x] = uchar(qRed(p));
            dst[3 * x + 1] = uchar(qGreen(p));
            dst[3 * x + 2] = uchar(qBlue(p));
        }
        for (int x = 0; !opaque && x < width; ++x) {
            const QRgb p = src[x];
            const int a = qAlpha(p);
            // Laid on white: the colour where opaque, paper where clear.
            dst[3 * x] = uchar((qRed(p) * a + 255 * (255 - a)) / 255);
            dst[3 * x + 1] = uchar((qGreen(p) * a + 255 * (255 - a)) / 255);
            dst[3 * x + 2] = uchar((qBlue(p) * a + 255 * (255 - a)) / 255);
        }
        adler = adler32(adler, reinterpret_cast<const Bytef *>(row.constData()), uInt(row.size()));
        stream.next_in = reinterpret_cast<Bytef *>(row.data());
        stream.avail_in = uInt(row.size());
        const bool end = y + 1 == last;
        const int flush = !end ? Z_NO_FLUSH : final ? Z_FINISH : Z_SYNC_FLUSH;
        int status = Z_OK;
        do {
            stream.next_out = reinterpret_cast<Bytef *>(chunk);
            stream.avail_out = sizeof(chunk);
            status = deflate(&stream, flush);
            if (status == Z_STREAM_ERROR) {
                ok = false;
                break;
            }
            out.append(chunk, qsizetype(sizeof(chunk) - stream.avail_out));
        } while (stream.avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
    }
    deflateEnd(&stream);
    return ok;
}

}  // namespace

QByteArray joinedDeflateStrips(int strips, const StripPacker &packStrip)
{
    if (strips < 1)
        return {};
    std::vector<QByteArray> packed(static_cast<size_t>(strips));
    std::vector<quint32> adlers(size_t(strips), 0);
    std::vector<qint64> lengths(size_t(strips), 0);
    std::vector<char> ok(size_t(strips), 0);
    const auto pack = [&](int k) {
        ok[size_t(k)] = packStrip(k, k + 1 == strips, &packed[size_t(k)], &adlers[size_t(k)], &lengths[size_t(k)]);
    };
    std::vector<std::thread> helpers;
    for (int k = 1; k < strips; ++k)
        helpers.emplace_back(pack, k);
    pack(0);
    for (std::thread &helper : helpers)
        helper.join();
    // A zlib stream: the header of the fastest level, the strips' blocks, the
    // checksum of all the bytes.
    QByteArray out("\x78\x01", 2);
    uLong adler = adlers[0];
    for (int k = 0; k < strips; ++k) {
        if (!ok[size_t(k)])
            return {};
        out += packed[size_t(k)];
        packed[size_t(k)].clear();
        if (k > 0)
            adler = adler32_combine(adler, adlers[size_t(k)], z_off_t(lengths[size_t(k)]));
    }
    const char tail[4] = { char(adler >> 24), char(adler >> 16), char(adler >> 8), char(adler) };
    out.append(tail, 4);
    return out;
}

QByteArray imageToRgbFlateBytes(const QImage &picture, int threads)
{
    if (picture.isNull())
        return {};
    const int height = picture.height();
    // Strips of fewer rows than this are not worth a thread.
    constexpr int kMinStripRows = 64;
    const int strips = std::clamp(std::min(threads, height / kMinStripRows), 1, 16);
    return joinedDeflateStrips(strips,
        [&](int k, bool final, QByteArray *packed, quint32 *adler, qint64 *length) {
            const int first = int(qint64(height) * k / strips);
            const int last = int(qint64(height) * (k + 1) / strips);
            *length = qint64(last - first) * picture.width() * 3;
            uLong sum = 0;
            const bool ok = packRgbStrip(picture, first, last, final, *packed, sum);
            *adler = quint32(sum);
            return ok;
        });
}

QByteArray pdfNumber(double value)
{
    QByteArray text = QByteArray::number(value, 'f', 3);
    if (text.contains('.')) {
        while (text.endsWith('0'))
            text.chop(1);
        if (text.endsWith('.'))
            text.chop(1);
    }
    if (text == "-0")
        text = "0";
    return text;
}

PageObjects pageObjects(int index, const PageImage &image)
{
    const int k = 3 * (index + 1);
    const QByteArray w = pdfNumber(image.widthPt);
    const QByteArray h = pdfNumber(image.heightPt);
    PageObjects objects;
    objects.page = "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + w + ' ' + h
                   + "] /Resources << /XObject << /Im0 " + decimal(k + 1)
                   + " 0 R >> >> /Contents " + decimal(k + 2) + " 0 R >>";

    QByteArray picture = "<< /Type /XObject /Subtype /Image /Width " + decimal(image.widthPx)
                         + " /Height " + decimal(image.heightPx) + ' ';
    if (image.mono)
        picture += "/ColorSpace /DeviceGray /BitsPerComponent 1 /Filter /FlateDecode ";
    else if (image.rgbFlate)
        picture += "/ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode ";
    else
        picture += QByteArray("/ColorSpace ") + (image.grey ? "/DeviceGray " : "/DeviceRGB ")
                   + "/BitsPerComponent 8 /Filter /DCTDecode ";
    picture += "/Length " + decimal(image.data.size()) + " >>\nstream\n";
    picture += image.data;
    picture += "\nendstream";
    objects.image = picture;

    // The unit picture stretched over the whole page.
    const QByteArray content = "q\n" + w + " 0 0 " + h + " 0 0 cm\n/Im0 Do\nQ\n";
    objects.content = "<< /Length " + decimal(content.size()) + " >>\nstream\n" + content
                      + "endstream";
    return objects;
}

QByteArray catalogBody()
{
    return "<< /Type /Catalog /Pages 2 0 R >>";
}

QByteArray pageTreeBody(int pageCount)
{
    QByteArray body = "<< /Type /Pages /Kids [ ";
    for (int i = 0; i < pageCount; ++i)
        body += decimal(3 * (i + 1)) + " 0 R ";
    body += "] /Count " + decimal(pageCount) + " >>";
    return body;
}

qint64 serializedPdfObjectSize(int number, const QByteArray &body)
{
    return decimal(number).size() + body.size() + kFrameBytes;
}

bool writePdfObject(QIODevice &file, qint64 &position, QList<qint64> &offsets, int number,
                    const QByteArray &body)
{
    if (number < 0)
        return false;
    if (offsets.size() < number + 1)
        offsets.resize(number + 1, 0);
    offsets[number] = position;
    position += serializedPdfObjectSize(number, body);
    const QByteArray opening = decimal(number) + kObjectStart;
    if (file.write(opening) != opening.size())
        return false;
    if (file.write(body) != body.size())
        return false;
    const qint64 endLength = qint64(sizeof(kObjectEnd) - 1);
    return file.write(kObjectEnd, endLength) == endLength;
}

QByteArray header()
{
    return QByteArray("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n", 15);
}

QByteArray crossReference(int size, const QList<qint64> &offsets, qint64 tableStart)
{
    QByteArray text = "xref\n0 " + decimal(size);
    // The free entry's leading line feed ends the "0 S" line: 21 bytes.
    text += "\n0000000000 65535 f \n";
    for (int j = 1; j < size; ++j) {
        const qint64 offset = j < offsets.size() ? offsets.at(j) : 0;
        text += QByteArray::number(offset).rightJustified(10, '0');
        text += " 00000 n \n";
    }
    text += "trailer\n<< /Size " + decimal(size) + " /Root 1 0 R >>\nstartxref\n"
            + decimal(tableStart) + "\n%%EOF\n";
    return text;
}

qint64 fileSize(int pageCount, qint64 pageObjectsBytes)
{
    const qint64 tableStart = header().size() + serializedPdfObjectSize(1, catalogBody())
                              + serializedPdfObjectSize(2, pageTreeBody(pageCount))
                              + pageObjectsBytes;
    // Placeholder offsets have the width of real ones.
    return tableStart + crossReference(3 * pageCount + 3, {}, tableStart).size();
}

PageFileWriter::PageFileWriter(const QString &path) : m_file(path)
{
    m_failed = !m_file.open(QIODevice::WriteOnly);
    if (!m_failed) {
        const QByteArray start = header();
        m_failed = m_file.write(start) != start.size();
        m_position = start.size();
    }
}

bool PageFileWriter::addPage(const PageImage &image)
{
    if (m_failed)
        return false;
    // The catalog and the page tree come last, once the page count is
    // known; the cross-reference finds every object wherever it lies.
    const PageObjects objects = pageObjects(m_pages, image);
    const int first = 3 * (m_pages + 1);
    m_failed = !writePdfObject(m_file, m_position, m_offsets, first, objects.page)
               || !writePdfObject(m_file, m_position, m_offsets, first + 1, objects.image)
               || !writePdfObject(m_file, m_position, m_offsets, first + 2, objects.content);
    if (m_failed)
        return false;
    ++m_pages;
    return true;
}

bool PageFileWriter::finish()
{
    if (m_failed)
        return false;
    m_failed = !writePdfObject(m_file, m_position, m_offsets, 1, catalogBody())
               || !writePdfObject(m_file, m_position, m_offsets, 2, pageTreeBody(m_pages));
    if (m_failed)
        return false;
    const QByteArray table = crossReference(3 * m_pages + 3, m_offsets, m_position);
    m_failed = m_file.write(table) != table.size() || !m_file.commit();
    return !m_failed;
}

QString PageFileWriter::errorString() const
{
    return m_file.errorString();
}

}  // namespace rasterpdf
