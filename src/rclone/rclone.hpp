#pragma once
// Backup, listing, deletion and verification of rclone and ftp targets.
#include <cstdint>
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

Result<RemoteListing> list_remote(const config::Target& target);
Result<std::vector<std::string>> list_snapshot_folders(const config::Target& target);
Status purge_snapshot(const config::Target& target, const std::string& snapshot);
std::vector<std::string> clean_interrupted(const config::Target& target, const std::string& current);

// Gives the new snapshot's name.
Result<std::string> backup_rclone(const config::Target& target, bool dry_run);
Result<std::uint64_t> check_snapshot_rclone(const config::Target& target, const std::string& snapshot);

}  // namespace quorvel::rclone
