#include "rclone/rclone.hpp"

namespace quorvel::rclone {
Result<RemoteListing> list_remote(const config::Target&) { return RemoteListing{}; }
Result<std::vector<std::string>> list_snapshot_folders(const config::Target&) { return std::vector<std::string>{}; }
Status purge_snapshot(const config::Target&, const std::string&) { return fail("not implemented yet"); }
std::vector<std::string> clean_interrupted(const config::Target&, const std::string&) { return {}; }
Result<std::string> backup_rclone(const config::Target&, bool) { return fail("not implemented yet"); }
Result<std::uint64_t> check_snapshot_rclone(const config::Target&, const std::string&) { return fail("not implemented yet"); }
}  // namespace quorvel::rclone
