// `verify`: read-only checks that each selected target can work — key,
// sources, the companion ssh client, login and destination for ssh; sources,
// the rclone tool and the destination otherwise.
// Every check gives one line; the command ends with one verdict. With --json
// the lines are one JSON document on stdout instead (see verify_report.hpp).
#include <utility>
#include <vector>

#include "config/config.hpp"
#include "main/commands.hpp"
#include "main/json_output.hpp"
#include "main/label.hpp"
#include "main/select.hpp"
#include "main/verify_checks.hpp"
#include "main/verify_report.hpp"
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

// The checks of the target being verified, kept in order; for the human
// output each line is also printed as it is made.
class Checks {
public:
    explicit Checks(bool print) : print_(print) {}

    // Keeps (and prints) the line and gives whether the check passed.
    bool report(const char* check, const CheckLine& line) {
        if (print_) out::line(check_line(line));
        kept_.push_back({check, line.ok, line.text});
        return line.ok;
    }
    // A line that informs without a verdict ("  · {text}"); it passes.
    void note(const char* check, const std::string& text) {
        if (print_) out::line("  · " + text);
        kept_.push_back({check, true, text});
    }
    std::vector<VerifyCheck> take() { return std::exchange(kept_, {}); }

private:
    bool print_;
    std::vector<VerifyCheck> kept_;
};

// The same judgement as the backup's own source check, one line per source.
bool check_sources(Checks& checks, const config::Target& target) {
    bool ok = true;
    for (const std::string& source : target.sources) {
        const std::string path = platform::expand_home(source);
        ok = checks.report("source", source_check(path, snapshots::inspect_source(path), target.allow_empty_sources)) &&
             ok;
    }
    return ok;
}

// Only a destination that cannot work adds a line.
bool check_rclone_destination(Checks& checks, const config::Target& target) {
    const auto problem = rclone_destination_problem(rclone::inspect_destination(target), rclone::remote_path(target));
    if (!problem) return true;
    return checks.report("destination", *problem);
}

bool check_rclone_target(Checks& checks, const config::Target& target) {
    const bool sources_ok = check_sources(checks, target);
    auto version = platform::run({"rclone", {"version"}, {}}, platform::collected());
    const bool installed = version && version->status.success();
    if (!installed) {
        checks.report("rclone", {false, "rclone not installed (" + std::string(k_rclone_install_hint) + ")"});
        return false;
    }
    checks.report("rclone", {true, "rclone backend → " + rclone::remote_path(target)});
    return check_rclone_destination(checks, target) && sources_ok;
}

// rsync runs the companion ssh client by name, found through PATH with the
// program's own folder in front; without it every backup fails to start.
// Only a missing one adds a line.
bool check_companion(Checks& checks) {
    if (platform::find_on_path("quorvel-ssh")) return true;
    const auto exe = platform::executable_path();
    return checks.report("companion",
                         companion_missing(exe ? platform::parent_of(*exe) : std::string("the program's folder")));
}

bool check_key(Checks& checks, const config::Target& target) {
    if (!target.key) {
        checks.note("key", "no key set (using ssh-agent)");
        return true;
    }
    const std::string path = platform::expand_home(*target.key);
    if (platform::path_exists(path)) return checks.report("key", {true, "SSH key: " + path});
    return checks.report("key", {false, "SSH key missing: " + path});
}

bool check_login(Checks& checks, const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, "echo connection-ok"), platform::collected());
    if (!done) return checks.report("login", {false, "SSH connection: " + done.error().chain()});
    if (!done->status.success())
        return checks.report("login", {false, "SSH connection: " + login_failure_reason(done->err)});
    return checks.report("login", {true, "SSH connection"});
}

bool check_destination(Checks& checks, const config::Target& target) {
    auto done = platform::run(ssh::ssh_command(target, ssh::destination_check_command(target)), platform::collected());
    if (!done || !done->status.success()) return checks.report("destination", {false, "dest check failed"});
    return checks.report("destination", destination_check(text::decode_trimmed(done->out), target.dest));
}

bool check_ssh_target(Checks& checks, const config::Target& target) {
    bool ok = check_key(checks, target);
    ok = check_sources(checks, target) && ok;
    ok = check_companion(checks) && ok;
    // Without a login the destination cannot be asked.
    if (!check_login(checks, target)) return false;
    return check_destination(checks, target) && ok;
}

}  // namespace

Status verify_command(const std::string& config_path, const cli::Verify& cmd) {
    auto config = config::load_config(config_path);
    if (!config) return fail(std::move(config.error()));
    auto targets = select_targets(*config, cmd.target);
    if (!targets) return fail(std::move(targets.error()));

    const bool human = !cmd.json;
    bool all_passed = true;
    std::vector<TargetVerdict> verdicts;
    for (const config::Target& target : *targets) {
        if (human) out::line(target_header(target));
        Checks checks(human);
        const bool passed = target.backend == config::Backend::Ssh ? check_ssh_target(checks, target)
                                                                   : check_rclone_target(checks, target);
        if (human) out::line("");
        verdicts.push_back({target.name, destination_label(target), checks.take(), passed});
        all_passed = passed && all_passed;
    }

    if (cmd.json) print_json(verify_json(verdicts));
    if (!all_passed) return fail("some checks failed");
    if (human) out::line("All checks passed ✓");
    return {};
}

}  // namespace quorvel::commands
