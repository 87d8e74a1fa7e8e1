#pragma once
// When a schedule fires: its systemd calendar expression, its crontab time
// fields, its period, and the latest moment it was due at or before a given
// time. Times are local wall-clock times, as the history writes them.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"

namespace quorvel::schedule {

using LocalTime = std::chrono::local_seconds;

// "*-*-* *:05:00" (hourly), "*-*-* 02:30:00" (daily), "Sun *-*-* 02:30:00"
// (weekly; weekday 0 is Sunday, as in cron).
std::string on_calendar(const config::Schedule& s);
// "5 * * * *", "30 2 * * *", "30 2 * * 0": minute, hour, day of month, month, weekday.
std::string cron_time(const config::Schedule& s);
// One hour, one day or one week.
std::chrono::seconds period(config::Frequency f);
// The latest moment at or before `now` at which the schedule fires.
LocalTime last_due(const config::Schedule& s, LocalTime now);

// The enabled schedules of one target, in file order.
std::vector<config::Schedule> schedules_of(const config::Config& config, const std::string& target);

// Due when some enabled schedule of the target fired after its last successful
// backup (or the target has never been backed up). A target without an
// enabled schedule is never due.
bool is_due(const std::vector<config::Schedule>& schedules, std::optional<LocalTime> last_success, LocalTime now);

// "2025-03-09 21:00:05" (the history's time format) read as a local time.
std::optional<LocalTime> parse_local_time(std::string_view text);
std::string format_local_time(LocalTime t);
// A history entry's time on this machine's clock as it reads now: written
// with its offset from UTC, the same moment seen with `offset_now` (so an
// entry made before a daylight-saving change or in another time zone is
// placed right); without one (lines of older versions), the time as written.
std::optional<LocalTime> history_time(std::string_view time, std::string_view utc_offset,
                                      std::chrono::seconds offset_now);
// The machine's local time now.
LocalTime local_now();
// How far the local clock is ahead of UTC now.
std::chrono::seconds utc_offset_now();

}  // namespace quorvel::schedule
