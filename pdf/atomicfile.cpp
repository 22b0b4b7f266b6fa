#include "pdf/atomicfile.h"

#include "pdf/core/linkrule.h"
#include "pdf/core/siblingfiles.h"

#include "text/coretranslation.h"

#include <QFile>
#include <QMutex>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

// The new file is an unnamed file in the target's folder (O_TMPFILE) that
// gets a name only once it is complete, so a writer killed while writing
// leaves nothing. Where the file system has no unnamed files it is created
// under a unique name instead. Either way the writer holds a lock on it for
// its whole life: a sibling nobody holds belongs to a writer that is gone,
// and the next save of that target removes it.

namespace {

constexpr int kNameTries = 100;
constexpr qsizetype kBufferBytes = 1 << 16;

QMutex g_hooksMutex;
AtomicFile::TestHooks g_hooks;

AtomicFile::TestHooks hooks()
{
    QMutexLocker lock(&g_hooksMutex);
    return g_hooks;
}

QString reason(int error)
{
    return AtomicFile::systemError(error);
}

QByteArray folderOf(const QByteArray &path)
{
    return QByteArray::fromStdString(LinkRule::folderOf(path.toStdString()));
}

QByteArray nameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

unsigned fileSystemUser()
{
    const AtomicFile::TestHooks h = hooks();
    if (h.userId)
        return h.userId();
    return unsigned(::setfsuid(uid_t(-1))); // reads the id without changing it
}

QByteArray siblingName(const QByteArray &targetName)
{
    return QByteArray::fromStdString(SiblingFiles::siblingName(targetName.toStdString()));
}

bool sameFile(int fd, const QByteArray &path)
{
    return SiblingFiles::sameFile(fd, path.toStdString());
}

// The process's file mode mask, read without changing it (calling umask()
// to read it would race with other threads creating files).
mode_t currentUmask()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray &line : status.readAll().split('\n')) {
            if (line.startsWith("Umask:")) {
                bool ok = false;
                const uint mask = line.mid(6).trimmed().toUInt(&ok, 8);
                if (ok)
                    return mode_t(mask & 0777);
            }
        }
    }
    return 022;
}

// `dataOnly`: what reading the file back needs (its bytes and size), not
// its times; a data sync of a file synced already returns at once.
int syncFile(int fd, bool dataOnly = false)
{
    const AtomicFile::TestHooks h = hooks();
    if (h.sync)
        return h.sync(fd);
    int rc;
    do
        rc = dataOnly ? ::fdatasync(fd) : ::fsync(fd);
    while (rc != 0 && errno == EINTR);
    return rc;
}

void syncFolder(const QByteArray &folder)
{
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    ::fsync(fd); // the rename is done; a folder that cannot sync changes nothing for the caller
    ::close(fd);
}

} // namespace

// A buffered write-only device over the new file that keeps the system's
// reason for the first failed write (short writes included).
class AtomicFile::Writer : public QIODevice
{
public:
    explicit Writer(int fd)
        : m_fd(fd)
    {
        open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }

    // Whether bytes were written since the last successful sync (or none
    // was made yet).
    bool unsynced() const { return m_unsynced; }
    void markSynced() { m_unsynced = false; }

    bool writeOut()
    {
        m_unsynced = m_unsynced || !m_buffer.isEmpty();
        const char *data = m_buffer.constData();
        qsizetype left = m_buffer.size();
        while (left > 0 && m_errno == 0) {
            const ssize_t n = ::write(m_fd, data, size_t(left));
            if (n < 0) {
                if (errno != EINTR)
                    setFailed(errno);
                continue;
            }
            if (n == 0) {
                setFailed(ENOSPC); // a write that makes no progress has run out of room
                continue;
            }
            data += n;
            left -= n;
        }
        m_buffer.clear();
        return m_errno == 0;
    }
    int failure() const { return m_errno; }
    bool isSequential() const override { return true; }

