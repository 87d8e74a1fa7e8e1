#include "services/lock.hpp"

namespace quorvel::services {
std::string lock_identity(const config::Target&) { return {}; }
std::uint64_t fnv1a_64(std::string_view) { return 0; }
std::string lock_safe_name(const std::string&) { return {}; }
std::string lock_file_path(const config::Target&) { return {}; }
Result<platform::FileLock> lock_target(const config::Target&) { return fail("not implemented yet"); }
}  // namespace quorvel::services
