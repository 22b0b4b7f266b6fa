#pragma once
// The page writer the conversion shares between picture files and the
// pictures of comic archives: one page per frame, sized by the picture's
// own resolution, with one page counter across the calls of a conversion.

#include "import/pageimport.h"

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

inline bool isCancelled(const Options &options)
{
    return options.cancel && options.cancel->load();
}

} // namespace PageImport