    // Bytes of another open file, copied by the kernel where it can (no trip
    // through this process's memory), after what was written before.
    bool copyFrom(int source, qint64 offset, qint64 length)
    {
        if (!writeOut())
            return false;
        m_unsynced = m_unsynced || length > 0;
        loff_t from = loff_t(offset);
        qint64 left = length;
        bool kernelCopy = true;
        while (left > 0 && m_errno == 0 && kernelCopy) {
            const ssize_t n = ::copy_file_range(source, &from, m_fd, nullptr, size_t(left), 0);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) {
                kernelCopy = false;  // another file system or kernel: read and write below
                break;
            }
            if (n < 0) {
                setFailed(errno);
                break;
            }
            if (n == 0) {
                setFailed(EIO);  // the source ended before its length: it changed
                break;
            }
            left -= n;
        }
        QByteArray chunk;
        while (left > 0 && m_errno == 0) {
            chunk.resize(qsizetype(std::min<qint64>(left, qint64(1) << 20)));
            const ssize_t n = ::pread(source, chunk.data(), size_t(chunk.size()), off_t(from));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                setFailed(n < 0 ? errno : EIO);
                break;
            }
            m_buffer = chunk.left(n);
            if (!writeOut())
                break;
            from += n;
            left -= n;
        }
        return m_errno == 0;
    }

protected:
    qint64 readData(char *, qint64) override { return -1; }
    qint64 writeData(const char *data, qint64 size) override
    {
        if (m_errno != 0)
            return -1;
        m_buffer.append(data, qsizetype(size));
        if (m_buffer.size() >= kBufferBytes && !writeOut())
            return -1;
        return size;
    }

private:
    void setFailed(int error)
    {
        m_errno = error;
        setErrorString(reason(error));
    }

    int m_fd;
    QByteArray m_buffer;
    int m_errno = 0;
    bool m_unsynced = true;
};

AtomicFile::AtomicFile(const QString &target)
    : m_target(target)
{
}

AtomicFile::~AtomicFile()
{
    discard();
}

QString AtomicFile::replaceError(const QString &target)
{
    return coreTranslate(QStringLiteral("Не удалось заменить файл «%1»")).arg(target);
}

QString AtomicFile::systemError(int error)
{
    // The reasons a save meets, in the user's language; the system's own
    // text (English) only for the rare rest.
    switch (error) {
    case EACCES:
    case EPERM:
        return coreTranslate(QStringLiteral("Нет прав на запись"));
    case EROFS:
        return coreTranslate(QStringLiteral("Диск или папка доступны только для чтения"));
    case ENOSPC:
    case EDQUOT:
        return coreTranslate(QStringLiteral("На диске не хватает места"));
    case EFBIG:
        return coreTranslate(QStringLiteral("Файл больше, чем здесь разрешено"));
    case EIO:
        return coreTranslate(QStringLiteral("Ошибка ввода-вывода диска"));
    case EISDIR:
        return coreTranslate(QStringLiteral("Это папка, а не файл"));
    case ENOENT:
        return coreTranslate(QStringLiteral("Папка не найдена"));
    case ENOTDIR:
        return coreTranslate(QStringLiteral("Часть пути не является папкой"));
    case ELOOP:
        return coreTranslate(QStringLiteral("Слишком много ссылок в пути"));
    case ENAMETOOLONG:
        return coreTranslate(QStringLiteral("Слишком длинное имя файла"));
    default:
        return qt_error_string(error);
    }
}

void AtomicFile::setTestHooks(const TestHooks &testHooks)
{
    QMutexLocker lock(&g_hooksMutex);
    g_hooks = testHooks;
}

bool AtomicFile::fail(QString *error, const QString &why)
{
    if (error)
        *error = why;
    discard();
    return false;
}

