#pragma once
// Which file a write that replaces `path` really replaces: the end of the
// chain of symbolic links the path starts, followed as the kernel would
// follow it for `user` (links in a sticky folder that anyone may write are
// followed only when they belong to the user or to the folder's owner, as
// another user may have planted the rest). No toolkit.

#include <string>

namespace LinkRule {

// The path's folder ("." for a bare name, "/" for a name at the root).
std::string folderOf(const std::string &path);

// The file the chain ends at (the path itself when it is no link or does
// not exist yet). Empty with *error (an errno value) set when the chain
// cannot be followed, and, for a link that must not be followed, EACCES
// with that link in *plantedLink when given.
std::string followLinks(const std::string &path, unsigned user, int *error,
    std::string *plantedLink = nullptr);

} // namespace LinkRule
