#pragma once
// How much physical memory this process may still take: the kernel's
// estimate of available memory, lowered to what the memory limit of the
// process's control group (cgroup v2) leaves, when one is set.

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <optional>

namespace SystemMemory {

// Lets the C library's allocator keep only a few separate heaps (two). By
// default it makes one per thread that allocates at the same time, up to
// eight per core, and memory freed in one of them is rarely given back:
// paging through a thousand pages on the render threads left some 80 MB
// scattered over idle heaps. A few heaps are shared by all threads instead.
// Does nothing where the allocator has no such setting.
void useFewAllocatorArenas();

// Lets the allocator keep freed large blocks (up to 64 MB each) in its heap
// for the next request of that size instead of handing them back to the
// system at once. A worker that draws page after page then stops paying for
// fresh zeroed memory with every picture: the size search spent a fifth of
// its time there, most of it with its threads waiting on each other. For
// short-lived workers only: the memory stays with the process until it ends.
void keepLargeBlocksForReuse();

// Bytes still available to this process; 0 when the kernel's figures cannot
// be read.
quint64 availableBytes();

namespace detail {

// The "MemAvailable" line of /proc/meminfo in bytes; nullopt when missing.
std::optional<quint64> memAvailable(const QByteArray &meminfo);

// The mount point of the cgroup v2 hierarchy in /proc/self/mounts text;
// empty when there is none.
QString cgroup2Mount(const QByteArray &mounts);

// The process's path in the cgroup v2 hierarchy (the "0::" line of
// /proc/self/cgroup); empty when there is none.
QString cgroup2Path(const QByteArray &procCgroup);

// What the limits of `folder` and every folder above it up to `mountRoot`
// leave: the smallest memory.max minus memory.current; nullopt when no
// folder sets a limit.
std::optional<quint64> cgroupHeadroom(const QString &mountRoot, const QString &folder);

// Available memory from the meminfo text and the cgroup headroom; 0 when
// the meminfo text has no figure.
quint64 availableBytes(const QByteArray &meminfo, std::optional<quint64> headroom);

} // namespace detail

} // namespace SystemMemory
