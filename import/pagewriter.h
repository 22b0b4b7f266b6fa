#pragma once
// The page writer the conversion shares between picture files and the
// pictures of comic archives: one page per frame, sized by the picture's
// own resolution, with one page counter across the calls of a conversion.

#include "import/pageimport.h"

#include <QList>
#include <QSaveFile>
#include <QSize>

class QImageReader;
class QPainter;
class QPdfWriter;

namespace PageImport {

// Draws the frames `reader` yields as pages. On false `error` holds the
// reason, or is unchanged when the cause was cancellation.
bool writeImagePages(QImageReader &reader, QPdfWriter &writer, QPainter &painter, int &pageCount,
    const Options &options, QString &error);

// The pictures of a comic archive, in the natural order of their names.
bool writeComic(const QString &path, QPdfWriter &writer, const Options &options, QString &error);

// A frame's page size in points from its pixels and the dots per metre its
// reader reports (0 or the toolkit's default: none recorded); false with the
// message when a side falls outside what a page may have.
bool frameSizeInPoints(QSize pixels, int dotsPerMeterX, int dotsPerMeterY, double &width,
    double &height, QString &error);

enum class JpegPage { Written, NotPlain, Failed };

// A PDF whose pages are JPEG pictures kept byte for byte, one page each,
// sized like drawn frames. Nothing is in place until finish() succeeds.
class PlainJpegPdf
{
public:
    explicit PlainJpegPdf(const QString &pdfPath);
    // NotPlain: the picture cannot go in as it is and nothing was added.
    JpegPage addPage(const QByteArray &jpeg, QString &error);
    bool finish();

private:
    void write(const QByteArray &bytes);
    int beginObject();

    QSaveFile m_out;
    bool m_ok = false;
    QList<qint64> m_offsets; // by object number - 1
    QList<int> m_pages;
};
// A comic archive whose pictures are all plain JPEGs, each embedded
// unchanged; NotPlain as soon as one is not (the archive is then drawn).
JpegPage writeComicPlain(const QString &path, const QString &pdfPath, const Options &options,
    QString &error);

// A JPEG file embedded unchanged as the only page of `pdfPath`. NotPlain:
// nothing written, the file goes the drawing way; Failed: `error` holds the
// reason, or is empty when only the writing failed.
JpegPage writeJpegPage(const QString &path, const QString &pdfPath, QString &error);

inline bool isCancelled(const Options &options)
{
    return options.cancel && options.cancel->load();
}

} // namespace PageImport
