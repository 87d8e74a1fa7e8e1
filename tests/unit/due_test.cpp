// `run --due` and `status` read the history: when a schedule last fired, which
// targets are due, and what the history says per target.
#include <gtest/gtest.h>

#include "platform/local_time.hpp"
#include "schedule/calendar.hpp"
#include "schedule/clock_ahead.hpp"
#include "services/history_read.hpp"

using namespace quorvel;
using namespace quorvel::schedule;

namespace {

LocalTime at(const std::string& text) {
    auto t = parse_local_time(text);
    if (!t) throw std::runtime_error("bad time " + text);
    return *t;
}

config::Schedule every(config::Frequency f, int minute, int hour = 0, int weekday = 0, bool enabled = true) {
    config::Schedule s;
    s.name = "s";
    s.target = "nas";
    s.frequency = f;
    s.minute = static_cast<std::uint8_t>(minute);
    s.hour = static_cast<std::uint8_t>(hour);
    s.weekday = static_cast<std::uint8_t>(weekday);
    s.enabled = enabled;
    return s;
}

}  // namespace

TEST(Due, LastDueTime) {
    using F = config::Frequency;
    // 2025-03-10 is a Monday.
    struct Case {
        config::Schedule s;
        std::string now;
        std::string last_due;
    };
    const std::vector<Case> cases = {
        {every(F::Hourly, 30), "2025-03-10 10:29:59", "2025-03-10 09:30:00"},
        {every(F::Hourly, 30), "2025-03-10 10:30:00", "2025-03-10 10:30:00"},
        {every(F::Hourly, 30), "2025-03-01 00:10:00", "2025-02-28 23:30:00"},
        {every(F::Daily, 0, 2), "2025-03-10 01:59:00", "2025-03-09 02:00:00"},
        {every(F::Daily, 0, 2), "2025-03-10 08:00:00", "2025-03-10 02:00:00"},
        {every(F::Daily, 59, 23), "2025-01-01 00:00:00", "2024-12-31 23:59:00"},
        {every(F::Weekly, 0, 23, 0), "2025-03-10 09:00:00", "2025-03-09 23:00:00"},  // Sunday
        {every(F::Weekly, 0, 9, 1), "2025-03-10 09:00:00", "2025-03-10 09:00:00"},   // Monday, this very second
        {every(F::Weekly, 0, 9, 1), "2025-03-10 08:59:59", "2025-03-03 09:00:00"},
        {every(F::Weekly, 30, 4, 6), "2025-03-10 09:00:00", "2025-03-08 04:30:00"},  // Saturday
    };
    for (const Case& c : cases) EXPECT_EQ(format_local_time(last_due(c.s, at(c.now))), c.last_due) << c.now;
}

TEST(Due, DueAfterAMissedRunAndNotAgainAfterTheBackup) {
    using F = config::Frequency;
    const std::vector<config::Schedule> nightly = {every(F::Daily, 0, 2)};
    struct Case {
        std::vector<config::Schedule> schedules;
        std::optional<std::string> last_success;
        std::string now;
        bool due;
    };
    const std::vector<Case> cases = {
        {nightly, std::nullopt, "2025-03-10 08:00:00", true},            // never backed up
        {nightly, "2025-03-10 02:00:41", "2025-03-10 08:00:00", false},  // the 02:00 run went through
        {nightly, "2025-03-09 02:00:41", "2025-03-10 08:00:00", true},   // slept through 02:00
        {nightly, "2025-03-09 02:00:41", "2025-03-10 01:59:59", false},  // not yet 02:00 again
        {nightly, "2025-03-10 02:00:00", "2025-03-10 02:00:00", false},  // backed up in the due second
        {nightly, "2025-03-09 23:00:00", "2025-03-10 02:00:00", true},   // a later backup by hand is older
        {{}, std::nullopt, "2025-03-10 08:00:00", false},                // no schedule: never due
        {{every(F::Daily, 0, 2, 0, false)}, std::nullopt, "2025-03-10 08:00:00", false},  // disabled
        // One of two schedules fired since the last backup.
        {{every(F::Weekly, 0, 3, 0), every(F::Hourly, 15)}, "2025-03-10 07:20:00", "2025-03-10 08:16:00", true},
        {{every(F::Weekly, 0, 3, 0), every(F::Hourly, 15)}, "2025-03-10 08:15:30", "2025-03-10 08:16:00", false},
    };
    for (const Case& c : cases) {
        std::optional<LocalTime> last;
        if (c.last_success) last = at(*c.last_success);
        EXPECT_EQ(is_due(c.schedules, last, at(c.now)), c.due) << c.last_success.value_or("never") << " " << c.now;
    }
}

