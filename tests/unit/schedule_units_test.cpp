// The texts `schedule` writes: unit names, systemd and shell quoting,
// calendar expressions, whole unit files and crontab lines.
#include <gtest/gtest.h>

#include "config/config.hpp"
#include "main/config_path.hpp"
#include "schedule/calendar.hpp"
#include "schedule/service_account.hpp"
#include "schedule/systemctl.hpp"
#include "schedule/units.hpp"

using namespace quorvel;
using namespace quorvel::schedule;

namespace {

// Builds a schedule for the tests below. The clock fields are narrowed to `uint8_t` with
// `static_cast`, so callers pass small values like the ones shown.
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

// `-` becomes `\x2d` and `/` becomes `-`. A leading dot is escaped but an inner one is kept. Each
// UTF-8 byte of `ä` and the space are escaped separately, while `:` and `_` stay. `unit_base_name`
// adds `quorvel-` before the escaped name.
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

// `systemd_quote` wraps its input in double quotes, doubles `%` and `$` against systemd's
// specifier and variable expansion, backslash-escapes `"` and `\`, and writes a newline as `\x0a`.
// `systemd_text` only doubles `%`.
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

    // Plain words stay bare, and anything else is single-quoted. An inner `'` becomes `'\''`.
    // Backslash, `%` and `$` need nothing inside single quotes, and an empty word becomes `''`.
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

// Hourly ignores the hour and weekday passed in (7 and 3 here), and daily ignores the weekday.
// Weekday 0 is Sunday and 6 is Saturday, in both the calendar name and cron's numeric field. The
// calendar pads to two digits; cron does not.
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
    // The service comes first and the timer second; both open with a marker naming the quoted
    // config path. Each ExecStart word is quoted separately, so the target `my nas` stays a single
    // argument. The timer's `Unit=` repeats the service name, escape included.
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

// A system service names the account it runs as; a user service does not.
TEST(ScheduleUnits, SystemServiceRunsAsTheGivenAccount) {
    // `RunAs` adds `User=` and `Group=` between `Type=` and `ExecStart=`, and changes nothing
    // else.
    const auto units = schedule_units(make(config::Frequency::Daily, 30, 2), "/usr/bin/quorvel",
                                      "/home/ann/quorvel.toml", RunAs{"ann", "users"});
    ASSERT_EQ(units.size(), 2u);
    EXPECT_EQ(units[0].text,
              "# Written by quorvel schedule install for \"/home/ann/quorvel.toml\"; quorvel schedule remove deletes "
              "it.\n"
              "[Unit]\n"
              "Description=Quorvel backup of target nas (schedule nightly)\n"
              "\n[Service]\n"
              "Type=oneshot\n"
              "User=ann\n"
              "Group=users\n"
              "ExecStart=\"/usr/bin/quorvel\" \"-c\" \"/home/ann/quorvel.toml\" \"run\" \"--target=nas\" "
              "\"--quiet\"\n");
    // The timer is the same either way.
    EXPECT_EQ(
        units[1].text,
        schedule_units(make(config::Frequency::Daily, 30, 2), "/usr/bin/quorvel", "/home/ann/quorvel.toml")[1].text);
}

// The account is the config file's owner. A root-owned file is refused when a scheduled target has
// a source starting with `~`, because that would expand under `/root`. Unscheduled targets and
// `~user` forms do not count. Names with a dot, a `%` or a leading digit are written as numeric
// ids, while `_ok-1` is kept as a name.
TEST(ScheduleUnits, SystemServiceAccountIsTheConfigOwner) {
    const platform::Account ann{1000, 100, "ann", "users", "/home/ann"};
    const platform::Account root{0, 0, "root", "root", "/root"};
    const auto config_with = [](std::vector<std::string> sources, std::string scheduled = "nas") {
        config::Config c;
        config::Target t;
        t.name = "nas";
        t.sources = std::move(sources);
        c.target.push_back(t);
        t.name = "other";
        t.sources = {"~/elsewhere"};
        c.target.push_back(t);
        config::Schedule s;
        s.name = "nightly";
        s.target = std::move(scheduled);
        c.schedule.push_back(s);
        return c;
    };
    const std::string refused_home =
        "refusing --system for /etc/quorvel/quorvel.toml: the file belongs to root, so the service would run as "
        "root, and the source ~/Documents of target 'nas' would be /root/Documents — chown the file to the user "
        "whose home folder is meant (the service then runs as that user), or write the source as /root/Documents "
        "if root's own folder is meant";
    const struct {
        const char* what;
        platform::Account owner;
        config::Config config;
        std::string user, group, error;  // error: a part of the message
    } cases[] = {
        {"a user's file runs as that user, ~ included", ann, config_with({"~/Documents"}), "ann", "users", ""},
        {"root's file with absolute sources runs as root", root, config_with({"/root/Documents", "/etc"}), "root",
         "root", ""},
        {"root's file with a ~ source is refused", root, config_with({"/etc", "~/Documents"}), "", "", refused_home},
        {"~ alone", root, config_with({"~"}), "", "", "the source ~ of target 'nas' would be /root — "},
        {"~ of a target no schedule runs does not count", root, config_with({"/srv"}), "root", "root", ""},
        {"~user is no home folder of ours", root, config_with({"~ann/x"}), "root", "root", ""},
        {"names systemd would not take strictly are written as numbers",
         platform::Account{1001, 1002, "j.doe", "100%", "/home/j"}, config_with({"~/x"}), "1001", "1002", ""},
        {"a digit first", platform::Account{1003, 1003, "1ab", "_ok-1", "/home/1ab"}, config_with({"/x"}), "1003",
         "_ok-1", ""},
    };
    // For refusal cases only part of the message is compared (a substring check), and `continue`
    // skips the account checks.
    for (const auto& c : cases) {
        const auto got = system_service_account(c.owner, c.config, c.config.schedule, "/etc/quorvel/quorvel.toml");
        if (!c.error.empty()) {
            ASSERT_FALSE(got) << c.what;
            EXPECT_NE(got.error().message().find(c.error), std::string::npos) << got.error().message();
            continue;
        }
        ASSERT_TRUE(got) << c.what << ": " << got.error().message();
        EXPECT_EQ(got->user, c.user) << c.what;
        EXPECT_EQ(got->group, c.group) << c.what;
    }
}

// Cron turns an unescaped `%` into a newline, so each one gets a backslash, even inside single
// quotes.
TEST(ScheduleUnits, CrontabLineEscapesPercentForCron) {
    EXPECT_EQ(crontab_line(make(config::Frequency::Daily, 30, 2), "/usr/bin/quorvel", "/home/me/quorvel.toml"),
              "30 2 * * * /usr/bin/quorvel -c /home/me/quorvel.toml run --target=nas --quiet");
    // Every "%" escaped, also inside quotes; a backslash never stands before one.
    EXPECT_EQ(
        crontab_line(make(config::Frequency::Hourly, 0, 0, 0, "h", "100% it's"), "/opt/my q/quorvel", "/c\\%/q.toml"),
        "0 * * * * '/opt/my q/quorvel' -c '/c'\"\\\\\"'\\%/q.toml' run '--target=100\\% it'\\''s' --quiet");
}

// For a user install, a set first folder wins. A system install uses `/etc/systemd/system`.
// Otherwise the second folder plus `/systemd/user` is used, but only when it is absolute. Failing
// that, the home folder's `.config/systemd/user` applies, and with nothing known the result is
// `nullopt`.
TEST(ScheduleUnits, UnitFolderAndConfigPlaces) {
    using O = std::optional<std::string>;
    EXPECT_EQ(unit_folder({false}, O("/tmp/u"), O("/x"), O("/home/me")), O("/tmp/u"));
    EXPECT_EQ(unit_folder({true}, O(""), O("/x"), O("/home/me")), O("/etc/systemd/system"));
    EXPECT_EQ(unit_folder({false}, std::nullopt, O("/x"), O("/home/me")), O("/x/systemd/user"));
    EXPECT_EQ(unit_folder({false}, std::nullopt, O("rel"), O("/home/me")), O("/home/me/.config/systemd/user"));
    EXPECT_EQ(unit_folder({false}, std::nullopt, std::nullopt, std::nullopt), std::nullopt);

    using V = std::vector<std::string>;
    // The search order is the working folder's file, then the per-user place, then `/etc`. An
    // empty second folder falls back to home, and with both unknown only two places remain.
    EXPECT_EQ(config_places(O("/x"), O("/home/me")),
              (V{"quorvel.toml", "/x/quorvel/quorvel.toml", "/etc/quorvel/quorvel.toml"}));
    EXPECT_EQ(config_places(O(""), O("/home/me")),
              (V{"quorvel.toml", "/home/me/.config/quorvel/quorvel.toml", "/etc/quorvel/quorvel.toml"}));
    EXPECT_EQ(config_places(std::nullopt, std::nullopt), (V{"quorvel.toml", "/etc/quorvel/quorvel.toml"}));

    // Only user installs add `--user`, and both commands use `--now` so the timer starts or stops
    // immediately.
    EXPECT_EQ(enable_args({false}, {"quorvel-a.timer"}), (V{"--user", "enable", "--now", "quorvel-a.timer"}));
    EXPECT_EQ(disable_args({true}, {"quorvel-a.timer"}), (V{"disable", "--now", "quorvel-a.timer"}));
}
