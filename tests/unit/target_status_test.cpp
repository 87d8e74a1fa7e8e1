// What `status` says per target: overdue rules, the text lines and the JSON
// row, and the max_age durations they rest on.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "config/duration.hpp"
#include "main/target_status.hpp"

using namespace quorvel;
using namespace std::chrono_literals;

namespace {

// Each time literal is parsed and dereferenced without a check, so every text passed here must
// parse as a local time.
schedule::LocalTime at(const std::string& text) {
    return *schedule::parse_local_time(text);
}

// Every schedule built here points at target "nas". Only its frequency and enabled flag vary, and
// the overdue cases rely on the frequency to set the default max age.
config::Schedule every(config::Frequency f, bool enabled = true) {
    config::Schedule s;
    s.name = "s";
    s.target = "nas";
    s.frequency = f;
    s.enabled = enabled;
    return s;
}

services::LogEntry entry(std::string time, std::string op, bool ok, std::string detail) {
    return {std::move(time), std::move(op), "nas", ok, std::move(detail), std::nullopt};
}

// An empty max_age counts as unset, so a target built with nas() takes its limit from its enabled
// schedules, or has no limit at all.
config::Target nas(std::string max_age = "") {
    config::Target t;
    t.name = "nas";
    t.max_age = std::move(max_age);
    return t;
}

}  // namespace

TEST(TargetStatus, Durations) {
    using std::chrono::seconds;
    // Accepted forms are one whole number followed by one lowercase unit m, h, d or w, with
    // surrounding spaces trimmed, so "2w" is 14 days. Zero, a missing number or unit, a fraction,
    // a sign, an uppercase unit, two parts and a count as large as the last one are all rejected.
    const std::vector<std::pair<std::string, std::optional<long long>>> cases = {
        {"26h", 26 * 3600},    {"8d", 8 * 86400},     {" 90m ", 90 * 60},      {"2w", 14 * 86400},
        {"0h", std::nullopt},  {"h", std::nullopt},   {"26", std::nullopt},    {"1.5d", std::nullopt},
        {"-1d", std::nullopt}, {"26H", std::nullopt}, {"2d 3h", std::nullopt}, {"99999999999999d", std::nullopt},
    };
    for (const auto& [text, want] : cases) {
        const auto got = config::parse_duration(text);
        // Both sides are compared as counts of seconds, and nullopt on both sides means the text
        // was rejected.
        EXPECT_EQ(got ? std::optional<long long>(got->count()) : std::nullopt, want) << text;
    }
    // format_age shows at most two units, the larger first, and drops the rest without rounding:
    // 3h 12m 59s reads "3h 12m". A negative age reads "0m".
    EXPECT_EQ(format_age(seconds(0)), "0m");
    EXPECT_EQ(format_age(seconds(-30)), "0m");
    EXPECT_EQ(format_age(seconds(3 * 3600 + 12 * 60 + 59)), "3h 12m");
    EXPECT_EQ(format_age(seconds(2 * 86400 + 5 * 3600 + 7)), "2d 5h");
    // format_duration shows a single unit: 26h stays "26h" because it is not a whole number of
    // days, while 172800 s reads "2d".
    EXPECT_EQ(format_duration(seconds(2 * 86400)), "2d");
    EXPECT_EQ(format_duration(seconds(26 * 3600)), "26h");
    EXPECT_EQ(format_duration(seconds(90 * 60)), "90m");

    // The target gets host, dest and sources so that the only error validate_config reports is the
    // one about max_age; " 36h " then passes because the spaces are trimmed.
    config::Config config;
    config.target.push_back(nas("1.5d"));
    config.target.back().host = "h";
    config.target.back().dest = "/d";
    config.target.back().sources = {"/src"};
    EXPECT_EQ(config::validate_config(config).error().message(),
              "target 'nas': max_age must be a duration like 26h or 8d (a whole number followed by m, h, d or w)");
    config.target.back().max_age = " 36h ";
    EXPECT_TRUE(config::validate_config(config));
}

