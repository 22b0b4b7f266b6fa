/*
 * Copies a package into a fresh private folder and hashes the bytes on the way. prepareSource()
 * opens the source once and does its checks and the copy through that descriptor, so replacing the
 * path meanwhile does not change what is read. System failures travel as errno values, are mapped
 * to Windows codes and worded by fail(). After success the folder and copy are left for the
 * caller; nothing here removes them.
 */
#include "platform/installer/installersource.h"

#include "platform/installer/installerlauncher.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Owns one file descriptor and closes it at the end of the scope; -1 means none. Copying is
// disabled so that two owners cannot close the same number.
class Fd
{
public:
    explicit Fd(int fd = -1)
        : m_fd(fd)
    {
    }
    ~Fd() { reset(); }
    Fd(const Fd &) = delete;
    Fd &operator=(const Fd &) = delete;
    int get() const { return m_fd; }
    void reset()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }
    int release()
    {
        const int fd = m_fd;
        m_fd = -1;
        return fd;
    }

private:
    int m_fd;
};

bool writeAll(int fd, const char *data, qint64 size)
{
    // write() may take less than asked: if 40000 of 65536 bytes go out, the loop continues with
    // the remaining 25536. On failure errno is left for the caller.
    while (size > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(size));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= n;
    }
    return true;
}

// Copies `source` into the new file `target` (created here, never an
// existing one), hashing what was written; errno on failure.
int copyHashed(int source, const QByteArray &target, QByteArray *digest)
{
    // O_EXCL makes an existing name fail with EEXIST. The mode is 0600 while the copy is being
    // made and is narrowed to 0400 at the end.
    Fd out(::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // The return value is taken before the destructor of `out` runs, so its close() cannot change
    // the reported errno.
    if (out.get() < 0)
        return errno;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QByteArray buffer(0x10000, Qt::Uninitialized);
    for (;;) {
        const ssize_t n = ::read(source, buffer.data(), static_cast<size_t>(buffer.size()));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            break;
        if (!writeAll(out.get(), buffer.constData(), n))
            return errno;
        hash.addData(QByteArrayView(buffer.constData(), n));
    }
    if (::fsync(out.get()) != 0 || ::fchmod(out.get(), 0400) != 0)
        return errno;
    // Closed by hand because close() can still report a write error; release() comes first so that
    // the destructor does not close the number again.
    if (::close(out.release()) != 0)
        return errno;
    *digest = hash.result().toHex();
    return 0;
}

unsigned long fail(unsigned long code, QString *error)
{
    if (error)
        *error = QStringLiteral("Не удалось предоставить службе Windows Installer доступ к "
                                "установщику. Код Windows: %1. Установка не запущена.")
                     .arg(code);
    return code;
}

} // namespace

namespace WindowsInstallerAccess {

unsigned long windowsErrorFromErrno(int error)
{
    // Values without a case of their own end up as 31.
    switch (error) {
    case ENOENT:
        return 2; // file not found
    case ENOTDIR:
        return 3; // path not found
    case EACCES:
    case EPERM:
        return 5; // access denied
    case EEXIST:
        return 80; // file exists
    case ENOSPC:
        return 112; // disk full
    case EROFS:
        return 19; // write protected
    case ELOOP:
    case EINVAL:
        return 87; // invalid parameter
    case EIO:
        return 1117; // I/O device error
    default:
        return 31; // device not functioning
    }
}

bool prepareSource(const QString &path, PreparedSource *prepared, QString *error)
{
    if (error)
        error->clear();
    if (path.isEmpty() || !prepared) {
        fail(InstallerCodes::ErrorInvalidParameter, error);
        return false;
    }
    const QFileInfo info(path);
    const QByteArray source = QFile::encodeName(info.absoluteFilePath());
    // With O_NOFOLLOW a symbolic link as the last path component fails with ELOOP, reported as 87.
    Fd in(::open(source.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
    if (in.get() < 0) {
        fail(windowsErrorFromErrno(errno), error);
        return false;
    }
    struct stat st {
    };
    if (::fstat(in.get(), &st) != 0) {
        fail(windowsErrorFromErrno(errno), error);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        fail(InstallerCodes::ErrorInvalidParameter, error);
        return false;
    }

    // mkdtemp() replaces the six X in this buffer, so afterwards `folder` holds the real name.
    QByteArray folder = QFile::encodeName(info.absolutePath() + QStringLiteral("/run-XXXXXX"));
    if (!::mkdtemp(folder.data())) {
        fail(windowsErrorFromErrno(errno), error);
        return false;
    }
    // mkdtemp makes the folder 0700 for this user; make sure nothing (an odd
    // file system, a race on the parent) left it open to anybody else.
    struct stat dirStat {
    };
    // The mask 077 picks the group and other bits: 0700 leaves 0 and passes, 0750 leaves 050 and
    // is refused.
    if (::lstat(folder.constData(), &dirStat) != 0 || !S_ISDIR(dirStat.st_mode)
        || dirStat.st_uid != ::geteuid() || (dirStat.st_mode & 077) != 0) {
        ::rmdir(folder.constData());
        fail(InstallerCodes::ErrorAccessDenied, error);
        return false;
    }

    const QByteArray target = folder + '/' + QFile::encodeName(info.fileName());
    QByteArray digest;
    // The error is kept in a variable because the clean-up calls below may overwrite errno.
    const int copyError = copyHashed(in.get(), target, &digest);
    if (copyError != 0) {
        ::unlink(target.constData());
        ::rmdir(folder.constData());
        fail(windowsErrorFromErrno(copyError), error);
        return false;
    }
    // Filled in only after everything succeeded; on failure the caller's structure is left
    // untouched.
    prepared->folder = QFile::decodeName(folder);
    prepared->path = QFile::decodeName(target);
    prepared->sha256 = digest;
    return true;
}

} // namespace WindowsInstallerAccess
