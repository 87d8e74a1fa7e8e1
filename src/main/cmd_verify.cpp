// `verify`: read-only checks that each selected target can work — key,
// sources, the companion ssh client, login and destination for ssh; sources,
// the rclone tool and the destination otherwise.
// Every check prints one line; the command ends with one verdict.
#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/label.hpp"
#include "main/select.hpp"
#include "main/verify_checks.hpp"
#include "platform/environment.hpp"
#include "platform/files.hpp"
#include "platform/output.hpp"
#include "platform/process.hpp"
#include "platform/text.hpp"
#include "rclone/addressing.hpp"
#include "rclone/dest_check.hpp"
#include "snapshots/sources.hpp"
#include "ssh/remote.hpp"
#include "ssh/ssh.hpp"

namespace quorvel::commands {

namespace {

// Prints the line and gives whether the check passed.
bool report(const CheckLine& check) {
    out::line(check_line(check));
    return check.ok;
}

// The same judgement as the backup's own source check, one line per source.
bool check_sources(const config::Target& target) {
    bool ok = true;
    for (const std::string& source : target.sources) {
        const std::string path = platform::expand_home(source);
        ok = report(source_check(path, snapshots::inspect_source(path), target.allow_empty_sources)) && ok;
    }
    return ok;
}

// Only a destination that cannot work adds a line.
bool check_rclone_destination(const config::Target& target) {
    const auto problem = rclone_destination_problem(rclone::inspect_destination(target), rclone::remote_path(target));
    if (!problem) return true;
    return report(*problem);
}

bool check_rclone_target(const config::Target& target) {
    const bool sources_ok = check_sources(target);
    auto version = platform::run({"rclone", {"version"}, {}}, platform::collected());
    const bool installed = version && version->status.success();
    if (!installed) {
        report({false, "rclone not installed (" + std::string(k_rclone_install_hint) + ")"});
        return false;
    }
    report({true, "rclone backend → " + rclone::remote_path(target)});
    return check_rclone_destination(target) && sources_ok;
}

// rsync runs the companion ssh client by name, found through PATH with the
// program's own folder in front; without it every backup fails to start.
// Only a missing one adds a line.
bool check_companion() {
    if (platform::find_on_path("quorvel-ssh")) return true;
    const auto exe = platform::executable_path();
    return report(companion_missing(exe ? platform::parent_of(*exe) : std::string("the program's folder")));
}

bool check_key(const config::Target& target) {
    if (!target.key) {
        out::line("  · no key set (using ssh-agent)");
        return true;
    }
    const std::string path = platform::expand_home(*target.key);
    if (platform::path_exists(path)) return report({true, "SSH key: " + path});
    return report({false, "SSH key missing: " + path});
}

bool check_login(const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, "echo connection-ok"), platform::collected());
    if (!done) return report({false, "SSH connection: " + done.error().chain()});
    if (!done->status.success()) return report({false, "SSH connection: " + login_failure_reason(done->err)});
    return report({true, "SSH connection"});
}

bool check_destination(const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, ssh::destination_check_command(target)), platform::collected());
    if (!done || !done->status.success()) return report({false, "dest check failed"});
    return report(destination_check(text::decode_trimmed(done->out), target.dest));
}

bool check_ssh_target(const config::Target& target) {
    bool ok = check_key(target);
    ok = check_sources(target) && ok;
    ok = check_companion() && ok;
    // Without a login the destination cannot be asked.
    if (!check_login(target)) return false;
    return check_destination(target) && ok;
}

}  // namespace

Status verify_command(const std::string& config_path, const cli::Verify& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto targets = select_targets(*config, cmd.target);
    if (!targets) return fail(std::move(targets.error()));

    bool all_passed = true;
    for (const config::Target& target : *targets) {
        out::line(target_header(target));
        const bool passed =
            target.backend == config::Backend::Ssh ? check_ssh_target(target) : check_rclone_target(target);
        out::line("");
        all_passed = passed && all_passed;
    }

    if (!all_passed) return fail("some checks failed");
    out::line("All checks passed ✓");
    return {};
}

}  // namespace quorvel::commands
