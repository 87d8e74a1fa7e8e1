/*
 * Supplies the rsync verification entry points: an empty argument list, and a verify call that
 * returns a failure message.
 */
#include "rsync/rsync.hpp"

namespace quorvel::rsync {
std::vector<std::string> rsync_verify_args(const config::Target&, const std::string&) { return {}; }
Result<std::uint64_t> rsync_verify(const config::Target&, const std::string&) { return fail("not implemented yet"); }
}  // namespace quorvel::rsync
