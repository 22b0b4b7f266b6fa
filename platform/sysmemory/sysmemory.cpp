#include "platform/sysmemory/sysmemory.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>

namespace SystemMemory {

namespace {

QByteArray readSmallFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // Files under /proc and /sys report no size; read what they give.
    return file.read(1 << 20);
}

std::optional<quint64> readCount(const QString &path)
{
    bool ok = false;
    const quint64 value = readSmallFile(path).trimmed().toULongLong(&ok, 10);
    return ok ? std::optional<quint64>(value) : std::nullopt;
}

} // namespace

namespace detail {

std::optional<quint64> memAvailable(const QByteArray &meminfo)
{
    for (const QByteArray &line : meminfo.split('\n')) {
        if (!line.startsWith("MemAvailable:"))
            continue;
        const QList<QByteArray> fields = line.mid(13).simplified().split(' ');
        bool ok = false;
        const quint64 value = fields.value(0).toULongLong(&ok, 10);
        if (!ok)
            return std::nullopt;
        const QByteArray unit = fields.value(1).toLower();
        if (unit == "kb")
            return value * 1024;
        if (unit.isEmpty())
            return value;
        return std::nullopt;
    }
    return std::nullopt;
}

QString cgroup2Mount(const QByteArray &mounts)
{
    for (const QByteArray &line : mounts.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() >= 3 && fields.at(2) == "cgroup2")
            return QString::fromLocal8Bit(fields.at(1));
    }
    return {};
}

QString cgroup2Path(const QByteArray &procCgroup)
{
    for (const QByteArray &line : procCgroup.split('\n')) {
        if (line.startsWith("0::"))
            return QString::fromLocal8Bit(line.mid(3).trimmed());
    }
    return {};
}

std::optional<quint64> cgroupHeadroom(const QString &mountRoot, const QString &folder)
{
    const QString root = QDir::cleanPath(mountRoot);
    QString current = QDir::cleanPath(folder);
    std::optional<quint64> headroom;
    // A limit set on a parent group binds every group below it.
    while (current.startsWith(root)) {
        const QByteArray max = readSmallFile(current + QStringLiteral("/memory.max")).trimmed();
        bool limited = false;
        const quint64 limit = max.toULongLong(&limited, 10);
        if (limited) {
            const std::optional<quint64> used
                = readCount(current + QStringLiteral("/memory.current"));
            const quint64 left = used && *used < limit ? limit - *used : 0;
            headroom = headroom ? qMin(*headroom, left) : left;
        }
        if (current == root)
            break;
        current = QFileInfo(current).path();
    }
    return headroom;
}

quint64 availableBytes(const QByteArray &meminfo, std::optional<quint64> headroom)
{
    const std::optional<quint64> available = memAvailable(meminfo);
    if (!available)
        return 0;
    return headroom ? qMin(*available, *headroom) : *available;
}

} // namespace detail

quint64 availableBytes()
{
    std::optional<quint64> headroom;
    const QString mount = detail::cgroup2Mount(readSmallFile(QStringLiteral("/proc/self/mounts")));
    const QString path = detail::cgroup2Path(readSmallFile(QStringLiteral("/proc/self/cgroup")));
    if (!mount.isEmpty() && !path.isEmpty())
        headroom = detail::cgroupHeadroom(mount, mount + path);
    return detail::availableBytes(readSmallFile(QStringLiteral("/proc/meminfo")), headroom);
}

} // namespace SystemMemory

void SystemMemory::useFewAllocatorArenas()
{
#if defined(__GLIBC__)
    // Paging a thousand pages of a manual grew resident memory 1.70x with
    // the default, 1.35-1.41x with four heaps and 1.15-1.19x with two, the
    // page paint and scrolling figures unchanged.
    mallopt(M_ARENA_MAX, 2);
#endif
}

void SystemMemory::keepLargeBlocksForReuse()
{
#if defined(__GLIBC__)
    // A picture of an A4 page at 300 dpi takes 35 MB, above the largest
    // threshold the allocator would choose by itself (32 MB).
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 512 * 1024 * 1024);
#endif
}
