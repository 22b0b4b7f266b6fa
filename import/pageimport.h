#pragma once
// Turning one file chosen for import into a PDF whose pages the document
// core can insert: PDFs pass through, pictures and comic archives are drawn
// into a new PDF, office and text documents go to an outside converter.
// Conversions touch files only, never a document, so they run on any thread.

#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <atomic>
#include <memory>

namespace PageImport {

struct Options {
    // Raised by another thread; null: the conversion cannot be cancelled.
    std::shared_ptr<std::atomic<bool>> cancel;
    // When set, office and text documents go to LibreOffice run from here.
    QString converter;
    // The longest an outside converter may run.
    int timeoutMs = 120000;
};

struct Result {
    // The PDF to import: the input itself for a PDF, else a file inside
    // `tempDir`; empty unless the conversion succeeded.
    QString pdfPath;
    QString error;
    bool cancelled = false;
    // Owns the conversion's folder, removed with its last copy. Keep the
    // result (or this) alive until `pdfPath` has been read.
    std::shared_ptr<QTemporaryDir> tempDir;

    bool succeeded() const { return !pdfPath.isEmpty() && error.isEmpty() && !cancelled; }
};

// Suffixes, lower-case without the dot.
QStringList officeExtensions();
// Whatever the platform's picture reader reads, asked anew on each call.
QStringList imageExtensions();
QStringList textExtensions();
// The filter of the import file choosers.
QString fileFilter();
// Whether the file must go through an outside converter (an office or text
// name whose start is not a PDF's; an unreadable one counts as needing it).
bool requiresOffice(const QString &path);
// The notice shown when no converter fits.
QString missingOfficeMessage();

// Limits a single picture frame must keep.
constexpr qint64 kMaxPixels = 40000000;
constexpr qint64 kMaxFileBytes = 536870912;
constexpr int kMaxPages = 2000;

// Blocking; with an outside converter up to `timeoutMs` and its clean-up.
Result convert(const QString &path, const Options &options);

// Lets the picture reader decode every frame the pixel limit admits (its
// default allocation limit refuses pictures well below it). Called once at
// start-up by every program that imports.
void allowLargePictures();

} // namespace PageImport
