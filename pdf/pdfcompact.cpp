// qpdf without its old pointer type: its calls give std::shared_ptr.
#define POINTERHOLDER_TRANSITION 4
#include "pdf/pdfcompact.h"
#include "pdf/fontsubset.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMutex>

#include <qpdf/Buffer.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <memory>

namespace pdfcompact {

namespace {

// Reads PDF bytes or a file with qpdf, either to answer a question about it or to write it again
// into memory. The rewriting functions load the input into a local QPDF object, set up a
// QPDFWriter on it and hand the result back through writtenBytes. No qpdf exception leaves these
// functions: it becomes an empty array, a page count of -1 or, in claimsFixedVersion, a yes. The
// state kept between calls is the test hook, which setTestHook stores and compact consults under
// this mutex.
QMutex g_hookMutex;
std::function<QByteArray(const QByteArray &)> g_hook;

} // namespace

// An empty function brings the real packing back. The call waits while compact is running a hook,
// because compact holds the same mutex for that time.
void setTestHook(std::function<QByteArray(const QByteArray &)> hook)
{
    QMutexLocker lock(&g_hookMutex);
    g_hook = std::move(hook);
}

bool versionAllowsObjectStreams(const QByteArray &pdf)
{
    // "%PDF-1.5" or later anywhere in the first kilobyte, as readers look for it.
    const qsizetype at = pdf.left(1024).indexOf("%PDF-");
    // The last character read below is at + 7, so eight bytes from the marker suffice: "%PDF-1.5"
    // alone passes. The digits are read from the full data, as a marker ending at the edge of the
    // first kilobyte has them beyond it.
    if (at < 0 || pdf.size() < at + 8)
        return false;
    const char major = pdf.at(at + 5);
    const char minor = pdf.at(at + 7);
    if (major < '1' || major > '9' || pdf.at(at + 6) != '.' || minor < '0' || minor > '9')
        return false;
    // A major digit above 1 settles it whatever the minor one is: 1.4 gives false, 1.5 and 2.0
    // give true.
    return major > '1' || minor >= '5';
}

// Looks for the PDF/X key in the information dictionary first, then searches the XMP metadata for
// marker strings.
bool claimsFixedVersion(const QByteArray &pdf, const QByteArray &password)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        const std::string pass = password.toStdString();
        in.processMemoryFile("saved document", pdf.constData(), size_t(pdf.size()),
            pass.empty() ? nullptr : pass.c_str());
        QPDFObjectHandle info = in.getTrailer().getKey("/Info");
        if (info.isDictionary() && info.hasKey("/GTS_PDFXVersion"))
            return true;
        QPDFObjectHandle metadata = in.getRoot().getKey("/Metadata");
        if (!metadata.isStream())
            return false;
        // The search needs plain text, so the stream is decoded here; one that cannot be decoded
        // throws and counts as a claim.
        const std::shared_ptr<Buffer> data = metadata.getStreamData(qpdf_dl_generalized);
        // This array borrows the buffer's memory without copying, so `data` has to outlive it.
        const QByteArray xmp = QByteArray::fromRawData(
            reinterpret_cast<const char *>(data->getBuffer()), qsizetype(data->getSize()));
        return xmp.contains("pdfaid:part") || xmp.contains("pdfxid:") || xmp.contains("GTS_PDFXVersion");
    } catch (...) {
        return true;
    }
}

namespace {

// The bytes a writer put out in memory; empty when it wrote nothing.
QByteArray writtenBytes(QPDFWriter &out)
{
    std::shared_ptr<Buffer> buffer = out.getBufferSharedPointer();
    if (!buffer || buffer->getSize() == 0)
        return {};
    // A deep copy, since the buffer goes away with its last shared pointer.
    return QByteArray(reinterpret_cast<const char *>(buffer->getBuffer()),
        qsizetype(buffer->getSize()));
}

// The text of the exception being handled, for `error` when asked for.
void noteFailure(QString *error)
{
    try {
        // Rethrows the exception in flight to learn its type, so this may be called only from
        // inside a catch block; elsewhere it would end the program.
        throw;
    } catch (const std::exception &e) {
        if (error)
            *error = QString::fromLocal8Bit(e.what());
    } catch (...) {
        if (error)
            *error = QStringLiteral("unknown failure");
    }
}

} // namespace

