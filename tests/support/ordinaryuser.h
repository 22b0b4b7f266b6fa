#pragma once
// Refused writes in tests that run as root: root may write anything, so the
// tests hand their files to an ordinary user ("nobody") and reach them with
// that user's file-system rights for a while. Without root all of it is a
// no-op and the tests' own user is the ordinary one.

#include <QFile>
#include <QString>

#include <pwd.h>
#include <sys/fsuid.h>
#include <unistd.h>

namespace testsupport {

// The user whose rights the tests of refused writes run with.
inline uid_t ordinaryUid()
{
    if (::geteuid() != 0)
        return ::geteuid();
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_uid : 65534;
}

inline gid_t ordinaryGid()
{
    if (::geteuid() != 0)
        return ::getegid();
    const passwd *pw = ::getpwnam("nobody");
    return pw ? pw->pw_gid : 65534;
}

// Hands a path to the ordinary user (a no-op unless running as root).
inline bool giveToOrdinaryUser(const QString &path)
{
    return ::geteuid() != 0
        || ::lchown(QFile::encodeName(path).constData(), ordinaryUid(), ordinaryGid()) == 0;
}

// While alive, this thread reaches files with the ordinary user's rights:
// as root the file-system ids change (which drops the right to override
// file modes); the process keeps its own ids.
class AsOrdinaryUser
{
public:
    AsOrdinaryUser()
    {
        if (::geteuid() == 0) {
            ::setfsgid(ordinaryGid());
            ::setfsuid(ordinaryUid());
        }
    }
    ~AsOrdinaryUser()
    {
        if (::geteuid() == 0) {
            ::setfsuid(0);
            ::setfsgid(0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser &) = delete;
    AsOrdinaryUser &operator=(const AsOrdinaryUser &) = delete;
};

} // namespace testsupport
