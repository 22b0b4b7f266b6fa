#pragma once
// The smallest PDF that holds one full-page picture per page, written byte
// by byte by this program, and the exact size such a file will have, known
// without writing it. The size-reduced copies of a document are made this
// way: every object is built in memory first, so the forecast of a file and
// the file itself come from the very same bytes.

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QSaveFile>
#include <QString>

#include <functional>

class QIODevice;

namespace rasterpdf {

// The picture as a JPEG; a picture with transparency is laid on white first.
// Quality is clamped to 1..100. A grey picture gives a grey JPEG whatever
// `grayscale` says. Empty on failure.
QByteArray imageToJpegBytes(QImage picture, int quality, bool grayscale);
// The picture as 1-bit rows (a grey above 205 is white, the first pixel in
// the high bit) in a bare zlib stream, as /FlateDecode reads it. Empty on
// failure.
QByteArray imageToMonoFlateBytes(const QImage &picture);
// The picture as 8-bit RGB rows in a bare zlib stream, kept exactly as
// painted (flat colours and thin lines stay sharp); what shows through
// transparency is the white of paper. Empty on failure. With `threads` above
// one, bands of rows are packed on that many threads at once (the stream is
// then a little larger). Safe on any thread.
QByteArray imageToRgbFlateBytes(const QImage &picture, int threads = 1);
// One zlib stream (the fastest level's header) joined from `strips` bands
// packed on as many threads at once. `packStrip(k, final, packed, adler,
// length)` deflates band k as raw deflate blocks that end on a byte boundary
// (a sync flush; the final band finishes the stream) and gives the Adler-32
// and length of the band's bytes. Empty when a band failed.
using StripPacker = std::function<bool(int k, bool final, QByteArray *packed, quint32 *adler, qint64 *length)>;
QByteArray joinedDeflateStrips(int strips, const StripPacker &packStrip);

// A number with at most three decimals and no trailing zeros: 612, 595.28, 0.5.
QByteArray pdfNumber(double value);

// One page's picture, encoded, with the size of the page it covers.
struct PageImage {
    double widthPt = 0;
    double heightPt = 0;
    int widthPx = 0;
    int heightPx = 0;
    QByteArray data;
    bool mono = false;  // 1-bit Flate; otherwise JPEG
    bool grey = false;  // JPEG: one grey channel
    bool rgbFlate = false;  // not mono: 8-bit RGB Flate instead of JPEG
};

// The three object bodies of page `index` (0-based): the page, its picture
// and its content stream, numbered 3(index+1) and the two after it.
struct PageObjects {
    QByteArray page;
    QByteArray image;
    QByteArray content;
};
PageObjects pageObjects(int index, const PageImage &image);

QByteArray catalogBody();
QByteArray pageTreeBody(int pageCount);

// What writePdfObject writes for the object: its number, the framing and the body.
qint64 serializedPdfObjectSize(int number, const QByteArray &body);
// Writes the framed object at `position` (the bytes written so far, which
// it advances; not every device knows its position), noting that offset at
// index `number`.
bool writePdfObject(QIODevice &file, qint64 &position, QList<qint64> &offsets, int number,
                    const QByteArray &body);

// The header line: "%PDF-1.4", a comment of four high bytes, 15 bytes in all.
QByteArray header();
// The cross-reference table, trailer and end marker for objects 1..size-1
// at `offsets` (an offset not recorded is written as zeros), the table
// starting at `tableStart`.
QByteArray crossReference(int size, const QList<qint64> &offsets, qint64 tableStart);

// The exact size of the file for `pageCount` pages whose objects together
// take `pageObjectsBytes` bytes (as serializedPdfObjectSize counts them).
qint64 fileSize(int pageCount, qint64 pageObjectsBytes);

// Such a file written page by page, each page's picture leaving memory as
// soon as it is out, so the pages of a long run never all live at once. The
// file at `path` is replaced only by finish(); dropped unfinished, the
// writer leaves it as it was.
class PageFileWriter
{
public:
    explicit PageFileWriter(const QString &path);

    bool addPage(const PageImage &image);
    int pageCount() const { return m_pages; }
    // The catalog, the page tree and the cross-reference, then the file
    // takes its place.
    bool finish();
    QString errorString() const;

private:
    QSaveFile m_file;
    qint64 m_position = 0;
    QList<qint64> m_offsets;
    int m_pages = 0;
    bool m_failed = false;
};

}  // namespace rasterpdf
