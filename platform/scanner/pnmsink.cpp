#include "platform/scanner/pnmsink.h"

#include <QFile>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scanner {

namespace {

bool writeAll(int fd, const uchar *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size_t(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return false;
        data += written;
        size -= written;
    }
    return true;
}

QString lastSystemError()
{
    return QString::fromLocal8Bit(std::strerror(errno));
}

}  // namespace

PnmFileSink::PnmFileSink(const QString &path) : m_path(QFile::encodeName(path)) {}

PnmFileSink::~PnmFileSink()
{
    abandon();
}

QString PnmFileSink::temporaryPath() const
{
    return QFile::decodeName(m_temporary);
}

bool PnmFileSink::failed(QString *detail, const QString &what)
{
    if (detail)
        *detail = QStringLiteral("%1: %2").arg(what, lastSystemError());
    abandon();
    return false;
}

bool PnmFileSink::prepare(QString *detail)
{
    if (m_fd >= 0)
        return true;
    m_temporary = m_path + ".XXXXXX";
    m_fd = ::mkostemp(m_temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_temporary.clear();
        return failed(detail, QFile::decodeName(m_path));
    }
    // mkostemp makes the file for its owner only; a scan gets the rights
    // any new file would have.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
    return true;
}

bool PnmFileSink::begin(const FrameLayout &layout, QString *detail)
{
    if (!prepare(detail))
        return false;
    m_layout = layout;
    // With the line count announced the header is scanimage's; without
    // it, room for any height is kept (whitespace may run on between the
    // numbers) and the count is written in when the scan ends.
    QByteArray header = QByteArray(layout.colour ? "P6\n" : "P5\n") + QByteArray::number(layout.width);
    m_heightAt = header.size();
    const QByteArray height = ' ' + QByteArray::number(layout.lines > 0 ? layout.lines : 0);
    m_heightRoom = layout.lines > 0 ? height.size() : 12;
    header += QByteArray(m_heightRoom - height.size(), ' ') + height + "\n255\n";
    m_headerSize = header.size();
    if (!writeAll(m_fd, reinterpret_cast<const uchar *>(header.constData()), header.size()))
        return failed(detail, temporaryPath());
    return true;
}

bool PnmFileSink::take(const uchar *lines, int count, QString *detail)
{
    if (m_fd < 0) {
        *detail = QStringLiteral("no file is open");
        return false;
    }
    if (!writeAll(m_fd, lines, qsizetype(count) * m_layout.lineBytes()))
        return failed(detail, temporaryPath());
    return true;
}

bool PnmFileSink::finish(int lines, QString *detail)
{
    if (m_fd < 0) {
        *detail = QStringLiteral("no file is open");
        return false;
    }
    if (lines != m_layout.lines) {
        const QByteArray height = ' ' + QByteArray::number(lines);
        if (height.size() <= m_heightRoom) {
            const QByteArray field = QByteArray(m_heightRoom - height.size(), ' ') + height;
            if (::pwrite(m_fd, field.constData(), size_t(field.size()), m_heightAt) != field.size())
                return failed(detail, temporaryPath());
        } else if (::ftruncate(m_fd, m_headerSize + qint64(m_layout.lines) * m_layout.lineBytes()) != 0) {
            // More lines than announced, and no room to say so: the file
            // keeps the lines its header announces.
            return failed(detail, temporaryPath());
        }
    }
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0)
        return failed(detail, temporaryPath());
    if (::rename(m_temporary.constData(), m_path.constData()) != 0)
        return failed(detail, QFile::decodeName(m_path));
    m_temporary.clear();
    return true;
}

void PnmFileSink::abandon()
{
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty())
        ::unlink(m_temporary.constData());
    m_temporary.clear();
}

}  // namespace scanner
