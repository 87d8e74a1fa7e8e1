// The texts `schedule` writes: unit names, systemd and shell quoting,
// calendar expressions, whole unit files and crontab lines.
#include <gtest/gtest.h>

#include "main/config_path.hpp"
#include "schedule/calendar.hpp"
#include "schedule/systemctl.hpp"
#include "schedule/units.hpp"

using namespace quorvel;
using namespace quorvel::schedule;

namespace {

config::Schedule make(config::Frequency f, int minute, int hour = 0, int weekday = 0, std::string name = "nightly",
                      std::string target = "nas") {
    config::Schedule s;
    s.name = std::move(name);
    s.target = std::move(target);
    s.frequency = f;
    s.minute = static_cast<std::uint8_t>(minute);
    s.hour = static_cast<std::uint8_t>(hour);
    s.weekday = static_cast<std::uint8_t>(weekday);
    return s;
}

}  // namespace

TEST(ScheduleUnits, SystemdEscapeFollowsSystemdEscape) {
    // Expected values are the output of the real systemd-escape for each input.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"nightly", "nightly"}, {"week-ly/x", "week\\x2dly-x"}, {".hidden", "\\x2ehidden"},
        {"a.b", "a.b"},         {"ä x", "\\xc3\\xa4\\x20x"},    {"a:b_c", "a:b_c"},
        {"%$", "\\x25\\x24"},
    };
    for (const auto& [in, want] : cases) EXPECT_EQ(systemd_escape(in), want) << in;
    EXPECT_EQ(unit_base_name("week-ly/x"), "quorvel-week\\x2dly-x");
}

TEST(ScheduleUnits, QuotingForSystemdAndShell) {
    const std::vector<std::pair<std::string, std::string>> systemd = {
        {"/usr/bin/quorvel", "\"/usr/bin/quorvel\""},
        {"/home/me/my backups/q.toml", "\"/home/me/my backups/q.toml\""},
        {"--target=100% \"$HOME\"", "\"--target=100%% \\\"$$HOME\\\"\""},
        {"a\\b", "\"a\\\\b\""},
        {"line\nbreak", "\"line\\x0abreak\""},
        {"", "\"\""},
    };
    for (const auto& [in, want] : systemd) EXPECT_EQ(systemd_quote(in), want) << in;
    EXPECT_EQ(systemd_text("50% of nas"), "50%% of nas");

    const std::vector<std::pair<std::string, std::string>> shell = {
        {"/usr/bin/quorvel", "/usr/bin/quorvel"},
        {"--target=nas", "--target=nas"},
        {"my backups", "'my backups'"},
        {"it's", "'it'\\''s'"},
        {"a\\%b", "'a\\%b'"},
        {"$HOME;rm", "'$HOME;rm'"},
        {"", "''"},
    };
    for (const auto& [in, want] : shell) EXPECT_EQ(shell_word(in), want) << in;
}

