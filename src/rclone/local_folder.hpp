#pragma once
// A destination that is a folder of this machine, named by an absolute path.
// rclone still makes the copies, but the bookkeeping around them (listing
// the snapshot root, writing and removing markers, deleting snapshots) is
// done here with the file system: each of those steps would otherwise start
// an rclone process of its own, several times the cost of the step itself.
// The markers and folders are the same files rclone would write.
#include <optional>
#include <string>

#include "config/model.hpp"
#include "platform/error.hpp"
#include "rclone/rclone.hpp"

namespace quorvel::rclone {

// The target's storage is a local folder given by an absolute path (an rclone
// target without host), encrypted or not.
bool stored_in_local_folder(const config::Target& target);
// The snapshot root of such a target when it is not encrypted; nothing for
// every other target, whose steps all go through rclone.
std::optional<std::string> local_root(const config::Target& target);

// The root's snapshots and markers as rclone's listing of it would give them:
// folders, and the marker files beside them; symbolic links are left out as
// rclone leaves them out. A root that does not exist yet holds nothing; one
// that cannot be read is an error.
Result<RemoteListing> list_local(const std::string& root);

// What rclone's local backend can do: no server-side copy, folders renamed
// in place, hashes and nanosecond modification times.
Features local_features();
// What rclone's crypt over such a folder can do: the same, without hashes.
Features crypt_over_local_features();

// An empty marker file, with the folders above it created as needed; an
// existing file is kept as it is.
Status write_local_marker(const std::string& path);
// Removes the file; a file that is already gone is fine.
Status remove_local_file(const std::string& path);
// Removes the folder and everything in it.
Status purge_local(const std::string& path);

}  // namespace quorvel::rclone
