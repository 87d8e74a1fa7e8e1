#include "ssh/remote.hpp"

namespace quorvel::ssh {
std::string shell_quote(const std::string&) { return {}; }
std::string snapshot_base(const config::Target&) { return {}; }
std::string destination_check_command(const config::Target&) { return {}; }
std::string listing_command(const config::Target&) { return {}; }
std::string cleanup_command(const config::Target&) { return {}; }
std::string delete_command(const config::Target&, const std::vector<std::string>&) { return {}; }
std::string finalize_command(const config::Target&, const std::string&) { return {}; }
Status finalize_snapshot(const config::Target&, const std::string&) { return fail("not implemented yet"); }
}  // namespace quorvel::ssh