TEST(Due, LocalTimeText) {
    EXPECT_EQ(format_local_time(at("2024-02-29 23:59:59")), "2024-02-29 23:59:59");
    for (const char* bad : {"", "2025-02-29 10:00:00", "2025-03-10T10:00:00", "2025-03-10 24:00:00",
                            "2025-3-10 10:00:00", "2025-03-10 10:00:00 ", "2025-03-1x 10:00:00"}) {
        EXPECT_FALSE(parse_local_time(bad)) << bad;
    }
}

TEST(Due, HistorySummaryPerTarget) {
    const std::string history =
        R"({"time":"2025-03-08 02:00:05","op":"backup","target":"nas","ok":true,"detail":"snapshot 2025-03-08T02-00-00"})"
        "\n"
        R"({"time":"2025-03-09 02:00:05","op":"backup","target":"nas","ok":false,"detail":"rsync failed: exit 23"})"
        "\n"
        "not json at all\n"
        R"({"time":"2025)"  // a line cut short by a full disk
        "\n"
        R"({"time":"2025-03-09 03:00:00","op":"backup","target":"nas","ok":"yes","detail":"wrong type"})"
        "\n"
        R"({"time":"2025-03-09 04:00:00","op":"backup","target":"nas"})"
        "\n"
        R"({"time":"2025-03-10 02:00:05","op":"prune","target":"nas","ok":true,"detail":"deleted 1, kept 5"})"
        "\r\n"
        // Restores say nothing about backups, good or failed.
        R"({"time":"2025-03-10 02:30:00","op":"restore","target":"nas","ok":true,"detail":"snapshot S into /r"})"
        "\n"
        R"({"time":"2025-03-10 02:40:00","op":"restore","target":"nas","ok":false,"detail":"no such path"})"
        "\r\n"
        R"({"time":"2025-03-10 02:00:09","op":"backup","target":"usb","ok":true,"detail":"snapshot 2025-03-10T02-00-01"})"
        "\n"
        R"({"time":"2025-03-10 03:00:00","op":"prune","target":"usb","ok":false,"detail":"target is busy"})";
    std::size_t damaged = 0;
    const auto summary = services::summarize_history(history, &damaged);
    EXPECT_EQ(damaged, 4u);  // not JSON, cut short, a field of the wrong type, fields missing
    ASSERT_EQ(summary.size(), 2u);
    const auto& nas = summary.at("nas");
    ASSERT_TRUE(nas.last_success);
    EXPECT_EQ(nas.last_success->detail, "snapshot 2025-03-08T02-00-00");  // a good prune is not a backup
    ASSERT_TRUE(nas.last_failure);
    EXPECT_EQ(nas.last_failure->time, "2025-03-09 02:00:05");
    EXPECT_EQ(nas.last_failure->detail, "rsync failed: exit 23");
    const auto& usb = summary.at("usb");
    EXPECT_EQ(usb.last_success->time, "2025-03-10 02:00:09");
    EXPECT_EQ(usb.last_failure->op, "prune");  // the last line has no line feed and still counts
}

TEST(Due, ClockTolerance) {
    const LocalTime now = at("2025-03-10 12:00:00");
    EXPECT_FALSE(ahead_of_clock(at("2025-03-10 11:00:00"), now));
    EXPECT_FALSE(ahead_of_clock(at("2025-03-10 12:10:00"), now));  // ten minutes: a clock stepped back
    EXPECT_EQ(ahead_of_clock(at("2025-03-10 12:10:01"), now), std::chrono::seconds(601));
    EXPECT_EQ(ahead_of_clock(at("2025-03-12 12:00:00"), now), std::chrono::seconds(2 * 86400));
}

TEST(Due, LineCutShortByAnOlderWriterGivesBackTheEntryGluedToIt) {
    // Before every entry started on a line of its own, the next entry was
    // appended to the cut line.
    const std::string history =
        R"({"time":"2025-03-09 02:00:05","op":"backup","target":"nas","ok":true,"detail":"snapshot 2025-03-09T02-00-00"})"
        "\n"
        R"({"time":"2025-03-10 02:00:05","op":"backup","target":"nas","ok":true,"det)"
        R"({"time":"2025-03-10 02:10:05","op":"backup","target":"nas","ok":true,"detail":"snapshot 2025-03-10T02-10-00"})"
        "\n\n"
        R"({"time":"2025-03-10 03:00:00","op":"backup","target":"usb","ok":false,"detail":"boom"})"
        "\n";
    std::size_t damaged = 0;
    const auto summary = services::summarize_history(history, &damaged);
    EXPECT_EQ(damaged, 1u);  // the empty line is not damage
    EXPECT_EQ(summary.at("nas").last_success->detail, "snapshot 2025-03-10T02-10-00");
    EXPECT_EQ(summary.at("usb").last_failure->detail, "boom");
    EXPECT_EQ(services::damaged_lines_warning("/h/history.jsonl", 1),
              "  warning: skipped 1 damaged line(s) of the history /h/history.jsonl");
}

