/*
 * Checks how snapshot names are read as local timestamps, how a day is turned into day, ISO week
 * and month keys, and how retention_plan splits a list of names into keep and delete. The policy
 * counts keep the newest snapshot of each of the newest N periods, and keep_within keeps a time
 * span. A snapshot stays when any rule keeps it. Names that are not valid timestamps, and
 * protected names, always stay. In the cases shown, each list follows the input's order of first
 * appearance, and a name given twice appears once.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "snapshots/naming.hpp"
#include "snapshots/retention.hpp"

using namespace quorvel;
using snapshots::retention_plan;
using Names = std::vector<std::string>;

namespace {

config::Retention policy(std::uint32_t last, std::uint32_t daily, std::uint32_t weekly, std::uint32_t monthly) {
    // keep_within is left at its default, so only the four counts act.
    return config::Retention{.keep_last = last, .keep_daily = daily, .keep_weekly = weekly, .keep_monthly = monthly};
}

// Weekly and monthly stay at their defaults. The span is passed as text, such as "1d", "90m" or
// "12h", and retention_plan reads it.
config::Retention within(const char* span, std::uint32_t last = 0, std::uint32_t daily = 0) {
    config::Retention r;
    r.keep_last = last;
    r.keep_daily = daily;
    r.keep_within = span;
    return r;
}

date::local_days day_of(const std::string& name) {
    // value() throws on a name that does not parse, so this is called only with valid names. The
    // time is floored to its local day.
    return date::floor<date::days>(snapshots::parse_snapshot_time(name).value());
}

}  // namespace

TEST(SnapshotTime, ReadsOnlyStrictNames) {
    const auto t = snapshots::parse_snapshot_time("2025-03-09T14-05-07");
    ASSERT_TRUE(t);
    // The name is read as a local time with no zone, so it maps straight to day, hour, minute and
    // second.
    EXPECT_EQ(*t, date::local_days{date::year{2025} / 3 / 9} + std::chrono::hours{14} + std::chrono::minutes{5} +
                      std::chrono::seconds{7});
    EXPECT_TRUE(snapshots::parse_snapshot_time("2024-02-29T23-59-59"));
    // Rejected: other names, prefixes and suffixes, impossible dates (2025-02-30, a Feb 29 outside
    // a leap year), hour 24, minute or second 60, unpadded fields, other separators, a sign, and
    // the empty name.
    for (const char* bad :
         {"latest", ".incomplete-2024-05-02T08-00-00", "notes.txt", "2025-13-01T00-00-00", "2025-02-30T10-00-00",
          "2023-02-29T10-00-00", "2025-01-01T24-00-00", "2025-01-01T00-60-00", "2025-01-01T00-00-60",
          "2025-01-01T00-00-00/", "2025-01-01T00-00-00x", " 2025-01-01T00-00-00", "2025-1-01T00-00-00",
          "2025-01-01 00-00-00", "2025-01-01T00:00:00", "+025-01-01T00-00-00", ""}) {
        EXPECT_FALSE(snapshots::parse_snapshot_time(bad)) << bad;
    }
}

TEST(Retention, PeriodKeys) {
    EXPECT_EQ(snapshots::day_key(day_of("2025-03-09T21-00-00")), "2025-03-09");
    EXPECT_EQ(snapshots::iso_week_key(day_of("2025-03-09T21-00-00")), "2025-W10");
    EXPECT_EQ(snapshots::month_key(day_of("2025-03-09T21-00-00")), "2025-03");
    // ISO weeks across year ends.
    EXPECT_EQ(snapshots::iso_week_key(day_of("2024-12-30T00-00-00")), "2025-W01");
    EXPECT_EQ(snapshots::iso_week_key(day_of("2025-01-05T23-59-59")), "2025-W01");
    EXPECT_EQ(snapshots::iso_week_key(day_of("2021-01-03T12-00-00")), "2020-W53");
    EXPECT_EQ(snapshots::iso_week_key(day_of("2021-01-04T00-00-00")), "2021-W01");
}

TEST(Retention, WorkedExample) {
    const Names names = {"2025-03-10T09-00-00", "2025-03-09T21-00-00", "2025-03-09T09-00-00",
                         "2025-03-02T09-00-00", "2025-02-27T09-00-00", "2025-01-15T09-00-00"};
    // Traced newest first: keep_last 1 keeps 03-10. daily 2 keeps 03-10 and 03-09T21, the newest
    // of 03-09. weekly 2 keeps 03-10, the Monday of W11, and 03-09T21 for W10. monthly 2 keeps
    // 03-10 for March and 02-27 for February. 03-09T09, 03-02 and 01-15 are kept by no rule.
    const auto plan = retention_plan(names, policy(1, 2, 2, 2));
    EXPECT_EQ(plan.keep, (Names{"2025-03-10T09-00-00", "2025-03-09T21-00-00", "2025-02-27T09-00-00"}));
    EXPECT_EQ(plan.delete_, (Names{"2025-03-09T09-00-00", "2025-03-02T09-00-00", "2025-01-15T09-00-00"}));
}

struct RetentionCase {
    const char* what;
    Names input;
    config::Retention retention;
    Names keep;
    Names del;
};

// Each RetentionCase runs as its own test, named by its index in the list.
class RetentionTable : public ::testing::TestWithParam<RetentionCase> {};

TEST_P(RetentionTable, KeepsExactlyWhatThePolicySays) {
    const RetentionCase& c = GetParam();
    const auto plan = retention_plan(c.input, c.retention);
    EXPECT_EQ(plan.keep, c.keep) << c.what;
    EXPECT_EQ(plan.delete_, c.del) << c.what;
}

// Further traced rules: with all counts 0 nothing is deleted. A count larger than the periods
// keeps one per period. 2025-02-30 is no valid date and so is kept. keep_last counts distinct
// names, so a name repeated three times fills one place.
INSTANTIATE_TEST_SUITE_P(
    Cases, RetentionTable,
    ::testing::Values(
        RetentionCase{"all counts 0 keeps everything",
                      {"2025-01-01T00-00-00", "x", "2024-01-01T00-00-00"},
                      policy(0, 0, 0, 0),
                      {"2025-01-01T00-00-00", "x", "2024-01-01T00-00-00"},
                      {}},
        RetentionCase{"empty input", {}, policy(3, 3, 3, 3), {}, {}},
        RetentionCase{"keep_last 1 keeps the newest only, whatever the input order",
                      {"2025-01-02T00-00-00", "2025-01-03T00-00-00", "2025-01-01T00-00-00"},
                      policy(1, 0, 0, 0),
                      {"2025-01-03T00-00-00"},
                      {"2025-01-02T00-00-00", "2025-01-01T00-00-00"}},
        RetentionCase{"keep_monthly 1 in one month keeps the newest of it",
                      {"2025-05-31T23-00-00", "2025-05-15T00-00-00", "2025-05-01T00-00-00"},
                      policy(0, 0, 0, 1),
                      {"2025-05-31T23-00-00"},
                      {"2025-05-15T00-00-00", "2025-05-01T00-00-00"}},
        RetentionCase{"keep_daily 3 skips days without snapshots",
                      {"2025-03-05T20-00-00", "2025-03-05T08-00-00", "2025-03-02T20-00-00", "2025-03-02T08-00-00",
                       "2025-03-01T20-00-00", "2025-03-01T08-00-00", "2025-02-28T08-00-00"},
                      policy(0, 3, 0, 0),
                      {"2025-03-05T20-00-00", "2025-03-02T20-00-00", "2025-03-01T20-00-00"},
                      {"2025-03-05T08-00-00", "2025-03-02T08-00-00", "2025-03-01T08-00-00", "2025-02-28T08-00-00"}},
        RetentionCase{"weekly: 2024-12-30 and 2025-01-05 share 2025-W01; 2021-01-03 is 2020-W53",
                      {"2025-01-05T10-00-00", "2024-12-30T10-00-00", "2024-12-29T10-00-00", "2021-01-04T10-00-00",
                       "2021-01-03T10-00-00", "2020-12-28T10-00-00"},
                      policy(0, 0, 10, 0),
                      {"2025-01-05T10-00-00", "2024-12-29T10-00-00", "2021-01-04T10-00-00", "2021-01-03T10-00-00"},
                      {"2024-12-30T10-00-00", "2020-12-28T10-00-00"}},
        RetentionCase{"a count beyond the periods keeps one per period",
                      {"2025-03-02T00-00-00", "2025-03-01T12-00-00", "2025-03-01T00-00-00"},
                      policy(0, 99, 0, 0),
                      {"2025-03-02T00-00-00", "2025-03-01T12-00-00"},
                      {"2025-03-01T00-00-00"}},
        RetentionCase{"names that are not timestamps are never deleted",
                      {"latest", "2025-03-02T00-00-00", "2025-02-30T00-00-00", "2025-03-01T00-00-00", "notes"},
                      policy(1, 0, 0, 0),
                      {"latest", "2025-03-02T00-00-00", "2025-02-30T00-00-00", "notes"},
                      {"2025-03-01T00-00-00"}},
        RetentionCase{"the newest is kept by every active rule",
                      {"2025-03-01T00-00-00", "2025-03-09T00-00-00"},
                      policy(0, 0, 0, 1),
                      {"2025-03-09T00-00-00"},
                      {"2025-03-01T00-00-00"}},
        RetentionCase{"a name given twice is one snapshot, in one list once",
                      {"2025-03-02T00-00-00", "2025-03-01T00-00-00", "2025-03-02T00-00-00", "2025-03-01T00-00-00"},
                      policy(1, 0, 0, 0),
                      {"2025-03-02T00-00-00"},
                      {"2025-03-01T00-00-00"}},
        RetentionCase{"a newest name given three times takes one place of keep_last, not all",
                      {"2025-03-03T00-00-00", "2025-03-03T00-00-00", "2025-03-02T00-00-00", "2025-03-03T00-00-00",
                       "2025-03-01T00-00-00", "notes", "notes"},
                      policy(2, 0, 0, 0),
                      {"2025-03-03T00-00-00", "2025-03-02T00-00-00", "notes"},
                      {"2025-03-01T00-00-00"}},
        RetentionCase{"keep_last larger than the list keeps all",
                      {"2025-03-02T00-00-00", "2025-03-01T00-00-00"},
                      policy(5, 0, 0, 0),
                      {"2025-03-02T00-00-00", "2025-03-01T00-00-00"},
                      {}}),
    [](const auto& info) { return std::to_string(info.index); });

TEST(Retention, ProtectedNamesStayWhateverTheRules) {
    // After the clock was set back, the run's own snapshot (and `latest`) can
    // carry the oldest name: keep_last 1 alone would delete it.
    const Names names = {"2025-10-26T02-30-00", "2025-10-26T02-10-00", "2025-10-25T09-00-00"};
    // The names keep their clock order, but 02-10 can be the run's own snapshot after the clock
    // went back. keep_last 1 alone keeps only 02-30. Protection adds names to keep and never
    // removes any, and a protected name missing from the list changes nothing.
    const struct {
        const char* what;
        config::Retention retention;
        Names protect, keep, del;
    } cases[] = {
        {"none protected",
         policy(1, 0, 0, 0),
         {},
         {"2025-10-26T02-30-00"},
         {"2025-10-26T02-10-00", "2025-10-25T09-00-00"}},
        {"the run's own snapshot",
         policy(1, 0, 0, 0),
         {"2025-10-26T02-10-00"},
         {"2025-10-26T02-30-00", "2025-10-26T02-10-00"},
         {"2025-10-25T09-00-00"}},
        {"own and latest, daily rule", policy(0, 1, 0, 0), {"2025-10-25T09-00-00", "2025-10-26T02-10-00"}, names, {}},
        {"a protected name that is not listed changes nothing",
         policy(1, 0, 0, 0),
         {"2030-01-01T00-00-00"},
         {"2025-10-26T02-30-00"},
         {"2025-10-26T02-10-00", "2025-10-25T09-00-00"}},
        {"no rule active", policy(0, 0, 0, 0), {"2025-10-25T09-00-00"}, names, {}},
    };
    for (const auto& c : cases) {
        // The protected names go in as the third argument, and no current time is given.
        const auto plan = retention_plan(names, c.retention, c.protect);
        EXPECT_EQ(plan.keep, c.keep) << c.what;
        EXPECT_EQ(plan.delete_, c.del) << c.what;
    }
}

TEST(Retention, KeepWithinKeepsEverySnapshotNearTheNewest) {
    // Without a current time the span ends at the newest snapshot. With one, it ends at whichever
    // is earlier, so 2030-01-01 does not stretch the span. A snapshot dated after that end is
    // still kept.
    const std::optional<date::local_seconds> no_now;
    const auto at = [](const char* name) { return snapshots::parse_snapshot_time(name); };
    const struct {
        const char* what;
        Names names;
        config::Retention retention;
        std::optional<date::local_seconds> now;
        Names keep, del;
    } cases[] = {
        {"a manual run the same day: keep_daily 7 alone drops the nightly snapshot, keep_within keeps it",
         {"2025-03-09T09-30-00", "2025-03-09T02-30-00", "2025-03-08T02-30-00", "2025-03-07T02-30-00"},
         within("1d", 0, 7),
         at("2025-03-09T09-31-00"),
         {"2025-03-09T09-30-00", "2025-03-09T02-30-00", "2025-03-08T02-30-00", "2025-03-07T02-30-00"},
         {}},
        {"the same without keep_within, for comparison",
         {"2025-03-09T09-30-00", "2025-03-09T02-30-00", "2025-03-08T02-30-00", "2025-03-07T02-30-00"},
         policy(0, 7, 0, 0),
         at("2025-03-09T09-31-00"),
         {"2025-03-09T09-30-00", "2025-03-08T02-30-00", "2025-03-07T02-30-00"},
         {"2025-03-09T02-30-00"}},
        {"the span is inclusive: exactly one day before is kept, one second more is not",
         {"2025-03-09T12-00-00", "2025-03-08T12-00-00", "2025-03-08T11-59-59"},
         within("1d"),
         no_now,
         {"2025-03-09T12-00-00", "2025-03-08T12-00-00"},
         {"2025-03-08T11-59-59"}},
        {"a span in minutes",
         {"2025-03-09T12-00-00", "2025-03-09T10-30-00", "2025-03-09T10-29-00", "2025-03-02T12-00-00"},
         within("90m"),
         no_now,
         {"2025-03-09T12-00-00", "2025-03-09T10-30-00"},
         {"2025-03-09T10-29-00", "2025-03-02T12-00-00"}},
        {"a target that stopped backing up a year ago keeps its last days",
         {"2024-03-09T02-00-00", "2024-03-08T02-00-00", "2024-03-07T02-00-00", "2024-03-01T02-00-00"},
         within("2d"),
         at("2025-03-09T12-00-00"),
         {"2024-03-09T02-00-00", "2024-03-08T02-00-00", "2024-03-07T02-00-00"},
         {"2024-03-01T02-00-00"}},
        {"a newest snapshot dated ahead of the clock: the span ends now, not in 2030",
         {"2030-01-01T00-00-00", "2025-03-09T09-00-00", "2025-03-08T09-00-00", "2025-03-01T09-00-00"},
         within("2d"),
         at("2025-03-09T12-00-00"),
         {"2030-01-01T00-00-00", "2025-03-09T09-00-00", "2025-03-08T09-00-00"},
         {"2025-03-01T09-00-00"}},
        {"together with keep_last: a snapshot stays when either rule keeps it",
         {"2025-03-09T12-00-00", "2025-03-09T06-00-00", "2025-03-01T00-00-00", "2025-02-01T00-00-00"},
         within("12h", 3),
         no_now,
         {"2025-03-09T12-00-00", "2025-03-09T06-00-00", "2025-03-01T00-00-00"},
         {"2025-02-01T00-00-00"}},
        {"names that are not timestamps stay; keep_within alone is a rule",
         {"notes", "2025-03-09T12-00-00", "2025-03-03T00-00-00", "2025-03-01T00-00-00"},
         within("1w"),
         no_now,
         {"notes", "2025-03-09T12-00-00", "2025-03-03T00-00-00"},
         {"2025-03-01T00-00-00"}},
        {"a span that is no duration deletes nothing",
         {"2025-03-09T12-00-00", "2020-01-01T00-00-00"},
         within("soon"),
         no_now,
         {"2025-03-09T12-00-00", "2020-01-01T00-00-00"},
         {}},
    };
    for (const auto& c : cases) {
        // The protected names are empty, and the current time is whatever the case sets, or none.
        const auto plan = retention_plan(c.names, c.retention, {}, c.now);
        EXPECT_EQ(plan.keep, c.keep) << c.what;
        EXPECT_EQ(plan.delete_, c.del) << c.what;
    }
}
