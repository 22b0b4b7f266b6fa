#include "pdf/pdfcompact.h"

#include <QFile>
#include <QMutex>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFWriter.hh>

#include <exception>
#include <memory>

namespace pdfcompact {

namespace {

QMutex g_hookMutex;
std::function<QByteArray(const QByteArray &)> g_hook;

} // namespace

void setTestHook(std::function<QByteArray(const QByteArray &)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

bool versionAllowsObjectStreams(const QByteArray &pdf)
{
    // "%PDF-1.5" or later anywhere in the first kilobyte, as readers look for it.
    const qsizetype at = pdf.left(1024).indexOf("%PDF-");
    if (at < 0 || pdf.size() < at + 8)
        return false;
    const char major = pdf.at(at + 5);
    const char minor = pdf.at(at + 7);
    if (major < '1' || major > '9' || pdf.at(at + 6) != '.' || minor < '0' || minor > '9')
        return false;
    return major > '1' || minor >= '5';
}

namespace {

// The bytes a writer put out in memory; empty when it wrote nothing.
QByteArray writtenBytes(QPDFWriter &out)
{
    std::shared_ptr<Buffer> buffer = out.getBufferSharedPointer();
    if (!buffer || buffer->getSize() == 0)
        return {};
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()),
        qsizetype(buffer->getSize()));
}

// The text of the exception being handled, for `error` when asked for.
void noteFailure(QString *error)
{
    try {
        throw;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        if (error)
            *error = QStringLiteral("unknown failure");
    }
}

// Gives every embedded TrueType program the rewriting's result where that
// is smaller; a program that cannot be read stays as it is.
void rewriteTrueTypePrograms(QPDF &in, const std::function<QByteArray(const QByteArray &)> &rewrite)
{
    for (QPDFObjectHandle object : in.getAllObjects()) {
        if (!object.isDictionary() || !object.getKey("/Type").isNameAndEquals("/FontDescriptor"))
            continue;
        QPDFObjectHandle program = object.getKey("/FontFile2");
        if (!program.isStream())
            continue;
        std::shared_ptr<Buffer> data;
        try {
            data = program.getStreamData(qpdf_dl_generalized);
        } catch (...) {
            continue;
        }
        if (!data || data->getSize() == 0)
            continue;
        const QByteArray original(
            reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
        const QByteArray rewritten = rewrite(original);
        if (rewritten.isEmpty() || rewritten.size() >= original.size())
            continue;
        // Written without a filter, the program is compressed on writing.
        program.replaceStreamData(std::string(rewritten.constData(), size_t(rewritten.size())),
            QPDFObjectHandle::newNull(), QPDFObjectHandle::newNull());
        program.getDict().replaceKey("/Length1", QPDFObjectHandle::newInteger(rewritten.size()));
    }
}

} // namespace

QByteArray compact(const QByteArray &pdf, const Options &options, QString *error)
{
    {
        QMutexLocker lock(&g_hookMutex);
        if (g_hook) {
            QByteArray packed = g_hook(pdf);
            if (packed.isEmpty() && error)
                *error = QStringLiteral("compaction refused by the test hook");
            return packed;
        }
    }
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        const std::string password = options.password.toStdString();
        in.processMemoryFile("saved document", pdf.constData(), size_t(pdf.size()),
            password.empty() ? nullptr : password.c_str());
        // A file the engine wrote that needs repairs to be read is kept as
        // the engine wrote it: repairs could change what it holds.
        if (in.anyWarnings()) {
            if (error)
                *error = QStringLiteral("the written file needs repairs to be read");
            return {};
        }
        if (options.trueTypeProgram)
            rewriteTrueTypePrograms(in, options.trueTypeProgram);
        QPDFWriter out(in);
        out.setOutputMemory();
        out.setObjectStreamMode(options.objectStreams ? qpdf_o_generate : qpdf_o_preserve);
        // Streams keep their filters byte for byte; only plain ones get compressed.
        out.setDecodeLevel(qpdf_dl_none);
        out.setCompressStreams(true);
        out.setPreserveEncryption(true);
        out.setLinearization(false);
        out.write();
        if (in.anyWarnings()) {
            if (error)
                *error = QStringLiteral("packing the file gave warnings");
            return {};
        }
        return writtenBytes(out);
    } catch (...) {
        noteFailure(error);
    }
    return {};
}

QByteArray withClassicCrossReference(const QByteArray &pdf, QString *error)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        in.processMemoryFile("document copy", pdf.constData(), size_t(pdf.size()));
        QPDFWriter out(in);
        out.setOutputMemory();
        out.setObjectStreamMode(qpdf_o_disable);
        out.setDecodeLevel(qpdf_dl_none);
        out.setPreserveEncryption(true);
        out.setLinearization(false);
        out.write();
        return writtenBytes(out);
    } catch (...) {
        noteFailure(error);
    }
    return {};
}

int pageCountOfAnotherReader(const QByteArray &pdf, const QByteArray &password)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        const std::string pass = password.toStdString();
        in.processMemoryFile("opened document", pdf.constData(), size_t(pdf.size()),
            pass.empty() ? nullptr : pass.c_str());
        return int(in.getAllPages().size());
    } catch (...) {
        return -1;
    }
}

int pageCountOfFile(const QString &path)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        in.setAttemptRecovery(false);
        in.processFile(QFile::encodeName(path).constData());
        return int(in.getAllPages().size());
    } catch (...) {
        return -1;
    }
}

} // namespace pdfcompact
