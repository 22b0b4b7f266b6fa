#pragma once
// The embedded PDF signature, written as an incremental update on the raw
// bytes of a PDF with a classic cross-reference table: an invisible
// signature field whose /Contents is reserved, the catalog pointing to it,
// and the byte range the signature covers. The signer fills the reserved
// digits afterwards without moving a byte.

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The new file is `input`, a line feed when the input lacked a final one,
// then `update`; offsets count in that whole. The input is shared, not
// copied, so a large file is held once.
struct PdfSignatureShell {
    QByteArray input;
    bool lineFeed = false;
    QByteArray update; // with the real byte range, the /Contents digits still "0"
    qint64 contentsOffset = -1; // the first reserved hexadecimal digit
    qint64 contentsLength = 131072; // reserved digits: room for 65536 bytes of CMS

    qint64 updateOffset() const { return input.size() + (lineFeed ? 1 : 0); }
    qint64 size() const { return updateOffset() + update.size(); }
    // The whole new file, put together.
    QByteArray pdf() const;
    // The bytes the signature covers: the file without the bracketed digits.
    QByteArray signedBytes() const;
};

namespace PdfSignatureWriter {

// Appends the update to `input`. `signerName` goes into /Name ("Подписант"
// when empty), `signingTime` into /M. False with the user's text in `error`
// when the file cannot take an embedded signature this way (no classic
// cross-reference section at startxref, encrypted, an AcroForm already).
bool prepare(const QByteArray &input, const QString &signerName, const QDateTime &signingTime,
    PdfSignatureShell *shell, QString *error);

// Writes the CMS message over the reserved digits (upper-case hexadecimal,
// padded with "0"). False with the too-large text when it does not fit.
bool fill(PdfSignatureShell *shell, const QByteArray &cms, QString *error);

// A PDF text string: UTF-16BE with its byte-order mark, as a hexadecimal
// string; line breaks become spaces.
QByteArray textString(const QString &text);

} // namespace PdfSignatureWriter
