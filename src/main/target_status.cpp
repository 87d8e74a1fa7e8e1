/*
 * Computes a target's status from its history and settings, then renders it. target_state alone
 * decides age, clock skew, the effective max age and overdue. status_lines, overdue_text and
 * status_json only read the TargetState it fills. The format helpers turn second counts into the
 * short unit texts those renderers use.
 */
#include "main/target_status.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "config/duration.hpp"
#include "platform/text.hpp"
#include "schedule/clock_ahead.hpp"

namespace quorvel {

namespace {

using std::chrono::seconds;

// Seconds per unit, used by the format helpers below.
constexpr long long k_minute = 60;
constexpr long long k_hour = 3600;
constexpr long long k_day = 86400;

// "max age 26h", or "max age 2d, twice its schedule".
std::string limit_text(const TargetState& state) {
    // The value_or fallback is not reached by the two callers, which both check max_age first.
    return "max age " + format_duration(state.max_age.value_or(seconds{0})) +
           (state.max_age_from_schedule ? ", twice its schedule" : "");
}

}  // namespace

TargetState target_state(const config::Target& target, const std::vector<config::Schedule>& schedules,
                         const services::TargetHistory& history, schedule::LocalTime now,
                         std::chrono::seconds offset_now) {
    TargetState state;
    state.target = target.name;
    state.last_success = history.last_success;
    state.last_failure = history.last_failure;
    // An entry without partial details is dropped, so a set last_partial always carries them.
    if (history.last_partial && history.last_partial->partial) state.last_partial = history.last_partial;
    if (state.last_success) {
        // history_time places the stored time by its recorded UTC offset against the current one;
        // when it gives nothing, age and ahead stay empty.
        if (auto t = schedule::history_time(state.last_success->time, state.last_success->utc_offset, offset_now)) {
            state.age = now - *t;
            state.ahead = schedule::ahead_of_clock(*t, now);
        }
    }
    if (!text::is_blank(target.max_age)) {
        // An explicit max_age wins, and the schedules are then not consulted.
        state.max_age = config::parse_duration(target.max_age);
    } else {
        for (const config::Schedule& s : schedules) {
            if (!s.enabled) continue;
            // Each enabled schedule allows twice its period and the smallest allowance wins: with
            // periods of 1h and 24h, the limit is min(2h, 48h) = 2h.
            const seconds twice = 2 * schedule::period(s.frequency);
            state.max_age = state.max_age ? std::min(*state.max_age, twice) : twice;
            // This is set only when an enabled schedule contributed; with disabled schedules
            // alone, max_age stays empty.
            state.max_age_from_schedule = true;
        }
    }
    if (state.max_age) {
        // Any one of these makes the target overdue: no success, a success dated ahead, or an age
        // past the limit. A success whose time could not be read (no age, no ahead) does not.
        state.overdue = !state.last_success || state.ahead || (state.age && *state.age > *state.max_age);
    }
    return state;
}

std::string format_age(seconds age) {
    // Negative ages clamp to zero. 93,720 s is 1 day, 2 h and 2 min, and shows as "1d 2h": the
    // minutes are dropped once days are shown.
    const long long s = std::max<long long>(age.count(), 0);
    const long long d = s / k_day;
    const long long h = (s % k_day) / k_hour;
    const long long m = (s % k_hour) / k_minute;
    if (d > 0) return fmt::format("{}d {}h", d, h);
    if (h > 0) return fmt::format("{}h {}m", h, m);
    return fmt::format("{}m", m);
}

std::string format_duration(seconds d) {
    const long long s = d.count();
    // Uses the largest unit that divides exactly, else whole minutes with any leftover seconds cut
    // off: 172,800 gives "2d", 93,600 gives "26h" and 5,430 gives "90m".
    if (s % k_day == 0) return fmt::format("{}d", s / k_day);
    if (s % k_hour == 0) return fmt::format("{}h", s / k_hour);
    return fmt::format("{}m", s / k_minute);
}

std::string format_took(std::chrono::milliseconds took) {
    // Truncates to whole seconds first, so 59,999 ms shows as "59s", while 60,000 ms goes to
    // format_age and shows as "1m".
    const auto whole = std::chrono::duration_cast<seconds>(took);
    if (whole.count() < k_minute) return std::to_string(whole.count()) + "s";
    return format_age(whole);
}

std::string shown_snapshot(const std::string& detail) {
    // Falls back to the raw detail when snapshot_of finds no snapshot name in it.
    return services::snapshot_of(detail).value_or(detail);
}

std::vector<std::string> status_lines(const TargetState& state) {
    std::vector<std::string> lines;
    if (state.last_success) {
        std::string line =
            "  last backup: " + state.last_success->time + ", snapshot " + shown_snapshot(state.last_success->detail);
        const std::string took =
            state.last_success->duration ? ", took " + format_took(*state.last_success->duration) : std::string();
        if (state.ahead) {
            line += " (" + format_age(*state.ahead) + " ahead of this computer's clock" + took + ")";
        } else if (state.age) {
            line += " (" + format_age(*state.age) + " ago" + took + ")";
        } else if (!took.empty()) {
            // took begins with ", ", which substr(2) strips when no age text precedes it, giving
            // e.g. "(42s)".
            line += " (" + took.substr(2) + ")";
        }
        lines.push_back(std::move(line));
    } else {
        lines.emplace_back("  last backup: never");
    }
    if (state.last_failure) {
        lines.push_back("  last failure: " + state.last_failure->time + " (" + state.last_failure->op +
                        "): " + state.last_failure->detail);
    } else {
        lines.emplace_back("  last failure: none");
    }
    if (state.last_partial && state.last_partial->partial) {
        const services::PartialBackup& p = *state.last_partial->partial;
        std::string line = "  ! partial: " + std::to_string(p.unreadable) +
                           " file(s) could not be read at the last backup (" + state.last_partial->time +
                           ", snapshot " + p.snapshot + ")";
        for (std::size_t i = 0; i < p.files.size(); ++i) line += (i == 0 ? ": " : ", ") + p.files[i];
        // unreadable can exceed the number of names listed; with 12 unreadable and 10 names, the
        // line ends "… and 2 more".
        if (p.unreadable > p.files.size()) line += ", … and " + std::to_string(p.unreadable - p.files.size()) + " more";
        lines.push_back(std::move(line));
    }
    if (state.ahead) {
        lines.emplace_back(
            "  ✗ the clock was wrong: the last backup is dated ahead of now (the clock was set ahead then, or is "
            "set back now), so it does not count; `run --due` runs the target");
    }
    if (!state.max_age) {
        lines.emplace_back("  · never overdue (no max_age and no enabled schedule)");
        return lines;
    }
    // overdue_text gives text only when state.overdue is set, so the ✗ line follows the decision
    // made in target_state.
    if (auto overdue = overdue_text(state)) {
        lines.push_back("  ✗ " + *overdue);
    } else if (!state.last_partial) {
        // The "! partial" line stands in for it: never ✓ after a partial backup.
        lines.push_back("  ✓ up to date (" + limit_text(state) + ")");
    }
    return lines;
}

std::optional<std::string> overdue_text(const TargetState& state) {
    if (!state.overdue || !state.max_age) return std::nullopt;
    const std::string limit = limit_text(state);
    // Order matters: a partial without any success is reported before the plain never-backed-up
    // text, and a success dated ahead is reported before the age case.
    if (!state.last_success && state.last_partial) return "overdue: no complete backup yet (" + limit + ")";
    if (!state.last_success) return "overdue: never backed up (" + limit + ")";
    if (state.ahead) return "overdue: no backup dated before now (" + limit + ")";
    return "overdue: the last backup is older than its " + limit;
}

nlohmann::ordered_json status_json(const TargetState& state) {
    // Absent optional values are written as null rather than left out, so each key in the header's
    // layout is always present.
    nlohmann::ordered_json j;
    j["target"] = state.target;
    if (state.last_success) {
        nlohmann::ordered_json s;
        s["time"] = state.last_success->time;
        s["snapshot"] = shown_snapshot(state.last_success->detail);
        s["age_seconds"] = state.age ? nlohmann::ordered_json(state.age->count()) : nlohmann::ordered_json(nullptr);
        s["ahead_of_clock_seconds"] =
            state.ahead ? nlohmann::ordered_json(state.ahead->count()) : nlohmann::ordered_json(nullptr);
        s["utc_offset"] = state.last_success->utc_offset.empty()
                              ? nlohmann::ordered_json(nullptr)
                              : nlohmann::ordered_json(state.last_success->utc_offset);
        s["duration_ms"] = state.last_success->duration ? nlohmann::ordered_json(state.last_success->duration->count())
                                                        : nlohmann::ordered_json(nullptr);
        j["last_success"] = std::move(s);
    } else {
        j["last_success"] = nullptr;
    }
    if (state.last_failure) {
        nlohmann::ordered_json f;
        f["time"] = state.last_failure->time;
        f["op"] = state.last_failure->op;
        f["detail"] = state.last_failure->detail;
        j["last_failure"] = std::move(f);
    } else {
        j["last_failure"] = nullptr;
    }
    j["max_age_seconds"] =
        state.max_age ? nlohmann::ordered_json(state.max_age->count()) : nlohmann::ordered_json(nullptr);
    j["overdue"] = state.overdue;
    // This is the same test status_lines uses, so the text and the JSON agree on when a partial is
    // shown.
    if (state.last_partial && state.last_partial->partial) {
        const services::PartialBackup& p = *state.last_partial->partial;
        nlohmann::ordered_json partial;
        partial["time"] = state.last_partial->time;
        partial["snapshot"] = p.snapshot;
        partial["unreadable"] = p.unreadable;
        partial["unreadable_files"] = p.files;
        j["last_partial"] = std::move(partial);
    } else {
        j["last_partial"] = nullptr;
    }
    return j;
}

}  // namespace quorvel
