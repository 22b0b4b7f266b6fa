#include "paint/picturefile.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QFile>
#include <QImageReader>

namespace PictureFile {

namespace {

// The declared pixel count of the widest pixel format the decoders produce
// (16-bit RGBA) must fit under the reader's allocation limit.
constexpr int kDecodeLimitMiB = int((kMaxPixels * 8) / (1024 * 1024)) + 1;

constexpr qint64 kReadChunk = 4 * 1024 * 1024;

} // namespace

QImage read(const QString &path, const char *format, QByteArray *sha256)
{
    if (sha256)
        sha256->clear();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxFileBytes)
        return QImage();
    // Read in pieces up to one byte past the limit, so a file that grew
    // meanwhile is noticed without holding more than that.
    QByteArray bytes;
    bytes.reserve(qsizetype(file.size()));
    while (bytes.size() <= kMaxFileBytes) {
        const QByteArray chunk = file.read(qMin(kReadChunk, kMaxFileBytes + 1 - bytes.size()));
        if (chunk.isEmpty())
            break;
        bytes += chunk;
    }
    if (bytes.isEmpty() || bytes.size() > kMaxFileBytes || file.error() != QFileDevice::NoError)
        return QImage();

    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, format ? QByteArray(format) : QByteArray());
    reader.setDecideFormatFromContent(format == nullptr);
    const auto tooLarge = [](const QSize &size) {
        return qint64(size.width()) * qint64(size.height()) > kMaxPixels;
    };
    // A decoder that cannot tell the size beforehand is still held by the
    // allocation limit; its result is measured afterwards.
    if (reader.supportsOption(QImageIOHandler::Size)) {
        const QSize declared = reader.size();
        if (declared.width() <= 0 || declared.height() <= 0 || tooLarge(declared))
            return QImage();
    }
    reader.setAllocationLimit(kDecodeLimitMiB);
    const QImage image = reader.read();
    if (image.isNull() || tooLarge(image.size()))
        return QImage();
    if (sha256)
        *sha256 = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    return image;
}

} // namespace PictureFile
