// The picture-per-page PDF: its encoders, its objects and its exact size.

#include "pdf/rasterpdfwriter.h"

#include <QBuffer>
#include <QIODevice>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>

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
    picture = picture.convertToFormat(grayscale ? QImage::Format_Grayscale8
                                                : QImage::Format_RGB888);
    if (picture.isNull())
        return {};
    QByteArray bytes;
    QBuffer buffer(&bytes);
    if (!buffer.open(QIODevice::WriteOnly))
        return {};
    QImageWriter writer(&buffer, "JPG");
    writer.setQuality(std::clamp(quality, 1, 100));
    writer.setOptimizedWrite(true);
    if (!writer.write(picture))
        return {};
    return bytes;
}

QByteArray imageToMonoFlateBytes(const QImage &picture)
{
    if (picture.isNull())
        return {};
    const QImage grey = picture.convertToFormat(QImage::Format_Grayscale8);
    if (grey.isNull())
        return {};
    const int width = grey.width();
    const int height = grey.height();
    const qsizetype rowBytes = (qsizetype(width) + 7) / 8;
    QByteArray packed(rowBytes * height, '\0');
    for (int y = 0; y < height; ++y) {
        const uchar *src = grey.constScanLine(y);
        auto *row = reinterpret_cast<uchar *>(packed.data()) + rowBytes * y;
        for (int x = 0; x < width; ++x) {
            if (src[x] > kMonoWhiteAbove)
                row[x / 8] |= uchar(0x80 >> (x % 8));
        }
    }
    const QByteArray compressed = qCompress(packed, 9);
    // qCompress puts the length in front of the zlib stream; the file holds
    // the stream alone.
    if (compressed.size() <= 4)
        return {};
    return compressed.mid(4);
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

}  // namespace rasterpdf
