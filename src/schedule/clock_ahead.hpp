#pragma once
// A recorded time that lies ahead of the clock: written while the clock was
// set ahead (or read while it is set back). Such a time is no proof of a
// backup at any time before now.
#include <chrono>
#include <optional>

#include "schedule/calendar.hpp"

namespace quorvel::schedule {

// How far a recorded time may lie ahead of now and still count: a clock that
// was stepped back by its time service (a few seconds, rarely minutes) must
// not make every target due; a clock set ahead by hours or days must.
inline constexpr std::chrono::minutes k_clock_tolerance{10};

// How far `recorded` lies ahead of `now`, when that is more than
// k_clock_tolerance; nothing otherwise.
std::optional<std::chrono::seconds> ahead_of_clock(LocalTime recorded, LocalTime now);

}  // namespace quorvel::schedule
