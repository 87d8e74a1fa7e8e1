// What is the same on every system around local time: only the reading of
// the local calendar time (local_tm) differs between them.
#include <fmt/format.h>

#include <charconv>

#include "platform/local_time.hpp"

namespace quorvel::platform {

std::string local_time_text(std::chrono::sys_seconds moment) {
    const std::tm local = local_tm(moment);
    char buf[32];
    // The text is 19 characters for a four-digit year; strftime returns 0 when the text does not
    // fit, and the result is then empty.
    const std::size_t n = std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    return std::string(buf, n);
}

std::chrono::local_seconds local_wall_time(std::chrono::sys_seconds moment) {
    const std::tm local = local_tm(moment);
    // tm_year counts years from 1900 and tm_mon counts months from 0, hence the shifts.
    const std::chrono::year_month_day ymd{std::chrono::year(local.tm_year + 1900),
                                          std::chrono::month(static_cast<unsigned>(local.tm_mon + 1)),
                                          std::chrono::day(static_cast<unsigned>(local.tm_mday))};
    return std::chrono::local_days(ymd) + std::chrono::hours(local.tm_hour) + std::chrono::minutes(local.tm_min) +
           std::chrono::seconds(local.tm_sec);
}

std::chrono::seconds utc_offset_at(std::chrono::sys_seconds moment) {
    // Both values count seconds from the same epoch, so a wall clock reading 13:00 when UTC is
    // 12:00 gives +3600s.
    return local_wall_time(moment).time_since_epoch() - moment.time_since_epoch();
}

std::string utc_offset_text(std::chrono::seconds offset) {
    // duration_cast truncates toward zero, which drops the seconds: -19800s is -330 minutes,
    // magnitude 330, written -05:30.
    const long long minutes = std::chrono::duration_cast<std::chrono::minutes>(offset).count();
    const long long magnitude = minutes < 0 ? -minutes : minutes;
    return fmt::format("{}{:02}:{:02}", minutes < 0 ? '-' : '+', magnitude / 60, magnitude % 60);
}

std::optional<std::chrono::seconds> parse_utc_offset(std::string_view text) {
    // Only the exact form passes: six characters, a leading sign and a colon at index 3.
    if (text.size() != 6 || (text[0] != '+' && text[0] != '-') || text[3] != ':') return std::nullopt;
    int hours = 0;
    int minutes = 0;
    const auto number = [&text](std::size_t at, int& out) {
        const auto [end, ec] = std::from_chars(text.data() + at, text.data() + at + 2, out);
        // from_chars accepts a leading '-', so the first character must also be a digit; the end
        // check rejects a second character that is not one.
        return ec == std::errc{} && end == text.data() + at + 2 && text[at] >= '0' && text[at] <= '9';
    };
    // Accepts offsets from -23:59 up to +23:59.
    if (!number(1, hours) || !number(4, minutes) || hours > 23 || minutes > 59) return std::nullopt;
    const std::chrono::seconds offset = std::chrono::hours(hours) + std::chrono::minutes(minutes);
    return text[0] == '-' ? -offset : offset;
}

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
    // mktime carries out-of-range fields over, so minute 75 becomes the next hour plus 15 minutes.
    return std::chrono::time_point_cast<std::chrono::seconds>(
        std::chrono::system_clock::from_time_t(std::mktime(&wall)));
}

}  // namespace quorvel::platform
