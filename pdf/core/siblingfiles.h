#pragma once
// The named siblings a safe write puts its new file in before it takes the
// target's name: "<target>.<six random letters or digits>.~tmp" in the
// target's folder, locked by their writer for the writer's whole life. The
// document's save and the lean signing worker name, recognise and sweep
// them alike. No toolkit.

#include <string>

namespace SiblingFiles {

// A new sibling name for `targetName` (a bare file name).
std::string siblingName(const std::string &targetName);

// Whether `entry` is a sibling name of `targetName`.
bool isSiblingName(const std::string &entry, const std::string &targetName);

// Whether the open file `fd` is the one `path` names (links not followed).
bool sameFile(int fd, const std::string &path);

// Gives the new file `fd` the owner (where this process may), group and
// mode of the file it replaces: 0, or the errno of a failed mode change.
int takeOwnerAndMode(int fd, unsigned mode, unsigned uid, unsigned gid);

// Removes the siblings of `targetName` in `folder` whose writers are gone:
// no process holds their lock any more. Only regular files are opened and
// links are never followed, so a planted one stays (and a planted hard link
// loses only that name).
void removeAbandonedSiblings(const std::string &folder, const std::string &targetName);

} // namespace SiblingFiles
