#pragma once
// Folders only this user can enter, for the sockets of child programs (the
// shared ssh connections): one per run of a command, under a parent that is
// checked before it is trusted.
#include <string>
#include <vector>

#include "platform/error.hpp"

namespace quorvel::platform {

// Whether this platform's ssh client can share one connection between the
// steps of a run (a control socket in a private folder): the default of an
// ssh target's reuse_connection.
bool can_share_ssh_connections();

// The parent of the private folders: "{XDG_RUNTIME_DIR}/quorvel" when the
// user's runtime folder is set, absolute and a folder, otherwise
// "{temp}/quorvel-{uid}". Created with mode 0700 when missing; an existing one
// must be a real folder (not a link) owned by this user that its group and
// others cannot enter, else the error says why.
Result<std::string> private_runtime_parent();

// A folder of this user's own (for lock files): made with its missing
// parents, mode 0700. An existing one must be a real folder (not a link)
// owned by this user; when it is open to others (an older version made it
// 0755) it is closed to them. The error is the reason alone (without the
// path). On Windows the folder is only made.
Status ensure_own_folder(const std::string& path);

// A new folder "{parent}/{pid}-XXXXXX" (this process's id, six random
// characters), mode 0700.
Result<std::string> make_private_folder(const std::string& parent);

// The folders of the parent that make_private_folder made for processes that
// no longer run (killed before they could remove them), as full paths.
std::vector<std::string> orphaned_private_folders(const std::string& parent);

}  // namespace quorvel::platform
