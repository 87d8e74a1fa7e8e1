/*
 * Turns a configured schedule into a systemd OnCalendar expression, a crontab time field and a
 * period, and works out when it was last due so that is_due can compare that moment with the last
 * successful backup. Local times are std::chrono::local_seconds. parse_local_time and
 * format_local_time read and write the history's "YYYY-MM-DD HH:MM:SS" text. history_time shifts a
 * written time by the difference between its recorded UTC offset and the current one, so history
 * entries compare with local_now().
 */
#include "schedule/calendar.hpp"

#include <fmt/format.h>

#include <array>
#include <charconv>

#include "platform/local_time.hpp"

namespace quorvel::schedule {

namespace {

using std::chrono::days;
using std::chrono::hours;
using std::chrono::minutes;

// Indexed by weekday % 7, so 0 is Sunday, as in cron.
constexpr std::array<const char*, 7> k_day_names = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};

// Reads exactly `width` digits at `pos`.
bool read_number(std::string_view text, std::size_t pos, std::size_t width, int& value) {
    // The bounds check comes before the scan, so a short text fails instead of being read past its
    // end.
    if (pos + width > text.size()) return false;
    for (std::size_t i = pos; i < pos + width; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
    }
    // Every character is already known to be a digit and at most four of them are read, so the
    // conversion cannot fail or overflow an int.
    std::from_chars(text.data() + pos, text.data() + pos + width, value);
    return true;
}

}  // namespace

std::string on_calendar(const config::Schedule& s) {
    switch (s.frequency) {
        case config::Frequency::Hourly:
            // Hourly ignores the hour: minute 5 gives "*-*-* *:05:00".
            return fmt::format("*-*-* *:{:02}:00", s.minute);
        case config::Frequency::Daily:
            return fmt::format("*-*-* {:02}:{:02}:00", s.hour, s.minute);
        case config::Frequency::Weekly:
            // The % 7 makes a weekday of 7 read as 0, Sunday, in both the systemd and cron forms.
            return fmt::format("{} *-*-* {:02}:{:02}:00", k_day_names.at(s.weekday % 7), s.hour, s.minute);
    }
    // Reached only for a Frequency value outside the three handled cases.
    return {};
}

std::string cron_time(const config::Schedule& s) {
    switch (s.frequency) {
        case config::Frequency::Hourly:
            // Cron fields are written without zero padding: minute 5 and hour 2 give "5 2 * * *"
            // for daily.
            return fmt::format("{} * * * *", s.minute);
        case config::Frequency::Daily:
            return fmt::format("{} {} * * *", s.minute, s.hour);
        case config::Frequency::Weekly:
            return fmt::format("{} {} * * {}", s.minute, s.hour, s.weekday % 7);
    }
    return {};
}

std::chrono::seconds period(config::Frequency f) {
    switch (f) {
        case config::Frequency::Hourly:
            return hours(1);
        case config::Frequency::Daily:
            return days(1);
        case config::Frequency::Weekly:
            return std::chrono::weeks(1);
    }
    // An unknown frequency falls back to one day.
    return days(1);
}

LocalTime last_due(const config::Schedule& s, LocalTime now) {
    const auto day = std::chrono::floor<days>(now);
    const auto minute = minutes(s.minute);
    const auto hour = hours(s.hour);
    switch (s.frequency) {
        case config::Frequency::Hourly: {
            // Example: minute 5 at now 10:03 gives a candidate of 10:05, which lies ahead, so the
            // result is 09:05.
            const LocalTime candidate = std::chrono::floor<hours>(now) + minute;
            return candidate <= now ? candidate : candidate - hours(1);
        }
        case config::Frequency::Daily: {
            const LocalTime candidate = day + hour + minute;
            // Example: 02:30 daily at now 01:00 gives today's 02:30, which lies ahead, so the
            // result is yesterday's 02:30.
            return candidate <= now ? candidate : candidate - days(1);
        }
        case config::Frequency::Weekly: {
            const std::chrono::weekday today{std::chrono::local_days(day)};
            const std::chrono::weekday wanted{static_cast<unsigned>(s.weekday % 7)};
            // Days back to the most recent wanted weekday (0 when it is today).
            const LocalTime candidate = day - (today - wanted) + hour + minute;
            // When the wanted weekday is today but its time is still ahead, the previous week's
            // occurrence is the one that was due.
            return candidate <= now ? candidate : candidate - std::chrono::weeks(1);
        }
    }
    // Reached only for an unknown frequency; `now` itself counts as the last due moment.
    return now;
}

std::vector<config::Schedule> schedules_of(const config::Config& config, const std::string& target) {
    std::vector<config::Schedule> out;
    for (const config::Schedule& s : config.schedule) {
        if (s.enabled && s.target == target) out.push_back(s);
    }
    return out;
}

bool is_due(const std::vector<config::Schedule>& schedules, std::optional<LocalTime> last_success, LocalTime now) {
    for (const config::Schedule& s : schedules) {
        // The enabled check is repeated here, so a list not built by schedules_of still skips
        // disabled schedules.
        if (!s.enabled) continue;
        // Example: due at 02:30 today with the last success yesterday at 03:00 gives true. A
        // success at 02:31 today gives false for this schedule.
        if (!last_success || last_due(s, now) > *last_success) return true;
    }
    return false;
}

std::optional<LocalTime> parse_local_time(std::string_view text) {
    // YYYY-MM-DD HH:MM:SS
    if (text.size() != 19 || text[4] != '-' || text[7] != '-' || text[10] != ' ' || text[13] != ':' ||
        text[16] != ':') {
        return std::nullopt;
    }
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    if (!read_number(text, 0, 4, y) || !read_number(text, 5, 2, mo) || !read_number(text, 8, 2, d) ||
        !read_number(text, 11, 2, h) || !read_number(text, 14, 2, mi) || !read_number(text, 17, 2, sec)) {
        return std::nullopt;
    }
    const std::chrono::year_month_day ymd{std::chrono::year(y), std::chrono::month(static_cast<unsigned>(mo)),
                                          std::chrono::day(static_cast<unsigned>(d))};
    // ymd.ok() rejects dates such as February 30. A second of 60 is accepted so that a leap second
    // still parses.
    if (!ymd.ok() || h > 23 || mi > 59 || sec > 60) return std::nullopt;
    return std::chrono::local_days(ymd) + hours(h) + minutes(mi) + std::chrono::seconds(sec);
}

std::string format_local_time(LocalTime t) {
    const auto day = std::chrono::floor<days>(t);
    const std::chrono::year_month_day ymd{day};
    // t - day always lies within [0, 24h), so the hours, minutes and seconds fit the two-digit
    // fields.
    const std::chrono::hh_mm_ss hms{t - day};
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count());
}

std::optional<LocalTime> history_time(std::string_view time, std::string_view utc_offset,
                                      std::chrono::seconds offset_now) {
    const std::optional<LocalTime> written = parse_local_time(time);
    if (!written) return std::nullopt;
    const std::optional<std::chrono::seconds> offset = platform::parse_utc_offset(utc_offset);
    // Without a readable offset, the time is used as written.
    if (!offset) return written;
    // Example: 21:00 written at +01:00, read now at +02:00, gives 21:00 - 1h + 2h = 22:00.
    return *written - *offset + offset_now;
}

std::chrono::seconds utc_offset_now() {
    // Truncated to whole seconds, matching the LocalTime resolution.
    return platform::utc_offset_at(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

LocalTime local_now() {
    return platform::local_wall_time(std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now()));
}

}  // namespace quorvel::schedule
