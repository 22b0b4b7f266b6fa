#pragma once
// Writes a file beside its target and moves it into place only once every
// byte is written and synced, so a failed or killed write never harms the
// target and never leaves a stray file beside it for long.
//
// A target that is a symbolic link is followed: the file it points to is
// replaced and the link stays. Links are followed as the kernel follows them
// for this user: a link in a sticky folder anyone may write is followed only
// when it belongs to the user or to the folder's owner. The new file takes the old one's mode (and
// owner and group where this user may set them). A target with several hard
// links becomes a new file under the saved name; its other names keep the
// previous content.

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

class AtomicFile
{
public:
    explicit AtomicFile(const QString &target);
    ~AtomicFile();
    AtomicFile(const AtomicFile &) = delete;
    AtomicFile &operator=(const AtomicFile &) = delete;

    // The file the target must still lead to when it is replaced (the one a
    // document was read from); otherwise the write fails and nothing changes.
    void setExpectedFile(quint64 device, quint64 inode);
    // After the rename the folder is synced too, so the new name survives a
    // power loss along with the data. A file whose newest version may be
    // lost to a power failure (a detached signature made again in a moment,
    // the newest record of a journal) may leave that to the file system: it
    // is still replaced only once complete and synced, and a crash leaves
    // the old version or the new one.
    void setSyncFolder(bool sync) { m_syncFolder = sync; }
    // Checks that the target may be replaced and starts the new file. Fails
    // with the system's reason (a read-only target, a folder without write
    // rights, a target that is not a regular file).
    bool open(QString *error);
    QIODevice *device() const;
    // Appends `length` bytes of the open file `sourceFd` from `offset` to what
    // device() wrote so far (the kernel copies them where it can); false
    // with writeError() set when they could not all be copied.
    bool copyFrom(int sourceFd, qint64 offset, qint64 length);
    // A path the new file can be read back through before it is committed
    // (everything written so far is in it); empty when writing failed.
    QString writtenSoFar();
    // Sends what was written so far on its way to the disk without waiting
    // for it: a head start for the sync that follows.
    void startWriteback();
    // Syncs what was written so far, so that the caller may overlap the
    // wait with other work; commit() then syncs only what came after. False
    // with the system's reason when the bytes did not reach the disk, and
    // the new file is then given up (commit() fails).
    bool syncSoFar(QString *error);
    // The system's reason for the first write that failed; empty when none did.
    QString writeError() const;
    // Writes out, syncs and closes the new file, then renames it over the
    // target. On failure it is removed and the target is left as it was.
    bool commit(QString *error);
    void discard();

    // Text of a rename that could not replace the target.
    static QString replaceError(const QString &target);
    // The reason for a failed file operation (an errno value), in the user's language.
    static QString systemError(int error);

    // Seams for tests of failures the system rarely shows. Process-wide.
    struct TestHooks {
        // Always write a named sibling, as on file systems without unnamed files.
        bool namedSibling = false;
        // Stands in for fsync(2) when set (returns -1 with errno to fail).
        std::function<int(int fd)> sync;
        // Runs after the new file is complete and named, before the rename.
        std::function<void(const QString &sibling, const QString &target)> beforeRename;
        // Stands in for the user links are followed for (the file-system user id).
        std::function<unsigned()> userId;
    };
    static void setTestHooks(const TestHooks &hooks);

private:
    class Writer;
    bool fail(QString *error, const QString &why);
    bool nameUnnamedFile(QString *error);
    bool isExpectedFile(QString *error) const;

    QString m_target;
    QByteArray m_realPath; // the file a link target leads to
    QByteArray m_siblingPath; // empty while the new file has no name
    int m_fd = -1;
    bool m_targetExisted = false;
    unsigned m_targetMode = 0;
    unsigned m_targetUid = 0;
    unsigned m_targetGid = 0;
    std::unique_ptr<Writer> m_writer;
    bool m_done = false;
    bool m_expectFile = false;
    bool m_syncFolder = true;
    quint64 m_expectedDevice = 0;
    quint64 m_expectedInode = 0;
};
