#pragma once
// A moment as this machine's local wall-clock time.
#include <chrono>
#include <string>

namespace quorvel::platform {

// "%Y-%m-%d %H:%M:%S" in the local time zone (TZ as the C library reads it).
std::string local_time_text(std::chrono::sys_seconds moment);

// The moment a local wall-clock time stands for, in the local time zone; for a
// time that the clocks going back make happen twice, the C library picks one
// of the two (compare local_time_text an hour before to find the other).
std::chrono::sys_seconds moment_of_local_time(int year, unsigned month, unsigned day, int hour, int minute, int second);

}  // namespace quorvel::platform
