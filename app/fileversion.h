#pragma once
// Which file a path leads to, and which version of it: a file saved whole
// under the name (a rename) is another device or inode, a file changed in
// place has another size or time. Memos of what was read from a file keep
// its version and read the file again when the version differs.

#include <QString>
#include <QtGlobal>

#include <optional>

struct stat;

struct FileVersion {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modifiedNs = 0;  // since the epoch
    qint64 changedNs = 0;   // the inode's change time, since the epoch

    bool operator==(const FileVersion &o) const
    {
        return device == o.device && inode == o.inode && size == o.size
            && modifiedNs == o.modifiedNs && changedNs == o.changedNs;
    }
    bool operator!=(const FileVersion &o) const { return !(*this == o); }

    // Whether the version is old enough to be told apart from any later
    // one: file times move in coarse steps (a tick of the clock, seconds on
    // some file systems), so a file changed again within the same step, or
    // a new file that takes a removed one's number, could show the same
    // version. Memos keep nothing of a younger version. The age counts from
    // the modified time, which copies keeping times (cp -p, tar, rsync -t)
    // set back, so such a file counts as settled the moment it is written.
    // Its later versions are still told apart by the change time, which no
    // tool sets back and every write or setting of times moves on, in ns
    // where the file system keeps them: only another change within the same
    // tick of that clock, at the same size and modified time, goes unseen.
    bool settled() const;
};

// The version of what `path` leads to (links followed); none when there is
// no such file.
std::optional<FileVersion> fileVersion(const QString &path);
FileVersion fileVersion(const struct stat &info);
