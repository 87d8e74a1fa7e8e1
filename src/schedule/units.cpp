/*
 * Writes the systemd service and timer files, and the crontab lines, that run a configuration's
 * backups on schedule and its daily overdue check. Each piece of text passes through the escaping
 * its reader needs. Unit names use systemd_escape, and unit file values use systemd_quote or
 * systemd_text. Shell words use shell_word or cron_word, and cron_command escapes cron's "%".
 * unit_pair assembles both unit files from a UnitPair and starts each with marker_line.
 * schedule_units and overdue_check_units fill that pair, while the crontab builders join cron_time
 * with the escaped command.
 */
#include "schedule/units.hpp"

#include <fmt/format.h>

#include "schedule/calendar.hpp"
#include "ssh/remote.hpp"

namespace quorvel::schedule {

namespace {

bool is_ascii_alnum(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

std::string hex_byte(char c) {
    // Example: a space gives "\x20". The cast keeps bytes above 0x7f from printing as negative
    // numbers.
    return fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
}

// A word that /bin/sh reads as itself without quotes.
bool shell_plain(std::string_view word) {
    // An empty word must be quoted, or the shell would drop it.
    if (word.empty()) return false;
    for (const char c : word) {
        // Only these characters pass bare; any other character, including a space, quote, "%" or
        // "$", sends the word to quoting.
        if (!is_ascii_alnum(c) && c != '/' && c != '-' && c != '_' && c != '.' && c != '=' && c != ',' && c != ':' &&
            c != '+') {
            return false;
        }
    }
    return true;
}

std::string join_words(const std::vector<std::string>& words, std::string (*quote)(std::string_view)) {
    std::string out;
    for (const std::string& w : words) {
        if (!out.empty()) out += ' ';
        out += quote(w);
    }
    return out;
}

}  // namespace

std::string shell_word(std::string_view word) {
    if (shell_plain(word)) return std::string(word);
    // A word outside the plain set is single-quoted by ssh::shell_quote.
    return ssh::shell_quote(std::string(word));
}

namespace {

// A word of a crontab line: a shell word whose backslashes are written as
// '"\\"', so that none stands before a "%" of the line, where cron would take
// it as the escape of that "%".
std::string cron_word(std::string_view word) {
    if (shell_plain(word)) return std::string(word);
    std::string out = "'";
    for (const char c : word) {
        if (c == '\'') {
            // The quote closes the single-quoted run, adds an escaped quote, and reopens it.
            out += "'\\''";
        } else if (c == '\\') {
            // A backslash becomes a double-quoted pair that the shell reads as one backslash.
            // Example: a\b gives 'a'"\\"'b', where each backslash is followed by a backslash or a
            // double quote and never by "%".
            out += "'\"\\\\\"'";
        } else {
            out += c;
        }
    }
    out += '\'';
    return out;
}

}  // namespace

std::string systemd_escape(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        // A "/" becomes "-", and a "." is kept except at the start. Example: "daily backup" gives
        // "daily\x20backup", and ".x" gives "\x2ex".
        if (c == '/') {
            out += '-';
        } else if (is_ascii_alnum(c) || c == ':' || c == '_' || (c == '.' && i > 0)) {
            out += c;
        } else {
            out += hex_byte(c);
        }
    }
    return out;
}

std::string unit_base_name(std::string_view schedule_name) {
    return std::string(k_unit_prefix) + systemd_escape(schedule_name);
}

std::string systemd_quote(std::string_view word) {
    std::string out = "\"";
    for (const char c : word) {
        const auto u = static_cast<unsigned char>(c);
        // Inside the double quotes, a backslash and a quote are escaped. "%" and "$" are doubled
        // so that systemd expands no specifier or variable, and control characters are written as
        // hex escapes.
        if (c == '\\' || c == '"') {
            out += '\\';
            out += c;
        } else if (c == '%' || c == '$') {
            out += c;
            out += c;
        } else if (u < 0x20 || u == 0x7f) {
            out += hex_byte(c);
        } else {
            out += c;
        }
    }
    out += '"';
    return out;
}

std::string systemd_text(std::string_view text) {
    std::string out;
    for (const char c : text) {
        out += c;
        // Only "%" is doubled, for values such as Description= where systemd expands specifiers.
        if (c == '%') out += '%';
    }
    return out;
}

std::vector<std::string> scheduled_command(const std::string& executable, const std::string& config_path,
                                           const std::string& target) {
    // Example: executable "q", config "/c.toml" and target "home" give q -c /c.toml run
    // --target=home --quiet.
    return {executable, "-c", config_path, "run", "--target=" + target, "--quiet"};
}

std::string marker_line(const std::string& config_path) {
    return "# Written by quorvel schedule install for " + systemd_quote(config_path) +
           "; quorvel schedule remove deletes it.";
}

namespace {

// What a service and its timer are made of.
struct UnitPair {
    std::string base;             // unit name without the suffix
    std::string service_summary;  // Description= of the service (systemd text)
    std::string timer_summary;    // Description= of the timer (systemd text)
    std::vector<std::string> command;
    std::string calendar;  // OnCalendar=
};

std::vector<UnitFile> unit_pair(const UnitPair& pair, const std::string& config_path,
                                const std::optional<RunAs>& run_as) {
    const std::string marker = marker_line(config_path);
    // The same marker line opens both files.
    std::string service = marker + "\n";
    service += "[Unit]\n";
    service += "Description=" + pair.service_summary + "\n";
    service += "\n[Service]\n";
    service += "Type=oneshot\n";
    // User= and Group= are written only when an account is given; without them the service runs
    // with the manager's default account.
    if (run_as) {
        service += "User=" + run_as->user + "\n";
        service += "Group=" + run_as->group + "\n";
    }
    // Each word is quoted on its own, so systemd passes the command's words exactly as built.
    service += "ExecStart=" + join_words(pair.command, systemd_quote) + "\n";

    std::string timer = marker + "\n";
    timer += "[Unit]\n";
    timer += "Description=" + pair.timer_summary + "\n";
    timer += "\n[Timer]\n";
    timer += "OnCalendar=" + pair.calendar + "\n";
    // Persistent=true makes systemd start a run that was missed while the timer was inactive, once
    // the timer is active again.
    timer += "Persistent=true\n";
    timer += "Unit=" + pair.base + ".service\n";
    timer += "\n[Install]\n";
    // Enabling the timer ties it to timers.target, so it is started whenever timers are.
    timer += "WantedBy=timers.target\n";

    return {{pair.base + ".service", service}, {pair.base + ".timer", timer}};
}

// The command as a crontab line's command: each word for /bin/sh, and every
// "%" written as "\%".
std::string cron_command(const std::vector<std::string>& words) {
    const std::string command = join_words(words, cron_word);
    std::string escaped;
    for (const char c : command) {
        // Example: a%b gives a\%b, so cron does not read the "%" as a line break.
        if (c == '%') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

}  // namespace

std::vector<UnitFile> schedule_units(const config::Schedule& s, const std::string& executable,
                                     const std::string& config_path, const std::optional<RunAs>& run_as) {
    // The text is escaped once with systemd_text and used in both Description= lines.
    const std::string what = systemd_text(fmt::format("target {} (schedule {})", s.target, s.name));
    return unit_pair({unit_base_name(s.name), "Quorvel backup of " + what, "Quorvel backup timer for " + what,
                      scheduled_command(executable, config_path, s.target), on_calendar(s)},
                     config_path, run_as);
}

std::string crontab_line(const config::Schedule& s, const std::string& executable, const std::string& config_path) {
    // Example: daily at 02:30 gives "30 2 * * * " followed by the escaped command.
    return cron_time(s) + " " + cron_command(scheduled_command(executable, config_path, s.target));
}

std::vector<std::string> overdue_check_command(const std::string& executable, const std::string& config_path) {
    return {executable, "-c", config_path, "status", "--alert"};
}

std::vector<UnitFile> overdue_check_units(const std::string& executable, const std::string& config_path,
                                          const std::optional<RunAs>& run_as) {
    return unit_pair({std::string(k_overdue_check_unit), "Quorvel check for overdue backups",
                      "Quorvel daily check for overdue backups", overdue_check_command(executable, config_path),
                      std::string(k_overdue_check_calendar)},
                     config_path, run_as);
}

std::string overdue_check_crontab_line(const std::string& executable, const std::string& config_path) {
    // Uses a fixed cron time, unlike the scheduled lines, whose time comes from cron_time.
    return std::string(k_overdue_check_cron_time) + " " + cron_command(overdue_check_command(executable, config_path));
}

}  // namespace quorvel::schedule
