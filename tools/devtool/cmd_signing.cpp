// Signing: the embedded signature's prepared shell, the request file the
// signing dialog writes for the worker, and one journal append.

#include "tools/devtool/devtool.h"

#include "platform/crypto/crypto.h"
#include "signing/filesigning.h"
#include "signing/pdfsignatureshell.h"
#include "signing/signaturejournal.h"
#include "signing/signatureservice.h"

#include <QDateTime>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>

namespace {

// Three separate commands work on the files of signing: sigshell writes a PDF prepared for a
// signature, signrequest writes a request file, and journal-append records a request with its
// answer in the journal. Each is a plain function that checks its arguments, does its work and
// returns the code of ok or fail, and the Registrar objects at the end tie it to its name. They
// hand data to each other only through files. The reading helper just returns false when a file
// cannot be opened, and the caller words the message.
bool readAll(const QString &path, QByteArray *bytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    *bytes = file.readAll();
    return true;
}

int sigshell(const QStringList &args)
{
    if (args.size() != 3)
        return devtool::fail(QStringLiteral("usage: sigshell IN.pdf NAME OUT.pdf"));
    QByteArray input;
    if (!readAll(args.at(0), &input))
        return devtool::fail(QStringLiteral("cannot read %1").arg(args.at(0)));
    PdfSignatureShell shell;
    QString error;
    if (!PdfSignatureWriter::prepare(
            input, args.at(1), QDateTime::currentDateTime(), &shell, &error))
        return devtool::fail(error);
    QFile out(args.at(2));
    // Taken once, so that the bytes written, the size printed and the byte range all describe the
    // same data.
    const QByteArray pdf = shell.pdf();
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(pdf) != pdf.size())
        return devtool::fail(QStringLiteral("cannot write %1").arg(args.at(2)));
    // The byte range leaves out the hex digits together with their angle brackets, hence one byte
    // before the offset and two more in length. With offset 1000, length 200 and a file of 5000
    // bytes, a is 999 and c is 1201, which gives [0, 999, 1201, 3799].
    const qint64 a = shell.contentsOffset - 1;
    const qint64 c = a + shell.contentsLength + 2;
    return devtool::ok({ { QStringLiteral("contentsOffset"), shell.contentsOffset },
        { QStringLiteral("contentsLength"), shell.contentsLength },
        { QStringLiteral("byteRange"), QJsonArray { 0, a, c, qint64(pdf.size()) - c } },
        { QStringLiteral("size"), qint64(pdf.size()) } });
}

int signrequest(const QStringList &args)
{
    if (args.size() != 5 && args.size() != 6)
        return devtool::fail(
            QStringLiteral("usage: signrequest OUT.json INPUT OUTPUT CERT-ID MODE [TSA]"));
    SignatureRequest request;
    request.inputPath = args.at(1);
    request.outputPath = args.at(2);
    request.certificateId = args.at(3);
    // Only the form of the number is checked here; which modes exist is not tested.
    if (!devtool::parseInt(args.at(4), &request.mode))
        return 1;
    // Without the sixth argument, tsaUrl keeps the default of SignatureRequest.
    if (args.size() == 6)
        request.tsaUrl = args.at(5);
    QString error;
    if (!FileSigning::writeRequestFile(request, args.at(0), &error))
        return devtool::fail(error);
    return devtool::ok();
}

int journalAppend(const QStringList &args)
{
    if (args.size() != 3)
        return devtool::fail(QStringLiteral("usage: journal-append REQUEST.json ANSWER.json CERT"));
    QByteArray request;
    QByteArray answer;
    QByteArray cert;
    if (!readAll(args.at(0), &request) || !readAll(args.at(1), &answer)
        || !readAll(args.at(2), &cert))
        return devtool::fail(QStringLiteral("cannot read the request, answer or certificate"));
    Crypto::Certificate certificate;
    // Parsed before the append, so a certificate that cannot be read leaves the journal without a
    // new record.
    if (!Crypto::parseCertificate(cert, &certificate))
        return devtool::fail(Crypto::lastError());
    // The JSON files are turned back into the same structures that signing uses, so the record is
    // built from those and not from the raw text.
    SignatureJournal::append(
        FileSigning::requestFromJson(QJsonDocument::fromJson(request).object()),
        FileSigning::resultFromJson(QJsonDocument::fromJson(answer).object()),
        SignatureService::describeCertificate(certificate, QStringLiteral("CurrentUser\\MY")));
    return devtool::ok({ { QStringLiteral("journal"), SignatureJournal::journalPath() } });
}

// These objects do their work in their constructors, during static initialisation, so no other
// code has to name the commands.
const devtool::Registrar registerSigshell("sigshell",
    "sigshell IN.pdf NAME OUT.pdf — writes the embedded signature's prepared PDF (digits still "
    "zero) and prints the contents offset and the byte range",
    sigshell);
const devtool::Registrar registerSignrequest("signrequest",
    "signrequest OUT.json INPUT OUTPUT CERT-ID MODE [TSA] — the request file the signing dialog "
    "writes for `--qorl-sign-file`",
    signrequest);
const devtool::Registrar registerJournalAppend("journal-append",
    "journal-append REQUEST.json ANSWER.json CERT — appends the record of one signing (the "
    "worker's answer line) to the signature journal",
    journalAppend);

} // namespace
