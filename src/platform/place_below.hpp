#pragma once
// Putting finished files into a folder tree without ever going through a
// link below its root. Every step walks the path one name at a time from the
// root, opening each folder with no-follow semantics, and makes its change
// relative to the open parent folder: a link planted anywhere below the root
// (left by an earlier restore, made by another program, or swapped in while
// the step runs) is never followed. The root itself is the caller's choice
// and is taken as given.
#include <string>

#include "platform/error.hpp"

namespace quorvel::platform {

// Makes the folders of `relative` (a '/'-separated path) below `root` that
// are missing, each with mode 0700. A part that is a link is refused with
// "{part} is a link; not restoring through it", unless `replace_links`: then
// the link itself is removed and a folder made in its place. A part that is
// something else than a folder is refused too.
Status make_folders_below(const std::string& root, const std::string& relative, bool replace_links);

enum class Placed { Done, Kept };
// Moves the file or link `from` (on the same file system) to `relative`
// below `root`, whose parent folders must already be there as real folders.
// Without `replace` it is hard-linked, and an entry that already has that
// name is kept (Kept); with `replace` it is renamed over the file or link of
// that name, which is replaced itself, never followed.
Result<Placed> move_below(const std::string& from, const std::string& root, const std::string& relative, bool replace);

}  // namespace quorvel::platform
