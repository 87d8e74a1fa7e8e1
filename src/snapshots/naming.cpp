#include "snapshots/naming.hpp"

namespace quorvel::snapshots {
std::string snapshot_timestamp() { return {}; }
bool is_snapshot_name(const std::string&) { return false; }
}  // namespace quorvel::snapshots