TEST(Due, UtcOffsetText) {
    using std::chrono::hours;
    using std::chrono::minutes;
    const std::pair<std::chrono::seconds, std::string> cases[] = {
        {hours(0), "+00:00"},  {hours(1), "+01:00"},   {-(hours(5) + minutes(30)), "-05:30"},
        {hours(14), "+14:00"}, {-hours(12), "-12:00"}, {minutes(345), "+05:45"}};
    for (const auto& [offset, text] : cases) {
        EXPECT_EQ(platform::utc_offset_text(offset), text);
        EXPECT_EQ(platform::parse_utc_offset(text), offset) << text;
    }
    for (const char* bad : {"", "+1:00", "01:00", "+01:60", "+24:00", "+01-00", "+0a:00", " +01:00", "+01:00 ", "Z"})
        EXPECT_FALSE(platform::parse_utc_offset(bad)) << bad;
}

TEST(Due, HistoryTimesWithAnOffsetAreOneMomentInEveryZone) {
    using std::chrono::hours;
    struct Case {
        const char* time;
        const char* offset;  // as written in the line
        hours offset_now;
        const char* expected;  // on today's clock
    };
    const Case cases[] = {
        {"2025-10-26 02:30:00", "+02:00", hours(1), "2025-10-26 01:30:00"},  // written before the clocks went back
        {"2025-03-30 01:30:00", "+01:00", hours(2), "2025-03-30 02:30:00"},  // before they went forward
        {"2025-03-10 10:00:00", "+09:00", hours(1), "2025-03-10 02:00:00"},  // Tokyo, read in Berlin
        {"2025-03-10 10:00:00", "-05:00", hours(1), "2025-03-10 16:00:00"},  // New York, read in Berlin
        {"2025-03-10 10:00:00", "+01:00", hours(1), "2025-03-10 10:00:00"},
        {"2025-03-10 10:00:00", "", hours(9), "2025-03-10 10:00:00"},  // an older line: as written
        {"2025-03-10 10:00:00", "+25:00", hours(9), "2025-03-10 10:00:00"},
    };
    for (const Case& c : cases) {
        const auto t = history_time(c.time, c.offset, c.offset_now);
        ASSERT_TRUE(t) << c.time;
        EXPECT_EQ(format_local_time(*t), c.expected) << c.time << " " << c.offset;
    }
    EXPECT_FALSE(history_time("2025-03-10T10:00:00", "+01:00", hours(1)));
}

TEST(Due, LinesWithOffsetAndDurationAreReadInBothForms) {
    const std::string compact =
        R"({"time":"2025-03-10 02:00:05","op":"backup","target":"nas","ok":true,"detail":"snapshot S",)"
        R"("utc_offset":"-05:30","duration_ms":1234})";
    const std::string spaced =
        R"({ "op": "backup", "time": "2025-03-10 02:00:05", "target": "nas", "ok": true, "detail": "snapshot S",)"
        R"( "duration_ms": 1234, "utc_offset": "-05:30" })";
    for (const std::string& line : {compact, spaced}) {
        const auto e = services::parse_entry(line);
        ASSERT_TRUE(e) << line;
        EXPECT_EQ(e->utc_offset, "-05:30");
        EXPECT_EQ(e->duration, std::chrono::milliseconds(1234));
        std::size_t damaged = 0;
        const auto summary = services::summarize_history(line + "\n", &damaged);
        EXPECT_EQ(damaged, 0u);
        ASSERT_TRUE(summary.at("nas").last_success) << line;
        EXPECT_EQ(summary.at("nas").last_success->utc_offset, "-05:30");
    }
    // A bad offset or duration in the compact form: read by the general
    // parser, which leaves out what it cannot take.
    for (const char* tail : {R"(,"utc_offset":"5h"})", R"(,"duration_ms":-3})", R"(,"duration_ms":"3"})"}) {
        const auto e = services::parse_entry(
            std::string(R"({"time":"2025-03-10 02:00:05","op":"backup","target":"nas","ok":true,"detail":"d")") + tail);
        ASSERT_TRUE(e) << tail;
        EXPECT_EQ(e->utc_offset, "");
        EXPECT_FALSE(e->duration);
    }
}
