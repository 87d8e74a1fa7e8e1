#include "rsync/rsync.hpp"

namespace quorvel::rsync {
std::string to_rsync_path(const std::string& p) { return p; }
std::vector<std::string> rsync_args(const config::Target&, const std::string&, const std::string&, bool) { return {}; }
Result<std::string> rsync_backup(const config::Target&, bool) { return fail("not implemented yet"); }
}  // namespace quorvel::rsync
