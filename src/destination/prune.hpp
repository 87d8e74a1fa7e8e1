#pragma once
#include <optional>
#include <string>

#include "destination/destination.hpp"
#include "platform/error.hpp"

namespace quorvel::destination {

// Applies the target's retention policy on its destination. The caller holds
// the target's lock. The snapshot `latest` points at and the newest backup
// are never deleted: the one the run has just made when given, otherwise the
// last successful backup the history records.
Status prune_target(const std::string& config_path, Destination& destination, bool dry_run,
                    const std::optional<std::string>& made_by_run = std::nullopt);

}  // namespace quorvel::destination
