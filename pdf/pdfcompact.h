#pragma once
// Packs a PDF file the engine has just written. The engine writes every
// object out on its own and keeps objects nothing refers to any more, so a
// file that packed its objects into object streams would grow with each save.
// Compaction drops unreferenced objects, packs the rest into object streams
// (raising an older file's version to 1.5, which they need), compresses
// streams left plain and changes nothing else: encryption, passwords and
// permissions stay as they were.

#include <QByteArray>
#include <QString>
#include <functional>

namespace pdfcompact {

struct Options {
    // The password the document was opened with (empty when none).
    QByteArray password;
    // Pack objects into object streams (only files of version 1.5 and later may hold them).
    bool objectStreams = true;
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

// Whether a file claims a standard that fixes its version and forbids object
// streams at it: PDF/A (its metadata's pdfaid part) or PDF/X. A file that
// cannot be read counts as claiming one, so it is left as it is.
bool claimsFixedVersion(const QByteArray &pdf, const QByteArray &password);

// The file with a subset tag ("ABCDEF+", from the font program's bytes)
// before the name of every embedded font that has none, as a subset font's
// name must carry; for files the program draws itself, whose fonts are all
// subsets. Empty when it cannot be rewritten.
QByteArray withSubsetTags(const QByteArray &pdf);

// The pages another reader finds in a file (one whose cross-reference table
// the engine had to rebuild); -1 when it cannot read the file either.
int pageCountOfAnotherReader(const QByteArray &pdf, const QByteArray &password);

// The pages of the file at `path`, read without loading the whole file (its
// cross-reference and page tree only); -1 when it cannot be read that way.
int pageCountOfFile(const QString &path);

// Seam for tests: replaces the packing when set (return empty to fail).
void setTestHook(std::function<QByteArray(const QByteArray &)> hook);

} // namespace pdfcompact
