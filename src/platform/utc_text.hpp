#pragma once
// A moment written as UTC, "2026-12-17T01:21:17Z": the form rclone's
// --min-age/--max-age accept and the lease file stores.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

std::string utc_text(std::chrono::sys_seconds moment);

// The exact form utc_text writes, a real calendar date and time; nothing else.
std::optional<std::chrono::sys_seconds> parse_utc_text(std::string_view text);

}  // namespace quorvel::platform
