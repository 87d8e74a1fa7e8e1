/*
 * Builds the CLI11 parser for every subcommand and turns the parsed arguments into one Command
 * value. Each add_ function declares a subcommand's options, binds them to records held by
 * shared_ptr, and registers in the CommandTable a builder that captures those records. The parser
 * writes into the records while reading, and the builder reads them afterwards, so the records
 * must outlive parsing. parse_command_line checks that every subcommand has a builder, rewrites
 * the arguments with apply_parsing_rules, parses them, then asks the table for the chosen
 * subcommand's command. Help and version exit with app.exit's status, usage errors with 2,
 * internal faults with 1.
 */
#include "main/cli.hpp"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>

#include "config/backends.hpp"
#include "main/cli_rules.hpp"
#include "main/command_table.hpp"
#include "main/progress_choice.hpp"
#include "platform/terminal.hpp"
#include "version.hpp"

namespace quorvel::cli {

namespace {

// Help heading that gathers the ad-hoc options of `run`. The plain-text ones are put in it by the
// loop that follows their declarations.
constexpr const char* k_adhoc_group = "Ad-hoc target (no config file)";
// The same flag on `run` and `restore`.
constexpr const char* k_progress_help =
    "Show the live progress of each transfer (rsync's total progress line, rclone's statistics every second). The "
    "default when standard error is a terminal";
constexpr const char* k_no_progress_help = "Show no live progress, also on a terminal";
// The same option on `ls`, `restore` and `check`.
constexpr const char* k_snapshot_help =
    "Snapshot: its name, the start of one name (2026-12-09 for that day's only one) or latest. Defaults to the "
    "latest";

// "ssh (default), rclone or ftp": the backends of the table.
std::string backend_choices() {
    std::vector<std::string> names = config::backend_names();
    for (auto& name : names) {
        // Compared by file name, so the "(default)" marker follows whichever backend
        // k_default_backend names, wherever it sits in the list.
        if (name == config::file_name(config::k_default_backend)) name += " (default)";
    }
    return config::joined_with_or(names);
}

// Values are bound to plain strings; presence is read from the option's count
// afterwards, so "absent" and "given empty" stay different.
struct OptionalText {
    std::string value;
    CLI::Option* option = nullptr;
    // An empty `--host=` yields an empty string here, because the parsing rules hand it on as the
    // option plus an empty argument. An option that is absent, or was never bound, yields nullopt.
    [[nodiscard]] std::optional<std::string> get() const {
        if (option && option->count() > 0) return value;
        return std::nullopt;
    }
};

// The option writes into `t`, which must stay where it is while the command
// line is read.
void bind_text(CLI::App& app, OptionalText& t, const std::string& names, const std::string& type_name,
               const std::string& help = "") {
    // The stored pointer is what get() reads the count from after parsing, so every OptionalText
    // must pass through here before the parse.
    t.option = app.add_option(names, t.value, help)->type_name(type_name);
}

// An OptionalText of its own, kept by the builder that reads it.
std::shared_ptr<OptionalText> add_text(CLI::App& app, const std::string& names, const std::string& type_name,
                                       const std::string& help = "") {
    // Held by shared_ptr so the builder that captures it keeps it alive, at a fixed address, for
    // the parser's later writes.
    auto t = std::make_shared<OptionalText>();
    bind_text(app, *t, names, type_name, help);
    return t;
}

[[noreturn]] void usage_error(CLI::App& app, const CLI::ParseError& e) {
    // Flushed first so output already written to stdout is not interleaved after the error text.
    // The status is forced to 2 whatever app.exit returns.
    std::fflush(stdout);
    app.exit(e, std::cerr, std::cerr);
    std::exit(2);
}

constexpr const char* k_quiet_help =
    "Print nothing when every target succeeds; a failed target's output goes to stderr";

// One function per subcommand: it declares the subcommand's options and adds
// its row to the table, with the builder of its record. The records live in
// the builders, which the table keeps until the command line is read.

void add_init(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand("init", "Write an example config to start from");
    auto rec = std::make_shared<Init>();
    sub->add_flag("--force", rec->force, "Overwrite if the file already exists");
    sub->add_flag("--user", rec->user,
                  "Write the user's file ($XDG_CONFIG_HOME/quorvel/quorvel.toml or ~/.config/quorvel/quorvel.toml), "
                  "found from any folder");
    // The builder returns a copy of the record that the flags wrote into during parsing.
    table.add(*sub, [rec] { return Command{*rec}; });
}

void add_verify(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand("verify", "Test the SSH connection, key, sources, and that the target is writable");
    auto target = add_text(*sub, "-t,--target", "TARGET");
    // A bool of its own on the heap: Verify itself is only assembled by the builder, from this and
    // the target text.
    auto json = std::make_shared<bool>(false);
    sub->add_flag("--json", *json, "One JSON document on stdout instead of the check lines");
    table.add(*sub, [target, json] { return Command{Verify{target->get(), *json}}; });
}

void add_run(CLI::App& app, CommandTable& table) {
    auto* run = app.add_subcommand("run", "Run backup for all targets, a selected one, or an ad-hoc target from flags");
    // One shared object holds everything `run` parses. Flags and repeated options write straight
    // into rec; the optional texts and the port text are copied in by the builder.
    struct State {
        Run rec;
        OptionalText target, host, user, key, password, dest, name, bwlimit, crypt_password, crypt_salt;
        std::string port_text;
        bool no_progress = false;
    };
    auto st = std::make_shared<State>();
    Run& rec = st->rec;
    bind_text(*run, st->target, "-t,--target", "TARGET");
    run->add_flag("--dry-run", rec.dry_run, "Show what would be done without transferring anything");
    bind_text(*run, st->host, "--host", "HOST",
              "Ad-hoc: destination host — an SSH/FTP hostname, or the rclone remote name (empty with "
              "--backend rclone = a local path)");
    run->add_option("--backend", rec.adhoc.backend, "Ad-hoc: backend — " + backend_choices())
        ->type_name("BACKEND")
        ->capture_default_str()
        ->group(k_adhoc_group);
    // Read as text and converted here: the parser's own conversion also
    // takes "0x16", "+22" or " 22", and reads "022" as octal.
    st->port_text = std::to_string(rec.adhoc.port);
    run->add_option("--port", st->port_text, "Ad-hoc: SSH/FTP port")
        ->type_name("PORT")
        ->check(CLI::Validator(
            [](const std::string& value) {
                // An empty string tells CLI11 the value passed; any other string becomes the usage
                // error, so a bad port ends the parse with status 2.
                return decimal_port(value) ? std::string() : "'" + value + "' is not a port number (0 to 65535)";
            },
            "INT in [0 - 65535]", "PORT"))
        ->capture_default_str()
        ->group(k_adhoc_group);
    bind_text(*run, st->user, "--user", "USER", "Ad-hoc: username (SSH/FTP)");
    bind_text(*run, st->key, "--key", "KEY", "Ad-hoc: path to the SSH private key");
    bind_text(*run, st->password, "--password", "PASSWORD",
              "Ad-hoc: login password / key passphrase / FTP password. WARNING: a value here is visible "
              "to other local users in `ps` and /proc/<pid>/cmdline — prefer the QUORVEL_PASSWORD "
              "environment variable");
    bind_text(*run, st->dest, "--dest", "DEST",
              "Ad-hoc: destination root on the target (a <name>/<timestamp>/ tree is made under it)");
    // Exactly one value per --source, so a following positional argument is not swallowed; several
    // sources need the option repeated.
    run->add_option("--source", rec.adhoc.sources,
                    "Ad-hoc: a file/folder on this machine to back up. Repeat for several")
        ->type_name("SOURCES")
        ->allow_extra_args(false)
        ->group(k_adhoc_group);
    bind_text(*run, st->name, "--name", "NAME",
              "Ad-hoc: snapshot folder name under --dest (default: the host, else \"adhoc\")");
    run->add_option("--exclude", rec.adhoc.excludes, "Ad-hoc: an exclude pattern. Repeat for several")
        ->type_name("EXCLUDES")
        ->allow_extra_args(false)
        ->group(k_adhoc_group);
    bind_text(*run, st->bwlimit, "--bwlimit", "BWLIMIT", "Ad-hoc: bandwidth limit, e.g. 2M or 500K");
    run->add_flag("--strict-host-key", rec.adhoc.strict_host_key,
                  "Ad-hoc: require the host key to already be known (StrictHostKeyChecking=yes)")
        ->group(k_adhoc_group);
    bind_text(*run, st->crypt_password, "--crypt-password", "CRYPT_PASSWORD",
              "Ad-hoc: encrypt the destination at rest (rclone/ftp) with this passphrase. Same leak warning as "
              "--password — prefer QUORVEL_CRYPT_PASSWORD");
    bind_text(*run, st->crypt_salt, "--crypt-salt", "CRYPT_SALT",
              "Ad-hoc: optional crypt salt (rclone crypt's password2)");
    for (auto* t : {&st->host, &st->user, &st->key, &st->password, &st->dest, &st->name, &st->bwlimit,
                    &st->crypt_password, &st->crypt_salt}) {
        // Done after the bind_text calls, since those are what set each option pointer. bind_text
        // itself sets no group.
        t->option->group(k_adhoc_group);
    }
    // Scheduling and script-friendly output.
    run->add_flag("--due", rec.due, "Back up only the targets whose schedule fired since their last successful backup");
    auto* quiet = run->add_flag("--quiet", rec.quiet, k_quiet_help);
    // --progress conflicts with --quiet and with --no-progress, while --quiet together with
    // --no-progress is accepted.
    auto* progress = run->add_flag("--progress", rec.progress, k_progress_help)->excludes(quiet);
    run->add_flag("--no-progress", st->no_progress, k_no_progress_help)->excludes(progress);
    run->add_flag("--fresh", rec.fresh,
                  "Back up even where the destination shows none of the snapshots the history records (a new "
                  "or emptied destination on purpose; without it such a run is refused: an unmounted disk?)");

    table.add(*run, [st] {
        // Copies the record so the shared state is not changed, then fills in the optional texts,
        // which exist only after parsing.
        Run r = st->rec;
        r.target = st->target.get();
        r.adhoc.host = st->host.get();
        r.adhoc.user = st->user.get();
        r.adhoc.key = st->key.get();
        r.adhoc.password = st->password.get();
        r.adhoc.dest = st->dest.get();
        r.adhoc.name = st->name.get();
        r.adhoc.bwlimit = st->bwlimit.get();
        r.adhoc.crypt_password = st->crypt_password.get();
        r.adhoc.crypt_salt = st->crypt_salt.get();
        // port_text holds either a value the validator accepted or the default's text, so the
        // fallback only covers a text that does not convert.
        r.adhoc.port = decimal_port(st->port_text).value_or(r.adhoc.port);
        // The final setting is made only after parsing: shows_progress gets both progress flags,
        // --quiet, and whether stderr is a terminal.
        r.progress = shows_progress({r.progress, st->no_progress, r.quiet}, platform::stderr_is_terminal());
        return Command{std::move(r)};
    });
}

void add_list(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand("list", "List snapshots on the target");
    auto rec = std::make_shared<List>();
    // Required, so the plain string suffices: an absent -t is a usage error, never an empty
    // target.
    sub->add_option("-t,--target", rec->target)->type_name("TARGET")->required();
    sub->add_flag("--json", rec->json, "One JSON document on stdout");
    table.add(*sub, [rec] { return Command{*rec}; });
}

void add_check(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand("check", "Verify a snapshot's contents against the current sources (by checksum)");
    auto target = add_text(*sub, "-t,--target", "TARGET");
    auto snapshot = add_text(*sub, "-s,--snapshot", "SNAPSHOT", k_snapshot_help);
    // No record is kept for `check`; its two optional texts are its whole state.
    table.add(*sub, [target, snapshot] { return Command{Check{target->get(), snapshot->get()}}; });
}

void add_prune(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand("prune", "Delete old snapshots according to the target's retention policy");
    auto rec = std::make_shared<Prune>();
    auto target = add_text(*sub, "-t,--target", "TARGET");
    sub->add_flag("--dry-run", rec->dry_run, "Show what would be deleted without deleting");
    sub->add_flag("--quiet", rec->quiet, k_quiet_help);
    // A fresh Prune is made from the target text and rec's flags, because rec's own target field
    // is never bound to an option.
    table.add(*sub, [rec, target] { return Command{Prune{target->get(), rec->dry_run, rec->quiet}}; });
}

void add_schedule(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand(
        "schedule", "Turn the [[schedule]] tables into systemd timers (or crontab lines): show, install or remove");
    auto rec = std::make_shared<Schedule>();
    sub->add_option("action", rec->action, "show, install or remove")
        ->type_name("ACTION")
        ->required()
        ->check(CLI::IsMember({"show", "install", "remove"}));
    sub->add_flag("--system", rec->system,
                  "System units in /etc/systemd/system instead of the user's ~/.config/systemd/user");
    sub->add_flag("--cron", rec->cron, "Crontab lines instead of systemd units (show only)");
    sub->add_flag("--overdue-alert", rec->overdue_alert,
                  "Also a daily 'status --alert' check: a desktop notification (and the healthcheck's /fail ping) "
                  "for each overdue target");
    table.add(*sub, [rec] { return Command{*rec}; });
}

void add_status(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand(
        "status", "Last backup, last failure and overdue state of each target, from the history (exit 1 if overdue)");
    auto target = add_text(*sub, "-t,--target", "TARGET");
    auto json = std::make_shared<bool>(false);
    sub->add_flag("--json", *json, "One JSON document on stdout");
    auto alert = std::make_shared<bool>(false);
    sub->add_flag("--alert", *alert,
                  "For each overdue target also a desktop notification and the healthcheck's /fail ping");
    // json and alert are heap bools for the same reason as in verify: TargetStatus is assembled
    // only by the builder.
    table.add(*sub, [target, json, alert] { return Command{TargetStatus{target->get(), *json, *alert}}; });
}

void add_ls(CLI::App& app, CommandTable& table) {
    auto* sub =
        app.add_subcommand("ls", "List what a snapshot holds: type, size, modification time and path of each entry");
    auto rec = std::make_shared<Ls>();
    sub->add_option("-t,--target", rec->target)->type_name("TARGET")->required();
    auto snapshot = add_text(*sub, "-s,--snapshot", "SNAPSHOT", k_snapshot_help);
    sub->add_flag("-R,--recursive", rec->recursive, "Every entry below the path, not only its own entries");
    sub->add_flag("--json", rec->json, "One JSON document on stdout");
    // Optional positional; when absent it keeps the empty string, which Ls reads as the snapshot's
    // root.
    sub->add_option("path", rec->path,
                    "Folder or file in the snapshot, from its root (first component: a source's name). Defaults to "
                    "the root")
        ->type_name("PATH");
    table.add(*sub, [rec, snapshot] {
        Ls l = *rec;
        l.snapshot = snapshot->get();
        return Command{std::move(l)};
    });
}

void add_restore(CLI::App& app, CommandTable& table) {
    auto* sub = app.add_subcommand(
        "restore", "Copy files of a snapshot (the newest by default) back into a folder; existing files are kept");
    auto rec = std::make_shared<Restore>();
    sub->add_option("-t,--target", rec->target)->type_name("TARGET")->required();
    auto snapshot = add_text(*sub, "-s,--snapshot", "SNAPSHOT", k_snapshot_help);
    sub->add_option("--to", rec->to, "Folder to restore into (created when missing)")->type_name("DIR")->required();
    sub->add_flag("--overwrite", rec->overwrite, "Replace files that already exist in the folder");
    sub->add_flag("--dry-run", rec->dry_run, "Show what would be restored without writing anything");
    auto* progress = sub->add_flag("--progress", rec->progress, k_progress_help);
    auto no_progress = std::make_shared<bool>(false);
    // Only --no-progress conflicts with --progress here; `restore` has no --quiet.
    sub->add_flag("--no-progress", *no_progress, k_no_progress_help)->excludes(progress);
    sub->add_option("paths", rec->paths,
                    "Paths inside the snapshot, as `ls` shows them (first part: the source's name). Default: all")
        ->type_name("PATH");
    table.add(*sub, [rec, snapshot, no_progress] {
        Restore r = *rec;
        r.snapshot = snapshot->get();
        // false stands for --quiet, which `restore` does not offer.
        r.progress = shows_progress({r.progress, *no_progress, false}, platform::stderr_is_terminal());
        return Command{std::move(r)};
    });
}

// The subcommands in the order the help lists them.
constexpr void (*k_subcommands[])(CLI::App&, CommandTable&) = {
    add_init, add_verify, add_run, add_list, add_check, add_prune, add_schedule, add_status, add_ls, add_restore,
};

[[noreturn]] void internal_error(const std::string& message) {
    // Status 1 sets a program fault apart from a usage error (2); stdout is flushed so earlier
    // output comes before the message.
    std::fflush(stdout);
    std::cerr << "error: " << message << "\n";
    std::exit(1);
}

}  // namespace

Cli parse_command_line(int argc, char** argv) {
    CLI::App app{"Quorvel — snapshot backup over SSH/rsync and rclone", "quorvel"};
    app.set_version_flag("-V,--version", std::string("quorvel ") + build::k_version_text);
    // Exactly one subcommand must be named; a command line with none is a usage error.
    app.require_subcommand(1);
    // Options unknown to a subcommand are passed on to the main app, so -c/--config is also
    // accepted after the subcommand name, matching find_option in the parsing rules.
    app.fallthrough();

    Cli cli;
    // config_given, read after parsing, tells a typed path apart from the default "quorvel.toml"
    // this option shows in help.
    auto* config_option =
        app.add_option("-c,--config", cli.config,
                       "Path to the config file. Without it: ./quorvel.toml, else "
                       "$XDG_CONFIG_HOME/quorvel/quorvel.toml (~/.config/quorvel/), else /etc/quorvel/quorvel.toml")
            ->type_name("CONFIG")
            ->capture_default_str();

    CommandTable table;
    // Every subcommand and its builder must be registered before the unmapped check and the parse
    // below.
    for (const auto add : k_subcommands) add(app, table);
    // Checked before any argument is read: a subcommand that the help lists
    // but nothing maps would otherwise parse and then run as something else.
    if (const auto unmapped = table.unmapped(app); !unmapped.empty())
        internal_error("internal error: the subcommand '" + unmapped.front() + "' has no command to run");

    // With no arguments at all, the full help goes to stderr, treated as a usage error.
    if (argc <= 1) {
        std::cerr << app.help();
        std::exit(2);
    }

    try {
        // The rules throw CLI::ParseError subclasses, for example for "--dry-run=no" or an unknown
        // command, which the last handler turns into status 2.
        std::vector<std::string> args = apply_parsing_rules(app, std::vector<std::string>(argv + 1, argv + argc));
        std::reverse(args.begin(), args.end());  // the parser reads them from the back
        app.parse(args);
    } catch (const CLI::CallForHelp& e) {
        // Help and version are reported through exceptions; app.exit prints them and gives the
        // status to end with.
        std::exit(app.exit(e));
    } catch (const CLI::CallForAllHelp& e) {
        std::exit(app.exit(e));
    } catch (const CLI::CallForVersion& e) {
        std::exit(app.exit(e));
    } catch (const CLI::ParseError& e) {
        usage_error(app, e);
    }

    // Valid only after parse: the count is filled in while reading.
    cli.config_given = config_option->count() > 0;
    // Picks the builder of the parsed subcommand. A failure here is a program fault, so it exits
    // 1, not 2.
    auto command = table.build(app);
    if (!command) internal_error(command.error().chain());
    cli.command = std::move(*command);
    return cli;
}

}  // namespace quorvel::cli