TEST(TargetStatus, OverdueRules) {
    using F = config::Frequency;
    const auto now = at("2025-03-10 12:00:00");
    services::TargetHistory yesterday;
    // At now this success is 33h 59m 55s old, which the cases below compare against each limit.
    yesterday.last_success = entry("2025-03-09 02:00:05", "backup", true, "snapshot 2025-03-09T02-00-00");
    services::TargetHistory ahead;  // made while the clock was two days ahead
    ahead.last_success = entry("2025-03-12 11:00:00", "backup", true, "snapshot 2025-03-12T11-00-00");
    services::TargetHistory within;  // within the clock tolerance
    // This success is dated 9m 59s after now, yet the Hourly case still counts it as a backup, not
    // as one dated ahead of the clock.
    within.last_success = entry("2025-03-10 12:09:59", "backup", true, "snapshot 2025-03-10T12-09-00");
    services::TargetHistory never;
    // This history holds only a failure, so it counts as never backed up.
    never.last_failure = entry("2025-03-10 02:00:05", "backup", false, "boom");
    struct Case {
        config::Target target;
        std::vector<config::Schedule> schedules;
        services::TargetHistory history;
        std::optional<long long> max_age;
        bool overdue;
    };
    // The expected max_age is the target's own max_age when set. Otherwise it is twice the
    // shortest period among enabled schedules (Daily gives 2d, Hourly 2h), and otherwise none.
    // With no limit a target is never overdue. With a limit it is overdue when the last success is
    // older than the limit (33h 59m 55s passes 34h but not 33h), when there is no success, or when
    // the success is dated ahead of now.
    const std::vector<Case> cases = {
        {nas(), {}, yesterday, std::nullopt, false},                               // nothing to go by
        {nas(), {}, never, std::nullopt, false},                                   // never backed up, no limit
        {nas(), {every(F::Daily)}, yesterday, 2 * 86400, false},                   // 34h < 2d
        {nas(), {every(F::Hourly)}, yesterday, 2 * 3600, true},                    // 34h > 2h
        {nas(), {every(F::Weekly), every(F::Hourly)}, yesterday, 2 * 3600, true},  // shortest period wins
        {nas(), {every(F::Hourly, false)}, yesterday, std::nullopt, false},        // disabled
        {nas("26h"), {every(F::Weekly)}, yesterday, 26 * 3600, true},              // max_age wins
        {nas("34h"), {}, yesterday, 34 * 3600, false},                             // 33h 59m 55s old
        {nas("33h"), {}, yesterday, 33 * 3600, true},
        {nas("8d"), {}, never, 8 * 86400, true},             // never backed up
        {nas(), {every(F::Daily)}, ahead, 2 * 86400, true},  // dated ahead of the clock: no backup
        {nas("8d"), {}, ahead, 8 * 86400, true},
        {nas(), {}, ahead, std::nullopt, false},               // no limit: said, not overdue
        {nas(), {every(F::Hourly)}, within, 2 * 3600, false},  // a clock stepped back a little
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const TargetState s = target_state(c.target, c.schedules, c.history, now, 0s);
        // The index i is streamed into each failure message to name the failing case.
        EXPECT_EQ(s.max_age ? std::optional<long long>(s.max_age->count()) : std::nullopt, c.max_age) << i;
        EXPECT_EQ(s.overdue, c.overdue) << i;
    }
}

