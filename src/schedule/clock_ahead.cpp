/*
 * Measures how far a recorded local time lies ahead of now, and reports it only when that exceeds
 * k_clock_tolerance.
 */
#include "schedule/clock_ahead.hpp"

namespace quorvel::schedule {

std::optional<std::chrono::seconds> ahead_of_clock(LocalTime recorded, LocalTime now) {
    const std::chrono::seconds ahead = recorded - now;
    if (ahead <= k_clock_tolerance) return std::nullopt;
    return ahead;
}

}  // namespace quorvel::schedule
