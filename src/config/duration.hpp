#pragma once
// Durations written in the configuration, such as max_age = "26h".
#include <chrono>
#include <optional>
#include <string_view>

namespace quorvel::config {

// A whole number followed by one unit: m (minutes), h (hours), d (days) or
// w (weeks), e.g. "90m", "26h", "8d", "2w". White space around it is
// ignored. Nothing for any other text, for 0 and for values beyond 100 years.
std::optional<std::chrono::seconds> parse_duration(std::string_view text);

}  // namespace quorvel::config
