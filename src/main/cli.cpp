#include "main/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "main/cli_rules.hpp"
#include "version.hpp"

namespace quorvel::cli {

namespace {

constexpr const char* k_adhoc_group = "Ad-hoc target (no config file)";
// The same flag on `run` and `restore`.
constexpr const char* k_progress_help =
    "Show the live progress of each transfer (rsync's total progress line, rclone's statistics every second)";

// Values are bound to plain strings; presence is read from the option's count
// afterwards, so "absent" and "given empty" stay different.
struct OptionalText {
    std::string value;
    CLI::Option* option = nullptr;
    [[nodiscard]] std::optional<std::string> get() const {
        if (option && option->count() > 0) return value;
        return std::nullopt;
    }
};

OptionalText add_text(CLI::App& app, const std::string& names, const std::string& type_name,
                      const std::string& help = "") {
    OptionalText t;
    t.option = app.add_option(names, t.value, help)->type_name(type_name);
    return t;
}

[[noreturn]] void usage_error(CLI::App& app, const CLI::ParseError& e) {
    std::fflush(stdout);
    app.exit(e, std::cerr, std::cerr);
    std::exit(2);
}

}  // namespace

Cli parse_command_line(int argc, char** argv) {
    CLI::App app{"Quorvel — snapshot backup over SSH/rsync and rclone", "quorvel"};
    app.set_version_flag("-V,--version", std::string("quorvel ") + build::k_version_text);
    app.require_subcommand(1);
    app.fallthrough();

    Cli cli;
    auto* config_option =
        app.add_option("-c,--config", cli.config,
                       "Path to the config file. Without it: ./quorvel.toml, else "
                       "$XDG_CONFIG_HOME/quorvel/quorvel.toml (~/.config/quorvel/), else /etc/quorvel/quorvel.toml")
            ->type_name("CONFIG")
            ->capture_default_str();

    auto* init = app.add_subcommand("init", "Write an example config to start from");
    Init init_rec;
    init->add_flag("--force", init_rec.force, "Overwrite if the file already exists");

    auto* verify =
        app.add_subcommand("verify", "Test the SSH connection, key, sources, and that the target is writable");
    auto verify_target = add_text(*verify, "-t,--target", "TARGET");

    auto* run = app.add_subcommand("run", "Run backup for all targets, a selected one, or an ad-hoc target from flags");
    Run run_rec;
    auto run_target = add_text(*run, "-t,--target", "TARGET");
    run->add_flag("--dry-run", run_rec.dry_run, "Show what would be done without transferring anything");
    auto host = add_text(*run, "--host", "HOST",
                         "Ad-hoc: destination host — an SSH/FTP hostname, or the rclone remote name (empty with "
                         "--backend rclone = a local path)");
    run->add_option("--backend", run_rec.adhoc.backend, "Ad-hoc: backend — ssh (default), rclone or ftp")
        ->type_name("BACKEND")
        ->capture_default_str()
        ->group(k_adhoc_group);
    // Read as text and converted here: the parser's own conversion also
    // takes "0x16", "+22" or " 22", and reads "022" as octal.
    std::string port_text = std::to_string(run_rec.adhoc.port);
    run->add_option("--port", port_text, "Ad-hoc: SSH/FTP port")
        ->type_name("PORT")
        ->check(CLI::Validator(
            [](const std::string& value) {
                return decimal_port(value) ? std::string() : "'" + value + "' is not a port number (0 to 65535)";
            },
            "INT in [0 - 65535]", "PORT"))
        ->capture_default_str()
        ->group(k_adhoc_group);
    auto user = add_text(*run, "--user", "USER", "Ad-hoc: username (SSH/FTP)");
    auto key = add_text(*run, "--key", "KEY", "Ad-hoc: path to the SSH private key");
    auto password = add_text(*run, "--password", "PASSWORD",
                             "Ad-hoc: login password / key passphrase / FTP password. WARNING: a value here is visible "
                             "to other local users in `ps` and /proc/<pid>/cmdline — prefer the QUORVEL_PASSWORD "
                             "environment variable");
    auto dest = add_text(*run, "--dest", "DEST",
                         "Ad-hoc: destination root on the target (a <name>/<timestamp>/ tree is made under it)");
    run->add_option("--source", run_rec.adhoc.sources,
                    "Ad-hoc: a file/folder on this machine to back up. Repeat for several")
        ->type_name("SOURCES")
        ->allow_extra_args(false)
        ->group(k_adhoc_group);
    auto name = add_text(*run, "--name", "NAME",
                         "Ad-hoc: snapshot folder name under --dest (default: the host, else \"adhoc\")");
    run->add_option("--exclude", run_rec.adhoc.excludes, "Ad-hoc: an exclude pattern. Repeat for several")
        ->type_name("EXCLUDES")
        ->allow_extra_args(false)
        ->group(k_adhoc_group);
    auto bwlimit = add_text(*run, "--bwlimit", "BWLIMIT", "Ad-hoc: bandwidth limit, e.g. 2M or 500K");
    run->add_flag("--strict-host-key", run_rec.adhoc.strict_host_key,
                  "Ad-hoc: require the host key to already be known (StrictHostKeyChecking=yes)")
        ->group(k_adhoc_group);
    auto crypt_password =
        add_text(*run, "--crypt-password", "CRYPT_PASSWORD",
                 "Ad-hoc: encrypt the destination at rest (rclone/ftp) with this passphrase. Same leak warning as "
                 "--password — prefer QUORVEL_CRYPT_PASSWORD");
    auto crypt_salt =
        add_text(*run, "--crypt-salt", "CRYPT_SALT", "Ad-hoc: optional crypt salt (rclone crypt's password2)");
    for (auto* t : {&host, &user, &key, &password, &dest, &name, &bwlimit, &crypt_password, &crypt_salt}) {
        t->option->group(k_adhoc_group);
    }

    auto* list = app.add_subcommand("list", "List snapshots on the target");
    List list_rec;
    list->add_option("-t,--target", list_rec.target)->type_name("TARGET")->required();

    auto* check = app.add_subcommand("check", "Verify a snapshot's contents against the current sources (by checksum)");
    auto check_target = add_text(*check, "-t,--target", "TARGET");
    auto check_snapshot =
        add_text(*check, "-s,--snapshot", "SNAPSHOT", "Snapshot timestamp to verify. Defaults to the latest");

    auto* prune = app.add_subcommand("prune", "Delete old snapshots according to the target's retention policy");
    Prune prune_rec;
    auto prune_target = add_text(*prune, "-t,--target", "TARGET");
    prune->add_flag("--dry-run", prune_rec.dry_run, "Show what would be deleted without deleting");

    // Scheduling, status and script-friendly output.
    run->add_flag("--due", run_rec.due,
                  "Back up only the targets whose schedule fired since their last successful backup");
    auto* run_quiet = run->add_flag(
        "--quiet", run_rec.quiet, "Print nothing when every target succeeds; a failed target's output goes to stderr");
    run->add_flag("--progress", run_rec.progress, k_progress_help)->excludes(run_quiet);
    prune->add_flag("--quiet", prune_rec.quiet,
                    "Print nothing when every target succeeds; a failed target's output goes to stderr");
    list->add_flag("--json", list_rec.json, "One JSON document on stdout");
    auto* schedule = app.add_subcommand(
        "schedule", "Turn the [[schedule]] tables into systemd timers (or crontab lines): show, install or remove");
    Schedule schedule_rec;
    schedule->add_option("action", schedule_rec.action, "show, install or remove")
        ->type_name("ACTION")
        ->required()
        ->check(CLI::IsMember({"show", "install", "remove"}));
    schedule->add_flag("--system", schedule_rec.system,
                       "System units in /etc/systemd/system instead of the user's ~/.config/systemd/user");
    schedule->add_flag("--cron", schedule_rec.cron, "Crontab lines instead of systemd units (show only)");
    auto* status = app.add_subcommand(
        "status", "Last backup, last failure and overdue state of each target, from the history (exit 1 if overdue)");
    auto status_target = add_text(*status, "-t,--target", "TARGET");
    bool status_json = false;
    status->add_flag("--json", status_json, "One JSON document on stdout");
    bool verify_json = false;
    verify->add_flag("--json", verify_json, "One JSON document on stdout instead of the check lines");

    auto* ls =
        app.add_subcommand("ls", "List what a snapshot holds: type, size, modification time and path of each entry");
    Ls ls_rec;
    ls->add_option("-t,--target", ls_rec.target)->type_name("TARGET")->required();
    auto ls_snapshot = add_text(*ls, "-s,--snapshot", "SNAPSHOT", "Snapshot to list. Defaults to the latest");
    ls->add_flag("-R,--recursive", ls_rec.recursive, "Every entry below the path, not only its own entries");
    ls->add_flag("--json", ls_rec.json, "One JSON document on stdout");
    ls->add_option("path", ls_rec.path,
                   "Folder or file in the snapshot, from its root (first component: a source's name). Defaults to "
                   "the root")
        ->type_name("PATH");

    auto* restore = app.add_subcommand(
        "restore", "Copy files of a snapshot (the newest by default) back into a folder; existing files are kept");
    Restore restore_rec;
    restore->add_option("-t,--target", restore_rec.target)->type_name("TARGET")->required();
    auto restore_snapshot =
        add_text(*restore, "-s,--snapshot", "SNAPSHOT", "Snapshot timestamp to restore from. Defaults to the latest");
    restore->add_option("--to", restore_rec.to, "Folder to restore into (created when missing)")
        ->type_name("DIR")
        ->required();
    restore->add_flag("--overwrite", restore_rec.overwrite, "Replace files that already exist in the folder");
    restore->add_flag("--dry-run", restore_rec.dry_run, "Show what would be restored without writing anything");
    restore->add_flag("--progress", restore_rec.progress, k_progress_help);
    restore
        ->add_option("paths", restore_rec.paths,
                     "Paths inside the snapshot, as `ls` shows them (first part: the source's name). Default: all")
        ->type_name("PATH");

    if (argc <= 1) {
        std::cerr << app.help();
        std::exit(2);
    }

    try {
        std::vector<std::string> args = apply_parsing_rules(app, std::vector<std::string>(argv + 1, argv + argc));
        std::reverse(args.begin(), args.end());  // the parser reads them from the back
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        std::exit(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        std::exit(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        std::exit(app.exit(e));
    } catch (const CLI::ParseError& e) {
        usage_error(app, e);
    }

    cli.config_given = config_option->count() > 0;
    if (ls->parsed()) {
        ls_rec.snapshot = ls_snapshot.get();
        cli.command = ls_rec;
    } else if (schedule->parsed()) {
        cli.command = schedule_rec;
    } else if (status->parsed()) {
        cli.command = TargetStatus{status_target.get(), status_json};
    } else if (init->parsed()) {
        cli.command = init_rec;
    } else if (verify->parsed()) {
        cli.command = Verify{verify_target.get(), verify_json};
    } else if (run->parsed()) {
        run_rec.target = run_target.get();
        run_rec.adhoc.host = host.get();
        run_rec.adhoc.user = user.get();
        run_rec.adhoc.key = key.get();
        run_rec.adhoc.password = password.get();
        run_rec.adhoc.dest = dest.get();
        run_rec.adhoc.name = name.get();
        run_rec.adhoc.bwlimit = bwlimit.get();
        run_rec.adhoc.crypt_password = crypt_password.get();
        run_rec.adhoc.crypt_salt = crypt_salt.get();
        run_rec.adhoc.port = decimal_port(port_text).value_or(run_rec.adhoc.port);
        cli.command = run_rec;
    } else if (list->parsed()) {
        cli.command = list_rec;
    } else if (restore->parsed()) {
        restore_rec.snapshot = restore_snapshot.get();
        cli.command = restore_rec;
    } else if (check->parsed()) {
        cli.command = Check{check_target.get(), check_snapshot.get()};
    } else {
        cli.command = Prune{prune_target.get(), prune_rec.dry_run, prune_rec.quiet};
    }
    return cli;
}

}  // namespace quorvel::cli
