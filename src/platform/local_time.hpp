#pragma once
// A moment as this machine's local wall-clock time.
#include <chrono>
#include <string>

namespace quorvel::platform {

// "%Y-%m-%d %H:%M:%S" in the local time zone (TZ as the C library reads it).
std::string local_time_text(std::chrono::sys_seconds moment);

}  // namespace quorvel::platform
