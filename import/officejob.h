#pragma once
// The office job: one office, text, HTML or Markdown document becomes a PDF
// through an outside converter run in a private folder, with a private
// LibreOffice profile, a time limit and a cancel that ends the converter's
// whole process group.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <memory>

namespace PageImport {

struct OfficeJob {
    // Raised by another thread to stop the converter; null: cannot be cancelled.
    std::shared_ptr<std::atomic<bool>> cancel;
    // When set, LibreOffice is run from this program whatever the selection says.
    QString converter;
    // The longest the converter may run.
    int timeoutMs = 120000;
};

struct OfficeOutcome {
    // "output/input.pdf" in the folder when the conversion succeeded.
    QString pdfPath;
    // The user message of a failure; empty on success and on cancellation.
    QString error;
    // No converter fits the file: the caller shows its missing-converter
    // message (error stays empty).
    bool missingConverter = false;
    bool cancelled = false;
};

// Converts `path` in `folder`, an existing private folder that receives the
// input copy, the converter profile and the output. Blocks the calling
// thread until the converter ends, is stopped or times out; the converter
// is also killed when that thread ends.
OfficeOutcome officePdf(const QString &path, const QString &folder, const OfficeJob &job);

// An office document that opens only with a password: an OpenDocument file
// whose manifest declares encrypted parts, or an encrypted Office Open XML
// package (a compound file holding "EncryptionInfo"). A headless converter
// can ask nobody for the password, so such a file is refused before it starts.
bool passwordProtected(const QString &path);

// The converter profile: macros and active content off, untrusted links
// blocked, and linked content of documents never updated, so a document
// cannot make the converter fetch anything.
QByteArray converterProfileSettings();

// LibreOffice's command line for converting `input` with the profile and
// output folders inside `folder`.
QStringList libreOfficeArguments(const QString &folder, const QString &input);

// The three-line Document Builder script.
QByteArray documentBuilderScript(const QString &input, const QString &output);

// Keeps the last 4,096 bytes of the converter's output.
void appendToLog(QByteArray &log, const QByteArray &more);

// The failure message for a converter that ended without a usable PDF.
QString conversionFailure(const QString &provider, const QByteArray &log);

} // namespace PageImport
