/*
 * Turns stat results into versions that can be compared, and judges a version's age by the wall
 * clock.
 */
#include "app/fileversion.h"

#include <QFile>

#include <ctime>
#include <sys/stat.h>

namespace {

constexpr qint64 kNs = 1000000000;
constexpr qint64 kSettledNs = 3 * kNs;

} // namespace

bool FileVersion::settled() const
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    // Modified at 97.5 s and asked at 100.5 s, the age is exactly 3 s and counts as settled; a
    // modified time in the future gives a negative age and does not.
    return qint64(now.tv_sec) * kNs + now.tv_nsec - modifiedNs >= kSettledNs;
}

FileVersion fileVersion(const struct stat &info)
{
    return {quint64(info.st_dev), quint64(info.st_ino), qint64(info.st_size),
        qint64(info.st_mtim.tv_sec) * kNs + info.st_mtim.tv_nsec,
        qint64(info.st_ctim.tv_sec) * kNs + info.st_ctim.tv_nsec};
}

std::optional<FileVersion> fileVersion(const QString &path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return std::nullopt;
    return fileVersion(info);
}
