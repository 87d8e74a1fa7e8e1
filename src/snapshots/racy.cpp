/*
 * Turns snapshot names into the earliest real moment their backup could have started and, from
 * these, the moment after which a file's time counts as racy. earliest_start reads the name as
 * local wall-clock time, converts it with this machine's time zone, and prefers the first of a
 * time that occurs twice. racy_since takes the earlier of the two named starts and subtracts
 * k_racy_margin.
 */
#include "snapshots/racy.hpp"

#include "platform/local_time.hpp"
#include "snapshots/naming.hpp"

namespace quorvel::snapshots {

std::optional<std::chrono::sys_seconds> earliest_start(std::string_view name) {
    const auto wall = parse_snapshot_time(name);
    if (!wall) return std::nullopt;
    // Splits the local time into its date and its time of day for the converter's separate fields.
    const auto days = date::floor<date::days>(*wall);
    const date::year_month_day ymd{days};
    const date::hh_mm_ss<std::chrono::seconds> time{*wall - days};
    const std::chrono::sys_seconds moment = platform::moment_of_local_time(
        static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
        static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
        static_cast<int>(time.seconds().count()));
    // When the clocks went back by an hour, the same wall-clock time came an
    // hour earlier too.
    const std::chrono::sys_seconds hour_before = moment - std::chrono::hours{1};
    // The instant one hour earlier showing the same local text means this wall time occurred
    // twice; the first occurrence is returned.
    if (platform::local_time_text(hour_before) == platform::local_time_text(moment)) return hour_before;
    return moment;
}

std::optional<std::chrono::sys_seconds> racy_since(const std::optional<std::string>& compared,
                                                   const std::optional<std::string>& resumed) {
    std::optional<std::chrono::sys_seconds> since;
    for (const auto* name : {&compared, &resumed}) {
        if (!*name) continue;
        const auto start = earliest_start(**name);
        // An unreadable name gives the earliest representable moment, making every file racy,
        // rather than being skipped.
        if (!start) return std::chrono::sys_seconds::min();
        if (!since || *start < *since) since = *start;
    }
    if (!since) return std::nullopt;
    // Starts of 10:00:00 and 09:30:00 give 09:29:58.
    return *since - k_racy_margin;
}

}  // namespace quorvel::snapshots
