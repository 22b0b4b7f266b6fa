#pragma once
// The read-only facts the document properties window shows: what is worked
// out here is shared with the window in propertiesdialog.cpp.

#include <QString>
#include <QStringList>

#include <atomic>

class PdfDocument;

namespace documentproperties {

// The fonts tab looks at this many pages from the start of the document.
constexpr int kFontPages = 20;

// "%1 Б" below one kibibyte, "%1 КБ" below one mebibyte (tenths below ten
// kibibytes, else whole kibibytes, rounded down), else "%1 МБ" with one
// decimal; the units are translated.
QString fileSizeText(qint64 bytes);

// "1.4" for the engine's 14; "—" when the version is unknown.
QString versionText(int version);

// The font families of the text of the first kFontPages pages, each once,
// in the order they are first met, with " Bold" / " Italic" added for the
// style of that first use (unless the family's name already says so).
// Reads the pages through the document, so it may run on a pool thread;
// stops early, with what it has, once `cancel` turns true.
QStringList fontFamilies(const PdfDocument &document, const std::atomic<bool> &cancel);

} // namespace documentproperties