TEST(TargetStatus, LinesAndJson) {
    const auto now = at("2025-03-10 12:00:00");
    services::TargetHistory h;
    h.last_success = entry("2025-03-09 02:00:05", "backup", true, "snapshot 2025-03-09T02-00-00");
    h.last_failure = entry("2025-03-10 02:00:05", "backup", false, "rsync failed: exit 23");
    // The Daily schedule gives a 2d limit, and the success is 122395 s (33h 59m 55s) old, shown as
    // "1d 9h ago". The lines are always last backup, last failure, then the verdict.
    const TargetState ok = target_state(nas(), {every(config::Frequency::Daily)}, h, now, 0s);
    EXPECT_EQ(status_lines(ok), (std::vector<std::string>{
                                    "  last backup: 2025-03-09 02:00:05, snapshot 2025-03-09T02-00-00 (1d 9h ago)",
                                    "  last failure: 2025-03-10 02:00:05 (backup): rsync failed: exit 23",
                                    "  ✓ up to date (max age 2d, twice its schedule)",
                                }));
    // Every key is written even when empty, with null for the parts of the history that are
    // absent.
    EXPECT_EQ(
        status_json(ok).dump(),
        R"({"target":"nas","last_success":{"time":"2025-03-09 02:00:05","snapshot":"2025-03-09T02-00-00",)"
        R"("age_seconds":122395,"ahead_of_clock_seconds":null,"utc_offset":null,"duration_ms":null},"last_failure":{"time":"2025-03-10 02:00:05","op":"backup",)"
        R"("detail":"rsync failed: exit 23"},"max_age_seconds":172800,"overdue":false,"last_partial":null})");

    // With a 1d limit the same 122395 s age makes the target overdue, and the verdict stays the
    // last line.
    const TargetState late = target_state(nas("1d"), {}, h, now, 0s);
    EXPECT_EQ(status_lines(late).back(), "  ✗ overdue: the last backup is older than its max age 1d");
    const TargetState never = target_state(nas("1d"), {}, {}, now, 0s);
    EXPECT_EQ(status_lines(never), (std::vector<std::string>{"  last backup: never", "  last failure: none",
                                                             "  ✗ overdue: never backed up (max age 1d)"}));
    EXPECT_EQ(
        status_json(never).dump(),
        R"({"target":"nas","last_success":null,"last_failure":null,"max_age_seconds":86400,"overdue":true,"last_partial":null})");
    // Without max_age and without an enabled schedule, the verdict is the neutral "·" line.
    EXPECT_EQ(status_lines(target_state(nas(), {}, {}, now, 0s)).back(),
              "  · never overdue (no max_age and no enabled schedule)");

    services::TargetHistory future;
    future.last_success = entry("2025-03-12 12:30:00", "backup", true, "snapshot 2025-03-12T12-29-50");
    // This success is 2 days 30 minutes ahead of now, which is 174600 s. The JSON reports it as
    // ahead_of_clock_seconds, with age_seconds as its negative. The clock line is inserted before
    // the verdict, and the success does not count toward the 2d limit.
    const TargetState ahead = target_state(nas(), {every(config::Frequency::Daily)}, future, now, 0s);
    const std::string clock_line =
        "  ✗ the clock was wrong: the last backup is dated ahead of now (the clock was set ahead then, or is set "
        "back now), so it does not count; `run --due` runs the target";
    EXPECT_EQ(status_lines(ahead),
              (std::vector<std::string>{
                  "  last backup: 2025-03-12 12:30:00, snapshot 2025-03-12T12-29-50 (2d 0h ahead of this computer's "
                  "clock)",
                  "  last failure: none", clock_line,
                  "  ✗ overdue: no backup dated before now (max age 2d, twice its schedule)"}));
    EXPECT_EQ(status_json(ahead)["last_success"].dump(),
              R"({"time":"2025-03-12 12:30:00","snapshot":"2025-03-12T12-29-50","age_seconds":-174600,)"
              R"("ahead_of_clock_seconds":174600,"utc_offset":null,"duration_ms":null})");
    // Without a limit the clock line still appears, but the target is never overdue.
    const auto unlimited = status_lines(target_state(nas(), {}, future, now, 0s));
    EXPECT_EQ(unlimited[2], clock_line);
    EXPECT_EQ(unlimited[3], "  · never overdue (no max_age and no enabled schedule)");

    // Written in Tokyo an hour ago, read in Berlin: an hour old, not 8 h ahead.
    services::TargetHistory moved;
    moved.last_success = entry("2025-03-10 19:00:00", "backup", true, "snapshot 2025-03-10T18-59-18");
    moved.last_success->utc_offset = "+09:00";
    // 42900 ms is shown as "took 42s", with the fraction dropped.
    moved.last_success->duration = std::chrono::milliseconds(42'900);
    // The last argument is this computer's UTC offset. 19:00 at +09:00 is 10:00 UTC and now, 12:00
    // at +01:00, is 11:00 UTC, so age_seconds is 3600 and the 2h limit holds.
    const TargetState there = target_state(nas("2h"), {}, moved, now, 1h);
    EXPECT_EQ(status_lines(there).front(),
              "  last backup: 2025-03-10 19:00:00, snapshot 2025-03-10T18-59-18 (1h 0m ago, took 42s)");
    EXPECT_FALSE(there.overdue);
    EXPECT_EQ(status_json(there)["last_success"].dump(),
              R"({"time":"2025-03-10 19:00:00","snapshot":"2025-03-10T18-59-18","age_seconds":3600,)"
              R"("ahead_of_clock_seconds":null,"utc_offset":"+09:00","duration_ms":42900})");
    // 3725000 ms is 1h 2m 5s, which is shown as "1h 2m" in the same two-unit form as ages.
    moved.last_success->duration = std::chrono::milliseconds(3'725'000);
    EXPECT_TRUE(status_lines(target_state(nas("2h"), {}, moved, now, 1h)).front().ends_with("(1h 0m ago, took 1h 2m)"));
}

// A partial backup (ok false with its own keys) is kept apart from failures
// until a complete backup follows; `status` then shows "! partial" and never
// "✓", and a lasting partial state becomes overdue by the last complete
// backup. Its line survives a round trip; the older five-key lines read as
// before.
TEST(TargetStatus, PartialBackup) {
    services::LogEntry partial = entry("2025-03-10 02:00:05", "backup", false,
                                       "partial snapshot 2025-03-10T02-00-00: 1 file(s) could not be read: /d/s");
    // The partial data holds the snapshot name, the count of unreadable files (12) and the names
    // that were kept, here just one.
    partial.partial = services::PartialBackup{"2025-03-10T02-00-00", 12, {"/d/s"}};
    // The five usual keys come first, and snapshot, unreadable and unreadable_files are appended
    // after them.
    const std::string line = services::serialize_entry(partial);
    EXPECT_EQ(line,
              R"({"time":"2025-03-10 02:00:05","op":"backup","target":"nas","ok":false,"detail":"partial snapshot )"
              R"(2025-03-10T02-00-00: 1 file(s) could not be read: /d/s","snapshot":"2025-03-10T02-00-00",)"
              R"("unreadable":12,"unreadable_files":["/d/s"]})");
    const std::string good =
        R"({"time":"2025-03-09 02:00:05","op":"backup","target":"nas","ok":true,"detail":"snapshot 2025-03-09T02-00-00"})";
    const std::string later_good =
        R"({"time":"2025-03-11 02:00:05","op":"backup","target":"nas","ok":true,"detail":"snapshot 2025-03-11T02-00-00"})";

    // summarize_history reads newline-separated JSON lines and keys its result by target. The
    // partial entry goes to last_partial, not last_failure, and the earlier complete backup stays
    // last_success.
    const auto summary = services::summarize_history(good + "\n" + line + "\n");
    const services::TargetHistory& seen = summary.at("nas");
    ASSERT_TRUE(seen.last_partial && seen.last_partial->partial);
    EXPECT_EQ(seen.last_partial->partial->unreadable, 12u);
    EXPECT_FALSE(seen.last_failure);
    EXPECT_EQ(seen.last_success->time, "2025-03-09 02:00:05");
    // A complete backup logged after the partial clears last_partial.
    EXPECT_FALSE(services::summarize_history(good + "\n" + line + "\n" + later_good).at("nas").last_partial);

    // The 2d limit is measured from the last complete backup, which is 33h 59m 55s old here. The
    // third line is the "! partial" line, and no "✓" verdict is shown.
    const TargetState state = target_state(nas("2d"), {}, seen, at("2025-03-10 12:00:00"), 0s);
    EXPECT_FALSE(state.overdue);
    EXPECT_EQ(status_lines(state),
              (std::vector<std::string>{
                  "  last backup: 2025-03-09 02:00:05, snapshot 2025-03-09T02-00-00 (1d 9h ago)",
                  "  last failure: none",
                  "  ! partial: 12 file(s) could not be read at the last backup (2025-03-10 02:00:05, snapshot "
                  "2025-03-10T02-00-00): /d/s, … and 11 more",
              }));
    // Only the text from the "last_partial" key to the end of the dump is compared.
    EXPECT_EQ(status_json(state).dump().substr(status_json(state).dump().find("\"last_partial\"")),
              R"("last_partial":{"time":"2025-03-10 02:00:05","snapshot":"2025-03-10T02-00-00","unreadable":12,)"
              R"("unreadable_files":["/d/s"]}})");
    // At this later now the last complete backup is 81h 59m 55s old, past 2d, even though a newer
    // partial exists.
    EXPECT_TRUE(target_state(nas("2d"), {}, seen, at("2025-03-12 12:00:00"), 0s).overdue);
    // With a partial and no complete backup at all, the target is overdue against its limit.
    services::TargetHistory only_partial;
    only_partial.last_partial = seen.last_partial;
    EXPECT_EQ(status_lines(target_state(nas("2d"), {}, only_partial, at("2025-03-10 12:00:00"), 0s)).back(),
              "  ✗ overdue: no complete backup yet (max age 2d)");
}
