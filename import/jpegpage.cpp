// A JPEG file that a PDF reader can draw as it is becomes a one-page PDF
// holding its bytes unchanged: nothing is decoded or compressed again, so a
// camera picture costs a copy instead of a decode and a fresh lossy encode.
// Anything the plain embedding would show differently (an EXIF turn, CMYK or
// Adobe colour transforms, 12-bit samples, arithmetic coding, a file cut
// short) is left to the drawing path.

#include "import/pagewriter.h"

#include "app/translation.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>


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
bool endsWhole(const QByteArray &jpeg)
{
    qsizetype end = jpeg.size();
    while (end > 0 && (jpeg[end - 1] == '\0' || jpeg[end - 1] == '\n' || jpeg[end - 1] == '\r'))
        --end;
    return end >= 2 && uchar(jpeg[end - 2]) == 0xFF && uchar(jpeg[end - 1]) == 0xD9;
}

QByteArray number(double value)
{
    return QByteArray::number(value, 'f', 4);
}

} // namespace

PlainJpegPdf::PlainJpegPdf(const QString &pdfPath)
    : m_out(pdfPath)
{
    m_ok = m_out.open(QIODevice::WriteOnly);
    // Objects 1 and 2, the catalogue and the page tree, are written last.
    m_offsets = { 0, 0 };
    write("%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
}

void PlainJpegPdf::write(const QByteArray &bytes)
{
    m_ok = m_ok && m_out.write(bytes) == bytes.size();
}

int PlainJpegPdf::beginObject()
{
    m_offsets << m_out.pos();
    const int number = int(m_offsets.size());
    write(QByteArray::number(number) + " 0 obj\n");
    return number;
}

JpegPage PlainJpegPdf::addPage(const QByteArray &jpeg, QString &error)
{
    JpegFacts facts;
    // Oversized pictures are refused by the drawing path, in its words.
    if (!readFacts(jpeg.left(65536 + 1024), facts) || !endsWhole(jpeg)
        || qint64(facts.width) * facts.height > kMaxPixels)
        return JpegPage::NotPlain;
    {
        QByteArray copy = jpeg; // shares the data
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer);
        if (reader.format() != "jpeg" || reader.transformation() != QImageIOHandler::TransformationNone
            || reader.size() != QSize(facts.width, facts.height))
            return JpegPage::NotPlain;
    }
    if (m_pages.size() >= kMaxPages) {
        error = uiTranslate(QStringLiteral("Слишком много страниц (максимум 2000)."));
        return JpegPage::Failed;
    }
    double width = 0;
    double height = 0;
    if (!frameSizeInPoints(QSize(facts.width, facts.height), facts.dotsPerMeterX,
            facts.dotsPerMeterY, width, height, error))
        return JpegPage::Failed;

    const int image = beginObject();
    write("<< /Type /XObject /Subtype /Image /Width " + QByteArray::number(facts.width)
        + " /Height " + QByteArray::number(facts.height) + " /ColorSpace "
        + (facts.components == 1 ? "/DeviceGray" : "/DeviceRGB")
        + " /BitsPerComponent 8 /Filter /DCTDecode /Length " + QByteArray::number(jpeg.size())
        + " >>\nstream\n");
    write(jpeg);
    write("\nendstream\nendobj\n");
    const QByteArray content = "q " + number(width) + " 0 0 " + number(height) + " 0 0 cm /Im0 Do Q\n";
    const int contents = beginObject();
    write("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content
        + "endstream\nendobj\n");
    m_pages << beginObject();
    write("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 " + number(width) + ' ' + number(height)
        + "] /Resources << /XObject << /Im0 " + QByteArray::number(image)
        + " 0 R >> >> /Contents " + QByteArray::number(contents) + " 0 R >>\nendobj\n");
    return m_ok ? JpegPage::Written : JpegPage::Failed;
}

bool PlainJpegPdf::finish()
{
    if (!m_ok || m_pages.isEmpty())
        return false;
    m_offsets[0] = m_out.pos();
    write("1 0 obj\n<< /Type /Catalog /Pages 2 0 R >>\nendobj\n");
    m_offsets[1] = m_out.pos();
    QByteArray kids;
    for (const int page : std::as_const(m_pages))
        kids += QByteArray::number(page) + " 0 R ";
    write("2 0 obj\n<< /Type /Pages /Kids [" + kids + "] /Count "
        + QByteArray::number(m_pages.size()) + " >>\nendobj\n");
    const qint64 xref = m_out.pos();
    QByteArray table = "xref\n0 " + QByteArray::number(m_offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (const qint64 offset : std::as_const(m_offsets))
        table += QByteArray::number(offset).rightJustified(10, '0') + " 00000 n \n";
    table += "trailer\n<< /Size " + QByteArray::number(m_offsets.size() + 1)
        + " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    write(table);
    return m_ok && m_out.commit();
}

JpegPage writeJpegPage(const QString &path, const QString &pdfPath, QString &error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return JpegPage::NotPlain;
    // Only a JPEG's start is read before it is known to be one.
    const QByteArray head = file.peek(2);
    if (head.size() < 2 || uchar(head[0]) != 0xFF || uchar(head[1]) != 0xD8)
        return JpegPage::NotPlain;
    const QByteArray jpeg = file.readAll();
    PlainJpegPdf pdf(pdfPath);
    const JpegPage page = pdf.addPage(jpeg, error);
    if (page != JpegPage::Written)
        return page;
    return pdf.finish() ? JpegPage::Written : JpegPage::Failed;
}

} // namespace PageImport
