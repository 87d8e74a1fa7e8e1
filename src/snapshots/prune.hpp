#pragma once
#include <string>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::snapshots {

// Applies the target's retention policy on its destination. The caller holds
// the target's lock.
Status prune_target(const std::string& config_path, const config::Target& target, bool dry_run);

}  // namespace quorvel::snapshots
