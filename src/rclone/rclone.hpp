#pragma once
// Backup, listing, deletion and verification of rclone and ftp targets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::rclone {

struct MarkerEntry {
    std::string name;
    bool has_folder = false;
};
struct RemoteListing {
    std::vector<std::string> folders;
    std::vector<MarkerEntry> markers;
};

// One rclone call as data: the program and its arguments in order.
struct RcloneCommand {
    std::string program = "rclone";
    std::vector<std::string> args;

    bool operator==(const RcloneCommand&) const = default;
};

Result<RemoteListing> list_remote(const config::Target& target);
Result<std::vector<std::string>> list_snapshot_folders(const config::Target& target);
Status purge_snapshot(const config::Target& target, const std::string& snapshot);
// Deletes a complete snapshot so that a deletion stopped half-way (the
// program killed, the connection lost) never leaves a partial snapshot that
// lists as complete: its marker is written first, then the folder is purged,
// then the marker goes. What a stopped deletion leaves is removed by a later
// clean-up like any interrupted snapshot.
Status delete_snapshot(const config::Target& target, const std::string& snapshot);
std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current);
// The same from a listing taken earlier under the target's lock, without
// listing again.
std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current,
                                           const RemoteListing& listing);

// Gives the new snapshot's name.
Result<std::string> backup_rclone(const config::Target& target, bool dry_run);
Result<std::uint64_t> check_snapshot_rclone(const config::Target& target, const std::string& snapshot);

// Name of a source's entry inside a snapshot: the last component of the
// home-expanded path, or "data" when it has none.
std::string source_folder_name(const std::string& source);
// The copy (folder or missing path) or copyto (regular file) of one source.
RcloneCommand copy_command(const config::Target& target, const std::string& source, const std::string& snapshot,
                           const std::optional<std::string>& previous, bool dry_run);
// Marker, one copy per source, marker removed (no markers in a dry run).
// Lists the destination and asks for its features when needed.
std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run);
// The same with a listing already taken.
std::vector<RcloneCommand> plan_backup(const config::Target& target, const std::string& snapshot, bool dry_run,
                                       const RemoteListing& listing);
// The destination reports server-side copy.
bool supports_server_copy(const config::Target& target);
// A snapshot of that name (complete or interrupted) is already on the destination.
bool snapshot_name_taken(const RemoteListing& listing, const std::string& name);

}  // namespace quorvel::rclone
