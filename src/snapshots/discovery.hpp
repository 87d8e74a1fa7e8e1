#pragma once
#include <string>
#include <vector>

#include "config/model.hpp"
#include "platform/error.hpp"

namespace quorvel::snapshots {

// Complete snapshots of a target, newest first.
Result<std::vector<std::string>> list_snapshots(const config::Target& target);

}  // namespace quorvel::snapshots