TEST(ScheduleUnits, CalendarAndCronTimes) {
    using F = config::Frequency;
    struct Case {
        config::Schedule s;
        std::string calendar;
        std::string cron;
    };
    const std::vector<Case> cases = {
        {make(F::Hourly, 5, 7, 3), "*-*-* *:05:00", "5 * * * *"},
        {make(F::Daily, 30, 2), "*-*-* 02:30:00", "30 2 * * *"},
        {make(F::Weekly, 0, 23, 0), "Sun *-*-* 23:00:00", "0 23 * * 0"},
        {make(F::Weekly, 59, 0, 6), "Sat *-*-* 00:59:00", "59 0 * * 6"},
        {make(F::Weekly, 15, 9, 1), "Mon *-*-* 09:15:00", "15 9 * * 1"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(on_calendar(c.s), c.calendar);
        EXPECT_EQ(cron_time(c.s), c.cron);
    }
}

TEST(ScheduleUnits, ServiceAndTimerText) {
    const auto units = schedule_units(make(config::Frequency::Daily, 30, 2, 0, "night-ly", "my nas"), "/opt/q/quorvel",
                                      "/etc/q 1/q.toml");
    ASSERT_EQ(units.size(), 2u);
    const std::string marker =
        "# Written by quorvel schedule install for \"/etc/q 1/q.toml\"; quorvel schedule remove deletes it.\n";
    EXPECT_EQ(units[0].name, "quorvel-night\\x2dly.service");
    EXPECT_EQ(units[0].text, marker +
                                 "[Unit]\n"
                                 "Description=Quorvel backup of target my nas (schedule night-ly)\n"
                                 "\n[Service]\n"
                                 "Type=oneshot\n"
                                 "ExecStart=\"/opt/q/quorvel\" \"-c\" \"/etc/q 1/q.toml\" \"run\" \"--target=my nas\" "
                                 "\"--quiet\"\n");
    EXPECT_EQ(units[1].name, "quorvel-night\\x2dly.timer");
    EXPECT_EQ(units[1].text, marker +
                                 "[Unit]\n"
                                 "Description=Quorvel backup timer for target my nas (schedule night-ly)\n"
                                 "\n[Timer]\n"
                                 "OnCalendar=*-*-* 02:30:00\n"
                                 "Persistent=true\n"
                                 "Unit=quorvel-night\\x2dly.service\n"
                                 "\n[Install]\n"
                                 "WantedBy=timers.target\n");
}

TEST(ScheduleUnits, CrontabLineEscapesPercentForCron) {
    EXPECT_EQ(crontab_line(make(config::Frequency::Daily, 30, 2), "/usr/bin/quorvel", "/home/me/quorvel.toml"),
              "30 2 * * * /usr/bin/quorvel -c /home/me/quorvel.toml run --target=nas --quiet");
    // Every "%" escaped, also inside quotes; a backslash never stands before one.
    EXPECT_EQ(
        crontab_line(make(config::Frequency::Hourly, 0, 0, 0, "h", "100% it's"), "/opt/my q/quorvel", "/c\\%/q.toml"),
        "0 * * * * '/opt/my q/quorvel' -c '/c'\"\\\\\"'\\%/q.toml' run '--target=100\\% it'\\''s' --quiet");
}

TEST(ScheduleUnits, UnitFolderAndConfigPlaces) {
    using O = std::optional<std::string>;
    EXPECT_EQ(unit_folder({false}, O("/tmp/u"), O("/x"), O("/home/me")), O("/tmp/u"));
    EXPECT_EQ(unit_folder({true}, O(""), O("/x"), O("/home/me")), O("/etc/systemd/system"));
    EXPECT_EQ(unit_folder({false}, std::nullopt, O("/x"), O("/home/me")), O("/x/systemd/user"));
    EXPECT_EQ(unit_folder({false}, std::nullopt, O("rel"), O("/home/me")), O("/home/me/.config/systemd/user"));
    EXPECT_EQ(unit_folder({false}, std::nullopt, std::nullopt, std::nullopt), std::nullopt);

    using V = std::vector<std::string>;
    EXPECT_EQ(config_places(O("/x"), O("/home/me")),
              (V{"quorvel.toml", "/x/quorvel/quorvel.toml", "/etc/quorvel/quorvel.toml"}));
    EXPECT_EQ(config_places(O(""), O("/home/me")),
              (V{"quorvel.toml", "/home/me/.config/quorvel/quorvel.toml", "/etc/quorvel/quorvel.toml"}));
    EXPECT_EQ(config_places(std::nullopt, std::nullopt), (V{"quorvel.toml", "/etc/quorvel/quorvel.toml"}));

    EXPECT_EQ(enable_args({false}, {"quorvel-a.timer"}), (V{"--user", "enable", "--now", "quorvel-a.timer"}));
    EXPECT_EQ(disable_args({true}, {"quorvel-a.timer"}), (V{"disable", "--now", "quorvel-a.timer"}));
}
