// `schedule show|install|remove`: every enabled [[schedule]] as a systemd
// timer and service pair (or a crontab line), written to and removed from the
// unit folder, and enabled through systemctl when it is there.
#include <set>

#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/select.hpp"
#include "platform/account.hpp"
#include "platform/environment.hpp"
#include "platform/file_owner.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "schedule/service_account.hpp"
#include "schedule/systemctl.hpp"
#include "schedule/units.hpp"

namespace quorvel::commands {

namespace {

using schedule::UnitFile;
using schedule::UnitScope;

// Enabled schedules, checked for what the loader lets through but a unit
// cannot carry: a target that does not exist, a name that cannot name a unit.
Result<std::vector<config::Schedule>> checked_schedules(const config::Config& config) {
    // Kept in config order; a disabled schedule is skipped before any check, so its bad name or
    // missing target never fails the command.
    std::vector<config::Schedule> out;
    // Keyed by unit_base_name rather than the raw name, so two different names that map to the
    // same base also count as a clash.
    std::set<std::string> unit_names;
    for (const config::Schedule& s : config.schedule) {
        if (!s.enabled) continue;
        if (text::is_blank(s.name) || text::has_control(s.name)) {
            return fail("schedule '" + s.name + "' needs a name without control characters to name its units");
        }
        if (!find_target(config, s.target)) {
            return fail("schedule '" + s.name + "' runs target '" + s.target + "', which is not in the config");
        }
        // insert's second is false when that base is already taken, and the whole command fails at
        // the second schedule.
        if (!unit_names.insert(schedule::unit_base_name(s.name)).second) {
            return fail("two schedules are named '" + s.name + "' — their units would overwrite each other");
        }
        out.push_back(s);
    }
    return out;
}

// Needs the shared prefix plus a .service or .timer suffix; the strict size check rejects a name
// that is the suffix alone.
bool is_unit_name(const std::string& name) {
    const auto ends_with = [&](std::string_view suffix) {
        return name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
    };
    return name.starts_with(schedule::k_unit_prefix) && (ends_with(".service") || ends_with(".timer"));
}

// No prefix check: callers pass only names from installed_units or units generated for this
// config.
bool is_timer(const std::string& name) {
    return name.ends_with(".timer");
}

// A unit file this configuration's `install` wrote: its first line is the marker.
bool written_for(const std::string& path, const std::string& marker) {
    // An unreadable file counts as not written for this config, so install refuses to replace it
    // and remove leaves it alone.
    auto contents = platform::read_file(path);
    return contents && text::first_line(*contents) == marker;
}

// The names of the units in `folder` written for this configuration.
Result<std::vector<std::string>> installed_units(const std::string& folder, const std::string& marker) {
    // A missing folder means nothing is installed yet: an empty list rather than an error, so
    // remove reports no units and install goes on to create the folder.
    if (!platform::is_directory(folder)) return std::vector<std::string>{};
    auto names = platform::folder_entries(folder);
    if (!names) return fail(std::move(names.error()).wrap("could not list " + folder));
    std::vector<std::string> ours;
    for (const std::string& name : *names) {
        // Both checks matter: the name filter skips unrelated files, and the marker check skips
        // units written under another configuration's marker.
        if (is_unit_name(name) && written_for(platform::join_path(folder, name), marker)) ours.push_back(name);
    }
    return ours;
}

// One per command, shared by every systemctl call: call_systemctl queues calls into pending and
// print_pending reports them at the end.
struct Systemctl {
    UnitScope scope;
    bool managed = true;                            // false when units go to an override folder systemd does not read
    std::vector<std::vector<std::string>> pending;  // calls still to make, shown when systemctl cannot
};

// Runs one systemctl call. Not installed: false, and the call is remembered
// for the message that says what to run. A failed call is an error.
Result<bool> call_systemctl(Systemctl& ctl, std::vector<std::string> args) {
    // With an override folder no call is attempted; each one is queued so the user sees the whole
    // sequence to run.
    if (!ctl.managed) {
        ctl.pending.push_back(std::move(args));
        return false;
    }
    // When the process cannot be run at all, systemctl counts as unavailable; returning false
    // instead of an error lets callers keep writing and removing files.
    auto done = platform::run({"systemctl", args, {}}, platform::collected());
    if (!done) {
        ctl.pending.push_back(std::move(args));
        return false;
    }
    if (!done->status.success()) {
        // Copied, not moved: args is still needed for the error message below.
        ctl.pending.push_back(args);
        // Takes stderr's first line, falling back to stdout when stderr is empty.
        const std::string detail = text::first_line(done->err.empty() ? done->out : done->err);
        return fail(text::display_command("systemctl", args) + " failed (exit " +
                        std::to_string(done->status.display_code()) + ")",
                    detail);
    }
    return true;
}

void print_pending(const Systemctl& ctl, const Status& outcome) {
    if (ctl.pending.empty()) return;
    // The reason is picked in order: the override folder first, then a successful outcome means
    // calls were queued because systemctl was unavailable, otherwise a call failed.
    const std::string why = !ctl.managed ? "QUORVEL_SYSTEMD_DIR is set, so systemctl was not called"
                            : outcome    ? "systemctl is not available"
                                         : "systemctl failed";
    out::line("  " + why + "; to activate the change run:");
    for (const auto& args : ctl.pending) {
        std::string line = "    systemctl";
        // Each argument passes through schedule::shell_word so the printed line can be pasted into
        // a shell.
        for (const std::string& a : args) line += " " + schedule::shell_word(a);
        out::line(line);
    }
}

Status install_units(const std::string& folder, const std::vector<UnitFile>& units, const std::string& marker,
                     Systemctl& ctl) {
    // Nothing is written when any unit would replace a file that is not ours.
    for (const UnitFile& unit : units) {
        const std::string path = platform::join_path(folder, unit.name);
        if (platform::path_metadata_readable(path) && !written_for(path, marker)) {
            return fail("refusing to replace " + path +
                        ": it was not written by quorvel schedule install for this config");
        }
    }
    // Read before writing, so this lists what the previous install left behind.
    auto before = installed_units(folder, marker);
    if (!before) return fail(std::move(before.error()));
    std::set<std::string> wanted;
    for (const UnitFile& unit : units) wanted.insert(unit.name);

    // Units of schedules that were removed or disabled since the last install.
    std::vector<std::string> stale_timers;
    std::vector<std::string> stale;
    for (const std::string& name : *before) {
        if (wanted.contains(name)) continue;
        stale.push_back(name);
        if (is_timer(name)) stale_timers.push_back(name);
    }
    // Stale timers are disabled while their files still exist, and only then deleted.
    if (!stale_timers.empty()) {
        if (auto r = call_systemctl(ctl, schedule::disable_args(ctl.scope, stale_timers)); !r) return fail(r.error());
    }
    for (const std::string& name : stale) {
        const std::string path = platform::join_path(folder, name);
        if (auto r = platform::remove_file(path); !r)
            return fail(std::move(r.error()).wrap("could not remove " + path));
        out::line("  removed " + path);
    }

    // Runs after the removals, which only happen when the folder already existed.
    if (auto made = platform::create_folders(folder); !made) {
        return fail(std::move(made.error()).wrap("could not create " + folder));
    }
    std::vector<std::string> timers;
    for (const UnitFile& unit : units) {
        const std::string path = platform::join_path(folder, unit.name);
        if (auto w = platform::write_file(path, unit.text); !w)
            return fail(std::move(w.error()).wrap("could not write " + path));
        out::line("  wrote " + path);
        if (is_timer(unit.name)) timers.push_back(unit.name);
    }

    // If daemon-reload fails, the enable is never attempted, so it is queued too and both steps
    // show in the message.
    if (auto r = call_systemctl(ctl, schedule::daemon_reload_args(ctl.scope)); !r) {
        if (!timers.empty()) ctl.pending.push_back(schedule::enable_args(ctl.scope, timers));
        return fail(r.error());
    }
    // With no schedules and no overdue check there are no timers; only the reload runs, which
    // still takes in the removals.
    if (!timers.empty()) {
        if (auto r = call_systemctl(ctl, schedule::enable_args(ctl.scope, timers)); !r) return fail(r.error());
    }
    return {};
}

// Disable, delete, then reload: the same order install uses for stale units.
Status remove_units(const std::string& folder, const std::string& marker, Systemctl& ctl) {
    auto ours = installed_units(folder, marker);
    if (!ours) return fail(std::move(ours.error()));
    if (ours->empty()) {
        out::line("  no units of this config in " + folder);
        return {};
    }
    std::vector<std::string> timers;
    for (const std::string& name : *ours) {
        if (is_timer(name)) timers.push_back(name);
    }
    if (!timers.empty()) {
        if (auto r = call_systemctl(ctl, schedule::disable_args(ctl.scope, timers)); !r) return fail(r.error());
    }
    for (const std::string& name : *ours) {
        const std::string path = platform::join_path(folder, name);
        if (auto r = platform::remove_file(path); !r)
            return fail(std::move(r.error()).wrap("could not remove " + path));
        out::line("  removed " + path);
    }
    if (auto r = call_systemctl(ctl, schedule::daemon_reload_args(ctl.scope)); !r) return fail(r.error());
    return {};
}

// The account the system units run as: the owner of the configuration file.
Result<schedule::RunAs> system_run_as(const std::string& config_path, const config::Config& config,
                                      const std::vector<config::Schedule>& schedules) {
    auto file = platform::read_file_with_owner(config_path);
    if (!file) return fail(std::move(file.error()).wrap("could not read " + config_path));
    // A uid with no account on this machine is refused rather than used to run the service.
    const auto owner = platform::account_of(file->owner.uid);
    if (!owner) {
        return fail("refusing --system for " + config_path + ": it belongs to uid " + std::to_string(file->owner.uid) +
                    ", which has no account on this machine to run the service as");
    }
    // Further checks on the account and schedules are left to system_service_account.
    return schedule::system_service_account(*owner, config, schedules, config_path);
}

void show_cron(const std::vector<config::Schedule>& schedules, const std::string& exe, const std::string& config_path,
               bool overdue_alert) {
    out::line("# quorvel schedules of " + config_path + " (add them with crontab -e)");
    for (const config::Schedule& s : schedules) {
        out::line("# " + s.name + " (target " + s.target + ")");
        out::line(schedule::crontab_line(s, exe, config_path));
    }
    // The overdue check's line comes after every schedule's line.
    if (!overdue_alert) return;
    out::line("# daily check for overdue targets (cron gives no desktop session: only the healthcheck is told)");
    out::line(schedule::overdue_check_crontab_line(exe, config_path));
}

// The daily overdue check's units take a name no schedule may also take.
Status overdue_check_name_free(const std::vector<config::Schedule>& schedules) {
    for (const config::Schedule& s : schedules) {
        // Compared after unit_base_name, the same mapping checked_schedules uses, so a name that
        // only maps onto the check's name is caught too.
        if (schedule::unit_base_name(s.name) == schedule::k_overdue_check_unit) {
            return fail("schedule '" + s.name + "' would name its units like the daily overdue check (" +
                        std::string(schedule::k_overdue_check_unit) + ") — rename the schedule");
        }
    }
    return {};
}

}  // namespace

Status schedule_command(const std::string& config_path, const cli::Schedule& cmd) {
    // Flag combinations are checked before anything is read, so misuse fails without touching the
    // config or any unit.
    if (cmd.cron && cmd.action != "show") {
        return fail(
            "--cron only prints crontab lines: use 'quorvel schedule show --cron' and add them with crontab -e");
    }
    if (cmd.overdue_alert && cmd.action == "remove") {
        return fail("--overdue-alert goes with show and install; remove deletes the overdue check with the rest");
    }
    auto absolute = platform::absolute_path(config_path);
    if (!absolute) return fail(std::move(absolute.error()).wrap("could not make " + config_path + " absolute"));
    // Built from the absolute path, so the same config reached through a relative path from
    // another folder gets the same marker.
    const std::string marker = schedule::marker_line(*absolute);

    const UnitScope scope{cmd.system};
    const auto override_dir = platform::get_env("QUORVEL_SYSTEMD_DIR");
    const auto folder =
        schedule::unit_folder(scope, override_dir, platform::get_env("XDG_CONFIG_HOME"), platform::home_folder());
    // Only --cron can go on without a folder; it is limited to show, which prints crontab lines
    // and returns before unit_dir is used.
    if (!cmd.cron && !folder) return fail("no home folder is known for the user's units — set HOME, or use --system");
    const std::string unit_dir = folder.value_or("");
    // An empty QUORVEL_SYSTEMD_DIR counts as unset, so systemctl is still called.
    Systemctl ctl{scope, !override_dir || override_dir->empty(), {}};

    // Removing needs no configuration: the units name it in their marker.
    if (cmd.action == "remove") {
        // Runs before the config is loaded, so remove works even when the file no longer parses or
        // is gone.
        auto removed = remove_units(unit_dir, marker, ctl);
        print_pending(ctl, removed);
        return removed;
    }

    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto schedules = checked_schedules(*config);
    if (!schedules) return fail(std::move(schedules.error()));
    // Checked only with --overdue-alert, since the check's units are generated only then.
    if (cmd.overdue_alert) {
        if (auto free = overdue_check_name_free(*schedules); !free) return free;
    }
    const auto exe = platform::executable_path();
    if (!exe) return fail("could not find the path of the running quorvel program");

    if (cmd.cron) {
        show_cron(*schedules, *exe, *absolute, cmd.overdue_alert);
        return {};
    }
    std::optional<schedule::RunAs> run_as;
    // User units carry no account, so run_as stays empty for them.
    if (scope.system) {
        auto account = system_run_as(*absolute, *config, *schedules);
        if (!account) return fail(std::move(account.error()));
        run_as = std::move(*account);
    }
    std::vector<UnitFile> units;
    for (const config::Schedule& s : *schedules) {
        for (UnitFile& unit : schedule::schedule_units(s, *exe, *absolute, run_as)) units.push_back(std::move(unit));
    }
    if (cmd.overdue_alert) {
        for (UnitFile& unit : schedule::overdue_check_units(*exe, *absolute, run_as)) units.push_back(std::move(unit));
    }
    if (cmd.action == "show") {
        if (schedules->empty()) out::line("# no enabled [[schedule]] in " + *absolute);
        // Each unit is printed under a comment with its full path, with a blank line between
        // units; one trailing newline of the text is stripped first.
        for (std::size_t i = 0; i < units.size(); ++i) {
            if (i > 0) out::line("");
            out::line("# " + platform::join_path(unit_dir, units[i].name));
            std::string text = units[i].text;
            if (!text.empty() && text.back() == '\n') text.pop_back();
            out::line(text);
        }
        return {};
    }
    // print_pending runs on failure as well, so calls queued before the error are still shown.
    auto installed = install_units(unit_dir, units, marker, ctl);
    print_pending(ctl, installed);
    return installed;
}

}  // namespace quorvel::commands
