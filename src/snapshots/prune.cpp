#include "snapshots/prune.hpp"

namespace quorvel::snapshots {
Status prune_target(const std::string&, const config::Target&, bool) { return {}; }
}  // namespace quorvel::snapshots
