#pragma once
#include <string>

namespace quorvel::snapshots {

// Current local time as "%Y-%m-%dT%H-%M-%S".
std::string snapshot_timestamp();
// Strict: a valid date and time in that pattern with nothing left over.
bool is_snapshot_name(const std::string& name);

}  // namespace quorvel::snapshots