bool AtomicFile::open(QString *error)
{
    if (m_fd >= 0 || m_done)
        return fail(error, QStringLiteral("The file was already started"));
    if (m_target.isEmpty())
        return fail(error, reason(ENOENT));
    int err = 0;
    std::string plantedLink;
    m_realPath = QByteArray::fromStdString(LinkRule::followLinks(
        QFile::encodeName(m_target).toStdString(), fileSystemUser(), &err, &plantedLink));
    if (!plantedLink.empty())
        return fail(error,
            coreTranslate(QStringLiteral("Ссылка «%1» лежит в общей папке и принадлежит другому "
                                         "пользователю: запись по ней запрещена."))
                .arg(QFile::decodeName(QByteArray::fromStdString(plantedLink))));
    if (m_realPath.isEmpty())
        return fail(error, reason(err));
    if (!isExpectedFile(error)) {
        discard();
        return false;
    }

    struct stat st {
    };
    if (::stat(m_realPath.constData(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(error, reason(EISDIR));
        // Devices and pipes are never replaced (opening one could block).
        if (!S_ISREG(st.st_mode))
            return fail(
                error, coreTranslate(QStringLiteral("Это не обычный файл: %1")).arg(m_target));
        // Whether this user may write the file is the file system's call
        // (mode, access lists, read-only mounts); replacing it by a rename
        // would otherwise overrule a read-only file.
        if (::faccessat(AT_FDCWD, m_realPath.constData(), W_OK, AT_EACCESS) != 0)
            return fail(error, reason(errno));
        m_targetExisted = true;
        m_targetMode = st.st_mode & 07777;
        m_targetUid = st.st_uid;
        m_targetGid = st.st_gid;
    } else if (errno != ENOENT) {
        return fail(error, reason(errno));
    }

    const QByteArray folder = folderOf(m_realPath);
    const QByteArray name = nameOf(m_realPath);
    SiblingFiles::removeAbandonedSiblings(folder.toStdString(), name.toStdString());

    // The unnamed file is private to this process; a new target gets the
    // ordinary rights of a new file at once, an existing one its own at commit.
    const mode_t createMode = m_targetExisted ? 0600 : 0666;
    if (!hooks().namedSibling) {
        m_fd = ::open(folder.constData(), O_TMPFILE | O_WRONLY | O_CLOEXEC, createMode);
        if (m_fd < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
            return fail(error, reason(errno));
        if (m_fd >= 0)
            ::flock(m_fd, LOCK_EX);
    }
    for (int attempt = 0; m_fd < 0 && attempt < kNameTries; ++attempt) {
        const QByteArray path = folder + '/' + siblingName(name);
        const int fd
            = ::open(path.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            return fail(error, reason(errno));
        }
        // Another save's clean-up may have taken the fresh file for an
        // abandoned one; then it is theirs to remove and another name is tried.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0 || !sameFile(fd, path)) {
            ::close(fd);
            continue;
        }
        m_fd = fd;
        m_siblingPath = path;
        if (!m_targetExisted)
            ::fchmod(m_fd, 0666 & ~currentUmask());
    }
    if (m_fd < 0)
        return fail(error, reason(EEXIST));
    m_writer = std::make_unique<Writer>(m_fd);
    return true;
}

void AtomicFile::setExpectedFile(quint64 device, quint64 inode)
{
    m_expectFile = true;
    m_expectedDevice = device;
    m_expectedInode = inode;
}

bool AtomicFile::isExpectedFile(QString *error) const
{
    if (!m_expectFile)
        return true;
    struct stat st {
    };
    if (::lstat(m_realPath.constData(), &st) == 0 && quint64(st.st_dev) == m_expectedDevice
        && quint64(st.st_ino) == m_expectedInode)
        return true;
    if (error)
        *error = coreTranslate(QStringLiteral("Файл «%1» после открытия заменён другим файлом или "
                                              "ссылкой: документ не записан поверх него."))
                     .arg(m_target);
    return false;
}

QIODevice *AtomicFile::device() const
{
    return m_writer.get();
}

bool AtomicFile::copyFrom(int sourceFd, qint64 offset, qint64 length)
{
    return m_writer && m_fd >= 0 && !m_done && m_writer->copyFrom(sourceFd, offset, length);
}

QString AtomicFile::writtenSoFar()
{
    if (!m_writer || m_fd < 0 || m_done || !m_writer->writeOut())
        return {};
    return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
}

void AtomicFile::startWriteback()
{
    if (m_writer && m_fd >= 0 && !m_done && m_writer->writeOut())
        (void)::sync_file_range(m_fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

bool AtomicFile::syncSoFar(QString *error)
{
    if (!m_writer || m_fd < 0 || m_done) {
        if (error)
            *error = QStringLiteral("No file is being written");
        return false;
    }
    if (!m_writer->writeOut()) {
        if (error)
            *error = writeError();
        return false;
    }
    // A failed sync is reported once: a second one on the same file may
    // succeed with the bytes lost, so the file is given up.
    if (syncFile(m_fd, true) != 0)
        return fail(error, reason(errno));
    m_writer->markSynced();
    return true;
}

QString AtomicFile::writeError() const
{
    return m_writer && m_writer->failure() != 0 ? reason(m_writer->failure()) : QString();
}

bool AtomicFile::nameUnnamedFile(QString *error)
{
    const QByteArray folder = folderOf(m_realPath);
    const QByteArray name = nameOf(m_realPath);
    const QByteArray self = "/proc/self/fd/" + QByteArray::number(m_fd);
    for (int attempt = 0; attempt < kNameTries; ++attempt) {
        const QByteArray path = folder + '/' + siblingName(name);
        int rc
            = ::linkat(AT_FDCWD, self.constData(), AT_FDCWD, path.constData(), AT_SYMLINK_FOLLOW);
        if (rc != 0 && errno == ENOENT) // no /proc: the direct way, where this process may use it
            rc = ::linkat(m_fd, "", AT_FDCWD, path.constData(), AT_EMPTY_PATH);
        if (rc == 0) {
            m_siblingPath = path;
            return true;
        }
        if (errno != EEXIST) {
            if (error)
                *error = reason(errno);
            return false;
        }
    }
    if (error)
        *error = reason(EEXIST);
    return false;
}

bool AtomicFile::commit(QString *error)
{
    if (m_fd < 0 || m_done)
        return fail(error, QStringLiteral("No file is being written"));
    if (!m_writer->writeOut())
        return fail(error, writeError());

    if (m_targetExisted) {
        if (const int err = SiblingFiles::takeOwnerAndMode(m_fd, m_targetMode, m_targetUid, m_targetGid))
            return fail(error, reason(err));
    }
    // A new name takes only the bytes (none left when syncSoFar() took
    // them all); a replaced file's owner and mode are synced with them.
    if ((m_targetExisted || m_writer->unsynced()) && syncFile(m_fd, !m_targetExisted) != 0)
        return fail(error, reason(errno));

    QString why;
    if (m_siblingPath.isEmpty() && !nameUnnamedFile(&why))
        return fail(error, why);
    const TestHooks h = hooks();
    if (h.beforeRename)
        h.beforeRename(QFile::decodeName(m_siblingPath), QFile::decodeName(m_realPath));
    if (!isExpectedFile(error)) {
        discard();
        return false;
    }
    if (::rename(m_siblingPath.constData(), m_realPath.constData()) != 0)
        return fail(error, replaceError(m_target));
    m_siblingPath.clear();
    if (m_syncFolder)
        syncFolder(folderOf(m_realPath));
    discard();
    return true;
}

void AtomicFile::discard()
{
    if (m_done)
        return;
    m_done = true;
    if (m_writer) {
        m_writer->close();
        m_writer.reset();
    }
    // The name goes before the lock: a clean-up never sees it unlocked.
    if (!m_siblingPath.isEmpty())
        ::unlink(m_siblingPath.constData());
    m_siblingPath.clear();
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}
