#pragma once
// Snapshot backup and verification of ssh targets with rsync.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::rsync {

std::string to_rsync_path(const std::string& path);
std::vector<std::string> rsync_args(const config::Target& target, const std::string& remote_folder,
                                    const std::string& link_reference, bool dry_run);
// Gives the new snapshot's name.
Result<std::string> rsync_backup(const config::Target& target, bool dry_run);

std::vector<std::string> rsync_verify_args(const config::Target& target, const std::string& snapshot);
// Number of differing paths (one "    differs: {path}" line printed per path).
Result<std::uint64_t> rsync_verify(const config::Target& target, const std::string& snapshot);
// The paths of rsync's itemized output that would be sent or received (lines
// beginning with '<' or '>'); each is the last white-space-separated word.
std::vector<std::string> itemized_differences(std::string_view itemized_output);

}  // namespace quorvel::rsync