QByteArray compact(const QByteArray &pdf, const Options &options, QString *error)
{
    {
        // The lock stays held while the hook runs, so a hook must not call compact or setTestHook:
        // the mutex is not recursive.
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
        // qpdf reads from the caller's bytes without copying them, so `pdf` must stay unchanged
        // until `in` is gone.
        in.processMemoryFile("saved document", pdf.constData(), size_t(pdf.size()),
            password.empty() ? nullptr : password.c_str());
        // A file the engine wrote that needs repairs to be read is kept as
        // the engine wrote it: repairs could change what it holds.
        if (in.anyWarnings()) {
            if (error)
                *error = QStringLiteral("the written file needs repairs to be read");
            return {};
        }
        QPDFWriter out(in);
        out.setOutputMemory();
        out.setObjectStreamMode(options.objectStreams ? qpdf_o_generate : qpdf_o_preserve);
        // Streams keep their filters byte for byte; only plain ones get compressed.
        out.setDecodeLevel(qpdf_dl_none);
        out.setCompressStreams(true);
        out.setPreserveEncryption(true);
        out.setLinearization(false);
        out.write();
        // qpdf parses objects when they are first needed, so damage can show up only during the
        // write. The earlier check passed, hence a warning found now came from packing.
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

// No password is passed, so a file that needs one to be opened ends in the catch block and gives
// an empty result.
QByteArray withClassicCrossReference(const QByteArray &pdf, QString *error)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        in.processMemoryFile("document copy", pdf.constData(), size_t(pdf.size()));
        QPDFWriter out(in);
        out.setOutputMemory();
        // Disabling object streams takes packed objects out of them, which lets the writer use a
        // plain table.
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

namespace {

// Names come with their leading slash, so the six capitals sit at 1 to 6 and the plus at 7:
// "/ABCDEF+Arial" is tagged, "/Arial" is too short.
bool tagged(const std::string &name)
{
    if (name.size() < 8 || name[7] != '+')
        return false;
    return std::all_of(name.begin() + 1, name.begin() + 7, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The font's descriptor: its own, or its descendant's for a composite font.
QPDFObjectHandle descriptorOf(QPDFObjectHandle font)
{
    QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
    if (descendants.isArray() && descendants.getArrayNItems() > 0)
        font = descendants.getArrayItem(0);
    // A missing key gives a null object, which the caller filters out with isDictionary.
    return font.getKey("/FontDescriptor");
}

} // namespace

QByteArray withSubsetTags(const QByteArray &pdf)
{
    try {
        QPDF in;
        in.setSuppressWarnings(true);
        in.processMemoryFile("drawn text", pdf.constData(), size_t(pdf.size()));
        // The handles refer to objects inside `in`, so replacing a key here changes what the
        // writer puts out below.
        for (QPDFObjectHandle font : in.getAllObjects()) {
            if (!font.isDictionary() || !font.getKey("/Type").isNameAndEquals("/Font")
                || !font.getKey("/BaseFont").isName())
                continue;
            QPDFObjectHandle descriptor = descriptorOf(font);
            if (!descriptor.isDictionary())
                continue;
            QPDFObjectHandle program;
            for (const char *key : { "/FontFile2", "/FontFile3", "/FontFile" })
                if (descriptor.getKey(key).isStream())
                    program = descriptor.getKey(key);
            const std::string name = font.getKey("/BaseFont").getName();
            if (!program.isStream() || tagged(name))
                continue;
            // The tag depends on the stored bytes alone. A composite font and its descendant share
            // one program and so get the same tag, whichever of them comes first in the loop.
            const std::shared_ptr<Buffer> bytes = program.getRawStreamData();
            const QByteArray digest = QCryptographicHash::hash(
                QByteArrayView(reinterpret_cast<const char *>(bytes->getBuffer()), qsizetype(bytes->getSize())),
                QCryptographicHash::Sha1);
            const std::string tag = pdfinternal::subsetTagFromDigest(digest).toStdString();
            // The slash is cut from the old name and put before the tag: "/Arial" with tag ABCDEF
            // becomes "/ABCDEF+Arial".
            const QPDFObjectHandle named = QPDFObjectHandle::newName("/" + tag + "+" + name.substr(1));
            font.replaceKey("/BaseFont", named);
            // The font, its descendant and its descriptor have to carry the same name, so the new
            // one goes to all three.
            QPDFObjectHandle descendants = font.getKey("/DescendantFonts");
            if (descendants.isArray() && descendants.getArrayNItems() > 0
                && descendants.getArrayItem(0).getKey("/BaseFont").isName())
                descendants.getArrayItem(0).replaceKey("/BaseFont", named);
            if (descriptor.getKey("/FontName").isName())
                descriptor.replaceKey("/FontName", named);
        }
        QPDFWriter out(in);
        out.setOutputMemory();
        out.setDecodeLevel(qpdf_dl_none);
        out.setLinearization(false);
        out.write();
        return writtenBytes(out);
    } catch (...) {
        return {};
    }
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
        // Without recovery a broken table throws and gives -1 instead of starting a scan of the
        // whole file to rebuild it.
        in.setAttemptRecovery(false);
        in.processFile(QFile::encodeName(path).constData());
        return int(in.getAllPages().size());
    } catch (...) {
        return -1;
    }
}

} // namespace pdfcompact
