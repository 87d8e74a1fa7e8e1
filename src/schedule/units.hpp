#pragma once
// The texts `schedule` writes: a systemd timer and service pair per schedule,
// or one crontab line per schedule. Pure functions of their inputs.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "config/model.hpp"

namespace quorvel::schedule {

// Every unit this program writes is named "quorvel-{escaped schedule name}".
inline constexpr std::string_view k_unit_prefix = "quorvel-";

// systemd-escape's rules for one unit name part: "/" becomes "-"; ASCII
// letters, digits, ":", "_" and "." stay (a leading "." does not); every
// other byte becomes "\xNN".
std::string systemd_escape(std::string_view text);
// "quorvel-{escaped name}" without a suffix.
std::string unit_base_name(std::string_view schedule_name);
// One word of a systemd command line: in double quotes, with "\" and "\""
// backslash-escaped, control characters as "\xNN", and "%" and "$" doubled
// so that neither specifiers nor variables are expanded.
std::string systemd_quote(std::string_view word);
// Free text of a unit setting such as Description=: "%" doubled.
std::string systemd_text(std::string_view text);

// One word for /bin/sh: as it is when it holds only characters the shell
// takes literally, otherwise in single quotes.
std::string shell_word(std::string_view word);

// What a scheduled run executes: quorvel -c CONFIG run --target=NAME --quiet.
// "--target=NAME" keeps a name that begins with "-" from reading as an option.
std::vector<std::string> scheduled_command(const std::string& executable, const std::string& config_path,
                                           const std::string& target);

// First line of every unit written for this configuration; `remove` deletes
// only files that begin with it.
std::string marker_line(const std::string& config_path);

// The User= and Group= of a system service.
struct RunAs {
    std::string user;
    std::string group;
};

struct UnitFile {
    std::string name;  // file name, e.g. quorvel-nightly.timer
    std::string text;
};

// The service and the timer (in this order) of one schedule. The timer is
// persistent, so a run missed while the machine was off or asleep happens at
// the next start. A system service names the account it runs as (`run_as`);
// systemd then sets HOME, USER, LOGNAME and SHELL from that account, so the
// run depends on nothing of the environment `install` was called in.
std::vector<UnitFile> schedule_units(const config::Schedule& s, const std::string& executable,
                                     const std::string& config_path, const std::optional<RunAs>& run_as = std::nullopt);

// "30 2 * * * 'quorvel' -c '/path/quorvel.toml' run '--target=nas' --quiet":
// each word single-quoted for /bin/sh where needed, and every "%" written as
// "\%", which cron would otherwise turn into a line break. A backslash of a
// word is written as '"\\"', so none stands before a "%".
std::string crontab_line(const config::Schedule& s, const std::string& executable, const std::string& config_path);

// The daily check for overdue targets (`schedule --overdue-alert`): a
// service and timer pair named so that no schedule's units take the name
// unless the schedule is named "overdue/check" (refused then), at noon, when
// a desktop is most likely to show its notification; a run missed while the
// machine was off happens at its next start.
inline constexpr std::string_view k_overdue_check_unit = "quorvel-overdue-check";
inline constexpr std::string_view k_overdue_check_calendar = "*-*-* 12:00:00";
inline constexpr std::string_view k_overdue_check_cron_time = "0 12 * * *";

// quorvel -c CONFIG status --alert
std::vector<std::string> overdue_check_command(const std::string& executable, const std::string& config_path);
std::vector<UnitFile> overdue_check_units(const std::string& executable, const std::string& config_path,
                                          const std::optional<RunAs>& run_as = std::nullopt);
std::string overdue_check_crontab_line(const std::string& executable, const std::string& config_path);

}  // namespace quorvel::schedule
