#pragma once
#include <optional>
#include <string>
#include <string_view>

#include <date/date.h>

namespace quorvel::snapshots {

// Current local time as "%Y-%m-%dT%H-%M-%S".
std::string snapshot_timestamp();
// Returns once snapshot_timestamp() no longer gives `name`: at most a little
// over a second, and a clock that does not move is not waited for forever.
void wait_for_next_second(const std::string& name);
// Strict: a valid date and time in that pattern with nothing left over.
bool is_snapshot_name(const std::string& name);
// The date and time a snapshot name stands for, read by the same strict rule
// as is_snapshot_name (which is true exactly when this gives a value).
std::optional<date::local_seconds> parse_snapshot_time(std::string_view name);

}  // namespace quorvel::snapshots
