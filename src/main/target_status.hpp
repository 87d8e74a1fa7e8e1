#pragma once
// What `status` says about one target: its last good backup and its age, its
// last failure, and whether it is overdue. Built from the history and the
// configuration by pure functions; printed as text lines or as JSON.
#include <chrono>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "config/model.hpp"
#include "schedule/calendar.hpp"
#include "services/history_read.hpp"

namespace quorvel {

struct TargetState {
    std::string target;
    std::optional<services::LogEntry> last_success;
    std::optional<std::chrono::seconds> age;  // of the last success, when its time could be read
    // How far the last success's time lies ahead of now, beyond the clock
    // tolerance: it proves no backup before now, and counts as none.
    std::optional<std::chrono::seconds> ahead;
    std::optional<services::LogEntry> last_failure;
    // The newest backup made without some files that could not be read, when
    // no complete backup came after it: the target is not shown up to date.
    std::optional<services::LogEntry> last_partial;
    // The target's max_age, or twice the shortest period of its enabled
    // schedules; nothing when it has neither (then it is never overdue).
    std::optional<std::chrono::seconds> max_age;
    bool max_age_from_schedule = false;
    bool overdue = false;  // never backed up, the last good backup is older than max_age or dated ahead
};

// `now` is the local clock's time and `offset_now` its offset from UTC, with
// which the history's times are placed (schedule::history_time).
TargetState target_state(const config::Target& target, const std::vector<config::Schedule>& schedules,
                         const services::TargetHistory& history, schedule::LocalTime now,
                         std::chrono::seconds offset_now);

// "3d 4h", "5h 12m", "12m", "0m": the two largest units.
std::string format_age(std::chrono::seconds age);
// "42s" under a minute, else as format_age: how long an operation took.
std::string format_took(std::chrono::milliseconds took);
// "26h", "2d", "90m": a duration in its largest whole unit.
std::string format_duration(std::chrono::seconds d);
// The snapshot named in a "snapshot {name}" detail, or the detail itself.
std::string shown_snapshot(const std::string& detail);

// Why the target is overdue, as "overdue: …" (the status line's text, the
// body of the overdue alert); nothing when it is not.
std::optional<std::string> overdue_text(const TargetState& state);

// The lines below a target's header.
std::vector<std::string> status_lines(const TargetState& state);
// {"target", "last_success": {"time", "snapshot", "age_seconds", "ahead_of_clock_seconds", "utc_offset",
//  "duration_ms"} or null,
//  "last_failure": {"time", "op", "detail"} or null, "max_age_seconds" or null, "overdue",
//  "last_partial": {"time", "snapshot", "unreadable", "unreadable_files"} or null}
nlohmann::ordered_json status_json(const TargetState& state);

}  // namespace quorvel
