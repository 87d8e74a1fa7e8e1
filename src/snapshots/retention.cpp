// Retention: keep the newest N snapshots, the newest snapshot of each of the
// N most recent days, ISO weeks and months that have snapshots, and every
// snapshot within a span before the newest. A snapshot stays when any rule
// keeps it. The work is one stable sort and short linear
// walks; the set of kept names and each rule's set of periods are hash sets.
#include "snapshots/retention.hpp"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_set>

#include <date/iso_week.h>
#include <fmt/format.h>

#include "config/duration.hpp"
#include "snapshots/naming.hpp"

namespace quorvel::snapshots {

namespace {

struct Dated {
    date::local_seconds time;
    std::string_view name;
};

using KeyFn = std::string (*)(date::local_days);

// Walks the snapshots from the newest and keeps the first (newest) one of
// each new period until `count` periods are taken.
void keep_per_period(const std::vector<Dated>& newest_first, std::uint32_t count, KeyFn key_of,
                     std::unordered_set<std::string_view>& kept) {
    if (count == 0) return;
    std::unordered_set<std::string> periods;
    // Entries of one day share every period key; in newest-first order they
    // follow each other, so the key is only made again when the day changes.
    std::optional<date::local_days> previous_day;
    std::string key;
    for (const Dated& entry : newest_first) {
        const auto day = date::floor<date::days>(entry.time);
        if (day != previous_day) {
            key = key_of(day);
            previous_day = day;
        }
        if (periods.contains(key)) continue;
        if (periods.size() == count) break;
        periods.insert(key);
        kept.insert(entry.name);
    }
}

// Keeps every snapshot dated at most `within` before the newest one (or
// before `now` when the newest is dated after it). A span that does not read
// as a duration (the configuration check refuses it) keeps them all.
void keep_within_span(const std::vector<Dated>& newest_first, const std::string& within,
                      std::optional<date::local_seconds> now, std::unordered_set<std::string_view>& kept) {
    if (newest_first.empty()) return;
    const std::optional<std::chrono::seconds> span = config::parse_duration(within);
    date::local_seconds end = newest_first.front().time;
    if (now && *now < end) end = *now;
    for (const Dated& entry : newest_first) {
        if (span && end - entry.time > *span) break;
        kept.insert(entry.name);
    }
}

}  // namespace

std::string day_key(date::local_days day) {
    const date::year_month_day ymd{day};
    return fmt::format("{:04}-{:02}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                       static_cast<unsigned>(ymd.day()));
}

std::string iso_week_key(date::local_days day) {
    const iso_week::year_weeknum_weekday week{date::sys_days{day.time_since_epoch()}};
    return fmt::format("{}-W{:02}", static_cast<int>(week.year()), static_cast<unsigned>(week.weeknum()));
}

std::string month_key(date::local_days day) {
    const date::year_month_day ymd{day};
    return fmt::format("{:04}-{:02}", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()));
}

RetentionPlan retention_plan(const std::vector<std::string>& names, const config::Retention& retention,
                             const std::vector<std::string>& protected_names, std::optional<date::local_seconds> now) {
    RetentionPlan plan;
    if (!retention.active()) {
        plan.keep = names;
        return plan;
    }

    // Names that do not read as a timestamp are kept outright; the rest are
    // ordered newest first, equal times keeping their input order.
    std::unordered_set<std::string_view> kept(protected_names.begin(), protected_names.end());
    std::vector<Dated> dated;
    dated.reserve(names.size());
    // A name given twice is one snapshot: counted twice it would take two
    // places of keep_last and push a snapshot the rules keep out of them.
    bool repeats = false;
    for (const std::string& name : names) {
        if (auto time = parse_snapshot_time(name)) {
            dated.push_back({*time, name});
        } else if (!kept.insert(name).second) {
            repeats = true;  // (or a protected name: the careful road below then costs a little more)
        }
    }
    std::stable_sort(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) { return a.time > b.time; });
    // Each time has one name, so copies of a name now follow each other.
    const auto copies =
        std::unique(dated.begin(), dated.end(), [](const Dated& a, const Dated& b) { return a.name == b.name; });
    if (copies != dated.end()) {
        repeats = true;
        dated.erase(copies, dated.end());
    }

    // The newest snapshot is never deleted.
    if (!dated.empty()) kept.insert(dated.front().name);

    const std::size_t last = std::min<std::size_t>(retention.keep_last, dated.size());
    for (std::size_t i = 0; i < last; ++i) kept.insert(dated[i].name);

    keep_per_period(dated, retention.keep_daily, day_key, kept);
    keep_per_period(dated, retention.keep_weekly, iso_week_key, kept);
    keep_per_period(dated, retention.keep_monthly, month_key, kept);
    if (retention.keep_within) keep_within_span(dated, *retention.keep_within, now, kept);

    if (!repeats) {
        for (const std::string& name : names) (kept.contains(name) ? plan.keep : plan.delete_).push_back(name);
        return plan;
    }
    std::unordered_set<std::string_view> placed;
    for (const std::string& name : names) {
        if (placed.insert(name).second) (kept.contains(name) ? plan.keep : plan.delete_).push_back(name);
    }
    return plan;
}

}  // namespace quorvel::snapshots
