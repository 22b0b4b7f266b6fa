#pragma once
// Packs a PDF file the engine has just written. The engine writes every
// object out on its own and keeps objects nothing refers to any more, so a
// file that packed its objects into object streams would grow with each save.
// Compaction drops unreferenced objects, packs the rest into object streams
// (where the file's version allows them), compresses streams left plain and
// changes nothing else (unless asked to rewrite font programs): encryption,
// passwords and permissions stay as they were.

#include <QByteArray>
#include <QString>
#include <functional>

namespace pdfcompact {

struct Options {
    // The password the document was opened with (empty when none).
    QByteArray password;
    // Pack objects into object streams (only files of version 1.5 and later may hold them).
    bool objectStreams = true;
    // When set, applied to every TrueType font program (FontFile2) the file
    // embeds; a result that is empty or no smaller leaves the program as it was.
    std::function<QByteArray(const QByteArray &)> trueTypeProgram;
};

// The packed file; empty with *error set when the input cannot be packed
// without changing it (then the caller keeps the input as it is).
QByteArray compact(const QByteArray &pdf, const Options &options, QString *error = nullptr);

// The same file with every object on its own and a classic cross-reference
// table (no object or cross-reference streams), for writers that append to
// such tables; empty with *error set when it cannot be rewritten.
QByteArray withClassicCrossReference(const QByteArray &pdf, QString *error = nullptr);

// Whether a file's header declares a version that allows object streams.
bool versionAllowsObjectStreams(const QByteArray &pdf);

// The pages another reader finds in a file (one whose cross-reference table
// the engine had to rebuild); -1 when it cannot read the file either.
int pageCountOfAnotherReader(const QByteArray &pdf, const QByteArray &password);

// The pages of the file at `path`, read without loading the whole file (its
// cross-reference and page tree only); -1 when it cannot be read that way.
int pageCountOfFile(const QString &path);

// Seam for tests: replaces the packing when set (return empty to fail).
void setTestHook(std::function<QByteArray(const QByteArray &)> hook);

} // namespace pdfcompact
