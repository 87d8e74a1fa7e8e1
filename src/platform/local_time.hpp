#pragma once
// A moment as this machine's local wall-clock time.
#include <chrono>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace quorvel::platform {

// The calendar time of a moment in the local time zone (TZ as the C library
// reads it).
std::tm local_tm(std::chrono::sys_seconds moment);

// "%Y-%m-%d %H:%M:%S" in the local time zone (TZ as the C library reads it).
std::string local_time_text(std::chrono::sys_seconds moment);

// The local wall-clock time of a moment.
std::chrono::local_seconds local_wall_time(std::chrono::sys_seconds moment);

// How far the local wall clock is ahead of UTC at a moment (negative west of
// Greenwich; daylight-saving time included).
std::chrono::seconds utc_offset_at(std::chrono::sys_seconds moment);
// "+01:00", "-05:30", "+00:00" (whole minutes; the seconds of a historical
// offset are dropped).
std::string utc_offset_text(std::chrono::seconds offset);
// The offset written in that form; nothing for any other text.
std::optional<std::chrono::seconds> parse_utc_offset(std::string_view text);

// The moment a local wall-clock time stands for, in the local time zone; for a
// time that the clocks going back make happen twice, the C library picks one
// of the two (compare local_time_text an hour before to find the other).
std::chrono::sys_seconds moment_of_local_time(int year, unsigned month, unsigned day, int hour, int minute, int second);

}  // namespace quorvel::platform
