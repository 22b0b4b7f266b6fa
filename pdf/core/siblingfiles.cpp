/*
 * Makes and recognises the temporary names used beside a target, copies the target's ownership and
 * mode to a new file, and sweeps leftovers. The sweep relies on the writer's flock: a sibling
 * whose lock can be taken has no living writer. Name making and name matching share the same
 * constants, so a change to the pattern reaches both.
 */
#include "pdf/core/siblingfiles.h"

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <random>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace SiblingFiles {

namespace {

const char kSuffix[] = ".~tmp";
constexpr size_t kSuffixSize = sizeof kSuffix - 1;
constexpr int kRandomChars = 6;
const char kChars[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";

bool isNameChar(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

} // namespace

int takeOwnerAndMode(int fd, unsigned mode, unsigned uid, unsigned gid)
{
    // Owner first: changing it clears set-id bits that the mode then restores.
    if (::geteuid() == 0)
        (void)::fchown(fd, uid_t(uid), gid_t(gid));
    else if (gid_t(gid) != ::getegid())
        (void)::fchown(fd, uid_t(-1), gid_t(gid)); // kept only where allowed
    // A refused owner or group change is let pass; a failed mode change is what the caller hears
    // of.
    return ::fchmod(fd, mode_t(mode)) == 0 ? 0 : errno;
}

std::string siblingName(const std::string &targetName)
{
    // The system's random source (getrandom here): another user cannot
    // guess the name to plant something there first.
    std::random_device random;
    // Both ends can be picked and sizeof counts the terminator: 63 - 2 = 61 is the index of the
    // last of 62 characters.
    std::uniform_int_distribution<int> pick(0, int(sizeof kChars) - 2);
    std::string name = targetName + '.';
    for (int i = 0; i < kRandomChars; ++i)
        name += kChars[pick(random)];
    return name + kSuffix;
}

bool isSiblingName(const std::string &entry, const std::string &targetName)
{
    // The length is compared first, which keeps the indexing below inside the entry. For a.pdf it
    // must be 5 + 1 + 6 + 5 = 17.
    if (entry.size() != targetName.size() + 1 + kRandomChars + kSuffixSize
        || entry.compare(0, targetName.size(), targetName) != 0 || entry[targetName.size()] != '.'
        || entry.compare(entry.size() - kSuffixSize, kSuffixSize, kSuffix) != 0)
        return false;
    for (int i = 0; i < kRandomChars; ++i) {
        if (!isNameChar(entry[targetName.size() + 1 + size_t(i)]))
            return false;
    }
    return true;
}

bool sameFile(int fd, const std::string &path)
{
    struct stat byFd {
    }, byName {};
    return ::fstat(fd, &byFd) == 0 && ::lstat(path.c_str(), &byName) == 0
        && byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

void removeAbandonedSiblings(const std::string &folder, const std::string &targetName)
{
    DIR *dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isSiblingName(name, targetName))
            continue;
        const std::string path = folder + '/' + name;
        struct stat named {
        };
        // Only regular files are opened: a planted device or pipe is never touched.
        if (::lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode))
            continue;
        // The name may have changed hands since lstat, so links are refused and a pipe cannot
        // block the open.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {
        };
        // The lock comes before the name check: a writer may have renamed its file and let go in
        // between, and the path would then lead to another file. Closing the descriptor drops the
        // lock.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0
            && sameFile(fd, path))
            ::unlink(path.c_str());
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace SiblingFiles
