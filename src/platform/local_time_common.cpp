// What is the same on every system around local time: std::mktime is
// standard C++.
#include <ctime>

#include "platform/local_time.hpp"

namespace quorvel::platform {

std::chrono::sys_seconds moment_of_local_time(int year, unsigned month, unsigned day, int hour, int minute,
                                              int second) {
    std::tm wall{};
    wall.tm_year = year - 1900;
    wall.tm_mon = static_cast<int>(month) - 1;
    wall.tm_mday = static_cast<int>(day);
    wall.tm_hour = hour;
    wall.tm_min = minute;
    wall.tm_sec = second;
    wall.tm_isdst = -1;  // the time zone's rules decide
    return std::chrono::time_point_cast<std::chrono::seconds>(
        std::chrono::system_clock::from_time_t(std::mktime(&wall)));
}

}  // namespace quorvel::platform
