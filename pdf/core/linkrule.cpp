/*
 * Walks a chain of symbolic links one hop at a time, checking each link against the mode and owner
 * of its folder before its text is read and followed.
 */
#include "pdf/core/linkrule.h"

#include <cerrno>
#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace LinkRule {

namespace {

constexpr int kMaxLinkHops = 40;

bool mayFollowLink(const std::string &link, const struct stat &linkStat, unsigned user)
{
    struct stat folder {
    };
    if (::stat(folderOf(link).c_str(), &folder) != 0)
        return false;
    if (!(folder.st_mode & S_ISVTX) || !(folder.st_mode & S_IWOTH))
        return true;
    return linkStat.st_uid == user || linkStat.st_uid == folder.st_uid;
}

} // namespace

std::string folderOf(const std::string &path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string followLinks(const std::string &path, unsigned user, int *error,
    std::string *plantedLink)
{
    std::string current = path;
    // Hop 0 looks at the path itself and hop 40 at what the fortieth link names, so forty links
    // can be followed; a longer chain or a loop ends in ELOOP.
    for (int hop = 0; hop <= kMaxLinkHops; ++hop) {
        struct stat st {
        };
        if (::lstat(current.c_str(), &st) != 0) {
            // A dangling link ends here too: the result is then the name of a file yet to be
            // created.
            if (errno == ENOENT)
                return current;
            *error = errno;
            return {};
        }
        if (!S_ISLNK(st.st_mode))
            return current;
        if (!mayFollowLink(current, st, user)) {
            *error = EACCES;
            if (plantedLink)
                *plantedLink = current;
            return {};
        }
        char text[PATH_MAX];
        const ssize_t n = ::readlink(current.c_str(), text, sizeof text);
        // readlink cuts long text silently and adds no terminator, so a filled buffer counts as
        // too long.
        if (n < 0 || size_t(n) >= sizeof text) {
            *error = n < 0 ? errno : ENAMETOOLONG;
            return {};
        }
        const std::string target(text, size_t(n));
        // Relative text counts from the link's own folder: /a/b/link holding ../c becomes
        // /a/b/../c.
        current = target[0] == '/' ? target : folderOf(current) + '/' + target;
    }
    *error = ELOOP;
    return {};
}

} // namespace LinkRule
