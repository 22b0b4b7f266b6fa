// A JPEG file that a PDF reader can draw as it is becomes a one-page PDF
// holding its bytes unchanged: nothing is decoded or compressed again, so a
// camera picture costs a copy instead of a decode and a fresh lossy encode.
// Anything the plain embedding would show differently (an EXIF turn, CMYK or
// Adobe colour transforms, 12-bit samples, arithmetic coding, a file cut
// short) is left to the drawing path.

#include "import/pagewriter.h"

#include <QFile>
#include <QImageReader>
#include <QSaveFile>

#include <algorithm>

namespace PageImport {

namespace {

struct JpegFacts {
    int width = 0;
    int height = 0;
    int components = 0;
    // The density the picture reader would report, dots per metre; 0: none.
    int dotsPerMeterX = 0;
    int dotsPerMeterY = 0;
};

quint16 be16(const QByteArray &bytes, int at)
{
    return quint16((uchar(bytes[at]) << 8) | uchar(bytes[at + 1]));
}

// Walks the markers up to the frame header; false for anything but a plain
// 8-bit baseline, extended or progressive frame with one or three components.
bool readFacts(const QByteArray &head, JpegFacts &facts)
{
    if (head.size() < 4 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return false;
    int at = 2;
    while (at + 4 <= head.size()) {
        if (uchar(head[at]) != 0xFF)
            return false;
        const uchar marker = uchar(head[at + 1]);
        if (marker == 0xFF) {
            ++at;
            continue;
        }
        const int length = be16(head, at + 2);
        if (length < 2 || at + 2 + length > head.size())
            return false;
        const int body = at + 4;
        if (marker == 0xE0 && length >= 16 && head.mid(body, 5) == QByteArray("JFIF", 5)) {
            // As the reader turns it into dots per metre.
            const int units = uchar(head[body + 7]);
            const int x = be16(head, body + 8);
            const int y = be16(head, body + 10);
            if (units == 1) {
                facts.dotsPerMeterX = int(100. * x / 2.54);
                facts.dotsPerMeterY = int(100. * y / 2.54);
            } else if (units == 2) {
                facts.dotsPerMeterX = 100 * x;
                facts.dotsPerMeterY = 100 * y;
            }
        } else if (marker == 0xEE) {
            return false; // Adobe colour transform
        } else if (marker == 0xC0 || marker == 0xC1 || marker == 0xC2) {
            if (length < 8 || uchar(head[body]) != 8)
                return false;
            facts.height = be16(head, body + 1);
            facts.width = be16(head, body + 3);
            facts.components = uchar(head[body + 5]);
            return facts.width > 0 && facts.height > 0
                && (facts.components == 1 || facts.components == 3);
        } else if (marker >= 0xC3 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8
            && marker != 0xCC) {
            return false; // lossless, hierarchical or arithmetic frames
        } else if (marker == 0xDA || marker == 0xD9) {
            return false;
        }
        at += 2 + length;
    }
    return false;
}

// A file cut short has no end marker; only trailing padding may follow it.
bool endsWhole(QFile &file)
{
    const qint64 tail = std::min<qint64>(file.size(), 4096);
    if (!file.seek(file.size() - tail))
        return false;
    QByteArray bytes = file.read(tail);
    while (!bytes.isEmpty() && (bytes.endsWith('\0') || bytes.endsWith('\n') || bytes.endsWith('\r')))
        bytes.chop(1);
    return bytes.endsWith("\xFF\xD9");
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 4);
}

} // namespace

JpegPage writeJpegPage(const QString &path, const QString &pdfPath, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return JpegPage::NotPlain;
    JpegFacts facts;
    // Oversized pictures are refused by the drawing path, in its words.
    if (!readFacts(file.read(65536 + 1024), facts) || !endsWhole(file)
        || qint64(facts.width) * facts.height > kMaxPixels)
        return JpegPage::NotPlain;
    {
        QImageReader reader(path);
        if (reader.format() != "jpeg" || reader.transformation() != QImageIOHandler::TransformationNone
            || reader.size() != QSize(facts.width, facts.height))
            return JpegPage::NotPlain;
    }
    double width = 0;
    double height = 0;
    if (!frameSizeInPoints(QSize(facts.width, facts.height), facts.dotsPerMeterX,
            facts.dotsPerMeterY, width, height, error))
        return JpegPage::Failed;

    QSaveFile out(pdfPath);
    if (!out.open(QIODevice::WriteOnly))
        return JpegPage::Failed;
    QList<qint64> offsets;
    const auto object = [&](const QByteArray &text) {
        offsets << out.pos();
        out.write(QByteArray::number(offsets.size()) + " 0 obj\n" + text);
    };
    out.write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
    object("<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>\nendobj\n");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(width) + ' ' + number(height)
        + "] /Resources << /XObject << /Im0 4 0 R >> >> /Contents 5 0 R >>\nendobj\n");
    object("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(facts.width)
        + " /Height " + QByteArray::number(facts.height) + " /ColorSpace "
        + (facts.components == 1 ? "/DeviceGray" : "/DeviceRGB")
        + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(file.size())
        + " >>\nstream\n");
    if (!file.seek(0))
        return JpegPage::Failed;
    while (!file.atEnd()) {
        const QByteArray chunk = file.read(1 << 20);
        if (chunk.isEmpty() || out.write(chunk) != chunk.size())
            return JpegPage::Failed;
    }
    out.write("\nendstream\nendobj\n");
    const QByteArray content = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Im0 Do Q\n";
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "endstream\nendobj\n");
    const qint64 xref = out.pos();
    QByteArray table = "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : std::as_const(offsets))
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    table += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    out.write(table);
    return out.commit() ? JpegPage::Written : JpegPage::Failed;
}

} // namespace PageImport
